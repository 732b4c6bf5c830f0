/*
 * Cuts the text after the first "?" into pieces at "&" and stores the decoded value of each usable
 * piece under its raw key.
 */
#include "VLCore/Foundation/URLParse.h"

#include <string_view>

std::map<std::string, std::string> parseURLParameters(const pf::URL& url) {
    std::map<std::string, std::string> parameters;
    std::string absolute = url.absoluteString();
    std::string_view rest = absolute;
    size_t question = rest.find('?');
    if (question == std::string_view::npos) {
        return parameters;
    }
    rest.remove_prefix(question + 1);
    while (!rest.empty()) {
        size_t skip = rest.find_first_not_of("?&");
        if (skip == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(skip);
        size_t amp = rest.find('&');
        std::string_view piece = rest.substr(0, amp);
        // The rest keeps its leading "&", which the next round skips together with any repeats.
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp);

        // Leading "=" signs are dropped before the key is sought: "==k=v" gives k, while "=v"
        // shrinks to "v" and is skipped.
        size_t keyStart = piece.find_first_not_of("&=");
        if (keyStart == std::string_view::npos) {
            continue;
        }
        piece.remove_prefix(keyStart);
        // Only the first "=" splits, so "b=2=3" maps b to "2=3".
        size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        auto value = pf::percentDecode(piece.substr(eq + 1));
        if (!value) {
            continue;
        }
        parameters[std::string(piece.substr(0, eq))] = std::move(*value);
    }
    return parameters;
}
