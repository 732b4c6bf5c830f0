// The base of the flip and fold transitions: the two views, the duration, the timing curve,
// what happens to the views at the end, and the area that is animated.
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "platform/ui/LayerHostView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

class TXTransition : public std::enable_shared_from_this<TXTransition> {
  public:
    using View = pf::ui::View;
    using ViewController = pf::ui::ViewController;
    using Completion = std::function<void(bool finished)>;

    enum CompletionAction { kActionAddRemove = 0, kActionShowHide = 1, kActionNone = 2 };
    enum TimingCurve { kEaseInOut = 0, kEaseIn = 1, kEaseOut = 2, kLinear = 3 };

    TXTransition(std::shared_ptr<View> sourceView, std::shared_ptr<View> destinationView,
                 double duration, int timingCurve, int completionAction);
    virtual ~TXTransition();

    static double defaultDuration() { return 0.3; }

    const std::shared_ptr<View>& sourceView() const { return sourceView_; }
    void setSourceView(std::shared_ptr<View> view) { sourceView_ = std::move(view); }
    const std::shared_ptr<View>& destinationView() const { return destinationView_; }
    void setDestinationView(std::shared_ptr<View> view) { destinationView_ = std::move(view); }
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    const pf::Rect& rect() const { return rect_; }
    void setRect(const pf::Rect& rect) { rect_ = rect; }
    int completionAction() const { return completionAction_; }
    void setCompletionAction(int action) { completionAction_ = action; }
    int timingCurve() const { return timingCurve_; }
    void setTimingCurve(int curve) { timingCurve_ = curve; }
    bool isDimissing() const { return dismissing_; }
    void setDismissing(bool dismissing) { dismissing_ = dismissing; }
    double m34() const { return m34_; }
    void setM34(double m34) { m34_ = m34; }
    bool presentedControllerIncludesStatusBarInFrame() const { return includesStatusBar_; }
    void setPresentedControllerIncludesStatusBarInFrame(bool value) { includesStatusBar_ = value; }

    void perform() { perform({}); }
    // Runs the transition; the base class is abstract and stops the program.
    virtual void perform(Completion completion);
    // The layer timing-function name for `timingCurve`.
    std::string timingCurveFunctionName() const;
    // Settles the real views by the completion action.
    virtual void transitionDidComplete();

    // The source becomes the view of the controller's top-most ancestor.
    void setPresentingController(ViewController& controller);
    void setPresentedController(ViewController& controller);
    // `rect`, first moved below the status bar where a dismissed controller lies under it.
    pf::Rect calculateRect();

  protected:
    // The animated area cut in two across `alongHeight` (top and bottom halves) or its width,
    // the first half rounded to whole pixels; the same halves in the destination's coordinates.
    // Sizes the destination for a presentation and shifts `rect` for a dismissal.
    struct Halves {
        pf::Rect r, first, second, destFirst, destSecond;
        double half = 0;         // unrounded
        double roundedHalf = 0;  // the first half's size
        bool rounded = false;
    };
    Halves splitIntoHalves(bool alongHeight);
    // The perspective term for a half of `half` points; none for an empty area.
    static double perspectiveFor(double half) { return half > 0 ? -1 / (4.666666667 * half) : 0; }
    // A clear layer host over `rect`, seen from `reference`, in `container`: on top of its
    // subviews, or below them with `atBottom`.
    std::shared_ptr<pf::ui::LayerHostView> makeAnimationView(View& container, View& reference,
                                                             bool atBottom);

  private:
    std::shared_ptr<View> sourceView_;
    std::shared_ptr<View> destinationView_;
    double duration_;
    pf::Rect rect_;
    int completionAction_;
    int timingCurve_;
    bool dismissing_ = false;
    double m34_ = std::numeric_limits<double>::infinity();
    bool includesStatusBar_ = false;
};

// The controller at the top of `controller`'s parent chain.
pf::ui::ViewController& topMostAncestor(pf::ui::ViewController& controller);
