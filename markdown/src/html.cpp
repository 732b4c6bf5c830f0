/*
 * Renders a parsed document as HTML by appending each element to an output buffer. html_renderer
 * installs the callbacks declared here, and the parser hands them content through buf arguments
 * along with the options record as the opaque pointer. Container callbacks copy child content that
 * has already been rendered, while text, code and attribute values are escaped as they are
 * written. Block callbacks return nothing; span callbacks return 1 when they have handled the
 * element and 0, with nothing written, when they decline it. The options record carries the flags,
 * the running header number and the optional link attribute hook, so it must outlive the
 * rendering.
 */
#include "markdown/src/html.h"

#include <cstring>
#include <string_view>

#include "markdown/src/autolink.h"
#include "markdown/src/chars.h"
#include "markdown/src/escape.h"

namespace {

html_renderopt* opts(void* opaque) {
    return static_cast<html_renderopt*>(opaque);
}

bool xhtml(void* opaque) {
    return (opts(opaque)->flags & HTML_USE_XHTML) != 0;
}

// Blocks end with their own newline, so this extra one leaves an empty line between two blocks. An
// empty buffer gets none, which keeps the output from starting with a blank line.
void block_separator(buf* ob) {
    if (ob->size) {
        bufputc(ob, '\n');
    }
}

// Copies without escaping, so it is meant for content that is already HTML; source text goes
// through escaped instead. Null and empty buffers add nothing.
void put_text(buf* ob, const buf* text) {
    if (text && text->size) {
        bufput(ob, text->data, text->size);
    }
}

void escaped(buf* ob, const buf* text) {
    if (text && text->size) {
        escape_html(ob, text->data, text->size);
    }
}

// The tag written here must stay the same as the one ends_with_break looks for, or hard wrapping
// would double the breaks.
void write_linebreak(buf* ob, void* opaque) {
    bufputs(ob, xhtml(opaque) ? "<br/>\n" : "<br>\n");
}

// The language string is split at white space and each word becomes one class name, without its
// leading dot: ".cpp  numbers" gives class="cpp numbers".
void rndr_blockcode(buf* ob, const buf* text, const buf* lang, void*) {
    block_separator(ob);
    if (lang && lang->size) {
        bufputs(ob, "<pre><code class=\"");
        size_t i = 0;
        bool first = true;
        while (i < lang->size) {
            while (i < lang->size && md_isspace(lang->data[i])) {
                i++;
            }
            // Trailing white space ends here; without this test it would count as one more, empty
            // word.
            if (i >= lang->size) {
                break;
            }
            size_t org = i;
            while (i < lang->size && !md_isspace(lang->data[i])) {
                i++;
            }
            // A word has at least one byte, so org cannot pass i and the length below cannot wrap.
            if (lang->data[org] == '.') {
                org++;
            }
            if (!first) {
                bufputc(ob, ' ');
            }
            first = false;
            escape_html(ob, lang->data + org, i - org);
        }
        bufputs(ob, "\">");
    } else {
        bufputs(ob, "<pre><code>");
    }
    escaped(ob, text);
    bufputs(ob, "</code></pre>\n");
}

void rndr_blockquote(buf* ob, const buf* text, void*) {
    block_separator(ob);
    bufputs(ob, "<blockquote>\n");
    put_text(ob, text);
    bufputs(ob, "</blockquote>\n");
}

// Newlines are trimmed from both ends: for "\n<hr>\n\n" org becomes 1 and size drops from 7 to 5,
// so the four bytes "<hr>" are copied. Text made only of newlines returns before the separator and
// leaves the output untouched.
void rndr_raw_block(buf* ob, const buf* text, void*) {
    if (!text) {
        return;
    }
    size_t org = 0;
    size_t size = text->size;
    while (org < size && text->data[org] == '\n') {
        org++;
    }
    while (size > org && text->data[size - 1] == '\n') {
        size--;
    }
    if (org >= size) {
        return;
    }
    block_separator(ob);
    bufput(ob, text->data + org, size - org);
    bufputc(ob, '\n');
}

void rndr_header(buf* ob, const buf* text, int level, void* opaque) {
    html_renderopt* options = opts(opaque);
    block_separator(ob);
    if (options->flags & HTML_TOC) {
        // The first header after html_renderer has zeroed the record gets "toc_0". The count lives
        // in the record, so another rendering with the same record carries on from the last
        // number.
        const int id = options->toc_data.header_count++;
        if (!bufpiece()
                 .text("<h")
                 .number(level)
                 .text(" id=\"toc_")
                 .number(id)
                 .text("\">")
                 .put(ob)) {
            // Writes the same bytes as the piece above when put returns false. This relies on a
            // failed put having added nothing, or the tag would appear twice.
            bufprintf(ob, "<h%d id=\"toc_%d\">", level, id);
        }
    } else {
        if (!bufpiece().text("<h").number(level).byte('>').put(ob)) {
            bufprintf(ob, "<h%d>", level);
        }
    }
    put_text(ob, text);
    if (!bufpiece().text("</h").number(level).text(">\n").put(ob)) {
        bufprintf(ob, "</h%d>\n", level);
    }
}

void rndr_hrule(buf* ob, void* opaque) {
    block_separator(ob);
    bufputs(ob, xhtml(opaque) ? "<hr/>\n" : "<hr>\n");
}

void rndr_list(buf* ob, const buf* text, int flags, void*) {
    block_separator(ob);
    bool ordered = flags & MD_LIST_ORDERED;
    bufputs(ob, ordered ? "<ol>\n" : "<ul>\n");
    put_text(ob, text);
    bufputs(ob, ordered ? "</ol>\n" : "</ul>\n");
}

void rndr_listitem(buf* ob, const buf* text, int, void*) {
    bufputs(ob, "<li>");
    if (text) {
        size_t size = text->size;
        // Dropping the trailing newlines puts the closing tag directly after the content: "a\n\n"
        // becomes "<li>a</li>".
        while (size && text->data[size - 1] == '\n') {
            size--;
        }
        bufput(ob, text->data, size);
    }
    bufputs(ob, "</li>\n");
}

// True when `data[0..end)` ends with the line break this renderer writes, so that a hard
// wrap does not add a second one after a break the text asked for with two spaces.
bool ends_with_break(const uint8_t* data, size_t end, void* opaque) {
    // The form has no newline because the caller passes the index of the newline as the exclusive
    // end. The length is tested first so that the comparison cannot start before the data.
    std::string_view form = xhtml(opaque) ? "<br/>" : "<br>";
    size_t n = form.size();
    return end >= n && std::memcmp(data + end - n, form.data(), n) == 0;
}

void rndr_paragraph(buf* ob, const buf* text, void* opaque) {
    block_separator(ob);
    if (!text || !text->size) {
        return;
    }
    size_t i = 0;
    while (i < text->size && md_isspace(text->data[i])) {
        i++;
    }
    if (i == text->size) {
        return;
    }
    bufputs(ob, "<p>");
    // Each pass copies one line and then decides what its newline becomes. With "a\nb\n" the
    // newline at 1 turns into a break tag, while the one at 3 is the last byte and stays a plain
    // newline, as no line follows it.
    if (opts(opaque)->flags & HTML_HARD_WRAP) {
        while (i < text->size) {
            size_t org = i;
            const void* eol = std::memchr(text->data + i, '\n', text->size - i);
            i = eol ? static_cast<size_t>(static_cast<const uint8_t*>(eol) - text->data)
                    : text->size;
            if (i > org) {
                bufput(ob, text->data + org, i - org);
            }
            if (i >= text->size) {
                break;
            }
            if (i == text->size - 1 || ends_with_break(text->data, i, opaque)) {
                bufputc(ob, '\n');
            } else {
                write_linebreak(ob, opaque);
            }
            // Steps over the newline just handled; otherwise memchr would find the same one again
            // and the loop would not end.
            i++;
        }
    } else {
        bufput(ob, text->data + i, text->size - i);
    }
    bufputs(ob, "</p>\n");
}

void rndr_table(buf* ob, const buf* header, const buf* body, void*) {
    block_separator(ob);
    bufputs(ob, "<table><thead>\n");
    put_text(ob, header);
    bufputs(ob, "</thead><tbody>\n");
    put_text(ob, body);
    bufputs(ob, "</tbody></table>\n");
}

void rndr_tablerow(buf* ob, const buf* text, void*) {
    bufputs(ob, "<tr>\n");
    put_text(ob, text);
    bufputs(ob, "</tr>\n");
}

// The flags hold both the header bit and the alignment, so they are masked separately. The opening
// tag is left unfinished here, and each case of the switch, the default included, must supply its
// ">".
void rndr_tablecell(buf* ob, const buf* text, int flags, void*) {
    bool header = flags & MD_TABLE_HEADER;
    bufputs(ob, header ? "<th" : "<td");
    switch (flags & MD_TABLE_ALIGNMASK) {
        case MD_TABLE_ALIGN_CENTER:
            bufputs(ob, " align=\"center\">");
            break;
        case MD_TABLE_ALIGN_LEFT:
            bufputs(ob, " align=\"left\">");
            break;
        case MD_TABLE_ALIGN_RIGHT:
            bufputs(ob, " align=\"right\">");
            break;
        default:
            bufputs(ob, ">");
    }
    put_text(ob, text);
    bufputs(ob, header ? "</th>\n" : "</td>\n");
}

// Writes no separator of its own, and its rule tag has the same form whatever HTML_USE_XHTML says.
void rndr_footnotes(buf* ob, const buf* text, void*) {
    bufputs(ob, "<div class=\"footnotes\">\n<hr />\n<ol>\n");
    put_text(ob, text);
    bufputs(ob, "\n</ol>\n</div>");
}

void rndr_footnote_def(buf* ob, const buf* text, unsigned int num, void*) {
    const uint8_t* data = text ? text->data : nullptr;
    size_t size = text ? text->size : 0;
    // The back link goes just before the end of the first paragraph.
    size_t i = 0;
    bool found = false;
    // Looks for the first "</p>". In "<p>Hi</p>" it stops at i = 5, and the back link goes between
    // "Hi" and the closing tag. Adding 3 to i, rather than subtracting it from size, keeps the
    // test correct for texts shorter than three bytes.
    while (i + 3 < size) {
        if (data[i] != '<') {
            i++;
        } else if (data[i + 1] != '/') {
            i += 2;
        } else if (data[i + 2] == 'p' && data[i + 3] == '>') {
            found = true;
            break;
        } else {
            i += 3;
        }
    }
    if (!bufpiece().text("\n<li id=\"fn:").number(num).text("\">\n").put(ob)) {
        bufprintf(ob, "\n<li id=\"fn:%u\">\n", num);
    }
    if (found) {
        bufput(ob, data, i);
        if (!bufpiece()
                 .text(" <a href=\"#fnref:")
                 .number(num)
                 .text("\" rev=\"footnote\">&#8617;</a>")
                 .put(ob)) {
            bufprintf(ob, " <a href=\"#fnref:%u\" rev=\"footnote\">&#8617;</a>", num);
        }
        // The closing tag found above is still at i, so the rest of the text starts with it. When
        // no paragraph was found, the text is copied whole and gets no back link.
        bufput(ob, data + i, size - i);
    } else if (size) {
        bufput(ob, data, size);
    }
    bufputs(ob, "</li>\n");
}

// Finishes an opening tag whose last attribute value is still unquoted at its end. With a hook
// set, the quote is closed first so that the hook can add attributes; no space is written before
// them. The link can be null when the call comes from rndr_link.
void link_open_end(buf* ob, const buf* link, void* opaque) {
    html_renderopt* options = opts(opaque);
    if (options->link_attributes) {
        bufputc(ob, '"');
        options->link_attributes(ob, link, opaque);
        bufputc(ob, '>');
    } else {
        bufputs(ob, "\">");
    }
}

int rndr_autolink(buf* ob, const buf* link, md_autolink type, void* opaque) {
    if (!link || !link->size) {
        return 0;
    }
    // The check sees the target as given, before "mailto:" is put in front, and e-mail addresses
    // are exempt from it.
    if ((opts(opaque)->flags & HTML_SAFELINK) && !autolink_is_safe(link->data, link->size) &&
        type != MD_AUTOLINK_EMAIL) {
        return 0;
    }
    bufputs(ob, "<a href=\"");
    if (type == MD_AUTOLINK_EMAIL) {
        bufputs(ob, "mailto:");
    }
    escape_href(ob, link->data, link->size);
    link_open_end(ob, link, opaque);
    // Shown without a leading "mailto:".
    if (bufprefix(link, "mailto:") == 0 && link->size >= 7) {
        escape_html(ob, link->data + 7, link->size - 7);
    } else {
        escape_html(ob, link->data, link->size);
    }
    bufputs(ob, "</a>");
    return 1;
}

int rndr_codespan(buf* ob, const buf* text, void*) {
    bufputs(ob, "<code>");
    escaped(ob, text);
    bufputs(ob, "</code>");
    return 1;
}

// Shared by the simple inline styles. Empty content is declined before anything is written, so no
// empty element appears; the content is already rendered and is copied as it is.
int wrap_span(buf* ob, const buf* text, const char* open, const char* close) {
    if (!text || !text->size) {
        return 0;
    }
    bufputs(ob, open);
    bufput(ob, text->data, text->size);
    bufputs(ob, close);
    return 1;
}

int rndr_double_emphasis(buf* ob, const buf* text, void*) {
    return wrap_span(ob, text, "<strong>", "</strong>");
}

int rndr_emphasis(buf* ob, const buf* text, void*) {
    return wrap_span(ob, text, "<em>", "</em>");
}

int rndr_triple_emphasis(buf* ob, const buf* text, void*) {
    return wrap_span(ob, text, "<strong><em>", "</em></strong>");
}

int rndr_strikethrough(buf* ob, const buf* text, void*) {
    return wrap_span(ob, text, "<del>", "</del>");
}

int rndr_superscript(buf* ob, const buf* text, void*) {
    return wrap_span(ob, text, "<sup>", "</sup>");
}

int rndr_image(buf* ob, const buf* link, const buf* title, const buf* alt, void* opaque) {
    if (!link || !link->size) {
        return 0;
    }
    bufputs(ob, "<img src=\"");
    escape_href(ob, link->data, link->size);
    bufputs(ob, "\" alt=\"");
    escaped(ob, alt);
    if (title && title->size) {
        // The leading quote closes the alt value, and the quote written at the end closes
        // whichever value came last. The alt attribute is present even when its text is empty.
        bufputs(ob, "\" title=\"");
        escape_html(ob, title->data, title->size);
    }
    bufputs(ob, xhtml(opaque) ? "\"/>" : "\">");
    return 1;
}

int rndr_linebreak(buf* ob, void* opaque) {
    write_linebreak(ob, opaque);
    return 1;
}

int rndr_link(buf* ob, const buf* link, const buf* title, const buf* content, void* opaque) {
    // A null link skips the check and still produces an anchor, with an empty href.
    if (link && (opts(opaque)->flags & HTML_SAFELINK) &&
        !autolink_is_safe(link->data, link->size)) {
        return 0;
    }
    bufputs(ob, "<a href=\"");
    if (link && link->size) {
        escape_href(ob, link->data, link->size);
    }
    if (title && title->size) {
        bufputs(ob, "\" title=\"");
        escape_html(ob, title->data, title->size);
    }
    link_open_end(ob, link, opaque);
    put_text(ob, content);
    bufputs(ob, "</a>");
    return 1;
}

int rndr_raw_html(buf* ob, const buf* text, void* opaque) {
    if (!text) {
        return 0;
    }
    unsigned int flags = opts(opaque)->flags;
    // The order of these tests matters: escaping comes first, so with both flags set a tag is
    // shown as text rather than dropped.
    if (flags & HTML_ESCAPE) {
        escaped(ob, text);
        return 1;
    }
    if (flags & HTML_SKIP_HTML) {
        // Returning 1 with nothing written marks the tag as handled, which is how it is dropped.
        return 1;
    }
    // The result is nonzero for opening and closing tags alike, so both are removed while the
    // content between them is left to the other callbacks.
    if ((flags & HTML_SKIP_STYLE) && html_is_tag(text->data, text->size, "style")) {
        return 1;
    }
    if ((flags & HTML_SKIP_LINKS) && html_is_tag(text->data, text->size, "a")) {
        return 1;
    }
    if ((flags & HTML_SKIP_IMAGES) && html_is_tag(text->data, text->size, "img")) {
        return 1;
    }
    put_text(ob, text);
    return 1;
}

// The ids pair up with rndr_footnote_def: reference 2 has the id "fnref:2" and points to "#fn:2",
// whose back link points to "#fnref:2".
int rndr_footnote_ref(buf* ob, unsigned int num, void*) {
    if (!bufpiece()
             .text("<sup id=\"fnref:")
             .number(num)
             .text("\"><a href=\"#fn:")
             .number(num)
             .text("\" rel=\"footnote\">")
             .number(num)
             .text("</a></sup>")
             .put(ob)) {
        bufprintf(ob, "<sup id=\"fnref:%u\"><a href=\"#fn:%u\" rel=\"footnote\">%u</a></sup>", num,
                  num, num);
    }
    return 1;
}

void rndr_normal_text(buf* ob, const buf* text, void*) {
    escaped(ob, text);
}

}  // namespace

