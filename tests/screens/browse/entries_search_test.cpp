// The entry list's search over a real full-text index in the test's container: the query at
// the caret, superseded searches never shown whichever ends first, the list's own filter, the
// indexing header, results following edits and deletions, queries the engine refuses and an
// index that will not open ending the spinner, and the whole road from typing to the reader.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>

#include <filesystem>
#include <thread>

#include "EntriesSearchScene.h"
#include "VLCore/CoreData/VLJournalModelNames.h"
#include "VLCore/Model/VLEntryFileUpdate.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Image.h"
#include "platform/ui/WindowWidget.h"
#include "screens/entry/FullDateViewController.h"
#include "widgets/AttributedStringConstructors.h"
#include "widgets/NavButton.h"

namespace {

using entriessearchtest::EntriesSearchTest;
using entriessearchtest::SearchList;
using pf::ui::IndexPath;

class EntriesSearch : public EntriesSearchTest {
  protected:
    void SetUp() override {
        morning = addEntry("morning walk along the river", 1);
        mountain = addEntry("mountain air and a long climb", 2, true, {{"Trips"}});
        moss = addEntry("moss on the old wall", 40, false, {{"trips"}});
        other = addEntry("nothing to see here", 3);
    }
    // Older entries enough that the list scrolls, on either idiom.
    void addEntriesBelow() {
        for (int i = 0; i < 12; ++i) {
            addEntry("filler " + std::to_string(i) + " of the older days", 120 + 10 * i);
        }
    }
    // The date editor's road: opened on the entry as the editor's date button opens it, its
    // year wheel turned, "Done", which writes the date through the index as the screen does.
    void redateInTheDateEditor(const std::string& uuid, int years) {
        auto made = std::make_shared<std::vector<std::shared_ptr<FullDateViewController>>>();
        shell.screens().bindings().dateEditor = [made](std::shared_ptr<VLJournalEntryFile> file) {
            made->push_back(FullDateViewController::initWithEntry(std::move(file)));
            return made->back();
        };
        shell.modifyEntryDateForEntryFile(journal.index()->fileForUuid(uuid));
        settle();
        shell.screens().bindings().dateEditor = nullptr;
        ASSERT_EQ(made->size(), 1u);
        FullDateViewController& editor = *made->front();
        editor.datePicker().turnWheel(pf::ui::DatePicker::Wheel::Year, years);
        ASSERT_TRUE(editor.doneButton());
        editor.doneButton()->btn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
        shell.screens().bindings().dateEditor = nullptr;
    }
    std::string morning, mountain, moss, other;
};

TEST_F(EntriesSearch, TheQueryMarksTheWordEndingAtTheCaretAsAPrefix) {
    showList(SearchList::make());
    list->searchDisplayController().setActive(true);
    struct Case {
        std::string text;
        size_t caret;
        std::string query;
    } cases[] = {
        {"mor", 3, "mor*"},
        {"river mor", 9, "river mor*"},
        {"morning", 3, "morning"},  // inside the word
        {"mor ", 4, "mor "},        // after a blank
        {"mor river", 3, "mor* river"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " @" + std::to_string(c.caret));
        // The caret as the field reports it: where the last edit ended.
        ASSERT_TRUE(list->shouldChangeTextInRange(bar(), {c.caret, 0}, ""));
        EXPECT_EQ(list->searchBarCursorPosition(), c.caret);
        bar().setText(c.text);
        ASSERT_TRUE(list->currentSearchOperation());
        EXPECT_EQ(list->currentSearchOperation()->searchText(), c.query);
        ASSERT_TRUE(settleSearch());
    }
    // The same query again starts nothing.
    auto before = list->currentSearchOperation();
    EXPECT_FALSE(
        list->shouldReloadTableForSearchString(list->searchDisplayController(), "mor river"));
    EXPECT_EQ(list->currentSearchOperation(), before);
    // An edit that replaces a range puts the caret after the replacement.
    ASSERT_TRUE(list->shouldChangeTextInRange(bar(), {2, 3}, "\u00e9t\u00e9"));
    EXPECT_EQ(list->searchBarCursorPosition(), 5u);
    // Cleared, the caret goes back to the start.
    bar().setText("");
    EXPECT_EQ(list->searchBarCursorPosition(), 0u);
}

// Two quick keystrokes: only the second search reaches the table, whichever ends first.
TEST_F(EntriesSearch, OnlyTheLastSearchIsShownWhicheverEndsFirst) {
    for (bool firstEndsFirst : {true, false}) {
        SCOPED_TRACE(firstEndsFirst ? "first ends first" : "second ends first");
        auto shown = SearchList::make();
        auto gate = std::make_shared<vltest::Gate>();
        // The one held is the one that ends last.
        shown->gates = firstEndsFirst
                           ? std::vector<std::shared_ptr<vltest::Gate>>{nullptr, nullptr, gate}
                           : std::vector<std::shared_ptr<vltest::Gate>>{gate};
        showList(shown);
        key("m");  // "m*": morning, mountain, moss
        auto first = searchList->made.at(0);
        if (firstEndsFirst) {
            // It ends and reports before the next key; its report waits on the main queue.
            first->waitUntilFinished();
        }
        key("o");
        key("r");  // "mor*": morning only
        ASSERT_EQ(searchList->made.size(), 3u);
        auto last = searchList->made.back();
        if (firstEndsFirst) {
            // Its report comes to the main queue while "mor*" is the current search.
            vltest::pumpMainQueue();
            EXPECT_FALSE(list->completedSearchOperation());
            EXPECT_TRUE(spinning());
            gate->open();
        } else {
            ASSERT_TRUE(settleSearch());
            EXPECT_EQ(resultUuids(), std::vector<std::string>{morning});
            gate->open();
            first->waitUntilFinished();
            vltest::pumpMainQueue();
        }
        ASSERT_TRUE(settleSearch());
        EXPECT_EQ(list->completedSearchOperation(), last);
        EXPECT_EQ(resultUuids(), std::vector<std::string>{morning});
        EXPECT_FALSE(spinning());
        gate->open();
        list->searchQueue()->waitUntilAllOperationsAreFinished();
        vltest::pumpMainQueue();
        EXPECT_EQ(list->completedSearchOperation(), last);
        list->searchDisplayController().setActive(false);
    }
}

TEST_F(EntriesSearch, ASearchFindsOnlyTheEntriesOfItsList) {
    struct Case {
        const char* what;
        std::function<std::shared_ptr<SearchList>()> make;
        std::vector<std::string> found;  // newest first
    } cases[] = {
        {"timeline", [] { return SearchList::make(); }, {morning, mountain, moss}},
        {"tag in another case",
         [] { return SearchList::make(std::nullopt, "TRIPS"); },
         {mountain, moss}},
        {"starred", [] { return SearchList::make(std::nullopt, std::nullopt, true); }, {mountain}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        showList(c.make());
        type("m");
        ASSERT_TRUE(settleSearch());
        EXPECT_EQ(resultUuids(), c.found);
        // Grouped by month, as the list itself.
        std::vector<std::string> months;
        for (const auto& uuid : c.found) {
            auto month = row(uuid)->monthSection().value_or("");
            if (months.empty() || months.back() != month) {
                months.push_back(month);
            }
        }
        ASSERT_EQ(list->numberOfSectionsInTableView(results()), months.size());
        for (size_t s = 0; s < months.size(); ++s) {
            EXPECT_EQ(list->completedSearchOperation()->sections()->at(s).name(), months[s]);
        }
        list->searchDisplayController().setActive(false);
        EXPECT_FALSE(spinning());
        EXPECT_FALSE(list->isObservingSearchedEntries());
    }
}

TEST_F(EntriesSearch, TheResultsFollowEditsAndDeletionsOfTheirEntries) {
    showList(SearchList::make());
    type("m");
    ASSERT_TRUE(settleSearch());
    ASSERT_EQ(resultUuids(), (std::vector<std::string>{morning, mountain, moss}));
    ASSERT_TRUE(list->isObservingSearchedEntries());
    auto context = journal.index()->managedObjectContext();
    auto search = list->currentSearchOperation();
    results().layoutIfNeeded();

    // A shown entry starred: its row shows the star, and no search runs.
    auto path = search->indexPathForObjectID(row(moss)->objectID());
    ASSERT_TRUE(path);
    auto cellAtPath = [&] {
        results().layoutIfNeeded();
        return std::dynamic_pointer_cast<EntryCellView>(
            results().cellForRowAtIndexPath({path->section, path->row}));
    };
    ASSERT_TRUE(cellAtPath());
    EXPECT_FALSE(cellAtPath()->isStarred());
    row(moss)->setStarredValue(true);
    context->processPendingChanges();
    pump();
    EXPECT_EQ(list->currentSearchOperation(), search);
    ASSERT_TRUE(cellAtPath());
    EXPECT_TRUE(cellAtPath()->isStarred());

    // A new date may move it: the search runs again.
    row(mountain)->setCreationDate(pf::Date::now().addingTimeInterval(-400 * 86400.0));
    ASSERT_TRUE(context->save());
    vltest::pumpMainQueue();
    EXPECT_NE(list->currentSearchOperation(), search);
    ASSERT_TRUE(settleSearch());
    EXPECT_EQ(resultUuids(), (std::vector<std::string>{morning, moss, mountain}));

    // Deleted: its row first shows nothing, then the search leaves it out.
    search = list->currentSearchOperation();
    context->deleteObject(row(moss));
    ASSERT_TRUE(context->save());
    vltest::pumpMainQueue();
    EXPECT_NE(list->currentSearchOperation(), search);
    ASSERT_TRUE(settleSearch());
    EXPECT_EQ(resultUuids(), (std::vector<std::string>{morning, mountain}));
}

TEST_F(EntriesSearch, AResultWhoseEntryWentOpensNothing) {
    showList(SearchList::make());
    type("moss");
    ASSERT_TRUE(settleSearch());
    // The search that follows the deletion waits.
    auto gate = std::make_shared<vltest::Gate>();
    searchList->gates.assign(searchList->made.size(), nullptr);
    searchList->gates.push_back(gate);
    ASSERT_EQ(resultUuids(), std::vector<std::string>{moss});
    auto context = journal.index()->managedObjectContext();
    context->deleteObject(row(moss));
    ASSERT_TRUE(context->save());
    ASSERT_EQ(resultUuids(), std::vector<std::string>{"<gone>"});
    // Drawn again before the search has run: a blank row that no swipe button can act on, not
    // the reused row of the entry that went.
    results().reloadData();
    results().layoutIfNeeded();
    auto blank = std::dynamic_pointer_cast<EntryCellView>(results().cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->uuid(), "");
    EXPECT_FALSE(blank->entryText().attributedText() &&
                 !blank->entryText().attributedText()->string().empty());
    EXPECT_EQ(blank->dayLabel().text(), "");
    const size_t sounds = played().size();
    list->didSelectRowAtIndexPath(results(), {0, 0});
    pump();
    EXPECT_TRUE(readers.empty());
    EXPECT_EQ(navigation->viewControllers().back(), list);
    EXPECT_EQ(played().size(), sounds);
    gate->open();
    ASSERT_TRUE(settleSearch());
    EXPECT_TRUE(resultUuids().empty());
}

TEST_F(EntriesSearch, QueriesTheEngineRefusesEndTheSpinnerWithNothingFound) {
    showList(SearchList::make());
    const std::string longQuery = std::string(1000, 'x');
    for (const std::string& query :
         {std::string("\""), std::string("NEAR("), std::string("AND "), std::string("OR "),
          std::string("NOT "), std::string("*"), std::string("\"mor"), std::string("-"),
          std::string("m AND"), longQuery}) {
        SCOPED_TRACE(query.substr(0, 20));
        list->searchDisplayController().setActive(true);
        ASSERT_TRUE(list->shouldChangeTextInRange(bar(), {0, 0}, query));
        bar().setText(query);
        ASSERT_TRUE(settleSearch());
        EXPECT_TRUE(resultUuids().empty());
        // Still usable: the next word is found.
        bar().setText("");
        key("m");
        key("o");
        key("s");
        ASSERT_TRUE(settleSearch());
        EXPECT_EQ(resultUuids(), std::vector<std::string>{moss});
        list->searchDisplayController().setActive(false);
    }
}

TEST_F(EntriesSearch, AnIndexThatWillNotOpenEndsTheSpinnerWithNothingFound) {
    showList(SearchList::make());
    type("mos");
    ASSERT_TRUE(settleSearch());
    ASSERT_EQ(resultUuids(), std::vector<std::string>{moss});
    // The file the searches open becomes a folder: every new connection fails.
    const std::string path = ftsURL().path();
    std::filesystem::rename(path, path + ".aside");
    std::filesystem::create_directory(path);
    key("s");
    auto failing = list->currentSearchOperation();
    ASSERT_TRUE(settleSearch());
    EXPECT_TRUE(failing->isFinished());
    EXPECT_FALSE(spinning());
    EXPECT_TRUE(resultUuids().empty());
    std::filesystem::remove(path);
    std::filesystem::rename(path + ".aside", path);
    bar().setText("mo");
    key("r");
    ASSERT_TRUE(settleSearch());
    EXPECT_EQ(resultUuids(), std::vector<std::string>{morning});
}

TEST_F(EntriesSearch, TheIndexingHeaderShowsWhileTheIndexFillsAndGoesAfter) {
    showList(SearchList::make());
    // The indexing thread's next refresh waits on a coordinated write held at a gate.
    auto gate = std::make_shared<vltest::Gate>();
    std::atomic<bool> holding = false;
    pf::URL entryURL =
        journal.index()->fileForUuid(moss)->fileURLForAttachmentNamed("entry").value();
    std::thread writer([&] {
        pf::FileCoordinator coordinator;
        coordinator.coordinateWritingItemAtURL(entryURL, 0, nullptr, [&](const pf::URL&) {
            holding = true;
            gate->pass();
        });
    });
    ASSERT_TRUE(pumpUntilEvent([&] { return holding.load(); }));
    journal.index()->scheduleRefreshForEntryID(moss, true, true);
    ASSERT_TRUE(pumpUntilEvent([&] { return journal.index()->indexingInProgress(); }));
    type("m");
    ASSERT_TRUE(settleSearch());
    auto* header = dynamic_cast<pf::ui::Label*>(results().tableHeaderView().get());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->text(), "Indexing in progress \u2014 results may be incomplete");
    EXPECT_EQ(header->frame().width, 320);
    EXPECT_EQ(header->frame().height, 20);
    // A second search while indexing keeps the header first installed.
    key("o");
    EXPECT_EQ(results().tableHeaderView().get(), header);
    ASSERT_TRUE(settleSearch());
    gate->open();
    writer.join();
    journal.waitForIndexing();
    ASSERT_TRUE(pumpUntilEvent([&] { return !journal.index()->indexingInProgress(); }));
    key("s");
    EXPECT_FALSE(results().tableHeaderView());
    ASSERT_TRUE(settleSearch());
    EXPECT_EQ(resultUuids(), std::vector<std::string>{moss});
}

TEST_F(EntriesSearch, EnteringSearchSavesTheMainContextAndShowsTheResultsTableDressed) {
    // The starred list; its one starred entry loses its star, not saved yet.
    showList(SearchList::make(std::nullopt, std::nullopt, true));
    auto context = journal.index()->managedObjectContext();
    row(mountain)->setStarredValue(false);
    ASSERT_TRUE(context->hasChanges());
    list->searchDisplayController().setActive(true);
    EXPECT_FALSE(context->hasChanges());
    // The search reads the store: it sees the change only because it was saved.
    type("mou");
    ASSERT_TRUE(settleSearch());
    EXPECT_TRUE(resultUuids().empty());
    EXPECT_EQ(results().rowHeight, 78);
    EXPECT_EQ(results().sectionHeaderHeight, list->headerHeight());
    EXPECT_TRUE(results().backgroundView());
    auto* shadow = list->searchDisplayController().searchBarShadowView();
    ASSERT_TRUE(shadow);
    EXPECT_TRUE(shadow->isHidden());
    // Leaving search mode stops everything and keeps the last result.
    auto last = list->completedSearchOperation();
    ASSERT_TRUE(last);
    list->searchDisplayController().setActive(false);
    EXPECT_FALSE(list->currentSearchOperation());
    EXPECT_EQ(list->completedSearchOperation(), last);
    EXPECT_FALSE(list->isObservingSearchedEntries());
}

// Typing into the timeline's bar, reading a result and coming back.
TEST_F(EntriesSearch, TypingFindsAnEntryWithBoldMatchesAndOpensIt) {
    showList(SearchList::make());
    tap(*window, bar().convertPointToView({100, 22}, window.get()));
    ASSERT_TRUE(list->searchDisplayController().isActive());
    typeText("riv");
    ASSERT_TRUE(pumpUntilEvent([&] {
        return list->completedSearchOperation() && !spinning() &&
               list->numberOfSectionsInTableView(results()) > 0;
    }));
    EXPECT_EQ(list->currentSearchOperation()->searchText(), "riv*");
    results().layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<EntryCellView>(results().cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->uuid(), morning);
    const auto& text = cell->entryText().attributedText();
    ASSERT_TRUE(text);
    const std::string shown = text->string();
    size_t at = shown.find("river");
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_TRUE(AttributedStringConstructors::textIsBoldAtIndex(*text, at));
    EXPECT_TRUE(AttributedStringConstructors::textIsBoldAtIndex(*text, at + 4));
    EXPECT_FALSE(AttributedStringConstructors::textIsBoldAtIndex(*text, 0));  // "morning"
    EXPECT_FALSE(cell->isBolded());

    pf::Point middle{160, 39};
    tap(*window, cell->convertPointToView(middle, window.get()));
    settle();
    ASSERT_EQ(readers.size(), 1u);
    ASSERT_TRUE(readers[0]->entry);
    EXPECT_EQ(readers[0]->entry->uuid(), morning);
    EXPECT_EQ(navigation->viewControllers().back(), readers[0]);
    navigation->popViewController(false);
    settle();
    ASSERT_FALSE(searchList->followed.empty());
    EXPECT_EQ(searchList->followed.back()->uuid(), morning);
}

// The phone, back from a reader that paged to an entry far down the list while results are up:
// the list under them does not scroll, so the search field stays where it is.
TEST_F(EntriesSearch, OnThePhoneBackFromTheReaderLeavesTheListUnderTheResults) {
    addEntriesBelow();
    showList(SearchList::make());
    tap(*window, bar().convertPointToView({100, 22}, window.get()));
    typeText("riv");
    ASSERT_TRUE(pumpUntilEvent([&] {
        return list->completedSearchOperation() && !spinning() && resultUuids().size() == 1;
    }));
    settle();
    ASSERT_GT(table().contentSize().height, 2 * table().bounds().height) << "a list that scrolls";
    const double offset = table().contentOffset().y;
    const pf::Rect barFrame = bar().convertRectToView(bar().bounds(), nullptr);
    results().layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<EntryCellView>(results().cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    tap(*window, cell->convertPointToView({160, 39}, window.get()));
    settle();
    ASSERT_EQ(readers.size(), 1u);
    const size_t lastSection = table().numberOfSections() - 1;
    readers[0]->entry = frcEntry({lastSection, table().numberOfRowsInSection(lastSection) - 1});
    navigation->popViewController(false);
    settle();
    ASSERT_EQ(searchList->followed.size(), 1u);
    EXPECT_TRUE(list->searchDisplayController().isActive());
    EXPECT_EQ(table().contentOffset().y, offset);
    const pf::Rect now = bar().convertRectToView(bar().bounds(), nullptr);
    EXPECT_EQ(now.y, barFrame.y);
    EXPECT_EQ(now.height, barFrame.height);
    EXPECT_EQ(bar().text(), "riv");
}

// The tablet: a tapped result goes to the pane and stays selected, and looks it.
TEST_F(EntriesSearch, OnTheTabletATappedResultStaysSelected) {
    searchList = SearchList::make();
    tablet(searchList);
    tap(*window, bar().convertPointToView({100, 22}, window.get()));
    ASSERT_TRUE(list->searchDisplayController().isActive());
    typeText("m");
    ASSERT_TRUE(pumpUntilEvent([&] {
        return list->completedSearchOperation() && !spinning() && resultUuids().size() >= 2;
    }));
    results().layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<EntryCellView>(results().cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    const std::string tapped = cell->uuid();
    tap(*window, cell->convertPointToView({160, 39}, window.get()));
    settle();
    ASSERT_EQ(pane->entries.size(), 1u);
    EXPECT_EQ(pane->entries[0]->uuid(), tapped);
    EXPECT_TRUE(readers.empty());
    EXPECT_EQ(results().indexPathForSelectedRow(), (IndexPath{0, 1}));
    EXPECT_EQ(cell->frontBackground().image(), pf::ui::Image::imageNamed("list-cell-selected.png"));
    picture(*window, "tablet-search-tapped-result");
}

// The tablet with results up: the pane paging selects exactly the shown entry's result, or
// none when the results do not hold it, and a search run again after a new date selects it
// where it went. The list under the results neither selects nor scrolls, so the search field
// with its query and Cancel stays where it is; when the search ends, the list selects and shows
// the pane's entry.
TEST_F(EntriesSearch, OnTheTabletTheResultsFollowThePaneAndTheListStaysUnder) {
    const std::string newer = addEntry("zephyr in the reeds", 4);
    const std::string older = addEntry("zephyr over the bay", 70);
    const std::string oldest = addEntry("zephyr at dusk", 100);
    addEntriesBelow();
    searchList = SearchList::make();
    tablet(searchList);
    // A row of the list chosen before the search.
    const IndexPath chosen = *pathOf(other);
    {
        auto cell = cellAt(chosen);
        ASSERT_TRUE(cell);
        tap(*window, cell->convertPointToView({160, 39}, window.get()));
        settle();
    }
    ASSERT_EQ(table().indexPathForSelectedRow(), chosen);
    tap(*window, bar().convertPointToView({100, 22}, window.get()));
    ASSERT_TRUE(list->searchDisplayController().isActive());
    typeText("zeph");
    ASSERT_TRUE(pumpUntilEvent([&] {
        return list->completedSearchOperation() && !spinning() && resultUuids().size() == 3;
    }));
    ASSERT_EQ(resultUuids(), (std::vector<std::string>{newer, older, oldest}));
    settle();

    ASSERT_GT(table().contentSize().height, 2 * table().bounds().height) << "a list that scrolls";
    const pf::Point coveredOffset = table().contentOffset();
    const pf::Rect barFrame = bar().convertRectToView(bar().bounds(), nullptr);
    const auto selectedLook = pf::ui::Image::imageNamed("list-cell-selected.png");
    // The result rows that look selected.
    auto looksSelected = [&] {
        std::vector<IndexPath> paths;
        results().layoutIfNeeded();
        for (const IndexPath& path : results().indexPathsForVisibleRows()) {
            auto cell =
                std::dynamic_pointer_cast<EntryCellView>(results().cellForRowAtIndexPath(path));
            if (cell && cell->frontBackground().image() == selectedLook) {
                paths.push_back(path);
            }
        }
        return paths;
    };
    // Where a result stands in the results as a person reads them, month by month.
    auto resultPath = [&](const std::string& uuid) -> std::optional<IndexPath> {
        for (size_t s = 0; s < results().numberOfSections(); ++s) {
            for (size_t r = 0; r < results().numberOfRowsInSection(s); ++r) {
                auto entry = list->entryAtIndexPath(results(), {s, r});
                if (entry && entry->uuid() == uuid) {
                    return IndexPath{s, r};
                }
            }
        }
        return std::nullopt;
    };
    auto display = [&](const std::string& uuid) {
        pf::Notification note;
        note.name = kEntryDidDisplayiPadNotification;
        note.payload = row(uuid);
        pf::NotificationCenter::defaultCenter().post(note);
        settle();  // past the delayed scroll
    };
    auto listUnderStays = [&]() -> ::testing::AssertionResult {
        if (table().contentOffset().y != coveredOffset.y) {
            return ::testing::AssertionFailure()
                   << "the list under scrolled to " << table().contentOffset().y;
        }
        if (table().indexPathForSelectedRow() != pathOf(other)) {
            return ::testing::AssertionFailure() << "the list under changed its selection";
        }
        const pf::Rect now = bar().convertRectToView(bar().bounds(), nullptr);
        if (now.x != barFrame.x || now.y != barFrame.y || now.width != barFrame.width ||
            now.height != barFrame.height) {
            return ::testing::AssertionFailure() << "the search field moved to y " << now.y;
        }
        if (bar().text() != "zeph" || !bar().cancelButton()) {
            return ::testing::AssertionFailure() << "the query or Cancel went";
        }
        // Nothing lies over Cancel: a tap there reaches it.
        pf::ui::Button* cancel = bar().cancelButton();
        const pf::Rect button = cancel->convertRectToView(cancel->bounds(), nullptr);
        pf::ui::View* hit =
            window->hitTest({button.x + button.width / 2, button.y + button.height / 2});
        if (!hit || (hit != cancel && !hit->isDescendantOfView(cancel))) {
            return ::testing::AssertionFailure() << "Cancel is covered";
        }
        return ::testing::AssertionSuccess();
    };

    // The list's last row that is not a result.
    std::string farDown;
    for (size_t s = table().numberOfSections(); s-- > 0 && farDown.empty();) {
        for (size_t r = table().numberOfRowsInSection(s); r-- > 0 && farDown.empty();) {
            std::string uuid = frcEntry({s, r})->uuid().value_or("");
            if (uuid != newer && uuid != older && uuid != oldest) {
                farDown = uuid;
            }
        }
    }
    struct Step {
        const char* name;
        std::string shown;
        bool inResults;
    };
    const Step steps[] = {
        {"a result", older, true},
        {"another result", newer, true},
        {"an entry the results do not hold", morning, false},
        {"one far down the list", farDown, false},
        {"a result again", oldest, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        display(step.shown);
        const std::optional<IndexPath> expected = resultPath(step.shown);
        ASSERT_EQ(expected.has_value(), step.inResults);
        EXPECT_EQ(results().indexPathForSelectedRow(), expected);
        EXPECT_EQ(looksSelected(),
                  expected ? std::vector<IndexPath>{*expected} : std::vector<IndexPath>{});
        EXPECT_TRUE(listUnderStays());
        if (step.shown == newer) {
            picture(*window, "tablet-search-following-pane");
        }
    }

    // The shown result given a date a year back in the date editor, saved by its own "Done":
    // the search runs again, and the result is selected where it went.
    display(older);
    auto before = list->currentSearchOperation();
    redateInTheDateEditor(older, -1);
    const std::vector<std::string> reordered{newer, oldest, older};
    ASSERT_TRUE(pumpUntilEvent(
        [&] {
            auto current = list->currentSearchOperation();
            return current != before && list->completedSearchOperation() == current &&
                   !spinning() && resultUuids() == reordered;
        },
        [&] { return std::string("the results never took the new date"); }));
    settle();
    EXPECT_EQ(results().indexPathForSelectedRow(), resultPath(older));
    EXPECT_EQ(looksSelected(), std::vector<IndexPath>{*resultPath(older)});
    EXPECT_TRUE(listUnderStays());
    picture(*window, "tablet-search-after-redate");

    // The search ends: the list selects the pane's entry and shows it.
    pf::ui::Button* cancel = bar().cancelButton();
    ASSERT_TRUE(cancel);
    tap(*window, cancel->convertPointToView(
                     {cancel->bounds().width / 2, cancel->bounds().height / 2}, window.get()));
    settle();
    EXPECT_FALSE(list->searchDisplayController().isActive());
    EXPECT_EQ(table().indexPathForSelectedRow(), pathOf(older));
    auto visible = table().indexPathsForVisibleRows();
    EXPECT_NE(std::find(visible.begin(), visible.end(), *pathOf(older)), visible.end());
    picture(*window, "tablet-search-ended");
}

// Changes written as the screens write them (the date editor's "Done", the row's star) while
// results are up show in the results at once, even while the indexing thread, which would
// save the index later, is held: the search run again reads them.
TEST_F(EntriesSearch, ChangesWrittenWhileResultsAreUpShowInThemWhileTheIndexIsBusy) {
    const std::string newer = addEntry("zephyr in the reeds", 4, true);
    const std::string older = addEntry("zephyr over the bay", 70, true);
    const std::string oldest = addEntry("zephyr at dusk", 100, true);
    auto yearOf = [&](const std::string& uuid) {
        return int(row(uuid)->valueForKey("creationYear").integer().value_or(0));
    };
    const int olderYear = yearOf(older);
    // The year's other results, newest first.
    std::vector<std::string> sameYear;
    for (const std::string& uuid : {newer, oldest}) {
        if (yearOf(uuid) == olderYear) {
            sameYear.push_back(uuid);
        }
    }
    struct Case {
        const char* name;
        std::function<std::shared_ptr<SearchList>()> list;
        std::function<void()> change;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"a redate in the timeline moves the result",
         [] { return SearchList::make(); },
         [&] { redateInTheDateEditor(older, -1); },
         {newer, oldest, older}},
        {"a redate into another year takes the result out of the year's list",
         [&] { return SearchList::make(olderYear); }, [&] { redateInTheDateEditor(older, -1); },
         sameYear},
        {"an unstarred result leaves the starred list's results",
         [] { return SearchList::make(std::nullopt, std::nullopt, true); },
         [&] { shell.starEntryForUUID(older); },
         {newer, oldest}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showList(c.list());
        type("zeph");
        ASSERT_TRUE(settleSearch());
        std::vector<std::string> before = resultUuids();
        ASSERT_NE(std::find(before.begin(), before.end(), older), before.end());
        // The indexing thread's next refresh waits on a coordinated write of another entry.
        auto gate = std::make_shared<vltest::Gate>();
        std::atomic<bool> holding = false;
        pf::URL heldURL =
            journal.index()->fileForUuid(moss)->fileURLForAttachmentNamed("entry").value();
        std::thread writer([&] {
            pf::FileCoordinator coordinator;
            coordinator.coordinateWritingItemAtURL(heldURL, 0, nullptr, [&](const pf::URL&) {
                holding = true;
                gate->pass();
            });
        });
        ASSERT_TRUE(pumpUntilEvent([&] { return holding.load(); }));
        journal.index()->scheduleRefreshForEntryID(moss, true, true);
        ASSERT_TRUE(pumpUntilEvent([&] { return journal.index()->indexingInProgress(); }));

        c.change();
        std::vector<std::string> expected = c.shown;
        ::testing::AssertionResult shown = pumpUntilEvent(
            [&] {
                auto current = list->currentSearchOperation();
                return current && list->completedSearchOperation() == current && !spinning() &&
                       resultUuids() == expected;
            },
            [&] {
                std::string seen = "the results never showed the change; shown:";
                for (const std::string& uuid : resultUuids()) {
                    seen += " " + std::string(uuid == older    ? "older"
                                              : uuid == newer  ? "newer"
                                              : uuid == oldest ? "oldest"
                                                               : uuid);
                }
                return seen + (spinning() ? ", spinning" : "");
            });
        gate->open();
        writer.join();
        journal.waitForIndexing();
        ASSERT_TRUE(shown);
        settle();
        EXPECT_EQ(resultUuids(), expected);
        list->searchDisplayController().setActive(false);
        settle();
        // The next case starts from the entry as it was.
        ASSERT_TRUE(updateEntryFile(*journal.index(), older, [&](VLJournalEntryFile& entry) {
                        entry.setCreationDate(pf::Date::now().addingTimeInterval(-70 * 86400.0));
                        entry.setIsStarred(true);
                    }).file);
        journal.waitForIndexing();
    }
}

// With results up, five wheel notches and a drag up over the search field leave the list under
// the results, and with it the field, its query and Cancel, where they are; the results still
// scroll, and once the search ends the list does again.
TEST_F(EntriesSearch, TheWheelAndADragOverTheSearchFieldLeaveTheListUnderTheResults) {
    addEntriesBelow();
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        if (pad) {
            tablet(SearchList::make());
        } else {
            showList(SearchList::make());
        }
        tap(*window, bar().convertPointToView({100, 22}, window.get()));
        ASSERT_TRUE(list->searchDisplayController().isActive());
        typeText("o");
        ASSERT_TRUE(pumpUntilEvent([&] {
            return list->completedSearchOperation() && !spinning() && resultUuids().size() >= 10;
        }));
        settle();
        // The desktop window's widget, which Qt's offscreen platform does not make by itself.
        pf::ui::WindowWidget widget(window.get());
        auto wheel = [&](pf::Point at) {
            QWheelEvent event(QPointF(at.x, at.y), QPointF(at.x, at.y), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&widget, &event);
            pump();
        };
        const double listOffset = table().contentOffset().y;
        const pf::Rect field = bar().convertRectToView(bar().bounds(), nullptr);
        const pf::Point onField{field.x + 60, field.y + field.height / 2};
        for (int notch = 0; notch < 5; ++notch) {
            wheel(onField);
        }
        drag(*window, {onField, {onField.x, onField.y - 80}, {onField.x, onField.y - 160}});
        settle();
        EXPECT_EQ(table().contentOffset().y, listOffset);
        const pf::Rect now = bar().convertRectToView(bar().bounds(), nullptr);
        EXPECT_EQ(now.y, field.y);
        EXPECT_EQ(bar().text(), "o");
        pf::ui::Button* cancel = bar().cancelButton();
        ASSERT_TRUE(cancel);
        const pf::Rect button = cancel->convertRectToView(cancel->bounds(), nullptr);
        const pf::Point onCancel{button.x + button.width / 2, button.y + button.height / 2};
        pf::ui::View* hit = window->hitTest(onCancel);
        EXPECT_TRUE(hit && (hit == cancel || hit->isDescendantOfView(cancel)))
            << "Cancel is covered";

        const pf::Rect shown = results().convertRectToView(results().bounds(), nullptr);
        wheel({shown.x + 100, shown.y + 200});
        EXPECT_GT(results().contentOffset().y, 0) << "the results scroll";
        picture(*window, pad ? "tablet-wheel-over-search-field" : "phone-wheel-over-search-field");

        tap(*window, onCancel);
        settle();
        ASSERT_FALSE(list->searchDisplayController().isActive());
        const pf::Rect header = bar().convertRectToView(bar().bounds(), nullptr);
        wheel({header.x + 60, header.y + header.height / 2});
        EXPECT_GT(table().contentOffset().y, listOffset) << "the list scrolls again";
    }
}

}  // namespace

namespace {

class EntriesSearchPictures : public EntriesSearch {};

TEST_F(EntriesSearchPictures, ResultsWithBoldSnippetsAndTheIndexingHeader) {
    addEntry(
        "morning light over the harbour; the ferry left early and the gulls followed it "
        "all the way out",
        5, true, {{"Harbour"}});
    addEntry("a slow morning with coffee and the last chapter of the book", 33);
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        const std::string idiom = pad ? "_tablet" : "_phone";
        pf::ui::Device::reset();
        window.reset();
        navigation.reset();
        split.reset();
        auto shown = SearchList::make();
        searchList = shown;
        if (pad) {
            tablet(shown);
        } else {
            phoneWithList(shown);
        }
        type("morn");
        ASSERT_TRUE(settleSearch());
        ASSERT_EQ(resultUuids().size(), 3u);
        settle();
        picture(*window, "search_results" + idiom);
        list->showIndexingInProgressView();
        results().layoutIfNeeded();
        settle();
        picture(*window, "search_indexing" + idiom);
        list->searchDisplayController().setActive(false);
    }
}

}  // namespace
