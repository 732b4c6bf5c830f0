// The home screen over the demonstration journal behind the real shell: its counts against
// counts made from the package's files, the throttled reloads on the manual clock, the header's
// zones, the menu's rows with their events and sounds, the start screen and the return to
// portrait.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <tuple>

#include "HomeScreenScene.h"
#include "VLCore/Model/VLBlockThrottle.h"
#include "app/settings/SettingsManager.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/UTF16.h"
#include "tests/support/analytics/EventLog.h"

namespace {

using hometest::HomeScreenTest;
using Row = VLHomeScreenViewController::Row;
using pf::ui::ViewController;

// 1 March 2013, 15:00 UTC: the demonstration journal's last day.
const pf::Date kHomeNow(383788800.0 + 15 * 3600);

// Row values double as indexes into menuItems() and as the argument of menuCell(), so the expected
// titles must stand in the order of Row.
TEST_F(HomeScreenTest, AnEmptyJournalShowsZerosAndNoCountOnCalendarYearsAndSettings) {
    phoneHome();
    EXPECT_EQ(headerFigures(), (std::vector<std::string>{"0", "0", "0", "0"}));
    ASSERT_EQ(screen->menuItems(),
              (std::vector<std::string>{"Timeline", "Photos", "Tags", "Calendar", "Starred",
                                        "Years", "Settings"}));
    // Row, count shown, chevron shown.
    const std::tuple<size_t, bool, bool> rows[] = {
        {Row::Timeline, true, true},   {Row::Photos, true, true},  {Row::Tags, true, true},
        {Row::Calendar, false, true},  {Row::Starred, true, true}, {Row::Years, false, true},
        {Row::Settings, false, false},
    };
    // Each tuple says whether the row shows a count and a chevron. Calendar and Years are expected
    // to hide the count rather than show "0", so the text is compared only where a count is
    // visible.
    for (auto [row, counted, chevron] : rows) {
        SCOPED_TRACE(screen->menuItems()[row]);
        auto cell = menuCell(row);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->label().text(), screen->menuItems()[row]);
        EXPECT_EQ(!cell->count().isHidden(), counted);
        if (counted) {
            EXPECT_EQ(cell->count().text(), "0");
        }
        EXPECT_EQ(!cell->chev().isHidden(), chevron);
        EXPECT_TRUE(cell->iconDefault());
    }
}

