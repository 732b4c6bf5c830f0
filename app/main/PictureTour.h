// The picture tour: the application launched headless on a manual clock, taken through its
// screens step by step, each picture written once everything has settled as
// <dir>/<idiom>/<nn>-<screen>.png.
#pragma once

#include <string>

class VorlinAppDelegate;

namespace vlmain {

// 0 when every step wrote its picture; otherwise 1, with the failing step named on stderr.
int runPictureTour(VorlinAppDelegate& shell, const std::string& directory, bool tablet,
                   double scale, const std::string& programName);

}  // namespace vlmain
