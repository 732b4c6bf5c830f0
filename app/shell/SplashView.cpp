// The background cover: what shows in the window while the journal is hidden.
#include "app/shell/SplashView.h"

#include <cmath>

#include "platform/ui/Image.h"
#include "widgets/VLNavigationController.h"

using namespace pf::ui;

void SplashView::viewDidLoad() {
    View& root = view();
    double width = root.bounds().width;
    // The backdrop covers the tablet in either orientation; the colour only shows around a
    // missing image.
    root.setBackgroundColor(ColorAdditions::backgroundTextureColor());
    if (Device::isPad()) {
        imageView_ = std::make_shared<ImageView>(Image::imageNamed("passcode-bg-ipad.png"));
        pf::Rect image = imageView_->frame();
        imageView_->setFrame({width / 2 - image.width / 2, 0, image.width, image.height});
    } else {
        imageView_ = std::make_shared<ImageView>(Image::imageNamed("Vorlin-icon-only.png"));
        pf::Rect image = imageView_->frame();
        imageView_->setFrame(
            {std::floor((width - image.width) / 2), kPhoneIconTop, image.width, image.height});
    }
    // Stays centred when the tablet turns.
    imageView_->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleRightMargin);
    root.addSubview(imageView_);
}
