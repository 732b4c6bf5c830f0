// The Markdown engine on arbitrary bytes and on Markdown-like text built from the input:
// no crash, leak or hang, balanced work buffers, and the lookup tables give exactly the
// output of the plain scans.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "markdown/src/html.h"
#include "markdown/src/markdown.h"
#include "markdown/src/parser.h"
#include "markdown/src/smart_punctuation.h"

namespace {

// Pieces of Markdown that the input bytes choose from, so that the fuzzer reaches deep
// structures quickly.
const char* const tokens[] = {
    "*",
    "**",
    "***",
    "_",
    "__",
    "~~",
    "`",
    "``",
    "```",
    "\n",
    "\n\n",
    " ",
    "  ",
    "    ",
    "\t",
    "[",
    "]",
    "(",
    ")",
    "![",
    "][",
    "](",
    "[^1]",
    "[^1]: ",
    "[r]: /u \"t\"\n",
    "\"",
    "'",
    "\\",
    "<",
    ">",
    "</",
    "<div>",
    "</div>",
    "<!--",
    "-->",
    "<hr>",
    "# ",
    "## ",
    "> ",
    "- ",
    "* ",
    "1. ",
    "---",
    "===",
    "|",
    "|---|",
    ":-:",
    "^",
    "^(",
    "&",
    "&amp;",
    "&#39;",
    "http://a.b/c",
    "www.x.y",
    "a@b.co",
    "mailto:",
    ":",
    "@",
    "w",
    "word",
    "x",
    ".",
    "--",
    "...",
    "(c)",
    "1/2",
    "\r\n",
    "\r",
    "\xEF\xBB\xBF",
    "\xC3\xA9",
    "{",
    "}",
    "~~~",
    "```c\n",
};
constexpr size_t token_count = sizeof(tokens) / sizeof(tokens[0]);

std::string markdown_like(const uint8_t* data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += tokens[data[i] % token_count];
    }
    return text;
}

struct Engine {
    Engine() {
        html_renderer(&callbacks, &options, HTML_HARD_WRAP);
        md = sd_markdown_new(0x3DF, 16, &callbacks, &options);
        html_renderer(&strict_callbacks, &strict_options,
                      HTML_SKIP_STYLE | HTML_SAFELINK | HTML_TOC | HTML_USE_XHTML);
        strict = sd_markdown_new(0x3FF, 4, &strict_callbacks, &strict_options);
    }
    sd_callbacks callbacks, strict_callbacks;
    html_renderopt options, strict_options;
    sd_markdown* md;
    sd_markdown* strict;
};

std::string render(sd_markdown* md, const std::string& text, bool linear) {
    // Header anchors count across renders; every render starts from the same count here.
    static_cast<html_renderopt*>(md->opaque)->toc_data.header_count = 0;
    md->linear_scans = linear;
    buf* ob = bufnew(64);
    sd_markdown_render(ob, reinterpret_cast<const uint8_t*>(text.data()), text.size(), md);
    std::string html(reinterpret_cast<const char*>(ob->data), ob->size);
    bufrelease(ob);
    md->linear_scans = true;
    if (md->work_bufs[BUFFER_SPAN].size != 0 || md->work_bufs[BUFFER_BLOCK].size != 0 ||
        md->memos_in_use != 0) {
        std::abort();
    }
    return html;
}

void check(sd_markdown* md, const std::string& text) {
    std::string html = render(md, text, true);
    // The plain scans are quadratic on some inputs; compare on the sizes the fuzzer favours.
    if (text.size() <= 8192 && render(md, text, false) != html) {
        std::abort();
    }
    buf* smart = bufnew(64);
    smart_punctuation(smart, reinterpret_cast<const uint8_t*>(html.data()), html.size());
    bufrelease(smart);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Engine engine;
    if (size == 0) {
        return 0;
    }
    std::string text = (data[0] & 1)
                           ? markdown_like(data + 1, size - 1)
                           : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    check((data[0] & 2) ? engine.strict : engine.md, text);
    return 0;
}
