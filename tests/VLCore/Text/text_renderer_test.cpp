// The text renderer's parts: bold title, embeds, plain text, hashtag and mention links, reuse.
#include "VLCore/Text/VLTextRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "VLCore/Text/MultipleSort.h"
#include "VLCore/Text/URLSchemeHandlers.h"
#include "tests/support/TempContainer.h"

namespace {

// The probe ignores the URL and returns the captured answer, so tests using it give the same
// result whatever applications the machine has.
VLTextRendererConfiguration probeAnswering(bool answer) {
    VLTextRendererConfiguration config;
    config.canOpenURL = [answer](std::string_view) { return answer; };
    return config;
}

// Builds a fresh renderer for the call, with a probe that refuses, so mentions would link to the
// web host. A failed rendering comes back as "<failed>", which matches no expected output here and
// so shows up as an ordinary mismatch instead of an exception from value().
std::string render(int options, std::optional<std::string_view> text) {
    VLTextRenderer renderer(options, probeAnswering(false));
    return renderer.renderToHTML(text).value_or("<failed>");
}

// --- Bold first line -------------------------------------------------------------------------

TEST(TextRendererBoldTitle, ShortFirstLinesBecomeBold) {
    const std::string emoji = "\xF0\x9F\x98\x80";         // two UTF-16 units
    // Tells a limit in units from one in bytes: 97 + 2 = 99 units stay under 100 although 97 + 4 =
    // 101 bytes do not, and the table expects this title to be bold.
    std::string units99 = std::string(97, 'a') + emoji;   // 99 units, 101 bytes
    // Tells units from code points: 98 + 1 = 99 code points but 98 + 2 = 100 units, and the table
    // expects no bold.
    std::string units100 = std::string(98, 'a') + emoji;  // 100 units
    struct Case {
        std::string text;
        bool bold;
    } cases[] = {
        {"Title\nBody", true},
        {"One line only", false},
        {"", false},
        {"\nBody", false},
        {std::string(99, 'x') + "\nBody", true},
        {std::string(100, 'x') + "\nBody", false},
        {units99 + "\nBody", true},
        {units100 + "\nBody", false},
        {"# Header\nBody", false},
        {"#tag\nBody", false},
        {"- item\nBody", false},
        {"> quote\nBody", false},
        {"\tindented\nBody", false},
        {"*em*\nBody", false},
        {"_em_\nBody", false},
        {"+ item\nBody", false},
        {"`code`\nBody", false},
        {"Title\n", true},
    };
    for (const auto& c : cases) {
        std::string out = VLTextRenderer::boldTitleIfPresent(c.text);
        if (c.bold) {
            size_t nl = c.text.find('\n');
            // The remainder is taken from the line break on, so it brings its own "\n" after the
            // inserted one. "Title\nBody" becomes "<strong>Title</strong>\n\nBody", and the blank
            // line is what makes Markdown start a new paragraph for the body.
            EXPECT_EQ(out, "<strong>" + c.text.substr(0, nl) + "</strong>\n" + c.text.substr(nl))
                << c.text;
        } else {
            EXPECT_EQ(out, c.text) << c.text;
        }
    }
}

// With "\r\n" the title must end before the "\r". The inserted "\n" is then followed by the text's
// own "\r\n", which Markdown still reads as a blank line, as the second check shows.
TEST(TextRendererBoldTitle, CarriageReturnStaysWithTheBody) {
    EXPECT_EQ(VLTextRenderer::boldTitleIfPresent("Title\r\nBody"),
              "<strong>Title</strong>\n\r\nBody");
    // Without the fix the title would hold a line break.
    EXPECT_EQ(render(VLTextRenderer::Markdown | VLTextRenderer::BoldFirstLine, "Title\r\nBody"),
              "<p><strong>Title</strong></p>\n\n<p>Body</p>\n");
}

// The two steps joined: the blank line left by the bold step splits what would otherwise be one
// paragraph, and the strong tag passes through Markdown untouched.
TEST(TextRendererBoldTitle, TitleAndBodyRenderAsTwoParagraphs) {
    EXPECT_EQ(
        render(VLTextRenderer::Markdown | VLTextRenderer::BoldFirstLine, "My day\nIt was good."),
        "<p><strong>My day</strong></p>\n\n<p>It was good.</p>\n");
}

// --- Video embeds ----------------------------------------------------------------------------

const std::string kYouTubeFrame =
    "<iframe src=\"http://www.youtube.com/embed/abc_12-3?rel=0\" frameborder=\"0\" width=\"1\" "
    "height=\"1\" class=\"video_embed\" allowfullscreen></iframe>";
// Both frames name the default hosts, so they fit renderers built without a configuration. They
// are compared as whole strings, so the order and spelling of the attributes count too.
const std::string kVimeoFrame =
    "<iframe src=\"http://player.vimeo.com/video/4711\" width=\"1\" height=\"1\" "
    "frameborder=\"0\" class=\"video_embed\" webkitAllowFullScreen mozallowfullscreen "
    "allowFullScreen></iframe>";

TEST(TextRendererEmbeds, ReplacesTheLinkFromSchemeToLastTail) {
    VLTextRenderer renderer(0);
    bool found = false;
    // The parameters after the id, both "&amp;feature=share" and "&t=5", go away with the link.
    // The match stops at the space, so " now" stays.
    EXPECT_EQ(renderer.embedMedia(
                  "See http://www.youtube.com/watch?v=abc_12-3&amp;feature=share&t=5 now", &found),
              "See " + kYouTubeFrame + " now");
    EXPECT_TRUE(found);
}

TEST(TextRendererEmbeds, WhereLinksEmbed) {
    VLTextRenderer renderer(0);
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"http://youtu.be/abc_12-3", kYouTubeFrame},
        {"youtube.com/watch?v=abc_12-3", kYouTubeFrame},
        {"https://www.youtube.com/watch?v=abc_12-3", kYouTubeFrame},
        {"<b>http://youtu.be/abc_12-3</b>", "<b>" + kYouTubeFrame + "</b>"},
        {">http://youtu.be/abc_12-3", ">" + kYouTubeFrame},
        {"line\n\thttps://vimeo.com/4711//", "line\n\t" + kVimeoFrame},
        {"www.vimeo.com/4711", kVimeoFrame},
        // Glued to a letter or inside a link target: not embedded.
        {"xhttp://youtu.be/abc_12-3", "xhttp://youtu.be/abc_12-3"},
        {"[v](http://vimeo.com/4711)", "[v](http://vimeo.com/4711)"},
        {"http://vimeo.com/channels", "http://vimeo.com/channels"},
    };
    for (const auto& c : cases) {
        // Starts as true so that a text without an embed passes only if embedMedia itself writes
        // false.
        bool found = true;
        EXPECT_EQ(renderer.embedMedia(c.text, &found), c.expected) << c.text;
        EXPECT_EQ(found, c.expected != c.text) << c.text;
    }
}