// The expected figures are rebuilt from the package's files rather than from the screen's own
// queries, so a mistake in how the screen counts cannot cancel itself out.
TEST_F(HomeScreenTest, TheSevenCountsAreThoseOfThePackagesFiles) {
    // The clock is set before anything is saved or shown, because the week and today figures
    // depend on what counts as now.
    clock().setWallTime(kHomeNow.timeIntervalSinceReferenceDate());
    journal.write(120);
    // A few entries of this week and of today, so that no count is trivially zero.
    saveEntry("This morning", pf::Date(kHomeNow.timeIntervalSinceReferenceDate() - 3600), true,
              std::vector<std::string>{"Walk", "walk", "Garden"});
    // This entry falls at 14:30 UTC on Friday 1 March 2013, the next on Wednesday 27 February.
    // Both are in the current week whether it starts on Sunday or Monday, but only the first is
    // from the last hour, so week and today come out different.
    saveEntry("At noon", pf::Date(kHomeNow.timeIntervalSinceReferenceDate() - 1800));
    saveEntry("Two days ago", pf::Date(kHomeNow.timeIntervalSinceReferenceDate() - 2 * 86400));
    // Indexing has to end before the screen appears, or its first reload could count fewer entries
    // than there are files.
    journal.waitForIndexing();
    phoneHome();

    // Counted from the package: every entry file, its photo file, its tags.
    const pf::Calendar calendar = pf::Calendar::current();
    const std::string packagePath = container.rootPath() + "/Documents/Journal.vorlin";
    size_t all = 0, starred = 0, photos = 0, week = 0, today = 0;
    std::set<std::string> tags;
    std::set<std::tuple<int, int, int>> days;
    // The week is a half-open range: an entry exactly at weekStart counts, one exactly seven days
    // later belongs to the next week.
    const pf::Date weekStart = calendar.startOfWeek(kHomeNow);
    for (const auto& item : std::filesystem::directory_iterator(packagePath + "/entries")) {
        // An entry file's stem is its uuid. The same id finds the entry through the index and
        // names its photo file.
        const std::string id = item.path().stem().string();
        auto file = journal.index()->fileForUuid(id);
        ASSERT_TRUE(file) << id;
        ++all;
        starred += file->isStarred();
        // A photo counts through its entry: photos/<id>.jpg is looked up for each entry file, so a
        // picture without an entry would add nothing.
        photos += std::filesystem::exists(packagePath + "/photos/" + id + ".jpg");
        for (const std::string& tag : file->tags().value_or(std::vector<std::string>{})) {
            // Tags are gathered in lower case, so "Walk" and "walk" on the entry saved above are
            // one tag; with "Garden" that entry contributes two names, not three.
            tags.insert(pf::UTF16::lowercase(tag));
        }
        const pf::Date date = file->creationDate();
        const pf::DateComponents c = calendar.components(date);
        // The set keeps one element per year, month and day, so several entries on the same day
        // raise the header's second figure by one.
        days.insert({c.year, c.month, c.day});
        week += date >= weekStart && date < calendar.addingDays(7, weekStart);
        today += calendar.isSameDay(date, kHomeNow);
    }
    // These two checks guard the comparisons below: with no photos, or without the two entries
    // saved for the last hour, matching figures would prove little.
    ASSERT_GT(photos, 0u);
    ASSERT_GE(today, 2u);
    EXPECT_EQ(screen->allCount(), int(all));
    EXPECT_EQ(screen->starCount(), int(starred));
    EXPECT_EQ(screen->photoCount(), int(photos));
    EXPECT_EQ(screen->tagsCount(), int(tags.size()));
    // The header's order is all entries, distinct days, this week, today.
    EXPECT_EQ(headerFigures(),
              (std::vector<std::string>{std::to_string(all), std::to_string(days.size()),
                                        std::to_string(week), std::to_string(today)}));
    EXPECT_EQ(menuCell(Row::Timeline)->count().text(), std::to_string(all));
    EXPECT_EQ(menuCell(Row::Photos)->count().text(), std::to_string(photos));
    EXPECT_EQ(menuCell(Row::Tags)->count().text(), std::to_string(tags.size()));
    EXPECT_EQ(menuCell(Row::Starred)->count().text(), std::to_string(starred));
}

TEST_F(HomeScreenTest, TenSavesWithinASecondReloadAtOnceAndThreeSecondsLater) {
    phoneHome();
    advance(10);  // a quiet period since the reload of appearing
    // Appearing has already reloaded the screen, so the test works with differences from this
    // number rather than with absolute counts.
    const size_t before = screen->reloadCount();
    const double first = pf::Clock::uptime();
    // Each pass moves the clock 0.09 s, so the saves fall at 0, 0.09 and so on up to 0.81 s, and
    // the loop ends 0.9 s after the first. All ten lie inside one throttle period of 3 s.
    for (int i = 0; i < 10; ++i) {
        saveEntry("Burst " + std::to_string(i),
                  pf::Date(kHomeNow.timeIntervalSinceReferenceDate()));
        if (i == 0) {
            // The save reaches the main context in its own time; the clock stands still
            // meanwhile, so a reload seen now came at once.
            ASSERT_TRUE(pumpUntilEvent([&] { return screen->reloadCount() == before + 1; }));
            EXPECT_EQ(pf::Clock::uptime(), first);
            EXPECT_EQ(screen->entriesCount().text(), "1");
        }
        advance(0.09);
    }
    // All ten saves are indexed before the count is read, so an unchanged count means the reload
    // was held back, not that the saves were still on their way.
    journal.waitForIndexing();
    EXPECT_EQ(screen->reloadCount(), before + 1);
    // The step is worked out from the first save, not from the end of the loop: 0.9 s have passed,
    // so this advances 2.05 s and stops just short of the 3 s limit.
    advance(first + 2.95 - pf::Clock::uptime());
    EXPECT_EQ(screen->reloadCount(), before + 1) << "none within 3 s of the first";
    // Now 3.05 s after the first save: the held reload has run once for the nine later saves and
    // shows all ten entries.
    advance(0.1);
    EXPECT_EQ(screen->reloadCount(), before + 2);
    EXPECT_EQ(screen->entriesCount().text(), "10");
    // This reaches 5.85 s, still less than 3 s after the second reload, so a third one here would
    // break the limit.
    advance(2.8);
    EXPECT_EQ(screen->reloadCount(), before + 2) << "never more than one per 3 s";
}

