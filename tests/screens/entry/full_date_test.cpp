// The date editor over a real journal: its label and title in two locales, the quick rows, the
// picker's mode kept in the settings, "Done" with and without a weather lookup (answered,
// empty, failed, unreachable, none set up) against the fake weather service on the manual
// clock, and "Cancel".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "capture/CaptureSettings.h"
#include "main_share_scene.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "tests/support/ClosedPort.h"

using namespace sheetstest;
using pf::Value;

namespace {

// The point put into placed entries. The lookup test expects it back in the service's call record
// as "48.850000,2.350000": latitude first, six decimals each.
constexpr double kLatitude = 48.85, kLongitude = 2.35;

using vltest::closedPort;

// Pass false for a place that has names but no point. A lookup needs the point, so such an entry
// is one of the cases where "Done" saves without asking for weather.
Value::Dictionary place(bool coordinates) {
    Value::Dictionary location{{"Place Name", Value("Pont Neuf")}, {"Locality", Value("Paris")}};
    if (coordinates) {
        location["Latitude"] = Value(kLatitude);
        location["Longitude"] = Value(kLongitude);
    }
    return location;
}

// The weather an entry has before its date changes. It differs in every shared value from the
// answer the tests expect (21, 70, "Cloudy"), so old weather left in the file can't be mistaken
// for a new result.
Value::Dictionary storedWeather() {
    return {{"Celsius", Value("5")}, {"Fahrenheit", Value("41")}, {"Description", Value("Snow")}};
}

// ICU's newer English data put a narrow no-break space before "AM"; either reads the same.
std::string plainSpaces(std::string text) {
    // U+202F takes three bytes in UTF-8, hence the 3 in the replacement: "10:30", three bytes,
    // "AM" becomes "10:30 AM". Each pass removes one occurrence, so the loop ends when none is
    // left.
    for (size_t at; (at = text.find("\u202F")) != std::string::npos;) {
        text.replace(at, 3, " ");
    }
    return text;
}

// Phone by default; the tablet fixture passes true. The helpers below leave the idiom to the
// scene, so the same steps run on both.
class FullDateTest : public SheetsScene {
  protected:
    explicit FullDateTest(bool pad = false) : SheetsScene(pad) {}

