// Loading the kit's artwork from its cache folder.
#include "libBetaKit/BKKitImages.h"

#include "libBetaKit/BKLookAndFeel.h"
#include "libBetaKit/BKServiceAddresses.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"

namespace {

std::string cacheFolder() {
    return BKServiceAddresses::cachePath();
}

}  // namespace

std::string BKKitImagePath(const std::string& name, const std::string& extension) {
    std::string file = name;
    if (!extension.empty())
        file += (pf::ui::Device::screenScale() == 2.0 ? "@2x." : ".") + extension;
    return cacheFolder() + "/" + file;
}

std::shared_ptr<pf::ui::Image> BKKitImage(const std::string& name, const std::string& extension) {
    return pf::ui::Image::imageWithContentsOfFile(BKKitImagePath(name, extension));
}

std::shared_ptr<pf::ui::Image> BKTitleBarImage() {
    if (auto downloaded = BKKitImage("bg_titlebar", "png"))
        return downloaded;
    return BKKitImage("bg_titlebar", "jpg");
}

void BKApplyBodyBackground(pf::ui::View& body) {
    auto tile = BKKitImage("bg_bluetile", "jpg");
    if (!tile) {
        body.setBackgroundColor(pf::ui::Color::rgba(0.33, 0.47, 0.62));
        return;
    }
    const pf::Image& pixels = *tile->bitmap();
    pf::Color last = pixels.pixelAt(0, pixels.pixelHeight() - 1);
    body.setBackgroundColor(
        pf::ui::Color::rgba(last.red / 255.0, last.green / 255.0, last.blue / 255.0));
    auto picture = std::make_shared<pf::ui::ImageView>(tile);
    picture->setUserInteractionEnabled(false);
    body.insertSubview(picture, 0);
}

void BKEnsureKitArtwork() {
    BKLookAndFeel::setupLookAndFeel();
}
