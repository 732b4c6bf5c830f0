// The HTTP geocoding service against the fake geocoder on loopback: forward and reverse through
// LocationManager, the placemarks read from the answers, failures, and no request while the
// address is unset. Also the one-line address the pickers list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capture/AddressFormatter.h"
#include "capture/CaptureSettings.h"
#include "capture/GeocodingClient.h"
#include "capture/HTTPGeocodingService.h"
#include "capture/LocationManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/location/Geocoder.h"
#include "platform/location/LocationConstants.h"
#include "tests/fakes/GeocoderService.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::Value;

// The three places differ on purpose. The first gives its position as strings and has a name and a
// bounding box. The second gives numbers, has neither name nor box, and names a town instead of a
// city. The third has a latitude that is no number, so the lookup must drop it.
constexpr const char* kParisJSON = R"([
  {"lat":"48.8534951","lon":"2.3483915","name":"Paris","display_name":"Paris, Île-de-France, France",
   "boundingbox":["48.8155755","48.9021560","2.2241220","2.4697602"],
   "address":{"city":"Paris","state":"Île-de-France","postcode":"75000","country":"France",
              "country_code":"fr"}},
  {"lat":33.6617962,"lon":-95.555513,"display_name":"Paris, Lamar County, Texas, United States",
   "address":{"town":"Paris","state":"Texas","country":"United States","country_code":"us"}},
  {"lat":"north","lon":"2.35","name":"Broken"}
])";

// A reverse answer is one object, not an array. Its name differs from its house number and road,
// so the tests can tell which of the two ends up in a result.
constexpr const char* kTowerJSON = R"(
  {"lat":"48.8582599","lon":"2.2945006","name":"Tour Eiffel",
   "boundingbox":["48.8574753","48.8590453","2.2933119","2.2956897"],
   "address":{"house_number":"5","road":"Avenue Anatole France","city":"Paris",
              "state":"Île-de-France","postcode":"75007","country":"France","country_code":"fr"}})";

// Each test starts with the service installed and the base address pointing at the fake on
// loopback. Tests reach it in two ways: through LocationManager, whose results arrive as
// notifications in notices, or through forward and reverse, which ask the platform geocoder
// directly and wait for its answer.
class HTTPGeocoderTest : public ::testing::Test {
  protected:
    // The members are built before this body runs, so the fake already has an address to store in
    // the defaults.
    HTTPGeocoderTest() {
        pf::UserDefaults::standard()->setObject(CaptureSettings::kGeocodingBaseURLKey,
                                                Value(http.baseURL()));
        pf::GeocodingService::install(std::make_shared<HTTPGeocodingService>());
        auto& center = pf::NotificationCenter::defaultCenter();
        for (const char* name : {LocationManager::kAddressLookupDoneNotification,
                                 LocationManager::kReverseGeoLookupDoneNotification}) {
            // Passing the shared manager as the object limits the handler to its notifications.
            // The handler captures this, so it must not outlive the fixture.
            observers.push_back(
                center.addObserver(name, &LocationManager::sharedManager(), nullptr,
                                   [this](const pf::Notification& n) { notices.push_back(n); }));
        }
    }
    ~HTTPGeocoderTest() override {
        // Members are destroyed in reverse order, so notices would go before observers. Clearing
        // here releases the observers while the vector their handlers fill still exists.
        observers.clear();
        // The installed service is global state, so it is taken out again before the next test.
        pf::GeocodingService::install(nullptr);
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(service.faults().empty()) << service.faults().front();
    }

    // The service's own answer, through the platform geocoder.
    struct Outcome {
        std::vector<pf::Placemark> placemarks;
        std::optional<pf::Error> error;
    };
    // The completion shares ownership of the outcome, because it could still run after a timed-out
    // wait has returned. The optional stays empty until the completion runs, which separates "no
    // answer yet" from an answer without places. The error is copied out of its pointer, so the
    // outcome doesn't depend on the callback's argument.
    Outcome forward(const std::string& text) {
        auto outcome = std::make_shared<std::optional<Outcome>>();
        pf::Geocoder().geocodeAddressString(
            text, [outcome](const std::vector<pf::Placemark>& places, const pf::Error* error) {
                *outcome = Outcome{places, error ? std::optional(*error) : std::nullopt};
            });
        EXPECT_TRUE(vltest::pumpUntil([&] { return outcome->has_value(); }));
        // After a timeout this gives neither places nor an error. The expectation above has
        // already marked the test as failed by then.
        return outcome->value_or(Outcome{});
    }