// The two sites alternate, so the frames must come out by position and not grouped by site. The
// repeated Vimeo link must be replaced both times, and the call also works without the found
// argument.
TEST(TextRendererEmbeds, VimeoBeforeYouTubeAreBothReplacedInTextOrder) {
    VLTextRenderer renderer(0);
    EXPECT_EQ(renderer.embedMedia("a http://vimeo.com/4711 b http://youtu.be/abc_12-3 c "
                                  "http://vimeo.com/4711"),
              "a " + kVimeoFrame + " b " + kYouTubeFrame + " c " + kVimeoFrame);
}

// The search only runs the expressions near a site's name; texts made to trip that up, with
// the frames written out by hand.
std::string frameY(const std::string& id) {
    // Frame for a renderer whose YouTube host is set to "Y"; the id may be empty, since a watch
    // link with nothing after "v=" is still embedded.
    return "<iframe src=\"http://Y/embed/" + id +
           "?rel=0\" frameborder=\"0\" width=\"1\" height=\"1\" class=\"video_embed\" "
           "allowfullscreen></iframe>";
}

// Frame for a renderer whose Vimeo host is set to "V". Unlike YouTube, a Vimeo link without a
// number is left as text, so no case passes an empty id.
std::string frameV(const std::string& id) {
    return "<iframe src=\"http://V/video/" + id +
           "\" width=\"1\" height=\"1\" frameborder=\"0\" class=\"video_embed\" "
           "webkitAllowFullScreen mozallowfullscreen allowFullScreen></iframe>";
}

