// The pager over a journal of its own: opening from the list, paging both ways by buttons and
// pulls (on the manual clock), a request during a slide, entries handed in before and after
// load, leaving towards the list, the star, deletion, failed reads, editing, the tablet's
// pane, and pictures of what a person sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "Cal/src/CalViewController.h"
#include "ReaderScene.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/ui/AlertPresentation.h"

namespace {

using readertest::day;
using readertest::ReaderTest;

// Expected titles are built with a formatter, not typed as literals, so the tests follow whatever
// it gives for a medium date. The time style is None, so two instants of one day give the same
// title.
std::string titleFor(pf::Date date) {
    return pf::DateFormatter(pf::DateFormatter::Style::Medium, pf::DateFormatter::Style::None)
        .string(date);
}

// A title line and ten equal paragraphs. The pull past the bottom relies on this being taller than
// the phone's reading view, and "beach" in each paragraph is the word looked for in the page's
// HTML.
std::string longText() {
    std::string text = "A day by the sea\n\n";
    for (int i = 0; i < 10; ++i) {
        text +=
            "We walked the length of the beach and back again, counting the boats that "
            "came in with the tide and the gulls that followed them.\n\n";
    }
    return text;
}

// Adds to the reader scene a small journal whose order matters: `ids` runs from oldest to newest,
// so "next" moves to a higher index and "previous" to a lower one. Tests call writeThree() before
// they use `ids`, which is empty until then.
class EntryPagerTest : public ReaderTest {
  protected:
    // Three entries, oldest first.
    void writeThree() {
        // The flag on the middle entry gives it a photo, which the gallery test checks with
        // hasPicture(). Its short text between two long ones also lets one journal serve the tests
        // of both page shapes.
        ids = {addEntry(longText(), day(0)), addEntry("Second day.\n\nShort.", day(1), true),
               addEntry(longText(), day(2))};
    }
    // Drags the reading view to `y` as a finger would and reports what the pull shows.
    void pullTo(EntryDisplayController& reading, double y) {
        // This drives the view's scroll handler directly, with no touch involved. It covers the
        // movement alone: the caller first calls scrollViewWillBeginDragging and later
        // scrollViewDidEndDragging, because paging is decided at the release. The clock moves on a
        // quarter of a second before the caller reads the labels.
        auto& scroll = reading.readScrollView();
        scroll.setContentOffset({0, y});
        reading.scrollViewDidScroll(scroll);
        advance(0.25);
    }
    std::vector<std::string> ids;
};

// Starting in the middle gives a neighbour on each side, so both buttons begin enabled. The walk
// then goes to the newest entry and back to the oldest, and at each end asks for one step more,
// which must leave the entry as it is.
TEST_F(EntryPagerTest, OpensFromTheListAndPagesBothWays) {
    writeThree();
    auto reader = openReader(ids[1]);
    ASSERT_TRUE(pageShown(*reader));
    EXPECT_EQ(shownUUID(*reader), ids[1]);
    EXPECT_EQ(reader->title(), titleFor(day(1)));
    EXPECT_TRUE(reader->prevButton->isEnabled());
    EXPECT_TRUE(reader->nextButton->isEnabled());

    reader->nextButton->sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    settle();
    ASSERT_TRUE(pageShown(*reader));
    EXPECT_EQ(shownUUID(*reader), ids[2]);
    EXPECT_EQ(reader->title(), titleFor(day(2)));
    EXPECT_FALSE(reader->nextButton->isEnabled());
    // The newest entry: next does nothing.
    reader->nextEntry();
    settle();
    EXPECT_EQ(shownUUID(*reader), ids[2]);

    reader->prevEntry();
    settle();
    reader->prevEntry();
    settle();
    ASSERT_TRUE(pageShown(*reader));
    EXPECT_EQ(shownUUID(*reader), ids[0]);
    EXPECT_FALSE(reader->prevButton->isEnabled());
    EXPECT_TRUE(reader->nextButton->isEnabled());
    reader->prevEntry();
    settle();
    EXPECT_EQ(shownUUID(*reader), ids[0]);
    // The spare sits outside the view tree between slides.
    EXPECT_EQ(reader->nextEntryController->view().superview(), nullptr);

    // Back: the list learns the entry read last, not the one first opened.
    reader->handleBack();
    settle();
    EXPECT_EQ(navigation->topViewController(), list.get());
    EXPECT_EQ(list->followed, std::vector<std::string>{ids[0]});

    // The next pager takes over the reading views, whose web views have started already.
    std::set<const EntryDisplayController*> before = {reader->currentEntryController.get(),
                                                      reader->nextEntryController.get()};
    // The first pager is let go before the second is opened, so that its reading views are free to
    // be taken over. `before` holds plain addresses, used for comparison and not to reach the old
    // views.
    reader.reset();
    auto again = openReader(ids[2]);
    // Membership in the set is checked, not position: the view that was the spare may now be the
    // current one, and the other way round.
    EXPECT_TRUE(before.count(again->currentEntryController.get()));
    EXPECT_TRUE(before.count(again->nextEntryController.get()));
    ASSERT_TRUE(pageShown(*again));
    EXPECT_EQ(shownUUID(*again), ids[2]);
    EXPECT_EQ(again->title(), titleFor(day(2)));
}

TEST_F(EntryPagerTest, BackOverTheCalendarSelectsTheDayOfTheEntryReadLast) {
    writeThree();
    // The calendar starts on day(2) and the reader opens on day(1), while the entry read last is
    // of day(0). Neither a selection left untouched nor one taken from the entry first opened
    // would pass the check below.
    auto calendar = std::make_shared<CalViewController>(day(2));
    navigation->pushViewController(calendar, false);
    settle();
    auto reader = openReader(ids[1]);
    ASSERT_TRUE(pageShown(*reader));
    reader->prevEntry();
    settle();
    ASSERT_TRUE(pageShown(*reader));
    ASSERT_EQ(shownUUID(*reader), ids[0]);

    reader->handleBack();
    settle();
    ASSERT_EQ(navigation->topViewController(), calendar.get());
    // The selection is the first instant of the day that holds the entry read last.
    const double into = day(0).timeIntervalSince(calendar->selectedDate());
    // `into` is how far day(0) lies after the selected instant. It must fall in the 86400 seconds
    // from that instant; a selection left on a later calendar day would begin after day(0) and
    // make it negative.
    EXPECT_GE(into, 0);
    EXPECT_LT(into, 86400);
    // The calendar was directly beneath the pager, so it takes the news and the list further down
    // hears nothing.
    EXPECT_TRUE(list->followed.empty());
}

TEST_F(EntryPagerTest, PullPagesOnlyWhenReleasedBeyondTheDistance) {
    writeThree();
    auto reader = openReader(ids[1]);
    ASSERT_TRUE(pageShown(*reader));
    // These references stay with one reading view. The pager has two and exchanges them as it
    // pages, so after a slide the view on screen must be fetched from the pager again, as is done
    // below for `newest`.
    auto& reading = *reader->currentEntryController;
    auto& scroll = reading.readScrollView();
    // Pull distances count from the resting offset, not from zero. For this entry the photo puts
    // it at -239, so a pull of 58 points ends at -297 and one of 59 at -298.
    const double m = reading.metaOffset();
    EXPECT_EQ(scroll.contentOffset().y, m);
    EXPECT_EQ(reading.pullDistance(), 58);

    // Newer entry, at the top: "Pull" up to 58 points, "Release" past them.
    reading.scrollViewWillBeginDragging(scroll);
    pullTo(reading, m - 30);
    EXPECT_EQ(reading.pullNextText().text(), "Pull for Next");
    // The label fades in with the pull: at 30 of 58 points it is expected at 0.75 * 30 / 58, about
    // 0.388. The tolerance allows for rounding alone.
    EXPECT_NEAR(reading.pullNextText().alpha(), 0.75 * 30 / 58, 1e-9);
    // The limit itself does not count as reached: exactly 58 points still reads "Pull", and 59 is
    // the first whole point that reads "Release".
    pullTo(reading, m - 58);
    EXPECT_EQ(reading.pullNextText().text(), "Pull for Next");
    EXPECT_FALSE(reading.scrollNextReached());
    pullTo(reading, m - 59);
    EXPECT_EQ(reading.pullNextText().text(), "Release for Next");
    EXPECT_TRUE(reading.scrollNextReached());
    // Back below the distance before letting go: no paging.
    pullTo(reading, m - 40);
    EXPECT_EQ(reading.pullNextText().text(), "Pull for Next");
    // This drag had passed 59 points before it came back to 40. Staying on the same entry shows
    // that the position at release decides, not the furthest point reached.
    reading.scrollViewDidEndDragging(scroll, false);
    settle();
    EXPECT_EQ(shownUUID(*reader), ids[1]);

    // Released beyond: the newer entry slides in.
    reading.scrollViewWillBeginDragging(scroll);
    pullTo(reading, m - 70);
    reading.scrollViewDidEndDragging(scroll, false);
    settle();
    ASSERT_TRUE(pageShown(*reader));
    EXPECT_EQ(shownUUID(*reader), ids[2]);

    // The newest entry has no newer one: no label, no arrow, and letting go does nothing.
    auto& newest = *reader->currentEntryController;
    EXPECT_FALSE(newest.nextEntryAvailable());
    EXPECT_EQ(newest.pullNextText().text(), "");
    EXPECT_TRUE(newest.pullNextArrow().isHidden());
    newest.scrollViewWillBeginDragging(newest.readScrollView());
    // At 120 points the pull is more than twice the distance needed, so the missing neighbour is
    // what keeps scrollNextReached() false.
    pullTo(newest, newest.metaOffset() - 120);
    EXPECT_FALSE(newest.scrollNextReached());
    newest.scrollViewDidEndDragging(newest.readScrollView(), false);
    settle();
    EXPECT_EQ(shownUUID(*reader), ids[2]);

    // Older entry, past the bottom.
    auto& bottom = newest.readScrollView();
    // `b` is the offset at which the end of the content meets the bottom of the view. With content
    // 1000 high in a view of 600 it would be 400, so "Release" would first show at 459. It needs
    // an entry taller than the view, which the long text provides.
    const double b = bottom.contentSize().height - bottom.bounds().height;
    newest.scrollViewWillBeginDragging(bottom);
    pullTo(newest, b + 58);
    EXPECT_EQ(newest.pullPrevText().text(), "Pull for Previous");
    pullTo(newest, b + 59);
    EXPECT_EQ(newest.pullPrevText().text(), "Release for Previous");
    newest.scrollViewDidEndDragging(bottom, false);
    settle();
    ASSERT_TRUE(pageShown(*reader));
    EXPECT_EQ(shownUUID(*reader), ids[1]);
}

TEST_F(EntryPagerTest, ARealDragPagesToTheNeighbour) {
    writeThree();
    auto reader = openReader(ids[1]);
    ASSERT_TRUE(pageShown(*reader));
    // A finger pulling the text far down, then lifted.
    std::vector<pf::Point> points;
    // From 120 to 440 in steps of 8 makes 41 points and 320 points of travel, far more than the 58
    // required, which leaves room should the text move less than the finger.
    for (double y = 120; y <= 440; y += 8) {
        points.push_back({160, y});
    }
    // The drag enters through the window, so the touch has to find the scroll view and the scroll
    // view has to call its handlers by itself, unlike in the tests that use pullTo().
    drag(*window, points);
    settle();
    ASSERT_TRUE(pageShown(*reader));
    EXPECT_EQ(shownUUID(*reader), ids[2]);
}

TEST_F(EntryPagerTest, ARequestMidSlideLandsOnTheRightEntry) {
    std::vector<std::string> four;
    for (int i = 0; i < 4; ++i) {
        four.push_back(addEntry("Entry " + std::to_string(i), day(i)));
    }
    // Three requests from the first of four entries must end on the last. One dropped or merged
    // because a slide was running would leave the reader short of four[3].
    auto reader = openReader(four[0]);
    ASSERT_TRUE(pageShown(*reader));
    reader->nextEntry();
    // The clock moves just 0.05 seconds, so the slide is still running when the next request
    // comes; the check after it confirms this.
    advance(0.05);
    EXPECT_TRUE(reader->isAnimatingFrames());
    reader->nextEntry();
    advance(0.05);
    reader->nextEntry();
    settle();
    ASSERT_TRUE(pageShown(*reader));
    EXPECT_EQ(shownUUID(*reader), four[3]);
    EXPECT_EQ(reader->title(), titleFor(day(3)));
    EXPECT_FALSE(reader->isAnimatingFrames());
    // The view on screen rests in the reading frame; the other one has left.
    EXPECT_EQ(reader->currentEntryController->view().frame(), reader->updateCurrentViewFrame());
    EXPECT_EQ(reader->currentEntryController->view().superview(), &reader->view());
    EXPECT_EQ(reader->nextEntryController->view().superview(), nullptr);
}

TEST_F(EntryPagerTest, LeavingTheReaderMidSlideIsSafe) {
    writeThree();
    auto reader = openReader(ids[0]);
    ASSERT_TRUE(pageShown(*reader));
    reader->nextEntry();
    advance(0.05);
    ASSERT_TRUE(reader->isAnimatingFrames());
    // Popping without animation takes the pager off the navigation stack at once, and the reset
    // below drops the test's own reference. The weak pointer must then be expired after settling,
    // so nothing started by the slide may keep the pager alive.
    navigation->popViewController(false);
    std::weak_ptr<EntryDisplayManagingController> gone = reader;
    reader.reset();
    // The slide ends after its pager has gone.
    settle();
    EXPECT_TRUE(gone.expired());
}

TEST_F(EntryPagerTest, EntryHandedInBeforeAndAfterLoad) {
    writeThree();
    // The reader is made through the shell's screens, as the app would make it, and cast because
    // the factory returns a more general type.
    auto made = shell.screens().makeEntryReader("");
    auto reader = std::dynamic_pointer_cast<EntryDisplayManagingController>(made);
    ASSERT_TRUE(reader);
    reader->updateControllerWithEntry(row(ids[0]));
    // Handing in an entry must not force the view to load. The pager keeps the entry and shows it
    // once it has been pushed.
    EXPECT_FALSE(reader->isViewLoaded());
    navigation->pushViewController(reader, false);
    settle();
    ASSERT_TRUE(pageShown(*reader));
    EXPECT_EQ(shownUUID(*reader), ids[0]);
    EXPECT_EQ(reader->backText, std::optional<std::string>("Back"));
    reader->updateControllerWithEntry(row(ids[2]));
    // Checked with no settle() in between: on a loaded pager the entry shown changes within the
    // call itself, while the page may follow later, which pageShown() checks.
    EXPECT_EQ(shownUUID(*reader), ids[2]);
    ASSERT_TRUE(pageShown(*reader));
    EXPECT_NE(reader->currentEntryController->lastPageHTML().find("beach"), std::string::npos);
}

TEST_F(EntryPagerTest, StarWritesTheFileWithoutReloadingThePage) {
    writeThree();
    auto reader = openReader(ids[0]);
    ASSERT_TRUE(pageShown(*reader));
    auto& reading = *reader->currentEntryController;
    // The count before the first tap is the baseline for both halves of the test. Starring and
    // unstarring must leave it unchanged, as a reload would show here as a higher number.
    const uint64_t loads = reading.pageLoads();
    ASSERT_FALSE(file(ids[0])->isStarred());
    reading.favButton().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    settle();
    // The star ends up in the file, on the button and in the index row. The row is updated by
    // indexing, so the test waits for that and settles again before reading it.
    journal.waitForIndexing();
    settle();
    EXPECT_TRUE(file(ids[0])->isStarred());
    EXPECT_TRUE(reading.favButton().isSelected());
    EXPECT_TRUE(row(ids[0])->starredValue());
    EXPECT_EQ(reading.pageLoads(), loads);
    EXPECT_FALSE(reading.richWebView().isHidden());
    // And off again.
    reading.favButton().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    settle();
    EXPECT_FALSE(file(ids[0])->isStarred());
    EXPECT_EQ(reading.pageLoads(), loads);
}

TEST_F(EntryPagerTest, DeletionThroughTheIndexPops) {
    writeThree();
    auto reader = openReader(ids[1]);
    ASSERT_TRUE(pageShown(*reader));
    pf::Error error;
    // The entry is deleted through the index, without a call to the pager, which has to learn of
    // it from the index's change. That news may come later, hence the pumping until the list is on
    // top.
    ASSERT_TRUE(journal.index()->deleteEntry(row(ids[1]), &error)) << error.debugDescription();
    EXPECT_TRUE(pumpUntilEvent([&] { return navigation->topViewController() == list.get(); }));
}

TEST_F(EntryPagerTest, AnUnreadableEntryFileChangesNothing) {
    writeThree();
    auto reader = openReader(ids[0]);
    ASSERT_TRUE(pageShown(*reader));
    auto url = VLJournalEntryFile::URLForEntryID(ids[0], VLEntryFileTypeEntry, journal.package());
    ASSERT_TRUE(url);
    // The file is spoiled after the page is on screen, so the reader shows a good page while the
    // next read of the file fails. The stream is a temporary, closed at the end of this statement,
    // so the new content is written out before the reader looks.
    std::ofstream(url->path(), std::ios::trunc) << "not a property list";
    auto& reading = *reader->currentEntryController;
    const bool starred = reading.favButton().isSelected();

    reader->showEntryEdit();
    settle();
    EXPECT_FALSE(editor);
    EXPECT_EQ(navigation->topViewController(), reader.get());
    EXPECT_EQ(pf::ui::AlertPresentation::shown().size(), 1u);
    // The first alert is answered so that it no longer counts. The single alert expected at the
    // end is then the one raised by the failed star.
    pf::ui::AlertPresentation::answer(0);
    settle();

    reading.toggleStarred();
    settle();
    EXPECT_EQ(reading.favButton().isSelected(), starred);
    EXPECT_EQ(pf::ui::AlertPresentation::shown().size(), 1u);
}

TEST_F(EntryPagerTest, EditAndNewEntryReplaceThePager) {
    writeThree();
    auto reader = openReader(ids[2]);
    ASSERT_TRUE(pageShown(*reader));
    reader->showEntryEdit();
    settle();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->opened, std::vector<std::string>{ids[2]});
    // Two controllers, not three: the editor takes the pager's place, so leaving the editor leads
    // to the list.
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_EQ(navigation->viewControllers()[0], list);
    EXPECT_EQ(navigation->viewControllers()[1], editor);

