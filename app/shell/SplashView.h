// SplashView: the plain cover that hides the journal while the application is in the
// background with a passcode set: the icon on the textured background on the phone, the
// tablet's backdrop centred on the tablet.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

class SplashView : public pf::ui::ViewController {
  public:
    static constexpr double kPhoneIconTop = 32;

    SplashView() = default;
    void viewDidLoad() override;

    // The icon on the phone, the backdrop on the tablet.
    pf::ui::ImageView* imageView() const { return imageView_.get(); }

  private:
    std::shared_ptr<pf::ui::ImageView> imageView_;
};
