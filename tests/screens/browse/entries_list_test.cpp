// The entry list over the demonstration journal: titles and back titles per kind of list,
// months newest first, tags in any case, a phone selection opening the reader and following
// it back, the tablet's pane and paging, "+" acting once, and the stack rebuilt for a tag list
// opened from a reader.
#include <gtest/gtest.h>

#include <set>

#include "EntriesListScene.h"
#include "VLCore/CoreData/VLTag.h"
#include "VLCore/Model/VLEntryFileUpdate.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableViewCell.h"
#include "widgets/NavButton.h"

namespace {

using entrieslisttest::EntriesListTest;
using entrieslisttest::RecordingReader;
using entrieslisttest::TagsScreen;
using pf::ui::IndexPath;

// Works byte by byte, so spellings of a tag that differ only in case become one key in someTag(),
// and the tests can build the lower-case tag that ends a tag list's cache name.
std::string lower(std::string text) {
    for (char& c : text) {
        // The cast matters because std::tolower is undefined for negative values other than EOF,
        // and a plain char holding a byte of a multi-byte character can be negative.
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Keeps its own copy of the journal's entries, newest first, as the reference the list is checked
// against. An index such as entries[40] therefore means the 41st newest entry, whatever month
// section its row is in.
class EntriesListKinds : public EntriesListTest {
  protected:
    void SetUp() override {
        demo = &journal.write(120);
        auto all = journal.index()->allEntries();
        // A fatal failure in SetUp() keeps the test body from running, so no test goes on with an
        // empty entries vector.
        ASSERT_TRUE(all);
        entries = *all;
        // Sorts the fixture's copy by descending date. std::sort is not stable, so entries with
        // equal dates could land in either order; the row-by-row comparison with the list counts
        // on the dates being distinct. Each entry must have a creation date, since it is
        // dereferenced here.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return *a->creationDate() > *b->creationDate();
        });
    }
    // A tag that some entries carry, and how many.
    std::pair<std::string, size_t> someTag() {
        // Both maps use the lower-case name as key: one counts, the other remembers the spelling
        // met last. With "Travel" on three entries and "travel" on two, the count is 5 under
        // "travel", and the name returned is whichever spelling came last in the loop.
        std::map<std::string, size_t> counts;
        std::map<std::string, std::string> names;
        for (const auto& entry : entries) {
            for (const auto& tag : entry->orderedTags()) {
                std::string name = tag->name().value_or("");
                ++counts[lower(name)];
                names[lower(name)] = name;
            }
        }
        // Picks the most used tag; on a tie the alphabetically first key wins, because the map
        // iterates in key order and max_element keeps the first maximum. At least one entry must
        // carry a tag, as the iterator is dereferenced without a check for the end.
        auto best =
            std::max_element(counts.begin(), counts.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        return {names[best->first], best->second};
    }
    // Adds up the sections because the fetched rows are split by month; no single section gives
    // the size of the list.
    size_t rowsOf(EntriesViewController& shown) {
        size_t rows = 0;
        for (const auto& section : shown.fetchedResultsController()->sections()) {
            rows += section.numberOfObjects();
        }
        return rows;
    }

    const vldemo::DemoJournal* demo = nullptr;
    std::vector<std::shared_ptr<VLEntry>> entries;
};

TEST_F(EntriesListKinds, TitlesBackTitlesAndRowsFollowTheFilter) {
    // The front entry is the newest, so this is the latest year in the journal and at least one
    // entry falls in it.
    const int year = entries.front()->creationYearValue();
    size_t inYear = 0, starred = 0;
    for (const auto& entry : entries) {
        inYear += entry->creationYearValue() == year;
        starred += entry->starredValue();
    }
    auto [tag, tagged] = someTag();
    // One combination of filters and what the list must show for it. An empty optional means that
    // filter is not set; rows is the total across all sections.
    struct Case {
        std::optional<int> year;
        std::optional<std::string> tag;
        bool starred;
        std::string title, back, cache;
        size_t rows;
    };
    const std::string y = std::to_string(year);
    // The expected counts come from the entries, not from the list. With no year in effect the
    // cache name contains the literal text "(null)". A tag enters the cache name in lower case
    // while the title keeps its spelling. The back title does not always follow the filter that
    // wins: year, tag and starred together give the title "Starred" but the back title "  Years".
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, false, "Timeline", "  Menu", "EntriesForYear(null)",
         entries.size()},
        {year, std::nullopt, false, y, "  Years", "EntriesForYear" + y, inYear},
        {std::nullopt, tag, false, tag, "  Tags", "EntriesForYear(null)" + lower(tag), tagged},
        {std::nullopt, std::nullopt, true, "Starred", "  Menu", "StarredEntriesForYear(null)",
         starred},
        // Several filters: starred wins over the year, the year over the tag.
        {year, tag, true, "Starred", "  Years", "StarredEntriesForYear(null)", starred},
        {year, tag, false, y, "  Years", "EntriesForYear" + y, inYear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + " / " + c.cache);
        auto shown = makeList(c.year, c.tag, c.starred);
        ASSERT_TRUE(shown);
        phoneWithList(shown);
        EXPECT_EQ(shown->title(), c.title);
        ASSERT_TRUE(shown->backButton());
        EXPECT_EQ(shown->backButton()->title(), c.back);
        EXPECT_EQ(shown->fetchedResultsController()->cacheName(), c.cache);
        EXPECT_EQ(rowsOf(*shown), c.rows);
        EXPECT_TRUE(tableMatchesController());
        EXPECT_FALSE(shown->isLoadedFromEntry());
    }
}