    navigation->setViewControllers({list}, false);
    reader = openReader(ids[2]);
    ASSERT_TRUE(pageShown(*reader));
    reader->newEntryButton->sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    settle();
    // The record must hold "new" alone; the ids[2] noted for the earlier edit must not carry over
    // into this editor.
    EXPECT_EQ(editor->opened, std::vector<std::string>{"new"});
    EXPECT_EQ(navigation->viewControllers().size(), 2u);

    navigation->setViewControllers({list}, false);
    reader = openReader(ids[1]);
    ASSERT_TRUE(pageShown(*reader));
    reader->shareButton->sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    settle();
    EXPECT_EQ(shared, std::vector<std::string>{ids[1]});
    // Sharing leaves something presented over the pager, so it is dismissed before the test ends.
    navigation->dismissViewController(false);
    settle();
}

TEST_F(EntryPagerTest, TheSettingsButtonOpensTheSettingsOverThePager) {
    writeThree();
    auto reader = openReader(ids[1]);
    ASSERT_TRUE(pageShown(*reader));
    reader->settingsButton->sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    settle();
    EXPECT_EQ(settingsMade, 1);
    ASSERT_TRUE(navigation->presentedViewController());
    EXPECT_EQ(navigation->topViewController(), reader.get()) << "the pager stays under them";
    navigation->dismissViewController(false);
    settle();
}