TEST(TextRendererEmbeds, MatchesNearAndFarFromTheSiteNames) {
    VLTextRendererConfiguration config;
    config.youTubeEmbedHost = "Y";
    config.vimeoPlayerHost = "V";
    VLTextRenderer renderer(0, config);
    // A long stretch without any site name, placed before the first link or between two links, so
    // that a match must be found at the right offset after a gap.
    const std::string spaces(40, ' ');
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"youtu youtube youtu.be http://youtu.be/a", "youtu youtube youtu.be " + frameY("a")},
        {spaces + "http://www.youtube.com/watch?v=a&b=1&amp;c http://youtu.be/b",
         spaces + frameY("a") + " " + frameY("b")},
        {"http://youtu.be/a http://youtu.be/b\nhttp://youtu.be/c",
         frameY("a") + " " + frameY("b") + "\n" + frameY("c")},
        // An id runs to the first character outside it; a link glued to one is not embedded.
        {"http://youtu.be/ahttp://youtu.be/b >youtu.be/c >>https://www.youtube.com/watch?v=",
         frameY("ahttp") + "://youtu.be/b >" + frameY("c") + " >>" + frameY("")},
        // Any white space comes before a link, the wide ones too.
        {"xyoutu.be/a\tyoutu.be/b\u00a0youtu.be/c\u3000youtu.be/d",
         "xyoutu.be/a\t" + frameY("b") + "\u00a0" + frameY("c") + "\u3000" + frameY("d")},
        {"\xF0\x9F\x98\x80youtu.be/a \xF0\x9F\x98\x80 youtu.be/b",
         "\xF0\x9F\x98\x80youtu.be/a \xF0\x9F\x98\x80 " + frameY("b")},
        {"vimeo.com/1 vimeo.com/x http://vimeo.com/22/// https://www.vimeo.com/3/4",
         frameV("1") + " vimeo.com/x " + frameV("22") + " " + frameV("3") + "4"},
        {"http://vimeo.com/1http://vimeo.com/2 >vimeo.com/5 www.youtu.be/q vimeo.com/",
         frameV("1") + "http://vimeo.com/2 >" + frameV("5") + " " + frameY("q") + " vimeo.com/"},
        {"https://youtube.com/watch?v=a&amp;&amp;&x=y?z youtu.be/b",
         frameY("a") + " " + frameY("b")},
        {"youtu.be/a" + spaces + "vimeo.com/7 youtu.be/b",
         frameY("a") + spaces + frameV("7") + " " + frameY("b")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(renderer.embedMedia(c.text), c.expected) << c.text;
    }
}

TEST(TextRendererEmbeds, HostsAreConfiguration) {
    VLTextRendererConfiguration config;
    config.youTubeEmbedHost = "127.0.0.1:8080";
    config.vimeoPlayerHost = "vimeo.test";
    VLTextRenderer renderer(0, config);
    std::string out = renderer.embedMedia("http://youtu.be/x http://vimeo.com/1");
    EXPECT_NE(out.find("src=\"http://127.0.0.1:8080/embed/x?rel=0\""), std::string::npos) << out;
    EXPECT_NE(out.find("src=\"http://vimeo.test/video/1\""), std::string::npos) << out;
}

// --- Plain-text path -------------------------------------------------------------------------

TEST(TextRendererPlainText, OneParagraphWithLineBreaksAndRawTags) {
    EXPECT_EQ(VLTextRenderer::plaintextHTMLString("one\ntwo"), "<p>one<br/>two</p>");
    // Without options the text is not escaped: tags and a bare "&" reach the output as they are.
    EXPECT_EQ(render(0, "one\ntwo <b>bold</b> & more"), "<p>one<br/>two <b>bold</b> & more</p>");
    // Each line break becomes its own "<br/>", so a blank line gives two of them and does not open
    // a second paragraph.
    EXPECT_EQ(render(0, "*not* markdown\n\n# nor this"),
              "<p>*not* markdown<br/><br/># nor this</p>");
}

