// A view controller that tells whoever presented it that it has gone: its handler runs after
// viewDidDisappear with the same animated flag.
#pragma once

#include <functional>

#include "platform/ui/ViewController.h"

class NotifyingViewController : public pf::ui::ViewController {
  public:
    std::function<void(bool animated)> viewDidDisappearHandler;

    void viewDidDisappear(bool animated) override {
        ViewController::viewDidDisappear(animated);
        // A copy: the handler may replace itself or let this controller go.
        if (auto handler = viewDidDisappearHandler) {
            handler(animated);
        }
    }
};
