// The crash service's settings against the fake collector: the request, the cache rules,
// the fall-back to an expired cache, and the accessors' defaults.
#include <gtest/gtest.h>

#include "tests/kits/KitWait.h"

#include <thread>

#include "CrashServiceFixture.h"
#include "kits/crash/CRKSettings.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace {

using namespace crashkit;
using namespace crashtest;
using vltest::Answer;
using vltest::CrashCollector;

// Holds no query, so the tests can append the expected one to it and can also use it to release an
// answer that is being held.
const std::string kSettingsPath = std::string("/api/v2/keys/") + kApiKey +
                                  "/platforms/ios/apps/com.vorlin.journal/settings.plist";

// Wraps the given keys in a settings reply. By default it is for the right application and has no
// status, so a test names just what it wants to differ.
Answer reply(const std::string& settingsXML, const std::string& status = "",
             const std::string& identifier = kBundleIdentifier) {
    return Answer{.body = CrashCollector::settingsReply(identifier, settingsXML, status),
                  .contentType = "application/x-plist"};
}

const std::string kCollect = "<key>collect_crash_reports</key><true/>";

// Objects from make() share one cache directory and nothing else visible here. A test can
// therefore load with one object and see through a new one what was left on disk.
class CRKSettingsTest : public CrashServiceTest {
  protected:
    std::string cacheDirectory() const { return container->libraryPath() + "/CrashKit/cache"; }
    std::string cacheFile() const { return cacheDirectory() + "/settings.plist"; }
    // nullopt stands for an application without a short version, which is different from an empty
    // one.
    CRKSettings make(std::optional<std::string> shortVersion = "1.2", std::string version = "120") {
        return CRKSettings(kApiKey, kBundleIdentifier, version, shortVersion, cacheDirectory());
    }
    // Loads on a thread of its own, so that the test can move the clock meanwhile.
    std::shared_ptr<pf::Thread> loadInBackground(CRKSettings& settings,
                                                 std::optional<CRKSettings::Dictionary>* out) {
        // The thread writes through references to the caller's objects. Both must stay alive until
        // join(), and the result may be read only after it.
        return pf::Thread::detach("settings", [&settings, out] { *out = settings.load(); });
    }
    // Gives nothing both when the file is missing and when it cannot be read as a property list.
    std::optional<pf::Value> cached() const {
        auto bytes = pf::FileManager::contentsOfFile(cacheFile());
        return bytes ? pf::PropertyList::read(*bytes) : std::nullopt;
    }
};

TEST_F(CRKSettingsTest, TheRequestNamesKeyApplicationAndVersionsAndCarriesTheHeaders) {
    // This reply has no cache duration, so the first load leaves no cache and the second has to
    // send a request of its own.
    collector.setSettingsAnswer(reply(kCollect));
    auto withShort = make("1.2 beta", "120 (7)");
    ASSERT_TRUE(withShort.load());
    auto withoutShort = make(std::nullopt);
    ASSERT_TRUE(withoutShort.load());
    auto requests = collector.settingsRequests();
    ASSERT_EQ(requests.size(), 2u);
    // The spaces and brackets in the versions must be escaped, so "120 (7)" becomes
    // "120%20%287%29". Without a short version the whole parameter is dropped, not sent empty.
    EXPECT_EQ(requests[0].target, kSettingsPath +
                                      "?libVersion=1.2.2&bundleVersion=120%20%287%29"
                                      "&shortBundleVersion=1.2%20beta");
    EXPECT_EQ(requests[1].target, kSettingsPath + "?libVersion=1.2.2&bundleVersion=120");
    EXPECT_TRUE(collector.rejections().empty());
    ASSERT_EQ(collector.deviceValues().size(), 2u);
    EXPECT_EQ(requests[0].header("User-Agent"), "CrashKit iOS SDK/1.2.2");
}

TEST_F(CRKSettingsTest, AReplyForAnHourIsCachedAndUsedWithoutARequestWithinTheHour) {
    collector.setSettingsAnswer(
        reply(kCollect + "<key>cache_duration</key><integer>3600</integer>"));
    // The test's clock stands still during the load, so the expiry can be compared exactly with
    // this time plus 3600.
    double replyTime = pf::Date::now().timeIntervalSinceReferenceDate();
    auto first = make();
    ASSERT_TRUE(first.load());
    EXPECT_TRUE(first.shouldReportCrashes());
    auto file = cached();
    ASSERT_TRUE(file);
    ASSERT_TRUE((*file)["validUntil"].date());
    EXPECT_DOUBLE_EQ((*file)["validUntil"].date()->timeIntervalSinceReferenceDate(),
                     replyTime + 3600);
    // The reply came as XML text but the cached copy is stored in the binary format, so the file
    // is not simply the reply's bytes.
    EXPECT_EQ(pf::PropertyList::formatOf(*pf::FileManager::contentsOfFile(cacheFile())),
              pf::PropertyList::Format::Binary);

    // 3599 seconds is one short of the expiry, so the request count stays at 1. The 2 seconds
    // added later make 3601, one past it.
    clock->advance(3599);
    // A new object has nothing in memory, so its settings can come only from the file.
    auto second = make();
    ASSERT_TRUE(second.load());
    EXPECT_TRUE(second.shouldReportCrashes());
    EXPECT_EQ(collector.settingsRequests().size(), 1u);

    clock->advance(2);  // expired: asked again
    auto third = make();
    ASSERT_TRUE(third.load());
    EXPECT_EQ(collector.settingsRequests().size(), 2u);
}