// A missing text and an empty one give the same result on the plain path, a paragraph with nothing
// in it. Markdown gives no paragraph at all.
TEST(TextRendererPlainText, MissingTextIsEmpty) {
    EXPECT_EQ(render(0, std::nullopt), "<p></p>");
    EXPECT_EQ(render(0, ""), "<p></p>");
    EXPECT_EQ(render(VLTextRenderer::Markdown, std::nullopt), "");
    // 31 sets the five lowest option bits together; the result is the empty Markdown one, not the
    // empty paragraph.
    EXPECT_EQ(render(31, std::nullopt), "");
}

// --- Hashtag links ---------------------------------------------------------------------------

TEST(TextRendererHashtags, NameIsEscapedAndTextKeepsTheHashSign) {
    VLTextRenderer renderer(0);
    // The name in the link drops the hash sign and is escaped byte by byte in UTF-8, so "ü"
    // becomes "%C3%BC". The visible text is unchanged and keeps whichever sign was typed, here
    // also the full-width one.
    EXPECT_EQ(renderer.linkHashtags("Off to #Zürich_2024 and ＃東京"),
              "Off to <a href=\"vorlin://tags?name=Z%C3%BCrich_2024\" "
              "class=\"hashtag\">#Zürich_2024</a> and <a "
              "href=\"vorlin://tags?name=%E6%9D%B1%E4%BA%AC\" class=\"hashtag\">＃東京</a>");
    // A "#" in a link's fragment is no hashtag.
    EXPECT_EQ(renderer.linkHashtags("http://example.com/page#section"),
              "http://example.com/page#section");
    // Digits may stand in a tag, as in "#Zürich_2024", but a tag of digits alone is not linked.
    EXPECT_EQ(renderer.linkHashtags("#123 only digits"), "#123 only digits");
}

// Escaping works on UTF-8 bytes with upper-case hex digits, so "é" turns into two escapes. A space
// becomes "%20" and not "+", and "-", ".", "_" and "~" stay as they are.
TEST(TextRendererHashtags, URLEncodingEscapesEverythingButUnreserved) {
    struct Case {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"abcXYZ019-._~", "abcXYZ019-._~"},
        {"!*'\"();:@&=+$,/?%#[] ",
         "%21%2A%27%22%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20"},
        {"é", "%C3%A9"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(urlEncodeUsingEncoding(c.text), c.encoded) << c.text;
    }
}

// --- Mention links and the probe -------------------------------------------------------------

class TextRendererMentions : public ::testing::Test {
  protected:
    // An XDG data folder in the test's container; `claim` registers an application for the
    // "twitter" scheme, as a desktop file's installation would.
    URLSchemeHandlers handlers(bool claim) {
        // The counter is raised first, giving "xdg1", "xdg2" and so on, so a claim written by an
        // earlier call in the same test cannot answer for a later one.
        std::string dir = "xdg" + std::to_string(++folders_);
        if (claim) {
            container_.writeFile(dir + "/data/applications/mimeinfo.cache",
                                 "[MIME Cache]\nx-scheme-handler/twitter=bird.desktop;\n");
        } else {
            // The refusing case still has a well-formed cache file, so the answer is no because
            // the scheme is absent from it and not because the file is.
            container_.writeFile(dir + "/data/applications/mimeinfo.cache",
                                 "[MIME Cache]\ntext/html=browser.desktop;\n");
        }
        // The config folder is named but nothing is written to it, so the answer rests on the data
        // folder's cache alone.
        std::string root = container_.rootPath() + "/" + dir;
        return URLSchemeHandlers({root + "/config"}, {root + "/data"});
    }

    // Wraps the lookup so that the URLs asked for are recorded. The lambda holds its own copy of
    // `check`, which lets callers pass a temporary, but it also holds `this`, so a renderer using
    // the configuration must not outlive the fixture.
    VLTextRendererConfiguration configWith(const URLSchemeHandlers& check) {
        VLTextRendererConfiguration config;
        config.canOpenURL = [this, check](std::string_view url) {
            asked_.emplace_back(url);
            return check.canOpenURL(url);
        };
        return config;
    }

