// The editor's photo, place, weather, star, date and send actions against the real shell, the
// weather and venue fakes on loopback, a geocoder table and a scripted location source.
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EntryEditMetadataScene.h"
#include "capture/WeatherClient.h"
#include "capture/images/PhotoProcessor.h"
#include "platform/ui/Animation.h"

using namespace metatest;

namespace {

// Latitude first, longitude second. LocationSheetAnswersAuthorized writes the same two numbers out
// again for its scripted fix and its geocoder entry, so a change here does not reach them.
const std::pair<double, double> kSorbonne{48.8462, 2.3444};

class EntryEditMetadataTest : public MetadataScene<vltest::ui::InterfaceTest> {
  protected:
    // The authorization status goes to the scene's constructor, so it is settled before a test
    // body opens an editor. A test that needs another status derives from this class, as
    // EntryEditDeniedTest does, instead of changing it halfway.
    explicit EntryEditMetadataTest(
        pf::AuthorizationStatus status = pf::AuthorizationStatus::Authorized)
        : MetadataScene(false, status) {}
};

class EntryEditDeniedTest : public EntryEditMetadataTest {
  protected:
    EntryEditDeniedTest() : EntryEditMetadataTest(pf::AuthorizationStatus::Denied) {}
};

// ---- pure conversions ----

TEST(EntryEditConversions, VenueToLocation) {
    // The coordinates count only as a pair: "latitude alone" loses its 48.0 and keeps just the
    // identifier. Names are copied one by one as they are present, and a venue that yields no
    // field at all gives nullopt, not an empty dictionary.
    struct Case {
        const char* name;
        Value venue;
        std::optional<Dictionary> expected;
    } cases[] = {
        {"full",
         Value(Dictionary{{"id", Value("v1")},
                          {"name", Value("Café de Flore")},
                          {"location", Value(Dictionary{{"lat", Value(48.854)},
                                                        {"lng", Value(2.3325)},
                                                        {"city", Value("Paris")},
                                                        {"state", Value("IDF")},
                                                        {"country", Value("France")}})}}),
         Dictionary{{"Foursquare ID", Value("v1")},
                    {"Place Name", Value("Café de Flore")},
                    {"Latitude", Value(48.854)},
                    {"Longitude", Value(2.3325)},
                    {"Locality", Value("Paris")},
                    {"Administrative Area", Value("IDF")},
                    {"Country", Value("France")}}},
        {"no coordinates",
         Value(Dictionary{{"id", Value("v2")},
                          {"name", Value("Les Deux Magots")},
                          {"location", Value(Dictionary{{"city", Value("Paris")}})}}),
         Dictionary{{"Foursquare ID", Value("v2")},
                    {"Place Name", Value("Les Deux Magots")},
                    {"Locality", Value("Paris")}}},
        {"latitude alone",
         Value(Dictionary{{"id", Value("v3")},
                          {"location", Value(Dictionary{{"lat", Value(48.0)}})}}),
         Dictionary{{"Foursquare ID", Value("v3")}}},
        {"no location", Value(Dictionary{{"name", Value("Lipp")}}),
         Dictionary{{"Place Name", Value("Lipp")}}},
        {"empty", Value(Dictionary{}), std::nullopt},
        {"nothing known", Value(Dictionary{{"other", Value("x")}}), std::nullopt},
        {"not a venue", Value(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EntryEditController::locationFromFourSquareVenue(c.venue), c.expected);
    }
}

TEST(EntryEditConversions, PhotoGPSPosition) {
    // The sign comes from the reference letters: 33.75 with "S" becomes -33.75. A missing letter
    // counts as south or west, so 10.5 and 20.5 come back as -10.5 and -20.5. A 0 in either
    // coordinate is taken as no position, even when the other one is good.
    struct Case {
        const char* name;
        // The fields as they are written into the picture. The coordinates in the table are all
        // whole or quarter degrees, which makes whole minutes (33.75 is 33° 45'), so rounding in
        // the seconds does not enter the comparison.
        std::optional<Dictionary> gps;
        std::optional<std::pair<double, double>> expected;
    } cases[] = {
        {"north east", gpsFields(48.5, "N", 2.25, "E"), std::pair{48.5, 2.25}},
        {"south west", gpsFields(33.75, "S", 70.5, "W"), std::pair{-33.75, -70.5}},
        {"north west", gpsFields(40.75, "N", 74.0, "W"), std::pair{40.75, -74.0}},
        {"no references", gpsFields(10.5, std::nullopt, 20.5, std::nullopt),
         std::pair{-10.5, -20.5}},
        {"latitude exactly 0", gpsFields(0, "N", 9.5, "E"), std::nullopt},
        {"longitude exactly 0", gpsFields(51.5, "N", 0, "E"), std::nullopt},
        {"no GPS", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields make a round trip: they are embedded in a real JPEG and read back from its
        // bytes, so the test covers the reading of the photo data and not just the arithmetic on a
        // dictionary.
        const Value::Data jpeg = photoWith(c.gps);
        std::optional<Dictionary> found = EntryEditController::getRawLocationFromPhotoData(jpeg);
        if (!c.expected) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        // The size is checked as well as the two values, so a further field such as a place name
        // slipping into the result fails here.
        EXPECT_EQ(found->size(), 2u) << "coordinates only";
        // Stored as degrees, minutes and seconds: equal to a hundredth of a second.
        EXPECT_NEAR(*found->at("Latitude").number(), c.expected->first, 1e-6);
        EXPECT_NEAR(*found->at("Longitude").number(), c.expected->second, 1e-6);
    }
}

// ---- the sheets ----

TEST_F(EntryEditMetadataTest, LocationSheetButtonsByPhotoAndPlace) {
    // Two independent switches give four sheets. A photo adds "Use Photo Location" after the first
    // button, a place adds "Remove Location" before "Cancel" and fills the title with its parts,
    // joined by commas.
    struct Case {
        bool photo, location;
        std::string title;
        std::vector<std::string> buttons;
    } cases[] = {
        {false, false, "", {"Select Nearby Place", "Use My Location", "Search / Map", "Cancel"}},
        {true,
         false,
         "",
         {"Select Nearby Place", "Use Photo Location", "Use My Location", "Search / Map",
          "Cancel"}},
        {false,
         true,
         "Sorbonne, Paris, Île-de-France, France",
         {"Select Nearby Place", "Use My Location", "Search / Map", "Remove Location", "Cancel"}},
        {true,
         true,
         "Sorbonne, Paris, Île-de-France, France",
         {"Select Nearby Place", "Use Photo Location", "Use My Location", "Search / Map",
          "Remove Location", "Cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.photo ? "photo" : "no photo") +
                     (c.location ? ", place" : ", no place"));
        std::optional<Dictionary> location;
        if (c.location) {
            location = place("Sorbonne", "Paris", "Île-de-France", kSorbonne);
        }
        std::optional<Value::Data> photo;
        if (c.photo) {
            // The photo carries no GPS fields, yet the sheet is expected to offer "Use Photo
            // Location". The button depends on there being a photo; whether it holds a position
            // comes up when the button is tapped, as LocationSheetAnswersAuthorized shows.
            photo = photoWith(std::nullopt);
        }
        auto editor = editFromShell(addPlacedEntry("Sheet", location, std::nullopt, photo));
        ASSERT_TRUE(editor);
        editor->setLocation();
        settle();
        auto sheet = shownSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->tag(), EntryEditController::kLocationSheetTag);
        EXPECT_EQ(sheet->title, c.title);
        EXPECT_EQ(shownButtons(), c.buttons);
        // The destructive button sits just before "Cancel". With a place and no photo there are
        // five buttons, so the index is 5 - 2 = 3, "Remove Location"; without a place there is
        // nothing to remove and the index is -1.
        EXPECT_EQ(sheet->destructiveButtonIndex, c.location ? long(c.buttons.size()) - 2 : -1);
        EXPECT_TRUE(answer("Cancel"));
        // The selected state of the location button shows whether the entry has a place, and
        // cancelling the sheet must leave both as they were.
        EXPECT_EQ(editor->editLocationBtn->isSelected(), c.location);
    }
}

TEST_F(EntryEditMetadataTest, WeatherSheetButtons) {
    // The sheet's title is the stored weather, so it is empty for the entry without any, and
    // "Remove Weather" is offered just when there is something to remove.
    for (bool withWeather : {false, true}) {
        SCOPED_TRACE(withWeather ? "weather" : "none");
        auto editor =
            editFromShell(addPlacedEntry("Weather", place("Sorbonne", "Paris", "IDF", kSorbonne),
                                         withWeather ? std::optional(kCloudy) : std::nullopt));
        editor->setWeather();
        settle();
        auto sheet = shownSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->tag(), EntryEditController::kWeatherSheetTag);
        EXPECT_EQ(sheet->title, withWeather ? "70° Cloudy" : "");
        const std::vector<std::string> expected =
            withWeather ? std::vector<std::string>{"Get Weather", "Remove Weather", "Cancel"}
                        : std::vector<std::string>{"Get Weather", "Cancel"};
        EXPECT_EQ(shownButtons(), expected);
        if (withWeather) {
            EXPECT_TRUE(answer("Remove Weather"));
            // Removal acts on the entry in memory and on the button's title at once, with no
            // question in between.
            EXPECT_FALSE(editor->getJournalEntryFile()->weather());
            EXPECT_EQ(editor->editWeatherBtn->currentTitle(), "");
        } else {
            EXPECT_TRUE(answer("Cancel"));
        }
        // Neither opening the sheet nor removing the weather may ask the service; a request
        // belongs to "Get Weather" alone.
        EXPECT_TRUE(weather.calls().empty());
    }
}

TEST_F(EntryEditMetadataTest, LocationSheetAnswersAuthorized) {
    // Late enough that the search still runs when it is looked at.
    source->scriptUpdate(5, {48.8462, 2.3444}, 5);
    geocoder->setAnswer(pf::Coordinate{48.8462, 2.3444},
                        {{placemark("Sorbonne", "Paris", 48.8462, 2.3444)}, std::nullopt, 0.1});
    struct Case {
        // The third word of the outcome is a state, not a screen: "fix" means that the location
        // search is running, "removed" that the entry has lost its place, and "" that nothing
        // happens.
        const char* title;
        const char* opens;  // "venue", "map", "fix", "removed", "alert", ""
    } cases[] = {
        {"Select Nearby Place", "venue"}, {"Search / Map", "map"},
        {"Use My Location", "fix"},       {"Remove Location", "removed"},
        {"Use Photo Location", "alert"},  {"Cancel", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The entry has a place, weather and a photo so that the sheet offers all six buttons. The
        // photo has no GPS fields, which is why "Use Photo Location" ends in the alert here.
        auto editor =
            editFromShell(addPlacedEntry("Answers", place("Sorbonne", "Paris", "IDF", kSorbonne),
                                         kCloudy, photoWith(std::nullopt)));
        editor->setLocation();
        settle();
        ASSERT_TRUE(answer(c.title));
        const std::string opens = c.opens;
        // Each outcome is compared with the expected one for every button, not just looked for
        // where it is due. "Search / Map" must open the map and must also not open the venue
        // picker, start a search or remove the place.
        EXPECT_EQ(presentedPicker<FourSquareViewController>(*editor) != nullptr, opens == "venue");
        EXPECT_EQ(presentedPicker<ManualLocationViewController>(*editor) != nullptr,
                  opens == "map");
        EXPECT_EQ(LocationManager::sharedManager().isSearching(), opens == "fix");
        EXPECT_EQ(!editor->getJournalEntryFile()->location(), opens == "removed");
        if (opens == "removed") {
            EXPECT_FALSE(editor->getJournalEntryFile()->weather()) << "the weather goes too";
            EXPECT_FALSE(editor->isNewEntry());
        }
        auto alert = shownAlert();
        EXPECT_EQ(alert ? alert->message : "",
                  opens == "alert" ? EntryEditController::kNoPhotoLocationMessage : "");
        if (alert) {
            answer("Done");
        }
        // A picker left on screen would still be presented when the next button is tried, so it is
        // closed without animation before the editor is taken off the navigation stack.
        if (navigation->presentedViewController()) {
            navigation->dismissViewController(false);
            settle();
        }
        // The location manager is shared between the passes. A search left running from "Use My
        // Location" would make the next case, which expects none, fail.
        LocationManager::sharedManager().stop();
        navigation->setViewControllers({root}, false);
        settle();
    }
}

// Authorization is asked about when a fix is needed, not when a sheet opens. The test goes through
// both sheets with the same entry to show where the refusal bites and where it does not.
TEST_F(EntryEditDeniedTest, WithoutAuthorisationOnlyUseMyLocationAlerts) {
    const std::string id =
        addPlacedEntry("Denied", place("Sorbonne", "Paris", "IDF", kSorbonne), kCloudy);
    auto editor = editFromShell(id);
    editor->setLocation();
    settle();
    ASSERT_TRUE(shownSheet()) << "the sheet opens all the same";
    // All the buttons but "Use Photo Location", since the entry has a place and no photo: the
    // refused authorization hides none of them.
    EXPECT_EQ(shownButtons().size(), 5u);
    ASSERT_TRUE(answer("Use My Location"));
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, EntryEditController::kNotAuthorizedMessage);
    EXPECT_EQ(shownButtons(), std::vector<std::string>{"Ok"});
    answer("Ok");
    EXPECT_FALSE(LocationManager::sharedManager().isSearching());
    // The refusal has to come before the source is started. Checking just that no search runs
    // afterwards would miss one that was started and stopped again.
    EXPECT_EQ(source->startCount(), 0);
    EXPECT_TRUE(editor->getJournalEntryFile()->location());

    editor->setWeather();
    settle();
    ASSERT_TRUE(shownSheet()) << "the weather sheet opens too";
    ASSERT_TRUE(answer("Get Weather"));
    ASSERT_TRUE(weatherSettled(*editor));
    ASSERT_EQ(weather.calls().size(), 1u) << "a stored place needs no fix";
}

// ---- weather ----

TEST_F(EntryEditMetadataTest, GetWeatherReachesBackThreeDays) {
    weather.setObservation(R"({"tempC":30,"tempF":86,"weatherShort":"Sunny","icon":"sunny.png"})");
    // The limit is three days in seconds, 3 * 86400 = 259200, and belongs to the allowed side. One
    // second more gives the alert and no request.
    struct Case {
        double age;
        bool looksUp;
    } cases[] = {{259200, true}, {259201, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        // The recorded calls add up over the passes, so each pass compares with the count at its
        // own start.
        const size_t before = weather.calls().size();
        auto editor =
            editFromShell(addPlacedEntry("Old", place("S", "Paris", "IDF", kSorbonne), std::nullopt,
                                         std::nullopt, now().addingTimeInterval(-c.age)));
        editor->setWeather();
        settle();
        auto sheet = shownSheet();
        ASSERT_TRUE(sheet);
        // Dated against the clock as it stands when the answer is taken, on a whole second
        // as entry files keep their dates.
        advance(std::ceil(pf::Clock::now()) - pf::Clock::now());
        // The entry was created with this age already, but the clock may have moved while the
        // editor and the sheet opened. At exactly 259200 seconds any fraction more would turn the
        // first case into the refused one.
        editor->getJournalEntryFile()->setCreationDate(
            pf::Date(pf::Clock::now()).addingTimeInterval(-c.age));
        // The answer is handed to the editor directly, so no tap has to be settled between dating
        // the entry and judging its age. Index 0 is "Get Weather", the first button of the sheet,
        // which is then closed with -1 so that no button is answered a second time.
        editor->didDismissWithButtonIndex(*sheet, 0);
        sheet->dismissWithClickedButtonIndex(-1, false);
        settle();
        if (c.looksUp) {
            EXPECT_FALSE(shownAlert());
            ASSERT_TRUE(weatherSettled(*editor));
            EXPECT_EQ(weather.calls().size(), before + 1);
            ASSERT_TRUE(editor->getJournalEntryFile()->weather());
            EXPECT_EQ(editor->getJournalEntryFile()->weather()->at("Description"), Value("Sunny"));
        } else {
            auto alert = shownAlert();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->message, EntryEditController::kHistoricalWeatherMessage);
            answer("OK");
            EXPECT_EQ(weather.calls().size(), before);
        }
        navigation->setViewControllers({root}, false);
        settle();
    }
}

TEST_F(EntryEditMetadataTest, GetWeatherWithoutPositionOpensTheLocationSheet) {
    // There are two ways to lack a position: no place at all, and a place that has names but no
    // coordinates. Both must lead to the location sheet, so the presence of a place is not enough
    // to start a lookup.
    for (bool withPlace : {false, true}) {
        SCOPED_TRACE(withPlace ? "place without coordinates" : "no place");
        auto editor = editFromShell(addPlacedEntry(
            "No position",
            withPlace ? std::optional(place("Home", "Paris", "IDF", std::nullopt)) : std::nullopt));
        editor->setWeather();
        settle();
        ASSERT_TRUE(answer("Get Weather"));
        auto sheet = shownSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->tag(), EntryEditController::kLocationSheetTag);
        answer("Cancel");
        EXPECT_TRUE(weather.calls().empty()) << "no weather at 0, 0";
        navigation->setViewControllers({root}, false);
        settle();
    }
}

// Without the services' settings the buttons say what is missing instead of doing nothing;
// a venue-service login, or the application's own credentials, is enough for nearby places.
TEST_F(EntryEditMetadataTest, ServicesThatAreNotSetUpSaySo) {
    // Each names the settings that set its service up.
    const char* kWeatherNotSetUp =
        "Weather lookup is not set up. It needs the settings \"VLWeatherBaseURL\", "
        "\"VLWeatherClientID\" and \"VLWeatherClientSecret\".";
    const char* kNearbyNotSetUp =
        "Nearby place search is not set up. It needs the settings "
        "\"VLFoursquareClientID\" and \"VLFoursquareClientSecret\", or a Foursquare login.";
    auto defaults = pf::UserDefaults::standard();
    // The arrange step takes away or adds settings after the full set has been restored. The
    // identifier without its secret is a case of its own because the two credentials count only
    // together.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool weatherSheet;
        const char* button;
        const char* message;  // "" when the service is asked
    } cases[] = {
        {"weather without an address",
         [&] { defaults->removeObject(CaptureSettings::kWeatherBaseURLKey); }, true, "Get Weather",
         kWeatherNotSetUp},
        {"weather without a client identifier",
         [&] { defaults->removeObject(CaptureSettings::kWeatherClientIDKey); }, true, "Get Weather",
         kWeatherNotSetUp},
        {"weather without a client secret",
         [&] { defaults->removeObject(CaptureSettings::kWeatherClientSecretKey); }, true,
         "Get Weather", kWeatherNotSetUp},
        {"nearby places without a login or credentials",
         [] { SettingsManager::setFoursquareAccessToken(std::nullopt); }, false,
         "Select Nearby Place", kNearbyNotSetUp},
        {"nearby places with an identifier but no secret",
         [&] {
             SettingsManager::setFoursquareAccessToken(std::nullopt);
             defaults->setObject(CaptureSettings::kFoursquareClientIDKey, Value("client"));
         },
         false, "Select Nearby Place", kNearbyNotSetUp},
        {"nearby places with the application's credentials",
         [&] {
             SettingsManager::setFoursquareAccessToken(std::nullopt);
             defaults->setObject(CaptureSettings::kFoursquareClientIDKey, Value("client"));
             defaults->setObject(CaptureSettings::kFoursquareClientSecretKey, Value("secret"));
         },
         false, "Select Nearby Place", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every pass starts from the same state: weather fully set up, no application credentials,
        // and a user login for nearby places. Without this, a key removed by one case would still
        // be missing in the next, and the alert would appear for the wrong reason.
        defaults->setObject(CaptureSettings::kWeatherBaseURLKey, Value(http.baseURL()));
        defaults->setObject(CaptureSettings::kWeatherClientIDKey, Value("test-client"));
        defaults->setObject(CaptureSettings::kWeatherClientSecretKey, Value("test-secret"));
        defaults->removeObject(CaptureSettings::kFoursquareClientIDKey);
        defaults->removeObject(CaptureSettings::kFoursquareClientSecretKey);
        SettingsManager::setFoursquareAccessToken(std::string("user-token"));
        // This has to follow the settings above, which would otherwise undo what the case
        // arranges.
        c.arrange();
        // The stored place and weather let the checks at the end of the pass show that a refused
        // lookup leaves both untouched. The place has coordinates, so "Get Weather" is not
        // diverted to the location sheet.
        auto editor =
            editFromShell(addPlacedEntry("Unset", place("S", "Paris", "IDF", kSorbonne), kSunny));
        if (c.weatherSheet) {
            editor->setWeather();
        } else {
            editor->setLocation();
        }
        settle();
        ASSERT_TRUE(answer(c.button));
        auto alert = shownAlert();
        const std::string message = c.message;
        if (message.empty()) {
            EXPECT_FALSE(alert);
            auto picker = presentedPicker<FourSquareViewController>(*editor);
            ASSERT_TRUE(picker);
            // Opening the picker is not enough for this case: the venues must also arrive, which
            // shows that the application's credentials work without a user login.
            EXPECT_TRUE(venuesLoaded(*picker));
            navigation->dismissViewController(false);
            settle();
        } else {
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title, "Not Set Up");
            EXPECT_EQ(alert->message, message + container.whereSettingsAreSet());
            EXPECT_EQ(shownButtons(), std::vector<std::string>{"OK"});
            // One picture for each kind of message, taken at its first case: index 0 for weather
            // and index 3 for nearby places. Comparing addresses works because c is a reference
            // into the table; with a copy neither would match, and inserting a case earlier moves
            // the index.
            if (&c == &cases[0] || &c == &cases[3]) {
                picture(*window, c.weatherSheet ? "weather-not-set-up" : "nearby-not-set-up");
            }
            answer("OK");
            EXPECT_FALSE(editor->presentedPicker());
        }
        // The progress view may not exist yet or may exist and be hidden; both mean that no lookup
        // is running.
        EXPECT_FALSE(editor->weatherPicView && !editor->weatherPicView->isHidden())
            << "no lookup runs";
        EXPECT_EQ(editor->getJournalEntryFile()->weather(), kSunny);
        EXPECT_EQ(editor->getJournalEntryFile()->location(), place("S", "Paris", "IDF", kSorbonne));
        navigation->setViewControllers({root}, false);
        settle();
    }
    EXPECT_TRUE(weather.calls().empty());
    defaults->setObject(CaptureSettings::kWeatherBaseURLKey, Value(http.baseURL()));
    defaults->setObject(CaptureSettings::kWeatherClientIDKey, Value("test-client"));
    defaults->setObject(CaptureSettings::kWeatherClientSecretKey, Value("test-secret"));
}

