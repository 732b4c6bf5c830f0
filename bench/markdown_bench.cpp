// Markdown engine throughput on the entry path (Markdown with the entry configuration, then
// smart punctuation): a 1 MB journal document, and the pathological corpus at 100 KB per
// document, each on its own and all together.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/Baselines.h"
#include "tests/markdown/src/corpus.h"

namespace {

using vlbench::EntryEngine;

void run(benchmark::State& state, const std::vector<const std::string*>& documents) {
    EntryEngine engine;
    int64_t bytes = 0;
    for (const std::string* doc : documents) {
        bytes += static_cast<int64_t>(doc->size());
    }
    for (auto _ : state) {
        for (const std::string* doc : documents) {
            benchmark::DoNotOptimize(engine.render(*doc));
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

const std::string& journal() {
    static const std::string doc = mdtest::journal_document(1 << 20);
    return doc;
}

const std::vector<std::pair<std::string, std::string>>& corpus() {
    static const auto documents = mdtest::pathological_corpus(100000);
    return documents;
}

void BM_JournalDocument(benchmark::State& state) {
    run(state, {&journal()});
}
BENCHMARK(BM_JournalDocument)->Unit(benchmark::kMillisecond);

void BM_PathologicalCorpus(benchmark::State& state) {
    std::vector<const std::string*> documents;
    for (const auto& entry : corpus()) {
        documents.push_back(&entry.second);
    }
    run(state, documents);
}
BENCHMARK(BM_PathologicalCorpus)->Unit(benchmark::kMillisecond);

// One benchmark per pathological document, so that a slow case shows by name.
const bool registered = [] {
    for (const auto& entry : corpus()) {
        const std::string* doc = &entry.second;
        benchmark::RegisterBenchmark(("BM_Pathological/" + entry.first).c_str(),
                                     [doc](benchmark::State& state) { run(state, {doc}); })
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