    // Takes the latitude first, as pf::Location does, while LocationManager::reverseGeoLookup
    // takes the longitude first. Waiting and ownership work as in forward.
    Outcome reverse(double latitude, double longitude) {
        auto outcome = std::make_shared<std::optional<Outcome>>();
        pf::Geocoder().reverseGeocodeLocation(
            pf::Location(latitude, longitude),
            [outcome](const std::vector<pf::Placemark>& places, const pf::Error* error) {
                *outcome = Outcome{places, error ? std::optional(*error) : std::nullopt};
            });
        EXPECT_TRUE(vltest::pumpUntil([&] { return outcome->has_value(); }));
        return outcome->value_or(Outcome{});
    }

    vltest::TempContainer container;
    vltest::HttpFixture http;
    // Built from http, so it has to be declared after it.
    vltest::GeocoderService service{http};
    std::vector<std::shared_ptr<pf::NotificationObserver>> observers;
    // Both observers append here, in the order the notifications arrive. A test that waits for a
    // second result has to clear it first.
    std::vector<pf::Notification> notices;
};

TEST_F(HTTPGeocoderTest, ForwardLookupPostsThePlacesWithTheirAddressParts) {
    service.setPlaces("Paris", kParisJSON);
    LocationManager::addressLookup("Paris");
    // An assertion rather than an expectation, because notices[0] is read below and doesn't exist
    // if the wait times out.
    ASSERT_TRUE(vltest::pumpUntil([&] { return !notices.empty(); }));
    ASSERT_EQ(service.calls().size(), 1u);
    EXPECT_EQ(service.calls()[0].path, "/search");
    EXPECT_EQ(service.calls()[0].parameters.at("q"), "Paris");

    const pf::Notification& done = notices[0];
    EXPECT_EQ(done.name, LocationManager::kAddressLookupDoneNotification);
    EXPECT_EQ(done.userInfo["VLLookupAddress"], Value("Paris"));
    const Value::Array* list = done.userInfo["placemarks"].array();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u) << "the place without a position is left out";
    // The notification carries placemarks as plain values, so each one is turned back into a
    // Placemark before its fields are compared.
    auto paris = pf::Placemark::fromValue((*list)[0]);
    ASSERT_TRUE(paris && paris->location);
    EXPECT_EQ(paris->name, "Paris");
    EXPECT_EQ(paris->locality, "Paris");
    EXPECT_EQ(paris->administrativeArea, "Île-de-France");
    EXPECT_EQ(paris->country, "France");
    EXPECT_DOUBLE_EQ(paris->location->coordinate().latitude, 48.8534951);
    EXPECT_DOUBLE_EQ(paris->location->coordinate().longitude, 2.3483915);
    // The box is 9.6 km high and 18.0 km wide at this latitude: half its diagonal.
    ASSERT_TRUE(paris->regionRadius);
    // In metres. The box spans 0.0866 degrees of latitude and 0.2456 of longitude, so its diagonal
    // is sqrt(9.6² + 18.0²), about 20.4 km, and half of that is 10.2 km. The tolerance leaves room
    // for a slightly different earth radius.
    EXPECT_NEAR(*paris->regionRadius, 10200, 150);
    // The whole dictionary is compared, so a part the answer lacks, such as the street, must have
    // no key at all. The country code changes from "fr" to upper case.
    EXPECT_EQ(paris->addressDictionary, (Value(Value::Dictionary{{"City", "Paris"},
                                                                 {"State", "Île-de-France"},
                                                                 {"ZIP", "75000"},
                                                                 {"Country", "France"},
                                                                 {"CountryCode", "FR"}})));

    auto texas = pf::Placemark::fromValue((*list)[1]);
    ASSERT_TRUE(texas);
    // The display name is "Paris, Lamar County, Texas, United States"; only the part before the
    // first comma is used.
    EXPECT_EQ(texas->name, "Paris") << "from the display name when the place has none";
    EXPECT_EQ(texas->locality, "Paris") << "a town counts as the locality";
    // Without a bounding box the radius is absent, not zero.
    EXPECT_EQ(texas->regionRadius, std::nullopt);
}

