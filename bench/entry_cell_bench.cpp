// What a row scrolled into view costs the entry list: one reused entry row given each of 1,000
// entries of the demonstration journal (setJournalEntry) and laid out (layoutSubviews), the
// median per row reported as "median_us". Goal: under 1 ms. With emoji/1 every entry's first
// line and two of its tags hold emoji (keycaps, a telephone, a skin tone, a flag sequence). A
// smoke run takes 20 entries.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "app/demo/DemoJournal.h"
#include "bench/Smoke.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Container.h"
#include "platform/ui/QtRuntime.h"
#include "screens/browse/EntryCellView.h"

// Under the sanitizers of the test build: Qt's font and offscreen platform libraries keep
// allocations for the process's lifetime.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6Core.so\nleak:libQt6Gui.so\nleak:libqoffscreen.so\n"
           "leak:libglib-2.0.so\n";
}

namespace {

namespace fs = std::filesystem;

const size_t kEntries = vlbench::sized<size_t>(1000, 20);

// First lines and tags of the entries with emoji, taken in turn.
const char* const kEmojiLines[] = {
    "\u260E\uFE0F Called home, 1\uFE0F\u20E3 first thing",
    "\U0001F3F3\uFE0F\u200D\U0001F308 Parade day \u261D\U0001F3FD",
    "#\uFE0F\u20E3 Notes \u2764\uFE0F",
};
const char* const kEmojiTags[] = {
    "1\uFE0F\u20E3 first",
    "#\uFE0F\u20E3",
    "\u260E\uFE0F call",
    "\u261D\U0001F3FD",
    "\U0001F3F3\uFE0F\u200D\U0001F308 pride",
    "\u2764\uFE0F love",
};

// A private container and a journal index filled with the demonstration journal.
struct Journal {
    fs::path root;
    std::shared_ptr<VLJournalIndex> index;
    std::vector<std::shared_ptr<VLEntry>> rows;

    explicit Journal(bool emoji) {
        std::string pattern = (fs::temp_directory_path() / "vl-cell-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        auto container = std::make_shared<pf::Container>((root / "container").string());
        container->create();
        pf::Container::setCurrent(container);
        auto package = VLJournalPackageFile::initWithURL(
            pf::URL::fileURL((root / "Journal.vorlin").string(), true), true);
        auto store =
            VLJournalIndex::prepareStoreAtURL(pf::URL::fileURL((root / "Journal.sqlite").string()));
        index =
            VLJournalIndex::initWithPersistentStoreCoordinator(store, package, nullptr, nullptr);
        vldemo::DemoJournalOptions options;
        options.entryCount = kEntries;
        pf::Error error;
        std::vector<std::string> ids;
        if (!emoji) {
            auto journal = vldemo::writeDemoJournal(*index, options, &error);
            if (!journal)
                fail(error);
            ids = journal->entryIDs;
        } else {
            // The same entries with emoji at the head of the text and among the tags.
            auto photos = vldemo::loadDemoPhotos(options.photoDirectory, options.photoSide, &error);
            if (!photos)
                fail(error);
            vldemo::DemoEntryMaker maker(options.seed, std::move(*photos), options.photoFraction);
            const double newest = options.newest.timeIntervalSinceReferenceDate();
            for (size_t i = 0; i < kEntries; ++i) {
                auto entry = maker.makeEntry(pf::Date(newest - double(i) * 86400));
                const size_t lines = std::size(kEmojiLines), tags = std::size(kEmojiTags);
                entry->setString(std::string(kEmojiLines[i % lines]) + "\n" + entry->string());
                std::vector<std::string> named = {kEmojiTags[i % tags], kEmojiTags[(i + 1) % tags]};
                for (const std::string& tag : entry->tags().value_or(std::vector<std::string>{}))
                    named.push_back(tag);
                entry->setTags(named);
                if (!index->saveEntryFile(*entry, &error))
                    fail(error);
                ids.push_back(entry->uuid());
            }
        }
        for (const std::string& uuid : ids) {
            rows.push_back(index->entryWithUuid(uuid));
        }
    }
    [[noreturn]] static void fail(const pf::Error& error) {
        std::fprintf(stderr, "%s: %s\n", error.localizedDescription.c_str(),
                     error.failureReason.c_str());
        std::abort();
    }
    ~Journal() {
        rows.clear();
        index.reset();
        pf::RunLoop::main()->runOnce(0);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void BM_EntryRowIntoView(benchmark::State& state) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    pf::ui::ensureQtApplication();
    Journal journal(state.range(0) != 0);
    auto cell = std::make_shared<EntryCellView>(pf::ui::TableViewCellStyle::Default, "Entry");
    cell->setFrame({0, 0, 320, EntryCellView::kRowHeight});
    std::vector<double> rows, sets, layouts;
    size_t next = 0;
    auto micros = [](auto from, auto to) {
        return std::chrono::duration<double, std::micro>(to - from).count();
    };
    for (auto _ : state) {
        const VLEntry& entry = *journal.rows[next];
        next = (next + 1) % journal.rows.size();
        auto start = std::chrono::steady_clock::now();
        cell->setJournalEntry(entry);
        auto filled = std::chrono::steady_clock::now();
        cell->layoutIfNeeded();
        auto laid = std::chrono::steady_clock::now();
        rows.push_back(micros(start, laid));
        sets.push_back(micros(start, filled));
        layouts.push_back(micros(filled, laid));
    }
    auto median = [](std::vector<double>& values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    };
    state.counters["median_us"] = median(rows);
    state.counters["p90_us"] = rows.empty() ? 0 : rows[rows.size() * 9 / 10];
    state.counters["set_us"] = median(sets);
    state.counters["layout_us"] = median(layouts);
    vlbench::smokeCheck(
        cell->uuid() ==
            journal.rows[(next + journal.rows.size() - 1) % journal.rows.size()]->uuid().value_or(
                ""),
        "the row shows the entry it was given last");
}
BENCHMARK(BM_EntryRowIntoView)
    ->ArgName("emoji")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(vlbench::sized<int64_t>(1000, 20))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
