// The application's lifecycle driven by the desktop session's events: the passcode gate and its
// cover, the start screen after a long absence, the welcome slides after a new major version,
// the per-activation actions, reminders and the bookkeeping of the last version that ran.
#include <algorithm>
#include <cmath>

#include "ShellRouteScene.h"
#include "app/shell/PasscodeViewController.h"
#include "app/shell/SplashView.h"
#include "app/shell/WelcomeViewController.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/notifications/LocalNotificationScheduler.h"
#include "platform/ui/Application.h"
#include "widgets/VLNavigationController.h"

namespace shelltest {
namespace {

using pf::ui::Application;
using pf::ui::WindowEvent;

// The home screen as the shell sees it: it counts the start settings it is told to apply.
class HomeScreen : public Screen, public ShellHomeScreen {
  public:
    // The title "Vorlin" is what the stack checks below expect as the bottom entry once the start
    // screen is back.
    HomeScreen() : Screen("Vorlin", rgb(38, 43, 48)) {}
    void setStartupScreen() override { ++startups; }
    // Tests set this to zero after the launch, so that it counts just what the shell applies on a
    // later return.
    int startups = 0;
};

// Fixture whose tests begin as version 2.1.3 (213) with nothing stored about an earlier run unless
// they call ranBefore(). The application, the bundle's information and the shared session are
// process-wide, so the destructor puts them back; state left behind would reach the next test.
class LifecycleTest : public ShellRouteTest {
  protected:
    LifecycleTest() {
        Application::shared().reset();
        // homeScreen has a default member initialiser, which runs before this body, so the pointer
        // is already set here. Keeping the typed pointer beside `home` lets a test read `startups`
        // without a cast.
        home = homeScreen;
        // The key "lifekey" reappears in the scheme of the "db-lifekey" URL used further down; the
        // two must change together.
        DBSession::setSharedSession(
            std::make_shared<DBSession>("lifekey", "lifesecret", "sandbox"));
        runVersion("2.1.3", "213");
    }
    ~LifecycleTest() override {
        Application::shared().reset();
        pf::Bundle::setMainInfoDictionary(pf::Bundle::builtInInfoDictionary());
        DBSession::setSharedSession(nullptr);
    }

    // Starts from the built-in dictionary at each call, so that one version's keys do not leak
    // into the next. An empty `shortVersion` removes the key altogether, which is a different case
    // from a key holding empty text.
    static void runVersion(const std::string& shortVersion, const std::string& bundleVersion) {
        pf::Value::Dictionary info = pf::Bundle::builtInInfoDictionary();
        if (shortVersion.empty()) {
            info.erase("CFBundleShortVersionString");
        } else {
            info["CFBundleShortVersionString"] = pf::Value(shortVersion);
        }
        info["CFBundleVersion"] = pf::Value(bundleVersion);
        pf::Bundle::setMainInfoDictionary(std::move(info));
    }
    // As after a completed launch of this very version: no slides, no first reminder.
    static void ranBefore(const std::string& shortVersion, const std::string& bundleVersion) {
        // Writes both records together: the short version decides the slides, the bundle version
        // the forced index refresh. A test of one alone passes the current value for the other.
        auto defaults = pf::UserDefaults::standard();
        defaults->setObject("PreviousBundleString", pf::Value(shortVersion));
        defaults->setObject("PreviousBundleVersion", pf::Value(bundleVersion));
    }
    static void event(WindowEvent e) { Application::shared().windowEvent(e); }

    // Away from the window (minimised) for `seconds`, then back with the focus.
    void awayMinimised(double seconds) {
        // The order is that of a real return: the window is restored first and gets the focus
        // afterwards. Tests that look at the state between the two events send them one by one
        // instead.
        event(WindowEvent::Minimised);
        advance(seconds);
        event(WindowEvent::Restored);
        event(WindowEvent::FocusGained);
        advance(1);
    }
    ViewController* presented() const { return rootPresenter()->presentedViewController(); }
    // Null both when nothing is presented and when something else is, such as the cover or the
    // slides. Tests therefore assert it before they read its state.
    PasscodeViewController* lock() const {
        return dynamic_cast<PasscodeViewController*>(presented());
    }
    // The slides may be presented bare or inside a navigation controller. The wrapper is opened
    // first, so callers get the same kind of pointer on phone and tablet, or null when another
    // screen is up.
    WelcomeViewController* slides() const {
        ViewController* shown = presented();
        if (auto* wrapped = dynamic_cast<VLNavigationController*>(shown)) {
            shown = wrapped->topViewController();
        }
        return dynamic_cast<WelcomeViewController*>(shown);
    }
    // The passcode is checked after kCheckDelay, not at the last key. The first advance reaches
    // the check and the second gives the screen time to go, so callers can look at presented()
    // straight away.
    void typePasscode(const std::string& code) {
        typeText(code);
        advance(PasscodeViewController::kCheckDelay);
        advance(1);
    }

