// A fake on a fixture it does not own may go while the fixture still serves: a call already in
// its script finishes before the fake's state goes, and later calls never reach the fake.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/GeocoderService.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/fakes/ScriptOwner.h"
#include "tests/fakes/TileServer.h"
#include "tests/fakes/VenueService.h"
#include "tests/fakes/WeatherService.h"

namespace vltest {
namespace {

struct Reply {
    int status = 0;  // 0: no answer at all
    std::string body;
};

Reply get(const HttpFixture& http, const std::string& path) {
    httplib::Client client(http.baseURL());
    client.set_read_timeout(300);  // a safety net only
    auto result = client.Get(path);
    return result ? Reply{result->status, result->body} : Reply{};
}

// The smallest fake: state its script writes to, and the owner as its last member.
struct TinyFake {
    std::vector<std::string> seen;
    ScriptOwner owner;
};

TEST(ScriptOwnerTest, AFakeGoingWhileItsScriptRunsWaitsForItThenAnswersNoMore) {
    std::latch entered(1);
    std::latch release(1);
    std::atomic<bool> destroyed = false;
    std::atomic<bool> destroyedSeenByScript = true;
    HttpFixture http;
    auto fake = std::make_unique<TinyFake>();
    TinyFake* raw = fake.get();
    http.answer("/slow", fake->owner.wrap([&, raw](const RecordedRequest& request) {
        entered.count_down();
        release.wait();
        destroyedSeenByScript = destroyed.load();
        raw->seen.push_back(request.path);  // freed memory if the fake did not wait
        return Answer{.body = "done"};
    }));
    http.answer("/probe",
                fake->owner.wrap([](const RecordedRequest&) { return Answer{.body = "here"}; }));

    Reply slow;
    std::thread caller([&] { slow = get(http, "/slow"); });
    entered.wait();
    std::thread destroyer([&] {
        fake.reset();
        destroyed = true;
    });
    // Each probe is one round trip; the fake starts refusing once its owner is going.
    Reply probe;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    do {
        probe = get(http, "/probe");
    } while (probe.status != 503 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(probe.status, 503) << "last probe answered " << probe.body;
    EXPECT_EQ(probe.body, "fake service gone");
    EXPECT_FALSE(destroyed) << "the fake went while its script was still running";

    release.count_down();
    caller.join();
    destroyer.join();
    EXPECT_EQ(slow.status, 200);
    EXPECT_EQ(slow.body, "done");
    EXPECT_FALSE(destroyedSeenByScript);
    EXPECT_TRUE(destroyed);
}

struct GoneCase {
    const char* name;
    std::function<std::shared_ptr<void>(HttpFixture&)> make;
    const char* path;
};

TEST(ScriptOwnerTest, EachFakeOnABorrowedFixtureAnswers503OnceGone) {
    const GoneCase cases[] = {
        {"venues",
         [](HttpFixture& http) {
             return std::make_shared<VenueService>(
                 http, VenueService::Credentials{"token", "client", "secret"});
         },
         "/v2/venues/search"},
        {"geocoder", [](HttpFixture& http) { return std::make_shared<GeocoderService>(http); },
         "/search"},
        {"weather, closest",
         [](HttpFixture& http) {
             return std::make_shared<WeatherService>(http, "client", "secret");
         },
         "/observations/closest"},
        {"weather, recent",
         [](HttpFixture& http) {
             return std::make_shared<WeatherService>(http, "client", "secret");
         },
         "/observations/recent/paris"},
        {"tiles", [](HttpFixture& http) { return std::make_shared<TileServer>(http); },
         "/tiles/0/0/0.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpFixture http;
        auto fake = c.make(http);
        Reply served = get(http, c.path);
        EXPECT_NE(served.status, 0);
        EXPECT_NE(served.status, 503);
        fake.reset();
        Reply gone = get(http, c.path);
        EXPECT_EQ(gone.status, 503);
        EXPECT_EQ(gone.body, "fake service gone");
    }
}

}  // namespace
}  // namespace vltest