TEST_F(EntriesListKinds, MonthsComeNewestFirstUnderTheirHeaders) {
    phoneWithList(makeList());
    std::vector<std::string> months;
    for (const auto& entry : entries) {
        std::string month = VLEntry::monthSectionForDate(entry->creationDate()).value_or("");
        // Comparing with the last month alone is enough because the entries are sorted by date, so
        // those of one month are adjacent. The result is each month once, newest first, which is
        // the order the sections must have.
        if (months.empty() || months.back() != month) {
            months.push_back(month);
        }
    }
    ASSERT_GT(months.size(), 2u) << "the journal spans several months";
    const auto& sections = list->fetchedResultsController()->sections();
    ASSERT_EQ(sections.size(), months.size());
    for (size_t s = 0; s < months.size(); ++s) {
        EXPECT_EQ(sections[s].name(), months[s]);
    }
    // The header of the first section says its month, as high as its artwork.
    auto header = list->viewForHeaderInSection(table(), 0);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame().height, list->headerHeight());
    EXPECT_GT(list->headerHeight(), 0);
    bool found = false;
    for (const auto& sub : header->subviews()) {
        // The header may hold other kinds of views; the cast gives null for those, so only labels
        // are compared with the month.
        if (auto* label = dynamic_cast<pf::ui::Label*>(sub.get())) {
            found = found || label->text() == months[0];
        }
    }
    EXPECT_TRUE(found);
    // The rows are the entries, newest first.
    const auto& fetched = list->fetchedResultsController()->fetchedObjects();
    ASSERT_EQ(fetched.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // The entries are shared pointers, so this compares identity: the list must hold the very
        // objects the index returned, not equal copies.
        EXPECT_EQ(fetched[i], entries[i]) << i;
    }
    EXPECT_EQ(cellAt({0, 0})->uuid(), entries[0]->uuid().value_or(""));
}

TEST_F(EntriesListKinds, ATagListFindsItsTagInAnyCase) {
    auto [tag, tagged] = someTag();
    ASSERT_GT(tagged, 0u);
    std::string upper = tag;
    for (char& c : upper) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    // The three spellings must find the same number of rows, while the title repeats the spelling
    // the list was made with. If the tag is already in lower case, two of the passes are the same.
    for (const std::string& spelling : {tag, upper, lower(tag)}) {
        SCOPED_TRACE(spelling);
        auto shown = makeList(std::nullopt, spelling, false);
        phoneWithList(shown);
        EXPECT_EQ(rowsOf(*shown), tagged);
        EXPECT_EQ(shown->title(), spelling);
    }
}

