// The command line of the `vorlin` executable.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vlmain {

struct VorlinOptions {
    bool tablet = false;
    double scale = 1;
    std::optional<std::string> container;
    bool icloud = false;
    std::optional<std::string> pictures;
    bool demo = false;
    // A URL to open, or to hand to the copy already running.
    std::optional<std::string> url;
    bool help = false;
};

inline constexpr const char* kUsage =
    "usage: vorlin [--idiom phone|tablet] [--scale 1|2] [--container DIR] [--icloud]\n"
    "              [--demo] [--pictures DIR] [URL]\n"
    "  --idiom      the phone's or the tablet's interface (phone)\n"
    "  --scale      pixels per point (1)\n"
    "  --container  the application's folder ($VORLIN_CONTAINER, else $XDG_DATA_HOME/vorlin)\n"
    "  --icloud     switch on the iCloud stand-in inside the container\n"
    "  --demo       start on a demonstration journal in a fresh temporary container\n"
    "  --pictures   no window: write pictures of the screens to DIR/<idiom>/ and exit\n"
    "  URL          a vorlin:// URL, handed to the running copy when there is one\n";

// Nullopt with `error` set when the command line is not understood.
std::optional<VorlinOptions> parseOptions(const std::vector<std::string>& arguments,
                                          std::string& error);

// What a root user is told before any window opens: the reading view's engine will not start
// for root with its sandbox on.
inline constexpr const char* kRootRefusal =
    "vorlin: the reading view's engine does not run as root, so please start Vorlin as an "
    "ordinary user.\n";

// True when the reading view's engine would refuse this user: root, unless its sandbox was
// switched off explicitly (QTWEBENGINE_DISABLE_SANDBOX set, or --no-sandbox among
// QTWEBENGINE_CHROMIUM_FLAGS). Null stands for an unset variable.
bool engineRefusesUser(unsigned effectiveUser, const char* disableSandbox,
                       const char* chromiumFlags);

}  // namespace vlmain