TEST_F(CRKSettingsTest, DebugModeFetchesFirstAndFallsBackToTheCacheOnlyWhenTheFetchFails) {
    collector.setSettingsAnswer(
        reply(kCollect + "<key>cache_duration</key><integer>3600</integer>"));
    // Fills the cache for an hour. Outside debug mode this copy would answer the loads below
    // without a request.
    ASSERT_TRUE(make().load());
    pf::LogCapture log;
    CrashKit::setDebugMode(true);
    ASSERT_TRUE(make().load());
    // The cached copy is still valid, yet a second request was sent: debug mode asks the service
    // first.
    EXPECT_EQ(collector.settingsRequests().size(), 2u);
    // The third request is sent and fails, and the load still succeeds from the copy cached
    // earlier.
    collector.setSettingsAnswer(Answer{.status = 500, .body = "down"});
    auto settings = make();
    ASSERT_TRUE(settings.load());
    EXPECT_TRUE(settings.shouldReportCrashes());
    EXPECT_EQ(collector.settingsRequests().size(), 3u);
    EXPECT_TRUE(log.contains("api_key:<set>"));
    EXPECT_FALSE(log.contains(kApiKey)) << "the key is never logged";
}

TEST_F(CRKSettingsTest, NewAndZeroDurationRepliesAreUsedButNotCached) {
    // The "new" reply has a duration that would normally be cached, so it is the status that
    // prevents it. The other two have no time for which a copy could be valid.
    struct Case {
        const char* name;
        Answer answer;
    } cases[] = {
        {"new", reply(kCollect + "<key>cache_duration</key><integer>3600</integer>", "new")},
        {"zero", reply(kCollect + "<key>cache_duration</key><integer>0</integer>")},
        {"absent", reply(kCollect)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        collector.setSettingsAnswer(c.answer);
        auto settings = make();
        ASSERT_TRUE(settings.load());
        EXPECT_TRUE(settings.shouldReportCrashes());
        // As no case writes the file, the next one also starts without a cache and has to use its
        // own reply.
        EXPECT_FALSE(pf::FileManager::fileExists(cacheFile()));
    }
}

TEST_F(CRKSettingsTest, RepliesForAnotherApplicationOrWithAnErrorAreRefused) {
    // The first reply is complete and could be cached for an hour, so the foreign identifier alone
    // makes it fail. The last one is a valid property list, but its root is an array and not a
    // dictionary.
    Answer cases[] = {
        reply(kCollect + "<key>cache_duration</key><integer>3600</integer>", "", "com.other.app"),
        Answer{.body = "<plist version=\"1.0\"><dict><key>error</key><string>unknown key</string>"
                       "</dict></plist>"},
        Answer{.body = "not a property list"},
        Answer{.body = "<plist version=\"1.0\"><array/></plist>"},
    };
    for (auto& answer : cases) {
        collector.setSettingsAnswer(answer);
        EXPECT_FALSE(
            CRKSettings::create(kApiKey, kBundleIdentifier, "120", "1.2", cacheDirectory()));
        // A refused reply must not reach the disk, where a later load could take it for good
        // settings. With no cache to fall back on, create() returns nothing.
        EXPECT_FALSE(pf::FileManager::fileExists(cacheFile()));
    }
}

TEST_F(CRKSettingsTest, AnExpiredCacheStandsInWhenTheServiceIsOfflineOrStalls) {
    collector.setSettingsAnswer(reply(kCollect + "<key>cache_duration</key><integer>60</integer>"));
    ASSERT_TRUE(make().load());
    // The copy was valid for 60 seconds and is now an hour old, so it can no longer be used
    // without asking the service.
    clock->advance(3600);

    {  // nothing listens on the endpoint
        // This collector lends its endpoint and is destroyed at the end of the block, which leaves
        // an address that nothing answers.
        vltest::CrashCollector closed;
        std::string endpoint = closed.endpoint();
        ::setenv("CrashKitAPIEndpoint", endpoint.c_str(), 1);
    }
    auto offline = make();
    ASSERT_TRUE(offline.load());
    EXPECT_TRUE(offline.shouldReportCrashes());

    useCollector(collector);
    collector.setSettingsAnswer(Answer{.body = "late", .hold = true});
    auto stalled = make();
    std::optional<CRKSettings::Dictionary> result;
    auto thread = loadInBackground(stalled, &result);
    // The first load was request 1 and the offline one never reached this collector, so the
    // stalled load is request 2. The clock may move only once it has arrived, or the time could
    // pass before the wait for a reply began.
    ASSERT_TRUE(collector.fixture().waitForRequests(2, vltest::kKitSafetyNetSeconds));
    clock->advance(59);
    // Still waiting after 59 seconds and done after 61, so the idle time-out lies between the two.
    EXPECT_FALSE(thread->isFinished());
    clock->advance(2);  // the idle time-out
    thread->join();
    // The load is already over. Releasing the answer now keeps the collector from holding it any
    // longer.
    collector.fixture().release(kSettingsPath);
    ASSERT_TRUE(result);
    EXPECT_TRUE(stalled.shouldReportCrashes());
}

TEST_F(CRKSettingsTest, TheIdleTimeOutIsASetting) {
    // Set before the settings object is made, so the request runs with 5 seconds. The 6 seconds
    // below are then enough, where the test before this one was still waiting after 59.
    pf::UserDefaults::standard()->setDouble("CrashKitRequestTimeout", 5);
    collector.setSettingsAnswer(Answer{.body = "late", .hold = true});
    auto settings = make();
    std::optional<CRKSettings::Dictionary> result;
    auto thread = loadInBackground(settings, &result);
    ASSERT_TRUE(collector.fixture().waitForRequests(1, vltest::kKitSafetyNetSeconds));
    clock->advance(6);
    thread->join();
    // Nothing was cached in this test, so a time-out leaves the load without a result.
    EXPECT_FALSE(result);
}

TEST_F(CRKSettingsTest, AccessorsReadTheirKeysWithTheirDefaults) {
    CRKSettings settings = make();
    auto file =
        settings.parsedData(CrashCollector::settingsReply(
                                kBundleIdentifier,
                                "<key>enable_interactive_prompt</key><true/>"
                                "<key>prompt_title</key><string></string>"
                                "<key>prompt_send_button_title</key><string>Go</string>"
                                "<key>log_buffer_size</key><integer>2048</integer>"
                                "<key>max_custom_key_value_pairs</key><integer>-3</integer>"
                                "<key>crash_submission_url</key><string>https://x/y</string>"),
                            false);
    ASSERT_TRUE(file);
    // Storing succeeds even without an expiry date. It is reading the copy back that refuses it.
    ASSERT_TRUE(settings.cacheSettings(*file, cacheDirectory()));
    ASSERT_TRUE(settings.cachedSettingsInDirectory(cacheDirectory(), false) == std::nullopt);
    // Without "cache_duration" the copy has no "validUntil": a cache that cannot be judged.
    CRKSettings::Dictionary timed = *file;
    // Dated with the current time while the clock stands still, the copy can now be judged, and
    // the accessors below return the values placed in it.
    timed["validUntil"] = pf::Value(pf::Date::now());
    ASSERT_TRUE(settings.cacheSettings(timed, cacheDirectory()));
    ASSERT_TRUE(settings.load());
    EXPECT_FALSE(settings.shouldReportCrashes());
    EXPECT_FALSE(settings.shouldReportUDID());
    EXPECT_TRUE(settings.requestUserPermissionBeforeSendingCrashReports());
    // An empty title counts as missing and gives the default text. The message has no default, so
    // it stays empty when its key is absent.
    EXPECT_EQ(settings.interactivePromptTitle(), "Send Crash Report?");
    EXPECT_FALSE(settings.interactivePromptMessage());
    EXPECT_EQ(settings.interactivePromptSendButtonTitle(), "Go");
    EXPECT_EQ(settings.interactivePromptCancelButtonTitle(), "Don't Send");
    EXPECT_EQ(settings.interactivePromptAlwaysSendButtonTitle(), "Always Send");
    EXPECT_FALSE(settings.interactivePromptShouldIncludeCancelButton());
    EXPECT_TRUE(settings.collectOnSimulator());
    EXPECT_EQ(settings.logBufferSize(), 2048u);
    // A negative count becomes 0. Converted directly to an unsigned number, -3 would turn into a
    // huge maximum.
    EXPECT_EQ(settings.maxCustomKeyValuePairs(), 0u);
    EXPECT_EQ(settings.crashSubmissionURL(), "https://x/y");
    // The user's own choice outranks the service: the prompt is still enabled in the settings but
    // is no longer asked for.
    CRKSettings::setUserDesiresReportsAlwaysBeSent(true);
    EXPECT_FALSE(settings.requestUserPermissionBeforeSendingCrashReports());
    // Opening the defaults again from their path shows that the choice was written to disk and
    // would outlast this process.
    EXPECT_TRUE(pf::UserDefaults::open(pf::UserDefaults::standard()->path())
                    ->boolForKey("CrashKitAlwaysSendCrashReports"));
}

}  // namespace