TEST_F(EntryPagerTest, PhotoTapOpensOneGalleryAndADoubleTapGoesFullScreen) {
    writeThree();
    auto reader = openReader(ids[1]);
    ASSERT_TRUE(pageShown(*reader));
    auto& reading = *reader->currentEntryController;
    ASSERT_TRUE(reading.hasPicture());
    // A short photo (240 of 320 wide) rests whole, less a point.
    EXPECT_EQ(reading.metaOffset(), -239);

    // The point is in the scroll view's content coordinates, where the text starts at 0 and the
    // photo lies above it. So y = -100 falls within the photo's 239 visible points; it is
    // converted to window coordinates for tap().
    pf::Point photo = reading.readScrollView().convertPointToView({160, -100}, nullptr);
    tap(*window, photo);
    // The second tap follows after 0.02 seconds and makes a double tap. The empty gallery list
    // shows that the first tap was not also taken as a single one.
    tap(*window, photo, 0.02);
    settle();
    EXPECT_TRUE(galleries.empty());
    EXPECT_TRUE(reader->isFullMode());
    reader->closeFullscreen();
    settle();

    // Two single taps arrive with no settling between them, before the first gallery has finished
    // opening. Just one gallery may result.
    reading.singleTapOnScrollView({160, -100});
    reading.singleTapOnScrollView({160, -100});
    settle();
    EXPECT_EQ(galleries, std::vector<std::string>{ids[1]});
    navigation->dismissViewController(false);
    settle();
    // A tap on the text opens nothing.
    reading.singleTapOnScrollView({160, 40});
    settle();
    EXPECT_EQ(galleries.size(), 1u);
}

