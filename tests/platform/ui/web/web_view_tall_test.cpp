// A web view as tall as its page inside a scroll view, as the reader has it: at every height,
// from shorter than the window to ten times what the engine draws at once, what is drawn at the
// top, the middle and the end is that part of the page, and a link far down takes a tap; a tap
// below the page's end, or one the window was still on its way to when the next page came,
// leaves the view taking taps and drawing what is seen. So too when the page carries a style of
// its own that hides the corner where the engine marks its frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "platform/ui/web/WebScrollView.h"
#include "platform/ui/web/WebView.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/WebViewTest.h"

using namespace pf::ui;

namespace {

constexpr double kWindowHeight = 480;
// The engine draws at most one and a half window heights at once.
constexpr double kDrawnAtOnce = 720;
constexpr double kBand = 100;

// Band `i` of the page: a grey of its own on each half (greys stay what they are through a
// page's grey filter), and its number in dark text.
struct BandColors {
    pf::Color left, right;
};

pf::Color grey(int level) {
    const auto g = uint8_t(16 + level * 20);
    return {g, g, g, 255};
}

BandColors bandColors(int i) {
    return {grey(i % 12), grey(i / 12 % 12)};
}

std::string hex(const pf::Color& c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
    return text;
}

// Bands of kBand points, numbered from `first`, down to `height` less `foot`; the last is a
// link. Below it a plain white foot of `foot` points ends the page. `head` opens the body, as
// the first line of an entry's text does; a page that zooms itself by `zoom` is written in
// pixels that many times smaller.
std::string tallPage(double height, double foot = 0, int first = 0, const std::string& head = {},
                     int zoom = 1) {
    std::string body;
    int i = first;
    const double bands = height - foot;
    for (double y = 0; y < bands; y += kBand, ++i) {
        const double h = std::min(kBand, bands - y);
        const BandColors colors = bandColors(i);
        const std::string style = "height:" + std::to_string(h / zoom) +
                                  "px;background:linear-gradient(to right," + hex(colors.left) +
                                  " 50%," + hex(colors.right) +
                                  " 50%);color:#000;font:" + std::to_string(12.0 / zoom) +
                                  "px sans-serif;overflow:hidden";
        if (y + kBand >= bands)
            body += "<a style='display:block;" + style + "' href='https://example.org/band-" +
                    std::to_string(i) + "'>Band " + std::to_string(i) + "</a>";
        else
            body += "<div style='" + style + "'>Band " + std::to_string(i) + "</div>";
    }
    if (foot > 0)
        body += "<div style='height:" + std::to_string(foot / zoom) + "px'></div>";
    return "<html><head><style>body{margin:0;background:#fff}</style></head><body>" + head + body +
           "</body></html>";
}

pf::Color same(pf::Color c) {
    return c;
}

// A page's own style, as the first line of an entry pasted from the web brings it.
struct OwnStyle {
    const char* name;
    const char* head;
    // What the style makes of a colour of the page.
    pf::Color (*look)(pf::Color) = same;
    int zoom = 1;
    // The style keeps a white box of this many points in the bottom-right corner of the
    // engine's window (which is the view's at the page's end).
    double cornerBox = 0;
};

const OwnStyle kOwnStyles[] = {
    {"filter", "<style>html{filter:grayscale(1)}</style>"},
    {"opacity", "<style>html{opacity:0.8}</style>",
     [](pf::Color c) {
         auto blend = [](uint8_t v) { return uint8_t(std::lround(0.8 * v + 0.2 * 255)); };
         return pf::Color{blend(c.red), blend(c.green), blend(c.blue), 255};
     }},
    {"box-after-the-page",
     "<style>html::after{content:'';position:fixed;right:0;bottom:0;width:40px;height:40px;"
     "background:#fff;z-index:2147483647}</style>",
     same, 1, 40},
    {"root-composited", "<style>html{will-change:transform}</style>"},
    {"root-contains-paint", "<style>html{contain:paint}</style>"},
    {"zoom", "<style>html{zoom:4}</style>", same, 4},
};

std::string bandLink(int band) {
    return "https://example.org/band-" + std::to_string(band);
}

struct Asked : WebViewDelegate {
    std::vector<std::string> urls;
    int finished = 0;
    bool shouldStartLoadWithRequest(WebView&, const pf::URLRequest& request,
                                    WebViewNavigationType type) override {
        if (type != WebViewNavigationType::LinkClicked)
            return true;
        urls.push_back(request.url().absoluteString());
        return false;
    }
    void webViewDidFinishLoad(WebView&) override { ++finished; }
};

template <int Ratio>
class TallWebView : public vltest::ui::WebViewTest {
  protected:
    static void SetUpTestSuite() { ratioTaken = vltest::ui::startQtAtDeviceRatio(Ratio); }
    void SetUp() override {
        WebViewTest::SetUp();
        ASSERT_TRUE(ratioTaken) << "Qt was started at another ratio: run this suite on its own";
        window->addSubview(scroll);
        scroll->addSubview(web);
        web->delegate = &asked;
    }
    void TearDown() override {
        web->delegate = nullptr;
        WebViewTest::TearDown();
    }

