// BKCompability: system-version and device-idiom questions of the kit's screens.
#pragma once

#include <string_view>

class BKCompability {
  public:
    static bool allowedToRun_3_0() { return systemVersionAtLeast("3.0"); }
    static bool allowedToRun_3_1_3() { return systemVersionAtLeast("3.1.3"); }
    static bool allowedToRun_3_2() { return systemVersionAtLeast("3.2"); }
    static bool allowedToRun_4_0() { return systemVersionAtLeast("4.0"); }
    // A tablet: this platform's windows never are one.
    static bool isIdiomIPad();
    // The device's system version compared numerically, part by part.
    static bool systemVersionAtLeast(std::string_view wanted);
    static int compareVersions(std::string_view a, std::string_view b);
};