    vltest::TempContainer container_;
    int folders_ = 0;
    // Questions from all configurations made in a test, in the order asked. It is never cleared,
    // but googletest builds a new fixture for each test.
    std::vector<std::string> asked_;
};

TEST_F(TextRendererMentions, LinkTargetFollowsTheProbe) {
    VLTextRenderer withApp(0, configWith(handlers(true)));
    EXPECT_EQ(
        withApp.linkTwitterScreenNames("hi @jack and ＠ann_b!"),
        "hi <a href=\"twitter:@jack\">@jack</a> and <a href=\"twitter:＠ann_b\">＠ann_b</a>!");
    VLTextRenderer withoutApp(0, configWith(handlers(false)));
    EXPECT_EQ(withoutApp.linkTwitterScreenNames("hi @jack"),
              "hi <a href=\"http://mobile.twitter.com/@jack\">@jack</a>");
    // One question per renderer, although the first text holds two mentions.
    EXPECT_EQ(asked_, std::vector<std::string>(2, "twitter://user?screen_name=vorlinjournal"));
}

TEST_F(TextRendererMentions, ProbeIsAskedOncePerTextAndOnlyWithMentions) {
    VLTextRenderer renderer(VLTextRenderer::MentionLinks, configWith(handlers(true)));
    EXPECT_EQ(renderer.renderToHTML("no mentions here").value(), "<p>no mentions here</p>");
    // The earlier text had no mention, so nothing may have been asked yet; this is why the check
    // stands before the second rendering.
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(renderer.renderToHTML("@a @b @a").value(),
              "<p><a href=\"twitter:@a\">@a</a> <a href=\"twitter:@b\">@b</a> <a "
              "href=\"twitter:@a\">@a</a></p>");
    // Three mentions of two names share a single answer.
    EXPECT_EQ(asked_.size(), 1u);
}

TEST_F(TextRendererMentions, ProbeURLAndWebHostAreConfiguration) {
    VLTextRendererConfiguration config = configWith(handlers(false));
    config.mentionProbeURL = "twitter://user?screen_name=someone";
    config.twitterMobileHost = "127.0.0.1:9";
    VLTextRenderer renderer(0, config);
    // Making one link directly, outside any rendering, also consults the probe, as the recorded
    // question below confirms.
    EXPECT_EQ(renderer.makeTwitterScreenNameLink("@x"), "<a href=\"http://127.0.0.1:9/@x\">@x</a>");
    EXPECT_EQ(asked_, std::vector<std::string>{"twitter://user?screen_name=someone"});
}

TEST_F(TextRendererMentions, SchemeHandlerFiles) {
    container_.writeFile("a/config/mimeapps.list",
                         "[Removed Associations]\nx-scheme-handler/twitter=bird.desktop;\n"
                         "[Default Applications]\nx-scheme-handler/fb=face.desktop\n");
    container_.writeFile("a/data/applications/mimeinfo.cache",
                         "[MIME Cache]\nx-scheme-handler/twitter=bird.desktop;\n"
                         "x-scheme-handler/empty=\n");
    std::string root = container_.rootPath() + "/a";
    // The second data folder does not exist and must simply add no claims.
    URLSchemeHandlers check({root + "/config"}, {root + "/data", root + "/missing"});
    EXPECT_FALSE(check.canOpenURL("twitter://user"));  // the user removed the claim
    // The scheme is compared without regard to case, so "FB" finds the entry for "fb".
    EXPECT_TRUE(check.canOpenURL("FB:profile/1"));
    EXPECT_FALSE(check.canOpenURL("empty:x"));
    EXPECT_FALSE(check.canOpenURL("no scheme"));
    EXPECT_FALSE(check.canOpenURL(""));
    // The scheme comes back in lower case; digits, "+", "." and "-" may follow the first
    // character, but a digit in first place, as below, gives an empty scheme.
    EXPECT_EQ(URLSchemeHandlers::schemeOfURL("Vorlin+X.1-2://a"), "vorlin+x.1-2");
    EXPECT_EQ(URLSchemeHandlers::schemeOfURL("1abc:x"), "");
}