    // The page at `height`, the web view `extra` points taller than it (as the reader makes it
    // when a page goes into a view no shorter), and the scroll view around it.
    ::testing::AssertionResult show(double height, double extra = 0, double foot = 0, int first = 0,
                                    const OwnStyle* style = nullptr) {
        web->setFrame({0, 0, 320, height + extra});
        scroll->setContentSize({320, height + extra});
        const int before = asked.finished;
        web->loadHTMLString(style ? tallPage(height, foot, first, style->head, style->zoom)
                                  : tallPage(height, foot, first),
                            std::nullopt);
        auto loaded = waitUntil([&] { return asked.finished > before; },
                                [&] { return web->loadDiagnostics(); });
        if (!loaded)
            return loaded;
        return waitUntilReadyForInput(*web);
    }

    // Scrolls the window to `offset`; a first picture (drawn as the window would draw it),
    // then the one once the engine has drawn the part seen.
    // Pictures at `scale` points to a pixel.
    std::shared_ptr<pf::Image> scrolledTo(double offset, const std::string& name,
                                          std::shared_ptr<pf::Image>* first = nullptr,
                                          double scale = 1) {
        scroll->setContentOffset({0, offset});
        auto early = picture(*window, name + "-first", scale);
        if (first)
            *first = early;
        EXPECT_TRUE(waitUntil([&] { return web->hasPresentedFrame(); },
                              [&] { return web->loadDiagnostics(); }));
        return picture(*window, name, scale);
    }

    // At window rows `rows`, the picture shows the band the page has there (as `style` makes
    // it look). A first picture, drawn while the engine's window may still be on its way, may
    // show white where the engine has not drawn yet, but never another part of the page. The
    // window's bottom-right corner, where the engine marks its frames, shows the page too.
    void expectBands(const pf::Image& image, double offset, double height, bool orWhite,
                     const std::string& where, int first = 0, const OwnStyle& style = {}) {
        const pf::Color white{255, 255, 255, 255};
        for (double row = 5; row < kWindowHeight; row += 45) {
            const double y = offset + row;
            if (y >= height - 1)
                break;
            const int band = first + int(y / kBand);
            // Not on the band's text, nor on an edge between bands.
            if (std::fmod(y, kBand) < 20 || std::fmod(y, kBand) > kBand - 4)
                continue;
            const BandColors colors = bandColors(band);
            for (auto [x, color] : {std::pair{80.0, colors.left}, std::pair{240.0, colors.right}}) {
                const pf::Color seen = probe(image, x, row);
                if (orWhite && vltest::ui::colorNear(seen, white, 4))
                    continue;
                EXPECT_TRUE(vltest::ui::colorNear(seen, style.look(color), 10))
                    << where << ": at " << x << ", row " << row << " (page y " << y
                    << ") should show band " << band << (orWhite ? " or white" : "") << "; "
                    << web->loadDiagnostics();
            }
        }
        const double corner = kWindowHeight - 0.1;
        if (orWhite || offset + corner >= height)
            return;
        const int band = first + int((offset + corner) / kBand);
        const pf::Color page = style.look(bandColors(band).right);
        // However large the page's zoom makes the mark, none of it shows; a box the page keeps
        // in the corner of the engine's window shows where that corner is.
        const pf::Rect around{320 - 8, kWindowHeight - 8, 8, 8};
        const pf::Rect marked = vltest::ui::drawnExtent(
            image,
            [&](const pf::Color& c) {
                return !vltest::ui::colorNear(c, page, 10) &&
                       !(style.cornerBox > 0 && vltest::ui::colorNear(c, white, 4));
            },
            around);
        EXPECT_TRUE(marked.isEmpty())
            << where << ": the bottom-right corner should show the page (band " << band
            << "), not the engine's mark, in " << marked.width << " by " << marked.height
            << " points";
    }

