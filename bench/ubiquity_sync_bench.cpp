// The iCloud monitor's main-thread work over a package of 5,000 journal files: counting and
// noting the query's results, and a whole query update (the batch after one status change,
// the query's refresh and the monitor's pass). A smoke run takes 20 files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Sync/VLUbiquitySync.h"
#include "bench/Smoke.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UbiquityContainer.h"

namespace {

const int kFiles = vlbench::sized(5000, 20);

// A container of its own with iCloud on and a package of `kFiles` files: 60 % in step, 20 %
// waiting to go up, 10 % coming down and 10 % still in the cloud.
struct Fixture {
    std::string base;
    std::shared_ptr<pf::Container> previous;
    pf::ScopedManualClock clock;
    std::shared_ptr<VLUbiquitySync> sync;
    std::vector<pf::URL> files;
    std::vector<pf::UbiquityItemStatus> statuses;  // as each file's was last set

    Fixture() {
        std::string pattern = std::filesystem::temp_directory_path() / "vl-ubiquity-bench-XXXXXX";
        base = ::mkdtemp(pattern.data());
        auto container = std::make_shared<pf::Container>(base + "/container");
        container->create();
        previous = pf::Container::setCurrent(container);
        pf::UbiquityContainer::setAvailable(true);
        auto root = *pf::UbiquityContainer::URLForUbiquityContainerIdentifier();
        auto package = VLJournalPackageFile::initWithURL(
            root.appendingPathComponent("Documents/Journal_vorlin", true), true);
        pf::FileManager::createDirectory(package->packageURL().path() + "/photos", true);
        for (int i = 0; i < kFiles; ++i) {
            char id[33];
            std::snprintf(id, sizeof id, "%08X%08X%08X%08X", 0xC1000000u + i, i * 2654435761u,
                          0xFEEDu ^ i, i);
            std::string name = i % 4 == 3 ? std::string("photos/") + id + ".jpg"
                                          : std::string("entries/") + id + ".vlentry";
            pf::URL url = package->packageURL().appendingPathComponent(name);
            pf::FileManager::writeFile(url.path(), "x");
            pf::UbiquityItemStatus status;
            int kind = i % 10;
            status.isUploaded = kind >= 2;
            status.isDownloaded = kind < 8;
            status.isDownloading = kind == 8;
            pf::UbiquityContainer::setItemStatus(url, status);
            files.push_back(url);
            statuses.push_back(status);
        }
        sync = VLUbiquitySync::initWithJournalFile(package);
        pf::RunLoop::main()->runUntil([&] { return !sync->entryQuery()->isGathering(); }, 60);
    }
    ~Fixture() {
        sync->stopSync();
        sync.reset();
        pf::Container::setCurrent(previous);
        std::filesystem::remove_all(base);
    }
};

void BM_ProcessFiles(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) {
        fixture.sync->processFiles();
        benchmark::DoNotOptimize(fixture.sync->downloadCount());
    }
    state.counters["results"] = static_cast<double>(fixture.sync->entryQuery()->resultCount());
    state.counters["downloads"] = fixture.sync->downloadCount();
    state.counters["uploads"] = fixture.sync->uploadCount();
}
BENCHMARK(BM_ProcessFiles)->Unit(benchmark::kMillisecond)->Iterations(vlbench::sized(200, 1));

// One file's status changes; the batch interval passes; the main loop runs the query's
// refresh and the monitor's pass.
void BM_UpdateAfterOneStatusChange(benchmark::State& state) {
    Fixture fixture;
    size_t n = 0;
    size_t updates = 0;
    auto observer = pf::NotificationCenter::defaultCenter().addObserver(
        pf::kMetadataQueryDidUpdateNotification, [&](const pf::Notification&) { ++updates; });
    for (auto _ : state) {
        state.PauseTiming();
        // Uploaded or not turns over, so that the query sees a change every time.
        size_t which = n++ % fixture.files.size();
        fixture.statuses[which].isUploaded = !fixture.statuses[which].isUploaded;
        pf::UbiquityContainer::setItemStatus(fixture.files[which], fixture.statuses[which]);
        fixture.clock->advance(VLUbiquitySync::kQueryBatchingInterval);
        state.ResumeTiming();
        while (pf::RunLoop::main()->runOnce(0)) {
        }
    }
    // Each iteration must have been a real update.
    state.counters["updates"] = static_cast<double>(updates);
    vlbench::smokeCheck(updates == static_cast<size_t>(state.iterations()),
                        "an update for every status change");
}
BENCHMARK(BM_UpdateAfterOneStatusChange)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vlbench::sized(200, 1));

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