    std::shared_ptr<HomeScreen> homeScreen = std::make_shared<HomeScreen>();
};

// One stored history and the version now running. An empty optional means that the key is absent,
// not that it holds an empty value.
struct VersionCase {
    const char* name;
    std::optional<std::string> previousString;
    // The older record, a list of bundle versions. In it "32" stands for short version 1.8:
    // running 1.8.1 is then no major change, but 1.9 is. A list without "32" gives no short
    // version to compare.
    std::optional<std::vector<std::string>> startupVersions;
    std::string running;
    bool major;
};

// The components are compared one by one, not as a decimal number or a text prefix: 1.9 to 1.10 is
// major because 9 and 10 differ, while 1.9 to 1.9.2 is not because the third component is ignored.
// A version with a single component, or none, counts as major even for "2" against "2.0".
TEST_F(LifecycleTest, AMajorVersionIsTheFirstTwoComponentsOfTheShortVersion) {
    const std::vector<VersionCase> cases = {
        {"1.9 to 1.9.1", "1.9", std::nullopt, "1.9.1", false},
        {"1.9 to 2.0", "1.9", std::nullopt, "2.0", true},
        {"1.9 to 1.9.2", "1.9", std::nullopt, "1.9.2", false},
        {"1.9 to 1.10", "1.9", std::nullopt, "1.10", true},
        {"32 is 1.8, to 1.8.1", std::nullopt, std::vector<std::string>{"30", "32"}, "1.8.1", false},
        {"32 is 1.8, to 1.9", std::nullopt, std::vector<std::string>{"32"}, "1.9", true},
        {"older list without 32", std::nullopt, std::vector<std::string>{"31"}, "1.8", true},
        {"nothing stored", std::nullopt, std::nullopt, "1.8", true},
        {"running 2 alone", "2.0", std::nullopt, "2", true},
        {"previous 2 alone", "2", std::nullopt, "2.0", true},
        {"no running short version", "1.9", std::nullopt, "", true},
    };
    auto defaults = pf::UserDefaults::standard();
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All three keys go before each case, since the cases share one defaults store; a previous
        // string left over would change what the list cases test.
        defaults->removeObject("PreviousBundleString");
        defaults->removeObject("PreviousBundleVersion");
        defaults->removeObject("prevStartupVersions");
        if (c.previousString) {
            defaults->setObject("PreviousBundleString", pf::Value(*c.previousString));
        }
        if (c.startupVersions) {
            pf::Value::Array list;
            for (const std::string& v : *c.startupVersions) {
                list.push_back(pf::Value(v));
            }
            defaults->setObject("prevStartupVersions", pf::Value(list));
        }
        // The bundle version is the same in all cases, so the differing results come from the
        // short version and the stored history.
        runVersion(c.running, "100");
        EXPECT_EQ(shell.isNewMajorVersion(), c.major);
        EXPECT_EQ(shell.shouldShowWelcomeScreen(), c.major);
        // A new install needs both records to be absent. The list without "32" shows the
        // difference: it is a new major version, yet not a new install.
        EXPECT_EQ(shell.isNewInstall(), !c.previousString && !c.startupVersions);
    }
}

TEST_F(LifecycleTest, TheBundleVersionDecidesAForcedIndexRefresh) {
    EXPECT_TRUE(shell.shouldForceUpdateJournalIndex());  // nothing stored
    // The short version matches and only the bundle version differs, 212 against 213, so the
    // refresh cannot come from a version change the user would see.
    ranBefore("2.1.3", "212");
    EXPECT_TRUE(shell.shouldForceUpdateJournalIndex());
    ranBefore("2.1.3", "213");
    EXPECT_FALSE(shell.shouldForceUpdateJournalIndex());
}

TEST_F(LifecycleTest, ANewInstallShowsTheSlidesOnceAndBooksAfterThem) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        // The phone's pass ends with the version booked, a reminder scheduled and the initial
        // launch over. These steps undo all three; otherwise the tablet's pass would not be a new
        // install and would show no slides.
        pf::UserDefaults::standard()->removeObject("PreviousBundleString");
        pf::UserDefaults::standard()->removeObject("PreviousBundleVersion");
        SettingsManager::cancelLocalNotifications();
        Application::shared().reset();
        shell.isInitialLaunch = true;
        idiom(pad);
        event(WindowEvent::FocusGained);
        advance(1);
        // Kept to compare identity later: the same pointer after the focus returns shows that no
        // second set replaced the first.
        WelcomeViewController* first = slides();
        ASSERT_TRUE(first);
        // Nothing is booked while the slides are up; a regained focus shows no second set.
        EXPECT_FALSE(pf::UserDefaults::standard()->contains("PreviousBundleString"));
        event(WindowEvent::FocusLost);
        event(WindowEvent::FocusGained);
        advance(1);
        EXPECT_EQ(slides(), first);
        picture(*window, std::string("slides_new_install_") + (pad ? "tablet" : "phone"));

