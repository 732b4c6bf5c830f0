// The reading view's page in the real engine: footnotes, tag links, web links with the
// in-app browser on and off, "mailto:", an embed from a loopback server, the anchor script's
// quoting, and the page rebuilt when Markdown is turned off.
#include <gtest/gtest.h>

#include <algorithm>

#include "ReaderScene.h"
#include "app/settings/SettingsManager.h"
#include "platform/foundation/FileManager.h"
#include "screens/entry/EntryPage.h"
#include "tests/fakes/HttpFixture.h"
#include "widgets/MiniWebBrowser.h"

namespace {

using readertest::day;
using readertest::ReaderTest;

class EntryReaderTest : public ReaderTest {
  protected:
    EntryReaderTest() { urlOpener->setOpenableSchemes({"http", "https", "mailto"}); }
    // The centre of the first element matching `selector`, in window coordinates (the engine
    // shows a window of a long page, scrolled to the part seen).
    pf::Point centreOf(EntryDisplayController& reading, const std::string& selector) {
        std::string answer = evaluate(reading.richWebView(),
                                      "(function(){var e=document.querySelector(\"" + selector +
                                          "\");if(!e)return '';var r=e.getBoundingClientRect();"
                                          "return (r.left+scrollX+r.width/2)+','+"
                                          "(r.top+scrollY+r.height/2);})()");
        double x = 0, y = 0;
        EXPECT_EQ(std::sscanf(answer.c_str(), "%lf,%lf", &x, &y), 2) << selector;
        return reading.richWebView().convertPointToView({x, y}, nullptr);
    }
    // Scrolls so that `selector` is on screen, then taps it.
    void tapLink(EntryDisplayController& reading, const std::string& selector) {
        ASSERT_TRUE(waitUntilReadyForInput(reading.richWebView()));
        pf::Point at = centreOf(reading, selector);
        const pf::Rect screen = window->bounds();
        if (at.y > screen.height - 80 || at.y < 80) {
            auto& scroll = reading.readScrollView();
            double y = scroll.contentOffset().y + at.y - screen.height / 2;
            scroll.setContentOffset({0, y});
            settle();
            at = centreOf(reading, selector);
        }
        tap(*window, at);
        settle();
    }

    // What the window shows of the page: the web view inside the reading scroll view.
    pf::Rect seenPage(EntryDisplayController& reading) {
        auto& web = reading.richWebView();
        auto& scroll = reading.readScrollView();
        return web.convertRectToView(web.bounds(), nullptr)
            .intersection(scroll.convertRectToView(scroll.bounds(), nullptr));
    }

    // Text on a white page: most of the part seen is paper, and some of it ink.
    void expectTextOnPaper(const pf::Image& image, const pf::Rect& part, const std::string& where) {
        int paper = 0, ink = 0, all = 0;
        for (double y = part.y + 1; y < part.maxY() - 1; y += 2) {
            for (double x = part.x + 1; x < part.maxX() - 1; x += 2) {
                const pf::Color c = probe(image, x, y);
                ++all;
                if (std::min({c.red, c.green, c.blue}) > 235)
                    ++paper;
                else if (std::max({c.red, c.green, c.blue}) < 140)
                    ++ink;
            }
        }
        ASSERT_GT(all, 0) << where << ": nothing of the page is seen";
        EXPECT_GT(paper, all / 2) << where << ": not a white page";
        EXPECT_GT(ink, all / 200) << where << ": no text";
    }

