// FourSquareManager against the fake venue service on a manual clock: the search's parameters
// and answers, and the check-in with and without a photo as the overlay shows it.
#include "capture/FourSquareManager.h"

#include <gtest/gtest.h>

#include "app/settings/SettingsManager.h"
#include "capture/CaptureSettings.h"
#include "capture/HUDPresenter.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/fakes/VenueService.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

using vltest::Answer;

// Runs venue searches and check-ins against a local HTTP server and compares the requests it
// received with the calls made to the overlay. The manager's functions are static, so the fixture
// reaches them through shared state: the service's address and credentials in the defaults, and
// RecordingHUD as the shared presenter. Answers arrive in real time and are waited for by pumping
// the run loop, while the pause before a check-in's result runs on the manual clock. A test must
// therefore wait for the answers first and move the clock afterwards.
struct RecordingHUD : HUDPresenter {
    std::vector<std::string> calls;
    std::vector<double> progress;
    // Latches: one call off the main thread makes it false for the rest of the test.
    bool onMain = true;

    void record(std::string call) {
        onMain = onMain && pf::isMainThread();
        calls.push_back(std::move(call));
    }
    void showIndeterminateHud(const std::string& title, const std::string& subtitle) override {
        record("indeterminate " + title + " | " + subtitle);
    }
    void showDeterminateHud(const std::string& title, const std::string& subtitle) override {
        record("determinate " + title + " | " + subtitle);
    }
    // Kept apart from calls because the number of updates depends on the upload, while the other
    // calls are compared as an exact list.
    void setProgress(double value) override {
        onMain = onMain && pf::isMainThread();
        progress.push_back(value);
    }
    void setTitle(const std::string& title, const std::string& subtitle) override {
        record("title " + title + " | " + subtitle);
    }
    void setImage(const std::string& name) override { record("image " + name); }
    void hideHudAfterDelay(double seconds) override {
        // std::to_string writes six decimals, so a delay of 2 is recorded as "hide after
        // 2.000000".
        record("hide after " + std::to_string(seconds));
    }
};

class FourSquareManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pf::UserDefaults::standard()->setObject(CaptureSettings::kFoursquareBaseURLKey,
                                                pf::Value(fixture_.baseURL()));
        HUDPresenter::setShared(hud_);
    }
    // The presenter is shared by the whole process, so it is cleared to keep this test's recorder
    // from serving the next one.
    void TearDown() override { HUDPresenter::setShared(nullptr); }

    // Sets or removes both kinds of credentials on every call, so a test can call it repeatedly
    // without keeping anything from the previous combination.
    void setCredentials(bool token, bool application) {
        SettingsManager::setFoursquareAccessToken(token ? std::optional<std::string>("user-token")
                                                        : std::nullopt);
        auto defaults = pf::UserDefaults::standard();
        for (auto [key, value] :
             {std::pair{CaptureSettings::kFoursquareClientIDKey, "app-id"},
              std::pair{CaptureSettings::kFoursquareClientSecretKey, "app-secret"}}) {
            if (application) {
                defaults->setObject(key, pf::Value(value));
            } else {
                defaults->removeObject(key);
            }
        }
    }

    // Pass sent = false when no request should go out: the callback must then arrive from pumping
    // the main queue alone, without waiting for the server.
    std::optional<pf::Value> search(const std::optional<std::string>& query, bool sent = true) {
        int calls = 0;
        std::optional<pf::Value> venues;
        FourSquareManager::listLocalVenuesOfLat(40.7, -74.0, query, [&](const auto& result) {
            venues = result;
            ++calls;
        });
        if (sent) {
            EXPECT_TRUE(vltest::pumpUntil([&] { return calls > 0; }));
        }
        // Pumped once more after the answer, so that a second callback would be counted and fail
        // the check below.
        vltest::pumpMainQueue();
        EXPECT_EQ(calls, 1);
        return venues;
    }

    // Checks in, waits for the service's answers, then moves the clock: the result must come
    // only once 2.0 s have passed.
    std::optional<bool> checkIn(bool isPrivate, std::shared_ptr<pf::Image> photo, size_t requests) {
        // The callback shares ownership of the outcome, so one that arrives after this function
        // has returned still writes to valid memory.
        auto outcome = std::make_shared<std::optional<bool>>();
        FourSquareManager::checkInAtPlace("venue-7", "user-token", isPrivate, photo,
                                          [outcome](bool succeeded) { *outcome = succeeded; });
        // Waits for the hide call before touching the clock, since time moved earlier would not
        // count towards a delay that had not begun. The requests argument is the total for the
        // whole test, so a second check-in without a photo passes 2.
        EXPECT_TRUE(vltest::pumpUntil([&] {
            return service_.calls().size() >= requests && !hud_->calls.empty() &&
                   hud_->calls.back().rfind("hide after", 0) == 0;
        }));
        vltest::advanceAndPump(*clock_, 1.9);
        // Tests that no result has arrived at all: an optional holding false would also fail here.
        EXPECT_FALSE(*outcome);
        // 1.9 + 0.11 = 2.01 s, just past the delay, so the check does not depend on how exactly
        // 2.0 is rounded.
        vltest::advanceAndPump(*clock_, 0.11);
        return *outcome;
    }

    vltest::TempContainer container_;
    pf::ScopedManualClock clock_{400000000.0};
    vltest::HttpFixture fixture_;
    // Built on fixture_, so it must be declared after it.
    vltest::VenueService service_{fixture_, {"user-token", "app-id", "app-secret"}};
    std::shared_ptr<RecordingHUD> hud_ = std::make_shared<RecordingHUD>();
};

