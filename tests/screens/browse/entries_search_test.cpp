// The entry list's search over a real full-text index in the test's container: the query at
// the caret, superseded searches never shown whichever ends first, the list's own filter, the
// indexing header, results following edits and deletions, queries the engine refuses and an
// index that will not open ending the spinner, and the whole road from typing to the reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "EntriesSearchScene.h"
#include "VLCore/CoreData/VLJournalModelNames.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/ui/Image.h"
#include "widgets/AttributedStringConstructors.h"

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