    void expectWholeAtEveryHeight() {
        for (double height : {300.0, kDrawnAtOnce - 20, kDrawnAtOnce + 20, kDrawnAtOnce * 10}) {
            SCOPED_TRACE("page " + std::to_string(int(height)) + " points tall");
            ASSERT_TRUE(show(height));
            const double end = std::max(0.0, height - kWindowHeight);
            int part = 0;
            for (double offset : {0.0, end / 2, end}) {
                const std::string name = "ratio-" + std::to_string(Ratio) + "-height-" +
                                         std::to_string(int(height)) + "-part-" +
                                         std::to_string(part++);
                std::shared_ptr<pf::Image> first;
                auto image = scrolledTo(offset, name, &first);
                expectBands(*first, offset, height, true, name + " first");
                expectBands(*image, offset, height, false, name);
            }
            // The scroll view's figures stay what its callers know: the page fits its view.
            EXPECT_EQ(web->scrollView().contentOffset().y, 0);
            EXPECT_NEAR(web->scrollView().contentSize().height, height, 1);
        }
    }

    void expectTapFarDownFollowsTheLink() {
        const double height = kDrawnAtOnce * 10;
        ASSERT_TRUE(show(height));
        const int last = int(std::ceil(height / kBand)) - 1;
        scrolledTo(height - kWindowHeight, "ratio-" + std::to_string(Ratio) + "-link");
        tap(*window, {160, kWindowHeight - kBand / 2});
        ASSERT_TRUE(
            waitUntil([&] { return !asked.urls.empty(); }, [&] { return web->loadDiagnostics(); }));
        EXPECT_EQ(asked.urls.back(), "https://example.org/band-" + std::to_string(last));
    }

    // A tap in a view's last 12 points: in a view 12 points taller than its page they lie
    // below the page's end, which the engine's window cannot reach; in the control, a view of
    // the page's own height, they are the page's plain foot. Either way a tap on the link just
    // above then reaches the delegate, and scrolled back the page's top is drawn.
    void expectTapBelowThePagesEndLeavesLinksWorking() {
        constexpr double kFoot = 12;
        const int bands = int(kDrawnAtOnce * 3 / kBand);
        const double height = bands * kBand + kFoot;
        for (double extra : {12.0, 0.0}) {
            const std::string name = "ratio-" + std::to_string(Ratio) + "-view-" +
                                     std::to_string(int(extra)) + "-taller";
            SCOPED_TRACE(name);
            asked.urls.clear();
            ASSERT_TRUE(show(height, extra, kFoot));
            const double end = height + extra - kWindowHeight;
            scrolledTo(end, name + "-end");
            tap(*window, {160, kWindowHeight - 6});
            tap(*window, {160, height - kFoot - kBand / 2 - end});
            ASSERT_TRUE(waitUntil([&] { return !asked.urls.empty(); },
                                  [&] { return web->loadDiagnostics(); }));
            EXPECT_EQ(asked.urls, std::vector<std::string>{bandLink(bands - 1)});
            auto image = scrolledTo(0, name + "-top");
            expectBands(*image, 0, height - kFoot, false, name + "-top");
        }
    }

    // A tap where the engine's window does not draw yet pins the window on its way there; the
    // next page, loaded into the same view before it got there, has a window of its own.
    void expectANewPageStartsWithAFreshWindow() {
        const double height = kDrawnAtOnce * 4;
        const int first = 40;
        const int last = first + int(std::ceil(height / kBand)) - 1;
        ASSERT_TRUE(show(height));
        scroll->setContentOffset({0, height - kWindowHeight});
        tap(*window, {160, kWindowHeight / 2});
        ASSERT_TRUE(show(height, 0, 0, first));
        const std::string name = "ratio-" + std::to_string(Ratio) + "-next-page";
        auto image = scrolledTo(0, name + "-top");
        expectBands(*image, 0, height, false, name + "-top", first);
        scrolledTo(height - kWindowHeight, name + "-end");
        tap(*window, {160, kWindowHeight - kBand / 2});
        ASSERT_TRUE(
            waitUntil([&] { return !asked.urls.empty(); }, [&] { return web->loadDiagnostics(); }));
        EXPECT_EQ(asked.urls, std::vector<std::string>{bandLink(last)});
    }

