// Device facts from uname, with process-wide overrides.
#include "platform/foundation/DeviceInfo.h"

#include <sys/utsname.h>

#include <mutex>

namespace pf::DeviceInfo {
namespace {

// The mutex guards the three values after it. An unset optional means the kernel is asked; one
// holding an empty string still counts as an override.
struct Overrides {
    std::mutex mutex;
    std::optional<std::string> systemVersion;
    std::optional<std::string> model;
    double scale = 1.0;
};

// Built on the first call, which C++ makes safe when several threads arrive together.
Overrides& overrides() {
    static Overrides o;
    return o;
}

enum class Name { System, Release, Machine };

// Asks the kernel anew on each call and gives an empty string when that fails.
std::string uname(Name which) {
    struct utsname names {};
    // The leading :: selects the system function; a bare uname here would find this one.
    if (::uname(&names) != 0) {
        return {};
    }
    switch (which) {
        case Name::System:
            return names.sysname;
        case Name::Release:
            return names.release;
        case Name::Machine:
            return names.machine;
    }
    return {};
}

}  // namespace

std::string systemName() {
    return uname(Name::System);
}

double mainScreenScale() {
    std::lock_guard lock(overrides().mutex);
    return overrides().scale;
}

void setMainScreenScale(double scale) {
    std::lock_guard lock(overrides().mutex);
    overrides().scale = scale;
}

std::string systemVersion() {
    {
        // The override is copied out under the lock, which is released before the kernel is asked.
        std::lock_guard lock(overrides().mutex);
        if (overrides().systemVersion) {
            return *overrides().systemVersion;
        }
    }
    return uname(Name::Release);
}

std::string model() {
    {
        std::lock_guard lock(overrides().mutex);
        if (overrides().model) {
            return *overrides().model;
        }
    }
    return uname(Name::Machine);
}

void setSystemVersion(std::optional<std::string> version) {
    std::lock_guard lock(overrides().mutex);
    overrides().systemVersion = std::move(version);
}

void setModel(std::optional<std::string> model) {
    std::lock_guard lock(overrides().mutex);
    overrides().model = std::move(model);
}

}  // namespace pf::DeviceInfo