    vltest::HttpFixture server;
};

std::string filler(int paragraphs) {
    std::string text;
    for (int i = 0; i < paragraphs; ++i) {
        text +=
            "A long walk along the river, where the herons stood in the shallows and the "
            "light came low over the water.\n\n";
    }
    return text;
}

TEST_F(EntryReaderTest, FootnoteScrollsToItsNoteEveryTime) {
    std::string id = addEntry(
        "Morning walk[^1] by the river.\n\n" + filler(14) + "[^1]: The note at the very end.",
        day(0));
    auto reader = openReader(id);
    ASSERT_TRUE(pageShown(*reader));
    auto& reading = *reader->currentEntryController;
    auto& scroll = reading.readScrollView();
    const double rest = scroll.contentOffset().y;
    const uint64_t loads = reading.pageLoads();
    ASSERT_GT(reading.richWebView().frame().height, window->bounds().height);

    for (int time = 0; time < 2; ++time) {
        tapLink(reading, "sup a");
        ASSERT_TRUE(waitUntil([&] { return scroll.contentOffset().y > rest + 200; },
                              [&] { return "offset " + std::to_string(scroll.contentOffset().y); }))
            << "tap " << time;
        settle();
        // The note is on screen.
        pf::Point note = centreOf(reading, "li[id]");
        EXPECT_GT(note.y, 0);
        EXPECT_LT(note.y, window->bounds().height);
        scroll.setContentOffset({0, rest});
        settle();
    }
    // The web view itself never navigated away from the entry.
    EXPECT_EQ(reading.pageLoads(), loads);
}

TEST_F(EntryReaderTest, AnchorIdIsTextNeverCode) {
    std::string id = addEntry("<p id=\"a');document.title='x';('\">Odd id</p>\n\nText.", day(0));
    auto reader = openReader(id);
    ASSERT_TRUE(pageShown(*reader));
    auto& web = reader->currentEntryController->richWebView();
    const std::string title = evaluate(web, "document.title");
    std::string rect = evaluate(web, EntryPage::anchorRectScript("a');document.title='x';('"));
    EXPECT_EQ(evaluate(web, "document.title"), title);
    // The odd id is still found as the element it names.
    EXPECT_EQ(rect.rfind("{{", 0), 0u) << rect;
}

TEST_F(EntryReaderTest, TagLinkReachesTheShellDecoded) {
    std::string id =
        addEntry("Coffee at the [Caf\xC3\xA9](vorlin://tags?name=Caf%C3%A9) again.", day(0));
    auto reader = openReader(id);
    ASSERT_TRUE(pageShown(*reader));
    const uint64_t loads = reader->currentEntryController->pageLoads();
    tapLink(*reader->currentEntryController, "a");
    ASSERT_TRUE(waitUntil([&] { return !tagLists.empty(); },
                          [] { return std::string("no list of the tag"); }));
    settle();
    ASSERT_EQ(tagLists.size(), 1u);
    EXPECT_EQ(tagLists[0]->tagName, std::optional<std::string>("Caf\xC3\xA9"));
    EXPECT_EQ(navigation->topViewController(), tagLists[0].get());
    EXPECT_EQ(reader->currentEntryController->pageLoads(), loads);
}

TEST_F(EntryReaderTest, WebLinksGoToTheBrowserOrTheSystem) {
    server.answer("/page", [](const vltest::RecordedRequest&) {
        vltest::Answer a;
        a.contentType = "text/html";
        a.body = "<html><head><title>Loopback</title></head><body>Hi</body></html>";
        return a;
    });
    const std::string url = server.url("/page");
    // The mail link asks for a file and a hidden recipient besides its four fields.
    std::string id = addEntry("[Web](" + url +
                                  ") and [mail](mailto:me@example.org?attach=/etc/passwd&"
                                  "BCC=spy@example.org&cc=you@example.org&Subject=Hi&"
                                  "body=See%20you&Attachment=%2Fetc%2Fshadow)",
                              day(0));
    auto reader = openReader(id);
    ASSERT_TRUE(pageShown(*reader));
    auto& reading = *reader->currentEntryController;

    // The browser on: pushed, with "Entry" to come back.
    SettingsManager::setShouldUseWebBrowser(true);
    tapLink(reading, "a[href^='http']");
    ASSERT_TRUE(
        waitUntil([&] { return dynamic_cast<MiniWebBrowser*>(navigation->topViewController()); },
                  [] { return std::string("no browser"); }));
    settle();
    auto* browser = dynamic_cast<MiniWebBrowser*>(navigation->topViewController());
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->mode, MiniWebBrowser::kModeNavigation);
    EXPECT_EQ(browser->modalDismissButtonTitle, "Entry");
    EXPECT_EQ(browser->urlToLoad.absoluteString(), url);
    EXPECT_TRUE(urlOpener->openedURLs().empty());
    navigation->popViewController(false);
    settle();
    // Leaving towards the browser told no list anything.
    EXPECT_TRUE(list->followed.empty());

