/*
 * Splits URLs into scheme, authority, path, query and fragment, and puts them together again. The
 * parts are stored still percent-encoded, so absoluteString can join them as they are, while
 * accessors such as host, path and queryItems decode on request. Splitting comes before decoding,
 * which keeps an escaped delimiter from being taken for a real one. Methods that change a URL work
 * on a copy and leave the original as it was. parse and resolve refuse text with characters a URL
 * may not hold, whereas fileURL and the appending methods encode what they are given.
 */
#include "platform/foundation/URL.h"

#include <unicode/utf8.h>
#include <unistd.h>

#include <cctype>
#include <ostream>

namespace pf {
namespace {

// Compares ASCII ranges directly, so the result does not depend on the locale.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isValidUTF8(std::string_view s) {
    int32_t i = 0;
    const auto length = static_cast<int32_t>(s.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

// Characters a URL may hold as written: printable ASCII except the excluded ones, and "%"
// only as the start of an escape.
bool isValidURLText(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        // Refuses controls, the space, DEL and every non-ASCII byte; such characters have to
        // arrive percent-encoded.
        if (c <= 0x20 || c >= 0x7F) {
            return false;
        }
        if (std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) {
            return false;
        }
        // Two more characters must follow: "%4" at the end of the text is refused, "%41" passes.
        if (c == '%' && (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0)) {
            return false;
        }
    }
    return true;
}

size_t schemeLength(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) {
        return 0;
    }
    for (size_t i = 1; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == ':') {
            return i;
        }
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return 0;
        }
    }
    return 0;
}

// An absent part differs from an empty one: "/a?" has an empty query and "/a" has none, and
// absoluteString keeps that difference.
struct Parts {
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// Splits what follows the scheme (or a whole relative reference).
Parts split(std::string_view s) {
    Parts parts;
    // The fragment has to go first, since it may itself contain "?": "/a#b?c" has the fragment
    // "b?c" and no query.
    if (size_t hash = s.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(s.substr(hash + 1));
        s = s.substr(0, hash);
    }
    if (size_t question = s.find('?'); question != std::string_view::npos) {
        parts.query = std::string(s.substr(question + 1));
        s = s.substr(0, question);
    }
    if (s.substr(0, 2) == "//") {
        // Searching from 2 skips the leading slashes. In "//h/p" the slash is at 3, so the
        // authority is "h" and the path "/p".
        size_t slash = s.find('/', 2);
        parts.authority =
            std::string(s.substr(2, slash == std::string_view::npos ? s.npos : slash - 2));
        s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
    }
    parts.path = std::string(s);
    return parts;
}

// Moves segments from in to output one at a time and lets ".." take back the last one moved. For
// "/a/b/../c", output grows to "/a/b", shrinks to "/a" and ends as "/a/c".
std::string removeDotSegments(std::string_view input) {
    std::string output;
    std::string in(input);
    while (!in.empty()) {
        if (in.rfind("../", 0) == 0) {
            in.erase(0, 3);
        } else if (in.rfind("./", 0) == 0) {
            in.erase(0, 2);
        } else if (in.rfind("/./", 0) == 0) {
            in.replace(0, 3, "/");
        } else if (in == "/.") {
            in = "/";
        } else if (in.rfind("/../", 0) == 0 || in == "/..") {
            in = in == "/.." ? "/" : in.substr(3);
            size_t slash = output.rfind('/');
            // With nothing left to take back, output is simply emptied, so "/../x" becomes "/x"
            // and never climbs above the root.
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // The search starts at 1 so that a leading slash stays with its segment.
            size_t next = in.find('/', 1);
            output += in.substr(0, next);
            in.erase(0, next == std::string::npos ? in.size() : next);
        }
    }
    return output;
}

// Text that cannot be decoded is returned as written: "%FF" is not UTF-8 and stays "%FF".
std::string decodedOrRaw(std::string_view s) {
    auto decoded = percentDecode(s);
    return decoded ? *decoded : std::string(s);
}

}  // namespace

// Works byte by byte, so a two-byte character such as C3 A4 becomes "%C3%A4". Text that is already
// encoded is encoded again unless allowed contains "%": "%20" turns into "%2520".
std::string percentEncode(std::string_view text, std::string_view allowed) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || (c < 0x80 && allowed.find(ch) != std::string_view::npos)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Gives the whole decoded text or nothing; one bad escape fails it all. A "+" stays a plus sign.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Checked only once everything is decoded, because one character may be spread over several
    // escapes.
    if (!isValidUTF8(out)) {
        return std::nullopt;
    }
    return out;
}