        // Ends the slides as their own last step would. The bookkeeping and the reminder hang on
        // this call, which is why they are checked after it and not after the activation.
        first->finished();
        settle();
        EXPECT_FALSE(presented());
        EXPECT_EQ(pf::UserDefaults::standard()->stringForKey("PreviousBundleString"), "2.1.3");
        EXPECT_EQ(pf::UserDefaults::standard()->stringForKey("PreviousBundleVersion"), "213");
        std::vector<VorlinLocalNotification> reminders =
            SettingsManager::currentLocalNotifications();
        ASSERT_EQ(reminders.size(), 1u);
        // On the whole minute nearest to the launch actions.
        const double at = reminders[0].date.timeIntervalSinceReferenceDate();
        // Rounding to the nearest minute moves the time by at most 30 s: 100 s becomes 120 s, 80 s
        // becomes 60 s. The remaining 2 s of the bound below leave room for the clock moving on
        // before this check.
        EXPECT_EQ(std::fmod(at, 60), 0);
        EXPECT_LE(std::fabs(at - pf::Date::now().timeIntervalSinceReferenceDate()), 32);
        EXPECT_EQ(reminders[0].repeat, pf::kCalendarUnitWeek);
        EXPECT_FALSE(shell.isInitialLaunch);
    }
}

TEST_F(LifecycleTest, AnUpdateWithinTheMajorVersionSchedulesNothingAndShowsNoSlides) {
    // 2.1 and 2.1.3 share their first two components, so this is no major change, although the
    // bundle version differs and has to be booked anew.
    ranBefore("2.1", "200");
    // Taken alone, "32" would mean 1.8 and make 2.1.3 a major change. That no slides appear shows
    // that the previous short version takes precedence over the old list.
    pf::UserDefaults::standard()->setObject("prevStartupVersions",
                                            pf::Value(pf::Value::Array{pf::Value("32")}));
    phone();
    event(WindowEvent::FocusGained);
    advance(1);
    EXPECT_FALSE(presented());
    EXPECT_TRUE(SettingsManager::currentLocalNotifications().empty());
    EXPECT_EQ(pf::UserDefaults::standard()->stringForKey("PreviousBundleVersion"), "213");
    // Booking the version also removes the old list, so later runs compare against the new keys.
    EXPECT_FALSE(pf::UserDefaults::standard()->contains("prevStartupVersions"));
}

