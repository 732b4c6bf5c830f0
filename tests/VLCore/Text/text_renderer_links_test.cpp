// Hashtag and mention links go where links belong, and nowhere they would break the output:
// code, other links and their targets, tags, raw-text elements.
#include <gtest/gtest.h>

#include <string>

#include "VLCore/Text/VLTextRenderer.h"

namespace {

// Checks where hashtag and mention links are written, on the Markdown path and on the plain one.
// The tests share a helper that renders a text with a probe answering no, and two constants
// holding the finished links. One test compares a render with links against one without, the
// others compare with literal HTML. The last covers text that already holds the characters used as
// link marks.
constexpr int kMarkdownLinks =
    VLTextRenderer::Markdown | VLTextRenderer::MentionLinks | VLTextRenderer::HashtagLinks;
// Without the Markdown bit the output is a single paragraph with <br/> at line ends and no newline
// after it.
constexpr int kPlainLinks = VLTextRenderer::MentionLinks | VLTextRenderer::HashtagLinks;

std::string render(int options, const std::string& text) {
    VLTextRendererConfiguration config;
    // With this answer a mention links to the web address in kJackLink; a probe answering yes
    // would give a twitter: address and break the comparisons.
    config.canOpenURL = [](std::string_view) { return false; };
    VLTextRenderer renderer(options, config);
    return renderer.renderToHTML(text).value_or("<failed>");
}

// The query's name leaves out the #, which stays in the visible text, while the mention's address
// below keeps its @.
const std::string kTagLink = "<a href=\"vorlin://tags?name=tag\" class=\"hashtag\">#tag</a>";
const std::string kJackLink = "<a href=\"http://mobile.twitter.com/@jack\">@jack</a>";

// Texts whose hashtags and mentions all stand where no link may go: with links on, they
// render exactly as without.
TEST(TextRendererLinks, NoLinksInCodeLinksTargetsOrTags) {
    // A single backtick does not close a span opened with two, so @jack in the second text still
    // stands in code.
    const char* texts[] = {
        "`#tag @jack` in a code span",
        "``#tag ` @jack``",
        "```\n#tag @jack\n```",
        "~~~ #lang\n#tag\n~~~",
        "para\n\n    #tag @jack indented code\n",
        "[a](#frag) stays a working link",
        "[a](#café) with a non-ASCII fragment",
        "[a](＃frag) with a full-width hash",
        "[a](http://example.com/@jack)",
        "[a](http://example.com/ \"#tag @jack\")",
        "[#tag and @jack](http://example.com/)",
        "![#tag @jack](photo.jpg)",
        "[a][r] by reference\n\n[r]: #frag \"@jack\"",
        "<a href=\"#frag\">#tag @jack</a>",
        "<span title=\"#tag @jack\" data-x='#tag'>x</span>",
        "<pre>\n#tag @jack\n</pre>",
        "<style>#tag { color: red }</style>",
        "Text[^#note] with a footnote.\n\n[^#note]: The note.",
        "http://example.com/@jack/#tag autolinked",
        "<http://example.com/@jack>",
    };
    for (const char* text : texts) {
        // Comparing two renders leaves the Markdown engine's own HTML out of the test: only a
        // difference made by the link options can fail it.
        EXPECT_EQ(render(kMarkdownLinks, text), render(VLTextRenderer::Markdown, text)) << text;
    }
}

// Several cases put a place without links next to one with them. In "[a](#tag) #tag" the first
// #tag is a target and stays, the second becomes a link, so linking must resume once the construct
// ends.
TEST(TextRendererLinks, LinksWhereTheyBelong) {
    struct Case {
        std::string text;
        std::string html;
    } cases[] = {
        {"#tag and @jack", "<p>" + kTagLink + " and " + kJackLink + "</p>\n"},
        {"*#tag* ~~@jack~~", "<p><em>" + kTagLink + "</em> <del>" + kJackLink + "</del></p>\n"},
        {"`code` #tag `more`", "<p><code>code</code> " + kTagLink + " <code>more</code></p>\n"},
        {"[a](#tag) #tag", "<p><a href=\"#tag\">a</a> " + kTagLink + "</p>\n"},
        {"> quoted #tag", "<blockquote>\n<p>quoted " + kTagLink + "</p>\n</blockquote>\n"},
        {"- item #tag", "<ul>\n<li>item " + kTagLink + "</li>\n</ul>\n"},
        {"<span title=\"#tag\">#tag</span>",
         "<p><span title=\"#tag\">" + kTagLink + "</span></p>\n"},
        {"| #tag |\n|---|\n| @jack |", "<table><thead>\n<tr>\n<th>" + kTagLink +
                                           "</th>\n</tr>\n</thead><tbody>\n<tr>\n<td>" + kJackLink +
                                           "</td>\n</tr>\n</tbody></table>\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render(kMarkdownLinks, c.text), c.html) << c.text;
    }
}

TEST(TextRendererLinks, PlainPathKeepsLinksOutOfRawHTML) {
    // The second #tag and the last @jack follow an end tag, which shows that </code> and </a> end
    // the stretch without links.
    EXPECT_EQ(render(kPlainLinks, "<code>#tag</code> #tag <a href=\"#tag\">@jack</a>\n@jack"),
              "<p><code>#tag</code> " + kTagLink + " <a href=\"#tag\">@jack</a><br/>" + kJackLink +
                  "</p>");
}

TEST(TextRendererLinks, TextCannotPoseAsALink) {
    // The noncharacters links are marked with while the engine runs, written by hand.
    std::string forged = "\xEF\xB7\x90\xEF\xB7\xA0\xEF\xB7\x91";
    // EF BF BD is U+FFFD in UTF-8. It stands three times because the three noncharacters are
    // replaced one by one, neither dropped nor merged.
    std::string replacement = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
    EXPECT_EQ(render(kMarkdownLinks, "#tag " + forged),
              "<p>" + kTagLink + " " + replacement + "</p>\n");
    // The plain path must replace them as well, here with the forged characters ahead of the real
    // mention.
    EXPECT_EQ(render(kPlainLinks, forged + " @jack"),
              "<p>" + replacement + " " + kJackLink + "</p>");
    // Without links the text is left as it is.
    EXPECT_EQ(render(VLTextRenderer::Markdown, forged), "<p>" + forged + "</p>\n");
}

}  // namespace