// --- Paired sort -----------------------------------------------------------------------------

TEST(TextRendererMultipleSort, PairedArraysFollowEveryExchange) {
    for (size_t count : {0u, 1u, 2u, 5u, 14u, 41u, 200u}) {
        std::vector<int> keys;
        std::vector<std::string> names;
        std::vector<int> original;
        for (size_t i = 0; i < count; ++i) {
            // Since 7919 % 31 is 14, the keys run 0, 14, 28, 11, 25 and so on. The first 31 are
            // all different, so equal keys occur only in the rounds of 41 and 200.
            int key = static_cast<int>((i * 7919) % 31);  // repeats, unordered
            keys.push_back(key);
            // The name records both the key and the starting index, such as "14/1", which lets the
            // check after sorting rebuild it from the other two arrays.
            names.push_back(std::to_string(key) + "/" + std::to_string(i));
            original.push_back(static_cast<int>(i));
        }
        // The comparator is three-way, negative, zero or positive, and not a bool "less than". The
        // arrays after it are reordered along with the keys.
        sortArrayUsingComparator(
            keys, [](int a, int b) { return a < b ? -1 : (a == b ? 0 : 1); }, names, original);
        ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end())) << count;
        for (size_t i = 0; i < count; ++i) {
            // For five elements the keys end as 0, 11, 14, 25, 28 and the names as "0/0", "11/3",
            // "14/1", "25/4", "28/2". An exchange missed in one array would break a pair. The
            // order among equal keys is not checked.
            EXPECT_EQ(names[i], std::to_string(keys[i]) + "/" + std::to_string(original[i]));
        }
    }
}

// --- One renderer, many texts ----------------------------------------------------------------

TEST(TextRendererReuse, StateDoesNotLeakBetweenTexts) {
    VLTextRenderer renderer(31, probeAnswering(false));
    // Holds both the uses and the definitions of a footnote and a reference; the second text below
    // has the same uses without definitions, so anything remembered would turn them into links.
    std::string withFootnote = "Text[^1] and [ref].\n\n[^1]: Note.\n\n[ref]: http://example.com/\n";
    std::string first = renderer.renderToHTML(withFootnote).value();
    EXPECT_NE(first.find("footnotes"), std::string::npos);
    // The reference and the footnote of the first text are gone for the second.
    EXPECT_EQ(renderer.renderToHTML("Text[^1] and [ref].").value(), "<p>Text[^1] and [ref].</p>\n");
    // Going back to the first text must give the identical output, so a footnote number or other
    // count carried over would show as a difference.
    EXPECT_EQ(renderer.renderToHTML(withFootnote).value(), first);
}

TEST(TextRendererReuse, ConcurrentCallersGetWholeResults) {
    VLTextRenderer renderer(31, probeAnswering(true));
    std::vector<std::string> texts = {
        "Title\n*em* #tag @jack http://youtu.be/x",
        "> quote\n\n```\ncode #no\n```\n",
        "Plain \"quotes\" -- and [link](http://example.com/#frag)",
    };
    std::vector<std::string> expected;
    // The expected results come from the same renderer, one text at a time, before any thread
    // starts, so a difference later can only stem from the calls overlapping.
    for (const auto& t : texts) {
        expected.push_back(renderer.renderToHTML(t).value());
    }
    std::vector<std::thread> threads;
    // One counter per thread: the threads write to separate elements and need no lock, and the
    // results are judged on the main thread.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread runs; the
        // rest is shared by reference and lives until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Adding `t` shifts the starting text, so threads 0 to 3 begin with texts 0, 1, 2
                // and 0 and tend to render different texts at the same moment.
                size_t k = static_cast<size_t>(i + t) % texts.size();
                if (renderer.renderToHTML(texts[k]).value() != expected[k]) {
                    ++wrong[static_cast<size_t>(t)];
                }
            }
        });
    }
    // All threads must have ended before `wrong` is read, and before the locals they refer to go
    // away.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