    // What the editor's date button does.
    std::shared_ptr<FullDateViewController> open(const std::string& uuid) {
        // The request goes through the shell, and the sheet has to be settled before its root is
        // looked up. A failed expectation doesn't stop the test, so this can return null and
        // callers assert on the result before using it.
        shell.modifyEntryDateForEntryFile(file(uuid));
        settle();
        auto screen = sheetRoot<FullDateViewController>();
        EXPECT_TRUE(screen);
        return screen;
    }
    // Taps "Set to Current Date / Time"; the date it took (checked against the clock), on the
    // whole second as the file keeps it.
    pf::Date tapNow(FullDateViewController& screen) {
        // The clock is read before and after the tap, and the date taken must lie between the two
        // readings. This works whether or not the clock moves during the tap.
        double before = pf::Date::now().timeIntervalSinceReferenceDate();
        tapRow(screen.tableView(), {0, 0});
        double taken = screen.changedDate().timeIntervalSinceReferenceDate();
        EXPECT_GE(taken, before);
        EXPECT_LE(taken, pf::Date::now().timeIntervalSinceReferenceDate());
        // The picker may differ from the taken date by less than a minute in either direction; the
        // exact value is checked on the screen's changedDate instead.
        EXPECT_LT(std::abs(screen.datePicker().date().timeIntervalSince(screen.changedDate())), 60)
            << "the picker shows it";
        // The unrounded date is compared with the clock above, but the saved file has whole
        // seconds. A date taken at 1000.7 is therefore returned as 1000, which is what
        // creationDate gives after the save.
        return pf::Date(std::floor(taken));
    }
    // Hours before the manual clock's now, on the whole second.
    pf::Date hoursAgo(double hours) {
        // The fraction is dropped before the hours are taken off: at 10000.7, one hour ago is
        // 10000 - 3600 = 6400. Without this, an entry's date would not compare equal after being
        // written and read back.
        return pf::Date(std::floor(pf::Date::now().timeIntervalSinceReferenceDate()) -
                        hours * 3600);
    }
    // The overlay while the service holds its answer.
    void gettingWeatherPicture(const std::string& idiom) {
        // With hold set, the service keeps the answer back until it is released below, so the
        // overlay stays in its waiting state long enough to be checked and drawn.
        weather().setAnswer(vltest::Answer{
            .body =
                R"({"success":true,"response":[{"ob":{"tempC":21,"tempF":70,"weatherShort":"Cloudy"}}]})",
            .contentType = "application/json",
            .hold = true});
        std::string uuid = addEntry({.date = hoursAgo(1), .location = place(true)});
        auto screen = open(uuid);
        ASSERT_TRUE(screen);
        // The date has to change first: "Done" on an unchanged date saves without a lookup, and no
        // overlay would appear.
        tapRow(screen->tableView(), {0, 0});
        screen->doneButton()->btn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
        settle();
        EXPECT_EQ(overlayTitle(), "Getting Weather");
        // The window is already turned with the interface: the overlay stays upright over it.
        ASSERT_TRUE(overlay());
        EXPECT_TRUE(overlay()->transform().isIdentity());
        // The transform alone would not prove the overlay fits. Its size must equal the window's
        // as well, or it would leave part of a turned tablet screen uncovered.
        EXPECT_EQ(overlay()->bounds().width, window->bounds().width);
        EXPECT_EQ(overlay()->bounds().height, window->bounds().height);
        picture(*window, idiom + "-getting-weather");
        // The held request is released by its path. The wait is for the title to change, not for a
        // fixed time, because the answer still has to travel back and be read.
        http.release("/observations/closest");
        ASSERT_TRUE(pumpUntilEvent([&] { return overlayTitle() != "Getting Weather"; }));
        EXPECT_EQ(overlayTitle(), "70\u00B0 Cloudy");
        picture(*window, idiom + "-weather-answer");
        // The answer stays up for 1.5 s before overlay and sheet go. Running the clock past that
        // here leaves no pending close behind when the scene is taken down.
        advance(1.5);
        settle();
    }
};

// The same helpers on the tablet scene; only the idiom flag differs.
class FullDateTabletTest : public FullDateTest {
  protected:
    FullDateTabletTest() : FullDateTest(true) {}
};

// The entry has the scene's default date. The label is the whole date in capitals in the locale's
// own order, and the title is the weekday, so both must change with the locale.
TEST_F(FullDateTest, LabelAndTitleFollowTheLocale) {
    struct Case {
        const char* locale;
        const char* label;
        const char* title;
    } cases[] = {
        {"en_US", "MARCH 5, 2013 10:30 AM", "Tuesday"},
        {"de_DE", "5. MÄRZ 2013 10:30", "Dienstag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // In force before the screen is built and for one pass of the loop. Fixing the zone to UTC
        // keeps the expected 10:30 independent of the machine's own zone.
        pf::ScopedCalendarSettings settings(c.locale, "UTC");
        std::string uuid = addEntry({});
        auto screen = open(uuid);
        ASSERT_TRUE(screen);
        EXPECT_EQ(plainSpaces(screen->timeLabel().text()), c.label);
        EXPECT_EQ(screen->title(), c.title);
        // The sheet must be gone before the next case, or the next lookup of the sheet's root
        // could find this screen instead of the new one.
        presenter().dismissViewController(false);
        settle();
    }
}

// The second quick row depends on the capture date, not on the photo: a photo without one gives
// the same single row as no photo at all.
TEST_F(FullDateTest, QuickRowsFollowThePhoto) {
    pf::ScopedCalendarSettings settings("en_US", "UTC");
    struct Case {
        const char* what;
        EntryFields fields;
        std::vector<std::string> rows;
    } cases[] = {
        {"no photo", {}, {"Set to Current Date / Time"}},
        {"photo without a capture date", {.photo = true}, {"Set to Current Date / Time"}},
        {"photo with a capture date",
         {.photoTaken = "2012:07:14 18:05:00"},
         {"Set to Current Date / Time", "Set to Photo Date / Time"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = open(addEntry(c.fields));
        ASSERT_TRUE(screen);
        pf::ui::TableView& table = screen->tableView();
        std::vector<std::string> rows;
        for (size_t r = 0; r < table.numberOfRowsInSection(0); ++r) {
            auto cell = table.cellForRowAtIndexPath({0, r});
            // A missing cell is listed as "?", so the comparison fails with a readable list and
            // the null cell is never dereferenced.
            rows.push_back(cell ? cell->textLabel().text() : "?");
        }
        EXPECT_EQ(rows, c.rows);
        // Two rows occur only in the case with a capture date, so the photo row is tapped only
        // there.
        if (rows.size() == 2) {
            // Dates count seconds from the start of 2001 in UTC. July 14, 2012 is 4212 days later,
            // 363916800 s, and 18:05 adds 65100 s, which gives the 363981900 expected below.
            tapRow(table, {0, 1});
            // 2012-07-14 18:05:00 UTC.
            EXPECT_EQ(screen->changedDate(), pf::Date(363981900.0));
            EXPECT_EQ(screen->datePicker().date(), pf::Date(363981900.0));
            EXPECT_EQ(plainSpaces(screen->timeLabel().text()), "JULY 14, 2012 6:05 PM");
            EXPECT_EQ(screen->title(), "Saturday");
        }
        presenter().dismissViewController(false);
        settle();
    }
}

// Segment 0 is the date wheels and segment 1 the time wheels. The test starts from the stored 1,
// so that the later switch to 0 is a real change in both the picker and the setting.
TEST_F(FullDateTest, TheSegmentTurnsThePickerAndIsKept) {
    std::string uuid = addEntry({});
    // Stored before the screen opens, because the editor takes its starting mode from this
    // setting.
    SettingsManager::setCurrentDateTimeSelection(1);
    auto screen = open(uuid);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->dateControl().selectedSegmentIndex(), 1);
    EXPECT_EQ(screen->datePicker().datePickerMode(), pf::ui::DatePickerMode::Time);
    // Showing only the time must not lose the day: the picker still holds the entry's full date.
    EXPECT_EQ(screen->datePicker().date(), pf::Date(kMarch5));

    pf::ui::SegmentedControl& control = screen->dateControl();
    // The middle of the first segment, converted from the control's coordinates to the window's,
    // where the tap is made.
    pf::Rect first = control.segmentRect(0);
    tap(*window, control.convertPointToView({first.x + first.width / 2, first.y + first.height / 2},
                                            nullptr));
    settle();
    EXPECT_EQ(screen->datePicker().datePickerMode(), pf::ui::DatePickerMode::Date);
    EXPECT_EQ(SettingsManager::currentDateTimeSelection(), 0);

    // Turning a wheel moves the edited date and the label with it, not the file.
    pf::ScopedCalendarSettings settings("en_US", "UTC");
    // One step of the day wheel is 86400 s here, as UTC has no clock changes: March 5, a Tuesday,
    // becomes Wednesday, March 6, at the same time of day.
    screen->datePicker().turnWheel(pf::ui::DatePicker::Wheel::Day, 1);
    settle();
    EXPECT_EQ(screen->changedDate(), pf::Date(kMarch5 + 86400));
    EXPECT_EQ(screen->title(), "Wednesday");
    EXPECT_EQ(file(uuid)->creationDate(), pf::Date(kMarch5));
}

// A new date is pending and the entry has coordinates, which is just what makes "Done" ask for
// weather. Comparing the file byte for byte also catches a rewrite that changes only the zone.
TEST_F(FullDateTest, CancelWritesNothing) {
    std::string uuid = addEntry({.location = place(true), .zone = "Asia/Tokyo"});
    const std::string before = fileBytes(uuid);
    auto screen = open(uuid);
    ASSERT_TRUE(screen);
    tapRow(screen->tableView(), {0, 0});
    tapView(screen->cancelButton()->btn());
    settle();
    EXPECT_FALSE(sheet());
    EXPECT_EQ(fileBytes(uuid), before);
    EXPECT_TRUE(weather().calls().empty());
}

// Each case lacks one thing a lookup needs: a changed date, the coordinates, or the location
// itself. The calendar's zone differs from the entry's Tokyo, so the checks show that the zone is
// replaced even when the date stays the same.
TEST_F(FullDateTest, DoneWithoutLookupSavesTheDateAndTheZone) {
    struct Case {
        const char* what;
        EntryFields fields;
        bool setToNow;
    } cases[] = {
        {"nothing changed", {.location = place(true), .zone = "Asia/Tokyo"}, false},
        {"no coordinates", {.location = place(false), .zone = "Asia/Tokyo"}, true},
        {"no location", {.zone = "Asia/Tokyo"}, true},
    };
    pf::ScopedCalendarSettings settings("en_US", "Europe/Paris");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case table is const and shares no clock with the entry, so the fields are copied and
        // dated anew in each pass.
        EntryFields fields = c.fields;
        fields.date = hoursAgo(2);
        std::string uuid = addEntry(fields);
        auto screen = open(uuid);
        ASSERT_TRUE(screen);
        pf::Date expected = fields.date;
        if (c.setToNow) {
            // The clock moves on while the screen is open. A date remembered from the opening
            // would be 30 s too early and fail the lower bound in tapNow.
            advance(30);
            expected = tapNow(*screen);
        }
        tapView(screen->doneButton()->btn());
        // With no weather to show there is no 1.5 s wait, so the clock is not advanced before this
        // check.
        EXPECT_FALSE(sheet()) << "the screen goes at once";
        auto saved = file(uuid);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->creationDate(), expected);
        ASSERT_TRUE(saved->timeZone());
        EXPECT_EQ(saved->timeZone()->identifier(), "Europe/Paris");
        EXPECT_EQ(saved->location(), fields.location);
    }
    EXPECT_TRUE(weather().calls().empty());
}

// Every case changes the date of a placed entry that already has weather. They differ in what the
// lookup meets, and the old weather must never survive.
TEST_F(FullDateTest, DoneLooksTheWeatherUpForTheNewDate) {
    using Outcome = std::optional<Value::Dictionary>;
    // Where the lookup goes: the fake service, a port nobody listens on, or nowhere (no
    // service set up).
    enum class Service { Fake, Unreachable, None };
    struct Case {
        const char* what;
        // No value leaves the fake service on its standard answer, 70° and cloudy. In the last two
        // cases it doesn't matter, since the service is never reached.
        std::optional<vltest::Answer> answer;
        Outcome stored;
        const char* overlay;
        Service service = Service::Fake;
    } cases[] = {
        {"answered", std::nullopt,
         Value::Dictionary{{"IconName", Value("cloudy.png")},
                           {"Description", Value("Cloudy")},
                           {"Celsius", Value("21")},
                           {"Fahrenheit", Value("70")}},
         "70\u00B0 Cloudy"},
        {"no observation",
         vltest::Answer{.body = R"({"success":true,"response":[]})",
                        .contentType = "application/json"},
         std::nullopt, "Weather Not Available"},
        // Without an answer the old date's weather goes as well.
        {"failed", vltest::Answer{.status = 500, .body = "{}", .contentType = "application/json"},
         std::nullopt, "Weather Not Available"},
        {"unreachable", std::nullopt, std::nullopt, "Weather Not Available", Service::Unreachable},
        {"no service", std::nullopt, std::nullopt, "Weather Not Available", Service::None},
    };
    auto defaults = pf::UserDefaults::standard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        weather().setAnswer(c.answer);
        if (c.service == Service::Unreachable) {
            // The client ID stays set, so the lookup does start and the waiting overlay is still
            // expected; only the connection fails.
            defaults->setObject(CaptureSettings::kWeatherBaseURLKey,
                                Value("http://127.0.0.1:" + std::to_string(closedPort())));
        } else if (c.service == Service::None) {
            // Without a client ID there is no service to ask, so the result can be on the overlay
            // at once and the waiting title isn't required.
            defaults->removeObject(CaptureSettings::kWeatherClientIDKey);
        }
        // The service's call list grows across the cases, so each one compares with the count at
        // its own start.
        size_t callsBefore = weather().calls().size();
        std::string uuid =
            addEntry({.date = hoursAgo(1), .location = place(true), .weather = storedWeather()});
        auto screen = open(uuid);
        ASSERT_TRUE(screen);
        advance(60);
        pf::Date now = tapNow(*screen);

        // The overlay shows before the lookup goes out, then carries its answer (at once when
        // there is no service to ask).
        screen->doneButton()->btn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
        if (c.service != Service::None) {
            EXPECT_EQ(overlayTitle(), "Getting Weather");
        }
        ASSERT_TRUE(pumpUntilEvent([&] { return overlayTitle() != "Getting Weather"; }));
        EXPECT_EQ(overlayTitle(), c.overlay);
        if (c.service == Service::Fake) {
            ASSERT_EQ(weather().calls().size(), callsBefore + 1);
            EXPECT_EQ(weather().calls().back().place, "48.850000,2.350000");
        } else {
            EXPECT_EQ(weather().calls().size(), callsBefore);
        }

        auto saved = file(uuid);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->creationDate(), now);
        EXPECT_EQ(saved->weather(), c.stored);
        // The file read back from the journal and the object held by the open screen are checked
        // separately; a stale object in the editor could otherwise bring the old weather back on a
        // later save.
        EXPECT_EQ(screen->entryFile()->weather(), c.stored) << "the editor's file follows";