TEST_F(EntriesListKinds, APhoneSelectionOpensTheReaderAndLeavingItFollowsTheLastEntry) {
    phoneWithList(makeList());
    auto cell = cellAt(*pathOf(entries[1]->uuid().value_or("")));
    ASSERT_TRUE(cell);
    // Converts the cell's bounds to the window's coordinates, since the tap is sent to the window.
    // The tap lands 60 points in from the row's left edge, at half its height.
    pf::Rect frame = cell->convertRectToView(cell->bounds(), nullptr);
    tap(*window, {frame.x + 60, frame.y + frame.height / 2});
    settle();
    ASSERT_EQ(readers.size(), 1u);
    auto reader = readers[0];
    EXPECT_EQ(reader->backText, "Timeline");
    ASSERT_TRUE(reader->entry);
    EXPECT_EQ(reader->entry->uuid(), entries[1]->uuid());
    EXPECT_EQ(reader->title(), VLEntry::monthSectionForDate(entries[1]->creationDate()));
    EXPECT_EQ(navigation->topViewController(), reader.get());
    EXPECT_FALSE(table().indexPathForSelectedRow()) << "deselected on the phone";
    // The five counts must add up to 1: one of these names was counted, once, and the test leaves
    // open which one.
    EXPECT_EQ(count("vorlin-018-won") + count("vorlin-019-won") + count("vorlin-020-won") +
                  count("vorlin-021-won") + count("vorlin-022-won"),
              1u);

    // The reader paged far down before it was left: the list shows that entry.
    const std::string far = entries[90]->uuid().value_or("");
    // The entry is swapped before the pop, since the list looks at what the reader holds when it
    // comes back. Nothing tells the list about the change in between.
    reader->entry = row(far);
    navigation->popViewController(true);
    settle();
    EXPECT_EQ(navigation->topViewController(), list.get());
    auto path = pathOf(far);
    ASSERT_TRUE(path);
    auto visible = table().indexPathsForVisibleRows();
    EXPECT_NE(std::find(visible.begin(), visible.end(), *path), visible.end());
    pf::Rect rowRect = table().rectForRowAtIndexPath(*path);
    // The middle of the visible part in content coordinates. With an offset of 1000 and a table
    // 400 high it is 1200, so a row 80 high has to start at about 1160 to pass.
    double middle = table().contentOffset().y + table().bounds().height / 2;
    EXPECT_NEAR(rowRect.y + rowRect.height / 2, middle, 1) << "scrolled to the middle";
}

TEST_F(EntriesListKinds, OnTheTabletAPaneTakesTheEntryAndPagingSelectsAtOnceAndScrollsLater) {
    tablet(makeList());
    const IndexPath third = *pathOf(entries[2]->uuid().value_or(""));
    auto cell = cellAt(third);
    ASSERT_TRUE(cell);
    pf::Rect frame = cell->convertRectToView(cell->bounds(), nullptr);
    tap(*window, {frame.x + 60, frame.y + frame.height / 2});
    settle();
    ASSERT_EQ(pane->entries.size(), 1u);
    EXPECT_EQ(pane->entries[0]->uuid(), entries[2]->uuid());
    EXPECT_EQ(table().indexPathForSelectedRow(), third) << "kept selected";
    EXPECT_TRUE(readers.empty());

    // Plays the part of the pane paging to another entry: the list hears of it only through this
    // notification, with the entry as payload.
    auto display = [&](size_t i) {
        pf::Notification note;
        note.name = kEntryDidDisplayiPadNotification;
        note.payload = row(entries[i]->uuid().value_or(""));
        pf::NotificationCenter::defaultCenter().post(note);
    };
    auto selected = [&](size_t i) {
        return table().indexPathForSelectedRow() == pathOf(entries[i]->uuid().value_or(""));
    };
    auto centred = [&](size_t i) {
        pf::Rect r = table().rectForRowAtIndexPath(*pathOf(entries[i]->uuid().value_or("")));
        double middle = table().contentOffset().y + table().bounds().height / 2;
        return std::abs(r.y + r.height / 2 - middle) < 1;
    };

    // One page: selected at once, scrolled 0.15 seconds later.
    const double top = table().contentOffset().y;
    display(40);
    EXPECT_TRUE(selected(40));
    // The two steps straddle the delay: at 0.14 s the offset must be untouched, at 0.16 s the
    // scroll is due.
    advance(0.14);
    EXPECT_EQ(table().contentOffset().y, top) << "not yet";
    advance(0.02);
    settle();
    EXPECT_TRUE(centred(40));

    // Rapid paging: each selected at once, one scroll, to the last.
    const double before = table().contentOffset().y;
    // Each page restarts the delay. Counting from here, entry 50 would scroll at 0.15 s, but entry
    // 60 arrives at 0.1 s and moves that to 0.25 s; entry 80 arrives at 0.2 s and moves it to 0.35
    // s. The offset is therefore unchanged at 0.2 s and 0.3 s, and the one scroll has happened by
    // 0.36 s.
    display(50);
    EXPECT_TRUE(selected(50));
    advance(0.1);
    display(60);
    EXPECT_TRUE(selected(60));
    advance(0.1);  // past the first page's 0.15 s
    EXPECT_EQ(table().contentOffset().y, before) << "the earlier scroll was cancelled";
    display(80);
    EXPECT_TRUE(selected(80));
    advance(0.1);
    EXPECT_EQ(table().contentOffset().y, before);
    advance(0.06);
    settle();
    EXPECT_TRUE(centred(80));

    // The entry already selected: nothing moves.
    const double now = table().contentOffset().y;
    display(80);
    settle();
    EXPECT_EQ(table().contentOffset().y, now);
}

