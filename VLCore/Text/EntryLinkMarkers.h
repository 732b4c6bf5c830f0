// Stand-ins for the links the text renderer puts around hashtags and mentions. The rewrites put
// a marker into the raw text instead of the link; once the Markdown engine has placed the text,
// each marker becomes its link where a link belongs, and stays the plain hashtag or mention in
// code, inside other links and inside tags (link targets, attributes). Markers are runs of
// Unicode noncharacters, which the engine, its escaping and smart punctuation pass unchanged
// (link targets percent-escape them, and that form is recognised too).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "VLCore/Text/HTMLSanitizer.h"

class EntryLinkMarkers : public HTMLSanitizer::Rewriter {
  public:
    // Replaces the noncharacters that markers are made of with U+FFFD, so that text from
    // elsewhere can never pose as a marker.
    static void clearMarkerCharacters(std::string& text);

    // The marker that stands for `original` and becomes `link` where links can go. Equal
    // originals share one marker, so footnote and reference ids still match each other.
    std::string marker(std::string_view original, std::string link);
    // The same, making the link only for an original not seen before.
    template <typename MakeLink>
    std::string marker(std::string_view original, MakeLink makeLink) {
        auto found = index_.find(std::string(original));
        return found != index_.end() ? markerFor(found->second)
                                     : marker(original, std::string(makeLink()));
    }

    bool empty() const { return entries_.empty(); }

    void text(std::string& out, std::string_view text, bool inCodeOrLink) override;
    bool tag(std::string_view raw, std::string& rewritten) override;

  private:
    static std::string markerFor(size_t index);

    struct Entry {
        std::string original;
        std::string link;
    };
    std::vector<Entry> entries_;
    std::unordered_map<std::string, size_t> index_;
};
