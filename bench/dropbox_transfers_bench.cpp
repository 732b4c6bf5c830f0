// The Dropbox engine's transfers over loopback against the fake storage service (in a child
// process): a first sync of 5,000 server-only 2 KB entries end to end, downloads and uploads
// of 2 KB entries and of 1.5 MB photos, and queueing thousands of uploads (held at the server)
// to show that the queue's cost per file does not grow with its length. Photos also go through
// the bare REST client, as many at a time as the engine allows ("bare_MB_per_s"): the ceiling
// that loopback and the fake set, against which the engine's own cost shows.
#include <benchmark/benchmark.h>

#include "bench/DropboxBenchEngine.h"
#include "bench/Smoke.h"

VLBENCH_COUNT_HEAP

namespace {

vlbench::ForkedStorageService* gFake = nullptr;
constexpr size_t kEntryBytes = 2048;
const size_t kPhotoBytes = vlbench::sized<size_t>(1536 * 1024, 64 * 1024);

size_t localFiles(const vlbench::DropboxBenchEngine& e, const char* folder) {
    auto names = pf::FileManager::contentsOfDirectory(e.documents() + "/Journal.vorlin/" + folder);
    return names ? names->size() : 0;
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "not done: %s\n", what);
        std::abort();
    }
}

// The REST client alone moves the same files, `window` at a time; answers the seconds.
class BareTransfers : public DBRestClientDelegate {
  public:
    explicit BareTransfers(const vlbench::DropboxBenchEngine& e)
        : client_(DBRestClient::initWithSession(e.session())) {
        client_->setDelegate(this);
        optional.loadedFileContentTypeMetadata = [this](C, S, S, const DBMetadataPtr&) { ++done_; };
        optional.uploadedFileMetadata = [this](C, S, S, const DBMetadataPtr&) { ++done_; };
    }
    void loadFileFailedWithError(C, E) override { ++failed_; }
    void uploadFileFailedWithError(C, E) override { ++failed_; }

    double run(int files, int window, const std::function<void(DBRestClient&, int)>& start) {
        auto began = std::chrono::steady_clock::now();
        int started = 0;
        vlbench::DropboxBenchEngine::waitFor(
            [&] {
                while (started < files && started - done_ - failed_ < window) {
                    start(*client_, started++);
                }
                return done_ + failed_ == files;
            },
            "the bare transfers");
        check(failed_ == 0, "every bare transfer");
        return vlbench::secondsSince(began);
    }

  private:
    std::unique_ptr<DBRestClient> client_;
    int done_ = 0;
    int failed_ = 0;
};

std::string serverPath(int i, bool photo) {
    return vlbench::ForkedStorageService::journalPath(i, photo);
}

// Server-only files come down; answers the seconds of the delta pass and of the downloads.
std::pair<double, double> syncDown(vlbench::DropboxBenchEngine& e) {
    auto start = std::chrono::steady_clock::now();
    e.start();
    e.waitForPass();
    double pass = vlbench::secondsSince(start);
    e.waitFor([&] { return e.transfersDone(); }, "the downloads");
    return {pass, vlbench::secondsSince(start) - pass};
}

// Local-only files go up; answers the seconds of the uploads after the pass.
double syncUp(vlbench::DropboxBenchEngine& e) {
    e.start();
    e.waitForPass();
    auto start = std::chrono::steady_clock::now();
    e.waitFor([&] { return e.transfersDone(); }, "the uploads");
    return vlbench::secondsSince(start);
}

