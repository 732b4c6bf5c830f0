// Splits HTML into text, tags and comments the way a browser's tokenizer does in its data
// state, so that a filter sees every tag exactly where a browser will see it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

struct HTMLAttribute {
    std::string_view name;   // as written (browsers compare names in lower case)
    std::string_view value;  // as written: quotes removed, character references not decoded
    bool hasValue = false;
};

struct HTMLToken {
    enum class Kind {
        Text,
        StartTag,
        EndTag,
        // Comments, doctypes, processing instructions and other bogus comments.
        Comment,
        // A tag still open at the end of the input, which browsers drop.
        Unfinished,
    };
    Kind kind = Kind::Text;
    std::string_view raw;   // every byte of the token
    std::string_view name;  // tags: the name as written
    std::vector<HTMLAttribute> attributes;
    bool selfClosing = false;
};

class HTMLTokenizer {
  public:
    explicit HTMLTokenizer(std::string_view html) : html_(html) {}

    // The next token, or false at the end of the input.
    bool next(HTMLToken& token);

    // Moves on to `position` (for skipping an element's content); never backwards.
    void skipTo(size_t position);
    size_t position() const { return pos_; }

    // Where `</name` (any letter case) followed by white space, "/" or ">" begins at or after
    // `from`: the end of a raw-text element's content. The input's size when there is none.
    size_t findEndTag(std::string_view name, size_t from) const;

    static bool isSpace(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    }
    static bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  private:
    // True when the markup at `at` (a "<") starts a tag, comment or end tag.
    bool startsMarkup(size_t at) const;
    void readTag(HTMLToken& token, size_t start, bool endTag);
    // Reads one attribute at `p` into `attribute`; false when the input ends inside it.
    bool readAttribute(size_t& p, HTMLAttribute& attribute) const;
    bool readAttributeValue(size_t& p, HTMLAttribute& attribute) const;
    void skipSpace(size_t& p) const {
        while (p < html_.size() && isSpace(html_[p])) {
            ++p;
        }
    }
    void readComment(HTMLToken& token, size_t start);

    std::string_view html_;
    size_t pos_ = 0;
};

// Case-insensitive comparison of ASCII names.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);
