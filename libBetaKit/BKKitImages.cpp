// Loading the kit's artwork from its cache folder.
#include "libBetaKit/BKKitImages.h"

#include "platform/foundation/Container.h"
#include "platform/ui/Device.h"

namespace {

// Builds paths into the kit's cache folder and loads pictures from there, with a second file or a
// plain colour to fall back on for the title bar and body background.
std::string cacheFolder() {
    return pf::Container::current()->cachesPath() + "/app.vorlin.betakit";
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
    // The PNG is tried on every call, so one that arrives later wins at the next call.
    if (auto downloaded = BKKitImage("bg_titlebar", "png"))
        return downloaded;
    return BKKitImage("bg_titlebar", "jpg");
}

pf::ui::Color BKBodyBackground() {
    if (auto tile = BKKitImage("bg_bluetile", "jpg"))
        return pf::ui::Color::patternImage(tile);
    return pf::ui::Color::rgba(0.33, 0.47, 0.62);
}

void BKEnsureKitArtwork() {}
