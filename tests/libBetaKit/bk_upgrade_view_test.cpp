// The update card: its strip and card layout, the room rule for the release notes, the
// install button (https only, once), and the icon decoded within its bounds.
#include <gtest/gtest.h>

#include <cmath>

#include "libBetaKit/BKIconImage.h"
#include "libBetaKit/BKUpgradeView.h"
#include "platform/graphics/Image.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Label.h"
#include "tests/fakes/BetaService.h"
#include "tests/kits/KitWait.h"
#include "tests/libBetaKit/BKServiceLink.h"
#include "tests/libBetaKit/BetaScreensTest.h"
#include "tests/support/RunLoopPump.h"

using pf::Rect;
using namespace pf::ui;

namespace {

// The view starts at y 44 in its parent, while the frames checked below count from the view's own
// corner. The card is inset by 15 at the sides, 35 above and 15 below: 320 - 30 = 290 wide and 436
// - 50 = 386 high.
const Rect kBody{0, 44, 320, 436};

// The icon's URL is left at its default here. The download tests fill it in themselves.
BKUpgradeOffer sampleOffer(std::string notes = "Faster sync.") {
    BKUpgradeOffer offer;
    offer.appName = "Vorlin";
    offer.version = "2.0 (210)";
    offer.releaseNotes = std::move(notes);
    offer.plistUrl = "https://beta.test/install/vorlin.plist";
    offer.releaseDate = "2026-12-01";
    offer.companyName = "Vorlin Labs";
    offer.size = "12.4 MB";
    offer.builtFor = "iPhone";
    return offer;
}

// Every label on the card with its frame.
std::vector<std::pair<std::string, Rect>> labelsOf(const View& card) {
    std::vector<std::pair<std::string, Rect>> out;
    // This looks at direct subviews and keeps their order, so a comparison with its result checks
    // the order of the labels as well as their text and place.
    for (const auto& v : card.subviews())
        if (auto* label = dynamic_cast<Label*>(v.get()))
            out.emplace_back(label->text(), label->frame());
    return out;
}

// The picture has a single colour because the tests look at its dimensions and never at its
// pixels.
std::vector<uint8_t> pngBytes(int width, int height) {
    auto image = pf::Image::imageWithPixels(width, height, pf::PixelFormat::RGB, [](int, int) {
        return pf::Color{200, 40, 40, 255};
    });
    return *image->PNGRepresentation();
}

class UpgradeViewTest : public vltest::BetaScreensTest {};

}  // namespace

TEST_F(UpgradeViewTest, StripCardAndLabelsStandWhereTheyShould) {
    BKUpgradeView view(kBody, sampleOffer());
    View& card = view.card();
    EXPECT_EQ(card.frame(), (Rect{15, 35, 290, 386}));
    EXPECT_EQ(card.cornerRadius(), 15);
    EXPECT_EQ(view.iconHolder().frame(), (Rect{12, 10, 60, 60}));
    EXPECT_EQ(view.installButton().frame(), (Rect{200, 45, 80, 25}));
    // The company, size and device rows are placed from the card's lower edge, so they are written
    // relative to its height: the company row stands at 386 - 63 = 323.
    double h = 386;
    std::vector<std::pair<std::string, Rect>> expected{
        {"Vorlin", {82, 10, 190, 20}},        {"Version:", {82, 40, 41, 15}},
        {"2.0 (210)", {123, 40, 80, 15}},     {"Released:", {82, 55, 48, 15}},
        {"2026-12-01", {130, 55, 80, 15}},    {"Release Notes:", {12, 90, 80, 10}},
        {"Company:", {40, h - 63, 50, 10}},   {"Vorlin Labs", {95, h - 63, 195, 10}},
        {"Size:", {40, h - 48, 50, 10}},      {"12.4 MB", {95, h - 48, 195, 10}},
        {"Built For:", {40, h - 33, 50, 10}}, {"iPhone", {95, h - 33, 195, 10}},
    };
    // The whole list is compared, so a label that is added, removed or moved to another place
    // among the subviews fails here too.
    EXPECT_EQ(labelsOf(card), expected);
    for (const auto& v : card.subviews()) {
        if (auto* label = dynamic_cast<Label*>(v.get()); label && label->text() == "Size:") {
            EXPECT_EQ(label->textAlignment(), TextAlignment::Right);
        }
    }
    // The two rules.
    std::vector<Rect> rules;
    // Comparing typeid for equality picks plain View objects and leaves out labels, buttons and
    // other derived views, which a dynamic_cast would let through.
    for (const auto& v : card.subviews())
        if (const View& view = *v; typeid(view) == typeid(View))
            rules.push_back(v->frame());
    // The notes lie between these rules, from below y 79 down to 386 - 75 = 311.
    EXPECT_EQ(rules, (std::vector<Rect>{{0, 79, 290, 2}, {0, h - 75, 290, 2}}));

    // The strip: installed version and the "Update" mark.
    View& strip = *view.subviews().at(1);  // over the background picture
    EXPECT_EQ(strip.frame(), (Rect{0, 0, 320, 20}));
    auto stripLabels = labelsOf(strip);
    ASSERT_EQ(stripLabels.size(), 2u);
    // rfind with position 0 asks whether the text starts with the prefix. The version after it is
    // not checked.
    EXPECT_EQ(stripLabels[0].first.rfind("Installed Version: ", 0), 0u);
    EXPECT_EQ(stripLabels[0].second, (Rect{25, 5, 253, 10}));
    EXPECT_EQ(stripLabels[1], (std::pair<std::string, Rect>{"Update", {280, 5, 35, 10}}));
}

