// The full map and the location edit screen: the pin's texts, the buttons of each idiom,
// "Show in Maps" and its escaping, the edit screen's drag, recalculation and removal.
#include <memory>
#include <string>
#include <vector>

#include "PickerScene.h"
#include "app/settings/SettingsManager.h"
#include "capture/EntryLocation.h"
#include "capture/LocationManager.h"
#include "platform/location/ScriptedLocationSource.h"
#include "platform/map/MapGeometry.h"
#include "platform/ui/AlertView.h"
#include "screens/entry/FullMapViewController.h"
#include "screens/entry/LocationViewController.h"

using namespace pickertest;
using pf::Value;

namespace {

constexpr const char* kSearch = "https://maps.example.org/search";

// The coordinates are always present. An absent text leaves its key out, while an empty one stores
// the key with "", and the tests use both because they are different inputs that should look the
// same on the pin.
Value place(std::optional<std::string> name, std::optional<std::string> locality,
            std::optional<std::string> area) {
    Value::Dictionary d{{"Latitude", Value(48.8584)}, {"Longitude", Value(2.2945)}};
    if (name)
        d["Place Name"] = Value(*name);
    if (locality)
        d["Locality"] = Value(*locality);
    if (area)
        d["Administrative Area"] = Value(*area);
    return d;
}

class FullMapTest : public PickerScene {
  protected:
    explicit FullMapTest(bool pad = false) : PickerScene(pad) {
        SettingsManager::setWebMapSearchAddress(kSearch);
    }
    // As the reader opens it: pushed on the phone, in a form sheet on the tablet.
    std::shared_ptr<FullMapViewController> open(Value location) {
        auto map = FullMapViewController::initWithLocation(std::move(location));
        if (pad()) {
            present(map);
        } else {
            navigation->pushViewController(map, false);
            settle();
        }
        return map;
    }
};

class FullMapTabletTest : public FullMapTest {
  protected:
    FullMapTabletTest() : FullMapTest(true) {}
};

// A name that isn't empty becomes the title, with the address below it. Without one the address
// moves up and the subtitle stays empty. The address joins locality and area with ", " and skips a
// missing or empty part, so "Paris" with "" gives "Paris" and no stray comma.
TEST_F(FullMapTest, ThePinIsNamedByThePlaceOrItsAddress) {
    struct Case {
        Value location;
        std::string title, subtitle;
    };
    const std::vector<Case> cases{
        {place("Tour Eiffel", "Paris", "Île-de-France"), "Tour Eiffel", "Paris, Île-de-France"},
        {place(std::nullopt, "Paris", "Île-de-France"), "Paris, Île-de-France", ""},
        {place("", "Paris", ""), "Paris", ""},
        {place(std::nullopt, std::nullopt, "Île-de-France"), "Île-de-France", ""},
        {place("Tour Eiffel", std::nullopt, std::nullopt), "Tour Eiffel", ""},
        {place(std::nullopt, std::nullopt, std::nullopt), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location.debugDescription());
        auto map = open(c.location);
        pf::MapView& view = map->mapView();
        ASSERT_EQ(view.annotations().size(), 1u);
        EXPECT_EQ(view.annotations()[0]->title(), c.title);
        EXPECT_EQ(view.annotations()[0]->subtitle(), c.subtitle);
        EXPECT_EQ(view.selectedAnnotations().size(), 1u) << "the callout is open";
        pf::AnnotationView* pin = view.viewForAnnotation(map->pin().get());
        ASSERT_TRUE(pin);
        // This pin only shows the place: it can't be dragged, unlike the one on the edit screen.
        EXPECT_FALSE(pin->draggable);
        EXPECT_TRUE(pin->canShowCallout);
        EXPECT_FALSE(pin->isUserInteractionEnabled());
        pf::CoordinateRegion region = view.region();
        // A millionth of a degree is about 11 cm on the ground, enough for rounding in the map's
        // projection but not for a visible shift.
        EXPECT_NEAR(region.center.latitude, 48.8584, 1e-6);
        EXPECT_NEAR(region.center.longitude, 2.2945, 1e-6);
        // Only a lower limit: the map may show more than the asked span to suit its shape, but not
        // less. The factor 0.999 leaves room for rounding.
        EXPECT_GE(region.span.latitudeDelta, FullMapViewController::kLatitudeSpan * 0.999);
        EXPECT_GE(region.span.longitudeDelta, FullMapViewController::kLongitudeSpan * 0.999);
        // Each case pushes its own map, so it is popped again before the next one.
        navigation->popViewController(false);
        settle();
    }
}

TEST_F(FullMapTest, ShowInMapsEscapesEveryListedCharacter) {
    struct Case {
        std::string text, escaped;
    };
    const std::vector<Case> cases{
        {"!", "%21"}, {"*", "%2A"}, {"'", "%27"}, {"\"", "%22"},   {"(", "%28"},     {")", "%29"},
        {";", "%3B"}, {":", "%3A"}, {"@", "%40"}, {"&", "%26"},    {"=", "%3D"},     {"+", "%2B"},
        {"$", "%24"}, {",", "%2C"}, {"/", "%2F"}, {"?", "%3F"},    {"%", "%25"},     {"#", "%23"},
        {"[", "%5B"}, {"]", "%5D"}, {" ", "%20"}, {"é", "%C3%A9"}, {"-._~", "-._~"},
    };
    for (const Case& c : cases) {
        // The letters on both sides show that only the character in question changes: "a&Z" must
        // give "a%26Z". The last case, "-._~", must come through unchanged.
        EXPECT_EQ(FullMapViewController::escapedQueryValue("a" + c.text + "Z"),
                  "a" + c.escaped + "Z")
            << c.text;
    }

    // Quotes, a space and an accented letter go through the whole path here, from the location's
    // texts to the opened address, not just through the escaping function.
    auto map = open(place("Café \"Flore\"", "Paris", std::nullopt));
    tapView(map->mapsButton()->btn());
    EXPECT_EQ(
        urlOpener->openedURLs(),
        (std::vector<std::string>{std::string(kSearch) + "?q=Caf%C3%A9%20%22Flore%22%2C%20Paris"}));

    // Where the address already has a query, q joins it; without an https address, nothing.
    struct Address {
        std::string address;
        std::optional<std::string> url;
    };
    // An address with a query gets "&q=", one that already ends in "?" gets just "q=", and one
    // without a query gets "?q=", as in the check above. Plain http, a missing scheme and an empty
    // address all give no value.
    const std::vector<Address> addresses{
        {"https://maps.example.org/?layer=m", "https://maps.example.org/?layer=m&q=Paris"},
        {"https://maps.example.org/search?", "https://maps.example.org/search?q=Paris"},
        {"http://maps.example.org/search", std::nullopt},
        {"maps.example.org", std::nullopt},
        {"", std::nullopt},
    };
    for (const Address& a : addresses) {
        EXPECT_EQ(FullMapViewController::mapsSearchURL(a.address, "Paris"), a.url) << a.address;
    }
    // Unset, the button says so and opens nothing.
    SettingsManager::setWebMapSearchAddress("");
    // The setting is cleared while the map is open, so the button has to read it at the tap. The
    // count stays at 1, which is the address opened earlier in this test.
    tapView(map->mapsButton()->btn());
    EXPECT_EQ(urlOpener->openedURLs().size(), 1u);
    auto shown = pf::ui::AlertPresentation::shown();
    ASSERT_EQ(shown.size(), 1u);
    auto* alert = dynamic_cast<pf::ui::AlertView*>(shown.back().get());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Not Set Up");
    EXPECT_EQ(alert->message,
              "Map search is not set up. It needs the setting \"VLWebMapSearchAddress\", an "
              "https address." +
                  container.whereSettingsAreSet());
    picture(*window, "phone-map-search-not-set-up");
    // The alert is answered so that it isn't still on screen when the next test looks at the shown
    // alerts.
    EXPECT_TRUE(pf::ui::AlertPresentation::answer("OK"));
}

// On the phone the closing button is on the left as a back button and the maps button on the
// right. The title's two leading spaces are part of the expected text.
TEST_F(FullMapTest, OnThePhoneEntryGoesBack) {
    auto map = open(place("Tour Eiffel", "Paris", "Île-de-France"));
    EXPECT_EQ(map->doneButton()->title(), "  Entry");
    EXPECT_TRUE(map->doneButton()->isBack());
    EXPECT_EQ(map->navigationItem().leftBarButtonItem()->customView().get(), map->doneButton());
    EXPECT_EQ(map->navigationItem().rightBarButtonItem()->customView().get(), map->mapsButton());
    EXPECT_EQ(map->mapsButton()->title(), "Show in Maps");
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    ASSERT_TRUE(waitForTiles(map->mapView()));
    picture(*window, "phone-full-map");
    tapView(map->doneButton()->btn());
    EXPECT_EQ(navigation->topViewController(), root.get());
}

// The sides are swapped on the tablet: "Done" is on the right and isn't a back button, because the
// sheet closes as a whole.
TEST_F(FullMapTabletTest, OnTheTabletDoneClosesTheSheet) {
    auto map = open(place("Tour Eiffel", "Paris", "Île-de-France"));
    EXPECT_EQ(map->doneButton()->title(), "Done");
    EXPECT_FALSE(map->doneButton()->isBack());
    EXPECT_EQ(map->navigationItem().rightBarButtonItem()->customView().get(), map->doneButton());
    EXPECT_EQ(map->navigationItem().leftBarButtonItem()->customView().get(), map->mapsButton());
    ASSERT_TRUE(waitForTiles(map->mapView()));
    picture(*window, "tablet-full-map");
    tapView(map->doneButton()->btn());
    EXPECT_EQ(split->presentedViewController(), nullptr);
}

// Replaces the device's location with a scripted source and records the edit notification in
// notices. Both are in place before a screen opens, since opening one starts a search.
class LocationEditTest : public PickerScene {
  protected:
    LocationEditTest() {
        pf::LocationSource::install(source);
        record(LocationViewController::kEditedNotification, nullptr);
    }
    ~LocationEditTest() override {
        // The location manager is shared and outlives the test, so it is stopped before its source
        // is taken away; a running search would otherwise carry over into the next test.
        LocationManager::sharedManager().stop();
        pf::LocationSource::install(nullptr);
    }
    // Initialized before the constructor's body runs, though it is declared after it, so there is
    // a source to install there.
    std::shared_ptr<pf::ScriptedLocationSource> source =
        std::make_shared<pf::ScriptedLocationSource>();
};

TEST_F(LocationEditTest, ADraggedPinIsLookedUpAndMovedThenRecalculatedAndRemoved) {
    const pf::Coordinate moved{48.8606, 2.3376};
    // The placemark has no name, only a street, so the expected place name "Rue de Rivoli" has to
    // come from the address dictionary.
    pf::Placemark rivoli;
    rivoli.locality = "Paris";
    rivoli.location = pf::Location(moved.latitude, moved.longitude);
    rivoli.addressDictionary = Value(Value::Dictionary{{"Street", Value("Rue de Rivoli")}});
    // The answer is tied to this exact coordinate and arrives 0.5 s after the request, which
    // leaves time to see the "Loading..." text.
    geocoder->setAnswer(moved, {{rivoli}, std::nullopt, 0.5});

    auto screen = LocationViewController::initWithLocationMeta(place("Tour Eiffel", "Paris", ""));
    present(screen);
    EXPECT_TRUE(screen->hasLocation());
    EXPECT_FALSE(screen->removeButton().isHidden());
    EXPECT_EQ(screen->recalculateButton().currentTitle(), "Recalculate Location");
    ASSERT_TRUE(screen->pinAno());
    EXPECT_EQ(screen->pinAno()->title(), "Drag Location");
    EXPECT_EQ(screen->pinAno()->subtitle(), "Tour Eiffel");
    // The search starts on opening, before anything is tapped; "Recalculate" later uses the
    // position it finds.
    EXPECT_TRUE(LocationManager::sharedManager().isSearching());

    // The end of a drag: "Loading..." until the address of the new place arrives.
    pf::MapView& map = screen->mapView();
    pf::AnnotationView* pin = map.viewForAnnotation(screen->pinAno().get());
    ASSERT_TRUE(pin);
    EXPECT_TRUE(pin->draggable);
    // The pin is moved first and the drag's end reported second, as the map would do it. The
    // screen reads the new place from the pin, so the other order would look up the old one.
    screen->pinAno()->setCoordinate(moved);
    screen->annotationViewDidChangeDragState(map, *pin, pf::AnnotationViewDragState::Ending,
                                             pf::AnnotationViewDragState::Dragging);
    EXPECT_EQ(screen->pinAno()->subtitle(), "Loading...");
    EXPECT_EQ(geocoder->reverseRequests(), (std::vector<pf::Coordinate>{moved}));
    // Just past the 0.5 s the scripted address takes.
    advance(0.6);
    ASSERT_TRUE(screen->meta());
    EXPECT_EQ((*screen->meta())["Place Name"], Value("Rue de Rivoli"));
    EXPECT_EQ(screen->pinAno()->subtitle(), "Rue de Rivoli");
    EXPECT_EQ(screen->pinAno()->coordinate(), moved);

    // Recalculate waits for the running fix.
    source->scriptUpdate(0.2, {48.85, 2.35}, 5, 0);
    pf::Placemark here;
    here.name = "Place du Panthéon";
    here.locality = "Paris";
    geocoder->setAnswer(pf::Coordinate{48.85, 2.35}, {{here}, std::nullopt, 0.1});
    tapView(screen->recalculateButton());
    settle();
    ASSERT_TRUE(screen->meta());
    EXPECT_EQ((*screen->meta())["Place Name"], Value("Place du Panthéon"));
    EXPECT_EQ(screen->pinAno()->coordinate(), (pf::Coordinate{48.85, 2.35}));

    tapView(screen->removeButton());
    // A single notice in the whole test: neither the drag nor the recalculation posts one, only
    // leaving the screen does.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].sender, screen.get());
    EXPECT_TRUE(notices[0].userInfo.isNull()) << "removed: no location";
    EXPECT_FALSE(LocationManager::sharedManager().isSearching());
    // The split view exists only on the tablet, so the check asks whichever controller did the
    // presenting.
    EXPECT_EQ(split ? split->presentedViewController() : navigation->presentedViewController(),
              nullptr);
}

// Without a location there is nothing to remove and no place to show, so that button and the map
// are hidden and the other button changes its title.
TEST_F(LocationEditTest, WithoutALocationItOffersTheCurrentOneAndCancelPostsNothingNew) {
    auto screen = LocationViewController::initWithLocationMeta(std::nullopt);
    present(screen);
    EXPECT_FALSE(screen->hasLocation());
    EXPECT_TRUE(screen->removeButton().isHidden());
    EXPECT_TRUE(screen->mapView().isHidden());
    EXPECT_EQ(screen->recalculateButton().currentTitle(), "Add Current Location");
    picture(*window, "phone-location-edit-empty");
    tapView(screen->cancelButton()->btn());
    // The second tap reaches a screen that is already closing. It must not post again, so there is
    // one notice, and its null content says there is still no location.
    tapView(screen->cancelButton()->btn());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].userInfo.isNull());
}

}  // namespace