    // A page with a style of its own that hides the engine's mark (its colour changed, covered,
    // moved with the page or made larger): every part is drawn where it is, with no mark in
    // the corner, and a link far down takes a tap.
    void expectOwnStylesReadEverywhere() {
        const double height = kDrawnAtOnce * 10;
        const int last = int(std::ceil(height / kBand)) - 1;
        for (const OwnStyle& style : kOwnStyles) {
            const std::string name = "ratio-" + std::to_string(Ratio) + "-style-" + style.name;
            SCOPED_TRACE(name);
            asked.urls.clear();
            ASSERT_TRUE(show(height, 0, 0, 0, &style));
            const double end = height - kWindowHeight;
            int part = 0;
            for (double offset : {0.0, end / 2, end}) {
                const std::string where = name + "-part-" + std::to_string(part++);
                std::shared_ptr<pf::Image> first;
                auto image = scrolledTo(offset, where, &first, Ratio);
                expectBands(*first, offset, height, true, where + " first", 0, style);
                expectBands(*image, offset, height, false, where, 0, style);
            }
            tap(*window, {160, kWindowHeight - kBand / 2});
            ASSERT_TRUE(waitUntil([&] { return !asked.urls.empty(); },
                                  [&] { return web->loadDiagnostics(); }));
            EXPECT_EQ(asked.urls, std::vector<std::string>{bandLink(last)});
        }
    }

    static inline bool ratioTaken = false;
    vltest::TempContainer container;
    std::shared_ptr<Window> window = std::make_shared<Window>(pf::Rect{0, 0, 320, kWindowHeight});
    std::shared_ptr<ScrollView> scroll =
        std::make_shared<ScrollView>(pf::Rect{0, 0, 320, kWindowHeight});
    std::shared_ptr<WebView> web = std::make_shared<WebView>(pf::Rect{0, 0, 320, kWindowHeight});
    Asked asked;
};

using TallWebViewAtRatioOneTest = TallWebView<1>;
using TallWebViewAtRatioTwoTest = TallWebView<2>;

TEST_F(TallWebViewAtRatioOneTest, EveryPartIsDrawnAtEveryHeight) {
    expectWholeAtEveryHeight();
}

TEST_F(TallWebViewAtRatioOneTest, ATapFarDownFollowsTheLinkThere) {
    expectTapFarDownFollowsTheLink();
}

TEST_F(TallWebViewAtRatioOneTest, ATapBelowThePagesEndLeavesLinksWorking) {
    expectTapBelowThePagesEndLeavesLinksWorking();
}

TEST_F(TallWebViewAtRatioOneTest, ANewPageStartsWithAFreshWindow) {
    expectANewPageStartsWithAFreshWindow();
}

TEST_F(TallWebViewAtRatioOneTest, APageWithAStyleOfItsOwnIsReadEverywhere) {
    expectOwnStylesReadEverywhere();
}

TEST_F(TallWebViewAtRatioTwoTest, EveryPartIsDrawnAtEveryHeight) {
    expectWholeAtEveryHeight();
}

TEST_F(TallWebViewAtRatioTwoTest, ATapFarDownFollowsTheLinkThere) {
    expectTapFarDownFollowsTheLink();
}

TEST_F(TallWebViewAtRatioTwoTest, ATapBelowThePagesEndLeavesLinksWorking) {
    expectTapBelowThePagesEndLeavesLinksWorking();
}

TEST_F(TallWebViewAtRatioTwoTest, ANewPageStartsWithAFreshWindow) {
    expectANewPageStartsWithAFreshWindow();
}

TEST_F(TallWebViewAtRatioTwoTest, APageWithAStyleOfItsOwnIsReadEverywhere) {
    expectOwnStylesReadEverywhere();
}

}  // namespace
