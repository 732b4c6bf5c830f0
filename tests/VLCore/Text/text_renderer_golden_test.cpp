// The whole pipeline, text to HTML fragment, for the option sets the application uses: none
// (plain text), Markdown only (the e-mail share), Markdown with a bold first line, and all.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "VLCore/Text/URLSchemeHandlers.h"
#include "VLCore/Text/VLTextRenderer.h"
#include "tests/support/TempContainer.h"

namespace {

// Renders every text of a table under four option sets and compares the outcome with the HTML
// stored beside the text. The option values are bit masks: 1 turns on Markdown, 2 the bold first
// line, and 31 sets the five lowest bits. For each pairing the fixture writes a small MIME cache
// into a temporary folder and builds a probe over it, which decides whether a mention links to the
// installed application or to the web. The order of the sets must match the order of the strings
// in each row.
constexpr std::array<int, 4> kOptionSets = {0, 1, 3, 31};

// The array holds one string for each option set. A row with fewer strings still compiles and
// leaves null pointers at the end, which cannot be compared with a std::string, so a new option
// set needs a new string in each row.
struct Row {
    const char* name;
    // An absent text is kept apart from an empty one here, although both are expected to render
    // alike.
    std::optional<std::string> text;
    bool twitterAppInstalled;
    std::array<const char*, 4> html;  // for kOptionSets, in order
};

// In the hashtag row the link's query carries ü as its two UTF-8 bytes, %C3%BC, while the visible
// text keeps the letter. In the embeds row Markdown escapes the ampersand of &amp; once more,
// giving &amp;amp;, whereas the frame takes only the video's id and the rest of the address
// disappears.
const Row kRows[] = {
    {"empty", "", false, {"<p></p>", "", "", ""}},
    {"missing", std::nullopt, false, {"<p></p>", "", "", ""}},
    {"non-ASCII hashtag",
     "Abends in #München",
     false,
     {"<p>Abends in #München</p>", "<p>Abends in #München</p>\n", "<p>Abends in #München</p>\n",
      "<p>Abends in <a href=\"vorlin://tags?name=M%C3%BCnchen\" "
      "class=\"hashtag\">#München</a></p>\n"}},
    {"mention, probe silent",
     "Lunch with @jack",
     false,
     {"<p>Lunch with @jack</p>", "<p>Lunch with @jack</p>\n", "<p>Lunch with @jack</p>\n",
      "<p>Lunch with <a href=\"http://mobile.twitter.com/@jack\">@jack</a></p>\n"}},
    {"mention, probe answering",
     "Lunch with @jack",
     true,
     {"<p>Lunch with @jack</p>", "<p>Lunch with @jack</p>\n", "<p>Lunch with @jack</p>\n",
      "<p>Lunch with <a href=\"twitter:@jack\">@jack</a></p>\n"}},
    {"embeds in text order",
     "Clips:\nhttp://vimeo.com/4711 and http://www.youtube.com/watch?v=dQw4w9WgXcQ&amp;t=42",
     false,
     {"<p>Clips:<br/>http://vimeo.com/4711 and "
      "http://www.youtube.com/watch?v=dQw4w9WgXcQ&amp;t=42</p>",
      "<p>Clips:<br>\n<a href=\"http://vimeo.com/4711\">http://vimeo.com/4711</a> and <a "
      "href=\"http://www.youtube.com/watch?v=dQw4w9WgXcQ&amp;amp;t=42\">http://www.youtube.com/"
      "watch?v=dQw4w9WgXcQ&amp;amp;t=42</a></p>\n",
      "<p><strong>Clips:</strong></p>\n\n<p><a "
      "href=\"http://vimeo.com/4711\">http://vimeo.com/4711</a> and <a "
      "href=\"http://www.youtube.com/watch?v=dQw4w9WgXcQ&amp;amp;t=42\">http://www.youtube.com/"
      "watch?v=dQw4w9WgXcQ&amp;amp;t=42</a></p>\n",
      // The line now begins with a frame: an HTML block, passed as it stands.
      "<p><strong>Clips:</strong></p>\n\n<iframe src=\"http://player.vimeo.com/video/4711\" "
      "width=\"1\" height=\"1\" frameborder=\"0\" class=\"video_embed\" webkitAllowFullScreen "
      "mozallowfullscreen allowFullScreen></iframe> and <iframe "
      "src=\"http://www.youtube.com/embed/dQw4w9WgXcQ?rel=0\" frameborder=\"0\" width=\"1\" "
      "height=\"1\" class=\"video_embed\" allowfullscreen></iframe>\n"}},
    {"embed after greater-than",
     "Seen today\n>http://youtu.be/abc_12-3",
     false,
     {"<p>Seen today<br/>>http://youtu.be/abc_12-3</p>",
      "<p>Seen today</p>\n\n<blockquote>\n<p><a "
      "href=\"http://youtu.be/abc_12-3\">http://youtu.be/abc_12-3</a></p>\n</blockquote>\n",
      "<p><strong>Seen today</strong></p>\n\n<blockquote>\n<p><a "
      "href=\"http://youtu.be/abc_12-3\">http://youtu.be/abc_12-3</a></p>\n</blockquote>\n",
      "<p><strong>Seen today</strong></p>\n\n<blockquote>\n<iframe "
      "src=\"http://www.youtube.com/embed/abc_12-3?rel=0\" frameborder=\"0\" width=\"1\" "
      "height=\"1\" class=\"video_embed\" allowfullscreen></iframe>\n</blockquote>\n"}},
    {"curled quotes and apostrophes",
     "\"Hello,\" she said -- it's Tom's 'idea'...",
     false,
     {"<p>\"Hello,\" she said -- it's Tom's 'idea'...</p>",
      "<p>&ldquo;Hello,&rdquo; she said &ndash; it&rsquo;s Tom&rsquo;s "
      "&lsquo;idea&rsquo;&hellip;</p>\n",
      "<p>&ldquo;Hello,&rdquo; she said &ndash; it&rsquo;s Tom&rsquo;s "
      "&lsquo;idea&rsquo;&hellip;</p>\n",
      "<p>&ldquo;Hello,&rdquo; she said &ndash; it&rsquo;s Tom&rsquo;s "
      "&lsquo;idea&rsquo;&hellip;</p>\n"}},
    {"script element",
     "Hi <script>alert(1)</script>there",
     false,
     {"<p>Hi there</p>", "<p>Hi there</p>\n", "<p>Hi there</p>\n", "<p>Hi there</p>\n"}},
    {"event handlers",
     "<img src=x onerror=alert(1)> <svg onload=alert(1)>",
     false,
     {"<p><img src=\"x\"> <svg></p>", "<p><img src=\"x\"> <svg></p>\n",
      "<p><img src=\"x\"> <svg></p>\n", "<p><img src=\"x\"> <svg></p>\n"}},
    {"javascript URLs in any spelling",
     "<a href=\" JaVaScRiPt:alert(1)\">a</a> <a href=java&#x09;script:alert(1)>b</a> <a "
     "href='&#106;avascript:alert(1)'>c</a>",
     false,
     {"<p><a>a</a> <a>b</a> <a>c</a></p>", "<p><a>a</a> <a>b</a> <a>c</a></p>\n",
      "<p><a>a</a> <a>b</a> <a>c</a></p>\n", "<p><a>a</a> <a>b</a> <a>c</a></p>\n"}},
    {"vbscript and data URLs",
     "<a href=\"vbscript:msgbox(1)\">v</a> <img src=\"data:image/png;base64,AA\">",
     false,
     {"<p><a>v</a> <img></p>", "<p><a>v</a> <img></p>\n", "<p><a>v</a> <img></p>\n",
      "<p><a>v</a> <img></p>\n"}},
    {"Markdown link to javascript",
     "[click](javascript:alert(1))",
     false,
     {"<p>[click](javascript:alert(1))</p>", "<p><a>click</a>)</p>\n", "<p><a>click</a>)</p>\n",
      "<p><a>click</a>)</p>\n"}},
};

class TextRendererGolden : public ::testing::Test {
  protected:
    // The mention probe asks the desktop's scheme handlers, kept in the test's container.
    VLTextRendererConfiguration configuration(bool twitterAppInstalled) {
        // Each answer has a folder of its own, so a row that wants no handler cannot meet the
        // cache written for an earlier row.
        std::string folder = twitterAppInstalled ? "with" : "without";
        // Both variants write the file with its section heading, so the negative answer comes from
        // a missing entry and not from a missing file.
        container_.writeFile(folder + "/applications/mimeinfo.cache",
                             twitterAppInstalled
                                 ? "[MIME Cache]\nx-scheme-handler/twitter=bird.desktop;\n"
                                 : "[MIME Cache]\n");
        // The folder handed over is the parent of applications/, the directory in which the cache
        // was just written.
        URLSchemeHandlers handlers({}, {container_.rootPath() + "/" + folder});
        VLTextRendererConfiguration config;
        // The handlers are captured by value because the local object ends with this call, while
        // the returned configuration goes on to be used by a renderer.
        config.canOpenURL = [handlers](std::string_view url) { return handlers.canOpenURL(url); };
        return config;
    }

    // Belongs to the fixture and not to configuration(), so it outlives the renderers built in the
    // loop.
    vltest::TempContainer container_;
};

TEST_F(TextRendererGolden, FullPipeline) {
    for (const Row& row : kRows) {
        for (size_t i = 0; i < kOptionSets.size(); ++i) {
            // Options and configuration are constructor arguments, so each pairing needs a
            // renderer of its own.
            VLTextRenderer renderer(kOptionSets[i], configuration(row.twitterAppInstalled));
            // A failed render turns into a string that no row expects and so shows up as a
            // mismatch. EXPECT lets the loop go on, and the streamed name and option value tell
            // which pairing differed.
            EXPECT_EQ(renderer.renderToHTML(row.text).value_or("<failed>"), row.html[i])
                << row.name << ", options " << kOptionSets[i];
        }
    }
}

}  // namespace
