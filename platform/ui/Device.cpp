// Device globals kept in one place, main thread only.
#include "platform/ui/Device.h"

#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/NotificationCenter.h"

namespace pf::ui {

namespace {

// Answers screen and status bar questions from one shared state, which the setters change. The
// size is stored in portrait, and the frames are worked out on each call from it, the orientation
// and the status bar. Of the setters, only the orientation's posts a notification; the scale's
// also passes its value to DeviceInfo.
struct DeviceState {
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
    Size screen{320, 480};
    double scale = 1;
    InterfaceOrientation orientation = InterfaceOrientation::Portrait;
    bool statusBarHidden = false;
    StatusBarStyle statusBarStyle = StatusBarStyle::Default;
};

// Built on first use, so it is ready even when called during static initialisation.
DeviceState& deviceState() {
    static DeviceState state;
    return state;
}

constexpr double kStatusBarHeight = 20;

}  // namespace

UserInterfaceIdiom Device::userInterfaceIdiom() {
    return deviceState().idiom;
}

void Device::setUserInterfaceIdiom(UserInterfaceIdiom idiom) {
    deviceState().idiom = idiom;
    // Replaces any size given to setScreenSize, so a custom size must be set after the idiom.
    deviceState().screen = idiom == UserInterfaceIdiom::Pad ? Size{768, 1024} : Size{320, 480};
}

Rect Device::screenBounds() {
    return {0, 0, deviceState().screen.width, deviceState().screen.height};
}

void Device::setScreenSize(Size size) {
    deviceState().screen = size;
}

double Device::screenScale() {
    return deviceState().scale;
}

void Device::setScreenScale(double scale) {
    // Only 1 and 2 are stored: 1.5 becomes 1, 3 becomes 2.
    deviceState().scale = scale >= 2 ? 2 : 1;
    DeviceInfo::setMainScreenScale(deviceState().scale);
}

Rect Device::applicationFrame() {
    Size screen = deviceState().screen;
    // A 320 x 480 screen in landscape becomes 480 x 320; with the bar shown the result is {0, 20,
    // 480, 300}.
    if (isLandscape()) {
        screen = {screen.height, screen.width};
    }
    double bar = deviceState().statusBarHidden ? 0 : kStatusBarHeight;
    return {0, bar, screen.width, screen.height - bar};
}

InterfaceOrientation Device::interfaceOrientation() {
    return deviceState().orientation;
}

bool Device::isLandscape() {
    auto o = deviceState().orientation;
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

void Device::setInterfaceOrientation(InterfaceOrientation orientation) {
    if (deviceState().orientation == orientation) {
        return;
    }
    // Stored before posting, so that observers asking for the orientation or frames get the new
    // ones.
    deviceState().orientation = orientation;
    NotificationCenter::defaultCenter().post(kOrientationDidChangeNotification);
}

bool Device::statusBarHidden() {
    return deviceState().statusBarHidden;
}
void Device::setStatusBarHidden(bool hidden) {
    deviceState().statusBarHidden = hidden;
}
StatusBarStyle Device::statusBarStyle() {
    return deviceState().statusBarStyle;
}
void Device::setStatusBarStyle(StatusBarStyle style) {
    deviceState().statusBarStyle = style;
}

Rect Device::statusBarFrame() {
    if (deviceState().statusBarHidden) {
        return {};
    }
    // The portrait height runs across the top in landscape: 480 for a 320 x 480 screen.
    double width = isLandscape() ? deviceState().screen.height : deviceState().screen.width;
    return {0, 0, width, kStatusBarHeight};
}

void Device::reset() {
    deviceState() = DeviceState{};
}

}  // namespace pf::ui
