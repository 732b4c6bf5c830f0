// The metadata strip below the reader's text: the date row, the place row with its map and
// weather, the tag row, their heights and lines, the automatic map, the map's centring and pin,
// and the tag actions, on a real journal with the fake tile server behind the map.
#include <cmath>

#include "ReaderScene.h"
#include "VLCore/CoreData/VLTag.h"
#include "app/settings/SettingsManager.h"
#include "platform/foundation/Calendar.h"
#include "platform/map/MapSettings.h"
#include "platform/map/TileCache.h"
#include "platform/ui/Font.h"
#include "screens/entry/EntryDisplayMetadata.h"
#include "screens/entry/ReadTagListView.h"
#include "tests/fakes/TileServer.h"

using namespace readertest;
using pf::Value;

namespace {

// A tag row of a fixed open height, so heights can be checked without chip layout.
class FixedTagRow : public EntryMetadataTagRow {
  public:
    // The clear background lets the strip behind the row show through, so a picture can still find
    // the separator line at 60.5 that falls inside a row placed at y 60.
    explicit FixedTagRow(double openHeight) : openHeight_(openHeight) {
        view_->setBackgroundColor(pf::ui::Color::clear());
    }
    std::shared_ptr<pf::ui::View> view() override { return view_; }
    // Keeps the names of the latest call alone, because the list is emptied first. A tag without a
    // name is recorded as an empty string, so the count still matches the tags passed in.
    void updateDisplayedTags(const std::vector<std::shared_ptr<VLTag>>& tags) override {
        shown.clear();
        for (const auto& tag : tags)
            shown.push_back(tag->name().value_or(""));
    }
    // The height the strip gives the row once all tags are shown. A closed row is 30 points high
    // whatever this returns.
    double totalViewHeight() override { return openHeight_; }
    void setShowAllTags(bool all) override { showAll = all; }
    std::vector<std::string> shown;
    bool showAll = false;

  private:
    double openHeight_;
    // Made once and shared, so every call of view() hands out the same view and the strip can keep
    // it in its hierarchy.
    std::shared_ptr<pf::ui::View> view_ = std::make_shared<pf::ui::View>();
};

class TestMapSettings : public pf::MapSettings {
  public:
    // Reads the member at each call, so the fixture can fill in the address after this object is
    // constructed.
    std::string tileURLTemplate() const override { return tileTemplate; }
    std::string attribution() const override { return "Tiles: test server"; }
    std::string tileTemplate;
};

// Builds a location as the entry file stores it. A null name or a missing coordinate leaves its
// key out instead of storing an empty value, and the two coordinates are independent, so a place
// can have a latitude without a longitude.
Value::Dictionary place(const char* name, std::optional<double> lat, std::optional<double> lng) {
    Value::Dictionary d{{"Locality", Value("Paris")},
                        {"Administrative Area", Value("Île-de-France")},
                        {"Country", Value("France")}};
    if (name)
        d["Place Name"] = Value(name);
    if (lat)
        d["Latitude"] = Value(*lat);
    if (lng)
        d["Longitude"] = Value(*lng);
    return d;
}

// Both temperatures are strings because the strip accepts no other type as weather. They are
// stored side by side, so switching the scale picks another text and converts nothing.
Value::Dictionary weather(std::string description = "Partly Cloudy") {
    return {{"Celsius", Value("21")},
            {"Fahrenheit", Value("70")},
            {"Description", Value(std::move(description))},
            {"IconName", Value("pcloudy.png")}};
}

// Differs from the closed height of 30, so a height check can tell an open tag row from a closed
// one: opening it adds 44 points.
constexpr double kOpenTags = 74;

}  // namespace

// Gives each test a reader over a real journal, with map settings that point at a local tile
// server. Tests add an entry with addPlaced(), show it with open(), and then drive the metadata
// object and measure the strip. Changes need settle() before frames are read.
class EntryMetadataTest : public ReaderTest {
  protected:
    // The tile cache is shared by the whole process, so it is emptied to keep tiles of an earlier
    // test out of this one. The template is filled in before the settings are installed, and the
    // scale is reset because a test may have left it on Celsius.
    explicit EntryMetadataTest(bool pad = false) : ReaderTest(pad) {
        pf::TileMemoryCache::shared().removeAll();
        mapSettings.tileTemplate = tiles.tileTemplate();
        pf::MapSettings::install(&mapSettings);
        SettingsManager::setShowTempAsCelsius(false);
    }
    // The installed pointer refers to a member of this fixture. The destructor body runs before
    // the members are destroyed, so the pointer is withdrawn while its target still exists.
    ~EntryMetadataTest() override { pf::MapSettings::install(nullptr); }

