#include "capture/ServiceBaseURL.h"

std::optional<pf::URL> serviceBaseURL(const std::string& address) {
    std::optional<pf::URL> url = pf::URL::parse(address);
    if (!url || url->hasDirectoryPath()) {
        return url;
    }
    // An empty component adds only the "/".
    return url->appendingPathComponent("", true);
}
