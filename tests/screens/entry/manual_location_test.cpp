// The manual location picker over an answer table (each answer with its own delay) and, once,
// over the HTTP geocoder and its fake: the quiet time before a lookup, the answers it keeps,
// the zoom, the long press, its notifications, the one-time hint, its whole button captions and
// its pictures.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "PickerScene.h"
#include "app/settings/SettingsManager.h"
#include "capture/CaptureSettings.h"
#include "capture/HTTPGeocodingService.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/map/MapGeometry.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Font.h"
#include "screens/entry/ManualLocationViewController.h"
#include "tests/fakes/GeocoderService.h"
#include "widgets/NavButton.h"

using namespace pickertest;
using pf::Value;

namespace {

// A null street stands for a whole city: the name falls back to the city and the address gets no
// "Street" entry. State, ZIP and country are the same for each place built here, so expected texts
// differ in street and city alone.
pf::Placemark placemark(const char* street, const char* city, double latitude, double longitude,
                        double radius) {
    pf::Placemark place;
    place.name = street ? street : city;
    place.locality = city;
    place.administrativeArea = "Île-de-France";
    place.country = "France";
    place.location = pf::Location(latitude, longitude);
    // In metres. The zoom test derives the size of the map rect it expects from this radius.
    place.regionRadius = radius;
    Value::Dictionary address{{"City", Value(city)},
                              {"State", Value("Île-de-France")},
                              {"ZIP", Value("75001")},
                              {"Country", Value("France")}};
    // The key is left out, not set to an empty value. The picker's rows and titles then start with
    // the city, and the zoom test picks its expected title by whether this entry is there.
    if (street) {
        address["Street"] = Value(street);
    }
    place.addressDictionary = Value(std::move(address));
    return place;
}

// The two Paris places sit at opposite ends of the zoom rule: 12 m is small enough to hit the
// minimum size, while 9000 m is scaled by its radius.
const pf::Placemark kLouvre = placemark("Rue de Rivoli", "Paris", 48.8606, 2.3376, 12);
const pf::Placemark kCity = placemark(nullptr, "Paris", 48.8566, 2.3522, 9000);
// Serves as the slow answer to "Par", so that a late arrival can be told apart from the "Paris"
// result.
const pf::Placemark kParc = placemark("Rue de Parc", "Parçay", 47.2, 0.2, 40);

class ManualPickerTest : public PickerScene {
  protected:
    explicit ManualPickerTest(bool pad = false) : PickerScene(pad) {
        // The hint has its own test; the others start after it was shown.
        SettingsManager::setSearchMapFirstTime("done");
    }

