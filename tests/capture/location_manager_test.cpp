// The shared location manager over a scripted source and an answer table: fixes, timeouts,
// stale answers, authorisation, and the lookups' notices.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capture/LocationManager.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/location/GeocoderTable.h"
#include "platform/location/ScriptedLocationSource.h"
#include "platform/location/SystemLocationSource.h"
#include "tests/support/RunLoopPump.h"

namespace {

using pf::AuthorizationStatus;
using pf::Coordinate;
using pf::Value;

// The first two points differ by 0.0001 degrees in each value. That is enough to give them
// separate answers in the geocoder table and to show which fix a dictionary was built from.
const Coordinate kEiffel{48.8584, 2.2945};
const Coordinate kNearEiffel{48.8583, 2.2944};
const Coordinate kTrocadero{48.8616, 2.2893};

// Builds a placemark without a street or a location. The administrative area is the same for each
// one made here, so it still appears in results when locality and country are nullopt.
pf::Placemark place(std::string name, std::optional<std::string> locality,
                    std::optional<std::string> country) {
    pf::Placemark placemark;
    placemark.name = std::move(name);
    placemark.locality = std::move(locality);
    placemark.administrativeArea = "Île-de-France";
    placemark.country = std::move(country);
    return placemark;
}

const pf::Placemark kTower = place("Tour Eiffel", "Paris", "France");
const pf::Placemark kGardens = place("Jardins du Trocadéro", "Paris", "France");

// Runs the one shared manager against a scripted position source and a table of geocoder answers,
// under a clock that moves only when a test calls run(). Tests script the source, start a fix,
// advance the time, and then read the collected notices and the manager's dictionary.
class LocationFixTest : public ::testing::Test {
  protected:
    // The source and geocoder are installed before any test starts a fix. Three observers append
    // to one list, so notices keeps the order of posting across the different names.
    void SetUp() override {
        pf::LocationSource::install(source);
        pf::GeocodingService::install(geocoder);
        auto& center = pf::NotificationCenter::defaultCenter();
        for (const char* name : {LocationManager::kLocationFoundNotification,
                                 LocationManager::kAddressLookupDoneNotification,
                                 LocationManager::kReverseGeoLookupDoneNotification}) {
            observers.push_back(
                center.addObserver(name, &manager, nullptr,
                                   [this](const pf::Notification& n) { notices.push_back(n); }));
        }
    }
    // The manager outlives the test, so a fix still running is stopped here, while its source is
    // still installed. Otherwise its search and timeout could reach into the next test.
    void TearDown() override {
        manager.stop();
        pf::LocationSource::install(nullptr);
        pf::GeocodingService::install(nullptr);
    }

    // Moves the manual clock forward and pumps, so fifteen seconds of waiting cost no real time.
    void run(double seconds) { vltest::advanceAndPump(*clock, seconds); }
    // The delay counts from the geocoding request, not from the start of the fix: an update at 1.0
    // with the default delay is named at 1.2.
    void answer(Coordinate at, const pf::Placemark& placemark, double delay = 0.2) {
        geocoder->setAnswer(at, {{placemark}, std::nullopt, delay});
    }
    // No placemarks and a network error, so the lookup is answered with a failure after the delay.
    void fail(Coordinate at, double delay = 0.2) {
        geocoder->setAnswer(
            at, {{}, pf::Error(pf::kLocationErrorDomain, pf::kLocationErrorNetwork), delay});
    }
    // The comparison adds 1 for a match and 0 otherwise.
    size_t count(const std::string& name) const {
        size_t n = 0;
        for (const auto& notice : notices) {
            n += notice.name == name;
        }
        return n;
    }
    size_t found() const { return count(LocationManager::kLocationFoundNotification); }
    // The dictionary of a fix holds these three keys even when their texts are empty, unlike the
    // one made from a placemark. Country is present only when known, so tests add it themselves
    // with set().
    static Value placeOnly(std::string name, std::string locality, std::string area) {
        return Value::Dictionary{
            {"Place Name", name}, {"Locality", locality}, {"Administrative Area", area}};
    }
    // Takes the dictionary by value, so the caller's copy stays without coordinates.
    static Value withFix(Value location, Coordinate at) {
        location.set("Latitude", at.latitude);
        location.set("Longitude", at.longitude);
        return location;
    }

