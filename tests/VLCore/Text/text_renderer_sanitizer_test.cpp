// Entry text comes from other applications and devices: whatever it holds, the rendered HTML
// must carry no script, on every path, while ordinary HTML passes. Every expected output is
// written out by hand.
#include "VLCore/Text/HTMLSanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VLCore/Text/HTMLTokenizer.h"
#include "VLCore/Text/VLTextRenderer.h"

namespace {

// A plain check of rendered HTML, kept apart from the sanitizer's own code: what a browser
// could run in `html` (a script element, a comment, an event handler, a script-carrying URL),
// or "" when it is inert. It errs on the side of finding script.
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // std::tolower is undefined for negative values other than EOF, and char may be signed, so
        // the bytes of non-ASCII text go through unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The value with numeric and the few ASCII named character references decoded, and white
// space and control characters dropped, as a browser reads a URL's scheme.
std::string squeezed(std::string_view value) {
    std::string out;
    // Each pass handles one character or one whole reference. A decoded reference leaves i on its
    // last byte, and the loop's own increment then steps past it.
    for (size_t i = 0; i < value.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '&' && i + 1 < value.size() && value[i + 1] == '#') {
            size_t j = i + 2;
            bool hex = j < value.size() && (value[j] == 'x' || value[j] == 'X');
            // Adds one when an x follows the #, so j stands on the first digit in both notations.
            j += hex;
            unsigned long code = 0;
            size_t digits = j;
            // Decimal references end at the first letter even if it is a hex digit: in
            // "&#106avascript" the digits are 106, which is j, and the a after them stays text.
            while (j < value.size() && std::isxdigit(static_cast<unsigned char>(value[j])) &&
                   (hex || std::isdigit(static_cast<unsigned char>(value[j])))) {
                unsigned char d = static_cast<unsigned char>(std::tolower(value[j]));
                unsigned long digit = std::isdigit(d) ? d - '0' : d - 'a' + 10;
                // Capped one past the last Unicode code point. Without the cap a long run of
                // digits could overflow and wrap round to an ASCII letter; with it the value stays
                // at the cap once reached, in either base.
                code = std::min(code * (hex ? 16 : 10) + digit, 0x110000ul);
                ++j;
            }
            // Without digits, as in "&#;", nothing is decoded and the ampersand is kept as it is.
            if (j > digits) {
                c = code < 0x80 ? static_cast<unsigned char>(code) : 'X';
                // The semicolon is optional: i ends on it when present, otherwise on the last
                // digit.
                i = (j < value.size() && value[j] == ';') ? j : j - 1;
            }
        } else if (c == '&') {
            for (auto [name, decoded] :
                 {std::pair{"&tab;", '\t'}, {"&newline;", '\n'}, {"&colon;", ':'}}) {
                // Lowering the slice lets "&Tab;" match as well. The semicolon belongs to the
                // name, so "&colon" without it is not decoded. After a match i stands on the
                // semicolon, where none of the remaining names can match.
                if (lowered(value.substr(i, std::strlen(name))) == name) {
                    c = static_cast<unsigned char>(decoded);
                    i += std::strlen(name) - 1;
                }
            }
        }
        // Decoded characters pass through here too, so "&#x09;" vanishes just like a raw tab. A
        // space in the middle goes as well, which makes "java script:" count as a script URL in
        // this check, though the sanitizer lets that spelling through.
        if (c > ' ' && c != 0x7F) {
            out += static_cast<char>(std::tolower(c));
        }
    }
    return out;
}

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Reads the attribute at `i` of a tag in `lower`; leaves `i` after it.
std::pair<std::string, std::string> readAttribute(const std::string& lower, size_t& i) {
    auto stop = [](char c) { return isSpace(c) || c == '/' || c == '>' || c == '='; };
    size_t nameStart = i;
    // The first character is taken whatever it is, even an equals sign, as HTML has it. This also
    // moves i forward on each call, without which the loop in scriptIn could stand still.
    while (i < lower.size() && (i == nameStart || !stop(lower[i]))) {
        ++i;
    }
    std::string name = lower.substr(nameStart, i - nameStart);
    while (i < lower.size() && isSpace(lower[i])) {
        ++i;
    }
    // An attribute without a value leaves i after the white space, on the next attribute or the
    // end of the tag.
    if (i >= lower.size() || lower[i] != '=') {
        return {name, ""};
    }
    ++i;
    while (i < lower.size() && isSpace(lower[i])) {
        ++i;
    }
    char quote = i < lower.size() && (lower[i] == '"' || lower[i] == '\'') ? lower[i] : 0;
    size_t valueStart = quote ? i + 1 : i;
    // A quote that is never closed makes find return npos; the minimum turns that into the end of
    // the text, so the value takes all that is left.
    size_t valueEnd = quote ? std::min(lower.find(quote, valueStart), lower.size()) : valueStart;
    // A slash does not end an unquoted value, so src=//host/x.js is read whole.
    while (!quote && valueEnd < lower.size() && !isSpace(lower[valueEnd]) &&
           lower[valueEnd] != '>') {
        ++valueEnd;
    }
    // Steps over the closing quote. After an unclosed quote i is one past the size, so callers
    // must compare with < and not with !=.
    i = quote ? valueEnd + 1 : valueEnd;
    return {name, lower.substr(valueStart, valueEnd - valueStart)};
}

