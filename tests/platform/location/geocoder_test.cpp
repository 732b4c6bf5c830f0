// Geocoding through the installed service: the answer table's delays, its failures, the
// system's refusal, and placemarks as property lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/location/Geocoder.h"
#include "platform/location/GeocoderTable.h"
#include "platform/location/LocationConstants.h"
#include "tests/support/RunLoopPump.h"

namespace {

using pf::Coordinate;
using pf::Location;
using pf::Placemark;

Placemark named(const std::string& name) {
    Placemark placemark;
    placemark.name = name;
    return placemark;
}

// What one request got back.
struct Answer {
    // Tells which request an answer belongs to, since answers may arrive in another order than the
    // requests.
    std::string label;
    std::vector<Placemark> placemarks;
    std::optional<pf::Error> error;
};

// Installs a scripted table as the geocoding service for the length of one test. TearDown takes it
// out again, so the next test does not meet these answers.
class GeocoderTest : public ::testing::Test {
  protected:
    void SetUp() override { pf::GeocodingService::install(table); }
    void TearDown() override { pf::GeocodingService::install(nullptr); }

    // Makes a completion that appends its result to answers. The label is captured by copy because
    // the call comes after record() has returned, and the error is copied out of its pointer, with
    // null becoming an empty optional. The fixture is captured by pointer and must outlive the
    // request.
    pf::GeocodeCompletion record(std::string label) {
        return [this, label](const std::vector<Placemark>& placemarks, const pf::Error* error) {
            answers.push_back({label, placemarks, error ? std::optional(*error) : std::nullopt});
        };
    }
    void run(double seconds) { vltest::advanceAndPump(*clock, seconds); }

    // Time moves when run() advances it, so the delays below are checked without real waiting.
    pf::ScopedManualClock clock{400000000.0};
    std::shared_ptr<pf::GeocoderTable> table = std::make_shared<pf::GeocoderTable>();
    std::vector<Answer> answers;
};

TEST_F(GeocoderTest, AnswersArriveAfterTheirOwnDelayEvenOutOfOrder) {
    table->setAnswer(Coordinate{1, 2}, {{named("slow")}, std::nullopt, 2.0});
    table->setAnswer(Coordinate{3, 4}, {{named("fast")}, std::nullopt, 0.5});
    table->setAnswer("Bern", {{named("Bern"), named("Bern, Indiana")}, std::nullopt, 0});

    pf::Geocoder().reverseGeocodeLocation(Location(1, 2), record("first"));
    {
        pf::Geocoder gone;  // answers do not need their geocoder
        gone.reverseGeocodeLocation(Location(3, 4), record("second"));
    }
    pf::Geocoder().geocodeAddressString("Bern", record("text"));
    EXPECT_TRUE(answers.empty()) << "never inside the request";

    // The runs add up to 0.1, 0.6 and 2.1 seconds, each passing just one more delay: 0, then 0.5,
    // then 2.0. Even a delay of 0 needs a turn of the run loop.
    run(0.1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].label, "text");
    EXPECT_EQ(answers[0].placemarks, (std::vector{named("Bern"), named("Bern, Indiana")}));
    run(0.5);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].label, "second");
    run(1.5);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2].label, "first");
    EXPECT_EQ(answers[2].placemarks, std::vector{named("slow")});
    EXPECT_FALSE(answers[2].error);

    // The table logs requests in the order they were made, not answered, and keeps positions and
    // addresses in separate lists.
    EXPECT_EQ(table->reverseRequests(), (std::vector<Coordinate>{{1, 2}, {3, 4}}));
    EXPECT_EQ(table->addressRequests(), std::vector<std::string>{"Bern"});
}

TEST_F(GeocoderTest, FailuresComeAsErrorsWithoutPlacemarks) {
    pf::Error offline(pf::kLocationErrorDomain, pf::kLocationErrorNetwork, "offline");
    // This entry has both a placemark and an error; the error wins and the placemark must not
    // reach the caller.
    table->setAnswer("offline", {{named("ignored")}, offline, 1.0});
    // An empty list without an error is reported as "no result", just like a text the table does
    // not know.
    table->setAnswer("empty", {{}, std::nullopt, 0});
    struct Case {
        std::string text;
        int64_t code;
    } cases[] = {
        {"offline", pf::kLocationErrorNetwork},
        {"empty", pf::kLocationErrorGeocodeFoundNoResult},
        {"not in the table", pf::kLocationErrorGeocodeFoundNoResult},
    };
    for (const Case& c : cases) {
        answers.clear();
        pf::Geocoder().geocodeAddressString(c.text, record(c.text));
        // Covers the longest delay in the table, 1.0 s, so one run length serves all three cases.
        run(1.1);
        ASSERT_EQ(answers.size(), 1u) << c.text;
        ASSERT_TRUE(answers[0].error) << c.text;
        EXPECT_TRUE(answers[0].error->is(pf::kLocationErrorDomain, c.code)) << c.text;
        EXPECT_TRUE(answers[0].placemarks.empty()) << c.text;
    }
}

// The request is still waiting for its delay when the service goes away. Its completion is never
// called, not even with an error, so callers cannot count on an answer once the service has been
// replaced.
TEST_F(GeocoderTest, AnswersOfARemovedTableAreDropped) {
    table->setAnswer(Coordinate{1, 2}, {{named("late")}, std::nullopt, 1.0});
    pf::Geocoder().reverseGeocodeLocation(Location(1, 2), record("late"));
    pf::GeocodingService::install(nullptr);
    // Drops the fixture's own reference after the service's, and then lets the delay pass.
    table.reset();
    run(2);
    EXPECT_TRUE(answers.empty());
}

// Installing null brings back the system service instead of leaving none, so requests are still
// answered, though with an error and again not inside the call.
TEST_F(GeocoderTest, TheSystemServiceFailsEveryRequest) {
    pf::GeocodingService::install(nullptr);
    pf::Geocoder().geocodeAddressString("Paris", record("text"));
    pf::Geocoder().reverseGeocodeLocation(Location(48.85, 2.35), record("position"));
    EXPECT_TRUE(answers.empty());
    run(0.1);
    ASSERT_EQ(answers.size(), 2u);
    for (const Answer& answer : answers) {
        ASSERT_TRUE(answer.error) << answer.label;
        EXPECT_EQ(answer.error->domain, pf::kLocationErrorDomain);
        EXPECT_TRUE(answer.placemarks.empty());
    }
}

TEST(Placemark, RoundTripsThroughItsPropertyList) {
    Placemark full;
    full.name = "Bundeshaus";
    full.locality = "Bern";
    full.administrativeArea = "BE";
    full.country = "Switzerland";
    full.location = Location(Coordinate{46.9466, 7.4444}, 12.5, pf::Date(400000000.0));
    full.regionRadius = 70.0;
    full.addressDictionary.set("Street", "Bundesplatz 3");
    full.addressDictionary.set("City", "Bern");

    Placemark bare;
    // One placemark has its fields filled and the other has none, so the round trip also covers
    // values that were never set.
    for (const Placemark& placemark : {full, bare}) {
        pf::Value value = placemark.toValue();
        ASSERT_TRUE(value.dictionary());
        // fromValue() returns an optional, and an empty one never equals a placemark, so a failed
        // parse fails here without a check of its own.
        EXPECT_EQ(Placemark::fromValue(value), placemark) << value;
    }
    // A value that is not a dictionary gives an empty result, not a blank placemark.
    EXPECT_FALSE(Placemark::fromValue(pf::Value("Bern")));
    EXPECT_FALSE(Placemark::fromValue(pf::Value()));
}

}  // namespace
