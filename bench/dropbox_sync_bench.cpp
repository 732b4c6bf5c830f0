// Delta passes of the Dropbox engine from the fake storage service in pages of 2,000, no local
// files (their downloads held back): into an empty state store, then the same entries again into
// the full one. Each pass's time and the peak heap it needed above what was live before it
// ("peak_MB"; the fake's own copy of the change list is part of it on the first pass).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "VLCore/CoreData/Dropbox/VLDropboxStateModel.h"
#include "VLCore/Sync/VLDropboxSync.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/fakes/StorageService.h"

namespace {

std::atomic<size_t> gLive{0};
std::atomic<size_t> gPeak{0};

void noteAllocation(void* p) {
    size_t live = gLive += malloc_usable_size(p);
    size_t peak = gPeak.load();
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
}

}  // namespace

void* operator new(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) {
        throw std::bad_alloc();
    }
    noteAllocation(p);
    return p;
}

void operator delete(void* p) noexcept {
    if (p) {
        gLive -= malloc_usable_size(p);
        std::free(p);
    }
}

void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}

namespace {

struct Fixture {
    std::string base;
    std::shared_ptr<pf::Container> previous;
    vltest::StorageService service;
    std::shared_ptr<DBSession> session;
    std::shared_ptr<VLDropboxSync> engine;

    explicit Fixture(int files) {
        std::string pattern = std::filesystem::temp_directory_path() / "vl-dropbox-bench-XXXXXX";
        base = ::mkdtemp(pattern.data());
        auto container = std::make_shared<pf::Container>(base + "/container");
        container->create();
        previous = pf::Container::setCurrent(container);
        std::string url = "http://127.0.0.1:" + std::to_string(service.fixture().port());
        pf::UserDefaults::standard()->setObject("DBAPIBaseURL", url);
        pf::UserDefaults::standard()->setObject("DBContentBaseURL", url);
        const auto& c = service.credentials();
        session = std::make_shared<DBSession>(c.consumerKey, c.consumerSecret, "sandbox");
        session->setAccessToken(c.token, c.tokenSecret, "1234");
        service.setPageSize(2000);
        // Downloads wait: the figures are the delta passes'.
        service.holdRequests("/1/files/");
        for (int i = 0; i < files; ++i) {
            char id[40];
            std::snprintf(id, sizeof id, "%08X%08X%016X", 0x9e3779b9u * (i + 1), i, i * 7);
            bool photo = i % 4 == 3;
            service.putFile(std::string("/Journal.vorlin/") + (photo ? "photos/" : "entries/") +
                                id + (photo ? ".jpg" : ".vlentry"),
                            "x");
        }
        auto store =
            VLDropboxStateStore::prepareStoreAtURL(container->documentsPath() + "/Dropbox.db");
        engine = VLDropboxSync::initWithPersistentStoreCoordinator(
            store, pf::URL::fileURL(container->documentsPath(), true), session, "/",
            "Journal.vorlin");
    }
    ~Fixture() {
        service.holdRequests("");
        engine->stopSync();
        engine.reset();
        pf::Container::setCurrent(previous);
        std::filesystem::remove_all(base);
    }
    // Waits for the pass under way (or about to start) to end.
    void waitForPass() {
        auto main = pf::RunLoop::main();
        main->runUntil([&] { return engine->refreshInProgress(); }, 60);
        if (!main->runUntil([&] { return !engine->refreshInProgress(); }, 600)) {
            std::fprintf(stderr, "the pass did not end\n");
            std::abort();
        }
    }
};

void DeltaPass(benchmark::State& state) {
    int files = static_cast<int>(state.range(0));
    double emptySeconds = 0;
    double fullSeconds = 0;
    size_t emptyPeak = 0;
    size_t fullPeak = 0;
    for (auto _ : state) {
        Fixture f(files);
        size_t baseline = gLive.load();
        gPeak = baseline;
        auto start = std::chrono::steady_clock::now();
        f.waitForPass();
        emptySeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        emptyPeak = gPeak.load() - baseline;

        f.service.repeatAllChanges();
        baseline = gLive.load();
        gPeak = baseline;
        start = std::chrono::steady_clock::now();
        f.engine->performRefreshAfterDelay(0);
        f.waitForPass();
        fullSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fullPeak = gPeak.load() - baseline;
        if (f.engine->downloadCount() < static_cast<uint32_t>(files)) {
            std::fprintf(stderr, "%u downloads queued of %d\n", f.engine->downloadCount(), files);
            std::abort();
        }
    }
    state.counters["empty_store_s"] = emptySeconds;
    state.counters["full_store_s"] = fullSeconds;
    state.counters["empty_peak_MB"] = static_cast<double>(emptyPeak) / 1e6;
    state.counters["full_peak_MB"] = static_cast<double>(fullPeak) / 1e6;
}
BENCHMARK(DeltaPass)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
