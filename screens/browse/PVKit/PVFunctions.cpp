/*
 * Stateless helpers that ask the device afresh at each call and do the geometry and path
 * arithmetic of the photo views.
 */
#include "screens/browse/PVKit/PVFunctions.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/ui/View.h"

bool isPadIdiom() {
    return pf::ui::Device::isPad();
}

double screenScale() {
    double scale = pf::ui::Device::screenScale();
    return scale > 0 ? scale : 1.0;
}

bool hasTapGestureRecognizers() {
    return true;
}

bool isSupportedOrientation(int orientation) {
    if (isPadIdiom())
        return true;
    using O = pf::ui::InterfaceOrientation;
    return orientation == int(O::Portrait) || orientation == int(O::LandscapeRight) ||
           orientation == int(O::LandscapeLeft);
}

pf::ui::InterfaceOrientation currentInterfaceOrientation() {
    return pf::ui::Device::interfaceOrientation();
}

std::string bundleResourcePath(const std::string& resourceFolder, const std::string& fileName) {
    std::filesystem::path folder = resourceFolder;
    if (folder.empty()) {
        std::error_code error;
        // A failed read gives an empty path instead of throwing, so the result is then the bare
        // file name, relative to the working directory.
        folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    }
    return (folder / fileName).string();
}

double clampFloat(double value, double low, double high) {
    // Testing high first lets low win a reversed range: 5 within [8, 3] becomes 3, then 8.
    if (value > high)
        value = high;
    return value < low ? low : value;
}

int clampInt(int value, int low, int high) {
    if (value > high)
        value = high;
    return value < low ? low : value;
}

pf::Rect rectShrunkBy(const pf::Rect& rect, double dx, double dy) {
    // The origin stays, so only the far edges move; a dx above the width gives a negative width.
    return {rect.x, rect.y, rect.width - dx, rect.height - dy};
}

void centerWithin(pf::ui::View& view, const pf::ui::View& other) {
    pf::Rect frame = view.frame();
    // A view larger than `other` gets a negative origin: 151 in 100 gives floor(-25.5) = -26.
    frame.x = std::floor((other.bounds().width - frame.width) / 2);
    frame.y = std::floor((other.bounds().height - frame.height) / 2);
    view.setFrame(frame);
}
