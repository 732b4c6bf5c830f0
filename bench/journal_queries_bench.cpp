// The entry list's two heavy questions over generated journals of 5,000 and 20,000 entries:
// the first fetch of the month-sectioned timeline, and a full-text search while the user types
// (2- and 4-character prefixes, a common word), end to end as the list runs it: a search
// operation with the list's order, filter and sections, on an operation queue, until its
// delegate hears of the results; and the reader's neighbours of an entry. A smoke run takes a
// journal of 30 entries.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "VLCore/Model/VLSearchOperation.h"
#include "bench/Baselines.h"
#include "bench/JournalPackageGenerator.h"
#include "bench/Smoke.h"
#include "platform/coredata/FetchedResultsController.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Container.h"

namespace {

// A generated package indexed once by the journal index itself (rows, tags, full text). With
// VL_QUERIES_BENCH_DIR set, the journals are kept there and reused by later runs.
struct Journal {
    std::filesystem::path folder;
    bool keep = false;
    std::shared_ptr<pf::Container> container;
    std::shared_ptr<VLSearchIndexQueue> searchQueue;
    std::shared_ptr<VLJournalIndex> index;
    pf::URL ftsURL;

    explicit Journal(size_t entries) {
        if (const char* kept = std::getenv("VL_QUERIES_BENCH_DIR")) {
            folder = std::filesystem::path(kept) / std::to_string(entries);
            keep = true;
        } else {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "vl-queries-bench-XXXXXX").string();
            folder = ::mkdtemp(pattern.data());
        }
        bool built = std::filesystem::exists(folder / "built");
        container = std::make_shared<pf::Container>((folder / "container").string());
        container->create();
        pf::Container::setCurrent(container);

        pf::URL packageURL = pf::URL::fileURL(container->documentsPath() + "/Journal.vorlin", true);
        std::shared_ptr<VLJournalPackageFile> package;
        if (built) {
            package = VLJournalPackageFile::initWithURL(packageURL, false);
        } else {
            vlbench::JournalPackageOptions plan;
            plan.entryCount = entries;
            package = vlbench::generateJournalPackage(packageURL, plan).package;
        }

        pf::Error error;
        auto store = VLJournalIndex::prepareStoreAtURL(
            pf::URL::fileURL(container->documentsPath() + "/Journal.sqlite"), &error);
        ftsURL = pf::URL::fileURL(container->applicationSupportPath() + "/indexes/fts.db");
        VLSearchIndex::prepareIndexAtFileURL(ftsURL, false, &error);
        searchQueue = VLSearchIndexQueue::initWithIndexFileURL(ftsURL);
        index = VLJournalIndex::initWithPersistentStoreCoordinator(store, package, nullptr,
                                                                   searchQueue);
        if (!built) {
            index->performFullRefreshAndForceUpdate(false);
            auto loop = pf::RunLoop::main();
            loop->runUntil([&] { return index->isIdle(); }, 3600);
            loop->runUntil([&] { return !index->managedObjectContext()->hasChanges(); }, 60);
            index->managedObjectContext()->save();
            searchQueue->inSearchIndex(
                [](VLSearchIndex& fts) { fts.optimizeAndReturnError(nullptr); });
            std::ofstream((folder / "built").string()) << entries << "\n";
        }
    }

    ~Journal() {
        index.reset();  // ends and joins the indexing thread
        searchQueue.reset();
        if (!keep) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
};

Journal& journal(size_t entries) {
    static std::map<size_t, std::unique_ptr<Journal>> journals;
    auto& slot = journals[entries];
    if (!slot) {
        slot = std::make_unique<Journal>(entries);
    }
    return *slot;
}

// The first fetch of the whole timeline, sectioned by month. Cold: the screens' context
// holds no rows yet (as after launch); warm: the rows are registered in it already.
void TimelineFetch(benchmark::State& state, bool cold) {
    Journal& j = journal(static_cast<size_t>(state.range(0)));
    auto context = j.index->managedObjectContext();
    size_t sections = 0, rows = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            context->reset();
            pf::RunLoop::main()->runOnce(0);
            state.ResumeTiming();
        }
        auto controller = j.index->fetchedResultsControllerWithEntriesForYear(
            std::nullopt, std::nullopt, false, true);
        if (!controller->performFetch()) {
            state.SkipWithError("fetch failed");
            break;
        }
        sections = controller->sections().size();
        rows = controller->fetchedObjects().size();
        benchmark::DoNotOptimize(controller->sections().front().name());
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["sections"] = static_cast<double>(sections);
    vlbench::smokeCheck(rows == static_cast<size_t>(state.range(0)), "every entry in the timeline");
}

