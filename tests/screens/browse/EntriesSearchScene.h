// What the entry list search tests share: a list whose search operations a test can hold at a
// gate, entries of known words saved through the index and found in the real full-text index,
// keystrokes into the search bar, and waits for the search to settle.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EntriesListScene.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "VLCore/Model/VLSearchOperation.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/foundation/UTF16.h"
#include "screens/browse/SearchBarWithActivity.h"
#include "tests/support/Gate.h"

namespace entriessearchtest {

using pf::ui::IndexPath;

// An operation held at a gate before it searches; one that "misses" its cancellation runs on
// as if it had passed its last check just before the cancel came.
class GatedSearch : public VLSearchOperation {
  public:
    GatedSearch(std::string text, std::shared_ptr<VLSearchIndex> index,
                std::shared_ptr<VLJournalIndex> journal, std::shared_ptr<vltest::Gate> gate)
        : VLSearchOperation(std::move(text), std::move(index), std::move(journal)),
          gate_(std::move(gate)) {}
    void main() override {
        if (gate_) {
            gate_->pass();
        }
        VLSearchOperation::main();
    }

  private:
    std::shared_ptr<vltest::Gate> gate_;
};

// The list with its operations made by the test: the n-th search waits at gates[n] if set.
class SearchList : public EntriesViewController {
  public:
    static std::shared_ptr<SearchList> make(std::optional<int> year = std::nullopt,
                                            std::optional<std::string> tag = std::nullopt,
                                            bool starred = false) {
        std::shared_ptr<SearchList> list(new SearchList());
        list->initWith(year, std::move(tag), starred);
        return list;
    }
    std::shared_ptr<VLSearchOperation> makeSearchOperation(
        std::string text, std::shared_ptr<VLSearchIndex> index) override {
        size_t n = made.size();
        auto gate = n < gates.size() ? gates[n] : nullptr;
        auto operation = std::make_shared<GatedSearch>(
            std::move(text), std::move(index), VorlinAppDelegate::shared()->journalIndex(), gate);
        made.push_back(operation);
        return operation;
    }
    void updateToSelectedEntry(std::shared_ptr<VLEntry> entry) override {
        followed.push_back(entry);
        EntriesViewController::updateToSelectedEntry(std::move(entry));
    }

    std::vector<std::shared_ptr<vltest::Gate>> gates;
    std::vector<std::shared_ptr<VLSearchOperation>> made;
    std::vector<std::shared_ptr<VLEntry>> followed;

  private:
    SearchList() = default;
};

class EntriesSearchTest : public entrieslisttest::EntriesListTest {
  protected:
    // Saves an entry of `text` through the index and waits until the full-text index has it.
    std::string addEntry(const std::string& text, double daysAgo, bool starred = false,
                         std::optional<std::vector<std::string>> tags = std::nullopt) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString(text);
        file->setCreationDate(pf::Date::now().addingTimeInterval(-daysAgo * 86400));
        file->setIsStarred(starred);
        file->setTags(std::move(tags));
        pf::Error error;
        EXPECT_TRUE(journal.index()->saveEntryFile(*file, &error)) << error.debugDescription();
        std::string uuid = file->uuid();
        auto reader = VLSearchIndex::initWithIndexFileURL(ftsURL());
        EXPECT_TRUE(reader->openAndReturnError(nullptr));
        std::string firstWord = text.substr(0, text.find(' '));
        EXPECT_TRUE(vltest::pumpUntil([&] {
            auto found = reader->uuidsForSearchString(firstWord);
            return std::find(found.begin(), found.end(), uuid) != found.end();
        })) << "never indexed: "
            << text;
        return uuid;
    }
    pf::URL ftsURL() const { return journal.index()->searchIndexQueue()->indexFileURL(); }

    void showList(std::shared_ptr<SearchList> shown) {
        searchList = shown;
        phoneWithList(shown);
    }
    SearchBarWithActivity& bar() { return list->searchBar(); }
    pf::ui::TableView& results() {
        return list->searchDisplayController().searchResultsTableView();
    }
    bool spinning() {
        auto spinner = bar().activityIndicatorView();
        return spinner && spinner->isAnimating();
    }
    // One keystroke at the end of the text, as the field reports it, without a turn of the loop.
    void key(const std::string& character) {
        if (!list->searchDisplayController().isActive()) {
            list->searchDisplayController().setActive(true);
        }
        std::string text = bar().text();
        pf::Range at{pf::UTF16::length(text), 0};
        ASSERT_TRUE(list->shouldChangeTextInRange(bar(), at, character));
        bar().setText(text + character);
    }
    void type(const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i) {
            key(text.substr(i, 1));
        }
    }
    // Until the current search has ended one way or the other.
    ::testing::AssertionResult settleSearch() {
        auto current = list->currentSearchOperation();
        return pumpUntilEvent([&] { return (!current || current->isFinished()) && !spinning(); },
                              [&] { return std::string("the search still runs"); });
    }
    std::vector<std::string> resultUuids() {
        std::vector<std::string> uuids;
        auto& table = results();
        for (size_t s = 0; s < list->numberOfSectionsInTableView(table); ++s) {
            for (size_t r = 0; r < list->numberOfRowsInSection(table, s); ++r) {
                auto entry = list->entryAtIndexPath(table, {s, r});
                uuids.push_back(entry ? entry->uuid().value_or("") : "<gone>");
            }
        }
        return uuids;
    }

    std::shared_ptr<SearchList> searchList;
};

}  // namespace entriessearchtest
