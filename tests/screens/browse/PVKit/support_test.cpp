// The photo views' support library: the view recycler, the appearance stack, the small
// functions, the text helpers and the request operation against a loopback server and a file.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLError.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"
#include "screens/browse/PVKit/PVFunctions.h"
#include "screens/browse/PVKit/PVNavigationAppearance.h"
#include "screens/browse/PVKit/PVNetworkRequestOperation.h"
#include "screens/browse/PVKit/PVPagingScrollViewPage.h"
#include "screens/browse/PVKit/PVStringDrawing.h"
#include "screens/browse/PVKit/PVStringFunctions.h"
#include "screens/browse/PVKit/PVViewRecycler.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

using vltest::ui::InterfaceTest;

// Runs the photo views' helpers against the platform's own views, device settings and queues, and
// checks what comes back. The device idiom, the screen scale, the status bar style and the
// appearance stack are shared by the whole process, so a test sets or clears what it depends on
// before reading it. The request test goes furthest: an operation runs on a queue, its delegate
// records each report, and the test pumps events until a finish or a failure has arrived. Only
// then are the data, the error and the block counts read.
class PVSupportTest : public InterfaceTest {};

class PlainView : public pf::ui::View {};

class CountingPage : public PVPageView {
  public:
    // Counts the resets, so a test can tell one call from none or from two.
    int prepared = 0;
    void prepareForReuse() override { ++prepared; }
};

TEST_F(PVSupportTest, RecyclerIsLastInFirstOutPerIdentifierAndFilesPlainViewsUnderTheirType) {
    PVViewRecycler recycler;
    // An identifier with an empty pool gives null, so the caller has to make the view itself.
    EXPECT_EQ(recycler.dequeueReusableViewWithIdentifier("never used"), nullptr);

    auto first = std::make_shared<CountingPage>();
    auto second = std::make_shared<CountingPage>();
    first->setReuseIdentifier("page");
    second->setReuseIdentifier("page");
    recycler.recycleView(first);
    recycler.recycleView(second);
    auto out = recycler.dequeueReusableViewWithIdentifier("page");
    EXPECT_EQ(out, second);
    // One reset for the whole trip into the pool and out again. The check does not say which of
    // the two steps makes it.
    EXPECT_EQ(second->prepared, 1);
    EXPECT_EQ(recycler.dequeueReusableViewWithIdentifier("page"), first);
    // Dequeuing takes the view out of the pool, so one view cannot be handed to two users.
    EXPECT_EQ(recycler.dequeueReusableViewWithIdentifier("page"), nullptr);

    // Without an identifier a view is kept under the name of its type.
    auto plain = std::make_shared<PlainView>();
    recycler.recycleView(plain);
    std::string typeName = PVViewRecycler::identifierOf(*plain);
    // Only the ending is compared, because the text before it names the enclosing unnamed
    // namespace, which each compiler spells in its own way.
    EXPECT_TRUE(typeName.ends_with("::PlainView")) << typeName;
    EXPECT_EQ(recycler.dequeueReusableViewWithIdentifier(typeName), plain);
    // A page whose identifier is unset falls back the same way.
    auto unnamed = std::make_shared<CountingPage>();
    EXPECT_TRUE(PVViewRecycler::identifierOf(*unnamed).ends_with("::CountingPage"));

    // A memory warning empties the pools.
    recycler.recycleView(first);
    // The view was filed again just above, so the pool holds one when the warning comes. The count
    // of zero below is therefore the warning's doing.
    pf::ui::Application::shared().receiveMemoryWarning();
    EXPECT_EQ(recycler.countOfViewsWithIdentifier("page"), 0u);
}

