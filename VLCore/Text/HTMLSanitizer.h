// Makes rendered HTML free of script while everything else passes: script elements, comments,
// event-handler attributes and attributes whose URLs use the javascript:, vbscript: or data:
// schemes are removed, and a tag whose attributes a browser could read differently in another
// context is written out again with plain double quotes. Entry text comes from other
// applications and devices, so its raw HTML is never trusted.
#pragma once

#include <string>
#include <string_view>

class HTMLSanitizer {
  public:
    // Lets a caller rewrite text and tags on the way through (the text renderer's links).
    class Rewriter {
      public:
        virtual ~Rewriter() = default;
        // Appends `text` (never part of a tag) to `out`. `inCodeOrLink` is true inside
        // elements where a link does not belong: links, code, preformatted text, raw text.
        virtual void text(std::string& out, std::string_view text, bool inCodeOrLink) = 0;
        // Returns true and fills `rewritten` when a tag's bytes must change before they are
        // checked. The change must not add "<", ">", quotes or white space.
        virtual bool tag(std::string_view raw, std::string& rewritten) = 0;
    };

    static std::string sanitize(std::string_view html, Rewriter* rewriter = nullptr);
    // The same into `out` (replacing what it held), in the memory it already has.
    static void sanitize(std::string& out, std::string_view html, Rewriter* rewriter = nullptr);

    // Whether an attribute value (as written, character references not decoded) holds a URL
    // with a scheme that runs script or carries a document: javascript:, vbscript:, data:.
    // Lists of URLs (srcset, animation values, refresh "url=") are looked at item by item.
    static bool valueCarriesScript(std::string_view rawValue);

    // Character references decoded as a browser does inside an attribute: numeric ones with or
    // without ";", and the named ones that stand for ASCII characters. Other named references
    // are kept as written (none of them can form a URL scheme).
    static std::string decodeCharacterReferences(std::string_view text);
};