    // Creates the entry first, then writes location, weather and tags into its file and saves that
    // through the index, so file and index agree. A missing location or weather is passed on as
    // nullopt, and an empty tag list leaves the file's tags untouched.
    std::string addPlaced(const std::string& text, std::optional<Value::Dictionary> location,
                          std::optional<Value::Dictionary> weatherInfo,
                          std::vector<std::string> tagNames = {}, bool photo = false) {
        std::string uuid = addEntry(text, day(0), photo);
        auto f = file(uuid);
        f->setLocation(std::move(location));
        f->setWeather(std::move(weatherInfo));
        if (!tagNames.empty())
            f->setTags(tagNames);
        pf::Error error;
        // A fatal assertion needs a void function, and this one returns the uuid, so the check is
        // an EXPECT.
        EXPECT_TRUE(journal.index()->saveEntryFile(*f, &error));
        // Callers look the entry up in the index right away through row(), so the indexing has to
        // be finished before the uuid is returned.
        journal.waitForIndexing();
        return uuid;
    }

    // Opens the reader on the entry with a tag row attached; returns its reading view.
    EntryDisplayController& open(const std::string& uuid) {
        // With a split controller the reader is placed beside the navigation as its second pane.
        // Otherwise openReader() shows it on the phone's navigation stack, which is why phone
        // tests can pop it between cases.
        if (split) {
            reader = std::make_shared<EntryDisplayManagingController>(std::nullopt);
            reader->delegate = &pane_;
            reader->updateControllerWithEntry(row(uuid));
            split->setViewControllers({navigation, reader});
            settle();
        } else {
            reader = openReader(uuid);
        }
        EXPECT_TRUE(pageShown(*reader));
        EntryDisplayController& c = *reader->currentEntryController;
        // Every call attaches a fresh row, so names and the showAll flag recorded for an earlier
        // entry do not carry over. The strip takes up the new row in updateMetadata(), which
        // therefore follows setTagRow().
        tagRow = std::make_shared<FixedTagRow>(kOpenTags);
        c.metadata().setTagRow(tagRow);
        c.metadata().updateMetadata();
        settle();
        // A short entry opens its map by itself; the tests start from the closed strip.
        c.metadata().setLocationMapVisible(false, false);
        settle();
        return c;
    }

    // Declared before the tile server, which is constructed from it. Members are built in
    // declaration order and destroyed in reverse, so the server does not outlive the fixture it
    // uses.
    vltest::HttpFixture http;
    vltest::TileServer tiles{http};
    TestMapSettings mapSettings;
    // Held by the fixture because open() returns a plain reference to the current controller and
    // not an owner of it.
    std::shared_ptr<EntryDisplayManagingController> reader;
    std::shared_ptr<FixedTagRow> tagRow;
    readertest::RecordingPane pane_;
};

// Each visible row adds 30 points and the strip ends with 6 more: the date row alone gives 36, one
// further row 66, and both 96. Lines start at 0.5 and repeat every 30 points, one more than there
// are rows.
TEST_F(EntryMetadataTest, FourRowCombinationsHaveTheirHeightsAndLines) {
    struct Case {
        bool located, tagged;
        double height;
        std::vector<double> lines;
    } cases[] = {
        {false, false, 36, {0.5, 30.5}},
        {true, false, 66, {0.5, 30.5, 60.5}},
        {false, true, 66, {0.5, 30.5, 60.5}},
        {true, true, 96, {0.5, 30.5, 60.5, 90.5}},
    };
    // Numbers the picture files and labels a failing check with its case.
    int n = 0;
    for (const Case& c : cases) {
        std::string uuid = addPlaced(
            "Row case", c.located ? std::optional(place("Café", 48.85, 2.35)) : std::nullopt,
            std::nullopt,
            c.tagged ? std::vector<std::string>{"paris"} : std::vector<std::string>{});
        EntryDisplayController& r = open(uuid);
        EntryDisplayMetadata& m = r.metadata();
        EXPECT_EQ(m.getMetadataVisibleHeight(), c.height) << n;
        EXPECT_EQ(r.metadataView().frame().height, c.height) << n;
        auto& strip = static_cast<EntryDisplayMetadataView&>(r.metadataView());
        EXPECT_EQ(strip.lineOffsets(), c.lines) << n;
        if (c.tagged) {
            // The tag row moves up into the place row's position when there is no place: 30
            // instead of 60.
            EXPECT_EQ(m.tagsView().frame().y, c.located ? 60 : 30) << n;
        }
        auto shot = picture(r.metadataView(), "rows_" + std::to_string(n), 2);
        // The probe is a quarter point below the line's offset, so it lands inside the line and
        // not on its edge. At x 5 it is left of the date's text, which starts at 16.
        for (double y : c.lines) {
            EXPECT_TRUE(vltest::ui::colorNear(probe(*shot, 5, y + 0.25), {235, 235, 235, 255}, 4))
                << n << " line " << y;
        }
        // Halfway between the first two lines the strip must be white. Without this check a strip
        // painted grey all over would pass the line probes.
        EXPECT_TRUE(vltest::ui::colorNear(probe(*shot, 5, 15), {255, 255, 255, 255}, 4)) << n;
        // Takes the reader off the stack, so the next case opens from the list again.
        navigation->popViewController(false);
        settle();
        ++n;
    }
}