    // Without an argument the picker starts with no location. Both notification names are recorded
    // before the picker is presented, so whatever it posts while on screen ends up in `notices`.
    std::shared_ptr<ManualLocationViewController> open(std::optional<Value> location = {}) {
        auto picker = ManualLocationViewController::initWithLocation(std::move(location));
        record(ManualLocationViewController::kPickedNotification, picker->notificationSender(),
               picker);
        record(ManualLocationViewController::kPickedSelectNearbyNotification,
               picker->notificationSender(), picker);
        present(picker);
        return picker;
    }
    void startSearch(ManualLocationViewController& picker) {
        tapView(picker.searchDisplay().searchBar().searchField());
        // A failed ASSERT leaves just this helper; the calling test carries on after it.
        ASSERT_TRUE(picker.searchDisplay().isActive());
    }
    // Types one character at a time, `gap` seconds apart.
    void typeSlowly(const std::string& text, double gap) {
        // The wait also follows the last character, so on return `gap` seconds of the quiet time
        // have already passed. Characters are sent byte by byte, which keeps this to ASCII text.
        for (char c : text) {
            typeText(std::string(1, c));
            advance(gap);
        }
    }
    // Each button's caption shows whole in its own font, the two side by side on the screen.
    void expectWholeCaptions(ManualLocationViewController& picker) {
        ASSERT_FALSE(picker.locationView().isHidden());
        EXPECT_EQ(picker.nearbyButton()->title(), "Select Nearby Place");
        EXPECT_EQ(picker.useButton()->title(), "Use This Location");
        // Frames are read below, so layout has to be up to date first: here for the two buttons,
        // and inside the loop for the label within each of them.
        picker.locationView().layoutIfNeeded();
        const double width = picker.locationView().bounds().width;
        for (NavButton* button : {picker.nearbyButton(), picker.useButton()}) {
            SCOPED_TRACE(button->title());
            button->btn().layoutIfNeeded();
            const pf::ui::Label& caption = button->btn().titleLabel();
            // The text measured in the label's own font must fit the label's frame, or it would be
            // cut off. The next checks keep the label inside its button and the button inside the
            // location view, each in its parent's coordinates.
            EXPECT_LE(pf::ui::sizeWithFont(button->title(), caption.font()).width,
                      caption.frame().width);
            EXPECT_GE(caption.frame().x, 0);
            EXPECT_LE(caption.frame().maxX(), button->btn().bounds().width);
            EXPECT_GE(button->frame().x, 0);
            EXPECT_LE(button->frame().maxX(), width);
        }
        EXPECT_LE(picker.nearbyButton()->frame().maxX(), picker.useButton()->frame().x);
    }
    std::vector<std::string> results(ManualLocationViewController& picker) {
        std::vector<std::string> texts;
        for (const std::string& row : rows(picker.searchDisplay().searchResultsTableView())) {
            // A row's text comes before the first " | ", so "A | B" gives "A". A row without the
            // separator is kept whole, because substr then runs to the end.
            texts.push_back(row.substr(0, row.find(" | ")));
        }
        return texts;
    }
};

class ManualPickerTabletTest : public ManualPickerTest {
  protected:
    ManualPickerTabletTest() : ManualPickerTest(true) {}
};

TEST_F(ManualPickerTest, TypingGeocodesOnlyTheTextLeftAfterAQuarterSecond) {
    geocoder->setAnswer("Paris", {{kLouvre, kCity}, std::nullopt, 0.1});
    auto picker = open();
    startSearch(*picker);
    // Keys fall at 0, 0.2, 0.4, 0.6 and 0.8 s, each before the previous quiet time is over, so
    // each one starts the wait again. The helper returns at 1.0 s, 0.2 s after the last key, with
    // nothing sent yet.
    typeSlowly("Paris", 0.2);
    EXPECT_TRUE(geocoder->addressRequests().empty());
    EXPECT_TRUE(picker->hasSearchTimer());
    // Now 0.26 s after the last key, just past the quarter second. The answer takes another 0.1 s,
    // which is why the list is still empty here and filled after the next advance.
    advance(0.06);
    EXPECT_EQ(geocoder->addressRequests(), (std::vector<std::string>{"Paris"}));
    EXPECT_TRUE(results(*picker).empty()) << "the list reloads only when places arrive";
    advance(0.1);
    // Rows carry the ZIP code but not the country; the pin titles checked in the other tests do
    // the reverse.
    EXPECT_EQ(results(*picker),
              (std::vector<std::string>{"Rue de Rivoli, Paris, Île-de-France 75001",
                                        "Paris, Île-de-France 75001"}));
    EXPECT_TRUE(picker->searchDisplay().searchResultsTableView().backgroundColor() ==
                pf::ui::Color::white(1));

    // An emptied field looks nothing up.
    picker->searchDisplay().searchBar().setText("");
    // Longer than the quiet time, so a lookup for the empty text would have shown up in the count
    // by now.
    advance(0.3);
    EXPECT_EQ(geocoder->addressRequests().size(), 1u);
}

TEST_F(ManualPickerTest, OnlyTheAnswerToTheTextSentLastIsShown) {
    // The delays make the answers arrive in the reverse order of the requests. With the first key
    // at 0 s, "Par" is sent at about 0.35 s and due at 1.35 s, while "Paris" is sent at about 0.75
    // s and due at 0.85 s.
    geocoder->setAnswer("Par", {{kParc}, std::nullopt, 1.0});
    geocoder->setAnswer("Paris", {{kCity}, std::nullopt, 0.1});
    auto picker = open();
    startSearch(*picker);
    typeSlowly("Par", 0.05);
    advance(0.3);
    typeSlowly("is", 0.05);
    advance(0.3);
    EXPECT_EQ(geocoder->addressRequests(), (std::vector<std::string>{"Par", "Paris"}));
    advance(0.1);
    const std::vector<std::string> paris{"Paris, Île-de-France 75001"};
    EXPECT_EQ(results(*picker), paris);
    advance(1.0);  // "Par" answers now
    EXPECT_EQ(results(*picker), paris);
    ASSERT_EQ(picker->places().size(), 1u);
    EXPECT_EQ(picker->places()[0], kCity);

    // A failed lookup leaves the list and the map as they were.
    picker->searchDisplay().searchBar().setText("Atlantis");
    advance(0.3);
    EXPECT_EQ(geocoder->addressRequests().back(), "Atlantis");
    EXPECT_EQ(results(*picker), paris);
    EXPECT_TRUE(picker->mapView().annotations().empty());
    EXPECT_TRUE(picker->locationView().isHidden());
}

TEST_F(ManualPickerTest, AChosenPlaceIsPinnedAndZoomedToAtLeastAThousandMapPoints) {
    struct Case {
        pf::Placemark place;
        double size;  // of the shorter side of the rect shown
    };
    // The city's rect is half its radius, 4500 m, turned into map points at its latitude. The same
    // rule would give the street address 6 m, so the minimum of 1000 map points applies instead.
    const std::vector<Case> cases{
        {kLouvre, 1000},
        {kCity, pf::mapPointsPerMeterAtLatitude(48.8566) * 9000 * 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.place.name);
        // Replaces the answer left by the previous case. With no delay, the 0.3 s below covers
        // both the quiet time and the reply.
        geocoder->setAnswer("Paris", {{c.place}, std::nullopt, 0});
        auto picker = open();
        startSearch(*picker);
        typeText("Paris");
        advance(0.3);
        tapRow(picker->searchDisplay().searchResultsTableView(), {0, 0});
        EXPECT_FALSE(picker->searchDisplay().isActive());
        // Choosing a row ends the search and drops its results; the choice lives on in `theLoc`,
        // the pin and the label.
        EXPECT_TRUE(picker->places().empty());
        ASSERT_TRUE(picker->theLoc());
        EXPECT_EQ((*picker->theLoc())["Locality"], Value("Paris"));
        pf::MapView& map = picker->mapView();
        ASSERT_EQ(map.annotations().size(), 1u);
        std::string name = c.place.addressDictionary["Street"].string()
                               ? "Rue de Rivoli, Paris, Île-de-France, France"
                               : "Paris, Île-de-France, France";
        EXPECT_EQ(map.annotations()[0]->title(), name);
        EXPECT_FALSE(picker->locationView().isHidden());
        EXPECT_EQ(picker->locationLabel().text(), name);
        const pf::MapRect& shown = map.visibleMapRect();
        // The shorter side is compared because the longer one follows from the shape of the map
        // view, which differs from a square. The tolerance scales with the size: 0.001 for 1000
        // map points.
        EXPECT_NEAR(std::min(shown.size.width, shown.size.height), c.size, 1e-6 * c.size);
        pf::MapPoint center = pf::mapPointForCoordinate(c.place.location->coordinate());
        EXPECT_NEAR(shown.midX(), center.x, 1e-3);
        EXPECT_NEAR(shown.midY(), center.y, 1e-3);
        // The picker has to be gone before the next case presents its own.
        presenter().dismissViewController(false);
        settle();
    }
}

TEST_F(ManualPickerTest, ALongPressLooksUpTheAddressOnlyWhenItBegins) {
    auto picker = open(Value(Value::Dictionary{{"Latitude", 48.8584}, {"Longitude", 2.2945}}));
    pf::MapView& map = picker->mapView();
    pf::Point inMap{map.bounds().width / 2, map.bounds().height / 3};
    // Touches are sent to the window, so the point is converted out of the map's own coordinates.
    // The coordinate is taken from the same point before the touch, and both the fake's answer and
    // the final checks depend on it.
    pf::Point at = map.convertPointToView(inMap, nullptr);
    pf::Coordinate where = map.convertPointToCoordinate(inMap);
    pf::Placemark street = placemark("Quai Branly", "Paris", where.latitude, where.longitude, 20);
    geocoder->setAnswer(where, {{street}, std::nullopt, 0.2});

    window->sendTouch(pf::ui::TouchPhase::Began, at, pf::Clock::uptime());
    advance(0.3);
    EXPECT_TRUE(geocoder->reverseRequests().empty()) << "not yet a long press";
    advance(0.3);
    // The finger has been down for 0.6 s and the press has begun. Moving 30 points and then
    // lifting gives the recognizer further states to report, and neither may cause a second
    // lookup.
    window->sendTouch(pf::ui::TouchPhase::Moved, {at.x + 30, at.y}, pf::Clock::uptime());
    advance(0.1);
    window->sendTouch(pf::ui::TouchPhase::Ended, {at.x + 30, at.y}, pf::Clock::uptime());
    settle();
    ASSERT_EQ(geocoder->reverseRequests().size(), 1u) << "began only; not changed or ended";
    // The place where the press began counts, not the point 30 to the right where the finger was
    // lifted.
    EXPECT_EQ(geocoder->reverseRequests()[0], where);
    ASSERT_TRUE(picker->theLoc());
    EXPECT_EQ((*picker->theLoc())["Place Name"], Value("Quai Branly"));
    EXPECT_EQ(picker->locationLabel().text(), "Quai Branly, Paris, Île-de-France, France");
    ASSERT_EQ(map.annotations().size(), 1u);
    EXPECT_EQ(map.annotations()[0]->coordinate(), where);
}

TEST_F(ManualPickerTest, ItsButtonsPostTheLocationOrNothingAndOnlyOnce) {
    const Value start = Value::Dictionary{{"Place Name", "Rue de Rivoli"},
                                          {"Locality", "Paris"},
                                          {"Latitude", 48.8606},
                                          {"Longitude", 2.3376}};
    struct Case {
        const char* name;
        std::function<void(ManualLocationViewController&)> act;
        // Names and payloads in posting order. Cancel uses the same name as "use" but with an
        // empty value, so a listener tells the two apart by the payload.
        std::vector<std::pair<std::string, Value>> posted;
    };
    const std::vector<Case> cases{
        {"use",
         [&](auto& p) { tapView(p.useButton()->btn()); },
         {{"manual location picked", start}}},
        {"nearby",
         [&](auto& p) { tapView(p.nearbyButton()->btn()); },
         {{"manual location picked, select nearby", start}}},
        {"cancel",
         [&](auto& p) { tapView(p.cancelButton()->btn()); },
         {{"manual location picked", Value()}}},
        {"use, then cancel",
         [&](auto& p) {
             // The first tap settles the outcome: the picker is still on screen for the second
             // tap, but that one must post nothing more.
             tapView(p.useButton()->btn());
             tapView(p.cancelButton()->btn());
         },
         {{"manual location picked", start}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list gathers notices across cases, so it is emptied before each picker opens.
        notices.clear();
        auto picker = open(start);
        // A picker opened with a location shows its overlay at once, with no search or press
        // needed.
        EXPECT_FALSE(picker->locationView().isHidden());
        c.act(*picker);
        std::vector<std::pair<std::string, Value>> posted;
        for (const pf::Notification& n : notices) {
            EXPECT_EQ(n.sender, picker.get());
            posted.emplace_back(n.name, n.userInfo);
        }
        EXPECT_EQ(posted, c.posted);
        presenter().dismissViewController(false);
        settle();
    }
}

TEST_F(ManualPickerTest, TheHintShowsOnlyTheFirstTime) {
    // Undoes the "done" that the fixture stored, so this picker counts as the first.
    pf::UserDefaults::standard()->removeObject("searchMapFirstTime");
    auto first = open();
    auto shown = pf::ui::AlertPresentation::shown();
    ASSERT_EQ(shown.size(), 1u);
    auto* alert = dynamic_cast<pf::ui::AlertView*>(shown[0].get());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "");
    EXPECT_EQ(alert->message,
              "Press and hold to select an exact address.\n\n Search for any location in the "
              "world.");
    // The flag is already stored while the hint is still up, before it is answered.
    EXPECT_EQ(SettingsManager::searchMapFirstTime(), "done");
    ASSERT_TRUE(waitForTiles(first->mapView()));
    picture(*window, "phone-manual-hint");
    pf::ui::AlertPresentation::answer(0);
    presenter().dismissViewController(false);
    settle();

    open();
    EXPECT_TRUE(pf::ui::AlertPresentation::shown().empty());
}

TEST_F(ManualPickerTest, WithoutALocationItShowsTheWorldAndFindsParisThroughTheService) {
    vltest::HttpFixture api;
    vltest::GeocoderService service(api);
    service.setPlaces("Paris", R"([{"lat":"48.8566","lon":"2.3522","name":"Paris",
        "boundingbox":["48.8155755","48.9021560","2.2241220","2.4697602"],
        "address":{"city":"Paris","state":"Île-de-France","postcode":"75001",
                   "country":"France","country_code":"fr"}}])");
    pf::UserDefaults::standard()->setObject(CaptureSettings::kGeocodingBaseURLKey,
                                            Value(api.baseURL()));
    // The installed service is shared, so the scene's answer table is put back at the end of the
    // test.
    pf::GeocodingService::install(std::make_shared<HTTPGeocodingService>());

