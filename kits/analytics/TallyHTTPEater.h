// TallyHTTPEater: the analytics kit's blocking HTTP send (no cache, no cookies, no
// credentials, a total deadline) and its URL and query-string builders.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kits/analytics/TallyHTTPResponse.h"
#include "platform/foundation/URL.h"
#include "platform/net/HTTPHeaders.h"

class TallyHTTPEater {
  public:
    // Key and value pairs in the caller's order.
    using Query = std::vector<std::pair<std::string, std::string>>;
    static constexpr int32_t kDefaultTimeout = 20;

    // A text that is no URL gives a failed answer (status 0) without any connection.
    static std::shared_ptr<TallyHTTPResponse> get(
        const std::string& url, const std::optional<pf::HTTPHeaders>& fields = {});
    static std::shared_ptr<TallyHTTPResponse> post(
        const std::string& url, std::string body,
        const std::optional<pf::HTTPHeaders>& fields = {});

    // Sends and blocks the calling thread until the answer, a failure or the
    // deadline: `timeoutSeconds` bound the whole exchange, not just an idle spell. The
    // web-view path is not built: it answers nullptr and sends nothing.
    static std::shared_ptr<TallyHTTPResponse> sendMethod(
        const std::string& method, const pf::URL& url, std::optional<std::string> body,
        const std::optional<pf::HTTPHeaders>& fields, int32_t timeoutSeconds, bool useWebView);

    // "k=v" pieces joined with "&", nothing escaped.
    static std::string queryDictionaryToString(const Query& query);
    // Plain http goes only to "localhost" or a numeric 127.0.0.0/8 or ::1 address; anything
    // else must be https.
    static bool allowsPlainHTTPTo(const std::string& host);
    // scheme (default "http") "://" host [":" port unless 0 or 80] ["/" path] ["?" query];
    // nullopt when the text is no URL.
    static std::optional<pf::URL> urlWithProtocol(
        const std::optional<std::string>& scheme, const std::optional<std::string>& host,
        int32_t port, const std::optional<std::string>& path,
        const std::optional<std::variant<Query, std::string>>& query);
};
