// Entry text comes from other applications and devices: whatever it holds, the rendered HTML
// must carry no script, on either path, while ordinary HTML passes.
#include "VLCore/Text/HTMLSanitizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VLCore/Text/HTMLTokenizer.h"
#include "VLCore/Text/VLTextRenderer.h"

namespace {

std::string lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// What a browser would find in `html`: a script element, an event handler, a script-carrying
// URL, a comment (which could hide what follows). Empty when inert.
std::string scriptIn(const std::string& html) {
    if (lower(html).find("<script") != std::string::npos) {
        return "a script tag";
    }
    if (html.find("<!") != std::string::npos) {
        return "markup declaration";
    }
    HTMLTokenizer tokenizer(html);
    HTMLToken token;
    while (tokenizer.next(token)) {
        if (token.kind != HTMLToken::Kind::StartTag) {
            continue;
        }
        if (lower(std::string(token.name)) == "script") {
            return "script element";
        }
        for (const auto& attribute : token.attributes) {
            std::string name = lower(std::string(attribute.name));
            if (startsWith(name, "on") || name == "srcdoc") {
                return "attribute " + name;
            }
            bool text = name == "alt" || name == "title" || name == "value";
            if (!text && HTMLSanitizer::valueCarriesScript(attribute.value)) {
                return "URL in " + name + "=" + std::string(attribute.value);
            }
        }
    }
    return "";
}

struct Attack {
    const char* html;
    const char* sanitized;  // what the sanitizer makes of it on its own
};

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
        EXPECT_EQ(scriptIn(out), "") << attack.html << "\n-> " << out;
    }
}

TEST(TextRendererSanitizer, NULInsideNamesIsNotStrippedAway) {
    // A browser reads NUL in a name as U+FFFD: "o\0nerror" is not "onerror".
    std::string html("<img src=x o\0nerror=alert(1)>", 29);
    std::string out = HTMLSanitizer::sanitize(html);
    EXPECT_EQ(out, "<img src=\"x\">");
    EXPECT_EQ(scriptIn(out), "");
}

TEST(TextRendererSanitizer, EveryPathOfTheRendererIsInert) {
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
    };
    for (int options : {0, 1, 3, 31}) {
        VLTextRendererConfiguration config;
        config.canOpenURL = [](std::string_view) { return true; };
        VLTextRenderer renderer(options, config);
        for (const auto& attack : kAttacks) {
            std::string out = renderer.renderToHTML(attack.html).value();
            EXPECT_EQ(scriptIn(out), "") << options << ": " << attack.html << "\n-> " << out;
        }
        for (const char* attack : markdownAttacks) {
            std::string out = renderer.renderToHTML(attack).value();
            EXPECT_EQ(scriptIn(out), "") << options << ": " << attack << "\n-> " << out;
        }
    }
}

TEST(TextRendererSanitizer, CodeShowsTheScriptAsText) {
    VLTextRenderer renderer(VLTextRenderer::Markdown);
    EXPECT_EQ(renderer.renderToHTML("```\n<script>alert(1)</script>\n```").value(),
              "<pre><code>&lt;script&gt;alert(1)&lt;/script&gt;\n</code></pre>\n");
    EXPECT_EQ(renderer.renderToHTML("[x](javascript:alert(1))").value(), "<p><a>x</a>)</p>\n");
}

TEST(TextRendererSanitizer, OrdinaryHTMLPassesUnchanged) {
    const char* benign[] = {
        "<span class='x' style=\"color: red\">t</span>",
        "<div id=main data-x=1>x</div>",
        "<a href=\"http://example.com/?a=1&amp;b=2\" title=\"Go\">x</a>",
        "<a href=\"mailto:me@example.com\">m</a> <a href=\"#frag\">f</a> <a href=/rel>r</a>",
        "<a href=\"https://example.com/javascript:x\">path, not scheme</a>",
        "<img src=\"photo.jpg\" alt=\"javascript: the good parts\" title='data: a talk'>",
        "<input value=\"data: x\" disabled>",
        "<iframe src=\"http://www.youtube.com/embed/x?rel=0\" frameborder=\"0\" width=\"1\" "
        "height=\"1\" class=\"video_embed\" allowfullscreen></iframe>",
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
    EXPECT_EQ(HTMLSanitizer::sanitize("<a<b>x</a<b>"), "x");
    EXPECT_EQ(HTMLSanitizer::sanitize("<a \"x=1 'y'=2 z>t</a>"), "<a z>t</a>");
    EXPECT_EQ(HTMLSanitizer::sanitize("</b foo=\"bar\">"), "</b>");
}

TEST(TextRendererSanitizer, CharacterReferences) {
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
    HTMLTokenizer tokenizer("<a b=1 c = '2' d=\"3\"e f/g=h / i />text</a >");
    HTMLToken token;
    ASSERT_TRUE(tokenizer.next(token));
    ASSERT_EQ(token.kind, HTMLToken::Kind::StartTag);
    EXPECT_EQ(token.name, "a");
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const auto& a : token.attributes) {
        attributes.emplace_back(std::string(a.name), a.hasValue ? std::string(a.value) : "-");
    }
    EXPECT_EQ(
        attributes,
        (std::vector<std::pair<std::string, std::string>>{
            {"b", "1"}, {"c", "2"}, {"d", "3"}, {"e", "-"}, {"f", "-"}, {"g", "h"}, {"i", "-"}}));
    EXPECT_TRUE(token.selfClosing);
    ASSERT_TRUE(tokenizer.next(token));
    EXPECT_EQ(token.kind, HTMLToken::Kind::Text);
    EXPECT_EQ(token.raw, "text");
    ASSERT_TRUE(tokenizer.next(token));
    EXPECT_EQ(token.kind, HTMLToken::Kind::EndTag);
    EXPECT_EQ(token.name, "a");
    EXPECT_FALSE(tokenizer.next(token));
}

}  // namespace
