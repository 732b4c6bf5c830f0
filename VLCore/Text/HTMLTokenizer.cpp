/*
 * Splits HTML into text, tags and comments, one token for each successful call of next. pos_
 * carries the place from call to call: next looks at the character there, hands over to readTag or
 * readComment or gathers text, and moves pos_ behind what was read. Tokens hold views into html_,
 * so the text must outlive them. Input that breaks off inside a tag gives one unfinished token
 * with the rest of the text, and skipTo lets a caller jump over content it does not want.
 */
#include "VLCore/Text/HTMLTokenizer.h"

#include <algorithm>
#include <cstring>

namespace {

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `at` must not be beyond the end of `text`, or the unsigned subtraction would wrap.
bool startsWithIgnoringCase(std::string_view text, size_t at, std::string_view prefix) {
    return text.size() - at >= prefix.size() &&
           equalsIgnoringASCIICase(text.substr(at, prefix.size()), prefix);
}

}  // namespace

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

bool HTMLTokenizer::startsMarkup(size_t at) const {
    if (at + 1 >= html_.size()) {
        return false;
    }
    char c = html_[at + 1];
    if (isAlpha(c) || c == '!' || c == '?') {
        return true;
    }
    // "</" followed by anything is markup (an end tag, an ignored "</>" or a bogus comment);
    // only "</" at the very end stays text.
    return c == '/' && at + 2 < html_.size();
}

bool HTMLTokenizer::next(HTMLToken& token) {
    token.attributes.clear();
    token.name = {};
    token.selfClosing = false;
    if (pos_ >= html_.size()) {
        return false;
    }
    const size_t start = pos_;
    if (html_[start] == '<' && startsMarkup(start)) {
        char c = html_[start + 1];
        // startsMarkup has seen that a character follows "</", so reading start + 2 below is
        // within bounds.
        if (isAlpha(c)) {
            readTag(token, start, false);
        } else if (c == '/' && isAlpha(html_[start + 2])) {
            readTag(token, start, true);
        } else {
            readComment(token, start);
        }
        return true;
    }
    size_t end = start;
    for (;;) {
        // Searches from the second character on, so a text token is never empty and next moves
        // forward. With "a < b" directly before a tag, the "<" at 2 is passed over and the text
        // ends at 5.
        const void* found = std::memchr(html_.data() + end + 1, '<', html_.size() - end - 1);
        if (end + 1 >= html_.size() || !found) {
            end = html_.size();
            break;
        }
        end = static_cast<size_t>(static_cast<const char*>(found) - html_.data());
        if (startsMarkup(end)) {
            break;
        }
    }
    token.kind = HTMLToken::Kind::Text;
    token.raw = html_.substr(start, end - start);
    pos_ = end;
    return true;
}

void HTMLTokenizer::readComment(HTMLToken& token, size_t start) {
    token.kind = HTMLToken::Kind::Comment;
    size_t end;
    if (startsWithIgnoringCase(html_, start, "<!--")) {
        size_t body = start + 4;
        // A ">" or "->" right after the opening ends the comment at once; the search for "--"
        // below would run on past it.
        if (startsWithIgnoringCase(html_, body, ">")) {
            end = body + 1;
        } else if (startsWithIgnoringCase(html_, body, "->")) {
            end = body + 2;
        } else {
            // Ends at "--" (or more dashes) followed by ">" or "!>"; one forward scan.
            end = html_.size();
            // Resumes at q, behind the dashes already passed, so long runs of dashes are not
            // scanned again. With no end found, the comment takes the rest of the input.
            for (size_t dash = html_.find("--", body); dash != std::string_view::npos;) {
                size_t q = dash + 2;
                while (q < html_.size() && html_[q] == '-') {
                    ++q;
                }
                if (q < html_.size() && html_[q] == '>') {
                    end = q + 1;
                    break;
                }
                if (q + 1 < html_.size() && html_[q] == '!' && html_[q + 1] == '>') {
                    end = q + 2;
                    break;
                }
                dash = html_.find("--", q);
            }
        }
    } else {
        // Doctypes, "<?...>", "</>", "</ ...>" and the like all end at the next ">".
        size_t gt = html_.find('>', start + 2);
        end = gt == std::string_view::npos ? html_.size() : gt + 1;
    }
    token.raw = html_.substr(start, end - start);
    pos_ = end;
}

