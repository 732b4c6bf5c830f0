// Video embeds: YouTube and Vimeo links become 1 by 1 frames that the page's style sheet sizes.

#include <algorithm>
#include <memory>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "platform/foundation/UTF16.h"

#include "VLCore/Text/MultipleSort.h"
#include "VLCore/Text/RewriteText.h"
#include "VLCore/Text/VLTextRenderer.h"

namespace {

// Compiled once per process; a pattern is safe to share, each search makes its own matcher.
struct EmbedPatterns {
    std::unique_ptr<icu::RegexPattern> youTube;
    std::unique_ptr<icu::RegexPattern> vimeo;

    static const EmbedPatterns& shared() {
        static const EmbedPatterns patterns;
        return patterns;
    }

  private:
    EmbedPatterns() {
        // Group 1 is what the frame replaces, group 2 the video's id. The link must follow
        // white space, the start of the text or the end of a tag. Links with "https://" embed
        // too: that is how the sites hand them out.
        youTube = compile(
            u"(?:\\s+|^|>)((?:https?://)?(?:www\\.)?(?:youtube\\.com/watch\\?v=|youtu\\.be/)"
            u"([a-zA-Z0-9_-]*)(&(amp;)?[\\w\\?=-]*)*)");
        vimeo = compile(u"(?:\\s+|^|>)((?:http[s]?:\\/\\/)?(?:www\\.)?vimeo\\.com\\/(\\d+)[\\/]*)");
    }

    static std::unique_ptr<icu::RegexPattern> compile(const char16_t* pattern) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString(pattern), UREGEX_UNIX_LINES, parseError, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }
};

struct Embed {
    pf::Range range;  // of group 1, in UTF-16 units
    std::string markup;
};

// Every link holds its site's name, so the expression only runs near one: from at most a
// prefix character and "https://www." before it. A search begun there finds what a search over
// the whole text would (its white-space prefix only gets shorter), at a fraction of the cost.
constexpr int32_t kLongestLead = 13;

// Where `name` (ASCII) first stands in `units` at or after `from`, or npos. Entries are long and
// names rare: units are tested for the first letter a block at a time (a vector test) before
// any is compared.
size_t findName(std::u16string_view units, std::u16string_view name, size_t from) {
    constexpr size_t kBlock = 16;
    const char16_t first = name[0];
    size_t i = from;
    while (i + name.size() <= units.size()) {
        if (units.size() - i >= kBlock) {
            bool any = false;
            for (size_t k = 0; k < kBlock; ++k) {
                any |= units[i + k] == first;
            }
            if (!any) {
                i += kBlock;
                continue;
            }
        }
        const size_t end = std::min(units.size(), i + kBlock);
        for (; i < end; ++i) {
            if (units[i] == first && units.substr(i, name.size()) == name) {
                return i;
            }
        }
    }
    return std::u16string_view::npos;
}

template <typename MakeMarkup>
void findEmbeds(const icu::RegexPattern* pattern, const icu::UnicodeString& text,
                std::u16string_view siteName, std::vector<Embed>& embeds, MakeMarkup makeMarkup) {
    if (!pattern) {
        return;  // an expression that cannot be built finds nothing
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status)) {
        return;
    }
    // "^" still means the start of the text, not of the region searched.
    matcher->useAnchoringBounds(false);
    matcher->useTransparentBounds(true);
    const int32_t length = text.length();
    const std::u16string_view units(text.getBuffer(), static_cast<size_t>(length));
    // The site's name is ASCII, so a plain search of the units finds what the string's would.
    auto find = [&](int32_t from) {
        size_t at = findName(units, siteName, static_cast<size_t>(from));
        return at == std::u16string_view::npos ? -1 : static_cast<int32_t>(at);
    };
    int32_t matchEnd = 0;  // no match may start before the end of the previous one
    for (int32_t name = find(0); name >= 0; name = find(std::max(matchEnd, name + 1))) {
        matcher->region(std::max(matchEnd, name - kLongestLead), length, status);
        if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) {
            return;  // no match anywhere further on
        }
        int32_t start = matcher->start(1, status);
        int32_t end = matcher->end(1, status);
        icu::UnicodeString id = matcher->group(2, status);
        matchEnd = matcher->end(status);
        if (U_FAILURE(status) || start < 0) {
            return;
        }
        std::string idUTF8;
        id.toUTF8String(idUTF8);
        embeds.push_back(
            {{static_cast<size_t>(start), static_cast<size_t>(end - start)}, makeMarkup(idUTF8)});
    }
}

}  // namespace

std::string VLTextRenderer::embedMedia(std::string_view text, bool* foundVideo) const {
    RewriteText working{std::string(text)};
    embedMedia(working, foundVideo);
    return working.take();
}

void VLTextRenderer::embedMedia(RewriteText& text, bool* foundVideo) const {
    if (foundVideo) {
        *foundVideo = false;
    }
    if (text.utf8().find("youtu") == std::string::npos &&
        text.utf8().find("vimeo.com/") == std::string::npos) {
        return;
    }
    const EmbedPatterns& patterns = EmbedPatterns::shared();
    const std::u16string& units = text.utf16();
    // A read-only alias: the matcher searches the units in place.
    icu::UnicodeString alias(false, units.data(), static_cast<int32_t>(units.size()));
    std::vector<Embed> embeds;
    findEmbeds(patterns.youTube.get(), alias, u"youtu", embeds, [&](const std::string& id) {
        return "<iframe src=\"http://" + configuration_.youTubeEmbedHost + "/embed/" + id +
               "?rel=0\" frameborder=\"0\" width=\"1\" height=\"1\" class=\"video_embed\" "
               "allowfullscreen></iframe>";
    });
    findEmbeds(patterns.vimeo.get(), alias, u"vimeo.com/", embeds, [&](const std::string& id) {
        return "<iframe src=\"http://" + configuration_.vimeoPlayerHost + "/video/" + id +
               "\" width=\"1\" height=\"1\" frameborder=\"0\" class=\"video_embed\" "
               "webkitAllowFullScreen mozallowfullscreen allowFullScreen></iframe>";
    });
    if (embeds.empty()) {
        return;
    }
    if (foundVideo) {
        *foundVideo = true;
    }
    std::vector<pf::Range> ranges;
    std::vector<std::string> strings;
    for (auto& embed : embeds) {
        ranges.push_back(embed.range);
        strings.push_back(std::move(embed.markup));
    }
    sortArrayUsingComparator(
        ranges,
        [](const pf::Range& a, const pf::Range& b) {
            return a.location < b.location ? -1 : (a.location == b.location ? 0 : 1);
        },
        strings);
    text.replace(ranges, strings);  // unchanged when the ranges do not fit
}