TEST_F(LifecycleTest, AReminderOpensAnEntryOnlyWhenTheUserOpenedItAndOnlyOnce) {
    ranBefore("2.1.3", "213");
    openJournal();
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        Application::shared().reset();
        idiom(pad);
        // The counts below are absolute, so screens recorded while the shell was brought up, or in
        // the phone's pass, must not be in them.
        clearRecords();
        shell.listenForReminders();
        event(WindowEvent::FocusGained);
        advance(1);
        // An entry opens in different places: the tablet fills its detail pane, the phone makes an
        // editor. The lambda reads the current count at each call.
        auto opened = [&] { return pad ? pane->fills.size() : editors.size(); };

        // Due while the window is in front: nothing opens, the badge is cleared.
        Application::shared().setApplicationIconBadgeNumber(3);
        // Due in 30 s; the wait of 31 s below passes that moment by one second. The same
        // notification is delivered again later as the one the user clicked.
        pf::LocalNotification due =
            VorlinLocalNotification(pf::Date::now().addingTimeInterval(30), 0).localNotification();
        ASSERT_TRUE(pf::LocalNotificationScheduler::shared()->scheduleLocalNotification(due));
        advance(31);
        EXPECT_EQ(opened(), 0u);
        EXPECT_EQ(Application::shared().applicationIconBadgeNumber(), 0);
        EXPECT_FALSE(shell.launchedFromNotification);

        // Clicked in the desktop's display while minimised: one new entry.
        event(WindowEvent::Minimised);
        advance(10);
        // Delivery comes before the restore, so the shell already knows of the click when the
        // window returns and can tell this return from an ordinary one.
        Application::shared().deliverLocalNotification(pf::Value(due.dictionary()));
        Application::shared().restoreWindow();
        advance(1);
        ASSERT_EQ(opened(), 1u);
        if (pad) {
            // No file together with isNew means a fresh entry, not an existing one shown again.
            EXPECT_FALSE(pane->fills[0].file);
            EXPECT_TRUE(pane->fills[0].isNew);
        } else {
            EXPECT_EQ(stackTitles().back(), "Editor");
        }
        // A regained focus opens no other.
        event(WindowEvent::FocusLost);
        event(WindowEvent::FocusGained);
        advance(1);
        EXPECT_EQ(opened(), 1u);
        event(WindowEvent::Minimised);
    }
}

// `away` is in seconds, `start` is the stored start setting, and `url` says whether a link arrives
// during the absence. `reset` is the expected outcome: the home screen applies its start settings
// once and the stack goes back to it.
struct StartCase {
    const char* name;
    bool pad;
    double away;
    std::string start;
    bool url;
    bool reset;
};

// 179 s and 181 s enclose the limit of 180 s. The other rows stay at 181 s and change one
// condition each, so that a missing reset is due to that condition and not to the time.
TEST_F(LifecycleTest, TheStartScreenComesBackAfterThreeMinutesAwayOnThePhoneOnly) {
    ranBefore("2.1.3", "213");
    openJournal();
    const std::vector<StartCase> cases = {
        {"181 s", false, 181, "starttimeline", false, true},
        {"179 s", false, 179, "starttimeline", false, false},
        {"startlast", false, 181, "startlast", false, false},
        {"a URL", false, 181, "starttimeline", true, false},
        {"tablet", true, 181, "starttimeline", false, false},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        Application::shared().reset();
        // Stored before the shell is brought up, so that the launch and the later return work from
        // the same setting.
        SettingsManager::setStartValue(c.start);
        // A second screen above the home screen. Without it the stack would look the same whether
        // or not the reset took place.
        auto list = std::make_shared<EntryList>(std::nullopt, false);
        idiom(c.pad, {list});
        event(WindowEvent::FocusGained);
        advance(1);
        // The launch may have applied the start settings itself; from here the count covers the
        // return alone.
        homeScreen->startups = 0;
        event(WindowEvent::Minimised);
        advance(c.away);
        if (c.url) {
            // Handed over while the window is away: it pushes the starred list, and the
            // navigation stays as the URL left it when the window comes back.
            EXPECT_TRUE(shell.handleOpenURL("vorlin://starred"));
        }
        event(WindowEvent::Restored);
        event(WindowEvent::FocusGained);
        advance(1);
        // Exactly one on a reset, although two events, the restore and the focus, announce the
        // same return.
        EXPECT_EQ(homeScreen->startups, c.reset ? 1 : 0);
        if (c.reset) {
            EXPECT_EQ(stackTitles(), std::vector<std::string>{"Vorlin"});
        } else if (c.url) {
            EXPECT_EQ(stackTitles(), (std::vector<std::string>{"Vorlin", "Starred"}));
        } else {
            EXPECT_EQ(stackTitles(), (std::vector<std::string>{"Vorlin", "Timeline"}));
        }
        event(WindowEvent::Minimised);
    }
}

