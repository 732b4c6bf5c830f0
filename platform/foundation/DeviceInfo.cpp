// Device facts from uname, with process-wide overrides.
#include "platform/foundation/DeviceInfo.h"

#include <sys/utsname.h>

#include <mutex>

namespace pf::DeviceInfo {
namespace {

struct Overrides {
    std::mutex mutex;
    std::optional<std::string> systemVersion;
    std::optional<std::string> model;
};

Overrides& overrides() {
    static Overrides o;
    return o;
}

std::string uname(bool release) {
    struct utsname names {};
    if (::uname(&names) != 0) {
        return {};
    }
    return release ? names.release : names.machine;
}

}  // namespace

std::string systemVersion() {
    {
        std::lock_guard lock(overrides().mutex);
        if (overrides().systemVersion) {
            return *overrides().systemVersion;
        }
    }
    return uname(true);
}

std::string model() {
    {
        std::lock_guard lock(overrides().mutex);
        if (overrides().model) {
            return *overrides().model;
        }
    }
    return uname(false);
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