TEST_F(FourSquareManagerTest, SearchSendsTheTokenOrTheApplicationsCredentials) {
    service_.setVenues(R"([{"name":"Cafe","location":{"address":"1 Main St"}}])");
    // With both kinds available the user's token wins, and the application's credentials are not
    // sent.
    setCredentials(true, true);
    std::optional<pf::Value> venues = search(std::nullopt);
    ASSERT_TRUE(venues && venues->array());
    EXPECT_EQ((*venues->array())[0]["name"], pf::Value("Cafe"));
    auto call = service_.calls().back();
    EXPECT_EQ(call.parameters["oauth_token"], "user-token");
    EXPECT_FALSE(call.parameters.count("client_id") || call.parameters.count("client_secret"));
    EXPECT_FALSE(call.parameters.count("query"));
    EXPECT_EQ(call.parameters["ll"], "40.700000,-74.000000");

    setCredentials(false, true);
    // The accented letter and the "&" must be escaped on the way; a bare "&" would end the
    // parameter early.
    search("caf\xC3\xA9 & bar");
    call = service_.calls().back();
    EXPECT_EQ(call.parameters["client_id"], "app-id");
    EXPECT_EQ(call.parameters["client_secret"], "app-secret");
    EXPECT_FALSE(call.parameters.count("oauth_token"));
    EXPECT_EQ(call.parameters["query"], "caf\xC3\xA9 & bar");
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(service_.faults().empty()) << service_.faults().front();

    setCredentials(false, false);
    // Without credentials the callback still comes, empty, and the service's count stays at the
    // two earlier searches.
    EXPECT_FALSE(search(std::nullopt, false));
    EXPECT_EQ(service_.calls().size(), 2u);
}

TEST_F(FourSquareManagerTest, SearchFailuresGiveNil) {
    setCredentials(true, false);
    service_.setAnswer("/v2/venues/search",
                       Answer{.status = 500, .body = "{}", .contentType = "application/json"});
    EXPECT_FALSE(search(std::nullopt));
    // A successful status is not enough: venues must be an array, and a null response is treated
    // as a failure too.
    service_.setAnswer("/v2/venues/search", Answer{.body = R"({"response":{"venues":{}}})",
                                                   .contentType = "application/json"});
    EXPECT_FALSE(search(std::nullopt));
    service_.setAnswer("/v2/venues/search",
                       Answer{.body = R"({"response":null})", .contentType = "application/json"});
    EXPECT_FALSE(search(std::nullopt));
}

TEST_F(FourSquareManagerTest, CheckInWithoutAPhoto) {
    EXPECT_EQ(checkIn(false, nullptr, 1), true);
    EXPECT_EQ(hud_->calls, (std::vector<std::string>{
                               "indeterminate Checking in... | ", "title Checked into | Cafe",
                               "image hud-icon-foursquare.png", "hide after 2.000000"}));
    ASSERT_EQ(service_.calls().size(), 1u);
    EXPECT_EQ(service_.calls()[0].parameters["broadcast"], "public");
    EXPECT_EQ(service_.calls()[0].parameters["venueId"], "venue-7");

    hud_->calls.clear();
    // A venue without a name still counts as checked in; the overlay's subtitle is just left
    // empty.
    service_.setCheckIn(R"({"id":"c2","venue":{}})");
    EXPECT_EQ(checkIn(true, nullptr, 2), true);
    EXPECT_EQ(service_.calls()[1].parameters["broadcast"], "private");
    EXPECT_EQ(hud_->calls[1], "title Checked into | ");
    EXPECT_TRUE(service_.faults().empty()) << service_.faults().front();
    EXPECT_TRUE(hud_->onMain);
}

TEST_F(FourSquareManagerTest, FailedCheckIn) {
    service_.setAnswer("/v2/checkins/add",
                       Answer{.status = 500, .body = "{}", .contentType = "application/json"});
    auto photo = pf::Image::imageWithPixels(8, 8, pf::PixelFormat::RGB,
                                            [](int, int) { return pf::Color{}; });
    EXPECT_EQ(checkIn(false, photo, 1), false);
    EXPECT_EQ(hud_->calls, (std::vector<std::string>{
                               "indeterminate Checking in... | ", "title Failed to check in | ",
                               "image hud-icon-foursquare.png", "hide after 2.000000"}));
    EXPECT_EQ(service_.calls().size(), 1u);  // no upload after a failed check-in
}

