// Checking and expanding tile URL templates.
#include "platform/map/TileTemplate.h"

#include "platform/net/LoopbackHost.h"

namespace pf {

namespace {

// Turns a template into tile URLs by plain text substitution. parse checks a template once by
// expanding it for a sample tile and testing the resulting URL, and urlForTile later repeats the
// same expansion for real keys.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement is not scanned again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::optional<TileTemplate> TileTemplate::parse(const std::string& text, std::string* reason) {
    auto refuse = [&](const char* why) -> std::optional<TileTemplate> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    if (text.empty())
        return refuse("no tile template");
    for (const char* part : {"{z}", "{x}", "{y}"}) {
        if (text.find(part) == std::string::npos)
            return refuse("the tile template lacks {z}, {x} or {y}");
    }
    TileTemplate candidate(text);
    // Tile 1/0/0 stands in for the placeholders, so the URL parser sees digits instead of braces.
    std::optional<URL> url = URL::parse(candidate.expanded({1, 0, 0}));
    if (!url || url->host().empty())
        return refuse("the tile template is not a URL");
    if (url->scheme() == "https")
        return candidate;
    // Plain http on localhost passes, while http on another host falls through to the refusal.
    if (url->scheme() == "http" && isLoopbackHost(url->host()))
        return candidate;
    return refuse("tiles load only over https (plain http only from this machine)");
}

std::string TileTemplate::expanded(const TileKey& key) const {
    std::string url = text_;
    replaceAll(url, "{z}", std::to_string(key.z));
    replaceAll(url, "{x}", std::to_string(key.x));
    replaceAll(url, "{y}", std::to_string(key.y));
    return url;
}

URL TileTemplate::urlForTile(const TileKey& key) const {
    // An expansion that does not parse gives a default URL instead of an error.
    return URL::parse(expanded(key)).value_or(URL());
}

}  // namespace pf
