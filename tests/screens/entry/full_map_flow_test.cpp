// From the reader to the full map and back: the strip's map opens it (pushed on the phone, in a
// form sheet over the split view on the tablet), "Show in Maps" opens the web map search of the
// place, and its own button returns to the reader.
#include "ReaderScene.h"
#include "app/settings/SettingsManager.h"
#include "platform/map/MapSettings.h"
#include "platform/map/TileCache.h"
#include "screens/entry/EntryDisplayMetadata.h"
#include "screens/entry/FullMapViewController.h"
#include "tests/fakes/TileServer.h"
#include "widgets/NavButton.h"

using namespace readertest;
using pf::Value;

namespace {

// Sends the map's tile requests to the test server. The template is a plain field because the
// server's address is known only once the fixture has started it.
class FlowMapSettings : public pf::MapSettings {
  public:
    std::string tileURLTemplate() const override { return tileTemplate; }
    std::string attribution() const override { return "Tiles: test server"; }
    std::string tileTemplate;
};

class FullMapFlowTest : public ReaderTest {
  protected:
    // Cached tiles are dropped first, so those loaded by an earlier test can't stand in for
    // requests to this test's server. The template is filled in before the settings are installed.
    explicit FullMapFlowTest(bool pad = false) : ReaderTest(pad) {
        pf::TileMemoryCache::shared().removeAll();
        mapSettings.tileTemplate = tiles.tileTemplate();
        pf::MapSettings::install(&mapSettings);
        SettingsManager::setWebMapSearchAddress("https://maps.example.org/search");
    }
    // The reader goes while the map settings are still installed. They must then be uninstalled,
    // because the installed pointer refers to a member that is destroyed right after this body.
    ~FullMapFlowTest() override {
        reader.reset();
        pf::MapSettings::install(nullptr);
    }

    // Opens the reader on a placed entry and taps its strip's map.
    std::shared_ptr<FullMapViewController> openFullMap() {
        std::string uuid = addEntry("Lunch by the river", pf::Date(410000000.0));
        auto f = file(uuid);
        f->setLocation(Value::Dictionary{{"Place Name", Value("Café de Flore")},
                                         {"Locality", Value("Paris")},
                                         {"Country", Value("France")},
                                         {"Latitude", Value(48.854)},
                                         {"Longitude", Value(2.3325)}});
        pf::Error error;
        // The entry is saved and indexed before its row is asked for; the tablet branch builds the
        // reader from that row.
        EXPECT_TRUE(journal.index()->saveEntryFile(*f, &error));
        journal.waitForIndexing();
        // A split view exists only on the tablet. There the reader is made by hand and set as the
        // second pane beside the navigation; on the phone the scene's own helper opens it.
        if (split) {
            reader = std::make_shared<EntryDisplayManagingController>(std::nullopt);
            reader->delegate = &recordingPane;
            reader->updateControllerWithEntry(row(uuid));
            split->setViewControllers({navigation, reader});
            settle();
        } else {
            reader = openReader(uuid);
        }
        EXPECT_TRUE(pageShown(*reader));
        EntryDisplayMetadata& strip = reader->currentEntryController->metadata();
        // The strip's map has to be visible and laid out before its button's middle is computed,
        // or the tap could miss it.
        strip.setLocationMapVisible(true, false);
        settle();
        pf::ui::Button& mapButton = strip.mapBtn();
        pf::Rect b = mapButton.bounds();
        tap(*window, mapButton.convertPointToView({b.width / 2, b.height / 2}, nullptr));
        settle();
        // On the tablet the map is the top screen inside the presented navigation controller; on
        // the phone it is on top of the navigation stack. If nothing opened on the tablet, this
        // stays null and the expectation below fails without a crash.
        ViewController* shown = split ? split->presentedViewController() : nullptr;
        if (auto* sheet = dynamic_cast<pf::ui::NavigationController*>(shown)) {
            shown = sheet->topViewController();
        } else if (!split) {
            shown = navigation->topViewController();
        }
        auto* map = dynamic_cast<FullMapViewController*>(shown);
        EXPECT_TRUE(map) << "the full map is on top";
        // The result shares ownership with the controller that shows the map, so a test can still
        // use it after the map is closed. The static cast is sound because the dynamic cast above
        // has already proved the type.
        return map ? std::static_pointer_cast<FullMapViewController>(map->shared_from_this())
                   : nullptr;
    }
    void tapButton(NavButton& button) {
        pf::Rect b = button.btn().bounds();
        tap(*window, button.btn().convertPointToView({b.width / 2, b.height / 2}, nullptr));
        settle();
    }

    // Declared before the tile server, which is built on it; members are destroyed in reverse, so
    // the tile server goes first.
    vltest::HttpFixture http;
    vltest::TileServer tiles{http};
    FlowMapSettings mapSettings;
    std::shared_ptr<EntryDisplayManagingController> reader;
    RecordingPane recordingPane;
};

class FullMapFlowTabletTest : public FullMapFlowTest {
  protected:
    FullMapFlowTabletTest() : FullMapFlowTest(true) {}
};

TEST_F(FullMapFlowTest, ThePhonePushesTheMapAndEntryGoesBackToTheReader) {
    auto map = openFullMap();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->mapView().annotations()[0]->title(), "Café de Flore");
    // The picture is taken only when no tile is outstanding; otherwise it would depend on how fast
    // the tiles load.
    ASSERT_TRUE(pumpUntilEvent([&] { return map->mapView().tilesPending() == 0; }));
    picture(*window, "phone-flow-full-map");
    tapButton(*map->mapsButton());
    // The search text is "Café de Flore, Paris, France", escaped byte by byte: é becomes %C3%A9,
    // each comma %2C and each space %20. The pin's title above is the place name alone.
    EXPECT_EQ(
        urlOpener->openedURLs(),
        (std::vector<std::string>{
            "https://maps.example.org/search?q=Caf%C3%A9%20de%20Flore%2C%20Paris%2C%20France"}));
    tapButton(*map->doneButton());
    // Compared by address: it must be the same reader that was left, not a new one for the same
    // entry.
    EXPECT_EQ(navigation->topViewController(), reader.get());
}

// The phone test checks the exact address; here it is enough that the button in the sheet opens
// one.
TEST_F(FullMapFlowTabletTest, TheTabletShowsASheetThatDoneCloses) {
    auto map = openFullMap();
    ASSERT_TRUE(map);
    ASSERT_TRUE(split->presentedViewController());
    EXPECT_EQ(split->presentedViewController()->modalPresentationStyle,
              pf::ui::ModalPresentationStyle::FormSheet);
    ASSERT_TRUE(pumpUntilEvent([&] { return map->mapView().tilesPending() == 0; }));
    picture(*window, "tablet-flow-full-map");
    tapButton(*map->mapsButton());
    EXPECT_EQ(urlOpener->openedURLs().size(), 1u);
    tapButton(*map->doneButton());
    EXPECT_EQ(split->presentedViewController(), nullptr);
    // Closing the sheet must leave the split view as it was, with the same reader in its last
    // pane.
    EXPECT_EQ(split->viewControllers().back().get(), reader.get());
}

}  // namespace