    // Declared first, so the manual clock is in place before the other members are built and is
    // removed after they are gone.
    pf::ScopedManualClock clock{400000000.0};
    std::shared_ptr<pf::ScriptedLocationSource> source =
        std::make_shared<pf::ScriptedLocationSource>();
    std::shared_ptr<pf::GeocoderTable> geocoder = std::make_shared<pf::GeocoderTable>();
    // The same object in each test of this fixture. State that start() does not reset, such as the
    // country, can carry over from an earlier test.
    LocationManager& manager = LocationManager::sharedManager();
    std::vector<std::shared_ptr<pf::NotificationObserver>> observers;
    std::vector<pf::Notification> notices;
};

// Brackets the default timeout: nothing is posted at 14.9 seconds, and one notice is there at
// 15.1. That notice carries no user info, so a listener has to ask the manager for the result.
TEST_F(LocationFixTest, ATimeoutGivesOneNoticeEmptyStringsAndNoCoordinates) {
    manager.start();
    EXPECT_TRUE(manager.isSearching());
    EXPECT_TRUE(source->isUpdating());
    run(14.9);
    EXPECT_EQ(found(), 0u);
    run(0.2);
    EXPECT_EQ(found(), 1u);
    EXPECT_EQ(notices[0].sender, &manager);
    EXPECT_TRUE(notices[0].userInfo.isNull());
    EXPECT_FALSE(manager.isSearching());
    EXPECT_FALSE(source->isUpdating());
    EXPECT_EQ(LocationManager::getLocationDictionary(), placeOnly("", "", ""));
    // Another thirty seconds show that the timeout does not repeat.
    run(30);
    EXPECT_EQ(found(), 1u);
}

// The first update has an accuracy of 12 and is answered at 1.2, which fills in the names but
// keeps the search going. The second has an accuracy of 8 and is answered at 2.2, which ends it.
// The limit for a final fix therefore lies between these two values.
TEST_F(LocationFixTest, ARoughFixIsNamedWithoutPlaceNameAndAnAccurateOneEndsTheFix) {
    answer(kNearEiffel, kGardens);
    answer(kEiffel, kTower);
    source->scriptUpdate(1.0, kNearEiffel, 12);
    source->scriptUpdate(2.0, kEiffel, 8);
    manager.startWithTimeout(15.0);

    run(1.5);
    EXPECT_EQ(found(), 0u);
    EXPECT_TRUE(manager.isSearching());
    // At 1.5 seconds the rough fix already gives locality, area and country. Its place name stays
    // empty, although the geocoder answered "Jardins du Trocadéro".
    EXPECT_EQ(
        LocationManager::getLocationDictionary(),
        withFix(placeOnly("", "Paris", "Île-de-France").set("Country", "France"), kNearEiffel));

    run(1.0);
    EXPECT_EQ(found(), 1u);
    EXPECT_FALSE(manager.isSearching());
    EXPECT_FALSE(source->isUpdating());
    EXPECT_EQ(manager.horzAccuracy(), 8);
    EXPECT_EQ(LocationManager::getLocationDictionary(),
              withFix(placeOnly("Tour Eiffel", "Paris", "Île-de-France").set("Country", "France"),
                      kEiffel));
    // Goes past the 15 second timeout, which must not post again once the fix has ended.
    run(20);
    EXPECT_EQ(found(), 1u);
}

// The second update repeats both position and accuracy and causes no request. The third has the
// same position, but its accuracy of 40 instead of 50 is enough for a new one. Neither accuracy is
// good enough to end the fix, so no notice is posted.
TEST_F(LocationFixTest, ARepeatedIdenticalUpdateIsNotGeocodedAgain) {
    answer(kEiffel, kTower);
    source->scriptUpdate(1.0, kEiffel, 50);
    source->scriptUpdate(2.0, kEiffel, 50);
    source->scriptUpdate(3.0, kEiffel, 40);
    manager.start();
    run(2.5);
    EXPECT_EQ(geocoder->reverseRequests().size(), 1u);
    run(1.0);
    EXPECT_EQ(geocoder->reverseRequests().size(), 2u);
    EXPECT_EQ(found(), 0u);
}

// The timestamp may lie up to about thirty seconds on either side of the present: 29 passes and 31
// does not, in both directions. A refused update leaves no coordinates behind and the search goes
// on.
TEST_F(LocationFixTest, OnlyUpdatesWithin30SecondsOfNowCount) {
    struct Case {
        double timestampOffset;
        bool accepted;
    } cases[] = {{-31, false}, {31, false}, {-29, true}, {29, true}, {0, true}};
    for (const Case& c : cases) {
        // The list is shared by the cases, so it is emptied for found() to count this case alone.
        notices.clear();
        answer(kEiffel, kTower);
        source->scriptUpdate(1.0, kEiffel, 8, c.timestampOffset);
        manager.start();
        run(2);
        EXPECT_EQ(found(), c.accepted ? 1u : 0u) << c.timestampOffset;
        EXPECT_EQ(LocationManager::getLocationDictionary().find("Latitude") != nullptr, c.accepted)
            << c.timestampOffset;
        EXPECT_EQ(manager.isSearching(), !c.accepted) << c.timestampOffset;
        // A refused update leaves the fix running, and it must end before the next case starts its
        // own.
        manager.stop();
    }
}

// A location error is reported but does not end the search. The first notice comes at 1.0 and the
// second from the timeout at 15, within the 15.5 seconds run here.
TEST_F(LocationFixTest, ALocationErrorPostsAtOnceAndAgainAtTheTimeout) {
    source->scriptError(1.0,
                        pf::Error(pf::kLocationErrorDomain, pf::kLocationErrorLocationUnknown));
    manager.start();
    run(1.5);
    EXPECT_EQ(found(), 1u);
    EXPECT_TRUE(manager.isSearching());
    run(14);
    EXPECT_EQ(found(), 2u);
    EXPECT_FALSE(manager.isSearching());
}

// An undecided status counts as authorized, so a fix can be started before the user has answered.
TEST_F(LocationFixTest, RestrictedAndDeniedAreNotAuthorized) {
    struct Case {
        AuthorizationStatus status;
        bool authorized;
    } cases[] = {{AuthorizationStatus::NotDetermined, true},
                 {AuthorizationStatus::Restricted, false},
                 {AuthorizationStatus::Denied, false},
                 {AuthorizationStatus::Authorized, true}};
    for (const Case& c : cases) {
        // Each case replaces the fixture's source, because the status is given when a source is
        // constructed.
        pf::LocationSource::install(std::make_shared<pf::ScriptedLocationSource>(c.status));
        EXPECT_EQ(LocationManager::isAuthorized(), c.authorized) << int(c.status);
    }
}

TEST_F(LocationFixTest, AuthorizationEndsAFixOnlyWhenItChangesToRefused) {
    // The test keeps its own pointer so that it can script changes after the source is installed.
    auto undecided =
        std::make_shared<pf::ScriptedLocationSource>(AuthorizationStatus::NotDetermined);
    pf::LocationSource::install(undecided);
    manager.start();
    run(2);
    EXPECT_EQ(found(), 0u) << "the status found at the start is not a change";

    // Neither a report of the same status nor a change to Authorized may post a notice.
    undecided->scriptAuthorizationChange(1.0, AuthorizationStatus::NotDetermined);
    undecided->scriptAuthorizationChange(2.0, AuthorizationStatus::Authorized);
    run(3);
    EXPECT_EQ(found(), 0u);

    undecided->scriptAuthorizationChange(1.0, AuthorizationStatus::Denied);
    // Only 6.5 seconds have passed since the start, so this notice comes from the refusal and not
    // from the 15 second timeout.
    run(1.5);
    EXPECT_EQ(found(), 1u);
    EXPECT_FALSE(LocationManager::isAuthorized());
}

// The rough fix is named at 1.2 and the accurate one fails at 2.2. The failure must clear the
// earlier names, or the dictionary would pair them with the coordinates of another position. The
// fix still ends with a single notice.
TEST_F(LocationFixTest, AFinalFixWhoseGeocodingFailsStillEndsWithoutNames) {
    answer(kNearEiffel, kGardens);
    fail(kEiffel);
    source->scriptUpdate(1.0, kNearEiffel, 12);
    source->scriptUpdate(2.0, kEiffel, 8);
    manager.start();
    run(3);
    EXPECT_EQ(found(), 1u);
    EXPECT_FALSE(manager.isSearching());
    EXPECT_EQ(LocationManager::getLocationDictionary(), withFix(placeOnly("", "", ""), kEiffel))
        << "the names of the rough fix are not this position's";
    run(20);
    EXPECT_EQ(found(), 1u);
}

// The rough position is asked for at 1.0 and answered at 6.0, long after the accurate one, asked
// for at 2.0 and answered at 2.5. The late answer must neither replace the names nor post a second
// notice.
TEST_F(LocationFixTest, AnAnswerForAnOlderPositionIsDropped) {
    answer(kNearEiffel, kGardens, 5.0);
    answer(kEiffel, kTower, 0.5);
    source->scriptUpdate(1.0, kNearEiffel, 12);
    source->scriptUpdate(2.0, kEiffel, 8);
    manager.start();
    run(3);
    EXPECT_EQ(found(), 1u);
    Value expected = withFix(
        placeOnly("Tour Eiffel", "Paris", "Île-de-France").set("Country", "France"), kEiffel);
    EXPECT_EQ(LocationManager::getLocationDictionary(), expected);
    // Runs to 8 seconds, past the late answer at 6.0.
    run(5);
    EXPECT_EQ(LocationManager::getLocationDictionary(), expected);
    EXPECT_EQ(found(), 1u);
}

// Starting again empties the dictionary at once, while country() goes on returning the last known
// one until a new placemark arrives.
TEST_F(LocationFixTest, ANewFixForgetsTheLastOneButKeepsTheCountry) {
    answer(kEiffel, kTower);
    source->scriptUpdate(1.0, kEiffel, 8);
    manager.start();
    run(2);
    ASSERT_EQ(found(), 1u);

    // With locality and country missing, the area is the one text this answer can add to the
    // dictionary.
    pf::Placemark nowhere = place("Open Sea", std::nullopt, std::nullopt);
    answer(kTrocadero, nowhere, 3.0);
    // An accuracy of 30 is too rough to end the fix, so it runs to its timeout and the place name
    // stays empty.
    source->scriptUpdate(1.0, kTrocadero, 30);
    manager.start();
    EXPECT_EQ(LocationManager::getLocationDictionary(), placeOnly("", "", ""));
    EXPECT_EQ(manager.country(), "France");
    // Covers both the geocoder's answer at 4.0 and the timeout at 15.
    run(15);
    EXPECT_EQ(found(), 2u);
    EXPECT_EQ(manager.country(), std::nullopt) << "the placemark had none";
    EXPECT_EQ(LocationManager::getLocationDictionary(),
              withFix(placeOnly("", "", "Île-de-France"), kTrocadero));
}

// "Atlantis" has no entry in the table and fails before the 0.3 second delay of "Paris" is over,
// so the notices arrive in the opposite order to the calls. Listeners must match an answer by its
// "VLLookupAddress" text, not by its position.
TEST_F(LocationFixTest, AddressLookupPostsThePlacemarksOrOnlyItsTextOnFailure) {
    geocoder->setAnswer("Paris", {{kTower, kGardens}, std::nullopt, 0.3});
    LocationManager::addressLookup("Paris");
    LocationManager::addressLookup("Atlantis");
    run(1);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].name, LocationManager::kAddressLookupDoneNotification);
    EXPECT_EQ(notices[0].userInfo, (Value::Dictionary{{"VLLookupAddress", "Atlantis"}}))
        << "Atlantis failed first: no placemarks, only the text it answers";
    EXPECT_EQ(notices[1].userInfo["VLLookupAddress"], Value("Paris"));
    EXPECT_EQ(notices[1].sender, &manager);
    // The pointer is null when the value is not an array, so it is checked before it is used.
    const Value::Array* placemarks = notices[1].userInfo["placemarks"].array();
    ASSERT_TRUE(placemarks);
    ASSERT_EQ(placemarks->size(), 2u);
    // The notice carries placemarks as plain values, and reading them back must give equal ones.
    EXPECT_EQ(pf::Placemark::fromValue((*placemarks)[0]), kTower);
    EXPECT_EQ(pf::Placemark::fromValue((*placemarks)[1]), kGardens);
}