TEST_F(HomeScreenTest, SavesWhileAnotherScreenIsOnTopDoNotReload) {
    phoneHome();
    // The row is selected by hand because the delegate method is called directly below. Without a
    // selection to begin with, the last check, that returning home clears it, would pass for
    // nothing.
    screen->tableView().selectRowAtIndexPath(pf::ui::IndexPath{0, Row::Years}, false,
                                             pf::ui::TableViewScrollPosition::None);
    screen->didSelectRowAtIndexPath(screen->tableView(), {0, Row::Years});
    settle();
    const size_t before = screen->reloadCount();
    saveEntry("Unseen", kHomeNow);
    // Five seconds is longer than the 3 s throttle, so a reload that was merely delayed would have
    // shown up by now.
    advance(5);
    EXPECT_EQ(screen->reloadCount(), before);
    navigation->popViewController(false);
    settle();
    EXPECT_EQ(screen->entriesCount().text(), "1") << "appearing again reloads";
    EXPECT_FALSE(screen->tableView().indexPathForSelectedRow());
}

TEST_F(HomeScreenTest, TheZonesSplitAtHalfTheWidthInWholeNumbers) {
    // The boundary itself belongs to the right zone: half of 320 is 160, so 160 is right and 159.5
    // is left.
    EXPECT_FALSE(VLHomeScreenViewController::isLeftZone(160, 320));
    EXPECT_TRUE(VLHomeScreenViewController::isLeftZone(159.5, 320));
    EXPECT_TRUE(VLHomeScreenViewController::isLeftZone(0, 320));
    EXPECT_FALSE(VLHomeScreenViewController::isLeftZone(319.9, 320));
    // An odd width: (int)(w * 0.5) = 160.
    EXPECT_TRUE(VLHomeScreenViewController::isLeftZone(159.9, 321));
    // Half of 321 is 160.5; if it were not cut to 160, this point would still be in the left zone.
    EXPECT_FALSE(VLHomeScreenViewController::isLeftZone(160, 321));
}

TEST_F(HomeScreenTest, TheZonesEventsAndSoundsInOrder) {
    vltest::EventLog events(container);
    phoneHome();
    // Left zone: the photo sheet (no photo manager here), its event and the shutter.
    screen->startTapOnView({159.5, 10});
    // A press hides the other zone's icon and highlights its own. The shutter sounds here, on the
    // press, before singleTapOnView puts the icons back.
    EXPECT_TRUE(screen->addIcon().isHidden());
    EXPECT_TRUE(screen->cameraIcon().isHighlighted());
    EXPECT_EQ(played(), std::vector<std::string>{"camera-shutter"});
    screen->singleTapOnView({159.5, 10});
    EXPECT_FALSE(screen->addIcon().isHidden());
    EXPECT_FALSE(screen->cameraIcon().isHighlighted());
    EXPECT_TRUE(editors.empty());
    // Right zone, through the window: a new entry over the timeline, after the held tap.
    tapHeader(160);
    EXPECT_TRUE(screen->cameraIcon().isHidden()) << "pressed until the tap is known";
    EXPECT_TRUE(screen->addIcon().isHighlighted());
    EXPECT_TRUE(editors.empty());
    // The tap is held for a moment before it acts, which is why no editor exists above; this moves
    // the clock past that wait.
    advance(0.35);
    settle();
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_FALSE(screen->cameraIcon().isHidden());
    EXPECT_EQ(events.names(),
              (std::vector<std::string>{"Main Menu > New Photo", "Main Menu > New Entry"}));
    // The editor over the timeline list, above home.
    const auto& stack = navigation->viewControllers();
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(stack[0], screen);
    EXPECT_TRUE(std::dynamic_pointer_cast<EntriesViewController>(stack[1]));
    EXPECT_EQ(stack[2], editors[0]);
    EXPECT_FALSE(hud->HUD()) << "the editor took the overlay away";
}