TEST_F(PVSupportTest, TwoPushesAndAPopRestoreTheFirstSnapshotAndKeepTheSecond) {
    // The stack is static and outlives a test, so it is emptied first; otherwise the counts below
    // could include older snapshots.
    PVNavigationAppearance::clear();
    pf::ui::NavigationController navigation;
    pf::ui::Device::setStatusBarStyle(pf::ui::StatusBarStyle::Default);
    navigation.navigationBar().setBarStyle(pf::ui::BarStyle::Default);
    navigation.navigationBar().translucent = false;
    PVNavigationAppearance::pushAppearanceForNavigationController(navigation);

    // A viewer darkens the bars, and a second one pushes again over that.
    pf::ui::Device::setStatusBarStyle(pf::ui::StatusBarStyle::BlackTranslucent);
    navigation.navigationBar().setBarStyle(pf::ui::BarStyle::Black);
    navigation.navigationBar().translucent = true;
    PVNavigationAppearance::pushAppearanceForNavigationController(navigation);
    EXPECT_EQ(PVNavigationAppearance::count(), 2u);

    // Two snapshots are stored, the light look and then the dark one. This pop takes out the
    // older, so the bars turn light while the dark one stays behind.
    PVNavigationAppearance::popAppearanceForNavigationController(navigation, true);
    EXPECT_EQ(pf::ui::Device::statusBarStyle(), pf::ui::StatusBarStyle::Default);
    EXPECT_EQ(navigation.navigationBar().barStyle(), pf::ui::BarStyle::Default);
    EXPECT_FALSE(navigation.navigationBar().translucent);
    EXPECT_EQ(PVNavigationAppearance::count(), 1u);

    // The second snapshot (the dark look) is what the next pop restores.
    PVNavigationAppearance::popAppearanceForNavigationController(navigation, false);
    EXPECT_EQ(pf::ui::Device::statusBarStyle(), pf::ui::StatusBarStyle::BlackTranslucent);
    EXPECT_TRUE(navigation.navigationBar().translucent);
    EXPECT_EQ(PVNavigationAppearance::count(), 0u);
    // A pop with nothing stored is allowed and leaves the count at zero.
    PVNavigationAppearance::popAppearanceForNavigationController(navigation, false);
    EXPECT_EQ(PVNavigationAppearance::count(), 0u);
}

TEST_F(PVSupportTest, IdiomIsDecidedAtEachCall) {
    pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Phone);
    EXPECT_FALSE(isPadIdiom());
    EXPECT_FALSE(isSupportedOrientation(int(pf::ui::InterfaceOrientation::PortraitUpsideDown)));
    // The idiom changes between calls in one process, so an answer remembered from the first call
    // would fail here.
    pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
    EXPECT_TRUE(isPadIdiom());
    EXPECT_TRUE(isSupportedOrientation(int(pf::ui::InterfaceOrientation::PortraitUpsideDown)));
    pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Phone);
    EXPECT_FALSE(isPadIdiom());
}

TEST_F(PVSupportTest, PhoneOrientationsScaleClampsAndCentring) {
    struct Case {
        int orientation;
        bool supported;
    };
    // Raw numbers rather than the enumeration, so that values on either side of the accepted ones,
    // 0 and 5, can be asked about too.
    for (Case c : {Case{1, true}, Case{2, false}, Case{3, true}, Case{4, true}, Case{0, false},
                   Case{5, false}}) {
        EXPECT_EQ(isSupportedOrientation(c.orientation), c.supported) << c.orientation;
    }
    pf::ui::Device::setScreenScale(2);
    EXPECT_EQ(screenScale(), 2);
    pf::ui::Device::setScreenScale(1);
    EXPECT_EQ(screenScale(), 1);

    EXPECT_EQ(clampFloat(5, 0, 3), 3);
    EXPECT_EQ(clampFloat(-1, 0, 3), 0);
    EXPECT_EQ(clampFloat(2.5, 0, 3), 2.5);
    EXPECT_EQ(clampFloat(2, 5, 1), 5);  // high below low: low wins
    // The same rule for integers: the high bound -1 lies below the low bound 3, so the result is
    // 3.
    EXPECT_EQ(clampInt(7, 3, -1), 3);
    EXPECT_EQ(clampInt(-4, 0, 9), 0);
    // The origin stays put and only the size shrinks: 30 - 10 = 20 wide, 40 - 5 = 35 high.
    EXPECT_EQ(rectShrunkBy({1, 2, 30, 40}, 10, 5), (pf::Rect{1, 2, 20, 35}));
    EXPECT_EQ(bundleResourcePath("/opt/res", "a.png"), "/opt/res/a.png");

    pf::ui::View outer(pf::Rect{100, 100, 101, 51});
    pf::ui::View inner(pf::Rect{7, 7, 20, 10});
    // The result is in the outer view's own coordinates, so its origin of 100, 100 plays no part,
    // and the inner view's old origin is overwritten. The exact middle, 40.5 and 20.5, is floored
    // to whole points.
    centerWithin(inner, outer);
    EXPECT_EQ(inner.frame(), (pf::Rect{40, 20, 20, 10}));  // floor((101-20)/2), floor((51-10)/2)
}