void FirstSyncEndToEnd(benchmark::State& state) {
    int files = static_cast<int>(state.range(0));
    std::pair<double, double> took;
    for (auto _ : state) {
        vlbench::DropboxBenchEngine e(gFake->reset(files, kEntryBytes));
        took = syncDown(e);
        check(localFiles(e, "entries") == static_cast<size_t>(files), "every entry came down");
    }
    state.counters["total_s"] = took.first + took.second;
    state.counters["delta_s"] = took.first;
    state.counters["downloads_per_s"] = files / took.second;
}
BENCHMARK(FirstSyncEndToEnd)
    ->ArgsProduct(vlbench::sizes({5000}, 10))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void UploadEntries(benchmark::State& state) {
    int files = static_cast<int>(state.range(0));
    double seconds = 0;
    for (auto _ : state) {
        vlbench::DropboxBenchEngine e(gFake->reset(0, 0));
        e.writeLocalFiles(files, kEntryBytes);
        seconds = syncUp(e);
        check(gFake->fileCount().first == static_cast<size_t>(files), "every entry went up");
    }
    state.counters["uploads_per_s"] = files / seconds;
}
BENCHMARK(UploadEntries)
    ->ArgsProduct(vlbench::sizes({500}, 5))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

double megabytesPerSecond(int photos, double seconds) {
    return photos * static_cast<double>(kPhotoBytes) / 1e6 / seconds;
}

void DownloadPhotos(benchmark::State& state) {
    int photos = static_cast<int>(state.range(0));
    double seconds = 0;
    double bare = 0;
    for (auto _ : state) {
        vlbench::DropboxBenchEngine e(gFake->reset(0, 0, photos, kPhotoBytes));
        seconds = syncDown(e).second;
        check(localFiles(e, "photos") == static_cast<size_t>(photos), "every photo came down");
        std::string folder = e.documents() + "/bare";
        pf::FileManager::createDirectory(folder, true);
        bare = BareTransfers(e).run(
            photos, VLDropboxSync::kMaxDownloads, [&](DBRestClient& client, int i) {
                client.loadFile(serverPath(i, true), folder + "/" + std::to_string(i));
            });
    }
    state.counters["MB_per_s"] = megabytesPerSecond(photos, seconds);
    state.counters["bare_MB_per_s"] = megabytesPerSecond(photos, bare);
}
BENCHMARK(DownloadPhotos)
    ->ArgsProduct(vlbench::sizes({40}, 2))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void UploadPhotos(benchmark::State& state) {
    int photos = static_cast<int>(state.range(0));
    double seconds = 0;
    double bare = 0;
    for (auto _ : state) {
        vlbench::DropboxBenchEngine e(gFake->reset(0, 0));
        e.writeLocalFiles(0, 0, photos, kPhotoBytes);
        seconds = syncUp(e);
        check(gFake->fileCount().second == photos * kPhotoBytes, "every photo went up");
        bare = BareTransfers(e).run(photos, 1, [&](DBRestClient& client, int i) {
            // The same files again, beside the engine's.
            std::string local = e.documents() + serverPath(i + 1000000, true);
            client.uploadFile(std::to_string(i) + ".jpg", "/bare", std::nullopt, local);
        });
    }
    state.counters["MB_per_s"] = megabytesPerSecond(photos, seconds);
    state.counters["bare_MB_per_s"] = megabytesPerSecond(photos, bare);
}
BENCHMARK(UploadPhotos)
    ->ArgsProduct(vlbench::sizes({40}, 2))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The first pass finds every local file and queues it; the one upload started waits at the
// server, so the figure is the queueing alone.
void QueueUploads(benchmark::State& state) {
    int files = static_cast<int>(state.range(0));
    double seconds = 0;
    for (auto _ : state) {
        vlbench::DropboxBenchEngine e(gFake->reset(0, 0));
        gFake->hold("/1/files_put/");
        e.writeLocalFiles(files, kEntryBytes);
        auto start = std::chrono::steady_clock::now();
        e.start();
        e.waitForPass();
        e.waitFor([&] { return e.engine->uploadCount() == static_cast<uint32_t>(files); },
                  "every file queued");
        seconds = vlbench::secondsSince(start);
        gFake->hold("");
    }
    state.counters["queue_s"] = seconds;
    state.counters["us_per_file"] = seconds * 1e6 / files;
}
BENCHMARK(QueueUploads)
    ->ArgsProduct(vlbench::sizes({2500, 5000, 10000}, 10))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    vlbench::ForkedStorageService fake;  // first, before any thread
    gFake = &fake;
    return vlbench::runBenchmarks(argc, argv);
}