// The row a person taps on the tablet looks selected while the pane shows its entry, in every
// kind of list: the end of the touch must not take the look away again. Another tap, or the
// pane paging, moves the look with the selection.
TEST_F(EntriesListKinds, OnTheTabletATappedRowLooksSelectedWhileThePaneShowsIt) {
    const int year = entries.front()->creationYearValue();
    const std::string tag = someTag().first;
    struct Case {
        std::string name;
        std::optional<int> year;
        std::optional<std::string> tag;
        bool starred;
    };
    const Case cases[] = {
        {"timeline", std::nullopt, std::nullopt, false},
        {"starred", std::nullopt, std::nullopt, true},
        {"year", year, std::nullopt, false},
        {"tag", std::nullopt, tag, false},
    };
    // The looks are told apart by comparing image objects, so the cells must use the same objects
    // imageNamed returns here. The assertion below also requires the two to differ; otherwise a
    // match would prove nothing.
    const auto selectedLook = pf::ui::Image::imageNamed("list-cell-selected.png");
    const auto standardLook = pf::ui::Image::imageNamed("list-cell-standard.png");
    ASSERT_TRUE(selectedLook && standardLook && selectedLook != standardLook);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pane's record outlives a pass of the loop, so it is emptied to let each kind of list
        // count its taps from zero.
        pane->entries.clear();
        tablet(makeList(c.year, c.tag, c.starred));
        ASSERT_GE(rowsOf(*list), 3u);
        // The rows that look selected, among those on screen.
        auto looksSelected = [&] {
            std::vector<IndexPath> paths;
            table().layoutIfNeeded();
            for (const IndexPath& path : table().indexPathsForVisibleRows()) {
                auto cell = cellAt(path);
                EXPECT_TRUE(cell);
                if (cell && cell->frontBackground().image() == selectedLook) {
                    paths.push_back(path);
                } else {
                    EXPECT_EQ(cell ? cell->frontBackground().image() : nullptr, standardLook);
                }
            }
            return paths;
        };
        // An ASSERT inside the lambda ends only the lambda, not the test; a missing cell then
        // shows up again in the checks after the tap.
        auto tapRow = [&](IndexPath path) {
            auto cell = cellAt(path);
            ASSERT_TRUE(cell);
            pf::Rect frame = cell->convertRectToView(cell->bounds(), nullptr);
            tap(*window, {frame.x + 60, frame.y + frame.height / 2});
            settle();
        };
        EXPECT_TRUE(looksSelected().empty());

        // The n-th row of the list, across its months.
        auto nth = [&](size_t n) {
            for (size_t section = 0; section < table().numberOfSections(); ++section) {
                const size_t rows = table().numberOfRowsInSection(section);
                if (n < rows) {
                    return IndexPath{section, n};
                }
                n -= rows;
            }
            ADD_FAILURE() << "no such row";
            return IndexPath{0, 0};
        };
        const IndexPath second = nth(1);
        tapRow(second);
        ASSERT_EQ(pane->entries.size(), 1u);
        EXPECT_EQ(pane->entries[0]->uuid(), frcEntry(second)->uuid());
        EXPECT_EQ(table().indexPathForSelectedRow(), second);
        EXPECT_EQ(looksSelected(), std::vector<IndexPath>{second});
        if (c.name == "timeline") {
            picture(*window, "tablet-timeline-tapped-row");
        }

        const IndexPath third = nth(2);
        tapRow(third);
        ASSERT_EQ(pane->entries.size(), 2u);
        EXPECT_EQ(pane->entries[1]->uuid(), frcEntry(third)->uuid());
        EXPECT_EQ(looksSelected(), std::vector<IndexPath>{third});

        // The pane pages back to the second entry: its row takes the look.
        pf::Notification note;
        note.name = kEntryDidDisplayiPadNotification;
        note.payload = frcEntry(second);
        pf::NotificationCenter::defaultCenter().post(note);
        settle();
        EXPECT_EQ(table().indexPathForSelectedRow(), second);
        EXPECT_EQ(looksSelected(), std::vector<IndexPath>{second});

        // The pane's entry written (its row reloads), then dated before the list's first (its
        // row moves to the top): its row stays selected, as the pane still shows it.
        const std::string shown = frcEntry(second)->uuid().value_or("");
        ASSERT_TRUE(updateEntryFile(*journal.index(), shown, [](VLJournalEntryFile& entry) {
                        entry.setString(entry.string() + " Written again.");
                    }).file);
        journal.waitForIndexing();
        settle();
        EXPECT_EQ(table().indexPathForSelectedRow(), pathOf(shown)) << "after a reload";
        EXPECT_EQ(looksSelected(), std::vector<IndexPath>{*pathOf(shown)});
        const pf::Date first = *frcEntry(nth(0))->creationDate();
        ASSERT_TRUE(updateEntryFile(*journal.index(), shown, [&](VLJournalEntryFile& entry) {
                        // One minute after the current first row's date puts the entry ahead of it
                        // in a list sorted newest first. The path held in second is out of date
                        // after this.
                        entry.setCreationDate(first.addingTimeInterval(60));
                    }).file);
        journal.waitForIndexing();
        settle();
        ASSERT_EQ(pathOf(shown), nth(0)) << "the row moved to the top";
        EXPECT_EQ(table().indexPathForSelectedRow(), nth(0)) << "after a move";
        reveal(nth(0));
        EXPECT_EQ(looksSelected(), std::vector<IndexPath>{nth(0)});
        const IndexPath moved = nth(0);

        // Scrolled out of sight and back, the row a reused cell shows still looks selected.
        const size_t sections = table().numberOfSections();
        // The subtractions are unsigned, so they need at least one section with a row; the check
        // for three rows at the start of the pass ensures there is a section.
        const IndexPath last{sections - 1, table().numberOfRowsInSection(sections - 1) - 1};
        reveal(last);
        reveal(moved);
        EXPECT_EQ(looksSelected(), std::vector<IndexPath>{moved});
    }
}

