// The Markdown engine: a two-pass, callback-driven parser over UTF-8 bytes. It produces no
// markup itself; a renderer (see html.h) fills the callback table and writes the output.
//
// Typical use (the entry text renderer):
//     sd_callbacks callbacks;
//     html_renderopt options;
//     html_renderer(&callbacks, &options, HTML_HARD_WRAP);
//     sd_markdown* md = sd_markdown_new(0x3DF, 16, &callbacks, &options);
//     buf* html = bufnew(64);
//     sd_markdown_render(html, text, length, md);
//     buf* out = bufnew(64);
//     smart_punctuation(out, html->data, html->size);   // smart_punctuation.h
//     ... bufcstr(out) ...; bufrelease(html); bufrelease(out); sd_markdown_free(md);
//
// A parser carries per-render state: one parser must not render two documents at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "markdown/src/buffer.h"

// Extension bits.
enum : unsigned int {
    MD_EXT_NO_INTRA_EMPHASIS = 0x001,  // emphasis markers inside words stay text
    MD_EXT_TABLES = 0x002,
    MD_EXT_FENCED_CODE = 0x004,
    MD_EXT_AUTOLINK = 0x008,  // bare URLs, e-mail addresses and "www." names
    MD_EXT_STRIKETHROUGH = 0x010,
    MD_EXT_SPACE_HEADERS = 0x040,  // "#" headers need a space after the hash signs
    MD_EXT_SUPERSCRIPT = 0x080,
    MD_EXT_LAX_SPACING = 0x100,  // lists, HTML blocks and fences may interrupt a paragraph
    MD_EXT_FOOTNOTES = 0x200,
};

// Flags handed to the list and list-item callbacks.
enum : int {
    MD_LIST_ORDERED = 1,
    MD_LI_BLOCK = 2,  // the item holds block content (parsed as blocks, not inline)
    MD_LI_END = 8,    // used while parsing: the list ends after this item
};

// Flags handed to the table-cell callback.
enum : int {
    MD_TABLE_ALIGN_LEFT = 1,
    MD_TABLE_ALIGN_RIGHT = 2,
    MD_TABLE_ALIGN_CENTER = 3,
    MD_TABLE_ALIGNMASK = 3,
    MD_TABLE_HEADER = 4,
};

// Kinds of automatic links.
enum md_autolink {
    MD_AUTOLINK_NONE = 0,
    MD_AUTOLINK_NORMAL = 1,
    MD_AUTOLINK_EMAIL = 2,
};

// The rendering callbacks, in slot order. Every slot may be empty. Each callback gets the
// output buffer first and the opaque pointer last. Span callbacks return 0 when they rendered
// nothing; the parser then keeps the markup as plain text. Input buffers are read-only.
struct sd_callbacks {
    // Block level.
    void (*blockcode)(buf* ob, const buf* text, const buf* lang, void* opaque);
    void (*blockquote)(buf* ob, const buf* text, void* opaque);
    void (*blockhtml)(buf* ob, const buf* text, void* opaque);
    void (*header)(buf* ob, const buf* text, int level, void* opaque);
    void (*hrule)(buf* ob, void* opaque);
    void (*list)(buf* ob, const buf* text, int flags, void* opaque);
    void (*listitem)(buf* ob, const buf* text, int flags, void* opaque);
    void (*paragraph)(buf* ob, const buf* text, void* opaque);
    void (*table)(buf* ob, const buf* header, const buf* body, void* opaque);
    void (*table_row)(buf* ob, const buf* text, void* opaque);
    void (*table_cell)(buf* ob, const buf* text, int flags, void* opaque);
    void (*footnotes)(buf* ob, const buf* text, void* opaque);
    void (*footnote_def)(buf* ob, const buf* text, unsigned int num, void* opaque);

    // Span level.
    int (*autolink)(buf* ob, const buf* link, md_autolink type, void* opaque);
    int (*codespan)(buf* ob, const buf* text, void* opaque);
    int (*double_emphasis)(buf* ob, const buf* text, void* opaque);
    int (*emphasis)(buf* ob, const buf* text, void* opaque);
    int (*image)(buf* ob, const buf* link, const buf* title, const buf* alt, void* opaque);
    int (*linebreak)(buf* ob, void* opaque);
    int (*link)(buf* ob, const buf* link, const buf* title, const buf* content, void* opaque);
    int (*raw_html_tag)(buf* ob, const buf* tag, void* opaque);
    int (*triple_emphasis)(buf* ob, const buf* text, void* opaque);
    int (*strikethrough)(buf* ob, const buf* text, void* opaque);
    int (*superscript)(buf* ob, const buf* text, void* opaque);
    int (*footnote_ref)(buf* ob, unsigned int num, void* opaque);

    // Low level: without them entities are copied and text is copied unescaped.
    void (*entity)(buf* ob, const buf* entity, void* opaque);
    void (*normal_text)(buf* ob, const buf* text, void* opaque);

    // Document header and footer.
    void (*doc_header)(buf* ob, void* opaque);
    void (*doc_footer)(buf* ob, void* opaque);
};

struct sd_markdown;

// A new parser, or nullptr when memory is exhausted. The table is copied; `opaque` is handed
// to every callback. Content nested deeper than `max_nesting` (> 0) is dropped.
sd_markdown* sd_markdown_new(unsigned int extensions, size_t max_nesting,
                             const sd_callbacks* callbacks, void* opaque);

// Renders one document (UTF-8 bytes, a leading byte-order mark is skipped) into `ob`.
void sd_markdown_render(buf* ob, const uint8_t* document, size_t doc_size, sd_markdown* md);

// Releases the parser and its scratch buffers; nullptr is ignored.
void sd_markdown_free(sd_markdown* md);