TEST_F(LifecycleTest, ThePasscodeLocksAfterTheGracePeriodAwayNeverForAFocusChange) {
    ranBefore("2.1.3", "213");
    openJournal();
    ASSERT_TRUE(SettingsManager::setLockPasscode("1357"));
    // Sixty seconds: the waits of 59 s and 61 s below lie on either side of it.
    ASSERT_TRUE(SettingsManager::setLockTimeout(60));
    for (bool pad : {false, true}) {
        std::string idiomName = pad ? "tablet" : "phone";
        SCOPED_TRACE(idiomName);
        Application::shared().reset();
        idiom(pad, {std::make_shared<EntryList>(std::nullopt, false)});
        advance(61);
        // The launch, past the grace period of the last exit: the lock is due at once.
        event(WindowEvent::FocusGained);
        advance(1);
        ASSERT_TRUE(lock());
        EXPECT_EQ(lock()->state(), PasscodeViewController::kStateUnlock);
        typePasscode("1357");
        EXPECT_FALSE(presented());

        // Minimising with a sheet open closes it and covers the journal.
        rootPresenter()->presentViewController(
            std::make_shared<Screen>("Sheet", rgb(200, 200, 200)), false);
        advance(1);
        event(WindowEvent::Minimised);
        advance(1);
        ASSERT_TRUE(dynamic_cast<SplashView*>(presented()));
        picture(*window, "cover_" + idiomName);

        // 59 s away: within the grace period.
        advance(58);
        event(WindowEvent::Restored);
        EXPECT_FALSE(presented());  // the cover went with the foreground
        event(WindowEvent::FocusGained);
        advance(1);
        EXPECT_FALSE(presented());

        // The focus away for ten minutes without minimising: no lock, no reset.
        homeScreen->startups = 0;
        event(WindowEvent::FocusLost);
        // Ten minutes exceed both the passcode's 60 s and the start screen's three minutes. Losing
        // the focus does not start either clock; minimising does.
        advance(600);
        event(WindowEvent::FocusGained);
        advance(1);
        EXPECT_FALSE(presented());
        EXPECT_EQ(homeScreen->startups, 0);
        // The home screen and the timeline are both still there, so the navigation was not reset.
        EXPECT_EQ(stackTitles().size(), 2u);

        // 61 s away: locked on restore, and only the right passcode opens it.
        awayMinimised(61);
        ASSERT_TRUE(lock());
        picture(*window, "lock_after_restore_" + idiomName);
        // Escape must not dismiss the lock as it might an ordinary sheet.
        pressKey(pf::ui::Key::Escape);
        advance(1);
        ASSERT_TRUE(lock());
        typePasscode("2468");
        ASSERT_TRUE(lock());
        EXPECT_EQ(lock()->error().text(), PasscodeViewController::kFailedAttempt);
        // A focus change while the lock is up neither passes nor repeats the gate.
        PasscodeViewController* shown = lock();
        event(WindowEvent::FocusLost);
        event(WindowEvent::FocusGained);
        advance(1);
        EXPECT_EQ(lock(), shown);
        typePasscode("1357");
        EXPECT_FALSE(presented());
        event(WindowEvent::Minimised);
        advance(1);
    }
}

// Pixels of the journal's own screens (the timeline, the tablet's detail pane) in a picture.
size_t journalPixels(const pf::Image& image) {
    // The two colours differ by far more than the tolerance of 2 per channel, so a pixel matches
    // at most one of them and is counted once. Red 58 to 62 matches the first, for instance. They
    // must follow the colours of the test screens if those change.
    const int journal[][3] = {{60, 70, 80}, {245, 240, 230}};
    size_t count = 0;
    // Every second pixel in each direction is read, about a quarter of the picture. A count of
    // 1000 thus stands for some 4000 pixels.
    for (int y = 0; y < image.pixelHeight(); y += 2) {
        for (int x = 0; x < image.pixelWidth(); x += 2) {
            pf::Color c = image.pixelAt(x, y);
            for (const auto& j : journal) {
                if (std::abs(c.red - j[0]) <= 2 && std::abs(c.green - j[1]) <= 2 &&
                    std::abs(c.blue - j[2]) <= 2) {
                    ++count;
                }
            }
        }
    }
    return count;
}