TEST_F(HTTPGeocoderTest, ReverseLookupPostsTheLocationDictionaryOfThePlace) {
    // The fake finds the place by latitude, then longitude, with six decimals. The lookup on the
    // next line takes them the other way round, so swapped coordinates would miss this entry.
    service.setPlace("48.858400,2.294500", kTowerJSON);
    LocationManager::reverseGeoLookup(2.2945, 48.8584);
    ASSERT_TRUE(vltest::pumpUntil([&] { return !notices.empty(); }));
    ASSERT_EQ(service.calls().size(), 1u);
    EXPECT_EQ(service.calls()[0].path, "/reverse");
    EXPECT_EQ(notices[0].name, LocationManager::kReverseGeoLookupDoneNotification);
    // The place name is built from the house number and road, not from "Tour Eiffel". The position
    // is the one the service gave for the place, 48.8582599, not the 48.8584 that was asked for.
    EXPECT_EQ(notices[0].userInfo,
              (Value(Value::Dictionary{{"Place Name", "5 Avenue Anatole France"},
                                       {"Locality", "Paris"},
                                       {"Administrative Area", "Île-de-France"},
                                       {"Country", "France"},
                                       {"Latitude", 48.8582599},
                                       {"Longitude", 2.2945006}})));
}

// A failed forward lookup still posts its notification, so whoever waits for it gets an end to the
// wait. The missing "placemarks" key is what marks the failure.
TEST_F(HTTPGeocoderTest, AFailedForwardLookupPostsOnlyItsText) {
    service.setAnswer("/search", vltest::Answer{.status = 503, .body = "busy"});
    LocationManager::addressLookup("Lyon");
    ASSERT_TRUE(vltest::pumpUntil([&] { return !notices.empty(); }));
    EXPECT_EQ(notices[0].userInfo, (Value(Value::Dictionary{{"VLLookupAddress", "Lyon"}})));

    // A reverse lookup that finds nothing posts nothing.
    notices.clear();
    LocationManager::reverseGeoLookup(-150, 0);
    // With no notification to wait for, the test waits for the second request to arrive and for
    // the client's queue to empty. The request alone would only show that the lookup had started.
    ASSERT_TRUE(vltest::pumpUntil([&] {
        return service.calls().size() == 2 &&
               GeocodingClient::sharedClient()->operationQueue().operationCount() == 0;
    }));
    // Runs whatever the finished operation left on the main queue, so that a late notification
    // would be seen by the check below.
    vltest::pumpMainQueue();
    EXPECT_TRUE(notices.empty());
}

TEST_F(HTTPGeocoderTest, FailuresComeBackAsErrors) {
    struct Case {
        const char* name;
        std::optional<vltest::Answer> answer;
        int64_t code;
    };
    // The error code depends on how far the answer can be read. A failing status is a network
    // error even with valid JSON in the body, and so is a body that is no JSON. Valid JSON that
    // isn't an array counts as no result, although this object holds a position. The row without
    // an answer leaves the fake to reply for a text it has no places for.
    const std::vector<Case> cases{
        {"no place found", std::nullopt, pf::kLocationErrorGeocodeFoundNoResult},
        {"server error", vltest::Answer{.status = 500, .body = "{}"}, pf::kLocationErrorNetwork},
        {"not JSON", vltest::Answer{.body = "<html>", .contentType = "text/html"},
         pf::kLocationErrorNetwork},
        {"not an array",
         vltest::Answer{.body = R"({"lat":"1","lon":"2"})", .contentType = "application/json"},
         pf::kLocationErrorGeocodeFoundNoResult},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.setAnswer("/search", c.answer);
        Outcome outcome = forward("Atlantis");
        EXPECT_TRUE(outcome.placemarks.empty());
        // The error is dereferenced below, so a missing one ends the test here, including the rows
        // still to come.
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, pf::kLocationErrorDomain);
        EXPECT_EQ(outcome.error->code, c.code);
    }
    // A position with no place answers {"error": ...}.
    auto failed = std::make_shared<std::optional<bool>>();
    pf::Geocoder().reverseGeocodeLocation(
        pf::Location(0, -150), [failed](const std::vector<pf::Placemark>&, const pf::Error* e) {
            *failed = e && e->code == pf::kLocationErrorGeocodeFoundNoResult;
        });
    ASSERT_TRUE(vltest::pumpUntil([&] { return failed->has_value(); }));
    EXPECT_TRUE(**failed);
}