// Works on a lower-case copy in two steps: a search for two fixed openings anywhere in the text,
// then a walk over the attributes of each start tag. The first finding is returned as a phrase
// that the failing test prints.
std::string scriptIn(std::string_view html) {
    const std::string lower = lowered(html);
    // These are plain substring searches, so they also find the openings inside attribute values
    // and raw text. Escaped code passes because it reads "&lt;script". The second search covers
    // doctypes and CDATA sections besides comments.
    if (lower.find("<script") != std::string::npos || lower.find("<!") != std::string::npos) {
        return "a script element or a comment";
    }
    // The search goes on one character after the last '<' and not after the tag, so a '<' inside a
    // quoted value is tried as a tag too. Output therefore counts as inert only if values that
    // hold markup have it escaped.
    for (size_t at = lower.find('<'); at != std::string::npos; at = lower.find('<', at + 1)) {
        size_t i = at + 1;
        if (i >= lower.size() || !std::isalpha(static_cast<unsigned char>(lower[i]))) {
            continue;  // text, or an end tag
        }
        while (i < lower.size() && !isSpace(lower[i]) && lower[i] != '/' && lower[i] != '>') {
            ++i;
        }
        while (i < lower.size() && lower[i] != '>') {
            // A slash separates attributes just as white space does; "<svg/onload=x>" has the
            // attribute onload.
            if (isSpace(lower[i]) || lower[i] == '/') {
                ++i;
                continue;
            }
            auto [name, value] = readAttribute(lower, i);
            // rfind with position 0 is a test for the prefix, so each name beginning with "on"
            // counts, known event or not. srcdoc is refused whatever it holds, since its value is
            // a whole document.
            if (name.rfind("on", 0) == 0 || name == "srcdoc") {
                return "attribute " + name;
            }
            // These attributes hold words and not addresses: an image's alt text may well begin
            // with "javascript:".
            bool text = name == "alt" || name == "title" || name == "value" || name == "to";
            std::string url = squeezed(value);
            for (const char* scheme : {"javascript:", "vbscript:", "data:"}) {
                // The scheme is looked for anywhere in the value, because srcset and a refresh's
                // content carry addresses further in. An ordinary path containing "javascript:" is
                // reported as well.
                if (!text && url.find(scheme) != std::string::npos) {
                    return name + "=" + value;
                }
            }
        }
    }
    return "";
}

// The expected string is the sanitizer's output alone, without the paragraphs the renderer adds.
// The test over every path reads only the first field and judges the result with scriptIn.
struct Attack {
    const char* html;
    const char* sanitized;  // what the sanitizer makes of it on its own
};

