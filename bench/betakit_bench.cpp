// The beta kit's codecs at the rates its service exchanges need: decoding a 1 MB reply-like
// document and encoding it again (both at least 100 MB/s), and appending session-log entries,
// compaction included (at least 20,000 entries a second).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/Smoke.h"
#include "libBetaKit/BKSessionLog.h"
#include "libBetaKit/BetaKitJKSerializer.h"
#include "libBetaKit/BetaKitJSONDecoder.h"

namespace {

// About 1 MB (16 KB in a smoke run) shaped like a handshake reply: records with repeated keys, ids,
// text with escapes and non-ASCII characters, numbers of every kind, nested lists.
std::string replyDocument() {
    std::string json = "{\"status\":\"ok\",\"questions\":[";
    const size_t bytes = vlbench::sized<size_t>(1u << 20, 16u << 10);
    for (int i = 0; json.size() < bytes; ++i) {
        if (i) {
            json += ',';
        }
        json += "{\"id\":" + std::to_string(100000 + i) + ",\"kind\":\"" +
                (i % 3 ? "choice" : "text") + "\",\"title\":\"Question " + std::to_string(i) +
                ": how was the build? caf\xC3\xA9 \\\"quoted\\\" \\u00e9\\n\",\"weight\":" +
                std::to_string(i * 0.37) + ",\"required\":" + (i % 2 ? "true" : "false") +
                ",\"choices\":[\"good\",\"bad\",\"not sure\"],\"meta\":{\"created\":" +
                std::to_string(1700000000 + i) + ",\"hash\":\"" + std::to_string(i * 2654435761u) +
                "\",\"parent\":null}}";
    }
    return json + "]}";
}

const std::string& reply() {
    static const std::string document = replyDocument();
    return document;
}

void BM_DecodeReply(benchmark::State& state) {
    BetaKitJSONDecoder decoder;
    BKValue v;
    for (auto _ : state) {
        v = decoder.objectWithString(reply());
        if (!v) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(v);
        state.PauseTiming();  // freeing the document is the caller's cost, not the reader's
        v = BKValue();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply().size()));
}
BENCHMARK(BM_DecodeReply)->Unit(benchmark::kMillisecond);

void BM_EncodeReply(benchmark::State& state) {
    BKValue v = BetaKitJSONDecoder().objectWithString(reply());
    size_t bytes = 0;
    for (auto _ : state) {
        auto out = BetaKitJKSerializer::serializeObject(v, 0, 1, {}, nullptr);
        if (!out) {
            state.SkipWithError("encode failed");
            break;
        }
        bytes += out->size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_EncodeReply)->Unit(benchmark::kMillisecond);

void BM_AppendLogEntries(benchmark::State& state) {
    char folder[] = "/tmp/bk-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string base = std::string(folder) + "/session";
    auto entry = BKPackLogEntry("BetaKit: Checkpoint Passed - opened the entry editor after sync",
                                1700000000)
                     .value();
    for (auto _ : state) {
        if (BKAppendLogEntry(entry.data(), entry.size(), base) != 0) {
            state.SkipWithError("append failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AppendLogEntries)->MinTime(vlbench::minTime(2.0));

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