TEST_F(LifecycleTest, BackWithoutTheFocusTheCoverGivesWayOnlyToThePasscode) {
    ranBefore("2.1.3", "213");
    openJournal();
    ASSERT_TRUE(SettingsManager::setLockPasscode("1357"));
    ASSERT_TRUE(SettingsManager::setLockTimeout(60));
    // A way of leaving and its matching return. Locking the desktop's screen counts as an absence
    // just as minimising does, so both start the grace period.
    struct Way {
        const char* name;
        WindowEvent away, back;
    };
    for (bool pad : {false, true}) {
        for (const Way& way :
             {Way{"screen unlocked", WindowEvent::ScreenLocked, WindowEvent::ScreenUnlocked},
              Way{"restored", WindowEvent::Minimised, WindowEvent::Restored}}) {
            std::string name = std::string(pad ? "tablet " : "phone ") + way.name;
            SCOPED_TRACE(name);
            std::string slug = name;
            // The slug goes into picture names: "phone screen unlocked" becomes
            // "phone_screen_unlocked".
            std::replace(slug.begin(), slug.end(), ' ', '_');
            Application::shared().reset();
            idiom(pad, {std::make_shared<EntryList>(std::nullopt, false)});
            advance(61);
            event(WindowEvent::FocusGained);
            advance(1);
            typePasscode("1357");
            ASSERT_FALSE(presented());
            // The first launch's notice about iCloud dims the journal: answered first.
            while (pf::ui::AlertPresentation::answer(0)) {
                advance(1);
            }
            // The control for the zero counts below: they mean something only if the same probe
            // finds the journal when it is in view.
            ASSERT_GT(journalPixels(*picture(*window, slug + "_journal")), 1000u)
                << "the probe sees no journal";

            event(way.away);
            advance(61);
            // Back, but another program keeps the focus: the passcode replaces the cover at
            // once, and no picture on the way shows the journal.
            event(way.back);
            // Taken before any time passes, so that a single frame between the cover's going and
            // the passcode's coming would be caught. The second picture repeats the check once
            // things have settled.
            EXPECT_EQ(journalPixels(*picture(*window, slug + "_back")), 0u);
            ASSERT_TRUE(lock());
            advance(1);
            EXPECT_EQ(journalPixels(*picture(*window, slug + "_back_settled")), 0u);
            PasscodeViewController* shown = lock();
            // The focus arrives after the lock is already up. It must not present a second lock,
            // nor uncover the journal while changing anything.
            event(WindowEvent::FocusGained);
            advance(1);
            EXPECT_EQ(lock(), shown);
            EXPECT_EQ(journalPixels(*picture(*window, slug + "_back_focused")), 0u);
            typePasscode("1357");
            EXPECT_FALSE(presented());
            EXPECT_GT(journalPixels(*picture(*window, slug + "_unlocked")), 1000u);
            event(WindowEvent::Minimised);
            advance(1);
        }
    }
}

TEST_F(LifecycleTest, URLsArrivingWhileLockedRunInOrderAfterTheUnlock) {
    ranBefore("2.1.3", "213");
    openJournal();
    ASSERT_TRUE(SettingsManager::setLockPasscode("1357"));
    ASSERT_TRUE(SettingsManager::setLockTimeout(60));
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        Application::shared().reset();
        idiom(pad);
        advance(61);
        event(WindowEvent::FocusGained);
        advance(1);
        ASSERT_TRUE(lock());
        typePasscode("1357");
        ASSERT_FALSE(presented());
        // Forgets the screens made at launch, so that `made` lists just what the URLs bring about,
        // in order.
        clearRecords();

        event(WindowEvent::Minimised);
        // Twice the timeout, so the passcode is due before either URL arrives.
        advance(120);
        // Both arrive while minimised and the passcode due; the answer is for a link waiting.
        startPendingLink(*DBSession::sharedSession());
        EXPECT_TRUE(shell.handleOpenURL("vorlin://preferences"));
        // The scheme is "db-" followed by the session's key from the fixture. Both calls return
        // true although no screen is made yet: the URL is accepted and held.
        EXPECT_TRUE(
            shell.handleOpenURL("db-lifekey://1/connect?oauth_token=t&oauth_token_secret=s&uid=7"));
        EXPECT_TRUE(made.empty());
        event(WindowEvent::Restored);
        event(WindowEvent::FocusGained);
        advance(1);
        // Nothing forestalls or removes the unlock screen.
        ASSERT_TRUE(lock());
        EXPECT_TRUE(made.empty());
        EXPECT_TRUE(shell.passcodeHoldsURLs());
        // The unlock releases the held URLs. The settings come first because their URL came first,
        // and the single URL on the sync screen shows that the answer was passed on once.
        typePasscode("1357");
        settle();
        EXPECT_FALSE(shell.passcodeHoldsURLs());
        // The settings, then the answer's own settings with the sync screen on them.
        EXPECT_EQ(made, (std::vector<std::string>{"settings", "settings", "sync"}));
        ASSERT_EQ(syncScreens.size(), 1u);
        EXPECT_EQ(syncScreens[0]->urls.size(), 1u);
        event(WindowEvent::Minimised);
        settle();
    }
}