// A tag that has to be changed is written anew with its values in double quotes, while names keep
// their spelling: "<IMG SRC=x OnErRoR=alert(1)>" gives <IMG SRC="x">. In "<scr<script>ipt>" the
// first tag runs to the first '>' and has the name "scr<script"; it is dropped for that name, the
// text "ipt>alert(1)" stays, and the lone end tag goes.
const Attack kAttacks[] = {
    {"<script>alert(1)</script>after", "after"},
    {"<SCRIPT type=\"text/javascript\">alert(1)</SCRIPT >after", "after"},
    {"<script src=//evil.example/x.js></script>", ""},
    {"<script>document.write('</scr'+'ipt>')</script>x", "x"},
    {"<svg><script>alert(1)</script></svg>", "<svg></svg>"},
    // Without an end tag the rest is dropped, as a browser would hold it in the script.
    {"<svg><script href=\"data:,alert(1)\"/></svg>", "<svg>"},
    {"<scr<script>ipt>alert(1)</script>", "ipt>alert(1)"},
    {"<img src=x onerror=alert(1)>", "<img src=\"x\">"},
    {"<IMG SRC=x OnErRoR=alert(1)>", "<IMG SRC=\"x\">"},
    {"<img src=x onerror   =  alert(1) alt=ok>", "<img src=\"x\" alt=\"ok\">"},
    {"<svg onload=alert(1)>", "<svg>"},
    {"<svg/onload=alert(1)>", "<svg>"},
    {"<a href=\"x\"onclick=\"alert(1)\">t</a>", "<a href=\"x\">t</a>"},
    {"<body onload=alert(1)>", "<body>"},
    {"<x onfocus=alert(1) autofocus tabindex=1>", "<x autofocus tabindex=\"1\">"},
    {"<a href=\" javascript:alert(1)\">a</a>", "<a>a</a>"},
    {"<a href=JaVaScRiPt:alert(1)>a</a>", "<a>a</a>"},
    {"<a href='java&#x09;script:alert(1)'>a</a>", "<a>a</a>"},
    {"<a href=\"java&Tab;script:alert(1)\">a</a>", "<a>a</a>"},
    {"<a href=\"jav\nascript:alert(1)\">a</a>", "<a>a</a>"},
    {"<a href=\"&#106;avascript:alert(1)\">a</a>", "<a>a</a>"},
    {"<a href=\"&#x6A&#x61&#x76&#x61&#x73&#x63&#x72&#x69&#x70&#x74&#x3A;alert(1)\">a</a>",
     "<a>a</a>"},
    {"<a href=\"&#0000106&#0000097vascript:alert(1)\">a</a>", "<a>a</a>"},
    {"<a href=\"javascript&colon;alert(1)\">a</a>", "<a>a</a>"},
    {"<a href=\"&#1;javascript:alert(1)\">a</a>", "<a>a</a>"},
    {"<a href=\"\x0e javascript:alert(1)\">a</a>", "<a>a</a>"},
    {"<a/href=\"javascript:alert(1)\">a</a>", "<a>a</a>"},
    {"<a href=\"vbscript:msgbox(1)\">a</a>", "<a>a</a>"},
    {"<a href=\"DATA:text/html;base64,PHNjcmlwdD4=\">a</a>", "<a>a</a>"},
    {"<iframe src=\"data:text/html,<script>alert(1)</script>\"></iframe>", "<iframe></iframe>"},
    {"<iframe srcdoc=\"&lt;script&gt;alert(1)&lt;/script&gt;\"></iframe>", "<iframe></iframe>"},
    {"<object data=\"javascript:alert(1)\"></object>", "<object></object>"},
    {"<embed src=\"data:image/svg+xml;base64,PHN2Zz4=\">", "<embed>"},
    {"<form action=\"javascript:alert(1)\"><button formaction=javascript:alert(1)>b</button>",
     "<form><button>b</button>"},
    {"<meta http-equiv=\"refresh\" content=\"0; URL='javascript:alert(1)'\">",
     "<meta http-equiv=\"refresh\">"},
    {"<svg><a xlink:href=\"javascript:alert(1)\"><text>x</text></a></svg>",
     "<svg><a><text>x</text></a></svg>"},
    {"<svg><animate attributeName=\"href\" values=\"http://ok;javascript:alert(1)\"/></svg>",
     "<svg><animate attributeName=\"href\" /></svg>"},
    {"<svg><set attributeName=\"onmouseover\" to=\"alert(1)\"/></svg>",
     "<svg><set to=\"alert(1)\" /></svg>"},
    {"<img srcset=\"a.png 1x, data:image/png;base64,AA 2x\">", "<img>"},
    {"<math><a href=\"javascript:alert(1)\">m</a></math>", "<math><a>m</a></math>"},
    // Markup a browser reads differently inside raw-text elements.
    {"<style>p{}</style><a title=\"</style><img src=x onerror=alert(1)>\">t</a>",
     "<style>p{}</style><a title=\"&lt;/style&gt;&lt;img src=x onerror=alert(1)&gt;\">t</a>"},
    {"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
     "<noscript><p title=\"&lt;/noscript&gt;&lt;img src=x onerror=alert(1)&gt;\"></noscript>"},
    // Dropped markup must not join what stood around it into a tag.
    {"<<script>alert(1)</script>img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)>"},
    {"<<!-- -->img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)>"},
    {"<!--<img src=x onerror=alert(1)>-->", ""},
    {"<!--><img src=x onerror=alert(1)>-->", "<img src=\"x\">-->"},
    {"<!---><img src=x onerror=alert(1)>", "<img src=\"x\">"},
    {"<!-- a --!><img src=x onerror=alert(1)>", "<img src=\"x\">"},
    {"<!-- a ----><img src=x onerror=alert(1)>", "<img src=\"x\">"},
    {"<!-- a --!-- b --><img src=x onerror=alert(1)>", "<img src=\"x\">"},
    {"<!-- a -- > b --><img src=x onerror=alert(1)>", "<img src=\"x\">"},
    {"<![CDATA[><img src=x onerror=alert(1)>]]>", "<img src=\"x\">]]>"},
    {"<?xml x?><img src=x onerror=alert(1)>", "<img src=\"x\">"},
    // Unfinished markup at the end would swallow the page after the fragment.
    {"text <a href=\"javascript:alert(1)\"", "text "},
    {"text <img src=x onerror=alert(1)//", "text "},
    {"text <", "text &lt;"},
    {"text </", "text &lt;/"},
    {"text <!-- open", "text "},
};