// An empty name counts as no name, and with no coordinates either the place row disappears. The
// weather does not bring it back, so the height is 30 for the date, 30 for the tags and 6 at the
// end.
TEST_F(EntryMetadataTest, PlaceWithoutNamesOrCoordinatesHidesTheRow) {
    Value::Dictionary nothing{{"Place Name", Value("")}};
    EntryDisplayController& r = open(addPlaced("Nowhere", nothing, weather(), {"t"}));
    EXPECT_FALSE(r.metadata().isLocationDisplayed());
    EXPECT_EQ(r.metadata().tagsView().frame().y, 30);
    EXPECT_EQ(r.metadata().getMetadataVisibleHeight(), 66);
}

TEST_F(EntryMetadataTest, WeatherTextsAndIcons) {
    struct Case {
        Value::Dictionary weatherInfo;
        bool celsius;
        bool hasWeather;
        std::string temperature;
    } cases[] = {
        {weather(), false, true, "70°"},
        {weather(), true, true, "21°"},
        // A temperature that is no string is no weather: the location icon, no text.
        {{{"Celsius", Value(21.0)},
          {"Fahrenheit", Value(70.0)},
          {"IconName", Value("pcloudy.png")},
          {"Description", Value("Cloudy")}},
         false,
         false,
         ""},
    };
    for (const Case& c : cases) {
        // Set before the entry is opened, so the strip is built with the wanted scale and needs no
        // later refresh.
        SettingsManager::setShowTempAsCelsius(c.celsius);
        EntryDisplayController& r = open(addPlaced("W", place("Café", 48.85, 2.35), c.weatherInfo));
        EntryDisplayMetadata& m = r.metadata();
        EXPECT_EQ(m.hasWeather(), c.hasWeather) << c.temperature;
        EXPECT_EQ(m.tempLabel().text(), c.temperature);
        EXPECT_EQ(m.tempLabel2().text(), c.temperature);
        // Exactly one of the two icons shows: the weather icon when there is weather, the plain
        // location icon when there is none.
        EXPECT_EQ(m.noImage().isHidden(), c.hasWeather);
        EXPECT_EQ(m.weatherIcon().isHidden(), !c.hasWeather);
        if (c.hasWeather) {
            // The stored icon name is not used as it stands: pcloudy.png is shown as
            // gray_fair.png, and the small icon and the larger image beside the open map share
            // that picture.
            EXPECT_EQ(m.weatherIcon().image(), pf::ui::Image::imageNamed("gray_fair.png"));
            EXPECT_EQ(m.weatherImage().image(), m.weatherIcon().image());
        }
        // Weather takes a column on the left, so both the place text and the map start at 59.
        // Without it the text moves to 17 and the map starts at the strip's edge.
        EXPECT_EQ(m.locationX(), c.hasWeather ? 59 : 17);
        EXPECT_EQ(m.mapView().frame().x, c.hasWeather ? 59 : 0);
        // Name, locality, area and country are joined by commas and put in capitals, accented
        // letters included.
        EXPECT_EQ(m.locationLabel().text(), "CAFÉ, PARIS, ÎLE-DE-FRANCE, FRANCE");
        navigation->popViewController(false);
        settle();
    }
}

TEST_F(EntryMetadataTest, ALongDescriptionIsCutToTwoLines) {
    EntryDisplayController& r = open(addPlaced(
        "W", place("Café", 48.85, 2.35),
        weather("Heavy thunderstorms with hail and strong winds from the west all afternoon")));
    pf::ui::Label& label = r.metadata().weatherMetaLabel();
    // The height of one line is the yardstick: more than 1.5 of it proves that the label really
    // uses a second line, while the check before it rules out a third. The limit is rounded up to
    // a whole point.
    const double line = pf::ui::sizeWithFont("Rain", label.font()).height;
    EXPECT_EQ(label.numberOfLines(), 2);
    EXPECT_LE(label.frame().height, std::ceil(pf::ui::heightOfLines(label.font(), 2)));
    EXPECT_GT(label.frame().height, 1.5 * line);
    // The cut affects the display alone; the label still holds the whole description, in capitals.
    EXPECT_EQ(label.text(),
              "HEAVY THUNDERSTORMS WITH HAIL AND STRONG WINDS FROM THE WEST ALL AFTERNOON");
}

