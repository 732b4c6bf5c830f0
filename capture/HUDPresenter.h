// HUDPresenter: the progress overlay as the capture services drive it. The application binds
// it to its overlay manager and window; every call comes on the main thread, and showing
// draws before it returns, so callers never spin the run loop for it.
#pragma once

#include <functional>
#include <memory>
#include <string>

class HUDPresenter {
  public:
    virtual ~HUDPresenter() = default;

    virtual void showIndeterminateHud(const std::string& title, const std::string& subtitle) = 0;
    virtual void showDeterminateHud(const std::string& title, const std::string& subtitle) = 0;
    virtual void setProgress(double progress) = 0;  // 0 ... 1
    virtual void setTitle(const std::string& title, const std::string& subtitle) = 0;
    virtual void setImage(const std::string& imageName) = 0;
    virtual void hideHudAfterDelay(double seconds) = 0;
    // The indeterminate overlay shown and drawn, then `action` run at once: what was queued
    // meanwhile runs after it, and touches begun before it ended are dropped.
    virtual void showThen(const std::string& title, const std::string& subtitle,
                          std::function<void()> action);

    // The application's overlay; nullptr (the default) shows nothing.
    static std::shared_ptr<HUDPresenter> shared();
    static void setShared(std::shared_ptr<HUDPresenter> presenter);
};