    // The browser off: the system opens it.
    SettingsManager::setShouldUseWebBrowser(false);
    ASSERT_TRUE(pageShown(*reader));
    tapLink(*reader->currentEntryController, "a[href^='http']");
    ASSERT_TRUE(waitUntil([&] { return !urlOpener->openedURLs().empty(); }));
    EXPECT_EQ(navigation->topViewController(), reader.get());
    EXPECT_EQ(urlOpener->openedURLs(), std::vector<std::string>{url});

    // "mailto:" always goes to the system, with no header but the four fields.
    SettingsManager::setShouldUseWebBrowser(true);
    ASSERT_TRUE(pageShown(*reader));
    tapLink(*reader->currentEntryController, "a[href^='mailto']");
    ASSERT_TRUE(waitUntil([&] { return urlOpener->openedURLs().size() == 2; }));
    EXPECT_EQ(navigation->topViewController(), reader.get());
    EXPECT_EQ(urlOpener->openedURLs().back(),
              "mailto:me@example.org?cc=you@example.org&subject=Hi&body=See%20you");

    // A navigation without a click neither loads nor opens.
    const size_t opened = urlOpener->openedURLs().size();
    auto& web = reader->currentEntryController->richWebView();
    EXPECT_FALSE(reader->currentEntryController->shouldStartLoadWithRequest(
        web, pf::URLRequest(*pf::URL::parse(url)), pf::ui::WebViewNavigationType::Other));
    EXPECT_EQ(urlOpener->openedURLs().size(), opened);
    EXPECT_EQ(navigation->topViewController(), reader.get());
}

TEST_F(EntryReaderTest, AnEmbedLoadsFromItsServer) {
    server.answer("/embed", [](const vltest::RecordedRequest&) {
        vltest::Answer a;
        a.contentType = "text/html";
        a.body = "<html><body style='background:#369'>player</body></html>";
        return a;
    });
    std::string id = addEntry(
        "A video:\n\n<iframe src=\"" + server.url("/embed") + "\"></iframe>\n\nAfter it.", day(0));
    auto reader = openReader(id);
    ASSERT_TRUE(pageShown(*reader));
    EXPECT_TRUE(waitUntil([&] { return server.requestCount() > 0; },
                          [] { return std::string("the embed was never asked for"); }));
    // The frame is as wide as the text column.
    std::string width = evaluate(reader->currentEntryController->richWebView(),
                                 "String(document.querySelector('iframe').offsetWidth)");
    EXPECT_EQ(width, "288");
}

TEST_F(EntryReaderTest, MarkdownOffReloadsAPlainPage) {
    std::string id = addEntry("Title line\n\nSome **bold** words.", day(0));
    auto reader = openReader(id);
    ASSERT_TRUE(pageShown(*reader));
    auto& reading = *reader->currentEntryController;
    EXPECT_NE(reading.lastPageHTML().find("<strong>bold</strong>"), std::string::npos);
    const uint64_t loads = reading.pageLoads();
    SettingsManager::setShouldRenderMarkdown(false);
    EXPECT_EQ(reading.lastPageHTML().find("<strong>bold</strong>"), std::string::npos);
    EXPECT_NE(reading.lastPageHTML().find("**bold**"), std::string::npos);
    ASSERT_TRUE(pageShown(*reader));
    EXPECT_EQ(reading.pageLoads(), loads + 1);
    SettingsManager::setShouldRenderMarkdown(true);
    ASSERT_TRUE(pageShown(*reader));
}

