// pf::HTTPURLResponse: the status and header fields of an HTTP answer, with the readings
// taken from them (expected length, MIME type, text encoding).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/net/HTTPHeaders.h"

namespace pf {

class HTTPURLResponse {
  public:
    // `decoded`: the body is delivered decompressed, so its length is not the announced one.
    HTTPURLResponse(URL url, int statusCode, HTTPHeaders headers, bool decoded = false);

    const URL& url() const { return url_; }
    int statusCode() const { return statusCode_; }
    const HTTPHeaders& allHeaderFields() const { return headers_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const {
        return headers_.value(field);
    }
    // "Content-Length", or -1 when absent, malformed or the body is decoded.
    int64_t expectedContentLength() const { return expectedContentLength_; }
    // From "Content-Type", lower case: "text/html"; empty without one.
    const std::string& mimeType() const { return mimeType_; }
    // The "charset" parameter, lower case; nullopt without one.
    const std::optional<std::string>& textEncodingName() const { return textEncodingName_; }

  private:
    URL url_;
    int statusCode_;
    HTTPHeaders headers_;
    int64_t expectedContentLength_ = -1;
    std::string mimeType_;
    std::optional<std::string> textEncodingName_;
};

}  // namespace pf
