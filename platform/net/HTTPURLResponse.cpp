// Readings of an HTTP answer's header fields.
#include "platform/net/HTTPURLResponse.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace pf {
namespace {

// Reads the length, MIME type and charset out of the headers once, in the constructor, so the
// accessors just return stored results. Header text passes through trim and, where case does not
// matter, lower.
std::string trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

HTTPURLResponse::HTTPURLResponse(URL url, int statusCode, HTTPHeaders headers, bool decoded)
    : url_(std::move(url)), statusCode_(statusCode), headers_(std::move(headers)) {
    if (auto length = headers_.value("Content-Length"); length && !decoded) {
        std::string text = trim(*length);
        int64_t value = -1;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be a number: "120" gives 120, while "120, 120", as joined from two
        // fields, stops at the comma and leaves -1.
        if (ec == std::errc() && end == text.data() + text.size() && value >= 0) {
            expectedContentLength_ = value;
        }
    }
    std::optional<std::string> type = headers_.value("Content-Type");
    if (!type) {
        return;
    }
    std::string_view rest = *type;
    mimeType_ = lower(trim(rest.substr(0, rest.find(';'))));
    // Each round drops everything up to the next semicolon. For text/html; charset="UTF-8" the one
    // round finds the parameter, strips the quotes and stores utf-8. If charset is repeated, the
    // last one wins.
    while (rest.find(';') != std::string_view::npos) {
        rest.remove_prefix(rest.find(';') + 1);
        std::string parameter = trim(rest.substr(0, rest.find(';')));
        size_t equals = parameter.find('=');
        if (equals != std::string::npos && lower(trim(parameter.substr(0, equals))) == "charset") {
            std::string value = trim(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            textEncodingName_ = lower(value);
        }
    }
}

}  // namespace pf
