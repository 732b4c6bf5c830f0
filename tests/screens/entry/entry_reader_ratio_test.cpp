// The reading page where Qt has one and two device pixels to a point (QT_SCALE_FACTOR=2, or a
// desktop at 200%): the text is drawn where the page lays it out, all of it, and a tap on a
// link where the picture shows it opens that link. Each suite starts Qt at its own ratio.
#include <gtest/gtest.h>

#include <cstdio>

#include "ReaderScene.h"
#include "app/settings/SettingsManager.h"

namespace {

using readertest::day;
using readertest::ReaderTest;

template <int Tenths>
class ReaderAtRatio : public ReaderTest {
  protected:
    static void SetUpTestSuite() { ratioTaken = vltest::ui::startQtAtDeviceRatio(Tenths / 10.0); }
    void SetUp() override {
        ReaderTest::SetUp();
        ASSERT_TRUE(ratioTaken) << "Qt was started at another ratio: run this suite on its own";
        urlOpener->setOpenableSchemes({"https"});
        SettingsManager::setShouldUseWebBrowser(false);
    }

    // A rectangle the page reports ("left,top,right,bottom" in its own coordinates), in the
    // window's.
    pf::Rect pageRect(EntryDisplayController& reading, const std::string& script) {
        double l = 0, t = 0, r = 0, b = 0;
        std::string answer = evaluate(reading.richWebView(), script);
        EXPECT_EQ(std::sscanf(answer.c_str(), "%lf,%lf,%lf,%lf", &l, &t, &r, &b), 4) << answer;
        return reading.richWebView().convertRectToView({l, t, r - l, b - t}, nullptr);
    }
    // The web view's part of the window.
    pf::Rect shownPage(EntryDisplayController& reading) {
        auto& web = reading.richWebView();
        return web.convertRectToView(web.bounds(), nullptr).intersection(window->bounds());
    }
    std::string name(const std::string& what) const {
        return "reader-" + what + "-ratio-" + std::to_string(Tenths) + "-tenths";
    }

    // Every line of text, from the left margin to the right end of the longest line: the ink
    // in the picture covers what the page lays out, no more and no less.
    void expectTextDrawnWhereLaidOut() {
        std::string id = addEntry(
            "Hello from a second screen\n\nThe page is drawn at its own size, every word of it, "
            "from the left margin to the end of the longest line.",
            day(0));
        auto reader = openReader(id);
        ASSERT_TRUE(pageShown(*reader));
        auto& reading = *reader->currentEntryController;
        pf::Rect text = pageRect(
            reading,
            "(function(){var w=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT),"
            "n,l=1e9,t=1e9,r=-1e9,b=-1e9;while((n=w.nextNode())){if(!/\\S/.test(n.data))continue;"
            "var g=document.createRange();g.selectNodeContents(n);var q=g.getBoundingClientRect();"
            "l=Math.min(l,q.left);t=Math.min(t,q.top);r=Math.max(r,q.right);"
            "b=Math.max(b,q.bottom);}return l+','+t+','+r+','+b;})()");
        ASSERT_FALSE(text.isEmpty());
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE("picture at scale " + std::to_string(scale));
            auto image = picture(*window, name("text-at-" + std::to_string(int(scale))), scale);
            pf::Rect ink = vltest::ui::drawnExtent(
                *image,
                [](const pf::Color& c) {
                    return std::min({c.red, c.green, c.blue}) < 160;
                },
                shownPage(reading));
            ASSERT_FALSE(ink.isEmpty()) << "no text drawn";
            // Glyphs sit inside their line boxes, a little below the top of the first line
            // and above the bottom of the last.
            EXPECT_NEAR(ink.x, text.x, 2);
            EXPECT_NEAR(ink.maxX(), text.maxX(), 3);
            EXPECT_GE(ink.y, text.y - 1);
            EXPECT_LE(ink.y, text.y + 10);
            EXPECT_LE(ink.maxY(), text.maxY() + 1);
            EXPECT_GE(ink.maxY(), text.maxY() - 10);
        }
    }

    // The link is drawn where the page has it; a tap there opens it.
    void expectTapOnDrawnLinkOpensIt() {
        const std::string url = "https://example.org/herons";
        std::string id = addEntry(
            "Walked to the lake.\n\n[Herons at the lake](" + url + ") in the reeds, two of them.",
            day(0));
        auto reader = openReader(id);
        ASSERT_TRUE(pageShown(*reader));
        auto& reading = *reader->currentEntryController;
        ASSERT_TRUE(waitUntilReadyForInput(reading.richWebView()));
        pf::Rect laidOut = pageRect(reading,
                                    "(function(){var q=document.querySelector('a')."
                                    "getBoundingClientRect();return q.left+','+q.top+','+"
                                    "q.right+','+q.bottom;})()");
        auto image = picture(*window, name("link"));
        pf::Rect link = vltest::ui::drawnExtent(
            *image, [](const pf::Color& c) { return c.blue > c.red + 60; }, shownPage(reading));
        ASSERT_FALSE(link.isEmpty()) << "the link is not drawn";
        ASSERT_NEAR(link.x, laidOut.x, 2);
        ASSERT_NEAR(link.maxX(), laidOut.maxX(), 3);
        ASSERT_GE(link.y, laidOut.y - 1);
        ASSERT_LE(link.maxY(), laidOut.maxY() + 1);
        tap(*window, {link.x + link.width / 2, link.y + link.height / 2});
        settle();
        ASSERT_TRUE(waitUntil([&] { return !urlOpener->openedURLs().empty(); },
                              [] { return std::string("the tap opened nothing"); }));
        EXPECT_EQ(urlOpener->openedURLs(), std::vector<std::string>{url});
        EXPECT_EQ(navigation->topViewController(), reader.get());
    }

    static inline bool ratioTaken = false;
};

using ReaderAtRatioOneTest = ReaderAtRatio<10>;
using ReaderAtRatioTwoTest = ReaderAtRatio<20>;

TEST_F(ReaderAtRatioOneTest, TheTextIsDrawnWhereThePageLaysItOut) {
    expectTextDrawnWhereLaidOut();
}

TEST_F(ReaderAtRatioOneTest, ATapOnALinkWhereItIsDrawnOpensIt) {
    expectTapOnDrawnLinkOpensIt();
}

TEST_F(ReaderAtRatioTwoTest, TheTextIsDrawnWhereThePageLaysItOut) {
    expectTextDrawnWhereLaidOut();
}

TEST_F(ReaderAtRatioTwoTest, ATapOnALinkWhereItIsDrawnOpensIt) {
    expectTapOnDrawnLinkOpensIt();
}

}  // namespace