TEST_F(EntryMetadataTest, MapOpensAndClosesAndTheTagRowFollows) {
    EntryDisplayController& r =
        open(addPlaced("Map", place("Café", 48.85, 2.35), weather(), {"a", "b"}));
    EntryDisplayMetadata& m = r.metadata();
    // Taken while the map is closed, so that the growth of the scrolled content can be compared
    // with the growth of the place row.
    const double content = r.readScrollView().contentSize().height;
    m.setLocationMapVisible(true, true);
    settle();
    EXPECT_TRUE(m.showMap());
    EXPECT_EQ(m.locationsView().frame().height, 114);
    // The open place row is 114 high and starts below the 30 points of the date, so the tags begin
    // at 30 + 114 = 144.
    EXPECT_EQ(m.tagsView().frame().y, 144);
    EXPECT_EQ(m.getMetadataVisibleHeight(), 30 + 114 + 30 + 6);
    // The row grew from 30 to 114, and the scrolled content must grow by the same 84 points, or
    // the end of the strip could not be reached.
    EXPECT_EQ(r.readScrollView().contentSize().height, content + 84);
    // Opening the map swaps the small icon for the larger weather image through their alpha, so
    // both views stay in place.
    EXPECT_EQ(m.weatherImage().alpha(), 1);
    EXPECT_EQ(m.weatherIcon().alpha(), 0);
    EXPECT_EQ(m.locationLabel().frame().x, 59);
    // Tiles arrive asynchronously from the test server; a picture taken earlier could show an
    // unfinished map.
    ASSERT_TRUE(pumpUntilEvent([&] { return m.mapView().tilesPending() == 0; }));
    picture(r.metadataView(), "strip_map_open_phone", 2);

    m.showAllTags(true, true);
    settle();
    EXPECT_EQ(m.tagsView().frame().height, kOpenTags);
    EXPECT_TRUE(tagRow->showAll);
    // With the map still open, the tag row takes the height reported by the row object: 30 + 114 +
    // 74 + 6 = 224.
    EXPECT_EQ(r.metadataView().frame().height, 30 + 114 + kOpenTags + 6);

    // A tap in the place row closes the map again.
    pf::Rect row = m.locationsView().frame();
    // The row's frame is in the strip's coordinates, while a tap needs window coordinates, which
    // the null target asks for. Twenty points in is left of the map, which starts at 59 beside the
    // weather.
    pf::Point at = r.metadataView().convertPointToView({row.x + 20, row.y + 10}, nullptr);
    tap(*window, at);
    settle();
    EXPECT_FALSE(m.showMap());
    EXPECT_EQ(m.tagsView().frame().y, 60);
    picture(r.metadataView(), "strip_closed_all_tags_phone", 2);
}

// The reading view shown again, for another entry or the same one, starts with the map and the
// tag list closed, whatever the entry before had open.
TEST_F(EntryMetadataTest, ShowingAnEntryClosesTheMapAndTheTagList) {
    // Past the short-text length, so that no map opens by itself.
    const std::string longText(160, 'w');
    const std::string first =
        addPlaced(longText, place("Café", 48.85, 2.35), weather(), {"a", "b"});
    const std::string second =
        addPlaced(longText + " second", place("Gare", 48.88, 2.36), weather(), {"c", "d"});
    // Each round opens the first entry anew and then shows either the other entry or the same one
    // again, since a reset tied to a change of entry would miss the second case.
    for (const std::string& next : {second, first}) {
        SCOPED_TRACE(next == first ? "the same entry" : "another entry");
        EntryDisplayController& r = open(first);
        EntryDisplayMetadata& m = r.metadata();
        m.setLocationMapVisible(true, false);
        m.showAllTags(true, false);
        settle();
        // Both parts must really be open at this point, or finding them closed afterwards would
        // prove nothing.
        ASSERT_TRUE(m.showMap());
        ASSERT_TRUE(m.tagsShowAll());
        reader->updateControllerWithEntry(row(next));
        settle();
        // Old state can only carry over when the controller is reused, so the checks below depend
        // on this. It also means that the references r and m still refer to what is on screen.
        ASSERT_EQ(reader->currentEntryController.get(), &r) << "the same view, reused";
        EXPECT_FALSE(m.showMap());
        EXPECT_FALSE(m.tagsShowAll());
        // The row object has to be told as well, or it would go on laying out all its tags inside
        // a closed row.
        EXPECT_FALSE(tagRow->showAll);
        EXPECT_EQ(m.locationsView().frame().height, 30);
        EXPECT_EQ(m.tagsView().frame().height, 30);
        EXPECT_EQ(r.metadataView().frame().height, 30 + 30 + 30 + 6);
        // Puts the list alone on the stack, so that the next round starts without this reader.
        navigation->setViewControllers({list}, false);
        settle();
    }
}