TEST_F(EntriesListKinds, TwoQuickPlusTapsOpenOneEditorAndAQueuedRowTapDoesNothing) {
    phoneWithList(makeList(std::nullopt, std::nullopt, true));
    pf::ui::Button& plus = list->addButton()->btn();
    pf::Rect p = plus.convertRectToView(plus.bounds(), nullptr);
    pf::Point plusPoint{p.x + p.width / 2, p.y + p.height / 2};
    auto cell = cellAt({0, 0});
    ASSERT_TRUE(cell);
    pf::Rect c = cell->convertRectToView(cell->bounds(), nullptr);
    // Both touch points are worked out before any tap, while the list is still the screen on show.
    pf::Point rowPoint{c.x + 60, c.y + c.height / 2};
    // The user taps "+" twice and then a row, quickly: the later taps wait in the queue
    // while the first one's action builds the editor, which takes a while.
    const double t0 = pf::Clock::uptime();
    // Building the editor moves the clock on by 0.3 s. The queued touches are stamped between t0 +
    // 0.1 and t0 + 0.25, so by the time they are delivered they date from before the editor was
    // ready.
    onEditor = [&] { clock().advance(0.3); };
    // Queued before the first tap is sent, so the block runs only when the main queue is next
    // served, after that tap has been handed to the window. t0 is captured by value to keep all
    // stamps on one time base.
    pf::DispatchQueue::main()->async([&, t0] {
        window->sendTouch(pf::ui::TouchPhase::Began, plusPoint, t0 + 0.1);
        window->sendTouch(pf::ui::TouchPhase::Ended, plusPoint, t0 + 0.15);
        window->sendTouch(pf::ui::TouchPhase::Began, rowPoint, t0 + 0.2);
        window->sendTouch(pf::ui::TouchPhase::Ended, rowPoint, t0 + 0.25);
    });
    window->sendTouch(pf::ui::TouchPhase::Began, plusPoint, t0);
    window->sendTouch(pf::ui::TouchPhase::Ended, plusPoint, t0 + 0.05);
    settle();
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(editors[0]->backText, "Starred");
    ASSERT_EQ(editors[0]->news.size(), 1u);
    // A new entry is marked as new and comes without a file; editing an existing one passes its
    // file instead.
    EXPECT_TRUE(editors[0]->news[0]);
    EXPECT_FALSE(editors[0]->files[0]);
    EXPECT_TRUE(readers.empty()) << "the queued row tap was dropped";
    EXPECT_EQ(navigation->topViewController(), editors[0].get());
    EXPECT_FALSE(hud->HUD()) << "the editor took the overlay away";
}

