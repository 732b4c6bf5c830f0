// Form and query field decoding for the fakes.
#include "tests/fakes/FormFields.h"

#include <cctype>

namespace vltest {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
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
            out += text[i];
        } else if (i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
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
        auto value = decodeFormComponent(eq == part.npos ? "" : part.substr(eq + 1));
        if (!name || !value || !fields.emplace(*name, *value).second) {
            return std::nullopt;
        }
    }
    return fields;
}

std::string_view queryOfTarget(std::string_view target) {
    size_t mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
}

}  // namespace vltest