TEST(PVStringDrawing, HeightIsThatOfTheWrappedLinesWithoutABound) {
    const pf::ui::Font font = pf::ui::Font::systemFontOfSize(17);
    // No text at all measures zero, not the height of one empty line.
    EXPECT_EQ(heightWithFont(std::nullopt, font, 200, pf::ui::LineBreakMode::WordWrap), 0);
    EXPECT_EQ(heightWithFont("Word", font, 200, pf::ui::LineBreakMode::WordWrap),
              std::ceil(pf::ui::heightOfLines(font, 1)));
    // Forty words at the width of about one: forty lines, none cut, whatever the mode. Sizes
    // of drawn text round up to whole points.
    std::string words;
    for (int i = 0; i < 40; ++i)
        words += i ? " Word" : "Word";
    // Two points of slack let one word fit but not two, which makes the line count exactly forty.
    const double width = pf::ui::sizeWithFont("Word", font).width + 2;
    for (auto mode : {pf::ui::LineBreakMode::WordWrap, pf::ui::LineBreakMode::TailTruncation}) {
        EXPECT_EQ(heightWithFont(words, font, width, mode),
                  std::ceil(pf::ui::heightOfLines(font, 40)));
    }
}

TEST(PVStringFunctions, DigestsQueriesEscapesAndVersions) {
    // Published test vectors.
    EXPECT_EQ(md5Hash(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hash("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sha1Hash("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1Hash(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    PVQueryContents query = queryContents("x=1&x=2&y");
    // Three pieces but two keys: the repeated "x" gathers both its values, in order.
    EXPECT_EQ(query.size(), 2u);
    EXPECT_EQ(query["x"], (std::vector<std::optional<std::string>>{"1", "2"}));
    // A name without "=" has no value, which is kept apart from the empty string that "h=" gives
    // below.
    EXPECT_EQ(query["y"], (std::vector<std::optional<std::string>>{std::nullopt}));
    // Runs of separators, escapes, and a piece with two "=" skipped.
    query = queryContents("&&a%20b=c%26d;;e=f=g;h=");
    EXPECT_EQ(query.size(), 2u);
    // The query is split before it is unescaped. Decoded first, "%26" would become a separator and
    // cut the value in two.
    EXPECT_EQ(query["a b"], (std::vector<std::optional<std::string>>{"c&d"}));
    EXPECT_EQ(query["h"], (std::vector<std::optional<std::string>>{""}));

    // Escaping works on UTF-8 bytes, so the accented letter becomes two escapes, while "~" passes
    // unchanged.
    EXPECT_EQ(stringByAddingPercentEscapesForURLParameter("a b;/?:@&=+$,é~"),
              "a%20b%3B%2F%3F%3A%40%26%3D%2B%24%2C%C3%A9~");
    EXPECT_EQ(stringByAddingQueryDictionary("http://h/p", {{"k", "a&b"}, {"n", "1"}}),
              "http://h/p?k=a%26b&n=1");
    // The address already has a query, so the new pair is joined with "&" instead of a second "?".
    EXPECT_EQ(stringByAddingQueryDictionary("http://h/p?z=0", {{"k", "v"}}), "http://h/p?z=0&k=v");

    EXPECT_TRUE(versionStringCompare("1.2", "1.2a3") > 0);
    EXPECT_TRUE(versionStringCompare("1.2a3", "1.2") < 0);
    // The numbers after the letter compare as numbers; as text, "10" would sort before "9".
    EXPECT_TRUE(versionStringCompare("1.2a10", "1.2a9") > 0);
    EXPECT_TRUE(versionStringCompare("1.2", "1.2") == 0);
    EXPECT_TRUE(versionStringCompare("1.3a1", "1.2") > 0);

    // An empty string counts as blank, and so does the no-break space in the next check.
    EXPECT_TRUE(isWhitespaceAndNewlines(""));
    EXPECT_TRUE(isWhitespaceAndNewlines(" \n\t\u00a0"));
    EXPECT_FALSE(isWhitespaceAndNewlines(" x "));
}

// What an operation reported, and on which thread.
struct Reports : PVOperationDelegate {
    std::vector<std::string> calls;
    // Once set it stays set, so a single report from another thread is enough to show.
    bool offMainThread = false;
    std::optional<pf::Error> error;
    bool done = false;
    void note(const std::string& call) {
        offMainThread |= !pf::isMainThread();
        calls.push_back(call);
    }
    void operationDidStart(PVOperation&) override { note("start"); }
    void operationDidFinish(PVOperation&) override {
        note("finish");
        done = true;
    }
    void operationDidFail(PVOperation&, const pf::Error& e) override {
        note("fail");
        error = e;
        // The flag that ends the test's pumping is set last, after the call and the error are
        // stored.
        done = true;
    }
};

TEST_F(PVSupportTest, RequestOperationFailsOutsideTwoHundredsAndLoadsBytesAndFiles) {
    vltest::HttpFixture server;
    server.answer("/missing", vltest::Answer{.status = 404, .body = "no such photo"});
    server.answer("/photo", vltest::Answer{.status = 200, .body = "JPEG bytes"});
    vltest::TempContainer container;
    std::string file = container.writeFile("tmp/local.jpg", "bytes on disk");
    pf::OperationQueue queue("test");

    struct Case {
        pf::URL url;
        std::optional<std::string> data;  // nullopt: fails with -1008
    };
    std::vector<Case> cases = {
        {*pf::URL::parse(server.url("/missing")), std::nullopt},
        {*pf::URL::parse(server.url("/photo")), "JPEG bytes"},
        {pf::URL::fileURL(file), "bytes on disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.absoluteString());
        Reports reports;
        int blockFinished = 0;
        // Atomic, so the count holds even if the block runs on the operation's own thread.
        std::atomic<int> willFinish{0};
        auto operation = std::make_shared<PVNetworkRequestOperation>(c.url);
        operation->setDelegate(&reports);
        operation->setDidFinishBlock([&](PVOperation&) { ++blockFinished; });
        operation->setWillFinishBlock([&](PVOperation&) { ++willFinish; });
        // The delegate and both blocks are in place before this, since the operation may start as
        // soon as it is queued.
        queue.addOperation(operation);
        // The reports are expected on the main thread, so the test keeps it turning here instead
        // of blocking it.
        ASSERT_TRUE(pumpUntilEvent([&] { return reports.done; }));
        EXPECT_FALSE(reports.offMainThread);
        if (c.data) {
            EXPECT_EQ(reports.calls, (std::vector<std::string>{"start", "finish"}));
            EXPECT_EQ(operation->data(), *c.data);
            EXPECT_EQ(blockFinished, 1);
            EXPECT_EQ(willFinish, 1);
        } else {
            EXPECT_EQ(reports.calls, (std::vector<std::string>{"start", "fail"}));
            ASSERT_TRUE(reports.error);
            EXPECT_TRUE(reports.error->is(pf::kURLErrorDomain, -1008));
            EXPECT_TRUE(operation->lastError()->is(pf::kURLErrorDomain, -1008));
            EXPECT_EQ(operation->data(), "");
            // The will-finish block belongs to success only; a failed operation does not call it.
            EXPECT_EQ(willFinish, 0);
        }
        // The final report can arrive before the operation has ended. The delegate and the
        // counters are locals it points to, so they must not go out of scope until it is over.
        operation->waitUntilFinished();
    }
    // The 404 did deliver its bytes: the failure is the status's, not the transfer's.
    EXPECT_EQ(server.requestCount(), 2u);
}

}  // namespace
