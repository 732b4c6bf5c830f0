// The look ahead for container sizes: one pass over the bytes, strings skipped whole.
#include "dropbox/Classes/JSON/DBJsonContainerSizes.h"

#include <algorithm>
#include <cstring>

#include "dropbox/Classes/JSON/DBJsonBase.h"

namespace {

// Walks JSON text once, keeping a stack of open containers, and notes how many entries each one
// has in the order they open. scan fills the counts, close settles each one as its bracket ends,
// and next hands them out one by one, so the reader must ask once per container in that same
// opening order.
enum ByteClass : uint8_t { Scalar, Space, Quote, OpenArray, OpenObject, Close, Comma, Colon };

struct ByteClasses {
    // Zero-filling makes every byte not listed below a Scalar, including digits, letters and
    // non-ASCII bytes.
    ByteClass of[256] = {};
    constexpr ByteClasses() {
        for (unsigned char c : {' ', '\t', '\n', '\r', '\v', '\f'}) {
            of[c] = Space;
        }
        of[static_cast<unsigned char>('"')] = Quote;
        of[static_cast<unsigned char>('[')] = OpenArray;
        of[static_cast<unsigned char>('{')] = OpenObject;
        of[static_cast<unsigned char>(']')] = Close;
        of[static_cast<unsigned char>('}')] = Close;
        of[static_cast<unsigned char>(',')] = Comma;
        of[static_cast<unsigned char>(':')] = Colon;
    }
};
constexpr ByteClasses kClasses;

ByteClass classOf(const char* p) {
    return kClasses.of[static_cast<unsigned char>(*p)];
}

// Arrays count the values that start in them, objects their key separators; a missing comma
// thus still counts its value.
bool startsEntry(bool object, ByteClass c) {
    if (object) {
        // {"a":1,"b":[2]} has two colons at its own level, hence two entries; keys and values add
        // nothing.
        return c == Colon;
    }
    return c == Scalar || c == Quote || c == OpenArray || c == OpenObject;
}

}  // namespace

void DBJsonContainerSizes::scan(std::string_view text) {
    clear();
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        ByteClass c = classOf(p);
        // Counted before the switch pushes a new container, so a nested array adds to its parent
        // and not to itself.
        if (!open_.empty() && startsEntry(open_.back().object, c)) {
            ++open_.back().count;
        }
        switch (c) {
            case Quote:
                p = skipString(p + 1, end);
                break;
            case Scalar:
                // A run of scalar bytes is one value: 12.5 or true counts once.
                while (++p < end && classOf(p) == Scalar) {
                }
                break;
            case OpenArray:
            case OpenObject:
                // Past the ceiling the parser stops; so does the look.
                if (open_.size() >= kDBJsonDepthCeiling) {
                    return;
                }
                // The index is the size before the push, so it names the slot added next.
                open_.push_back({counts_.size(), 0, c == OpenObject});
                counts_.push_back(0);
                ++p;
                break;
            case Close:
                // A closing bracket with nothing open is passed over; the kind of bracket is not
                // compared.
                if (!open_.empty()) {
                    close();
                }
                ++p;
                break;
            default:
                ++p;
        }
    }
    counts_.shrink_to_fit();
    // Long containers are added as they close, inner before outer, but next needs them in opening
    // order.
    std::sort(many_.begin(), many_.end());
}

void DBJsonContainerSizes::close() {
    const Open& done = open_.back();
    // 254 still fits the byte; 255 is the marker itself, so that count already goes to many_.
    if (done.count < kMany) {
        counts_[done.container] = static_cast<uint8_t>(done.count);
    } else {
        counts_[done.container] = kMany;
        many_.emplace_back(done.container, done.count);
    }
    // `done` refers to this element, so the pop has to come last.
    open_.pop_back();
}

// Past the closing quote of a string whose opening quote is before `p`: the first quote not
// escaped by an odd run of backslashes.
const char* DBJsonContainerSizes::skipString(const char* p, const char* end) const {
    const char* from = p;
    while (const void* found = std::memchr(from, '"', static_cast<size_t>(end - from))) {
        const char* quote = static_cast<const char*>(found);
        const char* q = quote;
        while (q > p && q[-1] == '\\') {
            --q;
        }
        // One backslash before the quote escapes it and the search goes on; two are an escaped
        // backslash, so the quote ends the string.
        if ((quote - q) % 2 == 0) {
            return quote + 1;
        }
        from = quote + 1;
    }
    return end;
}

size_t DBJsonContainerSizes::next() {
    const size_t container = nextContainer_++;
    if (container >= counts_.size()) {
        return 0;
    }
    if (counts_[container] != kMany) {
        return counts_[container];
    }
    // Container indexes only rise between clears, so this cursor never needs to move back.
    while (nextMany_ < many_.size() && many_[nextMany_].first < container) {
        ++nextMany_;
    }
    bool found = nextMany_ < many_.size() && many_[nextMany_].first == container;
    return found ? many_[nextMany_].second : 0;
}

void DBJsonContainerSizes::clear() {
    counts_ = {};
    many_ = {};
    open_ = {};
    nextContainer_ = nextMany_ = 0;
}
