// Dropbox sync state: case-insensitive record lookups in stores of 5,000 and 20,000 rows, and
// mapping 5,000 server-only paths of one folder (which should list the folder once). A smoke
// run takes 20 rows, 50 lookups and 50 paths.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "VLCore/CoreData/Dropbox/VLDropboxStateModel.h"
#include "VLCore/Sync/VLDropboxPathMapper.h"
#include "VLCore/Sync/VLDropboxSyncState.h"
#include "bench/Smoke.h"

namespace {

// Measures two costs of syncing against throwaway folders: finding stored records by path, and
// turning remote paths into local ones. Both benchmarks draw their paths from entryPath, where
// equal numbers give equal paths, so one can ask again for rows it stored and the other can keep
// local and remote files apart. Setup stays outside the timed loops.
const int kLookups = vlbench::sized(20000, 50);
const int kLocalFiles = vlbench::sized(1000, 10);
const int kServerPaths = vlbench::sized(5000, 50);

// Formats four 8-digit hex groups, 32 characters plus the terminator, which fills id exactly. The
// last group is i itself, so different numbers never share a path. The unsigned multiplication
// wraps: i = 1 gives DB000001 9E3779B1 0000BEEE 00000001, without the spaces.
std::string entryPath(int i) {
    char id[33];
    std::snprintf(id, sizeof id, "%08X%08X%08X%08X", 0xDB000000u + i, i * 2654435761u, 0xBEEFu ^ i,
                  i);
    return std::string("/Journal.vorlin/entries/") + id + ".vlentry";
}

// Flips each letter on the low bit of a random draw; digits and punctuation stay and consume no
// draw.
std::string randomCase(std::string s, std::mt19937& random) {
    for (char& c : s) {
        if (std::isalpha(static_cast<unsigned char>(c)) && (random() & 1)) {
            c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
        }
    }
    return s;
}

struct TempFolder {
    std::string path;
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vl-sync-bench-XXXXXX");
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

void BM_CaseInsensitiveLookups(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    TempFolder folder;
    // Declared after folder, so it is destroyed first, before the directory holding its store is
    // deleted.
    VLDropboxSyncState sync(VLDropboxStateStore::prepareStoreAtURL(folder.path + "/Dropbox.db"));
    sync.context()->performAndWait([&] {
        for (int i = 0; i < rows; ++i) {
            auto record = VLDropboxFileState::insertInManagedObjectContext(sync.context());
            record->setRemotePath(entryPath(i));
            record->setRemoteRev("r" + std::to_string(i));
        }
        sync.save();
        // Drops the inserted objects after the save, so the lookups do not start with them still
        // held by the context.
        sync.context()->reset();
    });
    // The fixed seed repeats the same rows and letter cases in each run.
    std::mt19937 random(7);
    std::vector<std::string> asked;
    for (int n = 0; n < kLookups; ++n) {
        asked.push_back(randomCase(entryPath(static_cast<int>(random() % rows)), random));
    }
    for (auto _ : state) {
        size_t found = 0;
        sync.context()->performAndWait([&] {
            for (const std::string& path : asked) {
                // Starts null for each path, so a miss cannot count the previous hit.
                std::shared_ptr<VLDropboxFileState> record;
                sync.remoteStateWithPath(path, record);
                found += record != nullptr;
            }
        });
        if (found != asked.size()) {
            state.SkipWithError("a record was not found");
        }
    }
    // Rate divides the lookups by the time and invert flips the result: 20,000 lookups in 0.1 s
    // give 5 microseconds each.
    state.counters["per_lookup_us"] = benchmark::Counter(
        kLookups * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_CaseInsensitiveLookups)
    ->ArgsProduct(vlbench::sizes({5000, 20000}, 20))
    ->Unit(benchmark::kMillisecond);

void BM_MapServerOnlyPathsOfOneFolder(benchmark::State& state) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path + "/Journal.vorlin/entries");
    for (int i = 0; i < kLocalFiles; ++i) {
        // Local numbers start at 100000, above all the server numbers, so no requested path exists
        // on disk.
        std::FILE* f = std::fopen((folder.path + entryPath(100000 + i)).c_str(), "w");
        std::fclose(f);
    }
    size_t listings = 0;
    for (auto _ : state) {
        // A new mapper per iteration makes each one pay for its own listing and keeps the count
        // per iteration.
        VLDropboxPathMapper mapper(folder.path, "/", "Journal.vorlin");
        for (int i = 0; i < kServerPaths; ++i) {
            benchmark::DoNotOptimize(mapper.localPathFromRemotePath(entryPath(i)));
        }
        listings = mapper.folderListingCount();
    }
    state.counters["folder_listings"] = static_cast<double>(listings);
    vlbench::smokeCheck(listings == 1, "one listing of the folder");
}
BENCHMARK(BM_MapServerOnlyPathsOfOneFolder)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
