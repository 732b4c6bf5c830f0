// Device globals: phone or tablet, the screen's bounds and scale, the interface orientation
// and the status bar. Tests switch them at run time; the desktop application picks them from
// its options.
#pragma once

#include "platform/graphics/Geometry.h"

namespace pf::ui {

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };
enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};
enum class StatusBarStyle { Default = 0, BlackTranslucent = 1, BlackOpaque = 2 };

// Posted on the default notification center after the interface orientation changed.
inline constexpr const char* kOrientationDidChangeNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";

class Device {
  public:
    static UserInterfaceIdiom userInterfaceIdiom();
    // Also resets the screen to the idiom's size (320 x 480 or 768 x 1024 points, portrait).
    static void setUserInterfaceIdiom(UserInterfaceIdiom idiom);
    static bool isPad() { return userInterfaceIdiom() == UserInterfaceIdiom::Pad; }

    // The screen in points, portrait, whatever the orientation.
    static Rect screenBounds();
    static void setScreenSize(Size size);
    static double screenScale();
    static void setScreenScale(double scale);
    // The screen without the status bar, turned for the orientation.
    static Rect applicationFrame();

    static InterfaceOrientation interfaceOrientation();
    static bool isLandscape();
    // Posts the orientation-change notification when it changes.
    static void setInterfaceOrientation(InterfaceOrientation orientation);

    static bool statusBarHidden();
    static void setStatusBarHidden(bool hidden);
    static StatusBarStyle statusBarStyle();
    static void setStatusBarStyle(StatusBarStyle style);
    // 20 points high across the top of the screen, as the orientation turns it; empty when hidden.
    static Rect statusBarFrame();

    // Back to a phone at scale 1, portrait, status bar shown.
    static void reset();
};

}  // namespace pf::ui
