// Small helpers of the photo views: the device's idiom and scale, orientations, clamping,
// resource paths and placing one view in the middle of another.
#pragma once

#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Device.h"

namespace pf::ui {
class View;
}

// Decided at each call: a process may switch idiom (the tests do).
bool isPadIdiom();
// The main screen's scale; 1 when it reports none.
double screenScale();
// Whether double-tap zoom can have a recogniser; the interface layer always has them.
bool hasTapGestureRecognizers();
// Any orientation on the pad; on the phone every one but upside down.
bool isSupportedOrientation(int orientation);
pf::ui::InterfaceOrientation currentInterfaceOrientation();
// `fileName` inside a bundle's resource folder; an empty folder names the main bundle's, the
// folder of the running program.
std::string bundleResourcePath(const std::string& resourceFolder, const std::string& fileName);
// `value` within [low, high]; when high is below low, low wins.
double clampFloat(double value, double low, double high);
int clampInt(int value, int low, int high);
pf::Rect rectShrunkBy(const pf::Rect& rect, double dx, double dy);
// Moves `view` (size unchanged) to the middle of `other`'s own coordinate space.
void centerWithin(pf::ui::View& view, const pf::ui::View& other);