TEST_F(UpgradeViewTest, MissingFieldsLeaveTheirLabelsEmpty) {
    BKUpgradeView view(kBody, BKUpgradeOffer{});
    for (const auto& [text, frame] : labelsOf(view.card())) {
        // The value labels are told apart by position: x 123 is the version, 130 the date, 95 the
        // three lower rows, and y 10 the app's name. The captions beside them keep their text and
        // are passed over.
        if (frame.x == 123 || frame.x == 130 || frame.x == 95 || frame.y == 10) {
            EXPECT_EQ(text, "") << frame.x << "," << frame.y;
        }
    }
}

TEST_F(UpgradeViewTest, ShortNotesFillTheRoomWithoutScrolling) {
    BKUpgradeView view(kBody, sampleOffer("Faster sync.\nFixed the calendar."));
    EXPECT_FALSE(view.isScrollEnabled());
    EXPECT_EQ(view.card().frame().height, 386);
    // Short notes get the whole room, the card's height less 185, which is 201 here. They end at
    // 98 + 201 = 299, above the lower rule at 311.
    EXPECT_EQ(view.releaseNotesView().frame(), (Rect{4, 98, 266, 386 - 185}));
    EXPECT_EQ(view.contentSize(), (pf::Size{320, 436}));
}

TEST_F(UpgradeViewTest, LongNotesGrowTheCardAndTheContentAlike) {
    std::string notes;
    for (int i = 1; i <= 40; ++i)
        notes += "- Change number " + std::to_string(i) + " to the sync engine\n";
    // The test measures the text itself, in a width of 290 - 48 = 242 and with a height too large
    // to limit it. The font and width have to match those the view measures with, or the expected
    // sizes drift apart.
    Font font = Font::fontWithName("Helvetica", 10);
    double needed = sizeWithFont(notes, font, {290 - 48, 1e7}).height;
    // Without this the notes might fit after all, and the test would no longer reach the growing
    // layout.
    ASSERT_GT(needed, 386 - 185);
    // The card grows by the needed height less 137, rounded down. Notes of 480.5 would give 343,
    // so a card of 386 + 343 = 729 and content of 436 + 343 = 779.
    double growth = std::floor(needed - 137);
    BKUpgradeView view(kBody, sampleOffer(notes));
    EXPECT_TRUE(view.isScrollEnabled());
    EXPECT_EQ(view.card().frame(), (Rect{15, 35, 290, 386 + growth}));
    EXPECT_EQ(view.contentSize(), (pf::Size{320, 436 + growth}));
    EXPECT_EQ(view.releaseNotesView().frame(), (Rect{4, 98, 266, needed}));
    // The lower part follows the grown card, below the notes.
    auto labels = labelsOf(view.card());
    // The last label is the "Built For" value, 33 above the card's lower edge, so it shows that
    // the bottom rows moved along with the growth.
    EXPECT_EQ(labels.back().second.y, 386 + growth - 33);
    // With notes of 480.5 the text ends at 578.5 and the lower rule stands at 729 - 75 = 654.
    // Rounding down takes less than one point from that gap.
    EXPECT_LT(98 + needed, 386 + growth - 75);
}