TEST(TextRendererSanitizer, ScriptAttemptsComeOutInert) {
    for (const auto& attack : kAttacks) {
        std::string out = HTMLSanitizer::sanitize(attack.html);
        EXPECT_EQ(out, attack.sanitized) << attack.html;
    }
}

TEST(TextRendererSanitizer, NULInsideNamesIsNotStrippedAway) {
    // A browser reads NUL in a name as U+FFFD: "o\0nerror" is not "onerror".
    std::string html("<img src=x o\0nerror=alert(1)>", 29);
    // The explicit length of 29 carries the string past the NUL, where a conversion from const
    // char* would have ended after the "o". The whole attribute is dropped; writing it back
    // without the NUL would produce the very handler it was not.
    std::string out = HTMLSanitizer::sanitize(html);
    EXPECT_EQ(out, "<img src=\"x\">");
}

// Script attempts through every path of the renderer: plain text, Markdown, Markdown with a
// bold title, plain text with embeds and links, and everything. The HTML is written out by hand.
constexpr std::array<int, 5> kPaths = {0, 1, 3, 28, 31};

// Option 28 is 31 without bits 1 and 2, Markdown and the bold title. The columns for 0 and 28
// therefore hold one plain paragraph without a newline at the end, while the Markdown columns end
// in one unless they are empty.
struct PathRow {
    const char* name;
    const char* text;
    std::array<const char*, 5> html;  // for kPaths, in order
};

// A macro and not a function, because the id has to be a string literal that the compiler joins
// with its neighbours into one const char*. It is undefined again after the table.
#define VL_YOUTUBE_FRAME(id)                         \
    "<iframe src=\"http://www.youtube.com/embed/" id \
    "?rel=0\" frameborder=\"0\" width=\"1\" "        \
    "height=\"1\" class=\"video_embed\" allowfullscreen></iframe>"

