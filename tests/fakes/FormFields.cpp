// Form and query field decoding for the fakes.
#include "tests/fakes/FormFields.h"

#include <algorithm>

#include "tests/fakes/HttpFixture.h"

#include <cctype>

namespace vltest {

namespace {

// Queries are cut into fields first and percent-decoded afterwards, so an encoded "&" or "=" stays
// inside its value. The decoders report malformed input as nullopt, while checkJSONGet turns the
// sense round and returns nullopt for success. Nothing here keeps state, so server threads can
// call it side by side.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
    // char can hold.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace

std::optional<std::string> decodeFormComponent(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] != '%') {
            // Both digits must lie within the text: in "a%2" the escape starts at 1, and 1 + 2 is
            // not below the size 3, so it is refused.
            out += text[i];
        } else if (i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // "%2E" gives 2 * 16 + 14 = 46, the full stop. The output is not decoded again, so
            // "%252E" yields "%2E".
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::optional<std::map<std::string, std::string>> parseFormFields(std::string_view text) {
    std::map<std::string, std::string> fields;
    while (!text.empty()) {
        size_t end = text.find('&');
        std::string_view part = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        size_t eq = part.find('=');
        auto name = decodeFormComponent(part.substr(0, eq));
        // A part without "=" is a name with an empty value. Only the first "=" splits, so "a=b=c"
        // gives "a" the value "b=c".
        auto value = decodeFormComponent(eq == part.npos ? "" : part.substr(eq + 1));
        if (!name || !value || !fields.emplace(*name, *value).second) {
            return std::nullopt;
        }
    }
    return fields;
}

// The result points into `target` and must not outlive its characters.
std::string_view queryOfTarget(std::string_view target) {
    size_t mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
}

bool isSixDecimalDegrees(std::string_view text) {
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
    }
    const size_t point = text.find('.');
    auto digits = [](std::string_view part) {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Only the form is checked, not the range: "999.000000" passes, while "+1.000000" and
    // ".500000" do not.
    return point != std::string_view::npos && digits(text.substr(0, point)) &&
           text.size() - point - 1 == 6 && digits(text.substr(point + 1));
}

bool isSixDecimalPlace(std::string_view text) {
    const size_t comma = text.find(',');
    // A second comma would fall into the longitude and fail its digit test.
    return comma != std::string_view::npos && isSixDecimalDegrees(text.substr(0, comma)) &&
           isSixDecimalDegrees(text.substr(comma + 1));
}

std::optional<std::string> checkJSONGet(const RecordedRequest& request,
                                        std::map<std::string, std::string>& fields) {
    auto parsed = parseFormFields(queryOfTarget(request.target));
    if (request.method != "GET" || !parsed) {
        return "not a GET with a well-formed query: " + request.method + " " + request.target;
    }
    // Filled before the Accept check, so the caller has the fields even when that fails; after a
    // bad method or query they are left untouched.
    fields = std::move(*parsed);
    if (request.header("Accept") != "application/json") {
        return "Accept is not application/json";
    }
    return std::nullopt;
}

}  // namespace vltest
