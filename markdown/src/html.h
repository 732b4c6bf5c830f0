// The HTML renderer: fills the parser's callback table with callbacks that write HTML. Its
// options record is the opaque pointer the parser hands to every callback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "markdown/src/buffer.h"
#include "markdown/src/markdown.h"

// Render flags.
enum : unsigned int {
    HTML_SKIP_HTML = 1,    // drop raw HTML tags; no raw HTML blocks
    HTML_SKIP_STYLE = 2,   // drop "style" tags
    HTML_SKIP_IMAGES = 4,  // no images; drop "img" tags
    HTML_SKIP_LINKS = 8,   // no links or autolinks; drop "a" tags
    HTML_SAFELINK = 32,    // links whose target fails autolink_is_safe are not rendered
    HTML_TOC = 64,         // headers get numbered anchors "toc_N"
    HTML_HARD_WRAP = 128,  // every newline inside a paragraph is a line break
    HTML_USE_XHTML = 256,  // self-closing "<br/>", "<hr/>", "<img .../>"
    HTML_ESCAPE = 512,     // raw HTML tags are shown as text; no raw HTML blocks
};
// (Flag 16 has no effect in this renderer.)

struct html_renderopt {
    struct {
        int header_count;  // numbers the header anchors
        int current_level;
        int level_offset;
    } toc_data;
    unsigned int flags;
    // Optional: writes extra attributes into a link's opening tag.
    void (*link_attributes)(buf* ob, const buf* url, void* self);
};

// Zeroes `options`, stores the flags and fills `callbacks` (entity, document header and
// footer slots stay empty; image, link and raw-HTML-block slots are emptied by their flags).
void html_renderer(sd_callbacks* callbacks, html_renderopt* options, unsigned int render_flags);

enum html_tag { HTML_TAG_NONE = 0, HTML_TAG_OPEN = 1, HTML_TAG_CLOSE = 2 };

// Whether `tag` (more than 2 bytes, from its "<") opens or closes the element `tagname`
// (lower case; matched in any letter case): "<", an optional "/", the name, then white space
// or ">".
html_tag html_is_tag(const uint8_t* tag, size_t size, const char* tagname);