// The reader's question on every page it shows: the older and the newer neighbour of the
// newest, a middle and the oldest entry, asked of the screens' context as it stands.
void Neighbours(benchmark::State& state) {
    Journal& j = journal(static_cast<size_t>(state.range(0)));
    auto rows = j.index->allEntries();
    if (!rows || rows->size() < 3) {
        state.SkipWithError("no journal");
        return;
    }
    const std::vector<VLJournalIndex::EntryPtr> asked = {rows->front(), (*rows)[rows->size() / 2],
                                                         rows->back()};
    size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const auto& entry : asked) {
            found += j.index->entryAdjacentTo(entry, false) ? 1 : 0;
            found += j.index->entryAdjacentTo(entry, true) ? 1 : 0;
        }
    }
    // The newest has no newer neighbour and the oldest no older one.
    vlbench::smokeCheck(found == 4, "four neighbours of six");
}

// The store's part of the cold timeline fetch: the same request without the controller.
void TimelineStoreFetch(benchmark::State& state) {
    Journal& j = journal(static_cast<size_t>(state.range(0)));
    auto context = j.index->managedObjectContext();
    pf::FetchRequest request = j.index->baseFetchRequestInContext(context);
    for (auto _ : state) {
        state.PauseTiming();
        context->reset();
        pf::RunLoop::main()->runOnce(0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(context->executeFetchRequest(request));
    }
}

// The calendar's question for one month: the count of every day.
void MonthOfDayCounts(benchmark::State& state) {
    Journal& j = journal(static_cast<size_t>(state.range(0)));
    pf::Calendar calendar = pf::Calendar::current();
    pf::Date first = calendar.date({2013, 1, 1});
    size_t total = 0;
    for (auto _ : state) {
        total = 0;
        for (int day = 0; day < 31; ++day) {
            total += j.index->entryCountForDate(calendar.addingDays(day, first)).value_or(0);
        }
    }
    state.counters["entries"] = static_cast<double>(total);
}

class Waiter : public VLSearchOperationDelegate {
  public:
    void searchOperationDidComplete(VLSearchOperation&) override {
        std::lock_guard lock(mutex_);
        done_ = true;
        condition_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        condition_.wait(lock, [&] { return done_; });
        done_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool done_ = false;
};

// The bare baseline of a search: the full-text query for the same terms on a connection kept
// open, reading only each hit's docid.
class BareSearch {
  public:
    explicit BareSearch(const pf::URL& url) {
        sqlite3_open_v2(url.path().c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    }
    ~BareSearch() { sqlite3_close(db_); }
    size_t run(const std::string& query) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, "SELECT docid FROM entries WHERE entries.text MATCH ?", -1,
                           &statement, nullptr);
        sqlite3_bind_text(statement, 1, query.c_str(), -1, SQLITE_TRANSIENT);
        size_t rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            rows += sqlite3_column_int64(statement, 0) != 0;
        }
        sqlite3_finalize(statement);
        return rows;
    }

  private:
    sqlite3* db_ = nullptr;
};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The processor time all of the process's threads have used, in milliseconds: on a loaded
// machine it moves far less than the wall clock between rounds.
double processCPUMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// What the user typed, rewritten as the list does before searching; interleaved with the bare
// query, both medians printed.
void Search(benchmark::State& state, const char* typed) {
    Journal& j = journal(static_cast<size_t>(state.range(0)));
    auto list = j.index->fetchedResultsControllerWithEntriesForYear(std::nullopt, std::nullopt,
                                                                    false, true);
    std::string text(typed);
    std::string query =
        VLSearchIndex::stringByAppendingPrefixCharToCurrentTokenInSearchString(text, text.size());
    pf::OperationQueue queue("search", 1);
    auto waiter = std::make_shared<Waiter>();
    size_t hits = 0, sections = 0;
    BareSearch bare(j.ftsURL);
    std::vector<double> searchTimes, bareTimes, searchCPU, bareCPU;
    for (auto _ : state) {
        state.PauseTiming();
        auto bareStart = std::chrono::steady_clock::now();
        double bareCPUStart = processCPUMilliseconds();
        benchmark::DoNotOptimize(bare.run(query));
        bareCPU.push_back(processCPUMilliseconds() - bareCPUStart);
        bareTimes.push_back(millisecondsSince(bareStart));
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        double cpuStart = processCPUMilliseconds();
        auto op = VLSearchOperation::initWithSearchText(
            query, VLSearchIndex::initWithIndexFileURL(j.ftsURL), j.index);
        op->setResultSortDescriptors(list->fetchRequest().sortDescriptors);
        op->setFilterPredicate(list->fetchRequest().predicate);
        op->setSectionNameKeyPath(list->sectionNameKeyPath());
        op->setDelegate(waiter);
        queue.addOperation(op);
        waiter->wait();
        searchCPU.push_back(processCPUMilliseconds() - cpuStart);
        searchTimes.push_back(millisecondsSince(start));
        hits = op->fetchedObjectIDs()->size();
        sections = op->sections() ? op->sections()->size() : 0;
        state.PauseTiming();
        op->waitUntilFinished();
        op.reset();  // closes its connection, as the list does when the next search replaces it
        state.ResumeTiming();
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["sections"] = static_cast<double>(sections);
    state.counters["ratio"] = vlbench::median(searchTimes) / vlbench::median(bareTimes);
    // The same ratio in processor time (the waiting thread uses none), less moved by load.
    state.counters["cpu_ms"] = vlbench::median(searchCPU);
    state.counters["cpu_ratio"] = vlbench::median(searchCPU) / vlbench::median(bareCPU);
    // The quickest rounds: what the work costs when the machine leaves it alone.
    double quickest = *std::min_element(searchTimes.begin(), searchTimes.end());
    state.counters["min_ms"] = quickest;
    state.counters["min_ratio"] = quickest / *std::min_element(bareTimes.begin(), bareTimes.end());
    vlbench::printRatio(
        "search " + std::string(typed) + " in " + std::to_string(state.range(0)) + " entries",
        searchTimes, bareTimes, "bare FTS docid query");
}

// The pieces of one search, to see where its time goes: the full-text query on a fresh
// connection; the matching rows' IDs and dates fetched in the list's order, as the operation
// fetches them; the same plus each row's month section.
enum class SearchStep { FullText, Fetch, FetchAndSections };

void SearchByStep(benchmark::State& state, const char* typed, SearchStep step) {
    Journal& j = journal(static_cast<size_t>(state.range(0)));
    std::string text(typed);
    std::string query =
        VLSearchIndex::stringByAppendingPrefixCharToCurrentTokenInSearchString(text, text.size());
    auto fts = VLSearchIndex::initWithIndexFileURL(j.ftsURL);
    fts->openAndReturnError(nullptr);
    std::vector<std::string> ids = fts->uuidsForSearchString(query);
    pf::FetchRequest base = j.index->baseFetchRequestInContext(j.index->managedObjectContext());
    for (auto _ : state) {
        if (step == SearchStep::FullText) {
            auto fresh = VLSearchIndex::initWithIndexFileURL(j.ftsURL);
            fresh->openAndReturnError(nullptr);
            benchmark::DoNotOptimize(fresh->uuidsForSearchString(query));
            continue;
        }
        auto context = pf::ManagedObjectContext::make(
            pf::ConcurrencyType::Confinement,
            j.index->managedObjectContext()->persistentStoreCoordinator());
        pf::FetchRequest request = base;
        request.predicate = pf::Predicate::parse(
            "uuid IN %@", {pf::Value(pf::Value::Array(ids.begin(), ids.end()))});
        request.propertiesToFetch = {"creationDate"};
        auto rows = context->fetchObjectIDs(request);
        if (step == SearchStep::FetchAndSections) {
            for (const auto& row : *rows) {
                benchmark::DoNotOptimize(VLEntry::monthSectionForDate(row.values.front().date()));
            }
        }
        benchmark::DoNotOptimize(rows->size());
    }
    state.counters["hits"] = static_cast<double>(ids.size());
}

BENCHMARK_CAPTURE(TimelineFetch, cold, true)
    ->ArgsProduct(vlbench::sizes({5000, 20000}, 30))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(TimelineFetch, warm, false)
    ->ArgsProduct(vlbench::sizes({5000, 20000}, 30))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(TimelineStoreFetch)
    ->ArgsProduct(vlbench::sizes({5000, 20000}, 30))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Neighbours)
    ->ArgsProduct(vlbench::sizes({5000, 20000}, 30))
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(MonthOfDayCounts)
    ->ArgsProduct(vlbench::sizes({5000, 20000}, 30))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Search, prefix2_mo, "mo")
    ->ArgsProduct(vlbench::sizes({5000, 20000}, 30))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(21, 1))
    ->UseRealTime();
BENCHMARK_CAPTURE(Search, prefix4_morn, "morn")
    ->ArgsProduct(vlbench::sizes({5000, 20000}, 30))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(21, 1))
    ->UseRealTime();
// A selective search (a phrase found in a few dozen entries), for comparison.
BENCHMARK_CAPTURE(Search, phrase_cheese_bread, "\"cheese bread\"")
    ->ArgsProduct(vlbench::sizes({5000, 20000}, 30))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(21, 1))
    ->UseRealTime();
BENCHMARK_CAPTURE(Search, word_the, "the ")
    ->ArgsProduct(vlbench::sizes({5000, 20000}, 30))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(21, 1))
    ->UseRealTime();

BENCHMARK_CAPTURE(SearchByStep, fulltext_the, "the ", SearchStep::FullText)
    ->ArgsProduct(vlbench::sizes({5000, 20000}, 30))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(SearchByStep, fetch_the, "the ", SearchStep::Fetch)
    ->ArgsProduct(vlbench::sizes({5000, 20000}, 30))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(SearchByStep, fetch_sections_the, "the ", SearchStep::FetchAndSections)
    ->ArgsProduct(vlbench::sizes({5000, 20000}, 30))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
