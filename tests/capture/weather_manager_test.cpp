// WeatherManager against the fake weather service on a manual clock: which request a date
// makes, every failure ending in one nil, the values read, and the display texts and icons.
#include "capture/WeatherManager.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <clocale>
#include <sstream>

#include "app/settings/SettingsManager.h"
#include "capture/CaptureSettings.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/fakes/WeatherService.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

using vltest::Answer;

// Seconds on the scale of pf::Date; the manual clock stands at this moment.
constexpr double kNow = 400000000.0;  // 2013-09-04
constexpr double kLatitude = 48.85;
constexpr double kLongitude = 2.35;
// The two coordinates as the service should receive them: latitude first, six decimals, a comma
// between them.
const char* kPlace = "48.850000,2.350000";

// What the callback delivered, and how. Counting the calls lets a test notice a callback that runs
// twice, and onMain stays true only if each call came on the main thread.
struct Result {
    int calls = 0;
    bool onMain = true;
    std::optional<pf::Value> weather;
};

// Points the weather settings at a local fake service, so that a lookup goes through real HTTP
// while the date is fixed by the manual clock.
class WeatherManagerTest : public ::testing::Test {
  protected:
    // All three settings are needed: with any one missing, a lookup fails without sending a
    // request.
    void SetUp() override {
        auto defaults = pf::UserDefaults::standard();
        defaults->setObject(CaptureSettings::kWeatherBaseURLKey, pf::Value(fixture_.baseURL()));
        defaults->setObject(CaptureSettings::kWeatherClientIDKey, pf::Value("test-client"));
        defaults->setObject(CaptureSettings::kWeatherClientSecretKey, pf::Value("test-secret"));
    }

    // Looks the weather up and pumps until the callback ran (or, for `sent` false, returns
    // at once: the callback must already have run).
    Result lookUp(std::optional<pf::Date> date, bool sent = true) {
        Result result;
        WeatherManager::getWeatherAtLat(kLatitude, kLongitude, date,
                                        [&result](const std::optional<pf::Value>& weather) {
                                            result.onMain = result.onMain && pf::isMainThread();
                                            result.weather = weather;
                                            ++result.calls;
                                        });
        // When nothing is to be sent there is no waiting, so a callback that comes only later
        // leaves calls at 0 and fails the caller's check.
        if (sent) {
            EXPECT_TRUE(vltest::pumpUntil([&] { return result.calls > 0; }));
        }
        // Pumps once more after the first answer, so that a second callback already queued would
        // be counted.
        vltest::pumpMainQueue();
        return result;
    }

    // The same lookup through the form that tells no weather from a failure.
    WeatherManager::Outcome outcomeOf(std::optional<pf::Date> date, bool sent = true) {
        std::optional<WeatherManager::Lookup> lookup;
        WeatherManager::lookUpWeatherAtLat(kLatitude, kLongitude, date,
                                           [&lookup](const WeatherManager::Lookup& answer) {
                                               // A filled optional here means that the callback has
                                               // already run once.
                                               EXPECT_FALSE(lookup) << "answered twice";
                                               lookup = answer;
                                           });
        if (sent) {
            EXPECT_TRUE(vltest::pumpUntil([&] { return lookup.has_value(); }));
        }
        vltest::pumpMainQueue();
        EXPECT_TRUE(lookup);
        // Without an answer the check above has already failed. The fallback merely avoids reading
        // an empty optional, and it is a value that the failure tests do not expect.
        return lookup ? lookup->outcome : WeatherManager::Outcome::Weather;
    }

    // Counts back from the fixed kNow, so the ages stay exact to the second.
    pf::Date ago(double seconds) const { return pf::Date(kNow - seconds); }

    vltest::TempContainer container_;
    pf::ScopedManualClock clock_{kNow};
    vltest::HttpFixture fixture_;
    // Built on fixture_, which therefore has to be declared before it.
    vltest::WeatherService service_{fixture_, "test-client", "test-secret"};
};

// Builds the dictionary a lookup returns. Its values are texts, temperatures included, so an
// expected 21 degrees is written "21" and not as a number.
pf::Value weather(std::initializer_list<std::pair<const char*, const char*>> entries) {
    pf::Value value(pf::Value::Dictionary{});
    for (const auto& [key, text] : entries) {
        value.set(key, pf::Value(text));
    }
    return value;
}