std::optional<URL> URL::parse(std::string_view text) {
    size_t n = schemeLength(text);
    if (n == 0 || !isValidURLText(text)) {
        return std::nullopt;
    }
    // n is the colon's position, so n + 1 starts right behind it. Dot segments are kept here; only
    // resolve removes them.
    Parts parts = split(text.substr(n + 1));
    URL url;
    url.scheme_ = std::string(text.substr(0, n));
    url.authority_ = std::move(parts.authority);
    url.path_ = std::move(parts.path);
    url.query_ = std::move(parts.query);
    url.fragment_ = std::move(parts.fragment);
    return url;
}

std::optional<URL> URL::resolve(std::string_view reference) const {
    // A reference with its own scheme is complete, so nothing is taken from this URL.
    if (schemeLength(reference) > 0) {
        auto url = parse(reference);
        if (url) {
            url->path_ = removeDotSegments(url->path_);
        }
        return url;
    }
    if (!isValidURLText(reference)) {
        return std::nullopt;
    }
    Parts ref = split(reference);
    URL url;
    url.scheme_ = scheme_;
    // The fragment comes from the reference alone; this URL's own is never carried over.
    url.fragment_ = ref.fragment;
    if (ref.authority) {
        url.authority_ = ref.authority;
        url.path_ = removeDotSegments(ref.path);
        url.query_ = ref.query;
        return url;
    }
    url.authority_ = authority_;
    if (ref.path.empty()) {
        url.path_ = path_;
        // "#x" keeps this URL's path and query, while "?y" keeps the path and replaces the query.
        url.query_ = ref.query ? ref.query : query_;
        return url;
    }
    if (ref.path.front() == '/') {
        url.path_ = removeDotSegments(ref.path);
    } else {
        std::string merged;
        if (authority_ && path_.empty()) {
            merged = "/" + ref.path;
        } else {
            // Everything after the last slash is replaced: "/a/b" with "c" gives "/a/c", but
            // "/a/b/" with "c" gives "/a/b/c".
            size_t slash = path_.rfind('/');
            merged = (slash == std::string::npos ? "" : path_.substr(0, slash + 1)) + ref.path;
        }
        url.path_ = removeDotSegments(merged);
    }
    url.query_ = ref.query;
    return url;
}

URL URL::fileURL(std::string_view path, bool isDirectory) {
    std::string absolute(path);
    if (absolute.empty() || absolute.front() != '/') {
        char buffer[4096];
        // A relative path is taken from the working directory, or from the root if that cannot be
        // read.
        std::string cwd = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
        absolute = cwd + (cwd.back() == '/' ? "" : "/") + absolute;
    }
    if (isDirectory && absolute.back() != '/') {
        absolute += '/';
    }
    URL url;
    url.scheme_ = "file";
    url.authority_ = "";
    url.path_ = percentEncode(absolute, kURLPathAllowed);
    return url;
}

std::string URL::absoluteString() const {
    std::string s = scheme_ + ":";
    if (authority_) {
        s += "//" + *authority_;
    }
    s += path_;
    if (query_) {
        s += "?" + *query_;
    }
    if (fragment_) {
        s += "#" + *fragment_;
    }
    return s;
}

namespace {

// authority = [userinfo "@"] host [":" port]
struct Authority {
    std::optional<std::string> userinfo;
    std::string host;
    std::optional<std::string> port;
};

// In "u:p@h:80" the last "@" ends the userinfo "u:p", and the last colon then separates "h" from
// "80".
Authority splitAuthority(std::string_view a) {
    Authority result;
    if (size_t at = a.rfind('@'); at != std::string_view::npos) {
        result.userinfo = std::string(a.substr(0, at));
        a = a.substr(at + 1);
    }
    size_t colon = a.rfind(':');
    size_t bracket = a.rfind(']');
    // Colons inside the brackets of an IPv6 host do not start a port: "[::1]" has none, "[::1]:80"
    // has "80". The host keeps its brackets.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        result.port = std::string(a.substr(colon + 1));
        a = a.substr(0, colon);
    }
    result.host = std::string(a);
    return result;
}

}  // namespace

// A URL without an authority and one with an empty host both give an empty string.
std::string URL::host() const {
    return authority_ ? decodedOrRaw(splitAuthority(*authority_).host) : std::string();
}

std::optional<int> URL::port() const {
    if (!authority_) {
        return std::nullopt;
    }
    auto port = splitAuthority(*authority_).port;
    // At most five digits keep the value to 99999, so the sum below cannot overflow an int.
    if (!port || port->empty() || port->size() > 5) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : *port) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::string> URL::user() const {
    if (!authority_) {
        return std::nullopt;
    }
    auto info = splitAuthority(*authority_).userinfo;
    if (!info) {
        return std::nullopt;
    }
    // Cut at the first colon before decoding, so an escaped colon stays part of the name. Without
    // a colon the whole userinfo is the user.
    return decodedOrRaw(info->substr(0, info->find(':')));
}