TEST_F(UpgradeViewTest, InstallOpensAnHttpsLinkOnce) {
    auto view = std::make_shared<BKUpgradeView>(kBody, sampleOffer());
    auto window = std::make_shared<Window>();
    window->addSubview(view);
    window->makeKeyAndVisible();
    // The first tap marks an upgrade as in progress, and the second finds the mark and does
    // nothing: one URL is opened and one "true" is reported.
    tapView(view->installButton());
    tapView(view->installButton());
    EXPECT_EQ(urlOpener->openedURLs(),
              std::vector<std::string>{"https://beta.test/install/vorlin.plist"});
    EXPECT_EQ(upgrading, std::vector<bool>{true});
    EXPECT_TRUE(BKUpgradeView::upgradeInProgress());
    // A new card clears the flag.
    BKUpgradeView other(kBody, sampleOffer());
    // The flag belongs to the class and not to a card. Building another card clears it even though
    // the first one is still on screen.
    EXPECT_FALSE(BKUpgradeView::upgradeInProgress());
}

TEST_F(UpgradeViewTest, ALinkTheDesktopRefusesCanBeTriedAgain) {
    // With no scheme to open, the press reports true and then takes it back with false. The flag
    // is down again, so the same card can be pressed once more after the scheme is allowed.
    urlOpener->setOpenableSchemes({});
    BKUpgradeView view(kBody, sampleOffer());
    view.upgradePressed();
    EXPECT_FALSE(BKUpgradeView::upgradeInProgress());
    EXPECT_EQ(upgrading, (std::vector<bool>{true, false})) << "no session held open for it";
    urlOpener->setOpenableSchemes({"https"});
    view.upgradePressed();
    EXPECT_TRUE(BKUpgradeView::upgradeInProgress());
    // The refused attempt is not recorded as opened, so the one entry comes from the second press.
    EXPECT_EQ(urlOpener->openedURLs().size(), 1u);
}

TEST_F(UpgradeViewTest, OnlyHttpsLinksGoToTheDesktop) {
    // The opener would accept http, file and itms-services here, so it has to be the card's own
    // check that holds those links back.
    urlOpener->setOpenableSchemes({"http", "https", "file", "itms-services"});
    for (const char* link : {"http://beta.test/a.plist", "file:///etc/passwd",
                             "itms-services://?action=download-manifest", "javascript:alert(1)", "",
                             "beta.test/a.plist"}) {
        BKUpgradeOffer offer = sampleOffer();
        offer.plistUrl = link;
        BKUpgradeView view(kBody, offer);
        view.upgradePressed();
        EXPECT_FALSE(BKUpgradeView::upgradeInProgress()) << link;
    }
    EXPECT_TRUE(urlOpener->openedURLs().empty());
    // These links are turned down before anything is reported, unlike a link the opener refuses,
    // which reports true and then false.
    EXPECT_TRUE(upgrading.empty());
    // Each of the six refused links leaves one log line.
    ASSERT_EQ(logLines.size(), 6u);
    EXPECT_EQ(logLines[0].rfind("BetaKit: ", 0), 0u);
}

TEST_F(UpgradeViewTest, TheIconIsShownOnlyWhenItIsAnImageWithinBounds) {
    BKUpgradeView view(kBody, sampleOffer());
    auto good = pngBytes(57, 57);
    view.imageDownloaded(good);
    ASSERT_NE(view.iconHolder().image(), nullptr);
    EXPECT_EQ(view.iconHolder().image()->size(), (pf::Size{57, 57}));
    // The card hands out the same image object that the holder shows, not a second decoding of it.
    EXPECT_EQ(view.applicationIcon(), view.iconHolder().image());

    // The wide picture is just 4 high, so its width alone is over the bound. The cut PNG keeps its
    // first 40 bytes, which still include the complete 33 bytes of signature and header. Its
    // dimensions can be read, and the failure comes from the missing pixel data.
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
    } cases[] = {
        {"empty", {}},
        {"html", {'<', 'h', 't', 'm', 'l', '>'}},
        {"too wide", pngBytes(1025, 4)},
        {"cut png", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
    };
    for (const auto& c : cases) {
        // A new card for each case, so that an icon left by an earlier one cannot hide or fake a
        // result.
        BKUpgradeView fresh(kBody, sampleOffer());
        fresh.imageDownloaded(c.body);
        EXPECT_EQ(fresh.iconHolder().image(), nullptr) << c.what;
    }
}

