/*
 * Turns hashtags and mentions into numbered runs of noncharacters and, in a later pass, back into
 * a link or the plain original. The number in a marker is a position in entries_, which index_
 * finds again for an original already seen. clearMarkerCharacters has to run on outside text
 * before markers are added: run later, it would destroy them too. The sanitizer then calls text
 * and tag on the same object, so it must live, with its entries, until that pass is done.
 */
#include "VLCore/Text/EntryLinkMarkers.h"

#include <cstring>
#include <optional>

#include "markdown/src/buffer.h"
#include "markdown/src/escape.h"

namespace {

// U+FDD0 opens a marker, U+FDD1 closes it, U+FDE0...U+FDEF are its hexadecimal digits; all
// three-byte sequences "EF B7 xx".
constexpr unsigned char kLead0 = 0xEF, kLead1 = 0xB7;
constexpr unsigned char kClose = 0x91, kDigit0 = 0xA0;
constexpr std::string_view kOpenUTF8 = "\xEF\xB7\x90";
// The same bytes once a link target's escaping has turned them into %XX.
constexpr std::string_view kOpenEscaped = "%EF%B7%90";

struct Parsed {
    size_t index;
    size_t length;  // bytes of the marker
};

// A marker written as raw bytes at the start of `s`.
std::optional<Parsed> parseRaw(std::string_view s) {
    if (s.substr(0, 3) != kOpenUTF8) {
        return std::nullopt;
    }
    size_t index = 0;
    size_t p = 3;
    for (int digits = 0;; ++digits) {
        if (p + 3 > s.size() || static_cast<unsigned char>(s[p]) != kLead0 ||
            static_cast<unsigned char>(s[p + 1]) != kLead1) {
            return std::nullopt;
        }
        auto b = static_cast<unsigned char>(s[p + 2]);
        if (b == kClose) {
            return digits > 0 ? std::optional<Parsed>({index, p + 3}) : std::nullopt;
        }
        // At most twelve digits are taken, 48 bits in all, so the multiplication below cannot
        // overflow a 64-bit size_t.
        if (b < kDigit0 || b > kDigit0 + 15 || digits >= 12) {
            return std::nullopt;
        }
        index = index * 16 + (b - kDigit0);
        p += 3;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A marker in its percent-escaped form at the start of `s`.
std::optional<Parsed> parseEscaped(std::string_view s) {
    std::string bytes;
    size_t p = 0;
    // Unescapes at most 42 bytes: opening, twelve digits and closing of three bytes each, the
    // longest run parseRaw accepts. Stopping after a third byte of 0x91 keeps the escapes that
    // follow the marker out of `bytes`.
    while (p + 3 <= s.size() && s[p] == '%' && bytes.size() < 3 * 14) {
        int hi = hexValue(s[p + 1]), lo = hexValue(s[p + 2]);
        if (hi < 0 || lo < 0) {
            break;
        }
        bytes += static_cast<char>(hi * 16 + lo);
        p += 3;
        if (bytes.size() % 3 == 0 && static_cast<unsigned char>(bytes.back()) == kClose) {
            break;
        }
    }
    auto raw = parseRaw(bytes);
    if (!raw || raw->length != bytes.size()) {
        return std::nullopt;
    }
    // The length reported counts escaped bytes, three for each one decoded: a one-digit marker is
    // 9 bytes raw and 27 here.
    return Parsed{raw->index, p};
}

}  // namespace

void EntryLinkMarkers::clearMarkerCharacters(std::string& text) {
    // U+FDD0...U+FDEF are "EF B7 90" to "EF B7 AF".
    size_t at = text.find("\xEF\xB7");
    while (at != std::string::npos) {
        auto third = at + 2 < text.size() ? static_cast<unsigned char>(text[at + 2]) : 0;
        if (third >= 0x90 && third <= 0xAF) {
            text.replace(at, 3, "\xEF\xBF\xBD");
        }
        // Goes on two bytes later, not three: in "EF B7 EF B7 90" the third byte begins the next
        // match.
        at = text.find("\xEF\xB7", at + 2);
    }
}

std::string EntryLinkMarkers::marker(std::string_view original, std::string link) {
    // The new index is the size before the push below, so it is the position the entry gets. For
    // an original already there, `link` is ignored and the first one stays.
    auto [it, inserted] = index_.try_emplace(std::string(original), entries_.size());
    if (inserted) {
        entries_.push_back({std::string(original), std::move(link)});
    }
    return markerFor(it->second);
}

// Writes the index in hexadecimal, lowest digit first, putting later digits in front: 26 gives
// A0+10, then A0+1, so the bytes are EF B7 90, EF B7 A1, EF B7 AA, EF B7 91. Index 0 still gets
// one digit, which parseRaw demands.
std::string EntryLinkMarkers::markerFor(size_t index) {
    std::string digits;
    do {
        digits.insert(0, {static_cast<char>(kLead0), static_cast<char>(kLead1),
                          static_cast<char>(kDigit0 + index % 16)});
        index /= 16;
    } while (index > 0);
    return std::string(kOpenUTF8) + digits + "\xEF\xB7\x91";
}

void EntryLinkMarkers::text(std::string& out, std::string_view text, bool inCodeOrLink) {
    size_t from = 0;
    for (size_t at = text.find(kOpenUTF8); at != std::string_view::npos;
         at = text.find(kOpenUTF8, from)) {
        out.append(text.substr(from, at - from));
        auto parsed = parseRaw(text.substr(at));
        if (parsed && parsed->index < entries_.size()) {
            const Entry& entry = entries_[parsed->index];
            out += inCodeOrLink ? entry.original : entry.link;
            from = at + parsed->length;
        } else {
            from = at + kOpenUTF8.size();  // a marker cut short: drop its opening
        }
    }
    out.append(text.substr(from));
}

bool EntryLinkMarkers::tag(std::string_view raw, std::string& rewritten) {
    if (raw.find(kOpenUTF8) == std::string_view::npos &&
        raw.find(kOpenEscaped) == std::string_view::npos) {
        return false;
    }
    rewritten.clear();
    size_t p = 0;
    while (p < raw.size()) {
        std::string_view rest = raw.substr(p);
        if (rest[0] == static_cast<char>(kLead0)) {
            if (auto parsed = parseRaw(rest)) {
                if (parsed->index < entries_.size()) {
                    rewritten += entries_[parsed->index].original;
                }
                p += parsed->length;
                continue;
            }
        } else if (rest[0] == '%') {
            // Inside a link target the original is escaped in its turn, so that its bytes fit the
            // escaped text around them.
            if (auto parsed = parseEscaped(rest)) {
                if (parsed->index < entries_.size()) {
                    const std::string& original = entries_[parsed->index].original;
                    buf* escaped = bufnew(64);
                    if (escaped) {
                        escape_href(escaped, reinterpret_cast<const uint8_t*>(original.data()),
                                    original.size());
                        rewritten.append(reinterpret_cast<const char*>(escaped->data),
                                         escaped->size);
                        bufrelease(escaped);
                    }
                }
                p += parsed->length;
                continue;
            }
        }
        rewritten += rest[0];
        ++p;
    }
    return true;
}