// In "[tap](javascript:alert(1))" the Markdown engine ends the target at the first closing
// parenthesis, so the second one is left as text after the link. "<javascript:alert(1)>" is an odd
// tag to the plain path and disappears, but an autolink to Markdown, which keeps its text and
// loses only the address. A video link cut off by a script element gives a frame with an empty id.
const PathRow kPathRows[] = {
    {"script element in a line",
     "Note <script>alert(1)</script>done",
     {"<p>Note done</p>", "<p>Note done</p>\n", "<p>Note done</p>\n", "<p>Note done</p>",
      "<p>Note done</p>\n"}},
    {"script element on lines of its own",
     "<script>\nalert(1)\n</script>\nafter",
     {"<p><br/>after</p>", "\n\n<p>after</p>\n", "<p><strong><br>\nafter</p>\n",
      "<p><br/>after</p>", "<p><strong><br>\nafter</p>\n"}},
    {"Markdown link to javascript",
     "[tap](javascript:alert(1))",
     {"<p>[tap](javascript:alert(1))</p>", "<p><a>tap</a>)</p>\n", "<p><a>tap</a>)</p>\n",
      "<p>[tap](javascript:alert(1))</p>", "<p><a>tap</a>)</p>\n"}},
    {"Markdown reference to javascript",
     "[tap][r]\n\n[r]: javascript:void(0)",
     {"<p>[tap][r]<br/><br/>[r]: javascript:void(0)</p>", "<p><a>tap</a></p>\n",
      "<p><strong><a>tap</a></strong></p>\n", "<p>[tap][r]<br/><br/>[r]: javascript:void(0)</p>",
      "<p><strong><a>tap</a></strong></p>\n"}},
    {"Markdown link to a data URL",
     "[x](data:text/html;base64,PHNjcmlwdD4=)",
     {"<p>[x](data:text/html;base64,PHNjcmlwdD4=)</p>", "<p><a>x</a></p>\n", "<p><a>x</a></p>\n",
      "<p>[x](data:text/html;base64,PHNjcmlwdD4=)</p>", "<p><a>x</a></p>\n"}},
    {"autolink to javascript",
     "<javascript:alert(1)>",
     {"<p></p>", "<p><a>javascript:alert(1)</a></p>\n", "<p><a>javascript:alert(1)</a></p>\n",
      "<p></p>", "<p><a>javascript:alert(1)</a></p>\n"}},
    {"Markdown image from javascript",
     "![i](javascript:alert(1))",
     {"<p>![i](javascript:alert(1))</p>", "<p><img alt=\"i\">)</p>\n", "<p><img alt=\"i\">)</p>\n",
      "<p>![i](javascript:alert(1))</p>", "<p><img alt=\"i\">)</p>\n"}},
    {"anchor with javascript and a click handler",
     "<a href=\"javascript:alert(1)\" onclick=\"alert(2)\">a</a>",
     {"<p><a>a</a></p>", "<p><a>a</a></p>\n", "<p><a>a</a></p>\n", "<p><a>a</a></p>",
      "<p><a>a</a></p>\n"}},
    {"event handlers",
     "<img src=x onerror=alert(1)> <svg/onload=alert(1)>",
     {"<p><img src=\"x\"> <svg></p>", "<p><img src=\"x\"> <svg></p>\n",
      "<p><img src=\"x\"> <svg></p>\n", "<p><img src=\"x\"> <svg></p>",
      "<p><img src=\"x\"> <svg></p>\n"}},
    {"handler on an HTML block",
     "<div onclick=\"alert(1)\">\n*block*\n</div>",
     {"<p><div><br/>*block*<br/></div></p>", "<div>\n*block*\n</div>\n",
      "<p><strong><div></strong></p>\n\n<p><em>block</em><br>\n</div></p>\n",
      "<p><div><br/>*block*<br/></div></p>",
      "<p><strong><div></strong></p>\n\n<p><em>block</em><br>\n</div></p>\n"}},
    {"frames and objects in a line",
     "Look <iframe srcdoc=\"&lt;script&gt;alert(1)&lt;/script&gt;\"></iframe> <embed "
     "src=\"javascript:alert(1)\"> <object data=\"data:text/html,x\"></object>",
     {"<p>Look <iframe></iframe> <embed> <object></object></p>",
      "<p>Look <iframe></iframe> <embed> <object></object></p>\n",
      "<p>Look <iframe></iframe> <embed> <object></object></p>\n",
      "<p>Look <iframe></iframe> <embed> <object></object></p>",
      "<p>Look <iframe></iframe> <embed> <object></object></p>\n"}},
    // Smart punctuation takes the quote after the inner end tag for text and curls it, which
    // leaves the frame's tag unfinished; the sanitizer then drops it whole.
    {"frame on a line of its own, as embeds stand",
     "<iframe src=\"data:text/html,<script>alert(1)</script>\"></iframe>",
     {"<p><iframe></iframe></p>", "", "", "<p><iframe></iframe></p>", ""}},
    // A frame followed by more on its line is no HTML block: it stays in a paragraph.
    {"video link with a handler glued on",
     "http://youtu.be/abc\"onload=\"alert(1)",
     {"<p>http://youtu.be/abc\"onload=\"alert(1)</p>",
      "<p><a href=\"http://youtu.be/abc%22onload=%22alert(1)\">http://youtu.be/"
      "abc&quot;onload=&ldquo;alert(1)</a></p>\n",
      "<p><a href=\"http://youtu.be/abc%22onload=%22alert(1)\">http://youtu.be/"
      "abc&quot;onload=&ldquo;alert(1)</a></p>\n",
      "<p>" VL_YOUTUBE_FRAME("abc") "\"onload=\"alert(1)</p>",
      "<p>" VL_YOUTUBE_FRAME("abc") "&ldquo;onload=&quot;alert(1)</p>\n"}},
    {"video link followed by a script",
     "http://www.youtube.com/watch?v=<script>alert(1)</script>",
     {"<p>http://www.youtube.com/watch?v=</p>",
      "<p><a href=\"http://www.youtube.com/watch?v=\">http://www.youtube.com/watch?v=</a></p>\n",
      "<p><a href=\"http://www.youtube.com/watch?v=\">http://www.youtube.com/watch?v=</a></p>\n",
      "<p>" VL_YOUTUBE_FRAME("") "</p>", "<p>" VL_YOUTUBE_FRAME("") "</p>\n"}},
    {"Vimeo link inside an attribute with a handler",
     "<a href=\"http://vimeo.com/4711\" onmouseover=\"alert(1)\">v</a>",
     {"<p><a href=\"http://vimeo.com/4711\">v</a></p>",
      "<p><a href=\"http://vimeo.com/4711\">v</a></p>\n",
      "<p><a href=\"http://vimeo.com/4711\">v</a></p>\n",
      "<p><a href=\"http://vimeo.com/4711\">v</a></p>",
      "<p><a href=\"http://vimeo.com/4711\">v</a></p>\n"}},
    {"mention and hashtag against script",
     "@jack<script>alert(1)</script> #tag<img src=x onerror=alert(1)>",
     {"<p>@jack #tag<img src=\"x\"></p>", "<p>@jack #tag<img src=\"x\"></p>\n",
      "<p>@jack #tag<img src=\"x\"></p>\n",
      "<p><a href=\"http://mobile.twitter.com/@jack\">@jack</a> <a "
      "href=\"vorlin://tags?name=tag\" class=\"hashtag\">#tag</a><img src=\"x\"></p>",
      "<p><a href=\"http://mobile.twitter.com/@jack\">@jack</a> <a "
      "href=\"vorlin://tags?name=tag\" class=\"hashtag\">#tag</a><img src=\"x\"></p>\n"}},
    {"title line holding a handler",
     "<img src=x onerror=alert(1)>Title\nbody",
     {"<p><img src=\"x\">Title<br/>body</p>", "<p><img src=\"x\">Title<br>\nbody</p>\n",
      "<p><strong><img src=\"x\">Title</strong></p>\n\n<p>body</p>\n",
      "<p><img src=\"x\">Title<br/>body</p>",
      "<p><strong><img src=\"x\">Title</strong></p>\n\n<p>body</p>\n"}},
    {"script in a code span",
     "`<script>alert(1)</script>`",
     {"<p>``</p>", "<p><code>&lt;script&gt;alert(1)&lt;/script&gt;</code></p>\n",
      "<p><code>&lt;script&gt;alert(1)&lt;/script&gt;</code></p>\n", "<p>``</p>",
      "<p><code>&lt;script&gt;alert(1)&lt;/script&gt;</code></p>\n"}},
};