TEST_F(EntryPagerTest, AShortEntryKeepsTheStripAtTheBottom) {
    std::string id = addEntry("Short.", day(0));
    auto reader = openReader(id);
    ASSERT_TRUE(pageShown(*reader));
    auto& reading = *reader->currentEntryController;
    EXPECT_EQ(reading.metaOffset(), 0);
    const pf::Rect strip = reading.metadataView().frame();
    const auto& scroll = reading.readScrollView();
    // With the content shorter than the view, the strip is placed by the view's height: its lower
    // edge meets the view's bottom and does not follow the end of the text.
    EXPECT_EQ(strip.y + strip.height, scroll.bounds().height);
    EXPECT_LT(scroll.contentSize().height, scroll.bounds().height);
}

TEST_F(EntryPagerTest, PicturesOfThePhone) {
    writeThree();
    auto reader = openReader(ids[1]);
    ASSERT_TRUE(pageShown(*reader));
    picture(*window, "phone-with-photo");

    reader->prevEntry();
    settle();
    ASSERT_TRUE(pageShown(*reader));
    picture(*window, "phone-without-photo");

    auto& reading = *reader->currentEntryController;
    reading.scrollViewWillBeginDragging(reading.readScrollView());
    // At 64 points the pull is past the 58 needed, so the picture shows the "Release" state, and
    // letting go pages from ids[0] back to ids[1]. The full-screen picture is therefore of the
    // entry with the photo.
    pullTo(reading, reading.metaOffset() - 64);
    picture(*window, "phone-mid-pull");
    reading.scrollViewDidEndDragging(reading.readScrollView(), false);
    settle();
    ASSERT_TRUE(pageShown(*reader));

    reader->fullScreenButton->sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    settle();
    ASSERT_TRUE(reader->isFullMode());
    ASSERT_TRUE(pageShown(*reader));
    picture(*window, "phone-full-screen");
    reader->closeFullscreen();
    settle();
}