TEST(BKIconImage, HeaderDimensionsOfPngAndJpeg) {
    // Width and height differ, so swapping them would be noticed. That matters most for JPEG,
    // whose frame header stores the height before the width.
    auto png = pngBytes(33, 21);
    auto dims = BKImageHeaderDimensions(png);
    ASSERT_TRUE(dims);
    EXPECT_EQ(dims->width, 33);
    EXPECT_EQ(dims->height, 21);
    auto jpegImage = pf::Image::imageWithPixels(70, 20, pf::PixelFormat::RGB, [](int, int) {
        return pf::Color{1, 2, 3, 255};
    });
    auto jpeg = *jpegImage->JPEGRepresentation(0.8);
    dims = BKImageHeaderDimensions(jpeg);
    ASSERT_TRUE(dims);
    EXPECT_EQ(dims->width, 70);
    EXPECT_EQ(dims->height, 20);
    // A JPEG that declares a huge frame is refused before decoding.
    std::vector<uint8_t> bomb{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0xFF, 0xFF, 0xFF, 0xFF};
    // The padding completes the 17-byte frame segment, so the header is not turned down merely for
    // being cut short.
    bomb.resize(64, 0);
    EXPECT_EQ(BKIconImage(bomb, 1 << 20, 1024), nullptr);
    // A JPEG that ends before its frame header and a format other than PNG or JPEG both give no
    // dimensions.
    EXPECT_FALSE(BKImageHeaderDimensions(std::vector<uint8_t>{0xFF, 0xD8, 0xFF}));
    EXPECT_FALSE(BKImageHeaderDimensions(std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'}));
}

namespace {

// The card on screen with the beta service's stand-in on loopback TLS.
class IconDownloadTest : public vltest::BetaScreensTest {
  protected:
    std::shared_ptr<BKUpgradeView> cardWithIcon(const std::string& iconUrl) {
        BKUpgradeOffer offer = sampleOffer();
        offer.iconUrl = iconUrl;
        // Creating the card is what starts the download, so the service's answers have to be
        // registered before this is called.
        return BKUpgradeView::make(kBody, offer);
    }

    vltest::BetaService service;
    // The link refers to the service, so it is declared after it: it is built second and destroyed
    // first.
    vltest::BKServiceLink link{service};
};

}  // namespace

TEST_F(IconDownloadTest, TheServicesIconArrivesInTheHolder) {
    std::vector<uint8_t> png = pngBytes(60, 60);
    service.fixture().answer(
        "/icons/vorlin.png",
        vltest::Answer{.body = std::string(png.begin(), png.end()), .contentType = "image/png"});
    auto card = cardWithIcon(service.fixture().url("/icons/vorlin.png"));
    // The icon arrives asynchronously, so the run loop has to turn until it is there. A timeout
    // stops the test here, before the next line would use a null image.
    ASSERT_TRUE(vltest::pumpUntil([&] { return card->iconHolder().image() != nullptr; },
                                  vltest::kKitSafetyNetSeconds));
    EXPECT_EQ(card->iconHolder().image()->size(), (pf::Size{60, 60}));
}

TEST_F(IconDownloadTest, IconsThatCannotBeHadLeaveTheHolderEmpty) {
    service.fixture().answer("/icons/page.html",
                             vltest::Answer{.body = "<html></html>", .contentType = "text/html"});
    service.fixture().answer("/icons/gone.png", vltest::Answer{.status = 404});
    std::vector<std::shared_ptr<BKUpgradeView>> cards{
        cardWithIcon(service.fixture().url("/icons/page.html")),
        cardWithIcon(service.fixture().url("/icons/gone.png")),
        // Plain http leaves this machine: not fetched.
        cardWithIcon("http://icons.example.invalid/vorlin.png"),
        cardWithIcon("not a url"),
    };
    // An empty holder proves nothing while a request is still running. The test waits until no
    // connection is active and then drains the main queue, so that a late delivery would still be
    // seen.
    EXPECT_TRUE(vltest::pumpUntil([] { return pf::URLConnection::activeCount() == 0; },
                                  vltest::kKitSafetyNetSeconds));
    vltest::pumpMainQueue();
    for (const auto& card : cards)
        EXPECT_EQ(card->iconHolder().image(), nullptr);
}