html_tag html_is_tag(const uint8_t* tag, size_t size, const char* tagname) {
    // Three bytes is the shortest possible match, such as "<a>", and the test makes the read of
    // the second byte valid.
    if (size < 3 || tag[0] != '<') {
        return HTML_TAG_NONE;
    }
    size_t i = 1;
    bool closing = false;
    if (tag[i] == '/') {
        closing = true;
        i++;
    }
    for (; *tagname; ++i, ++tagname) {
        // The bound is tested before each read, as the name may be longer than what is left of the
        // tag. Only the tag's byte is lowered, which is why tagname must already be lower case.
        if (i >= size || md_tolower(tag[i]) != static_cast<uint8_t>(*tagname)) {
            return HTML_TAG_NONE;
        }
    }
    if (i >= size) {
        return HTML_TAG_NONE;
    }
    // Requiring a delimiter after the name keeps "<abbr>" from matching "a". For "</A >" and "a"
    // the loop stops at i = 3, on the space, and the result is HTML_TAG_CLOSE.
    if (md_isspace(tag[i]) || tag[i] == '>') {
        return closing ? HTML_TAG_CLOSE : HTML_TAG_OPEN;
    }
    return HTML_TAG_NONE;
}

void html_renderer(sd_callbacks* callbacks, html_renderopt* options, unsigned int render_flags) {
    // The entries are matched to the fields of sd_callbacks by position, so a change in the order
    // of that struct must be repeated here.
    static const sd_callbacks html_callbacks = {
        rndr_blockcode,
        rndr_blockquote,
        rndr_raw_block,
        rndr_header,
        rndr_hrule,
        rndr_list,
        rndr_listitem,
        rndr_paragraph,
        rndr_table,
        rndr_tablerow,
        rndr_tablecell,
        rndr_footnotes,
        rndr_footnote_def,

        rndr_autolink,
        rndr_codespan,
        rndr_double_emphasis,
        rndr_emphasis,
        rndr_image,
        rndr_linebreak,
        rndr_link,
        rndr_raw_html,
        rndr_triple_emphasis,
        rndr_strikethrough,
        rndr_superscript,
        rndr_footnote_ref,

        nullptr,
        rndr_normal_text,

        nullptr,
        nullptr,
    };

    *options = html_renderopt{};
    // Must follow the zeroing, which would wipe the flags. The zeroing also clears
    // link_attributes, so a caller that wants the hook sets it after this call.
    options->flags = render_flags;
    *callbacks = html_callbacks;
    // The slots are emptied in the caller's copy; the static table stays complete for later calls.
    if (render_flags & HTML_SKIP_IMAGES) {
        callbacks->image = nullptr;
    }
    if (render_flags & HTML_SKIP_LINKS) {
        callbacks->link = nullptr;
        callbacks->autolink = nullptr;
    }
    // Only the block slot is emptied. Inline tags still reach rndr_raw_html, which applies these
    // two flags itself.
    if (render_flags & (HTML_SKIP_HTML | HTML_ESCAPE)) {
        callbacks->blockhtml = nullptr;
    }
}