TEST_F(EntriesListKinds, ATagListOpenedFromTheReaderGoesBackThroughTheTagsScreen) {
    auto [tag, tagged] = someTag();
    auto reader = std::make_shared<RecordingReader>("Timeline");
    auto shown = makeList(std::nullopt, tag, false);
    list = shown;
    // The stack imitates a tag list reached from a reader: a timeline, the reader, then the tag
    // list on top. The reader directly beneath is what makes the list count as loaded from an
    // entry.
    phone({makeList(), reader, shown});
    EXPECT_TRUE(list->isLoadedFromEntry());
    EXPECT_EQ(list->backButton()->title(), "  Entry");
    auto cell = cellAt({0, 0});
    ASSERT_TRUE(cell);
    pf::Rect frame = cell->convertRectToView(cell->bounds(), nullptr);
    tap(*window, {frame.x + 60, frame.y + frame.height / 2});
    settle();
    const auto& stack = navigation->viewControllers();
    // Selecting a row replaces what lay under the list: the timeline and the old reader give way
    // to the tags screen, and the new reader goes on top. readers holds just one, because the
    // reader made by hand above was never recorded there.
    ASSERT_EQ(stack.size(), 4u);
    EXPECT_EQ(stack[0], home);
    EXPECT_TRUE(dynamic_cast<TagsScreen*>(stack[1].get()));
    EXPECT_EQ(stack[2], list);
    ASSERT_EQ(readers.size(), 1u);
    EXPECT_EQ(stack[3], readers[0]);
    EXPECT_FALSE(list->isLoadedFromEntry());
    EXPECT_EQ(list->backButton()->title(), "  Tags");

    // Opened from anywhere else, nothing is rebuilt.
    phone({makeList(std::nullopt, tag, false)});
    auto plain = std::dynamic_pointer_cast<EntriesViewController>(navigation->viewControllers()[1]);
    EXPECT_FALSE(plain->isLoadedFromEntry());
    EXPECT_EQ(plain->backButton()->title(), "  Tags");
}

TEST_F(EntriesListKinds, AtMostOneRowIsRevealedAndDraggingOrLeavingClosesIt) {
    phoneWithList(makeList());
    auto first = cellAt(*pathOf(entries[0]->uuid().value_or("")));
    auto second = cellAt(*pathOf(entries[1]->uuid().value_or("")));
    ASSERT_TRUE(first && second);
    first->setRevealing(true);
    settle();
    EXPECT_EQ(list->currentlyRevealedCell(), first);
    // The first row is not closed by the test; revealing the second must do it through the list.
    second->setRevealing(true);
    settle();
    EXPECT_EQ(list->currentlyRevealedCell(), second);
    EXPECT_FALSE(first->isRevealing());

    // Dragging the list closes it.
    pf::Rect frame = table().convertRectToView(table().bounds(), nullptr);
    const double x = frame.x + 160;
    // Moves straight up by 100 points, x unchanged, so it is a scroll of the table and not a
    // sideways swipe on a row.
    drag(*window, {{x, frame.y + 300}, {x, frame.y + 280}, {x, frame.y + 240}, {x, frame.y + 200}});
    settle();
    EXPECT_FALSE(list->currentlyRevealedCell());
    EXPECT_FALSE(second->isRevealing());

    // So does leaving the list.
    table().setContentOffset({0, 0});
    // The cell is fetched again after scrolling back, because the table may have reused the
    // earlier one for another row.
    first = cellAt(*pathOf(entries[0]->uuid().value_or("")));
    first->setRevealing(true);
    settle();
    ASSERT_EQ(list->currentlyRevealedCell(), first);
    navigation->pushViewController(std::make_shared<pf::ui::ViewController>(), false);
    settle();
    EXPECT_FALSE(list->currentlyRevealedCell());
    EXPECT_FALSE(first->isRevealing());
}