    auto picker = open();
    EXPECT_TRUE(picker->locationView().isHidden()) << "no overlay until a place is found";
    EXPECT_TRUE(picker->mapView().annotations().empty());
    EXPECT_GE(picker->mapView().visibleMapRect().size.width, pf::kMapWorldSize * 0.99);
    startSearch(*picker);
    typeText("Paris");
    advance(0.3);
    // Advancing the clock just ends the quiet time. The reply comes over HTTP, so the test waits
    // for the places themselves.
    ASSERT_TRUE(pumpUntilEvent([&] { return !picker->places().empty(); }));
    EXPECT_EQ(results(*picker), (std::vector<std::string>{"Paris, Île-de-France 75001"}));
    tapRow(picker->searchDisplay().searchResultsTableView(), {0, 0});
    ASSERT_EQ(picker->mapView().annotations().size(), 1u);
    EXPECT_EQ(picker->mapView().annotations()[0]->title(), "Paris, Île-de-France, France");
    EXPECT_FALSE(picker->locationView().isHidden());
    EXPECT_TRUE(service.faults().empty());
    ASSERT_EQ(service.calls().size(), 1u);
    EXPECT_EQ(service.calls()[0].parameters.at("q"), "Paris");
    pf::GeocodingService::install(geocoder);
}