// Neighbouring pixels differ strongly, so the JPEG stays large and the upload has a sizeable body.
// For x = 2, y = 1 the sum is 262 + 71 + 2 = 335, which gives 84 modulo 251, hence red 84, green
// 252 and blue 3.
std::shared_ptr<pf::Image> noisyPhoto() {
    return pf::Image::imageWithPixels(700, 500, pf::PixelFormat::RGB, [](int x, int y) {
        auto mix = static_cast<uint8_t>((x * 131 + y * 71 + x * y) % 251);
        return pf::Color{mix, static_cast<uint8_t>(mix * 3), static_cast<uint8_t>(x ^ y), 255};
    });
}

TEST_F(FourSquareManagerTest, CheckInUploadsThePhoto) {
    EXPECT_EQ(checkIn(false, noisyPhoto(), 2), true);
    EXPECT_TRUE(service_.faults().empty()) << service_.faults().front();
    ASSERT_EQ(service_.calls().size(), 2u);
    EXPECT_EQ(service_.calls()[1].path, "/v2/photos/add");
    // The id comes from the service's answer to the check-in, so the upload cannot start before
    // that answer has been read.
    EXPECT_EQ(service_.calls()[1].parameters.at("checkinId"), "c1");
    EXPECT_EQ(hud_->calls,
              (std::vector<std::string>{"indeterminate Checking in... | ",
                                        "determinate Checked into | Cafe\n\nUploading photo..",
                                        "title Uploaded photo for | Cafe",
                                        "image hud-icon-foursquare.png", "hide after 2.000000"}));
    ASSERT_GE(hud_->progress.size(), 2u);
    EXPECT_EQ(hud_->progress.front(), 0.0);
    EXPECT_EQ(hud_->progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(hud_->progress.begin(), hud_->progress.end()));
    EXPECT_TRUE(hud_->onMain);
}

TEST_F(FourSquareManagerTest, FailedUploadSaysSo) {
    service_.setAnswer("/v2/photos/add",
                       Answer{.status = 500, .body = "{}", .contentType = "application/json"});
    // The result is false although the check-in itself went through: it covers the photo as well.
    EXPECT_EQ(checkIn(false, noisyPhoto(), 2), false);
    // Index 2 follows the "Checking in..." call and the one that starts the upload's progress.
    EXPECT_EQ(hud_->calls[2], "title Failed to upload photo for | Cafe");
    EXPECT_TRUE(service_.faults().empty()) << service_.faults().front();
}

TEST_F(FourSquareManagerTest, AServiceUnderAPathIsAskedUnderItWithOrWithoutTheTrailingSlash) {
    vltest::HttpFixture underPath;
    vltest::VenueService venues(underPath, {"user-token", "app-id", "app-secret"}, "/4sq/api");
    setCredentials(true, false);
    for (const char* slash : {"", "/"}) {
        SCOPED_TRACE(std::string("base ends in \"") + slash + "\"");
        pf::UserDefaults::standard()->setObject(
            CaptureSettings::kFoursquareBaseURLKey,
            pf::Value(underPath.baseURL() + "/4sq/api" + slash));
        // Requests accumulate over both rounds, so each compares just those made after this point.
        const size_t before = underPath.requestCount();
        EXPECT_TRUE(search(std::nullopt));
        // Cleared because the "hide after" left by the previous round would end the wait below at
        // once.
        hud_->calls.clear();
        auto outcome = std::make_shared<std::optional<bool>>();
        // Called directly because checkIn() waits on service_, which receives nothing in this
        // test.
        FourSquareManager::checkInAtPlace("venue-7", "user-token", false, noisyPhoto(),
                                          [outcome](bool succeeded) { *outcome = succeeded; });
        EXPECT_TRUE(vltest::pumpUntil([&] {
            return !hud_->calls.empty() && hud_->calls.back().rfind("hide after", 0) == 0;
        }));
        vltest::advanceAndPump(*clock_, 2.1);
        EXPECT_EQ(*outcome, true);
        std::vector<std::string> paths;
        std::vector<vltest::RecordedRequest> requests = underPath.requests();
        for (size_t i = before; i < requests.size(); ++i) {
            paths.push_back(requests[i].path);
        }
        // Both spellings of the base must give the same paths, with neither a doubled nor a
        // missing slash.
        EXPECT_EQ(paths,
                  (std::vector<std::string>{"/4sq/api/v2/venues/search", "/4sq/api/v2/checkins/add",
                                            "/4sq/api/v2/photos/add"}));
    }
    EXPECT_TRUE(venues.faults().empty()) << venues.faults().front();
    // Nothing may reach the server that SetUp put in the defaults, which shows that the address is
    // read again for later calls.
    EXPECT_EQ(fixture_.requestCount(), 0u);
}

}  // namespace