// A row dragged to the left shows its own panel and nothing more: the list deletes nothing on
// a commit of the table's, so the table offers no delete button of its own, in any kind of
// list.
TEST_F(EntriesListKinds, ARowDraggedLeftShowsOnlyItsOwnPanel) {
    const int year = entries.front()->creationYearValue();
    const std::string tag = someTag().first;
    struct Case {
        std::string name;
        std::optional<int> year;
        std::optional<std::string> tag;
        bool starred;
    };
    const std::vector<Case> cases = {{"timeline", std::nullopt, std::nullopt, false},
                                     {"year", year, std::nullopt, false},
                                     {"tag", std::nullopt, tag, false},
                                     {"starred", std::nullopt, std::nullopt, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        phoneWithList(makeList(c.year, c.tag, c.starred));
        ASSERT_GT(table().numberOfSections(), 0u);
        auto cell = cellAt({0, 0});
        ASSERT_TRUE(cell);
        pf::Rect frame = cell->convertRectToView(cell->bounds(), nullptr);
        const double y = frame.y + frame.height / 2;
        // A level drag of 140 points to the left at the row's mid-height, in several steps so that
        // it is tracked as a movement.
        drag(*window, {{280, y}, {240, y}, {190, y}, {140, y}});
        settle();
        EXPECT_TRUE(cell->isRevealing());
        EXPECT_EQ(list->currentlyRevealedCell(), cell);
        EXPECT_FALSE(table().rowShowingDeleteConfirmation());
        EXPECT_FALSE(cell->showingDeleteConfirmation());
        picture(*window, "row-dragged-left-" + c.name);
    }
}

TEST_F(EntriesListKinds, TheShellOpensTheEditorOverTheList) {
    // A new entry without back text: the timeline list goes under the editor.
    phone({});
    shell.addEntry(std::nullopt);
    settle();
    auto stack = navigation->viewControllers();
    ASSERT_EQ(stack.size(), 3u);
    auto timeline = std::dynamic_pointer_cast<EntriesViewController>(stack[1]);
    ASSERT_TRUE(timeline);
    EXPECT_EQ(timeline->title(), "Timeline");
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(stack[2], editors[0]);
    EXPECT_EQ(editors[0]->backText, "Timeline");

    // Editing from a tag list reached from the reader: the list rebuilds the stack first.
    auto [tag, tagged] = someTag();
    auto reader = std::make_shared<RecordingReader>("Timeline");
    list = makeList(std::nullopt, tag, false);
    phone({makeList(), reader, list});
    ASSERT_TRUE(list->isLoadedFromEntry());
    shell.editEntryForUUID(entries[0]->uuid().value_or(""));
    settle();
    // stack is a copy taken before the second half of the test, so it has to be read again to see
    // the rebuilt controllers.
    stack = navigation->viewControllers();
    ASSERT_EQ(stack.size(), 4u);
    EXPECT_TRUE(dynamic_cast<TagsScreen*>(stack[1].get()));
    EXPECT_EQ(stack[2], list);
    // editors keeps the one from the first half, so the editor for this entry is the second. Its
    // back text is the tag, the title of the list now under it.
    ASSERT_EQ(editors.size(), 2u);
    EXPECT_EQ(stack[3], editors[1]);
    EXPECT_EQ(editors[1]->backText, tag);
    ASSERT_EQ(editors[1]->files.size(), 1u);
    EXPECT_EQ(editors[1]->files[0]->uuid(), entries[0]->uuid());
}

}  // namespace