// Called with `start` at the "<" of a tag whose name begins with a letter. The name ends only at
// white space, "/" or ">", so other characters stay in it for the caller to judge.
void HTMLTokenizer::readTag(HTMLToken& token, size_t start, bool endTag) {
    token.kind = endTag ? HTMLToken::Kind::EndTag : HTMLToken::Kind::StartTag;
    const size_t n = html_.size();
    size_t p = start + (endTag ? 2 : 1);
    const size_t nameStart = p;
    while (p < n && !isSpace(html_[p]) && html_[p] != '/' && html_[p] != '>') {
        ++p;
    }
    token.name = html_.substr(nameStart, p - nameStart);

    auto finish = [&](size_t end, HTMLToken::Kind kind) {
        token.kind = kind;
        token.raw = html_.substr(start, end - start);
        pos_ = end;
    };
    // The attribute states of the tokenizer; "/" outside a value only separates attributes,
    // unless ">" follows it.
    for (;;) {
        skipSpace(p);
        if (p >= n) {
            return finish(n, HTMLToken::Kind::Unfinished);
        }
        char c = html_[p];
        if (c == '>') {
            return finish(p + 1, token.kind);
        }
        if (c == '/') {
            ++p;
            // A self-closing tag needs ">" directly behind "/". Before anything else "/" is passed
            // over, so "a/b" gives the element a the attribute b.
            if (p < n && html_[p] == '>') {
                token.selfClosing = true;
                return finish(p + 1, token.kind);
            }
            continue;
        }
        HTMLAttribute attribute;
        if (!readAttribute(p, attribute)) {
            return finish(n, HTMLToken::Kind::Unfinished);
        }
        token.attributes.push_back(attribute);
    }
}

// Reads one attribute at `p` and leaves `p` behind it; false means the input ended inside the
// value. The first character is taken unseen, so a call advances by at least one, even for a lone
// quote.
bool HTMLTokenizer::readAttribute(size_t& p, HTMLAttribute& attribute) const {
    const size_t n = html_.size();
    // Attribute name; a leading "=" belongs to it.
    size_t nameBegin = p++;
    while (p < n && !isSpace(html_[p]) && html_[p] != '/' && html_[p] != '>' && html_[p] != '=') {
        ++p;
    }
    attribute.name = html_.substr(nameBegin, p - nameBegin);
    skipSpace(p);
    if (p < n && html_[p] == '=') {
        ++p;
        skipSpace(p);
        return readAttributeValue(p, attribute);
    }
    return true;
}

bool HTMLTokenizer::readAttributeValue(size_t& p, HTMLAttribute& attribute) const {
    const size_t n = html_.size();
    if (p >= n) {
        return false;
    }
    attribute.hasValue = true;
    char q = html_[p];
    if (q == '"' || q == '\'') {
        size_t close = html_.find(q, p + 1);
        if (close == std::string_view::npos) {
            return false;
        }
        attribute.value = html_.substr(p + 1, close - p - 1);
        p = close + 1;
    } else if (q != '>') {
        size_t valueBegin = p;
        // A "/" belongs to an unquoted value: href=/a/ before ">" gives "/a/" and no self-closing
        // tag.
        while (p < n && !isSpace(html_[p]) && html_[p] != '>') {
            ++p;
        }
        attribute.value = html_.substr(valueBegin, p - valueBegin);
    }
    // ">" right after "=" leaves the value empty and ends the tag in the caller.
    return true;
}

// Moves forward only and not past the end, so text already read cannot come back.
void HTMLTokenizer::skipTo(size_t position) {
    pos_ = std::max(pos_, std::min(position, html_.size()));
}

size_t HTMLTokenizer::findEndTag(std::string_view name, size_t from) const {
    for (size_t at = html_.find("</", from); at != std::string_view::npos;
         at = html_.find("</", at + 2)) {
        // The character after the name must end it, so "</scripts" does not close script; the end
        // of the input counts as well.
        size_t after = at + 2 + name.size();
        if (startsWithIgnoringCase(html_, at + 2, name) &&
            (after >= html_.size() || isSpace(html_[after]) || html_[after] == '/' ||
             html_[after] == '>')) {
            return at;
        }
    }
    return html_.size();
}