TEST_F(HomeScreenTest, ATripleTapStartsOneEntry) {
    vltest::EventLog events(container);
    phoneHome();
    // The touches of a triple tap as the window counts them, each in the right zone; the
    // header stays under the finger whatever the first entry pushes.
    TouchView& zones = screen->touchView();
    // Builds a touch at (250, 20) inside the header, right of the middle. The point is converted
    // to window coordinates afresh on each call, so it stays on the header even if a push has
    // moved it.
    auto touch = [&](int tapCount, pf::ui::TouchPhase phase) {
        auto t = std::make_shared<pf::ui::Touch>();
        t->tapCount = tapCount;
        t->phase = phase;
        t->window = window.get();
        pf::Rect inWindow = zones.convertRectToView(zones.bounds(), nullptr);
        t->location = {inWindow.x + 250, inWindow.y + 20};
        return pf::ui::TouchSet{t};
    };
    // The touches go straight to the header view and not through the window, so a screen pushed by
    // the first tap cannot intercept the later ones. Each pass takes 0.15 s, and the third tap
    // ends 0.35 s after the first began.
    for (int count = 1; count <= 3; ++count) {
        zones.touchesBegan(touch(count, pf::ui::TouchPhase::Began), pf::ui::Event{});
        advance(0.05);
        zones.touchesEnded(touch(count, pf::ui::TouchPhase::Ended), pf::ui::Event{});
        advance(0.1);
    }
    // Long enough for any tap still held to act, so a second editor would be counted below.
    advance(1);
    settle();
    EXPECT_EQ(editors.size(), 1u);
    EXPECT_EQ(events.names(), std::vector<std::string>{"Main Menu > New Entry"});
    // A new sequence may start the next one.
    navigation->popToRootViewController(false);
    settle();
    tapHeader(250);
    advance(1);
    settle();
    EXPECT_EQ(editors.size(), 2u);
}

TEST_F(HomeScreenTest, ACancelledTouchResetsTheIcons) {
    phoneHome();
    screen->startTapOnView({10, 10});
    EXPECT_TRUE(screen->addIcon().isHidden());
    screen->cancelTapOnView({10, 10});
    EXPECT_FALSE(screen->addIcon().isHidden());
    EXPECT_FALSE(screen->cameraIcon().isHighlighted());
    // A missing background colour is read as opaque white and fails the check: the reset has to
    // leave an explicitly transparent colour.
    EXPECT_EQ(screen->touchView().backgroundColor().value_or(pf::ui::Color::whiteColor()).alpha, 0);
}

