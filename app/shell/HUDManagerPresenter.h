// The capture services' overlay (HUDPresenter) shown by the application's overlay manager
// over its window. Install it with HUDPresenter::setShared.
#pragma once

#include <memory>

#include "app/shell/HUDManager.h"
#include "capture/HUDPresenter.h"
#include "platform/ui/Window.h"

class HUDManagerPresenter : public HUDPresenter {
  public:
    // The window is not kept: once it has gone, shows do nothing.
    HUDManagerPresenter(std::shared_ptr<HUDManager> manager,
                        const std::shared_ptr<pf::ui::Window>& window);

    void showIndeterminateHud(const std::string& title, const std::string& subtitle) override;
    void showDeterminateHud(const std::string& title, const std::string& subtitle) override;
    void setProgress(double progress) override;
    void setTitle(const std::string& title, const std::string& subtitle) override;
    void setImage(const std::string& imageName) override;
    void hideHudAfterDelay(double seconds) override;
    void showThen(const std::string& title, const std::string& subtitle,
                  std::function<void()> action) override;

  private:
    std::shared_ptr<HUDManager> manager_;
    std::weak_ptr<pf::ui::Window> window_;
};
