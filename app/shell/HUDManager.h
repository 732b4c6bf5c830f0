// HUDManager: the application's one current progress overlay, which screens and the delegate
// show, update and hide. A show draws the overlay into its window before it returns, so no
// caller ever turns the run loop to see it. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "widgets/ProgressHUD.h"

class HUDManager : public ProgressHUDDelegate {
  public:
    using Text = std::optional<std::string>;
    static constexpr double kOpacity = 0.5;

    HUDManager() = default;
    HUDManager(const HUDManager&) = delete;
    HUDManager& operator=(const HUDManager&) = delete;

    // The current overlay, or null. It lives in its host view: when the host goes, so does it.
    std::shared_ptr<ProgressHUD> HUD() const { return hud_.lock(); }

    void ensureDefaultHudWithView(pf::ui::View* view, const Text& title, const Text& subtitle);
    // `fade` false: the overlay appears at once, for callers that block the main thread next,
    // where no fade could be drawn.
    void showIndeterminateHudWithView(pf::ui::View* view, const Text& title, const Text& subtitle,
                                      bool fade = true);
    void showDeterminateHudWithView(pf::ui::View* view, const Text& title, const Text& subtitle,
                                    bool fade = true);
    void showImageHudWithView(pf::ui::View* view, const std::string& imageName, double delay,
                              const Text& title, const Text& subtitle);
    void hideHudAfterDelay(double seconds);
    void setTitle(const Text& title, const Text& subtitle);
    void setImage(const std::string& imageName);
    void setProgress(float progress);
    void setYOffset(float offset);

    // The indeterminate overlay shown and drawn, then `action` run at once. Blocks and timers
    // queued meanwhile run after it; touches begun before it ended are dropped, as the
    // platform drops input queued while it was busy.
    void showThen(pf::ui::View* view, const Text& title, const Text& subtitle,
                  const std::function<void()>& action);

    void hudWasHidden(ProgressHUD* hud) override;

  private:
    // True when an overlay had to be made.
    bool ensure(pf::ui::View* view, const Text& title, const Text& subtitle);
    void showAndPaint(ProgressHUD& hud, bool animated);

    std::weak_ptr<ProgressHUD> hud_;
};
