// The reading page without the engine: the page and style block, the placeholders for each
// device, photo and orientation, the style sheets of the resources, the rest offsets, the
// anchor script's quoting, and what each kind of navigation leads to.
#include <gtest/gtest.h>

#include "app/settings/SettingsManager.h"
#include "platform/ui/Device.h"
#include "platform/ui/URLOpener.h"
#include "screens/entry/EntryLinks.h"
#include "screens/entry/EntryPage.h"
#include "tests/support/TempContainer.h"

namespace {

using EntryPage::Metrics;
using Kind = EntryLinkDecision::Kind;
using Nav = pf::ui::WebViewNavigationType;

TEST(EntryPage, PageAndStyleBlockAreExact) {
    EXPECT_EQ(EntryPage::pageHTML("<style>s</style>", "<p>x</p>"),
              "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html><head><style>s</style>"
              "</head><body id='body'><p>x</p></body></html>");
    // Default metrics describe a phone with a 16 pixel font, which is where the 16 in the expected
    // block comes from.
    Metrics phone;
    EXPECT_EQ(EntryPage::styleBlock("a{font-size:<fontsize>px}", std::string("b{}"), phone),
              "<style type=\"text/css\" media=\"screen\">a{font-size:16px}</style>"
              "<style type=\"text/css\" media=\"screen\">b{}</style>");
    // A missing selected sheet leaves its element empty; the page still gets one.
    EXPECT_EQ(EntryPage::styleBlock("a{}", std::nullopt, phone),
              "<style type=\"text/css\" media=\"screen\">a{}</style>"
              "<style type=\"text/css\" media=\"screen\"></style>");
}

TEST(EntryPage, PlaceholdersForEachDevicePhotoAndWidth) {
    // The padding placeholder appears twice, to show that every occurrence is replaced and not
    // just the first.
    const std::string sheet =
        "<fontsize>|<hpadding>|<vpadding>|<screenwidth>|<videoheight>|<hpadding>";
    struct Case {
        bool pad, photo;
        double width, font;
        const char* expected;
    } cases[] = {
        {false, true, 320, 16, "16|16|6|288|162|16"},   // phone portrait
        {false, false, 480, 16, "16|16|6|448|252|16"},  // phone landscape
        {false, false, 320, 22, "22|16|6|288|162|16"},
        {true, true, 768, 17, "17|47|6|674|379|47"},     // tablet portrait, photo
        {true, false, 768, 17, "17|47|21|674|379|47"},   // tablet portrait, no photo
        {true, false, 1024, 17, "17|47|21|930|523|47"},  // tablet landscape
        {true, true, 703, 17, "17|47|6|609|343|47"},     // beside the list
    };
    // The screen width is the page width less the padding on both sides, and the video height is
    // 9/16 of that, rounded to the nearest whole: 320 - 32 = 288 gives 162, and 703 - 94 = 609
    // gives 342.56, so 343. The vertical padding is 21 on a tablet without a photo and 6
    // otherwise.
    for (const Case& c : cases) {
        Metrics m{c.pad, c.photo, c.width, c.font};
        EXPECT_EQ(EntryPage::fillPlaceholders(sheet, m), c.expected)
            << "pad " << c.pad << " photo " << c.photo << " width " << c.width;
    }
}

TEST(EntryPage, ResourceSheetsForEveryStyle) {
    vltest::TempContainer container;
    auto main = EntryPage::readStyleSheet("Vorlin");
    ASSERT_TRUE(main);
    // The main sheet has to contain every placeholder, because one that is missing would silently
    // drop that measure from the page.
    for (const char* placeholder :
         {"<fontsize>", "<hpadding>", "<vpadding>", "<screenwidth>", "<videoheight>"}) {
        EXPECT_NE(main->find(placeholder), std::string::npos) << placeholder;
    }
    EXPECT_TRUE(EntryPage::readStyleSheet("Vorlin-Helvetica"));
    EXPECT_FALSE(EntryPage::readStyleSheet("No-Such-Sheet"));
    // A name containing a path is refused, although the plain name Vorlin is found.
    EXPECT_FALSE(EntryPage::readStyleSheet("../styles/Vorlin"));
    // Each key the settings accept must lead to a sheet name, and that name to a sheet in the
    // resources.
    for (const char* key :
         {"Anonymous Pro", "Avenir", "Baskerville", "Courier New", "Futura", "Helvetica Neue",
          "Helvetica Neue Light", "Hoefler Text", "Lato", "Snell Roundhand"}) {
        SettingsManager::setStyleSheetKey(key);
        auto name = SettingsManager::styleSheetName();
        ASSERT_TRUE(name) << key;
        EXPECT_TRUE(EntryPage::readStyleSheet(*name)) << *name;
    }
    // The block from the settings fills the main sheet and adds the chosen one.
    SettingsManager::setStyleSheetKey("Baskerville");
    // 19 differs from the default of 16, so finding it in the block shows that the size was really
    // filled in.
    SettingsManager::setFontSize(19);
    std::string block = EntryPage::styleBlockFromSettings(Metrics{false, false, 320, 19});
    EXPECT_NE(block.find("font-size: 19px"), std::string::npos);
    EXPECT_NE(block.find("Baskerville"), std::string::npos);
    EXPECT_EQ(block.find("<fontsize>"), std::string::npos);
}

TEST(EntryPage, ShortTextCountsUTF16Units) {
    // An entry without any text counts as short.
    EXPECT_TRUE(EntryPage::isShortText(std::nullopt));
    EXPECT_TRUE(EntryPage::isShortText(std::string(99, 'a')));
    EXPECT_FALSE(EntryPage::isShortText(std::string(100, 'a')));
    // An emoji counts two units, an accented letter one.
    EXPECT_TRUE(EntryPage::isShortText(std::string(97, 'a') + "\xF0\x9F\x98\x80"));
    EXPECT_FALSE(EntryPage::isShortText(std::string(98, 'a') + "\xF0\x9F\x98\x80"));
    // 98 letters and one accented letter make 99 units but 100 bytes, so counting bytes would give
    // the wrong answer here.
    EXPECT_TRUE(EntryPage::isShortText(std::string(98, 'a') + "\xC3\xA9"));
}

TEST(EntryPage, RestOffsetTableAndShortPhotos) {
    struct Row {
        bool pad, landscape, shortText;
        double normal, full;
    } rows[] = {
        {false, false, false, -216, -390}, {false, false, true, -260, -410},
        {false, true, false, -178, -250},  {false, true, true, -178, -250},
        {true, false, false, -600, -600},  {true, false, true, -800, -800},
        {true, true, false, -400, -400},   {true, true, true, -500, -500},
    };
    // The last argument selects the full column. On the phone the text length matters in portrait
    // but not in landscape; on the tablet it matters in both, and the full offset equals the
    // normal one.
    for (const Row& r : rows) {
        EXPECT_EQ(EntryPage::tableMetaOffset(r.pad, r.landscape, r.shortText, false), r.normal);
        EXPECT_EQ(EntryPage::tableMetaOffset(r.pad, r.landscape, r.shortText, true), r.full);
    }
    // A photo lower than the table's offset limits it to one point less than the photo's height:
    // 200 gives -199. From 216 upwards the table value stands.
    EXPECT_EQ(EntryPage::metaOffsetForPhoto(-216, 200), -199);
    EXPECT_EQ(EntryPage::metaOffsetForPhoto(-216, 216), -216);
    EXPECT_EQ(EntryPage::metaOffsetForPhoto(-216, 427), -216);
}

TEST(EntryPage, AnchorScriptQuotesTheFragment) {
    std::string script = EntryPage::anchorRectScript("fn:1");
    EXPECT_NE(script.find("getElementById(\"fn:1\")"), std::string::npos) << script;
    // A fragment that tries to close the literal stays inside it.
    script = EntryPage::anchorRectScript("a');document.title='x';(\"");
    // Both kinds of quote are escaped, the single one as a Unicode escape and the double one with
    // a backslash, so the fragment cannot end the string literal early.
    EXPECT_NE(script.find("getElementById(\"a\\u0027);document.title=\\u0027x\\u0027;(\\\"\")"),
              std::string::npos)
        << script;
    script = EntryPage::anchorRectScript("x</script>\n");
    // The closing tag must not appear literally, since an HTML parser would end a script element
    // there, and a raw line break would end the string literal.
    EXPECT_EQ(script.find("</script>"), std::string::npos);
    EXPECT_EQ(script.find('\n'), std::string::npos);
}

TEST(EntryLinks, EachNavigationKind) {
    // The page's own address decides what an anchor is: a link to the same address with a fragment
    // stays inside the entry.
    const pf::URL page = *pf::URL::parse("about:blank");
    auto decide = [&](const std::string& url, Nav type) {
        return decideEntryLink(*pf::URL::parse(url), page, type);
    };
    struct Case {
        const char* url;
        Nav type;
        Kind kind;
        const char* value;
    } cases[] = {
        {"about:blank", Nav::Other, Kind::Load, ""},
        {"about:blank#fn1", Nav::LinkClicked, Kind::Anchor, "fn1"},
        {"about:blank#caf%C3%A9", Nav::LinkClicked, Kind::Anchor, "caf\xC3\xA9"},
        {"about:blank#", Nav::LinkClicked, Kind::Ignore, ""},
        {"about:blank#__VORLIN_DUMMY_ANCHOR", Nav::LinkClicked, Kind::Ignore, ""},
        {"vorlin://tags?name=Caf%C3%A9", Nav::LinkClicked, Kind::Tag, "Caf\xC3\xA9"},
        {"vorlin://tags?name=Caf%C3%A9", Nav::Other, Kind::Tag, "Caf\xC3\xA9"},
        {"vorlin://tags", Nav::LinkClicked, Kind::Ignore, ""},
        {"vorlin://new", Nav::LinkClicked, Kind::Open, "vorlin://new"},
        {"http://example.org/a", Nav::LinkClicked, Kind::Open, "http://example.org/a"},
        {"mailto:me@example.org", Nav::LinkClicked, Kind::Open, "mailto:me@example.org"},
        // Nothing opens or loads over the entry without a click.
        {"http://example.org/a", Nav::Other, Kind::Ignore, ""},
        {"http://example.org/a", Nav::FormSubmitted, Kind::Ignore, ""},
        {"about:blank#fn1", Nav::Other, Kind::Anchor, "fn1"},
    };
    // Anchors and tags are recognised with or without a click, and their values are
    // percent-decoded, so caf%C3%A9 arrives as UTF-8 bytes. Opening an outside address takes a
    // click and passes the URL on unchanged. An empty fragment, the dummy anchor and a tag link
    // without a name lead nowhere.
    for (const Case& c : cases) {
        EntryLinkDecision d = decide(c.url, c.type);
        EXPECT_EQ(d.kind, c.kind) << c.url;
        EXPECT_EQ(d.value, c.value) << c.url;
    }
}

TEST(EntryLinks, OnlyKnownSchemesGoToTheSystem) {
    // This opener claims http alone, yet https, mailto and vorlin addresses pass below, so those
    // schemes do not depend on what the system says it can open.
    auto opener = std::make_shared<pf::RecordingURLOpener>(std::set<std::string>{"http"});
    pf::URLOpener::install(opener);
    for (const char* url :
         {"http://example.org", "https://example.org", "mailto:me@example.org", "vorlin://new"}) {
        EXPECT_TRUE(systemMayOpenEntryLink(url)) << url;
    }
    for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x",
                            "sms:555", "twitter:@someone"}) {
        EXPECT_FALSE(systemMayOpenEntryLink(url)) << url;
    }
    // The twitter address was refused a moment ago and passes now, because for this scheme the
    // answer follows what the installed opener can open.
    opener->setOpenableSchemes({"http", "twitter"});
    EXPECT_TRUE(systemMayOpenEntryLink("twitter:@someone"));
}

}  // namespace