// Three lookups give two notices, since the failed one posts nothing. The coordinates posted are
// those of the placemark found, not those asked for: the first lookup asks for 48.85, 2.35 and
// gets the tower's position.
TEST_F(LocationFixTest, ReverseLookupPostsTheFirstPlaceOrNothingOnError) {
    pf::Placemark street = kTower;
    street.location = pf::Location(kEiffel.latitude, kEiffel.longitude);
    street.addressDictionary.set("Street", "5 Avenue Anatole France");
    geocoder->setAnswer(Coordinate{48.85, 2.35}, {{street, kGardens}, std::nullopt, 0.3});
    geocoder->setAnswer(Coordinate{1, 2}, {{kGardens}, std::nullopt, 0.3});
    fail(Coordinate{3, 4});

    LocationManager::reverseGeoLookup(2.35, 48.85);  // longitude first
    LocationManager::reverseGeoLookup(2, 1);
    LocationManager::reverseGeoLookup(4, 3);
    run(1);
    // The geocoder receives latitude first, so the arguments were swapped on the way.
    EXPECT_EQ(geocoder->reverseRequests(),
              (std::vector<Coordinate>{{48.85, 2.35}, {1, 2}, {3, 4}}));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].name, LocationManager::kReverseGeoLookupDoneNotification);
    EXPECT_EQ(notices[0].sender, &manager);
    EXPECT_EQ(notices[0].userInfo,
              withFix(Value::Dictionary{{"Place Name", "5 Avenue Anatole France"},
                                        {"Locality", "Paris"},
                                        {"Administrative Area", "Île-de-France"},
                                        {"Country", "France"}},
                      kEiffel));
    // This placemark has neither a street nor a location, so the place name is left out and the
    // coordinates are 0 and 0. Its name, "Jardins du Trocadéro", is not used instead.
    EXPECT_EQ(notices[1].userInfo,
              withFix(Value::Dictionary{{"Locality", "Paris"},
                                        {"Administrative Area", "Île-de-France"},
                                        {"Country", "France"}},
                      Coordinate{0, 0}));
}

