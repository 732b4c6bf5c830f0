// HUDManager: making, reusing, painting and forgetting the current overlay.
#include "app/shell/HUDManager.h"

#include "platform/dispatch/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

using pf::ui::View;

namespace {

// Shows, updates and hides one current progress overlay, which its host view owns and the manager
// refers to only weakly. Each show goes through ensure, which reuses the live overlay or makes
// one, then sets any special mode and draws the overlay at once. Calls that only update do nothing
// without a current overlay. Hiding takes two steps: the overlay is told to hide, and its hidden
// callback later removes it from its host.
std::shared_ptr<View> imageViewNamed(const std::string& name) {
    return std::make_shared<pf::ui::ImageView>(pf::ui::Image::imageNamed(name));
}

}  // namespace

// A live overlay stays in the host it has, even if another view is passed. Its mode and texts are
// reset, so nothing from the previous use remains. False means either reused or, with no view to
// host one, not made, so callers look at hud_ again.
bool HUDManager::ensure(View* view, const Text& title, const Text& subtitle) {
    auto hud = hud_.lock();
    bool made = false;
    if (!hud) {
        if (!view) {
            return false;
        }
        hud = ProgressHUD::create(view);
        // The host now owns the overlay. hud_ is weak and the local pointer ends with this call,
        // so this is what keeps it alive.
        view->addSubview(hud);
        hud->delegate = this;
        hud->animationType = ProgressHUD::kAnimationFade;
        hud->opacity = kOpacity;
        hud_ = hud;
        made = true;
    }
    hud->setMode(ProgressHUD::kModeIndeterminate);
    hud->setLabelText(title && !title->empty() ? title : std::nullopt);
    hud->setDetailsLabelText(std::nullopt);
    if (subtitle) {
        hud->setDetailsLabelText(subtitle);
    }
    return made;
}

void HUDManager::showAndPaint(ProgressHUD& hud, bool animated) {
    hud.show(animated);
    // An overlay whose host is in no window has nothing to be painted into.
    if (auto* window = hud.window()) {
        window->paintNow();
    }
}

void HUDManager::ensureDefaultHudWithView(View* view, const Text& title, const Text& subtitle) {
    ensure(view, title, subtitle);
}

void HUDManager::showIndeterminateHudWithView(View* view, const Text& title, const Text& subtitle,
                                              bool fade) {
    bool made = ensure(view, title, subtitle);
    if (auto hud = hud_.lock()) {
        // Only a new overlay fades in; a reused one is shown without a fade even when one is asked
        // for.
        showAndPaint(*hud, made && fade);
    }
}

void HUDManager::showDeterminateHudWithView(View* view, const Text& title, const Text& subtitle,
                                            bool fade) {
    bool made = ensure(view, title, subtitle);
    if (auto hud = hud_.lock()) {
        // Must follow ensure, which has just set the indeterminate mode.
        hud->setMode(ProgressHUD::kModeDeterminate);
        showAndPaint(*hud, made && fade);
    }
}

void HUDManager::showImageHudWithView(View* view, const std::string& imageName, double delay,
                                      const Text& title, const Text& subtitle) {
    bool made = ensure(view, title, subtitle);
    if (auto hud = hud_.lock()) {
        hud->setCustomView(imageViewNamed(imageName));
        hud->setMode(ProgressHUD::kModeCustomView);
        showAndPaint(*hud, made);
        // Stays current until it reports that it has hidden.
        hud->hide(true, delay);
    }
}

void HUDManager::hideHudAfterDelay(double seconds) {
    auto hud = hud_.lock();
    if (!hud) {
        return;
    }
    hud->hide(true, seconds);
    // Forgotten at once, not when the hiding ends, so a show during the delay makes a new overlay
    // instead of reusing one about to vanish.
    hud_.reset();
}

// A missing text leaves the old one in place, whereas ensure clears it.
void HUDManager::setTitle(const Text& title, const Text& subtitle) {
    auto hud = hud_.lock();
    if (!hud) {
        return;
    }
    if (title) {
        hud->setLabelText(title);
    }
    if (subtitle) {
        hud->setDetailsLabelText(subtitle);
    }
}

void HUDManager::setImage(const std::string& imageName) {
    auto hud = hud_.lock();
    if (!hud || imageName.empty()) {
        return;
    }
    hud->setCustomView(imageViewNamed(imageName));
    hud->setMode(ProgressHUD::kModeCustomView);
}

void HUDManager::setProgress(float progress) {
    if (auto hud = hud_.lock()) {
        hud->setProgress(progress);
    }
}

void HUDManager::setYOffset(float offset) {
    if (auto hud = hud_.lock()) {
        hud->yOffset = offset;
        hud->setNeedsLayout();
        hud->setNeedsDisplay();
    }
}

void HUDManager::showThen(View* view, const Text& title, const Text& subtitle,
                          const std::function<void()>& action) {
    // The action holds the main thread, so no fade could run: the overlay appears at once.
    ensure(view, title, subtitle);
    if (auto hud = hud_.lock()) {
        showAndPaint(*hud, false);
    }
    // The action may take the view (and its window) away: its window is found again after.
    pf::ui::Window* before = view ? view->window() : nullptr;
    std::weak_ptr<View> host = view ? view->weak_from_this() : std::weak_ptr<View>();
    // A view that no shared pointer owns gives an empty weak pointer from the start. This tells
    // that case from a view destroyed by the action.
    bool tracked = !host.expired();
    if (action) {
        action();
    }
    // An untracked view cannot be looked at again, so the window found before the action has to
    // serve.
    pf::ui::Window* window = before;
    if (tracked) {
        auto alive = host.lock();
        window = alive ? alive->window() : nullptr;
    }
    if (!window) {
        window = pf::ui::Application::shared().keyWindow();
    }
    if (window) {
        // The time is taken after the action, so taps made while it blocked the thread do not
        // reach the screen it leaves behind.
        window->discardTouchesBefore(pf::Clock::uptime());
    }
}

void HUDManager::hudWasHidden(ProgressHUD* hud) {
    if (!hud) {
        return;
    }
    auto keep = hud->shared_from_this();  // removing it drops its last owner
    // After hideHudAfterDelay a newer overlay may already be current, and the old one's callback
    // must not forget it.
    if (hud_.lock().get() == hud) {
        hud_.reset();
    }
    hud->removeFromSuperview();
}