class EntryPagerTabletTest : public ReaderTest {
  protected:
    // The flag sets the scene up as a tablet, with the split view that the test below fills.
    EntryPagerTabletTest() : ReaderTest(true) {}
};

TEST_F(EntryPagerTabletTest, PaneOwnsTheReaderWithoutNavButtons) {
    std::vector<std::string> ids = {addEntry(longText(), day(0)),
                                    addEntry("Harbour photo.", day(1), true)};
    std::vector<std::shared_ptr<VLEntry>> announced;
    auto observer = pf::NotificationCenter::defaultCenter().addObserver(
        kEntryDidDisplayiPadNotification, [&](const pf::Notification& note) {
            // The pointer form of any_cast gives null when the payload holds another type, so such
            // a notification is passed over instead of throwing.
            if (auto entry = std::any_cast<std::shared_ptr<VLEntry>>(&note.payload)) {
                announced.push_back(*entry);
            }
        });
    readertest::RecordingPane recordingPane;
    auto reader = std::make_shared<EntryDisplayManagingController>(std::nullopt);
    // The delegate is a plain pointer to a local. The pane is declared before the reader and so
    // outlives the test's reference, and the split view gives the reader up further down, before
    // the pane is destroyed.
    reader->delegate = &recordingPane;
    reader->updateControllerWithEntry(row(ids[1]));
    // The reader fills the split view's second pane.
    split->setViewControllers({navigation, reader});
    settle();
    ASSERT_TRUE(pageShown(*reader));
    // The tablet asks for a longer pull than the phone: 100 points against 58.
    EXPECT_EQ(reader->currentEntryController->pullDistance(), 100);
    EXPECT_FALSE(reader->navigationItem().leftBarButtonItem());
    EXPECT_FALSE(reader->navigationItem().rightBarButtonItem());
    ASSERT_FALSE(recordingPane.titles.empty());
    // The title goes to the pane. It may be sent more than once while the reader loads, so the
    // last one is compared, as with the announced entries.
    EXPECT_EQ(recordingPane.titles.back(), titleFor(day(1)));
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.back()->uuid(), ids[1]);
    // Turned to landscape, the list shows beside the reader.
    window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft, 0);
    settle();
    ASSERT_TRUE(pageShown(*reader));
    // A short text in landscape rests 500 points down, the photo being taller than that.
    EXPECT_EQ(reader->currentEntryController->metaOffset(), -500);
    picture(*window, "tablet-beside-the-list");
    window->rotateToInterfaceOrientation(pf::ui::InterfaceOrientation::Portrait, 0);
    settle();

    reader->showEntryEdit();
    // With a pane as delegate, editing and new entries are passed to it during the call, so the
    // records are read without settling.
    EXPECT_EQ(recordingPane.edited, std::vector<std::string>{ids[1]});
    reader->newEntry();
    EXPECT_EQ(recordingPane.newEntries, 1);

    pf::Error error;
    ASSERT_TRUE(journal.index()->deleteEntry(row(ids[1]), &error));
    EXPECT_TRUE(pumpUntilEvent([&] { return !recordingPane.latest.empty(); }));
    // Where the phone's pager pops itself, this one stays in place and tells its delegate, once
    // and with true, that its entry has gone.
    EXPECT_EQ(recordingPane.latest, std::vector<bool>{true});
    // The scene's own pane goes back into the split view, which releases the reader before the tag
    // link is tried.
    split->setViewControllers({navigation, pane});
    settle();

    // A tag link on the tablet starts the lists over at the tags' list, showing the tag.
    shell.showEntriesWithTagName("Caf\xC3\xA9", true, true);
    settle();
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->shown, std::vector<std::string>{"Caf\xC3\xA9"});
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_EQ(navigation->topViewController(), tags.get());
}

}  // namespace
