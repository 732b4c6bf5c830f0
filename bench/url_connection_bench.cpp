// Loopback throughput of URL connections: 100 MB (1 MB in a smoke run) down (messages and file)
// and up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench/Smoke.h"
#include "platform/foundation/Container.h"
#include "platform/net/URLConnection.h"
#include "tests/fakes/HttpFixture.h"

namespace {

// Measures how fast URL connections move a payload over loopback: downloaded as messages,
// downloaded to a file, and uploaded from a file. The benchmarks share one payload file and the
// settings made by setup(), and each hands its request to run(). There every iteration starts one
// connection and blocks until the Sink, called back on a serial queue, reports the end. Downloads
// come from the HTTP fixture, while uploads go to a bare socket server on its own thread.
const size_t kSize = vlbench::sized<size_t>(100 << 20, 1 << 20);

// Counts bytes on a serial queue and signals the end.
struct Sink : pf::URLConnectionDelegate {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int64_t bytes = 0;
    int64_t sent = 0;
    bool failed = false;
    void didReceiveData(pf::URLConnection&, std::string_view data) override {
        bytes += data.size();
    }
    // The running total replaces the count instead of being added to it, unlike the chunks in
    // didReceiveData.
    void didWriteData(pf::URLConnection&, int64_t, int64_t total, int64_t) override {
        bytes = total;
    }
    void didSendBodyData(pf::URLConnection&, int64_t, int64_t total, int64_t) override {
        sent = total;
    }
    void didFinishLoading(pf::URLConnection&) override { end(false); }
    void didFinishDownloading(pf::URLConnection&, const std::string&) override { end(false); }
    void didFailWithError(pf::URLConnection&, const pf::Error&) override { end(true); }
    // Every ending, good or bad, comes through here. The counters are written without the lock;
    // taking it here, after the last of them, is what lets the thread in wait() read them
    // afterwards.
    void end(bool failure) {
        std::lock_guard lock(mutex);
        failed = failure;
        done = true;
        // Notified with the lock still held: the Sink is local to one iteration, so the waiter
        // must not return and destroy it before this call is done.
        ended.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        // The predicate covers a transfer that ended before the wait began, as well as spurious
        // wakeups.
        ended.wait(lock, [&] { return done; });
    }
};

struct Setup {
    std::string folder;
    std::string file;
    vltest::HttpFixture fixture;
    Setup() {
        folder = (std::filesystem::temp_directory_path() / "vorlin-bench-XXXXXX").string();
        if (!::mkdtemp(folder.data())) {
            std::abort();
        }
        pf::Container::setCurrent(std::make_shared<pf::Container>(folder + "/container"));
        pf::Container::current()->create();
        file = folder + "/payload.bin";
        std::string block(1 << 20, 'v');
        std::ofstream out(file, std::ios::binary);
        // Whole blocks only, so kSize must be a multiple of 1 MB for the byte check in run() to
        // hold: 104857600 / 1048576 gives 100 blocks, and a smoke run writes one.
        for (size_t i = 0; i < kSize / block.size(); ++i) {
            out << block;
        }
        // Flushes the payload to disk before the fixture is told to serve it.
        out.close();
        fixture.setRecordsBodies(false);
        fixture.answer("/down", vltest::Answer{.bodyFile = file});
        fixture.answer("/up", vltest::Answer{.body = "ok"});
        pf::URLConnection::Settings settings;
        settings.maximumInMemoryBodyLength = int64_t{1} << 30;
        pf::URLConnection::setSettings(settings);
    }
    ~Setup() { std::filesystem::remove_all(folder); }
};

Setup& setup() {
    // Built on the first call and kept, so the payload is written once per process.
    static Setup* s = new Setup;
    return *s;
}

void run(benchmark::State& state, const pf::URLRequest& request,
         pf::URLConnection::BodyDestination destination) {
    auto queue = pf::DispatchQueue::serial("bench.messages");
    for (auto _ : state) {
        Sink sink;
        auto connection =
            pf::URLConnection::start(request, &sink, pf::MessageTarget(queue), destination);
        sink.wait();
        // Returning here leaves the throughput unset, so a failed run reports no rate.
        if (sink.failed) {
            state.SkipWithError("transfer failed");
            return;
        }
        // A download leaves sent at 0, and an upload receives only the 2-byte "ok", so the larger
        // count is the payload's in either direction.
        vlbench::smokeCheck(std::max(sink.bytes, sink.sent) == static_cast<int64_t>(kSize),
                            "every byte moved");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Download100MB(benchmark::State& state) {
    pf::URLRequest request(*pf::URL::parse(setup().fixture.url("/down")));
    run(state, request, pf::URLConnection::BodyDestination::Messages);
}
// Wall time is used because the transfer runs on other threads while this one sleeps in wait().
BENCHMARK(BM_Download100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Download100MBToFile(benchmark::State& state) {
    pf::URLRequest request(*pf::URL::parse(setup().fixture.url("/down")));
    run(state, request, pf::URLConnection::BodyDestination::File);
}
BENCHMARK(BM_Download100MBToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// A bare sink for uploads: the fixture's server reads bodies 4 KB at a time and would measure
// itself rather than the client.
class UploadSink {
  public:
    UploadSink() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is still 0 at bind, so the kernel picks a free one; getsockname then writes it
        // back into address for url().
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        port_ = ntohs(address.sin_port);
        // serve() loops for the life of the process and uses this throughout, so an UploadSink
        // must never be destroyed.
        std::thread([this] { serve(); }).detach();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/up"; }

  private:
    void serve() {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            int fd = ::accept(listener_, nullptr, nullptr);
            std::string head;
            size_t end = std::string::npos;
            ssize_t n = 0;
            while (end == std::string::npos && (n = ::read(fd, buffer.data(), buffer.size())) > 0) {
                head.append(buffer.data(), n);
                // The whole head is searched after each read, since the blank line may be split
                // between two reads.
                end = head.find("\r\n\r\n");
            }
            size_t at = head.find("Content-Length: ");
            // 16 is the length of "Content-Length: "; stoull stops at the line's end. Without the
            // header no body is awaited.
            size_t expected = at == std::string::npos ? 0 : std::stoull(head.substr(at + 16));
            // The last read may already hold the start of the body: with 150 bytes read and the
            // blank line at 96, the body starts at 100 and 50 bytes count as received.
            size_t got = head.size() - (end == std::string::npos ? head.size() : end + 4);
            while (got < expected && (n = ::read(fd, buffer.data(), buffer.size())) > 0) {
                got += static_cast<size_t>(n);
            }
            // Each connection serves one request, hence "Connection: close"; the write leaves out
            // the array's terminating NUL.
            const char answer[] =
                "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            (void)!::write(fd, answer, sizeof answer - 1);
            ::close(fd);
        }
    }
    int listener_;
    int port_;
};

void BM_Upload100MB(benchmark::State& state) {
    static UploadSink* sink = new UploadSink;
    setup();
    pf::URLRequest request(*pf::URL::parse(sink->url()));
    request.setHTTPMethod("PUT");
    request.setHTTPBodyFile(setup().file);
    run(state, request, pf::URLConnection::BodyDestination::Messages);
}
BENCHMARK(BM_Upload100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
