// Request parameters: escaping, ordering, description and query-string scanning.
#include "dropbox/Classes/OAuthKit/OAuthKitURLRequestParameter.h"

#include <cstdio>

#include "dropbox/Classes/OAuthKit/OAuthKitURLEscapingAdditions.h"
#include "platform/foundation/URL.h"

namespace {

// Converts between request parameters and their text or dictionary forms. Query text goes through
// scanPairs, which feeds either a list that keeps order and repeats or a dictionary that keeps one
// value per name. In the other direction a dictionary becomes a list first, and its pairs are
// escaped and joined with "&". The description uses the same escaping but masks the values whose
// names carriesSecret picks.
bool carriesSecret(std::string_view name) {
    return name == "oauth_signature" || name == "oauth_token";
}

// Name up to "=", value up to "&", as a scanner would read them.
template <typename Visit>
void scanPairs(std::string_view text, Visit visit) {
    size_t at = 0;
    // For "a=1&&b=x=y&c", a gets "1", the empty pair is skipped, b gets "x=y" because only the
    // first "=" splits, and c gets an empty value.
    while (at < text.size()) {
        size_t amp = text.find('&', at);
        std::string_view pair =
            text.substr(at, amp == std::string_view::npos ? text.npos : amp - at);
        // Moves on before the empty check, so that continue cannot read the same pair again.
        at = amp == std::string_view::npos ? text.size() : amp + 1;
        if (pair.empty()) {
            continue;
        }
        size_t eq = pair.find('=');
        std::string_view name = pair.substr(0, eq);
        std::string_view raw = eq == std::string_view::npos ? "" : pair.substr(eq + 1);
        // Undecodable escapes leave the value as written rather than dropping it.
        visit(std::string(name), pf::percentDecode(raw).value_or(std::string(raw)));
    }
}

}  // namespace

std::string OAuthKitURLRequestParameter::URLEncodedParameterString() const {
    return stringByAddingURIPercentEscapes(name_) + "=" + stringByAddingURIPercentEscapes(value_);
}

int OAuthKitURLRequestParameter::compare(const OAuthKitURLRequestParameter& other) const {
    if (int byName = name_.compare(other.name_)) {
        return byName < 0 ? -1 : 1;
    }
    int byValue = value_.compare(other.value_);
    return byValue < 0 ? -1 : (byValue > 0 ? 1 : 0);
}

std::string OAuthKitURLRequestParameter::description() const {
    std::string shown = carriesSecret(name_) ? stringByAddingURIPercentEscapes(name_) + "=<masked>"
                                             : URLEncodedParameterString();
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return std::string("<") + className() + ": " + address + " " + shown + ">";
}

std::vector<OAuthKitURLRequestParameter> OAuthKitURLRequestParameter::parametersFromString(
    std::string_view text) {
    std::vector<OAuthKitURLRequestParameter> out;
    scanPairs(text, [&](std::string name, std::string value) {
        out.emplace_back(std::move(name), std::move(value));
    });
    return out;
}

std::vector<OAuthKitURLRequestParameter> OAuthKitURLRequestParameter::parametersFromDictionary(
    const pf::Value::Dictionary& dictionary) {
    std::vector<OAuthKitURLRequestParameter> out;
    for (const auto& [key, value] : dictionary) {
        const std::string* text = value.string();
        out.emplace_back(key, text ? *text : std::string());
    }
    return out;
}

pf::Value::Dictionary OAuthKitURLRequestParameter::parameterDictionaryFromString(
    std::string_view text) {
    pf::Value::Dictionary out;
    scanPairs(text, [&](std::string name, std::string value) {
        // A repeated name keeps its last value: "a=1&a=2" leaves a as "2", where
        // parametersFromString returns both.
        out.insert_or_assign(std::move(name), pf::Value(std::move(value)));
    });
    return out;
}

std::string OAuthKitURLRequestParameter::parameterStringForParameters(
    const std::vector<OAuthKitURLRequestParameter>& parameters) {
    std::string out;
    for (const auto& parameter : parameters) {
        // An encoded pair holds at least "=", so an empty string here means that no pair has been
        // written yet.
        if (!out.empty()) {
            out += "&";
        }
        out += parameter.URLEncodedParameterString();
    }
    return out;
}

std::string OAuthKitURLRequestParameter::parameterStringForDictionary(
    const pf::Value::Dictionary& dictionary) {
    // The pairs keep the dictionary's order; the sorting that a signature needs happens in render.
    return parameterStringForParameters(parametersFromDictionary(dictionary));
}