        // Both go 1.5 s after the answer, on the clock.
        advance(1.4);
        // At 1.4 s both must still be up and at 1.5 s both gone, which pins the delay to that last
        // tenth of a second.
        EXPECT_TRUE(sheet());
        EXPECT_TRUE(overlay());
        advance(0.1);
        settle();
        EXPECT_FALSE(sheet());
        EXPECT_FALSE(overlay());

        // Both settings are put back whatever the case changed, so the next one starts with a
        // service it can reach.
        defaults->setObject(CaptureSettings::kWeatherBaseURLKey, Value(http.baseURL()));
        defaults->setObject(CaptureSettings::kWeatherClientIDKey, Value("weather-id"));
    }
}

// The capture date puts both quick rows into the picture. The screen is opened anew for each
// segment because the stored mode is applied on opening.
TEST_F(FullDateTest, Pictures) {
    pf::ScopedCalendarSettings settings("en_US", "UTC");
    std::string uuid = addEntry({.photoTaken = "2012:07:14 18:05:00"});
    for (long segment : {0L, 1L}) {
        SettingsManager::setCurrentDateTimeSelection(segment);
        auto screen = open(uuid);
        ASSERT_TRUE(screen);
        picture(*window, segment == 0 ? "phone-date-editor-date" : "phone-date-editor-time");
        presenter().dismissViewController(false);
        settle();
    }
}

// The same two modes on the tablet, stored under their own picture names so that neither idiom
// overwrites the other.
TEST_F(FullDateTabletTest, Pictures) {
    pf::ScopedCalendarSettings settings("en_US", "UTC");
    std::string uuid = addEntry({.photoTaken = "2012:07:14 18:05:00"});
    for (long segment : {0L, 1L}) {
        SettingsManager::setCurrentDateTimeSelection(segment);
        auto screen = open(uuid);
        ASSERT_TRUE(screen);
        picture(*window, segment == 0 ? "tablet-date-editor-date" : "tablet-date-editor-time");
        presenter().dismissViewController(false);
        settle();
    }
}

TEST_F(FullDateTest, GettingWeatherPicture) {
    gettingWeatherPicture("phone");
}

TEST_F(FullDateTabletTest, GettingWeatherPicture) {
    gettingWeatherPicture("tablet");
}

}  // namespace
