// Mention and hashtag links.

#include <vector>

#include "platform/foundation/UTF16.h"

#include "VLCore/Foundation/MultiReplace.h"
#include "VLCore/Text/EntryLinkMarkers.h"
#include "VLCore/Text/RewriteText.h"
#include "VLCore/Text/TweetText.h"
#include "VLCore/Text/URLSchemeHandlers.h"
#include "VLCore/Text/VLTextRenderer.h"

namespace {

// Replaces every entity's text with what `replacement` makes of it, all at once.
template <typename Replacement>
std::string replaceEntities(std::string_view text, const std::u16string& units,
                            const TweetText::Entities& entities, Replacement replacement) {
    if (entities.empty()) {
        return std::string(text);
    }
    // The two lists run in step: the string at index i replaces the range at index i. Ranges count
    // UTF-16 units while `text` is UTF-8, so `units` must be the same text in the other encoding.
    std::vector<pf::Range> ranges;
    std::vector<std::string> strings;
    ranges.reserve(entities.size());
    strings.reserve(entities.size());
    for (const auto& entity : entities) {
        pf::Range range = entity.range();
        ranges.push_back(range);
        strings.push_back(replacement(
            pf::UTF16::toUTF8(std::u16string_view(units).substr(range.location, range.length))));
    }
    // When the ranges cannot be replaced the text comes back as it was, without links.
    auto replaced = stringByReplacingCharactersInRanges(text, ranges, strings);
    return replaced ? std::move(*replaced) : std::string(text);
}

// Every mention holds an at sign and every hashtag a hash sign, ASCII or full-width: texts
// without one skip the search.
bool mayHoldMentions(std::string_view text) {
    // A plain byte search is enough, since an ASCII byte never occurs inside a longer UTF-8
    // sequence. A hit only means that the real search is worth running: an e-mail address passes
    // here too.
    return text.find('@') != std::string_view::npos ||
           text.find("\xEF\xBC\xA0") != std::string_view::npos;
}

bool mayHoldHashtags(std::string_view text) {
    return text.find('#') != std::string_view::npos ||
           text.find("\xEF\xBC\x83") != std::string_view::npos;
}

// The same in a render's working text, in place.
template <typename Replacement>
void replaceEntities(RewriteText& text, const TweetText::Entities& entities,
                     Replacement replacement) {
    if (entities.empty()) {
        return;
    }
    std::vector<pf::Range> ranges;
    std::vector<std::string> strings;
    ranges.reserve(entities.size());
    strings.reserve(entities.size());
    // Every replacement is made before the text changes, because the ranges are positions in the
    // text as it was searched.
    for (const auto& entity : entities) {
        pf::Range range = entity.range();
        ranges.push_back(range);
        strings.push_back(replacement(pf::UTF16::toUTF8(
            std::u16string_view(text.utf16()).substr(range.location, range.length))));
    }
    text.replace(ranges, strings);
}

}  // namespace

// A `canOpenURL` set in the configuration decides alone; the environment's handlers are asked only
// when there is none.
bool VLTextRenderer::canOpenMentionProbe() const {
    if (configuration_.canOpenURL) {
        return configuration_.canOpenURL(configuration_.mentionProbeURL);
    }
    return URLSchemeHandlers::fromEnvironment().canOpenURL(configuration_.mentionProbeURL);
}

// The caller passes in whether the app can open the link, so a text with many mentions needs one
// probe. "@ana" becomes a link to "twitter:@ana" if it can, otherwise to "/@ana" on the configured
// mobile host; the visible text is "@ana" both times.
std::string VLTextRenderer::mentionLink(std::string_view mention, bool appCanOpen) const {
    std::string target =
        appCanOpen ? "twitter:" + std::string(mention)
                   : "http://" + configuration_.twitterMobileHost + "/" + std::string(mention);
    return "<a href=\"" + target + "\">" + std::string(mention) + "</a>";
}

std::string VLTextRenderer::makeTwitterScreenNameLink(std::string_view mention) const {
    return mentionLink(mention, canOpenMentionProbe());
}

std::string VLTextRenderer::hashtagLink(std::string_view hashtag) {
    // The name is the tag without its hash sign ("#" or the full-width one, one unit each).
    std::u16string units = pf::UTF16::fromUTF8(hashtag);
    // Counting in UTF-16 lets one step drop either sign, though they take one and three bytes in
    // UTF-8. An empty tag starts at 0, as `substr(1)` of an empty view would throw. For "#Reise"
    // the query holds "Reise" and the visible text keeps "#Reise".
    std::string name = pf::UTF16::toUTF8(std::u16string_view(units).substr(units.empty() ? 0 : 1));
    return "<a href=\"vorlin://tags?name=" + urlEncodeUsingEncoding(name) +
           "\" class=\"hashtag\">" + std::string(hashtag) + "</a>";
}

std::string VLTextRenderer::linkTwitterScreenNames(std::string_view text) const {
    if (!mayHoldMentions(text)) {
        return std::string(text);
    }
    std::u16string units = pf::UTF16::fromUTF8(text);
    auto entities = TweetText::mentionedScreenNamesInText(std::u16string_view(units));
    // Leaving here spares the probe for texts whose at signs belong to no mention.
    if (entities.empty()) {
        return std::string(text);
    }
    bool appCanOpen = canOpenMentionProbe();
    return replaceEntities(text, units, entities, [&](const std::string& mention) {
        return mentionLink(mention, appCanOpen);
    });
}

std::string VLTextRenderer::linkHashtags(std::string_view text) const {
    if (!mayHoldHashtags(text)) {
        return std::string(text);
    }
    std::u16string units = pf::UTF16::fromUTF8(text);
    auto entities = TweetText::hashtagsInText(std::u16string_view(units), true);
    // No check for an empty list is needed first: replaceEntities then returns a copy of the text.
    return replaceEntities(text, units, entities, hashtagLink);
}

void VLTextRenderer::markMentions(RewriteText& text, EntryLinkMarkers& markers) const {
    if (!mayHoldMentions(text.utf8())) {
        return;
    }
    // The ranges found below fit this state of the text, so nothing may change it between the
    // search and the replacement.
    const std::u16string& units = text.utf16();
    auto entities = TweetText::mentionedScreenNamesInText(std::u16string_view(units));
    if (entities.empty()) {
        return;
    }
    bool appCanOpen = canOpenMentionProbe();  // asked once per text
    // The text receives what `marker` returns, not the link itself. The inner callback holds
    // `mention` and `appCanOpen` by reference, so it is valid only while these calls run.
    replaceEntities(text, entities, [&](const std::string& mention) {
        return markers.marker(mention, [&] { return mentionLink(mention, appCanOpen); });
    });
}

// Unlike markMentions this asks no probe, because a hashtag link has a single form of target.
void VLTextRenderer::markHashtags(RewriteText& text, EntryLinkMarkers& markers) {
    if (!mayHoldHashtags(text.utf8())) {
        return;
    }
    auto entities = TweetText::hashtagsInText(std::u16string_view(text.utf16()), true);
    replaceEntities(text, entities, [&](const std::string& hashtag) {
        return markers.marker(hashtag, [&] { return hashtagLink(hashtag); });
    });
}