std::optional<std::string> URL::password() const {
    if (!authority_) {
        return std::nullopt;
    }
    auto info = splitAuthority(*authority_).userinfo;
    // "u" has no password, while "u:" has an empty one.
    if (!info || info->find(':') == std::string::npos) {
        return std::nullopt;
    }
    return decodedOrRaw(info->substr(info->find(':') + 1));
}

std::string URL::path() const {
    std::string p = decodedOrRaw(path_);
    // Trailing slashes are trimmed, but the root stays "/".
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    return p;
}

// Splits the encoded path and then decodes each piece, so "/a%2Fb/c" gives "/", "a/b" and "c".
// Repeated and trailing slashes add no empty components.
std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> components;
    if (!path_.empty() && path_.front() == '/') {
        components.push_back("/");
    }
    size_t start = 0;
    while (start < path_.size()) {
        size_t slash = path_.find('/', start);
        size_t end = slash == std::string::npos ? path_.size() : slash;
        if (end > start) {
            components.push_back(decodedOrRaw(std::string_view(path_).substr(start, end - start)));
        }
        start = end + 1;
    }
    return components;
}

std::string URL::lastPathComponent() const {
    auto components = pathComponents();
    return components.empty() ? std::string() : components.back();
}

std::string URL::pathExtension() const {
    std::string last = lastPathComponent();
    size_t dot = last.rfind('.');
    // A leading dot marks a name, not an extension, so ".profile" has none, and neither has "a.";
    // "a.tar.gz" has "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) {
        return {};
    }
    return last.substr(dot + 1);
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    URL url = *this;
    std::string path = path_;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    // The separating slash is already in place, so "/a" with "/b" gives "/a/b" and not "/a//b".
    while (!component.empty() && component.front() == '/') {
        component.remove_prefix(1);
    }
    path += percentEncode(component, kURLPathAllowed);
    if (isDirectory && path.back() != '/') {
        path += '/';
    }
    url.setPath(std::move(path));
    return url;
}

URL URL::appendingPathExtension(std::string_view extension) const {
    URL url = *this;
    std::string path = path_;
    // The directory slash is set aside and put back, so "/a/" with "txt" becomes "/a.txt/".
    bool directory = path.size() > 1 && path.back() == '/';
    if (directory) {
        path.pop_back();
    }
    path += '.';
    path += percentEncode(extension, kURLPathAllowed);
    if (directory) {
        path += '/';
    }
    url.setPath(std::move(path));
    return url;
}

URL URL::deletingLastPathComponent() const {
    URL url = *this;
    std::string path = path_;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    size_t slash = path.rfind('/');
    // The slash before the removed name stays: "/a/b/" gives "/a/", and "/" remains "/".
    url.setPath(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
    return url;
}

// Removes only the last extension and keeps a directory slash: "/a.tar.gz/" becomes "/a.tar/".
URL URL::deletingPathExtension() const {
    std::string extension = pathExtension();
    if (extension.empty()) {
        return *this;
    }
    URL url = *this;
    std::string path = path_;
    bool directory = path.size() > 1 && path.back() == '/';
    if (directory) {
        path.pop_back();
    }
    size_t dot = path.rfind('.');
    path.erase(dot);
    if (directory) {
        path += '/';
    }
    url.setPath(std::move(path));
    return url;
}

// The query is stored as given, so the caller must have encoded it; nullopt removes the query with
// its "?".
URL URL::withQuery(std::optional<std::string> percentEncodedQuery) const {
    URL url = *this;
    url.query_ = std::move(percentEncodedQuery);
    return url;
}

// Keeps order and duplicates. "a=1&&b" gives a with "1" and b with an empty value, and a pair that
// cannot be decoded is left out.
std::vector<std::pair<std::string, std::string>> URL::queryItems() const {
    std::vector<std::pair<std::string, std::string>> items;
    if (!query_) {
        return items;
    }
    std::string_view q = *query_;
    while (!q.empty()) {
        size_t amp = q.find('&');
        std::string_view piece = q.substr(0, amp);
        q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
        if (piece.empty()) {
            continue;
        }
        // Only the first "=" separates, so "a=b=c" has the value "b=c".
        size_t eq = piece.find('=');
        auto key = percentDecode(piece.substr(0, eq));
        auto value = percentDecode(eq == std::string_view::npos ? "" : piece.substr(eq + 1));
        if (key && value) {
            items.emplace_back(std::move(*key), std::move(*value));
        }
    }
    return items;
}

std::ostream& operator<<(std::ostream& os, const URL& url) {
    return os << url.absoluteString();
}

}  // namespace pf