TEST_F(HomeScreenTest, EveryRowsEventSoundAndScreen) {
    vltest::EventLog events(container);
    phoneHome();
    struct Case {
        size_t row;
        std::function<bool(ViewController*)> opened;
    };
    // Makes a check for an entries list with the given starred flag and no other filter, that is
    // year 0 and no tag name. It is false when the top screen is of another type.
    auto list = [](bool starred) {
        return [starred](ViewController* c) {
            auto* l = dynamic_cast<EntriesViewController*>(c);
            return l && l->showStarred() == starred && l->entriesYear() == 0 &&
                   !l->entriesTagName();
        };
    };
    const Case cases[] = {
        {Row::Timeline, list(false)},
        {Row::Photos, [](ViewController* c) { return dynamic_cast<hometest::PhotosScreen*>(c); }},
        {Row::Tags,
         [](ViewController* c) { return dynamic_cast<entrieslisttest::TagsScreen*>(c); }},
        {Row::Calendar,
         [](ViewController* c) { return dynamic_cast<hometest::CalendarScreen*>(c); }},
        {Row::Starred, list(true)},
        {Row::Years, [](ViewController* c) { return dynamic_cast<YearEntriesViewController*>(c); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(screen->menuItems()[c.row]);
        // Sounds are cleared for each row so that every pass sees its own, while the event log
        // runs on and is compared once, in order, at the end.
        sounds->plays.clear();
        screen->didSelectRowAtIndexPath(screen->tableView(), {0, c.row});
        settle();
        EXPECT_TRUE(c.opened(navigation->topViewController()));
        EXPECT_EQ(played(), std::vector<std::string>{"vorlin-018-won"});
        navigation->popToRootViewController(false);
        settle();
    }
    sounds->plays.clear();
    screen->didSelectRowAtIndexPath(screen->tableView(), {0, Row::Settings});
    settle();
    // Settings is presented in a navigation controller of its own instead of being pushed, so it
    // is checked outside the loop. With nothing presented the expression is null and the check
    // fails without a crash.
    EXPECT_TRUE(dynamic_cast<hometest::SettingsScreen*>(
        dynamic_cast<pf::ui::NavigationController*>(navigation->presentedViewController())
            ? dynamic_cast<pf::ui::NavigationController*>(navigation->presentedViewController())
                  ->topViewController()
            : nullptr));
    EXPECT_EQ(played(), std::vector<std::string>{"vorlin-016-won-bump"})
        << "the settings' own sound only";
    EXPECT_EQ(events.names(), (std::vector<std::string>{"Open Timeline", "Open Photos", "Open Tags",
                                                        "Open Calendar", "Open Starred",
                                                        "Open Years", "Open Settings"}));
}

TEST_F(HomeScreenTest, TheStartScreenFollowsTheSetting) {
    phoneHome();
    struct Case {
        const char* value;
        std::function<bool()> shown;
    };
    auto top = [this] { return navigation->topViewController(); };
    const Case cases[] = {
        {"startnew", [&] { return editors.size() == 1 && top() == editors[0].get(); }},
        {"startall",
         [&] {
             auto* l = dynamic_cast<EntriesViewController*>(top());
             return l && !l->showStarred();
         }},
        {"startstarred",
         [&] {
             auto* l = dynamic_cast<EntriesViewController*>(top());
             return l && l->showStarred();
         }},
        {"startcalendar",
         [&] { return dynamic_cast<hometest::CalendarScreen*>(top()) != nullptr; }},
        {"startsomewhere", [&] { return top() == screen.get(); }},
        {"startmenu", [&] { return top() == screen.get(); }},
    };
    // The editors vector is not emptied between passes, so "startnew" can expect exactly one
    // editor because no earlier case opens any. The unknown value "startsomewhere" is expected to
    // behave like "startmenu" and stay on home.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SettingsManager::setStartValue(c.value);
        screen->setStartupScreen();
        settle();
        EXPECT_TRUE(c.shown());
        navigation->popToRootViewController(false);
        settle();
    }
}

TEST_F(HomeScreenTest, PhotosAndCalendarInLandscapeReturnToPortraitFirst) {
    phoneHome();
    for (size_t row : {size_t(Row::Photos), size_t(Row::Calendar)}) {
        SCOPED_TRACE(row);
        // Turned on every pass, because the row opened in the previous one left the device in
        // portrait.
        window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0);
        settle();
        ASSERT_EQ(pf::ui::Device::interfaceOrientation(),
                  pf::ui::InterfaceOrientation::LandscapeLeft);
        EXPECT_EQ(screen->supportedInterfaceOrientations(), 30u);
        screen->didSelectRowAtIndexPath(screen->tableView(), {0, row});
        settle();
        EXPECT_EQ(pf::ui::Device::interfaceOrientation(), pf::ui::InterfaceOrientation::Portrait);
        EXPECT_FALSE(screen->transitioning());
        EXPECT_FALSE(navigation->presentedViewController()) << "the blank screen is gone";
        // Home and the opened screen, so the blank screen used for the turn left nothing on the
        // stack.
        EXPECT_EQ(navigation->viewControllers().size(), 2u);
        navigation->popToRootViewController(false);
        settle();
    }
    // Other rows keep the orientation.
    window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0);
    screen->didSelectRowAtIndexPath(screen->tableView(), {0, Row::Timeline});
    settle();
    EXPECT_EQ(pf::ui::Device::interfaceOrientation(), pf::ui::InterfaceOrientation::LandscapeLeft);
}