// The pin's title is the place name, with locality and area as subtitle. Without a name those two
// move up into the title and the subtitle stays empty. The country appears in neither.
TEST_F(EntryMetadataTest, MapCentresOnThePlaceWithAPlainPin) {
    struct Case {
        const char* name;
        std::string title, subtitle;
    } cases[] = {
        {"Café de Flore", "Café de Flore", "Paris, Île-de-France"},
        {nullptr, "Paris, Île-de-France", ""},
    };
    for (const Case& c : cases) {
        EntryDisplayController& r =
            open(addPlaced("Pin", place(c.name, 48.8540, 2.3326), std::nullopt));
        pf::MapView& map = r.metadata().mapView();
        settle();
        ASSERT_EQ(map.annotations().size(), 1u);
        auto pin = map.annotations().front();
        EXPECT_EQ(pin->title(), c.title);
        EXPECT_EQ(pin->subtitle(), c.subtitle);
        pf::AnnotationView* view = map.viewForAnnotation(pin.get());
        ASSERT_NE(view, nullptr);
        // The pin is a marker and nothing more: it cannot be dragged, opens no callout and takes
        // no touches.
        EXPECT_FALSE(view->draggable);
        EXPECT_FALSE(view->canShowCallout);
        EXPECT_FALSE(view->isUserInteractionEnabled());
        EXPECT_TRUE(view->reuseIdentifier().empty());
        EXPECT_NEAR(map.centerCoordinate().latitude, 48.8540, 1e-6);
        EXPECT_NEAR(map.centerCoordinate().longitude, 2.3326, 1e-6);
        // The map shows at least the span asked for, widened to its own proportions.
        pf::CoordinateRegion shown = map.region();
        // The requested span is a minimum in both directions, because the map keeps its own
        // proportions and has to widen one of them. The small tolerance absorbs floating-point
        // rounding.
        EXPECT_GE(shown.span.latitudeDelta, 0.002389 - 1e-9);
        EXPECT_GE(shown.span.longitudeDelta, 0.005681 - 1e-9);
        // One of the two spans must still be the requested one. If both were larger, the map would
        // be zoomed out further than its shape requires.
        EXPECT_TRUE(std::abs(shown.span.latitudeDelta - 0.002389) < 1e-6 ||
                    std::abs(shown.span.longitudeDelta - 0.005681) < 1e-6);
        EXPECT_FALSE(map.isScrollEnabled());
        EXPECT_FALSE(map.isZoomEnabled());
        navigation->popViewController(false);
        settle();
    }
}

TEST_F(EntryMetadataTest, APlaceWithoutCoordinatesShowsItsRowButNoMap) {
    // The second place has a latitude but no longitude, which counts as having no coordinates at
    // all.
    for (auto location :
         {place("Venue", std::nullopt, std::nullopt), place("Venue", 48.85, std::nullopt)}) {
        EntryDisplayController& r = open(addPlaced("Short", location, std::nullopt));
        EntryDisplayMetadata& m = r.metadata();
        EXPECT_TRUE(m.isLocationDisplayed());
        EXPECT_TRUE(m.mapView().annotations().empty());
        // The text is short and has no photo, so the missing coordinates are what keeps the
        // automatic map closed here.
        m.showLocationMapWithDelay();
        // Longer than the quarter of a second within which the automatic map opens for a suitable
        // entry.
        advance(0.3);
        EXPECT_FALSE(m.showMap());
        // An explicit request is refused too, so showMap() stays false and the strip keeps its two
        // closed rows: 30 + 30 + 6 = 66.
        m.setLocationMapVisible(true, false);
        EXPECT_FALSE(m.showMap());
        EXPECT_EQ(m.getMetadataVisibleHeight(), 66);
        navigation->popViewController(false);
        settle();
    }
}