// No date and a date one hour back both lead to the request for the closest observation. The
// lookups run one after the other, so the service has seen exactly two calls.
TEST_F(WeatherManagerTest, RecentDatesAskForTheClosestObservation) {
    const pf::Value expected = weather({{"IconName", "cloudy.png"},
                                        {"Description", "Cloudy"},
                                        {"Celsius", "21"},
                                        {"Fahrenheit", "70"}});
    for (std::optional<pf::Date> date : {std::optional<pf::Date>(), std::optional(ago(3600))}) {
        Result result = lookUp(date);
        EXPECT_EQ(result.calls, 1);
        EXPECT_TRUE(result.onMain);
        EXPECT_EQ(result.weather, expected);
    }
    ASSERT_EQ(service_.calls().size(), 2u);
    for (const auto& call : service_.calls()) {
        EXPECT_FALSE(call.recent);
        EXPECT_EQ(call.place, kPlace);
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(service_.faults().empty()) << service_.faults().front();
}

// From three hours away, an observation near the given date is asked for instead of the closest
// one. The limit of three days is inclusive: 259200 seconds, which is 3 times 86400, still passes
// and 259201 does not.
TEST_F(WeatherManagerTest, OlderDatesAskForRecentObservationsWithinThreeDays) {
    // There is no Fahrenheit value and no icon in this observation, and the result must leave both
    // keys out rather than derive or invent them.
    service_.setObservation(R"({"tempC":5,"weatherShort":"Rain"})");
    struct Case {
        double offset;  // from now; negative is the past
        // For five hours back this is 400000000 - 18000 = 399982000, which is converted to Unix
        // time for the comparison.
        double from;    // the "from" parameter expected
    } cases[] = {
        {-5 * 3600, kNow - 5 * 3600},
        {-259200, kNow - 259200},
        {3 * 3600, kNow - 3 * 3600},  // the future is mirrored into the past
    };
    for (const Case& c : cases) {
        pf::Date date(kNow + c.offset);
        EXPECT_TRUE(WeatherManager::isWeatherAvailableOnDate(date));
        Result result = lookUp(date);
        EXPECT_EQ(result.weather, weather({{"Description", "Rain"}, {"Celsius", "5"}}));
        auto call = service_.calls().back();
        EXPECT_TRUE(call.recent);
        EXPECT_EQ(call.place, kPlace);
        EXPECT_EQ(call.parameters["from"],
                  std::to_string(static_cast<long>(pf::Date(c.from).unixTime())));
    }
    EXPECT_TRUE(service_.faults().empty()) << service_.faults().front();

    pf::Date tooOld = ago(4 * 86400);
    EXPECT_FALSE(WeatherManager::isWeatherAvailableOnDate(tooOld));
    EXPECT_FALSE(WeatherManager::isWeatherAvailableOnDate(ago(259201)));
    EXPECT_TRUE(WeatherManager::isWeatherAvailableOnDate(std::nullopt));
    // A date beyond the limit is answered before the call returns, with no weather.
    Result old = lookUp(tooOld, false);
    EXPECT_EQ(old.calls, 1);
    EXPECT_FALSE(old.weather);
    // Still the three calls of the loop, so the old date sent nothing.
    EXPECT_EQ(service_.calls().size(), 3u);
}

// The base address may contain a path and may or may not end in a slash. In both cases the request
// paths must come out the same, with exactly one slash at the join.
TEST_F(WeatherManagerTest, AServiceUnderAPathIsAskedUnderItWithOrWithoutTheTrailingSlash) {
    vltest::HttpFixture underPath;
    vltest::WeatherService service(underPath, "test-client", "test-secret", "/aeris/v2");
    for (const char* slash : {"", "/"}) {
        SCOPED_TRACE(std::string("base ends in \"") + slash + "\"");
        pf::UserDefaults::standard()->setObject(
            CaptureSettings::kWeatherBaseURLKey,
            pf::Value(underPath.baseURL() + "/aeris/v2" + slash));
        // The request list grows over both rounds, so this marks where the present round begins.
        const size_t before = underPath.requestCount();
        EXPECT_TRUE(lookUp(std::nullopt).weather);
        // Five hours back selects the recent form, whose path ends in the place. Together with the
        // undated lookup, both ways of building a path are covered.
        EXPECT_TRUE(lookUp(ago(5 * 3600)).weather);
        std::vector<std::string> paths;
        std::vector<vltest::RecordedRequest> requests = underPath.requests();
        for (size_t i = before; i < requests.size(); ++i) {
            paths.push_back(requests[i].path);
        }
        EXPECT_EQ(paths, (std::vector<std::string>{
                             "/aeris/v2/observations/closest",
                             std::string("/aeris/v2/observations/recent/") + kPlace}));
    }
    EXPECT_TRUE(service.faults().empty()) << service.faults().front();
    // The fixture's own server sees nothing, which shows that the changed base address was used.
    EXPECT_EQ(fixture_.requestCount(), 0u);
}

// The place joins its two numbers with a comma, so decimal commas would make it unreadable:
// "48,850000,2,350000" instead of "48.850000,2.350000".
TEST_F(WeatherManagerTest, PlaceUsesPointsUnderAnyLocale) {
    pf::ScopedCalendarSettings german("de_DE", "Europe/Berlin");
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because the next call of setlocale may overwrite the buffer behind the
    // pointer.
    std::string saved = previous != nullptr ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // when the machine has it
    lookUp(std::nullopt);
    // Restored before the checks, so the German setting ends even if the ASSERT below leaves the
    // test.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(service_.calls().size(), 1u);
    EXPECT_EQ(service_.calls()[0].place, kPlace);
}

// Takes away one setting at a time. Both forms of the lookup must answer before they return, and
// the result is a failure, not a statement that there is no weather.
TEST_F(WeatherManagerTest, WithoutSettingsNothingIsSent) {
    for (const char* missing :
         {CaptureSettings::kWeatherBaseURLKey, CaptureSettings::kWeatherClientIDKey,
          CaptureSettings::kWeatherClientSecretKey}) {
        auto defaults = pf::UserDefaults::standard();
        // Kept so that it can be put back at the end of the round; each round then lacks exactly
        // one setting.
        std::optional<std::string> kept = defaults->stringForKey(missing);
        defaults->removeObject(missing);
        Result result = lookUp(std::nullopt, false);
        EXPECT_EQ(result.calls, 1) << missing;
        EXPECT_FALSE(result.weather) << missing;
        EXPECT_EQ(outcomeOf(std::nullopt, false), WeatherManager::Outcome::Failed) << missing;
        defaults->setObject(missing, pf::Value(*kept));
    }
    EXPECT_TRUE(service_.calls().empty());
}

// Each answer is fetched twice: once through the simple form, where failure and absence both give
// an empty optional, and once through the form that reports the outcome. The difference matters to
// callers, because None says something about the weather data while Failed says nothing.
TEST_F(WeatherManagerTest, EveryFailureGivesOneNilAndIsToldFromNoWeather) {
    // Status and headers keep their defaults, so the cases built with it differ in their body
    // alone.
    auto json = [](std::string body) {
        return Answer{.body = std::move(body), .contentType = "application/json"};
    };
    using enum WeatherManager::Outcome;
    // Only an empty list of observations says the service has none; anything else unreadable
    // is a failure, which must leave an entry's weather alone.
    struct Case {
        const char* what;
        Answer answer;
        // Chooses the request: true asks with a date five hours back and expects "periods" in the
        // answer, false asks without a date and expects "ob" directly.
        bool recent;
        WeatherManager::Outcome outcome;
    } cases[] = {
        {"server error", Answer{.status = 500, .body = "{}", .contentType = "application/json"},
         false, Failed},
        {"text/plain", Answer{.body = R"({"success":true})", .contentType = "text/plain"}, false,
         Failed},
        {"success false", json(R"({"success":false,"response":[{"ob":{"tempC":1}}]})"), false,
         Failed},
        {"success not a boolean", json(R"({"success":"true","response":[{"ob":{"tempC":1}}]})"),
         false, Failed},
        {"empty body", json(""), false, Failed},
        {"malformed", json(R"({"success":)"), false, Failed},
        {"empty response", json(R"({"success":true,"response":[]})"), false, None},
        {"response not an array", json(R"({"success":true,"response":{"ob":{}}})"), false, Failed},
        {"no ob", json(R"({"success":true,"response":[{"loc":{}}]})"), false, Failed},
        {"ob null", json(R"({"success":true,"response":[{"ob":null}]})"), false, Failed},
        {"an array", json(R"([{"success":true}])"), false, Failed},
        {"empty periods", json(R"({"success":true,"response":[{"periods":[]}]})"), true, None},
        {"empty response, recent", json(R"({"success":true,"response":[]})"), true, None},
        {"no periods", json(R"({"success":true,"response":[{"loc":{}}]})"), true, Failed},
        {"periods without ob", json(R"({"success":true,"response":[{"periods":[{}]}]})"), true,
         Failed},
    };
    // The answer stays set for both lookups of a case, so the two forms judge the same bytes.
    for (const Case& c : cases) {
        service_.setAnswer(c.answer);
        Result result = lookUp(c.recent ? std::optional(ago(5 * 3600)) : std::nullopt);
        EXPECT_EQ(result.calls, 1) << c.what;
        EXPECT_FALSE(result.weather) << c.what;
        EXPECT_EQ(outcomeOf(c.recent ? std::optional(ago(5 * 3600)) : std::nullopt), c.outcome)
            << c.what;
    }
    // Beyond three days the service has none, and nothing is asked.
    const size_t asked = service_.calls().size();
    // One second past the three days: this is None and not Failed, and it is answered without a
    // request.
    EXPECT_EQ(outcomeOf(ago(259201), false), None);
    EXPECT_EQ(service_.calls().size(), asked);
    // An address that is meant to refuse the connection. The request is really attempted, so these
    // lookups wait for the callback, unlike those with a missing setting.
    pf::UserDefaults::standard()->setObject(CaptureSettings::kWeatherBaseURLKey,
                                            pf::Value("http://127.0.0.1:1"));
    Result unreachable = lookUp(std::nullopt);
    EXPECT_EQ(unreachable.calls, 1);
    EXPECT_FALSE(unreachable.weather);
    EXPECT_EQ(outcomeOf(std::nullopt), Failed);
}

// Compresses a body the way a server does for "Content-Encoding: gzip".
std::string gzip(const std::string& text) {
    z_stream stream{};
    // The 31 is the largest window, 15, plus 16, which tells zlib to write a gzip header and
    // trailer instead of its own format.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // The text is compressed in a single call, so the buffer must hold the whole stream. The 64
    // spare bytes make room for the gzip header and trailer, which can make a short text longer.
    std::string out(text.size() + 64, '\0');
    // The cast is there because zlib declares its input pointer as non-const by default; deflate
    // only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts off the unused end of the buffer, which would otherwise follow the compressed data in
    // the body.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Numbers and strings are both accepted as temperatures and kept as text, so 21.5 becomes "21.5"
// and "-3" stays as it is. Values of another kind are left out one by one without spoiling the
// rest.
TEST_F(WeatherManagerTest, ValuesAreReadAsTheServiceSendsThem) {
    std::string body =
        R"({"success":true,"response":[{"ob":{"tempC":21.5,"tempF":null,"icon":7,"weatherShort":"Fog"}}]})";
    service_.setAnswer(Answer{.headers = {{"Content-Encoding", "gzip"}},
                              .body = gzip(body),
                              .contentType = "application/json"});
    Result result = lookUp(std::nullopt);
    // The null Fahrenheit value and the numeric icon are gone, while the two usable values remain.
    // This also shows that the compressed body was unpacked.
    EXPECT_EQ(result.weather, weather({{"Celsius", "21.5"}, {"Description", "Fog"}}));

    // Removes the fixed answer so that the observation set next is served again.
    service_.setAnswer(std::nullopt);
    service_.setObservation(R"({"tempC":"-3","tempF":{"x":1},"weatherShort":["no"]})");
    EXPECT_EQ(lookUp(std::nullopt).weather, weather({{"Celsius", "-3"}}));
}

// The setting picks which stored temperature is shown; nothing is converted between the units.
TEST_F(WeatherManagerTest, DisplayTextsFollowTheUnitSetting) {
    const pf::Value full =
        weather({{"Celsius", "21"}, {"Fahrenheit", "70"}, {"Description", "Cloudy"}});
    SettingsManager::setShowTempAsCelsius(true);
    EXPECT_EQ(WeatherManager::getWeatherString(full), "21\u00B0 Cloudy");
    EXPECT_EQ(WeatherManager::getTemperatureString(full), "21\u00B0");
    // The same two texts in separate entries, for callers that show them apart.
    EXPECT_EQ(WeatherManager::getWeatherStrings(full),
              weather({{"TemperatureKey", "21\u00B0"}, {"WeatherMetaKey", "Cloudy"}}));
    SettingsManager::setShowTempAsCelsius(false);
    EXPECT_EQ(WeatherManager::getWeatherString(full), "70\u00B0 Cloudy");
    // With one part missing the other stands alone, without a stray space or degree sign.
    EXPECT_EQ(WeatherManager::getWeatherString(weather({{"Description", "Cloudy"}})), "Cloudy");
    EXPECT_EQ(WeatherManager::getWeatherString(weather({{"Fahrenheit", "70"}})), "70\u00B0");
    // Fahrenheit is still selected here, so a dictionary with Celsius alone has nothing to show.
    EXPECT_EQ(WeatherManager::getWeatherString(weather({{"Celsius", "21"}})), std::nullopt);
    EXPECT_EQ(WeatherManager::getWeatherString(pf::Value()), std::nullopt);
    EXPECT_EQ(WeatherManager::getTemperatureString(weather({{"Description", "Cloudy"}})),
              std::nullopt);
}

// Spells out the full mapping from the service's icon names to the application's, so that a
// changed entry fails under its own name. Several service names share one icon, and the two sets
// overlap without always agreeing.
TEST(WeatherIcons, TheWholeTable) {
    // Application icon, then the service's names shown with it.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"clear.png", "clear clearw sunny sunnyw"},
        {"clearn.png", "clearn clearwn fairn fairwn sunnyn sunnywn"},
        {"cloudy.png", "am_pcloudy am_pcloudyr cloudy cloudyw"},
        {"cloudyn.png",
         "cloudyn cloudywn pcloudyn pcloudyrn pcloudyrwn pcloudysfn pcloudysfwn pcloudysn "
         "pcloudyswn pcloudytn pcloudytwn pcloudywn"},
        {"dust.png", "dust"},
        {"fair.png", "fair fairw pcloudy"},
        {"fdrizzle.png", "fdrizzle"},
        {"flurries.png", "flurries flurriesw"},
        {"fog.png", "fog"},
        {"fogn.png", "fogn"},
        {"freezingrain.png", "freezingrain"},
        {"hazy.png", "hazy"},
        {"hazyn.png", "hazyn"},
        {"mcloudy.png",
         "mcloudy mcloudyr mcloudyrw mcloudys mcloudysfw mcloudysw mcloudyt mcloudytw mcloudyw"},
        {"mcloudyn.png",
         "mcloudyn mcloudyrn mcloudyrwn mcloudysfn mcloudysfwn mcloudysn mcloudyswn mcloudytwn "
         "mcloudywn"},
        {"na.png", "na"},
        {"pcloudy.png",
         "pcloudyr pcloudyrw pcloudys pcloudysf pcloudysfw pcloudysw pcloudyt pcloudytw pcloudyw "
         "pm_pcloudy pm_pcloudyr"},
        {"rain.png", "drizzle drizzlef rain"},
        {"rainandsnown.png", "rainandsnown raintosnown"},
        {"rainn.png", "drizzlen fdrizzlen freezingrainn pm_showers rainn showersn"},
        {"rainw.png", "rainw"},
        {"showers.png", "am_showers showers showersw"},
        {"sleet.png", "sleet"},
        {"sleetn.png", "sleetn"},
        {"sleetsnow.png", "rainandsnow sleetsnow"},
        {"smoke.png", "smoke"},
        {"snow.png", "blizzard snow snoww"},
        {"snown.png", "blizzardn flurriesn flurrieswn snown snowwn wintrymixn"},
        {"snowshowers.png",
         "am_snowshowers pm_snowshowers raintosnow snowshowers snowshowersw snowshowerswn "
         "snowtorain snowtorainn wintrymix"},
        {"snoww.png", "blowingsnow"},
        {"tstorm.png", "am_tstorm chancetstorm tstorm tstormsw tstormw"},
        {"tstormn.png", "chancetstormn pm_tstorm tstormn tstormswn tstormwn"},
        {"wind.png", "wind"},
    };
    size_t names = 0;
    for (const auto& [icon, serviceNames] : table) {
        std::istringstream words(serviceNames);
        // Splits the list at white space and counts each name as it goes, for the total checked
        // below.
        for (std::string name; words >> name; ++names) {
            EXPECT_EQ(WeatherManager::mapIconName(name + ".png"), icon) << name;
        }
    }
    // These totals guard the table itself: a row or name dropped from it would otherwise just be
    // tested no longer.
    EXPECT_EQ(names, 118u);
    EXPECT_EQ(table.size(), 33u);
    EXPECT_EQ(WeatherManager::mapIconName("sunnywn.png"), "clearn.png");
    // A name that exists on both sides need not map to itself: the service's "pcloudy.png" is
    // shown as "fair.png", while the application's "pcloudy.png" is used for names such as
    // "pcloudyr.png".
    EXPECT_EQ(WeatherManager::mapIconName("pcloudy.png"), "fair.png");
    EXPECT_EQ(WeatherManager::mapIconName("am_pcloudy.png"), "cloudy.png");
    EXPECT_EQ(WeatherManager::mapIconName("pm_showers.png"), "rainn.png");
    EXPECT_EQ(WeatherManager::mapIconName("rainandsnow.png"), "sleetsnow.png");
    // The match is exact: the extension has to be there and the case has to agree. Unknown names
    // give nullopt rather than the "na.png" icon.
    for (const char* unknown : {"tornado.png", "", "clear", "CLEAR.PNG"}) {
        EXPECT_EQ(WeatherManager::mapIconName(unknown), std::nullopt) << unknown;
    }
}

}  // namespace
