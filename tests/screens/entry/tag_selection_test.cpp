// The tag selection screen over a real index: ticking and unticking reach the entry file as
// they should (no case variant left, no empty "Tags" key), "Done" writes only after a change,
// a failed save alerts and still closes, the sort buttons always store and reload, the shown
// count never wraps; the flow from an entry row's action through the form sheet to the index
// counts and a tags screen below; pictures in both idioms.
#include <filesystem>

#include "app/settings/SettingsManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/screens/entry/TagsScene.h"

namespace {

using tagstest::TagsTest;

// Opens the selection screen the way an entry row does and works it through table taps, then
// compares three places: the shown cells, the entry file in memory and the file on disk.
class TagSelectionTest : public TagsTest {
  protected:
    explicit TagSelectionTest(bool pad = false) : TagsTest(pad) {
        // The tags screen shows a hint alert until this is set. Setting it keeps that alert out of
        // the pictures and out of the failed-save test, which expects exactly one alert.
        SettingsManager::setHaveShownTagInstructions(true);
    }
    // What an entry row's tag action does; the sheet's screen.
    std::shared_ptr<TagSelectionViewController> openSelection(const std::string& uuid) {
        shell.modifyTagsForUUID(uuid);
        settle();
        // The sheet is presented by the split view where there is one and otherwise by the
        // navigation controller, so the sheet has to be looked for on the right one.
        auto* presenter = split ? static_cast<pf::ui::ViewController*>(split.get())
                                : static_cast<pf::ui::ViewController*>(navigation.get());
        auto* sheet =
            dynamic_cast<pf::ui::NavigationController*>(presenter->presentedViewController());
        // An ASSERT cannot be used in a function that returns a value, so a missing sheet is
        // recorded here and null is returned. Callers must check the result before using it.
        EXPECT_TRUE(sheet);
        if (!sheet || sheet->viewControllers().empty()) {
            return nullptr;
        }
        return std::dynamic_pointer_cast<TagSelectionViewController>(
            sheet->viewControllers().front());
    }
    // The row of a tag's name in either section.
    std::optional<pf::ui::IndexPath> rowOf(TagSelectionViewController& screen,
                                           const std::string& name) {
        // Section 0 holds the selected tags and section 1 the unselected ones. Names are compared
        // exactly, so the caller has to pass the spelling the index settled on.
        for (size_t s = 0; s < 2; ++s) {
            const auto& list = s == 0 ? screen.selectedTags() : screen.unselectedTags();
            for (size_t r = 0; r < list.size(); ++r) {
                if (list[r]->name() == name) {
                    return pf::ui::IndexPath{s, r};
                }
            }
        }
        return std::nullopt;
    }
    void toggle(TagSelectionViewController& screen, const std::string& name) {
        auto path = rowOf(screen, name);
        // This leaves only the helper when the row is missing. The test itself runs on, and its
        // next expectations are likely to fail as well.
        ASSERT_TRUE(path) << name;
        tapRow(screen.tagsTableView(), *path);
    }
    // Reads the text of the cell's label and not the tag's stored count, because the screen
    // changes the label at once while the index changes only after saving. "?" stands for a row
    // that was not found.
    std::string shownCount(TagSelectionViewController& screen, const std::string& name) {
        auto path = rowOf(screen, name);
        auto cell = path ? std::dynamic_pointer_cast<RootMenuCell>(
                               screen.tagsTableView().cellForRowAtIndexPath(*path))
                         : nullptr;
        return cell ? cell->count().text() : "?";
    }
    // False means either that the row is not ticked or that there is no such row.
    bool shownActive(TagSelectionViewController& screen, const std::string& name) {
        auto path = rowOf(screen, name);
        auto cell = path ? std::dynamic_pointer_cast<RootMenuCell>(
                               screen.tagsTableView().cellForRowAtIndexPath(*path))
                         : nullptr;
        return cell && cell->active();
    }
    // Leaves the screen as "Done" does. Saving and closing both start here, so tests look at the
    // file and the sheet only afterwards.
    void done(TagSelectionViewController& screen) {
        screen.handleBack();
        settle();
        settle();
    }
    bool sheetShown() {
        auto* presenter = split ? static_cast<pf::ui::ViewController*>(split.get())
                                : static_cast<pf::ui::ViewController*>(navigation.get());
        return presenter->presentedViewController() != nullptr;
    }
};

TEST_F(TagSelectionTest, SectionsCountsAndTheLastTag) {
    std::string entry = addEntry("mine", std::vector<std::string>{"Trip"}, 0);
    addEntry("other", std::vector<std::string>{"Trip", "Work"}, 1);
    auto screen = openSelection(entry);
    ASSERT_TRUE(screen);
    // The entry's own tag is in the first section, and "Work", known to the index only through the
    // other entry, is in the second.
    ASSERT_EQ(screen->selectedTags().size(), 1u);
    ASSERT_EQ(screen->unselectedTags().size(), 1u);
    EXPECT_EQ(screen->selectedTags()[0]->name(), "Trip");
    // Headers are 22 high here because both sections have rows. With one section empty they are 0,
    // as a later test shows.
    EXPECT_EQ(screen->heightForHeaderInSection(screen->tagsTableView(), 0), 22);
    EXPECT_EQ(shownCount(*screen, "Trip"), "2");
    EXPECT_TRUE(shownActive(*screen, "Trip"));
    EXPECT_FALSE(shownActive(*screen, "Work"));
    picture(*window, "tag-selection-phone");
    // The count is the shown one plus or minus one; the row stays in its section.
    toggle(*screen, "Trip");
    // Two entries carry "Trip", so unticking it for this one shows 2 - 1 = 1.
    EXPECT_EQ(shownCount(*screen, "Trip"), "1");
    EXPECT_FALSE(shownActive(*screen, "Trip"));
    // Ticking does not regroup the table, so the row stays under the finger and a second tap meets
    // the same tag.
    EXPECT_EQ(rowOf(*screen, "Trip"), (pf::ui::IndexPath{0, 0}));
    // Removing the last tag turns the list into no value at all, not an empty vector. This is what
    // keeps the key out of the saved file.
    EXPECT_EQ(screen->entryFile()->tags(), std::nullopt);
    done(*screen);
    EXPECT_FALSE(sheetShown());
    // No "Tags" key at all, not an empty list.
    EXPECT_EQ(fileBytes(entry).find("<key>Tags</key>"), std::string::npos) << fileBytes(entry);
    EXPECT_EQ(storedTags(entry), std::nullopt);
    // The index has followed the save: only the other entry still carries the tag.
    EXPECT_EQ(countOf("Trip"), 1);
}

TEST_F(TagSelectionTest, EveryCaseVariantGoes) {
    // One entry holds two spellings and another entry a third, all of which the index treats as
    // one tag with one row.
    std::string entry = addEntry("mine", std::vector<std::string>{"trip", "Work", "TRIP"}, 0);
    addEntry("other", std::vector<std::string>{"Trip"}, 1);
    auto screen = openSelection(entry);
    ASSERT_TRUE(screen);
    // Which of the three spellings the row shows is up to the index, so the test asks for it and
    // does not assume one.
    auto canonical = journal.index()->canonicalTagWithName("trip");
    ASSERT_TRUE(canonical);
    const std::string name = canonical->name().value_or("");
    EXPECT_TRUE(shownActive(*screen, name));
    toggle(*screen, name);
    // A single untick removes both "trip" and "TRIP". Removing only the exact canonical spelling
    // would leave the entry still tagged.
    EXPECT_EQ(screen->entryFile()->tags(), std::vector<std::string>{"Work"});
    done(*screen);
    EXPECT_EQ(storedTags(entry), std::vector<std::string>{"Work"});
}

TEST_F(TagSelectionTest, UntickAndTickAgainMovesTheNameLastAndSaves) {
    std::string entry = addEntry("mine", std::vector<std::string>{"Trip", "Work"}, 0);
    std::string before = fileBytes(entry);
    auto screen = openSelection(entry);
    ASSERT_TRUE(screen);
    toggle(*screen, "Trip");
    // The first tap takes "Trip" from the front and the second appends it, so Trip, Work becomes
    // Work and then Work, Trip.
    toggle(*screen, "Trip");
    EXPECT_EQ(shownCount(*screen, "Trip"), "1");
    EXPECT_TRUE(shownActive(*screen, "Trip"));
    // The flag is not worked out by comparing sets: the entry has the same two tags as before and
    // still counts as changed, so "Done" will write.
    EXPECT_TRUE(screen->tagsChanged());
    EXPECT_EQ(screen->entryFile()->tags(), (std::vector<std::string>{"Work", "Trip"}));
    done(*screen);
    EXPECT_NE(fileBytes(entry), before);
    EXPECT_EQ(storedTags(entry), (std::vector<std::string>{"Work", "Trip"}));
}

TEST_F(TagSelectionTest, DoneWritesOnlyAfterAChange) {
    std::string entry = addEntry("mine", std::vector<std::string>{"Trip"}, 0);
    const std::string path = entryPath(entry);
    std::string before = fileBytes(entry);
    // Equal bytes alone would not rule out a rewrite with the same content, so the modification
    // time is compared too.
    auto stamp = std::filesystem::last_write_time(path);
    auto screen = openSelection(entry);
    ASSERT_TRUE(screen);
    done(*screen);
    EXPECT_FALSE(sheetShown());
    EXPECT_EQ(fileBytes(entry), before);
    EXPECT_EQ(std::filesystem::last_write_time(path), stamp);
}

TEST_F(TagSelectionTest, AFailedSaveAlertsAndCloses) {
    std::string entry = addEntry("mine", std::vector<std::string>{"Trip"}, 0);
    addEntry("other", std::vector<std::string>{"Work"}, 1);
    auto screen = openSelection(entry);
    ASSERT_TRUE(screen);
    // A change has to come first, because without one "Done" writes nothing and no save could
    // fail.
    toggle(*screen, "Work");
    // The entry's place in the package is taken by a folder: the write cannot land.
    const std::string path = entryPath(entry);
    std::filesystem::remove(path);
    // The folder gets a child so that it is not empty, and a file cannot simply take its place.
    std::filesystem::create_directories(path + "/blocked");
    done(*screen);
    EXPECT_FALSE(sheetShown());
    auto shown = pf::ui::AlertPresentation::shown();
    // Exactly one alert, even though the sheet has closed: the message does not depend on the
    // screen staying open.
    ASSERT_EQ(shown.size(), 1u);
    auto* alert = dynamic_cast<pf::ui::AlertView*>(shown[0].get());
    ASSERT_TRUE(alert);
    EXPECT_FALSE(alert->title.empty());
    // The in-memory tags keep the change.
    EXPECT_EQ(screen->entryFile()->tags(), (std::vector<std::string>{"Trip", "Work"}));
    // Takes away the folder together with its child.
    std::filesystem::remove_all(path);
}

TEST_F(TagSelectionTest, SortButtonsAlwaysStoreAndReload) {
    std::string entry = addEntry("mine", std::vector<std::string>{"Trip"}, 0);
    addEntry("other", std::vector<std::string>{"Work", "Books"}, 1);
    addEntry("third", std::vector<std::string>{"Work"}, 2);
    auto screen = openSelection(entry);
    ASSERT_TRUE(screen);
    // Neither header while one section is empty is shown below; here by use: Work, Books.
    ASSERT_EQ(screen->unselectedTags().size(), 2u);
    // "Work" is carried by two entries and "Books" by one, so the order by use puts it first,
    // although the alphabet would not.
    EXPECT_EQ(screen->unselectedTags()[0]->name(), "Work");
    size_t loads = screen->loadCount();
    EXPECT_FALSE(pf::UserDefaults::standard()->contains("VLTagsShouldSortTagsAlpha"));
    // The list is already ordered by use and nothing is stored yet, but the tap still writes the
    // setting and reloads. The tags screen behaves differently: there the chosen button does
    // neither.
    tapView(screen->tagSortView().freqButton());
    EXPECT_EQ(screen->loadCount(), loads + 1);
    EXPECT_TRUE(pf::UserDefaults::standard()->contains("VLTagsShouldSortTagsAlpha"));
    tapView(screen->tagSortView().alphaButton());
    EXPECT_EQ(screen->loadCount(), loads + 2);
    EXPECT_TRUE(SettingsManager::shouldSortTagsAlpha());
    EXPECT_EQ(screen->unselectedTags()[0]->name(), "Books");
    tapView(screen->tagSortView().alphaButton());
    // Tapping the button that is already chosen counts as a third load.
    EXPECT_EQ(screen->loadCount(), loads + 3);
}

TEST_F(TagSelectionTest, OneSectionOnlyHasNoHeadersAndAShownZeroStaysZero) {
    std::string entry = addEntry("mine", std::vector<std::string>{"Trip"}, 0);
    auto screen = openSelection(entry);
    ASSERT_TRUE(screen);
    // The only tag in the index belongs to this entry, so nothing is left for the second section.
    EXPECT_TRUE(screen->unselectedTags().empty());
    EXPECT_EQ(screen->heightForHeaderInSection(screen->tagsTableView(), 0), 0);
    EXPECT_EQ(screen->heightForHeaderInSection(screen->tagsTableView(), 1), 0);
    EXPECT_EQ(screen->viewForHeaderInSection(screen->tagsTableView(), 0), nullptr);
    // A row that shows 0 while ticked: unticking leaves 0, not 4294967295.
    auto cell = std::dynamic_pointer_cast<RootMenuCell>(
        screen->tagsTableView().cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    // The zero is forced into the label because the screen works out the next number from the
    // shown text, so this is enough to bring about the case.
    cell->count().setText("0");
    toggle(*screen, "Trip");
    EXPECT_EQ(shownCount(*screen, "Trip"), "0");
    toggle(*screen, "Trip");
    // From the kept 0 the next tick gives 0 + 1 = 1, so the count goes on normally after having
    // been held at zero.
    EXPECT_EQ(shownCount(*screen, "Trip"), "1");
}

TEST_F(TagSelectionTest, FromTheRowActionToTheIndexAndATagsScreenBelow) {
    std::string entry = addEntry("mine", std::vector<std::string>{"Trip"}, 0);
    addEntry("other", std::vector<std::string>{"Work", "Books"}, 1);
    // Pushed before the sheet opens, so it lies below it and has to pick up the change when the
    // sheet goes.
    auto tags = pushTagsScreen();
    auto screen = openSelection(entry);
    ASSERT_TRUE(screen);
    bool disappeared = false;
    screen->viewDidDisappearHandler = [&](bool) { disappeared = true; };
    toggle(*screen, "Work");
    toggle(*screen, "Books");
    toggle(*screen, "Trip");
    EXPECT_EQ(shownCount(*screen, "Work"), "2");
    // Taken after the toggles and before "Done", so a higher number later can only come from the
    // saving and closing.
    size_t loads = tags->loadCount();
    done(*screen);
    EXPECT_TRUE(disappeared);
    // The index works through the saved entry on its own time. Its counts and the rows below are
    // read only after it has finished.
    journal.waitForIndexing();
    settle();
    // Work and Books were appended in the order of the taps, and then Trip was taken from the
    // front.
    EXPECT_EQ(storedTags(entry), (std::vector<std::string>{"Work", "Books"}));
    EXPECT_EQ(countOf("Work"), 2);
    EXPECT_EQ(countOf("Books"), 2);
    // The index keeps no tag that no entry carries.
    EXPECT_EQ(journal.index()->canonicalTagWithName("Trip"), nullptr);
    EXPECT_GT(tags->loadCount(), loads);
    // Both tags have two entries, so the name decides the order.
    EXPECT_EQ(rows(tags->tagsTableView()), (std::vector<std::string>{"Books 2", "Work 2"}));
}

class TagSelectionTabletTest : public TagSelectionTest {
  protected:
    // Passes true for the tablet, which gives the fixture a split view, so the helpers look for
    // the sheet there.
    TagSelectionTabletTest() : TagSelectionTest(true) {}
};

TEST_F(TagSelectionTabletTest, FormSheetOverTheSplitView) {
    std::string entry = addEntry("mine", std::vector<std::string>{"Trip", "Garden"}, 0);
    addEntry("other", std::vector<std::string>{"Work", "Books", "Garden"}, 1);
    auto screen = openSelection(entry);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->selectedTags().size(), 2u);
    toggle(*screen, "Work");
    picture(*window, "tag-selection-tablet");
    done(*screen);
    EXPECT_FALSE(sheetShown());
    // The newly ticked name goes to the end, and the order of the existing ones is untouched.
    EXPECT_EQ(storedTags(entry), (std::vector<std::string>{"Trip", "Garden", "Work"}));
}

}  // namespace