#undef VL_YOUTUBE_FRAME

TEST(TextRendererSanitizer, ScriptAttemptsOnEveryPathOfTheRenderer) {
    for (size_t i = 0; i < kPaths.size(); ++i) {
        VLTextRendererConfiguration config;
        // The table expects mentions to link to the web address, which needs a probe that answers
        // no.
        config.canOpenURL = [](std::string_view) { return false; };
        // One renderer serves all rows of a path, so a render that left something behind for the
        // next one would show up as a mismatch here.
        VLTextRenderer renderer(kPaths[i], config);
        for (const PathRow& row : kPathRows) {
            EXPECT_EQ(renderer.renderToHTML(row.text).value_or("<failed>"), row.html[i])
                << row.name << ", options " << kPaths[i];
        }
    }
}

// Every attack of the sanitizer's table through every path, judged by the plain check.
TEST(TextRendererSanitizer, EveryAttackIsInertOnEveryPath) {
    // Most of these hold no harmful tag until the Markdown engine has built a link or an image
    // from them, so they test that the finished HTML is sanitized and not merely the input. In the
    // second text %28 and %29 keep the parentheses from ending the target early.
    const char* markdownAttacks[] = {
        "[x](javascript:alert(1))",
        "[x](JAVASCRIPT:alert%281%29 \"t\")",
        "<javascript:alert(1)>",
        "![i](javascript:alert(1))",
        "![i](data:image/svg+xml,x)",
        "[ref]\n\n[ref]: javascript:alert(1)",
        "<div onclick=\"alert(1)\">\n*block*\n</div>",
        "<script>\nalert(1)\n</script>",
        "Title line\n<img src=x onerror=alert(1)> #tag @jack",
        "```\n<script>alert(1)</script>\n```",
        "http://youtu.be/x\" onload=\"alert(1)",
    };
    for (int options : kPaths) {
        VLTextRendererConfiguration config;
        // Unlike in the test before, the probe answers yes, so the links to the application's own
        // scheme go through the check as well.
        config.canOpenURL = [](std::string_view) { return true; };
        VLTextRenderer renderer(options, config);
        for (const auto& attack : kAttacks) {
            // value() throws if the render failed. An empty string in its place would pass as
            // inert and hide the failure.
            std::string out = renderer.renderToHTML(attack.html).value();
            // Only the absence of script is asked for here; the exact HTML of these pairings is
            // not compared.
            EXPECT_EQ(scriptIn(out), "") << options << ": " << attack.html << "\n-> " << out;
        }
        for (const char* attack : markdownAttacks) {
            std::string out = renderer.renderToHTML(attack).value();
            EXPECT_EQ(scriptIn(out), "") << options << ": " << attack << "\n-> " << out;
        }
    }
}