// The service was installed with the address of http and isn't installed again here. The lookups
// must still reach the second server, which shows that the address is read from the defaults when
// a lookup is made.
TEST_F(HTTPGeocoderTest, AServiceUnderAPathIsAskedUnderItWithOrWithoutTheTrailingSlash) {
    vltest::HttpFixture underPath;
    vltest::GeocoderService geo(underPath, "/geo/v1");
    geo.setPlaces("Paris", kParisJSON);
    geo.setPlace("48.858400,2.294500", kTowerJSON);
    for (const char* slash : {"", "/"}) {
        SCOPED_TRACE(std::string("base ends in \"") + slash + "\"");
        pf::UserDefaults::standard()->setObject(CaptureSettings::kGeocodingBaseURLKey,
                                                Value(underPath.baseURL() + "/geo/v1" + slash));
        // The server keeps its requests across both passes, so the second pass must skip the two
        // left by the first.
        const size_t before = underPath.requestCount();
        Outcome found = forward("Paris");
        EXPECT_FALSE(found.error);
        EXPECT_EQ(found.placemarks.size(), 2u);
        Outcome named = reverse(48.8584, 2.2945);
        EXPECT_FALSE(named.error);
        ASSERT_EQ(named.placemarks.size(), 1u);
        // Asked directly, the geocoder keeps the place's own name; the street address appears only
        // in the notification that LocationManager posts.
        EXPECT_EQ(named.placemarks[0].name, "Tour Eiffel");

        std::vector<std::string> paths;
        std::vector<vltest::RecordedRequest> requests = underPath.requests();
        for (size_t i = before; i < requests.size(); ++i) {
            paths.push_back(requests[i].path);
        }
        // Exact paths in order: one request per lookup, and no doubled slash when the base already
        // ends in one.
        EXPECT_EQ(paths, (std::vector<std::string>{"/geo/v1/search", "/geo/v1/reverse"}));
    }
    // The destructor checks only the fixture's own service, so the faults of this local one are
    // checked here.
    EXPECT_TRUE(geo.faults().empty()) << geo.faults().front();
    EXPECT_EQ(http.requestCount(), 0u);
}

// Availability follows the current setting without the service being installed again: it is lost
// as soon as the address is removed.
TEST_F(HTTPGeocoderTest, NothingIsSentWhileNoAddressIsSet) {
    EXPECT_TRUE(LocationManager::isGeocodingAvailable());
    pf::UserDefaults::standard()->removeObject(CaptureSettings::kGeocodingBaseURLKey);
    EXPECT_FALSE(LocationManager::isGeocodingAvailable());
    // The lookup still completes, with an error, so a caller isn't left waiting.
    Outcome outcome = forward("Paris");
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, pf::kLocationErrorNetwork);
    EXPECT_EQ(http.requestCount(), 0u);
    // An address that is no URL sets up nothing either.
    pf::UserDefaults::standard()->setObject(CaptureSettings::kGeocodingBaseURLKey,
                                            Value("geo service"));
    EXPECT_FALSE(LocationManager::isGeocodingAvailable());
    // Without the service installed, nothing answers at all.
    pf::GeocodingService::install(nullptr);
    EXPECT_FALSE(LocationManager::isGeocodingAvailable());
}

TEST(AddressFormatterTest, OneLineWithoutTheCountry) {
    struct Case {
        Value address;
        std::string line;
    };
    // Parts are joined with ", ", except state and ZIP, which share one piece with a space between
    // them. Empty parts leave no separator behind, and a value that is no dictionary gives an
    // empty line. "Flat 2\n 10 Downing St " is split at the line break and each piece trimmed,
    // giving "Flat 2, 10 Downing St".
    const std::vector<Case> cases{
        {Value::Dictionary{{"Street", "5 Avenue Anatole France"},
                           {"City", "Paris"},
                           {"State", "Île-de-France"},
                           {"ZIP", "75007"},
                           {"Country", "France"},
                           {"CountryCode", "FR"}},
         "5 Avenue Anatole France, Paris, Île-de-France 75007"},
        {Value::Dictionary{{"City", "Paris"}, {"Country", "France"}}, "Paris"},
        {Value::Dictionary{{"Street", "Flat 2\n 10 Downing St "}, {"ZIP", "SW1A 2AA"}},
         "Flat 2, 10 Downing St, SW1A 2AA"},
        {Value::Dictionary{{"State", "Texas"}, {"City", ""}}, "Texas"},
        {Value::Dictionary{{"Country", "France"}}, ""},
        {Value("Paris"), ""},
        {Value(), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddressFormatter::oneLineWithoutCountry(c.address), c.line)
            << c.address.debugDescription();
    }
}

}  // namespace