// The limit lies between 99 characters, which open the map, and 100, which do not. A photo
// prevents it whatever the length.
TEST_F(EntryMetadataTest, TheAutomaticMapOnlyForAShortEntryWithoutPhotoStillShown) {
    struct Case {
        std::string text;
        bool photo;
        bool opens;
    } cases[] = {
        {"Short one", false, true},
        {std::string(100, 'x'), false, false},
        {std::string(99, 'x'), false, true},
        {"Short with photo", true, false},
    };
    for (const Case& c : cases) {
        std::string uuid = addPlaced(c.text, place("Café", 48.85, 2.35), std::nullopt, {}, c.photo);
        reader = openReader(uuid);
        ASSERT_TRUE(pageShown(*reader));
        EntryDisplayController& r = *reader->currentEntryController;
        // Closes a map that may have opened while the page was shown, so that the delay is
        // measured from the request that follows.
        r.metadata().setLocationMapVisible(false, false);
        r.showLocationMapWithDelay();
        // The two steps bracket the delay: still closed after 0.1 seconds, and decided once 0.25
        // have passed in total.
        advance(0.1);
        EXPECT_FALSE(r.metadata().showMap());
        advance(0.15);
        EXPECT_EQ(r.metadata().showMap(), c.opens) << c.text.size() << " " << c.photo;
        navigation->popViewController(false);
        settle();
    }
}

TEST_F(EntryMetadataTest, TaggedEntriesAsksTheShellAndRemoveTagSavesTheFile) {
    std::string uuid = addPlaced("Tags", std::nullopt, std::nullopt, {"alpha", "beta"});
    EntryDisplayController& r = open(uuid);
    r.metadata().showAllWithTag("beta");
    settle();
    // On the phone the request ends in one new tag list, which carries the name of the tag asked
    // for.
    ASSERT_EQ(tagLists.size(), 1u);
    EXPECT_EQ(tagLists.back()->tagName, std::optional<std::string>("beta"));

    r.metadata().deleteTag("alpha");
    journal.waitForIndexing();
    EXPECT_EQ(file(uuid)->tags(), std::optional(std::vector<std::string>{"beta"}));
    std::vector<std::string> indexed;
    // The index is checked as well as the file, because the removal has to reach both for lists
    // and reader to agree.
    for (const auto& tag : row(uuid)->orderedTags())
        indexed.push_back(tag->name().value_or(""));
    EXPECT_EQ(indexed, std::vector<std::string>{"beta"});
    // A name the file does not hold still saves, and changes nothing.
    r.metadata().deleteTag("gamma");
    journal.waitForIndexing();
    EXPECT_EQ(file(uuid)->tags(), std::optional(std::vector<std::string>{"beta"}));
}

TEST_F(EntryMetadataTest, PicturesOfTheStripOnThePhone) {
    EntryDisplayController& r =
        open(addPlaced("Pictures", place("Café de Flore", 48.8540, 2.3326), weather(), {"paris"}));
    picture(r.metadataView(), "strip_closed_weather_phone", 2);
    r.metadata().setLocationMapVisible(true, false);
    ASSERT_TRUE(pumpUntilEvent([&] { return r.metadata().mapView().tilesPending() == 0; }));
    picture(r.metadataView(), "strip_open_weather_phone", 2);
    navigation->popViewController(false);
    settle();
    EntryDisplayController& plain =
        open(addPlaced("Plain", place("Café de Flore", 48.8540, 2.3326), std::nullopt));
    plain.metadata().setLocationMapVisible(true, false);
    ASSERT_TRUE(pumpUntilEvent([&] { return plain.metadata().mapView().tilesPending() == 0; }));
    picture(plain.metadataView(), "strip_open_no_weather_phone", 2);
}

// The chips start where the date's text does, so the rounded end of the first one is clear of
// the screen's edge, and the list ends as far from the other edge.
void expectChipsInLineWithTheDate(EntryDisplayController& r) {
    // Expects the reader's own chip list as the tag row, so callers first drop the fixed row with
    // setTagRow(nullptr) and update the strip.
    EntryDisplayMetadata& m = r.metadata();
    ASSERT_NE(m.tagListView(), nullptr);
    std::vector<pf::ui::Button*> chips = m.tagListView()->chips();
    ASSERT_FALSE(chips.empty());
    pf::ui::View& strip = r.metadataView();
    // Chips lie in nested views, so their bounds are converted to the strip's coordinates before
    // they are compared with the date.
    const pf::Rect first = chips[0]->convertRectToView(chips[0]->bounds(), &strip);
    // The date's text starts 16 points in on the phone, 47 on the tablet (the reading views of
    // these tests are shared by both idioms, so the label of one built for the other may stand
    // elsewhere).
    EXPECT_DOUBLE_EQ(first.x, pf::ui::Device::isPad() ? 47 : 16);
    if (!pf::ui::Device::isPad()) {
        EXPECT_DOUBLE_EQ(first.x, r.dayLabel().frame().x);
    }
    const pf::Rect list = m.tagListView()->convertRectToView(m.tagListView()->bounds(), &strip);
    // The margin on the right must equal the one on the left: in a strip 320 wide, a list starting
    // at 16 would have to end at 304.
    EXPECT_DOUBLE_EQ(strip.bounds().width - list.maxX(), list.x);
}