// The plain check itself finds what it is there to find.
TEST(TextRendererSanitizer, PlainCheckFindsScript) {
    // The entries reach different branches of scriptIn and its helpers: upper case, the comment
    // opening, a slash before the attribute, srcdoc, and hexadecimal, decimal and named
    // references. In the sixth, "&#x09;" decodes to a tab, which is dropped, and leaves
    // "javascript:x". Without this test a check that found nothing would let the test before it
    // pass.
    const char* found[] = {
        "<SCRIPT>x</SCRIPT>",
        "<!-- c -->",
        "<img src=x OnError=y>",
        "<p/onclick=y>",
        "<iframe srcdoc=x>",
        "<a href=\" JaVa&#x09;Script:x\">",
        "<a href='&#106;avascript:x'>",
        "<a href=java&Tab;script:x>",
        "<img src=DATA:x>",
        "<a href=\"vbscript&colon;x\">",
    };
    for (const char* html : found) {
        EXPECT_NE(scriptIn(html), "") << html;
    }
    // The counterpart, which must yield nothing: the title is exempt from the URL search and its
    // "onload=" is part of a quoted value, "< b" is no tag because a space follows, and end tags
    // are skipped.
    EXPECT_EQ(scriptIn("<p title=\"onload=javascript:x\">a < b</p><a href=\"/x\">y</a>"), "");
}

TEST(TextRendererSanitizer, CodeShowsTheScriptAsText) {
    VLTextRenderer renderer(VLTextRenderer::Markdown);
    // The engine has already escaped the code block when the sanitizer sees it, so there is no
    // element to drop and the script stays readable.
    EXPECT_EQ(renderer.renderToHTML("```\n<script>alert(1)</script>\n```").value(),
              "<pre><code>&lt;script&gt;alert(1)&lt;/script&gt;\n</code></pre>\n");
    EXPECT_EQ(renderer.renderToHTML("[x](javascript:alert(1))").value(), "<p><a>x</a>)</p>\n");
}

TEST(TextRendererSanitizer, OrdinaryHTMLPassesUnchanged) {
    // Unchanged means byte for byte: single quotes, missing quotes and "<hr />" must not be
    // normalised, so a tag with nothing to remove has to be copied and not rebuilt. A '<' before a
    // space stays raw too, although one at the very end of the text is escaped. The link with
    // "javascript:" in its path belongs here and not under scriptIn, which would report it.
    const char* benign[] = {
        "<span class='x' style=\"color: red\">t</span>",
        "<div id=main data-x=1>x</div>",
        "<a href=\"http://example.com/?a=1&amp;b=2\" title=\"Go\">x</a>",
        "<a href=\"mailto:me@example.com\">m</a> <a href=\"#frag\">f</a> <a href=/rel>r</a>",
        "<a href=\"https://example.com/javascript:x\">path, not scheme</a>",
        "<img src=\"photo.jpg\" alt=\"javascript: the good parts\" title='data: a talk'>",
        "<input value=\"data: x\" disabled>",
        ("<iframe src=\"http://www.youtube.com/embed/x?rel=0\" frameborder=\"0\" width=\"1\" "
         "height=\"1\" class=\"video_embed\" allowfullscreen></iframe>"),
        "<br/><hr /><p>a &lt; b and a < b, c > d &amp; e</p>",
        "<table><tr><td align=\"left\">1</td></tr></table>",
        "<svg width=\"10\"><circle r=\"4\"/></svg>",
        "<style>p > em { color: red }</style>",
        "</p>",
    };
    for (const char* html : benign) {
        EXPECT_EQ(HTMLSanitizer::sanitize(html), html);
    }
}