TEST_F(ManualPickerTest, WithoutAGeocodingServiceTheSearchAndTheLongPressSaySo) {
    pf::UserDefaults::standard()->removeObject(CaptureSettings::kGeocodingBaseURLKey);
    pf::GeocodingService::install(std::make_shared<HTTPGeocodingService>());
    const std::string notSetUp =
        "Not Set Up / Address lookup is not set up. It needs the setting \"VLGeocodingBaseURL\"." +
        container.whereSettingsAreSet();
    // Joins title and message so that one comparison covers both. With no alert up, or one of
    // another kind, it gives an empty string, which is how the test checks for silence.
    auto shownAlert = [] {
        auto shown = pf::ui::AlertPresentation::shown();
        auto* alert = shown.empty() ? nullptr : dynamic_cast<pf::ui::AlertView*>(shown[0].get());
        return alert ? alert->title + " / " + alert->message : std::string();
    };

    auto picker = open();
    startSearch(*picker);
    typeText("Paris");
    advance(0.3);
    EXPECT_EQ(shownAlert(), notSetUp);
    ASSERT_TRUE(waitForTiles(picker->mapView()));
    picture(*window, "phone-manual-geocoding-not-set-up");
    ASSERT_TRUE(pf::ui::AlertPresentation::answer("OK"));
    settle();
    // Said once for the search, not at every pause in typing.
    typeText(" France");
    advance(0.3);
    EXPECT_EQ(shownAlert(), "");
    EXPECT_TRUE(results(*picker).empty());
    // Closes the search so that the touches below reach the map.
    picker->searchDisplay().setActive(false, false);
    settle();

    // Every press and hold says so.
    pf::MapView& map = picker->mapView();
    pf::Point at =
        map.convertPointToView({map.bounds().width / 2, map.bounds().height / 2}, nullptr);
    // Two rounds, because one alert would not tell "each press" from "the first press". Holding
    // for 0.7 s is long enough to count as a long press.
    for (int press = 0; press < 2; ++press) {
        window->sendTouch(pf::ui::TouchPhase::Began, at, pf::Clock::uptime());
        advance(0.7);
        window->sendTouch(pf::ui::TouchPhase::Ended, at, pf::Clock::uptime());
        settle();
        EXPECT_EQ(shownAlert(), notSetUp);
        ASSERT_TRUE(pf::ui::AlertPresentation::answer("OK"));
        settle();
    }
    EXPECT_TRUE(map.annotations().empty());
    EXPECT_FALSE(picker->theLoc());
    EXPECT_TRUE(picker->locationView().isHidden());
    pf::GeocodingService::install(geocoder);
}

