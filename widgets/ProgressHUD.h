// The progress overlay: a view over another view (or a window) that draws a translucent black
// rounded panel with a spinner, a round progress pie or a custom view, a bold title and an
// optional detail text. It fades (or fades and zooms) in and out, can wait a grace time before
// showing, stays up for a minimum time, hides after a delay, and can run a task on a thread
// of its own while shown. All timing runs on pf::Clock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/WeakDelegate.h"
#include "widgets/RoundProgressView.h"

class ProgressHUD;

// Told once the overlay has hidden. The overlay form calls the plain one unless overridden.
class ProgressHUDDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~ProgressHUDDelegate() = default;
    virtual void hudWasHidden(ProgressHUD*) { hudWasHidden(); }
    virtual void hudWasHidden() {}
};

class ProgressHUD : public pf::ui::View {
  public:
    enum Mode { kModeIndeterminate = 0, kModeDeterminate = 1, kModeCustomView = 2 };
    enum AnimationType { kAnimationFade = 0, kAnimationZoom = 1 };

    // A new overlay added to `view` and shown.
    static std::shared_ptr<ProgressHUD> showHUDAddedTo(pf::ui::View* view, bool animated);
    // Hides the last overlay among `view`'s subviews and removes it when hidden; false when
    // there is none.
    static bool hideHUDForView(pf::ui::View* view, bool animated);
    // An overlay the size of `view`, not yet visible; the caller adds it. A null view stops
    // the process: it is a programming error.
    static std::shared_ptr<ProgressHUD> create(pf::ui::View* view);

    explicit ProgressHUD(const pf::Rect& frame);
    ~ProgressHUD() override;

    void show(bool animated);
    void hide(bool animated);
    void hide(bool animated, double afterDelay);
    // Runs `task` on a new thread while the overlay is shown, then hides it on the main thread.
    void showWhileExecuting(std::function<void()> task, bool animated);

    // These four may be called from any thread; elsewhere than the main thread their work is
    // queued to it.
    int mode() const { return mode_; }
    void setMode(int mode);
    const std::optional<std::string>& labelText() const { return labelText_; }
    void setLabelText(std::optional<std::string> text);
    const std::optional<std::string>& detailsLabelText() const { return detailsLabelText_; }
    void setDetailsLabelText(std::optional<std::string> text);
    float progress() const { return progress_; }
    void setProgress(float progress);

    // Shown in the custom-view mode; set while that mode is on, it replaces the one shown.
    const std::shared_ptr<pf::ui::View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<pf::ui::View> view);

    int animationType = kAnimationFade;
    double opacity = 0.4;
    pf::ui::Font labelFont = pf::ui::Font::boldSystemFontOfSize(16);
    pf::ui::Font detailsLabelFont = pf::ui::Font::boldSystemFontOfSize(12);
    double xOffset = 0, yOffset = 0;
    bool dimBackground = false;
    double margin = 20;
    double graceTime = 0, minShowTime = 0;
    bool removeFromSuperViewOnHide = false;
    pf::Size minSize;
    bool square = false;
    pf::ui::WeakDelegate<ProgressHUDDelegate> delegate;  // not owned

    // The panel's size from the last layout.
    double width() const { return width_; }
    double height() const { return height_; }
    const std::shared_ptr<pf::ui::View>& indicator() const { return indicator_; }
    const std::shared_ptr<pf::ui::Label>& label() const { return label_; }
    const std::shared_ptr<pf::ui::Label>& detailsLabel() const { return detailsLabel_; }
    bool taskInProgress() const { return taskInProgress_; }
    bool isFinished() const { return isFinished_; }
    // When the overlay became visible (clock uptime), if it did.
    std::optional<double> showStarted() const { return showStarted_; }
    // The panel as the drawing places it.
    pf::Rect panelRect() const;

    void layoutSubviews() override;
    void drawRect(const pf::Rect& rect) override;

  private:
    void onMain(std::function<void()> work);
    void updateIndicators();
    void showUsingAnimation(bool animated);
    void hideUsingAnimation(bool animated);
    void done();
    void cleanUp();
    void setTransformForCurrentOrientation(bool animated);
    void deviceOrientationDidChange();
    void layoutLabels(pf::Size bounds, pf::Size indicator);

    int mode_ = -1;
    std::optional<std::string> labelText_, detailsLabelText_;
    float progress_ = 0;
    std::shared_ptr<pf::ui::View> customView_, indicator_;
    std::shared_ptr<pf::ui::Label> label_, detailsLabel_;
    bool useAnimation_ = false;
    bool taskInProgress_ = false;
    bool isFinished_ = false;
    double width_ = 0, height_ = 0;
    std::optional<double> showStarted_;
    pf::Clock::TimerRef graceTimer_, minShowTimer_;
    pf::ui::AffineTransform rotationTransform_;
    std::shared_ptr<pf::NotificationObserver> orientationObserver_;
};