TEST(TextRendererSanitizer, OddNamesAreDropped) {
    // A '<' does not end a tag's name, so this is a start tag and an end tag both named "a<b".
    // Both go and the text between them stays.
    EXPECT_EQ(HTMLSanitizer::sanitize("<a<b>x</a<b>"), "x");
    // Quotes where a name should begin become part of the name, which makes "x and 'y' odd names.
    // They are dropped with their values, and z remains.
    EXPECT_EQ(HTMLSanitizer::sanitize("<a \"x=1 'y'=2 z>t</a>"), "<a z>t</a>");
    // Attributes mean nothing on an end tag, so the tag is kept without them.
    EXPECT_EQ(HTMLSanitizer::sanitize("</b foo=\"bar\">"), "</b>");
}

TEST(TextRendererSanitizer, CharacterReferences) {
    // Numeric references may have leading zeros, either case of x and no semicolon:
    // "&#0000058;&#58" gives two colons. Zero, a surrogate such as D800 and anything above 10FFFF
    // each become U+FFFD. 233 is E9, which UTF-8 writes as the two bytes C3 A9.
    struct Case {
        const char* raw;
        const char* decoded;
    } cases[] = {
        {"&#106;&#X6a;&#x6A", "jjj"},
        {"&#0000058;&#58", "::"},
        {"&Tab;&NewLine;&colon;&lpar;&rpar;&sol;", "\t\n:()/"},
        {"&amp;&lt;&gt;&quot;", "&<>\""},
        {"&nbsp;&unknown;&colon", "&nbsp;&unknown;&colon"},
        {"&#;&#x;&", "&#;&#x;&"},
        {"&#0;&#xD800;&#x110000;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"&#233;", "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        // Named references need their semicolon, so "&colon" stays as written. Names outside the
        // decoder's small set, such as "&nbsp;", and references without digits also come through
        // unchanged.
        EXPECT_EQ(HTMLSanitizer::decodeCharacterReferences(c.raw), c.decoded) << c.raw;
    }
}

TEST(TextRendererSanitizer, SchemesThatCarryScript) {
    struct Case {
        const char* value;
        bool script;
    } cases[] = {
        {"javascript:x", true},
        {"  JavaScript:x", true},
        {"vbscript:x", true},
        {"data:,x", true},
        {"java\tscript:x", true},
        {"\"javascript:x\"", true},
        {"0;url=javascript:x", true},
        {"a.png 1x, data:x 2x", true},
        {"http://x.example/;javascript:x", true},
        {"http://example.com/", false},
        {"javascripts:x", false},
        {"java script:x", false},
        {"java\x01script:x", false},
        {"/javascript:x", false},
        {"#data:x", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HTMLSanitizer::valueCarriesScript(c.value), c.script) << c.value;
    }
}

TEST(TextRendererSanitizer, TokenizerReadsAttributesAsBrowsersDo) {
    // The text packs the awkward spellings into one tag: spaces around '=', no space after a
    // closing quote, a slash between attributes and one standing alone.
    HTMLTokenizer tokenizer("<a b=1 c = '2' d=\"3\"e f/g=h / i />text</a >");
    HTMLToken token;
    // ASSERT and not EXPECT, because the checks that follow read a token that is only filled in
    // when next() succeeds.
    ASSERT_TRUE(tokenizer.next(token));
    ASSERT_EQ(token.kind, HTMLToken::Kind::StartTag);
    EXPECT_EQ(token.name, "a");
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const auto& a : token.attributes) {
        // The dash marks an attribute written without '=', which an empty value could not be told
        // from. The copies into std::string are made before the token is used again for the next
        // call.
        attributes.emplace_back(std::string(a.name), a.hasValue ? std::string(a.value) : "-");
    }
    // The e right after "3" starts a new attribute, the slash ends f and lets g begin, and the
    // lone slash before i adds no entry. The vector also fixes the order, which is that of the
    // source.
    EXPECT_EQ(
        attributes,
        (std::vector<std::pair<std::string, std::string>>{
            {"b", "1"}, {"c", "2"}, {"d", "3"}, {"e", "-"}, {"f", "-"}, {"g", "h"}, {"i", "-"}}));
    // Set by the slash directly before the '>'.
    EXPECT_TRUE(token.selfClosing);
    ASSERT_TRUE(tokenizer.next(token));
    EXPECT_EQ(token.kind, HTMLToken::Kind::Text);
    EXPECT_EQ(token.raw, "text");
    ASSERT_TRUE(tokenizer.next(token));
    EXPECT_EQ(token.kind, HTMLToken::Kind::EndTag);
    // The space in "</a >" is not part of the name.
    EXPECT_EQ(token.name, "a");
    // The end of input is reported by the return value alone; there is no closing token.
    EXPECT_FALSE(tokenizer.next(token));
}

}  // namespace
