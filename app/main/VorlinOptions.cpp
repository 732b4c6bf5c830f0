/*
 * Turns the command line into a VorlinOptions value, and judges from a user id and two environment
 * values whether the reading view's engine would refuse to start. Neither function reads the
 * environment or prints; the caller passes the values in and reports the outcome.
 */
#include "app/main/VorlinOptions.h"

#include <sstream>

namespace vlmain {

std::optional<VorlinOptions> parseOptions(const std::vector<std::string>& arguments,
                                          std::string& error) {
    VorlinOptions options;
    // Starts at 1 because the first argument is the program's name.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Takes the argument after the option and moves i onto it, so the loop does not read it
        // again as an option. With "--scale 2" at i = 1 it returns "2" and leaves i at 2, and the
        // loop goes on at 3.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            return arguments[++i];
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--idiom") {
            std::optional<std::string> idiom = value();
            if (!idiom) {
                return std::nullopt;
            }
            if (*idiom != "phone" && *idiom != "tablet") {
                error = "--idiom takes phone or tablet, not " + *idiom;
                return std::nullopt;
            }
            options.tablet = *idiom == "tablet";
        } else if (arg == "--scale") {
            std::optional<std::string> scale = value();
            if (!scale) {
                return std::nullopt;
            }
            if (*scale != "1" && *scale != "2") {
                error = "--scale takes 1 or 2, not " + *scale;
                return std::nullopt;
            }
            options.scale = *scale == "2" ? 2 : 1;
        } else if (arg == "--container") {
            if (!(options.container = value())) {
                return std::nullopt;
            }
        } else if (arg == "--pictures") {
            if (!(options.pictures = value())) {
                return std::nullopt;
            }
        } else if (arg == "--icloud") {
            options.icloud = true;
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (!arg.empty() && arg[0] != '-' && arg.find("://") != std::string::npos &&
                   !options.url) {
            // Only the first URL gets here; a second one fails the test on options.url and is
            // reported as not understood.
            options.url = arg;
        } else {
            error = "not understood: " + arg;
            return std::nullopt;
        }
    }
    return options;
}

bool engineRefusesUser(unsigned effectiveUser, const char* disableSandbox,
                       const char* chromiumFlags) {
    if (effectiveUser != 0) {
        return false;
    }
    // Unset, empty and "0" leave the sandbox on; another value, such as "1", counts as switching
    // it off.
    if (disableSandbox && *disableSandbox && std::string(disableSandbox) != "0") {
        return false;
    }
    // A string stream cannot be built from null, so an unset variable becomes empty text.
    // Splitting at whitespace makes the flag match only as a whole word.
    std::istringstream flags(chromiumFlags ? chromiumFlags : "");
    std::string flag;
    while (flags >> flag) {
        if (flag == "--no-sandbox") {
            return false;
        }
    }
    return true;
}

}  // namespace vlmain