TEST_F(EntryEditMetadataTest, AFailedLookupKeepsTheStoredWeather) {
    // The fixture is destroyed when the lambda returns, and just its address is kept. That gives a
    // well-formed local URL behind which the server has gone, for a failure to connect rather than
    // an error answer.
    const std::string goneURL = [] {
        vltest::HttpFixture gone;
        return gone.baseURL();
    }();
    // Three failures keep the old weather, but the last case is no failure: the service answers
    // with success and an empty list, so the stored weather is cleared. The order matters, because
    // arranged answers and settings stay in force from one case to the next.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<Dictionary> expected;
    } cases[] = {
        {"error status",
         [this] {
             weather.setAnswer(
                 vltest::Answer{.status = 500, .body = "{}", .contentType = "application/json"});
         },
         kSunny},
        {"unreadable",
         [this] {
             weather.setAnswer(
                 vltest::Answer{.body = "not json", .contentType = "application/json"});
         },
         kSunny},
        {"service gone",
         [goneURL] {
             pf::UserDefaults::standard()->setObject(CaptureSettings::kWeatherBaseURLKey,
                                                     Value(goneURL));
         },
         kSunny},
        {"none there",
         [this] {
             // The case before this one points the setting at the address that is gone. The
             // working address has to be put back, or this case would fail to connect and keep the
             // weather instead of clearing it.
             pf::UserDefaults::standard()->setObject(CaptureSettings::kWeatherBaseURLKey,
                                                     Value(http.baseURL()));
             weather.setAnswer(
                 vltest::Answer{.body = R"({"success":true,"error":null,"response":[]})",
                                .contentType = "application/json"});
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto editor =
            editFromShell(addPlacedEntry("Kept", place("S", "Paris", "IDF", kSorbonne), kSunny));
        editor->setWeather();
        settle();
        ASSERT_TRUE(answer("Get Weather"));
        // A failure can come back while the tap is still being settled (a closed port answers
        // at once): the title is looked at only while the lookup is known to run.
        if (!editor->weatherPicView->isHidden()) {
            EXPECT_EQ(editor->editWeatherBtn->currentTitle(), "") << "emptied while it looks";
        }
        ASSERT_TRUE(weatherSettled(*editor));
        EXPECT_EQ(editor->getJournalEntryFile()->weather(), c.expected);
        // The title follows the entry: 86° returns after a failure, although it was emptied for
        // the lookup, and it stays empty when the service knows of no weather.
        EXPECT_EQ(editor->editWeatherBtn->currentTitle(), c.expected ? "86°" : "");
        navigation->setViewControllers({root}, false);
        settle();
    }
}

TEST_F(EntryEditMetadataTest, AnAnswerForAnEntryLeftBehindChangesNothing) {
    // The answer is held at the server until the test releases it, which gives time to change the
    // entry while the request is open.
    weather.setAnswer(vltest::Answer{
        .body = R"({"success":true,"error":null,"response":[{"ob":{"tempC":1,"tempF":34}}]})",
        .contentType = "application/json",
        .hold = true});
    const std::string first = addPlacedEntry("First", place("S", "Paris", "IDF", kSorbonne));
    const std::string second = addPlacedEntry("Second", std::nullopt);
    auto editor = editFromShell(first);
    editor->setWeather();
    settle();
    ASSERT_TRUE(answer("Get Weather"));
    // The request must have reached the server before the entry is changed. Otherwise the switch
    // could come before the lookup has started, and the late answer would not be tested.
    ASSERT_TRUE(pumpUntilEvent([&] { return weather.calls().size() == 1; }));
    // The same editor takes up the second entry, so when the answer comes the controller is still
    // alive but shows something else.
    editor->updateControllerWithEntryFile(file(second), false, false);
    settle();
    ASSERT_EQ(editor->getJournalEntryFile()->uuid(), second);
    http.release("/observations/closest");
    // The checks below expect nothing to have changed, and they would also pass if the answer had
    // not arrived yet. So the queue is emptied first, and then whatever it handed on is settled.
    ASSERT_TRUE(pumpUntilEvent(
        [&] { return WeatherClient::sharedClient()->operationQueue().operationCount() == 0; }));
    settle();
    EXPECT_FALSE(editor->getJournalEntryFile()->weather());
    // Both files are read back from disk: the late answer may be written neither to the entry that
    // asked nor to the one now shown.
    EXPECT_FALSE(onDisk(first)->weather());
    EXPECT_FALSE(onDisk(second)->weather());
}

// ---- applying a place ----

TEST_F(EntryEditMetadataTest, MovingThePlaceLooksTheWeatherUpFromAbout80Km) {
    // Due north along a meridian, metres to degrees on the sphere of the distance function.
    const double metresPerDegree = 6371009.0 * M_PI / 180;
    // Distance matters only when there is an old position and stored weather to keep. A first
    // place is looked up with no distance to measure, and an entry without weather is looked up
    // even for a move of 10 metres.
    struct Case {
        const char* name;
        bool hadPlace, hadWeather;
        double metres;
        bool looksUp;
    } cases[] = {
        {"80466 m", true, true, 80466, false},
        {"80467 m", true, true, 80467, true},
        {"first place", false, true, 0, true},
        {"no weather", true, false, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = weather.calls().size();
        auto editor = editFromShell(addPlacedEntry(
            "Move",
            c.hadPlace ? std::optional(place("A", "Paris", "IDF", std::pair{10.0, 20.0}))
                       : std::nullopt,
            c.hadWeather ? std::optional(kSunny) : std::nullopt));
        // The extra centimetre keeps rounding from pushing the 80467 metre case just under the
        // limit. The 80466 metre case becomes 80466.01 and still stays below it.
        editor->locationChanged(place("B", "Elsewhere", "",
                                      std::pair{10.0 + (c.metres + 0.01) / metresPerDegree, 20.0}));
        ASSERT_TRUE(weatherSettled(*editor));
        EXPECT_EQ(weather.calls().size() - before, c.looksUp ? 1u : 0u);
        navigation->setViewControllers({root}, false);
        settle();
    }
}

TEST_F(EntryEditMetadataTest, FoundPlaceLabelsRunOnTheClock) {
    auto editor = editFromShell(addPlacedEntry("Labels", std::nullopt));
    pf::ui::Animation::setRecording(true);
    editor->locationChanged(place("Sorbonne", "Paris", "Île-de-France", kSorbonne));
    // Times are seconds since the place was applied. By 3 the labels are at alpha 0 and the button
    // is selected, but the text is still there and the run still counts as animating; at 4 the
    // labels are hidden and emptied.
    struct Step {
        double at;
        bool animating, hidden, selected;
        double alpha;
        std::string city;
    } steps[] = {
        {0, true, false, false, 1, "PARIS"},
        {1, true, false, false, 1, "PARIS"},
        {3, true, false, true, 0, "PARIS"},
        {4, false, true, true, 0, ""},
    };
    double clockAt = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        // Each check falls a millisecond after its mark, so whatever is due at that moment has
        // run. For the step at 1 the clock stands at 0.001 and advances by 1 - 0.001 + 0.001 = 1,
        // to 1.001.
        advance(s.at - clockAt + 0.001);
        clockAt = s.at + 0.001;
        EXPECT_EQ(editor->animatingLocationLabels(), s.animating);
        EXPECT_EQ(editor->foundLocCity->isHidden(), s.hidden);
        EXPECT_EQ(editor->editLocationBtn->isSelected(), s.selected);
        EXPECT_EQ(editor->foundLocCity->alpha(), s.alpha);
        // The labels show the names in capitals, also the accented Î, while the entry's own place
        // keeps its spelling.
        EXPECT_EQ(editor->foundLocCity->text(), s.city);
        EXPECT_EQ(editor->foundLocState->text(), s.city.empty() ? "" : "ÎLE-DE-FRANCE");
        if (s.at == 1) {
            // A display refresh while they run leaves the button alone.
            editor->updateEditModeDisplay(false);
            EXPECT_FALSE(editor->editLocationBtn->isSelected());
        }
    }
    const auto& records = pf::ui::Animation::records();
    ASSERT_GE(records.size(), 2u);
    pf::ui::Animation::setRecording(false);
    // Applying a place to an entry without weather also starts a lookup, which is waited for here
    // so that it does not run on past the end of the test.
    ASSERT_TRUE(weatherSettled(*editor));
}

TEST_F(EntryEditMetadataTest, APlaceWithoutNamesSelectsTheButtonAtOnce) {
    auto editor = editFromShell(addPlacedEntry("Bare", std::nullopt));
    // With coordinates and no names the labels have nothing to show, so the button must not wait
    // for an animation that does not run. The lookup still starts, since it needs just the
    // position.
    editor->locationChanged(Dictionary{{"Latitude", Value(1.5)}, {"Longitude", Value(2.5)}});
    EXPECT_FALSE(editor->animatingLocationLabels());
    EXPECT_TRUE(editor->editLocationBtn->isSelected());
    EXPECT_TRUE(editor->foundLocCity->isHidden());
    ASSERT_TRUE(weatherSettled(*editor));
}

// ---- photo ----

TEST_F(EntryEditMetadataTest, PhotoDateQuestionBeyondTenMinutes) {
    const pf::Date created = now();
    auto editor =
        editFromShell(addPlacedEntry("Date", std::nullopt, std::nullopt, std::nullopt, created));
    // The limit is 600 seconds in either direction and itself asks nothing; 601 does. The date is
    // offered to the editor directly, so no photo is needed.
    struct Case {
        double offset;
        bool asks;
    } cases[] = {{600, false}, {-600, false}, {601, true}, {-601, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        editor->offerPhotoDate(created.addingTimeInterval(c.offset));
        settle();
        auto alert = shownAlert();
        EXPECT_EQ(alert != nullptr, c.asks);
        if (alert) {
            EXPECT_EQ(alert->tag(), EntryEditController::kPhotoDateAlertTag);
            EXPECT_EQ(alert->title, EntryEditController::kPhotoDateQuestion);
            EXPECT_EQ(shownButtons(), (std::vector<std::string>{"No", "Yes"}));
            answer("No");
        }
    }
    // Checked once after all four offers: neither the two silent ones nor the two answered with
    // "No" may have moved the date.
    EXPECT_EQ(editor->getJournalEntryFile()->creationDate(), created);
}

TEST_F(EntryEditMetadataTest, YesTakesThePhotoDateAndLooksTheWeatherUpThere) {
    const pf::Date created = now();
    // Two hours earlier, beyond the ten minutes that are let pass. The fraction is cut off because
    // the Exif date text holds whole seconds, so a date with a fraction would not match the one in
    // the photo.
    const pf::Date taken(std::floor(created.timeIntervalSinceReferenceDate()) - 7200);
    const std::string id = addPlacedEntry(
        "Date", place("S", "Paris", "IDF", kSorbonne), kSunny,
        photoWith(std::nullopt, PhotoProcessor::getExifFormattedStringForDate(taken)), created);
    auto editor = editFromShell(id);
    editor->offerPhotoDate(taken);
    settle();
    ASSERT_TRUE(answer("Yes"));
    EXPECT_EQ(editor->getJournalEntryFile()->creationDate(), taken);
    // The photo's date brings the device's current time zone with it, so the entry's date and zone
    // change together.
    EXPECT_EQ(editor->getJournalEntryFile()->timeZone(), pf::TimeZone::current());
    ASSERT_TRUE(weatherSettled(*editor));
    ASSERT_EQ(weather.calls().size(), 1u);
    // The old weather belonged to the old date. One request replaces it, although the place has
    // not moved.
    EXPECT_EQ(editor->getJournalEntryFile()->weather(), kCloudy);
}

TEST_F(EntryEditMetadataTest, PhotoLocationQuestionOnlyWhenThereIsAPlace) {
    geocoder->setAnswer(pf::Coordinate{40.75, -74.0},
                        {{placemark("Times Square", "New York", 40.75, -74.0)}, std::nullopt, 0.1});
    // The position is stored without a sign and with "W", so it reads back as -74.0, the longitude
    // for which the geocoder has its answer. The two must agree or the place is not found.
    const Value::Data photo = photoWith(gpsFields(40.75, "N", 74.0, "W"));
    // With a place the editor asks before replacing it; without one there is nothing to lose and
    // the photo's position is used straight away. Both ways must end at the same place.
    for (bool hasPlace : {true, false}) {
        SCOPED_TRACE(hasPlace ? "place" : "no place");
        const std::string id = addPlacedEntry(
            "Photo", hasPlace ? std::optional(place("S", "Paris", "IDF", kSorbonne)) : std::nullopt,
            std::nullopt, photo);
        auto editor = editFromShell(id);
        // What the photo manager does with a photo for this entry: the same entry again, with
        // the photo check.
        editor->updateControllerWithEntryFile(file(id), false, true);
        if (hasPlace) {
            auto alert = shownAlert();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->message, EntryEditController::kPhotoGPSQuestion);
            EXPECT_EQ(shownButtons(), (std::vector<std::string>{"No", "Use Photo GPS"}));
            picture(*window, "phone-photo-location-question");
            // Answered through the presentation itself, and nothing is settled between this and
            // the search for the overlay below. Time passing here could already hide the overlay
            // that is expected at once.
            ASSERT_TRUE(pf::ui::AlertPresentation::answer("Use Photo GPS"));
        }
        // Handed over to hide itself after a second: found in the editor's view.
        std::shared_ptr<ProgressHUD> hud;
        for (const auto& subview : editor->view().subviews()) {
            if (auto found = std::dynamic_pointer_cast<ProgressHUD>(subview)) {
                hud = found;
            }
        }
        ASSERT_TRUE(hud) << "the overlay is up at once";
        EXPECT_EQ(hud->yOffset, EntryEditController::kPhotoOverlayOffset);
        if (hasPlace) {
            advance(0.25);  // the question gone, the overlay still up
            picture(*window, "phone-photo-location-overlay");
        }
        // The clock is moved on by hand in each pass, as the geocoder's answer has a delay.
        // Waiting for the presence of a place would not do, because in the first case the old one
        // is there from the start; the new name is what tells them apart.
        ASSERT_TRUE(pumpUntilEvent([&] {
            advance(0.1);
            const auto location = editor->getJournalEntryFile()->location();
            return location && location->count("Place Name") &&
                   location->at("Place Name") == Value("Times Square");
        }));
        ASSERT_TRUE(weatherSettled(*editor));
        navigation->setViewControllers({root}, false);
        settle();
    }
}

// ---- star, date, send ----

TEST_F(EntryEditMetadataTest, StarDateAndSendAreWrittenBeforeTheHandOff) {
    std::vector<std::string> steps;
    auto& seams = EntryEditSeams::shared();
    // Each hook records what the file on disk says at the moment the screen would open, not what
    // the editor holds in memory. That is how the test sees whether the save came before the
    // hand-off. A missing file counts as unstarred.
    auto note = [this, &steps](const std::string& name) {
        return [this, &steps, name](EntryEditController& editor) {
            auto disk = written(editor);
            steps.push_back(name + (disk && disk->isStarred() ? " starred" : " unstarred"));
        };
    };
    seams.dateEditor = note("date");
    seams.shareScreen = note("send");
    auto editor = editFromShell(addPlacedEntry("Star", std::nullopt));
    editor->toggleStarred();
    EXPECT_TRUE(editor->editStarBtn->isSelected());
    EXPECT_FALSE(written(*editor)->isStarred()) << "written by the next save";
    editor->openDate();
    settle();
    editor->toggleStarred();
    EXPECT_FALSE(editor->editStarBtn->isSelected());
    editor->sendEntry();
    settle();
    // The star is set in memory, and opening the date screen writes it, hence "date starred". It
    // is then cleared in memory, and sending writes that, hence "send unstarred". Saving after the
    // hand-off would record the earlier state in both steps.
    EXPECT_EQ(steps, (std::vector<std::string>{"date starred", "send unstarred"}));
}

}  // namespace
