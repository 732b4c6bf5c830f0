// The journal index over generated packages of 1,000, 5,000 and 20,000 entries: a cold full
// refresh (empty index) against the time to just read and parse the same entry files, a warm
// full refresh (nothing changed) and the save of one entry through the index. A smoke run
// takes a package of 20 entries.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "bench/Baselines.h"
#include "bench/JournalPackageGenerator.h"
#include "bench/Smoke.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/PropertyList.h"

namespace {

namespace fs = std::filesystem;

// A private folder for the run, removed at exit.
struct Workspace {
    fs::path root;
    Workspace() {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a mutable
        // string of our own rather than a temporary or a literal.
        std::string pattern = (fs::temp_directory_path() / "vl-index-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        auto container = std::make_shared<pf::Container>((root / "container").string());
        container->create();
        // Packages and index folders are made beside this container under the same root, so
        // removing the root clears the whole run.
        pf::Container::setCurrent(container);
    }
    ~Workspace() {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Built on first use, so a run that filters out every benchmark creates no folder, and shared by
// all packages and indexes afterwards.
Workspace& workspace() {
    static Workspace w;
    return w;
}

// Generates the package for a size on its first request and hands out the same one afterwards, so
// benchmarks of equal size share their files on disk. The returned reference stays good while
// other sizes are added, because std::map never moves its elements and nothing here erases one.
const vlbench::GeneratedJournal& journal(size_t entries) {
    static std::map<size_t, vlbench::GeneratedJournal> journals;
    auto found = journals.find(entries);
    if (found == journals.end()) {
        vlbench::JournalPackageOptions plan;
        plan.entryCount = entries;
        pf::URL url = pf::URL::fileURL(
            (workspace().root / ("Journal" + std::to_string(entries) + ".vorlin")).string(), true);
        found = journals.emplace(entries, vlbench::generateJournalPackage(url, plan)).first;
    }
    return found->second;
}

bool pumpUntil(const std::function<bool()>& condition) {
    return pf::RunLoop::main()->runUntil(condition, 600);
}

// An index with a store and full-text index of its own over a generated package.
struct IndexUnderTest {
    fs::path folder;
    std::shared_ptr<VLSearchIndexQueue> searchQueue;
    std::shared_ptr<VLJournalIndex> index;

    // Each instance takes the next serial number for its folder (index1, index2 and so on), so its
    // store and full-text files start out empty even when the package was indexed before. Both
    // files are prepared before the queue and the index that work on them are created.
    explicit IndexUnderTest(const vlbench::GeneratedJournal& journal) {
        static int serial = 0;
        folder = workspace().root / ("index" + std::to_string(++serial));
        fs::create_directories(folder);
        auto store = VLJournalIndex::prepareStoreAtURL(
            pf::URL::fileURL((folder / "Journal.sqlite").string()));
        pf::URL ftsURL = pf::URL::fileURL((folder / "indexes" / "fts.db").string());
        VLSearchIndex::prepareIndexAtFileURL(ftsURL, false, nullptr);
        searchQueue = VLSearchIndexQueue::initWithIndexFileURL(ftsURL);
        index = VLJournalIndex::initWithPersistentStoreCoordinator(store, journal.package, nullptr,
                                                                   searchQueue);
    }
    ~IndexUnderTest() {
        // The order matters: the index goes first because it shares the search queue, then the
        // main loop gets one pass without waiting, then our own hold on the queue is dropped, and
        // only then are the files beneath them deleted.
        index.reset();  // ends and joins the indexing thread
        pf::RunLoop::main()->runOnce(0);
        searchQueue.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // A full refresh until its last row has reached the store file.
    void fullRefresh() {
        index->performFullRefreshAndForceUpdate(false);
        // The refresh is still going when the call above returns, so the main loop is run until
        // the index reports idle; saving earlier could miss rows.
        pumpUntil([&] { return index->isIdle(); });
        // performAndWait blocks until the save has run, which puts its cost inside the caller's
        // measurement.
        index->managedObjectContext()->performAndWait(
            [&] { index->managedObjectContext()->save(); });
    }
};

double seconds(std::chrono::steady_clock::duration d) {
    // A double duration without a ratio counts in seconds, keeping the fraction: 1,500 ms gives
    // 1.5.
    return std::chrono::duration<double>(d).count();
}

// Reading and parsing every entry file as the index does, without indexing anything.
double readAndParseSeconds(const vlbench::GeneratedJournal& journal) {
    auto start = std::chrono::steady_clock::now();
    size_t read = 0;
    for (const std::string& id : journal.entryIDs) {
        // The comparison adds 1 for each entry that parsed and 0 for a null result, so the sum can
        // be checked against the number of IDs.
        read += VLJournalEntryFile::journalEntryByReadingEntry(id, journal.package) != nullptr;
    }
    if (read != journal.entryIDs.size()) {
        std::fprintf(stderr, "read only %zu of %zu entries\n", read, journal.entryIDs.size());
    }
    double took = seconds(std::chrono::steady_clock::now() - start);
    vlbench::smokeCheck(read == journal.entryIDs.size(), "every entry file read");
    return took;
}

void BM_ReadAndParse(benchmark::State& state) {
    // The package is fetched before the loop, so generating it on first use is not timed.
    const auto& j = journal(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(readAndParseSeconds(j));
    }
    state.counters["entries"] = static_cast<double>(j.entryIDs.size());
}

// Rounds of the bare read and parse, then a cold refresh on a fresh index; the ratio of the
// medians.
void BM_ColdFullRefresh(benchmark::State& state) {
    const auto& j = journal(static_cast<size_t>(state.range(0)));
    std::vector<double> refreshMs, readMs;
    for (auto _ : state) {
        state.PauseTiming();
        // This baseline runs while the benchmark's timer is paused and relies on its own clock.
        // Taking it in every round lets both medians come from the same stretch of machine load.
        readMs.push_back(readAndParseSeconds(j) * 1e3);
        auto subject = std::make_unique<IndexUnderTest>(j);
        state.ResumeTiming();
        // The library's timer yields only a total over the rounds, so each round is also timed by
        // hand to have values for a median.
        auto start = std::chrono::steady_clock::now();
        subject->fullRefresh();
        refreshMs.push_back(seconds(std::chrono::steady_clock::now() - start) * 1e3);
        state.PauseTiming();
        if (vlbench::smoke()) {
            // With no year given, the count covers the whole journal.
            vlbench::smokeCheck(
                subject->index->entryCountForYear(std::nullopt, false) == j.entryIDs.size(),
                "every entry indexed");
        }
        // Joining the indexing thread and deleting the folder happen while the timer is paused. It
        // must run again before the round ends, since the next one opens with PauseTiming, which
        // expects a running timer.
        subject.reset();
        state.ResumeTiming();
    }
    state.counters["read_parse_ms"] = vlbench::median(readMs);
    // Medians of 600 ms for the refresh and 200 ms for the read would give a ratio of 3.
    state.counters["ratio"] = vlbench::median(refreshMs) / vlbench::median(readMs);
    vlbench::printRatio("cold refresh of " + std::to_string(j.entryIDs.size()) + " entries",
                        refreshMs, readMs, "bare read and parse");
}

void BM_WarmFullRefresh(benchmark::State& state) {
    const auto& j = journal(static_cast<size_t>(state.range(0)));
    IndexUnderTest subject(j);
    // This untimed refresh fills the index; the timed ones reuse the same index and find the
    // package unchanged.
    subject.fullRefresh();
    for (auto _ : state) {
        subject.fullRefresh();
    }
    state.counters["entries"] = static_cast<double>(j.entryIDs.size());
}

void BM_SingleSave(benchmark::State& state) {
    const auto& j = journal(static_cast<size_t>(state.range(0)));
    IndexUnderTest subject(j);
    subject.fullRefresh();
    size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The index wraps round at the end of the list. A full run's 200 rounds over 5,000 entries
        // edit 200 different ones, so no text grows by more than one line within a run.
        const std::string& id = j.entryIDs[next++ % j.entryIDs.size()];
        auto file = subject.index->fileForUuid(id);
        // Loading the file and changing its text stay outside the timing; the change gives the
        // save new text to store and index.
        file->setString(file->string() + "\n\nOne more line written in the editor.");
        state.ResumeTiming();
        if (!subject.index->saveEntryFile(*file)) {
            state.SkipWithError("save failed");
        }
        state.PauseTiming();
        // The package watcher's refresh of the same entry runs outside the measurement.
        pumpUntil([&] { return subject.index->isIdle(); });
        pf::RunLoop::main()->runOnce(0);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ReadAndParse)
    ->ArgsProduct(vlbench::sizes({1000, 5000, 20000}, 20))
    ->Unit(benchmark::kMillisecond);
// The round count is fixed because each round builds and tears down a whole index: five give the
// medians something to work on, and a smoke run makes do with one.
BENCHMARK(BM_ColdFullRefresh)
    ->ArgsProduct(vlbench::sizes({1000, 5000, 20000}, 20))
    ->Iterations(vlbench::sized(5, 1))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmFullRefresh)
    ->ArgsProduct(vlbench::sizes({1000, 5000, 20000}, 20))
    ->Iterations(vlbench::sized(3, 1))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleSave)
    ->ArgsProduct(vlbench::sizes({5000}, 20))
    ->Iterations(vlbench::sized(200, 1))
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The BENCHMARK lines above register their functions during static initialisation, so they are
    // all known by the time this runs.
    return vlbench::runBenchmarks(argc, argv);
}