TEST_F(EntryMetadataTest, TheChipsLineUpWithTheDate) {
    EntryDisplayController& r =
        open(addPlaced("Lined up", place("Café de Flore", 48.8540, 2.3326), std::nullopt,
                       {"paris", "coffee", "a rather long tag", "more", "and more"}));
    // Removes the fixed row that open() attached, since it has a height but no chips to measure.
    r.metadata().setTagRow(nullptr);
    r.metadata().updateMetadata();
    settle();
    expectChipsInLineWithTheDate(r);
    picture(r.metadataView(), "strip_chips_place_phone", 2);
}

// Runs the same helpers on the tablet: the flag passed to the base makes open() take the split
// path.
class EntryMetadataPadTest : public EntryMetadataTest {
  protected:
    EntryMetadataPadTest() : EntryMetadataTest(true) {}
};

TEST_F(EntryMetadataPadTest, TaggedEntriesResetsTheStackAndPicturesOnTheTablet) {
    EntryDisplayController& r =
        open(addPlaced("Pad", place("Café de Flore", 48.8540, 2.3326), weather(), {"paris"}));
    picture(r.metadataView(), "strip_closed_weather_tablet", 2);
    r.metadata().setLocationMapVisible(true, false);
    ASSERT_TRUE(pumpUntilEvent([&] { return r.metadata().mapView().tilesPending() == 0; }));
    picture(r.metadataView(), "strip_open_weather_tablet", 2);
    r.metadata().showAllWithTag("paris");
    settle();
    // On the tablet the tag goes to the list held in tags, whereas the phone test finds a new
    // entry in tagLists.
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->shown, std::vector<std::string>{"paris"});
}

TEST_F(EntryMetadataPadTest, TheChipsLineUpWithTheDate) {
    EntryDisplayController& r =
        open(addPlaced("Lined up", place("Café de Flore", 48.8540, 2.3326), weather(),
                       {"paris", "coffee", "a rather long tag"}));
    // As on the phone, the chips can be measured once the fixed row is gone. This entry has
    // weather too, which must not shift them.
    r.metadata().setTagRow(nullptr);
    r.metadata().updateMetadata();
    settle();
    expectChipsInLineWithTheDate(r);
    picture(r.metadataView(), "strip_chips_place_tablet", 2);
}

TEST_F(EntryMetadataTest, OpeningTheTagListAtTheBottomOfALongEntryScrollsItIntoView) {
    // Eighty paragraphs make the content taller than the screen, so there is a bottom to scroll
    // to.
    std::string text;
    for (int i = 0; i < 80; ++i)
        text += "A paragraph of the long entry, line " + std::to_string(i) + ".\n\n";
    EntryDisplayController& r = open(addPlaced(text, std::nullopt, std::nullopt, {"a", "b"}));
    pf::ui::ScrollView& scroll = r.readScrollView();
    const double bottom = scroll.contentSize().height - scroll.bounds().height;
    ASSERT_GT(bottom, 0);
    scroll.setContentOffset({0, bottom});
    settle();
    // Opening the list adds 44 points below the visible area, 110 instead of 66, so the scroll
    // offset has to follow for them to be seen.
    r.metadata().toggleTagsList();
    settle();
    const double stripBottom = r.metadataView().frame().maxY();
    EXPECT_EQ(r.metadataView().frame().height, 30 + kOpenTags + 6);
    // The two checks together pin the strip's end to the bottom of the visible area within half a
    // point: the first fails when the strip stays hidden below, the second when the view scrolls
    // too far.
    EXPECT_LE(stripBottom, scroll.contentOffset().y + scroll.bounds().height + 0.5);
    EXPECT_GE(stripBottom, scroll.contentOffset().y + scroll.bounds().height - 0.5);
}