TEST_F(LifecycleTest, ANewMajorVersionShowsTheSlidesAfterTheUnlockAndBooksAfterThem) {
    // From 1.9 to 2.1.3 the first component changes, so the slides are due; the stored passcode
    // makes them wait.
    ranBefore("1.9", "190");
    ASSERT_TRUE(SettingsManager::setLockPasscode("1357"));
    ASSERT_TRUE(SettingsManager::setLockTimeout(60));
    for (bool pad : {false, true}) {
        std::string idiomName = pad ? "tablet" : "phone";
        SCOPED_TRACE(idiomName);
        Application::shared().reset();
        idiom(pad);
        advance(61);
        event(WindowEvent::FocusGained);
        advance(1);
        ASSERT_TRUE(lock());
        // The lock has precedence: the slides are not presented until the right passcode is in.
        EXPECT_FALSE(slides());
        typePasscode("1357");
        ASSERT_TRUE(slides());
        picture(*window, "slides_after_unlock_" + idiomName);
        EXPECT_EQ(pf::UserDefaults::standard()->stringForKey("PreviousBundleString"), "1.9");
        // The two ways the slides can end are split between the idioms: the phone finishes them
        // and the version is booked, the tablet is minimised while they are up.
        if (!pad) {
            slides()->finished();
            settle();
            EXPECT_EQ(pf::UserDefaults::standard()->stringForKey("PreviousBundleString"), "2.1.3");
            // Finishing has just booked 2.1.3. The old version is put back so that the tablet's
            // pass again starts from a major change.
            ranBefore("1.9", "190");
        } else {
            event(WindowEvent::Minimised);  // the slides go with the cover, unbooked
            advance(1);
            EXPECT_EQ(pf::UserDefaults::standard()->stringForKey("PreviousBundleString"), "1.9");
        }
        event(WindowEvent::Minimised);
        advance(1);
    }
}

TEST_F(LifecycleTest, ClosingTheWindowResignsEntersTheBackgroundThenTerminates) {
    ranBefore("2.1.3", "213");
    phone();
    event(WindowEvent::FocusGained);
    advance(1);
    std::vector<std::string> heard;
    auto& center = pf::NotificationCenter::defaultCenter();
    // The observers are kept so that they can be removed at the end. Their callbacks refer to the
    // local `heard`, and one left registered would write to it after the test has returned.
    std::vector<std::shared_ptr<pf::NotificationObserver>> observers;
    for (const char* name : {pf::ui::kApplicationWillResignActiveNotification,
                             pf::ui::kApplicationDidEnterBackgroundNotification,
                             pf::ui::kApplicationWillTerminateNotification}) {
        // `name` is captured by value because the loop variable changes at each turn; `heard` is
        // captured by reference so that all three callbacks fill one list in order.
        observers.push_back(center.addObserver(name, [&heard, name](const pf::Notification&) {
            heard.push_back(name);
            // Whatever saves on these runs while the settings instance still stands.
        }));
    }
    // Shows that the settings instance exists before the close, so that its absence afterwards is
    // the close's doing.
    ASSERT_TRUE(shell.settingsManager());
    event(WindowEvent::Closed);
    EXPECT_EQ(heard, (std::vector<std::string>{pf::ui::kApplicationWillResignActiveNotification,
                                               pf::ui::kApplicationDidEnterBackgroundNotification,
                                               pf::ui::kApplicationWillTerminateNotification}));
    EXPECT_FALSE(shell.settingsManager());
    for (auto& observer : observers) {
        center.removeObserver(observer);
    }
}

}  // namespace
}  // namespace shelltest