TEST_F(HomeScreenTest, TheOrientationAnswersWhileTransitioning) {
    phoneHome();
    EXPECT_EQ(screen->supportedInterfaceOrientations(), 30u);
    EXPECT_TRUE(screen->shouldAutorotateToInterfaceOrientation(
        pf::ui::InterfaceOrientation::LandscapeRight));
}

TEST_F(HomeScreenTest, OnTheTabletTheMasterIsHomeAndNothingTurns) {
    tabletHome();
    EXPECT_EQ(navigation->viewControllers().front(), screen);
    screen->didSelectRowAtIndexPath(screen->tableView(), {0, Row::Calendar});
    settle();
    // Calendar is one of the rows that turns the phone back to portrait; on the tablet the
    // landscape orientation has to survive it.
    EXPECT_EQ(pf::ui::Device::interfaceOrientation(), pf::ui::InterfaceOrientation::LandscapeLeft);
    EXPECT_TRUE(dynamic_cast<hometest::CalendarScreen*>(navigation->topViewController()));
}

TEST_F(HomeScreenTest, TheHeaderIconsFollowTheVisiblePartOfTheHeader) {
    phoneHome();
    pf::ui::TableView& t = screen->tableView();
    const double h = screen->headerView().frame().height;
    const double iconH = screen->addIcon().frame().height;
    const double dividerH = screen->lineDivider().frame().height;
    // At offset o the visible part of the header runs from o to h, with its middle at (o + h) / 2.
    // Each icon is centred there and raised 14 points, the divider 20, up to a fixed lowest
    // position. Scrolling from 0 to 40 therefore moves them down 20 points unless the cap is
    // reached; -30 is the table pulled down past its top.
    for (double o : {0.0, 40.0, -30.0, 500.0}) {
        SCOPED_TRACE(o);
        t.setContentOffset({0, o});
        screen->scrollViewDidScroll(t);
        EXPECT_DOUBLE_EQ(screen->addIcon().frame().y,
                         std::min((o + h) * 0.5 - iconH * 0.5 - 14, 123.0));
        EXPECT_DOUBLE_EQ(screen->cameraIcon().frame().y, screen->addIcon().frame().y);
        EXPECT_DOUBLE_EQ(screen->lineDivider().frame().y,
                         std::min((o + h) * 0.5 - dividerH * 0.5 - 20, 61.0));
    }
    // The phone's logo keeps below the menu and follows a drag past its end.
    EXPECT_FALSE(screen->logoView().isHidden());
    const double f = t.frame().height;
    // The logo starts below the content, or at the bottom of the table's frame when the rows do
    // not fill it.
    EXPECT_DOUBLE_EQ(screen->logoStartY(), std::max(t.contentSize().height, f));
    t.setContentOffset({0, 500});
    screen->scrollViewDidScroll(t);
    // The visible area ends at 500 + f in content coordinates, so subtracting the logo's height
    // sets its lower edge on the bottom of the table.
    EXPECT_DOUBLE_EQ(screen->logoView().frame().y, 500 + f - screen->logoHeight());
}

}  // namespace