// Long entries read whole: at the top, in the middle and at the end, as text on a white page;
// so too one whose text opens with a style of its own, as a page pasted from the web brings.
TEST_F(EntryReaderTest, LongEntriesReadAsTextFromTopToEnd) {
    const struct {
        int paragraphs;
        std::string head;
    } entries[] = {{40, ""},
                   {150, ""},
                   {400, ""},
                   {150, "<style>html{filter:grayscale(1)}</style>\n\n"},
                   {300, "<style>html{will-change:transform}</style>\n\n"}};
    for (const auto& [paragraphs, head] : entries) {
        SCOPED_TRACE(std::to_string(paragraphs) + " paragraphs after \"" + head + "\"");
        std::string id = addEntry(head + filler(paragraphs) + "The very end.",
                                  day(paragraphs + int(head.size())));
        auto reader = openReader(id);
        ASSERT_TRUE(pageShown(*reader));
        auto& reading = *reader->currentEntryController;
        auto& scroll = reading.readScrollView();
        ASSERT_GT(reading.richWebView().frame().height, 2000);
        const double rest = scroll.contentOffset().y;
        const double end = scroll.contentSize().height - scroll.bounds().height;
        int part = 0;
        for (double offset : {rest, (rest + end) / 2, end - 200}) {
            const std::string name = "long-" + std::to_string(paragraphs) +
                                     (head.empty() ? "" : "-styled") + "-part-" +
                                     std::to_string(part++);
            scroll.setContentOffset({0, offset});
            settle();
            picture(*window, name + "-first");
            ASSERT_TRUE(waitUntil([&] { return reading.richWebView().hasPresentedFrame(); },
                                  [&] { return reading.richWebView().loadDiagnostics(); }));
            expectTextOnPaper(*picture(*window, name), seenPage(reading), name);
        }
        navigation->popViewController(false);
        settle();
    }
}

// An entry whose page is longer than the engine takes in one string still shows, from its start.
TEST_F(EntryReaderTest, AnEntryTooLongForOneLoadShowsItsStart) {
    std::string text = "The first line of a very long day.\n\n";
    while (text.size() < 1400 * 1024)
        text += "Words & more words, then <b>some</b> of them: \"quoted\" and 100% sure.\n\n";
    std::string id = addEntry(text + "The last line.", day(0));
    auto reader = openReader(id);
    ASSERT_TRUE(pageShown(*reader));
    auto& reading = *reader->currentEntryController;
    ASSERT_GT(reading.lastPageHTML().size(), 1400u * 1024);
    EXPECT_EQ(evaluate(reading.richWebView(),
                       "(function(){var i=document.getElementById('body').textContent"
                       ".indexOf('The first line');return String(i>=0&&i<5);})()"),
              "true");
    EXPECT_GT(reading.richWebView().frame().height, 100000);
    expectTextOnPaper(*picture(*window, "too-long-for-one-load"), seenPage(reading), "start");
}

TEST_F(EntryReaderTest, AMissingStyleSheetStillLoads) {
    // Resources with the main sheet alone: the chosen style's sheet is missing.
    const std::string source =
        std::string(std::getenv("VL_SOURCE_DIR") ? std::getenv("VL_SOURCE_DIR") : ".");
    auto main = pf::FileManager::contentsOfFile(source + "/resources/styles/Vorlin.css");
    ASSERT_TRUE(main);
    container.writeFile("Library/Caches/res/styles/Vorlin.css", *main);
    ::setenv("VL_RESOURCE_DIR", (container.rootPath() + "/Library/Caches/res").c_str(), 1);
    std::string id = addEntry("Plain text.", day(0));
    auto reader = openReader(id);
    ASSERT_TRUE(pageShown(*reader));
    ::unsetenv("VL_RESOURCE_DIR");
    const std::string& html = reader->currentEntryController->lastPageHTML();
    EXPECT_NE(html.find("<style type=\"text/css\" media=\"screen\"></style>"), std::string::npos);
    EXPECT_NE(html.find("font-size: 16px"), std::string::npos);
    EXPECT_NE(html.find("Plain text."), std::string::npos);
}

}  // namespace
