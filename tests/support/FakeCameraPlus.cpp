// The fake Camera+: request in, pasteboard and callback out.
#include "tests/support/FakeCameraPlus.h"

#include <gtest/gtest.h>

#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/URL.h"

namespace vltest {

namespace {
// Camera+'s own pasteboard types.
constexpr const char* kJPEGType = "public.jpeg";
// Travels in the same pasteboard item as the JPEG, and only when there is metadata.
constexpr const char* kMetadataType = "net.vorlin.cameraplus.metadata";
}  // namespace

// Splits the URL's query into a map, then fetches the photo from the pasteboard the query names. A
// URL that doesn't parse, another scheme or an absent pasteboard records a test failure and gives
// nullopt.
std::optional<CameraPlusRequest> FakeCameraPlus::readRequest(const std::string& url) {
    std::optional<pf::URL> parsed = pf::URL::parse(url);
    if (!parsed || parsed->scheme() != "cameraplus-picker") {
        ADD_FAILURE() << "no Camera+ request: " << url;
        return std::nullopt;
    }
    CameraPlusRequest request;
    for (auto& [key, value] : parsed->queryItems()) {
        // A repeated key keeps its last value.
        request.query[key] = value;
    }
    // Indexing adds an empty entry for an absent key, so "mode" and "callback" are in the map
    // afterwards; "pasteboard" is tested with count first and is not added.
    request.mode = request.query["mode"];
    request.callbackScheme = request.query["callback"];
    if (request.query.count("pasteboard")) {
        auto board = pf::Pasteboard::withName(request.query["pasteboard"], false);
        if (!board) {
            ADD_FAILURE() << "the request names a pasteboard that is not there";
            return std::nullopt;
        }
        // A pasteboard without JPEG data is no failure; photo just stays empty.
        if (auto value = board->valueForType(kJPEGType, 0); value && value->data()) {
            request.photo = *value->data();
        }
    }
    return request;
}

std::string FakeCameraPlus::answer(const CameraPlusRequest& request, const pf::Value::Data& jpeg,
                                   const pf::Value::Dictionary& metadata) {
    auto answer = pf::Pasteboard::withUniqueName();
    pf::Pasteboard::Item item{{kJPEGType, pf::Value(jpeg)}};
    if (!metadata.empty()) {
        item[kMetadataType] = pf::Value(metadata);
    }
    EXPECT_TRUE(answer->addItems({item}));
    return request.callbackScheme + "://cameraplus-picker?mode=" + request.mode +
           "&pasteboard=" + answer->name();
}

// Cancelling differs from answering by the absent pasteboard parameter: mode "edit" gives a URL
// ending in "?mode=edit".
std::string FakeCameraPlus::cancel(const CameraPlusRequest& request) {
    return request.callbackScheme + "://cameraplus-picker?mode=" + request.mode;
}

}  // namespace vltest