TEST_F(ManualPickerTest, Pictures) {
    geocoder->setAnswer("Paris", {{kLouvre, kCity}, std::nullopt, 0});
    auto picker = open();
    startSearch(*picker);
    typeText("Paris");
    advance(0.3);
    picture(*window, "phone-manual-results");
    tapRow(picker->searchDisplay().searchResultsTableView(), {0, 0});
    settle();
    ASSERT_TRUE(waitForTiles(picker->mapView()));
    // Checked on the phone and again on the tablet, since the room for the two captions depends on
    // the width of the location view.
    expectWholeCaptions(*picker);
    picture(*window, "phone-manual-pin");
}

TEST_F(ManualPickerTabletTest, Pictures) {
    geocoder->setAnswer("Paris", {{kLouvre, kCity}, std::nullopt, 0});
    auto picker = open();
    startSearch(*picker);
    typeText("Paris");
    advance(0.3);
    picture(*window, "tablet-manual-results");
    tapRow(picker->searchDisplay().searchResultsTableView(), {0, 0});
    settle();
    // The picture is taken once the map tiles are in, so it does not depend on how fast they load.
    ASSERT_TRUE(waitForTiles(picker->mapView()));
    expectWholeCaptions(*picker);
    picture(*window, "tablet-manual-pin");
}

}  // namespace