// Stands in for settings in which the user has configured a position.
struct FixedPosition : pf::LocationSettings {
    std::optional<Coordinate> configuredPosition() const override { return kEiffel; }
};

// With nothing installed, the manager falls back to the system's own source and geocoder. The
// configured position is accurate enough to end the fix, and the three texts stay empty.
TEST_F(LocationFixTest, OnThisSystemAConfiguredPositionIsFoundWithoutNames) {
    pf::LocationSource::install(nullptr);
    pf::GeocodingService::install(nullptr);
    FixedPosition settings;
    pf::SystemLocationSource::setSettings(&settings);
    EXPECT_TRUE(LocationManager::isAuthorized());
    manager.start();
    run(1);
    // The settings object lives on this test's stack and is passed by pointer, so it has to be
    // taken out before the test returns.
    pf::SystemLocationSource::setSettings(nullptr);
    EXPECT_EQ(found(), 1u);
    EXPECT_FALSE(manager.isSearching());
    EXPECT_EQ(LocationManager::getLocationDictionary(), withFix(placeOnly("", "", ""), kEiffel));
}

// Without a configured position the system source counts as not authorized. The refusal posts
// within the first second, yet the timeout still posts its own notice by 16 seconds.
TEST_F(LocationFixTest, OnThisSystemWithoutAPositionTheFixEndsAtOnce) {
    pf::LocationSource::install(nullptr);
    EXPECT_FALSE(LocationManager::isAuthorized());
    manager.start();
    run(1);
    EXPECT_EQ(found(), 1u) << "the refusal";
    run(15);
    EXPECT_EQ(found(), 2u) << "and the timeout";
    EXPECT_EQ(LocationManager::getLocationDictionary(), placeOnly("", "", ""));
}

}  // namespace