TEST_F(EntryMetadataTest, TheReadersChipListIsTheTagRow) {
    std::string uuid = addPlaced("Chips", std::nullopt, std::nullopt, {"alpha", "beta", "gamma"});
    reader = openReader(uuid);
    ASSERT_TRUE(pageShown(*reader));
    EntryDisplayController& r = *reader->currentEntryController;
    EntryDisplayMetadata& m = r.metadata();
    m.setTagRow(nullptr);  // a reused reading view may carry another test's row
    m.updateMetadata();
    ASSERT_NE(m.tagListView(), nullptr);
    // The metadata object is the chip list's delegate, which is how actions on a chip reach it.
    EXPECT_EQ(m.tagListView()->delegate(), &m);
    EXPECT_TRUE(m.isTagDisplayed());
    EXPECT_EQ(m.tagListView()->tagsList().size(), 3u);
    EXPECT_EQ(m.getMetadataVisibleHeight(), 66);
    m.toggleTagsList(true);
    settle();
    EXPECT_TRUE(m.tagListView()->showAllTags());
    // With the real list attached, the open height comes from its own chip layout and not from a
    // fixed number.
    EXPECT_EQ(m.getTagHeight(), m.tagListView()->totalViewHeight());
    picture(r.metadataView(), "strip_chips_phone", 2);
}

// The date row on the longest weekday and month of the reader's English dates, in a locale and
// zone of its own (the reader makes its formatters once per process: a suite runs alone).
class ReaderDateRowTest : public EntryMetadataTest {
  protected:
    explicit ReaderDateRowTest(bool pad = false) : EntryMetadataTest(pad) {}

    EntryDisplayController& openLongestDate() {
        // Noon keeps the date well away from midnight on either side.
        const pf::Date date = pf::Calendar::current().date({2026, 9, 30, 12, 0, 0, 0, 0});
        EntryDisplayController& r = open(addEntry("The longest date of all.", date));
        EXPECT_EQ(r.dayLabel().text(), "WEDNESDAY, SEPTEMBER 30, 2026");
        return r;
    }

    // The whole day shows in the label's own font, clear of the time's text and of the star.
    void expectTheWholeDay(EntryDisplayController& r, const std::string& where) {
        SCOPED_TRACE(where);
        pf::ui::Label& day = r.dayLabel();
        pf::ui::Label& time = r.timeLabel();
        const pf::Rect frame = day.frame();
        // The text is measured in the label's current font, so a label too narrow for it is caught
        // even though text() would still return the whole date.
        EXPECT_LE(pf::ui::sizeWithFont(day.text(), day.font()).width, frame.width);
        // The font may be small to make the date fit, but not below 8 points.
        EXPECT_GE(day.font().pointSize(), 8);
        EXPECT_GE(frame.x, 0);
        // The time sits at the right end of its label, so its visible text begins at the label's
        // right edge minus the text's width. The frames of the two labels may overlap as long as
        // the texts do not.
        const double timeText = pf::ui::sizeWithFont(time.text(), time.font()).width;
        EXPECT_LE(frame.maxX(), time.frame().maxX() - timeText);
        EXPECT_LE(r.favButton().frame().maxX(), r.metadataView().bounds().width);
    }

    // Built after the base fixture and before the test body, so the entry's date and the reader's
    // formatters both see these settings, which last as long as the test.
    pf::ScopedCalendarSettings english{"en_US", "UTC"};
};

TEST_F(ReaderDateRowTest, TheLongestDateShowsWholeOnThePhoneInBothOrientations) {
    EntryDisplayController& r = openLongestDate();
    // Fixes the width before measuring, since at a wider strip the date would fit without proving
    // anything.
    ASSERT_EQ(r.metadataView().bounds().width, 320);
    expectTheWholeDay(r, "portrait");
    picture(r.metadataView(), "strip_longest_date_phone", 2);
    window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0);
    settle();
    ASSERT_EQ(r.metadataView().bounds().width, 480);
    expectTheWholeDay(r, "landscape");
    picture(r.metadataView(), "strip_longest_date_phone_landscape", 2);
    // Back to the narrow width with the text set while it was wide.
    window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::Portrait, 0);
    settle();
    ASSERT_EQ(r.metadataView().bounds().width, 320);
    expectTheWholeDay(r, "portrait again");
}

// The same date on the tablet, where the reader stands beside the list in the split controller.
class ReaderDateRowPadTest : public ReaderDateRowTest {
  protected:
    ReaderDateRowPadTest() : ReaderDateRowTest(true) {}
};

TEST_F(ReaderDateRowPadTest, TheLongestDateShowsWholeOnTheTablet) {
    EntryDisplayController& r = openLongestDate();
    expectTheWholeDay(r, "tablet");
    picture(r.metadataView(), "strip_longest_date_tablet", 2);
}
