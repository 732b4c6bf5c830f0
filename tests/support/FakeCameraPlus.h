// Plays the Camera+ application for tests: reads the request the journal opened (its query
// and the photo handed over on the named pasteboard) and answers the way Camera+ does, with
// a pasteboard of its own and a callback URL for the journal to handle.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace vltest {

struct CameraPlusRequest {
    std::string mode;            // "all", "edit", ...
    std::string callbackScheme;  // the journal's scheme
    std::map<std::string, std::string> query;
    std::optional<pf::Value::Data> photo;  // the JPEG handed over, if any
};

class FakeCameraPlus {
  public:
    // The request in `url`; nullopt (with a test failure) when it is none.
    static std::optional<CameraPlusRequest> readRequest(const std::string& url);
    // The user took or edited a photo: `jpeg` with `metadata` on a new pasteboard; returns the
    // callback URL.
    static std::string answer(const CameraPlusRequest& request, const pf::Value::Data& jpeg,
                              const pf::Value::Dictionary& metadata = {});
    // The user cancelled in Camera+.
    static std::string cancel(const CameraPlusRequest& request);
};

}  // namespace vltest
