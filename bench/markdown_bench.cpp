// Markdown engine throughput on the entry path (Markdown with the entry configuration, then
// smart punctuation) against a plain byte scan of the same input, in interleaved rounds: a
// 1 MB journal document, and the pathological corpus at 100 KB per document.
//
// The baseline reads every byte and writes it out once: it finds each line end with memchr
// and copies the line to an output buffer, the least work any renderer of the text must do.
// Printed per document: medians of the engine and of the baseline, their ratio, the engine's
// MB/s and its median time on the processor; then the journal document's ratio line.
// Arguments: [rounds] (default 21) [part of the names to run]. A smoke run takes one round over
// 16 KB and 2 KB documents.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/Baselines.h"
#include "bench/Smoke.h"
#include "tests/markdown/src/corpus.h"

namespace {

using vlbench::EntryEngine;
using clock_type = std::chrono::steady_clock;

// The baseline: every line found with memchr and copied out; returns the bytes written.
size_t byte_scan(const std::string& text, std::string& out) {
    out.clear();
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* next = eol ? eol + 1 : end;
        out.append(p, next);
        p = next;
    }
    return out.size();
}

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Wall time of `work`; its time on the processor is added to `cpu_ms` when given, which on a
// loaded machine tells the work from the time spent waiting for a core.
template <typename Work>
double time_ms(Work work, std::vector<double>* cpu_ms = nullptr) {
    double cpu_start = cpu_ms ? thread_cpu_ms() : 0;
    auto start = clock_type::now();
    benchmark::DoNotOptimize(work());
    double wall = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    if (cpu_ms) {
        cpu_ms->push_back(thread_cpu_ms() - cpu_start);
    }
    return wall;
}

struct document {
    std::string name;
    const std::string* text;
    std::vector<double> engine_ms, baseline_ms, engine_cpu_ms;
};

void print(const document& doc) {
    double engine = vlbench::median(doc.engine_ms);
    double baseline = vlbench::median(doc.baseline_ms);
    double mb = static_cast<double>(doc.text->size()) / 1e6;
    std::printf("%-34s %8.1f KB %9.3f ms %9.3f ms %8.1fx %9.1f MB/s %9.3f ms\n", doc.name.c_str(),
                static_cast<double>(doc.text->size()) / 1e3, engine, baseline,
                baseline > 0 ? engine / baseline : 0.0, engine > 0 ? mb / (engine / 1e3) : 0.0,
                vlbench::median(doc.engine_cpu_ms));
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : vlbench::sized(21, 1);
    const std::string journal = mdtest::journal_document(vlbench::sized(1 << 20, 16 << 10));
    const auto corpus = mdtest::pathological_corpus(vlbench::sized(100000, 2000));
    std::vector<document> docs;
    std::string only = argc > 2 ? argv[2] : "";
    auto add = [&](const std::string& name, const std::string* text) {
        if (name.find(only) != std::string::npos) {
            docs.push_back({name, text, {}, {}, {}});
        }
    };
    add("journal document", &journal);
    for (const auto& entry : corpus) {
        add(entry.first, &entry.second);
    }

    std::printf("load average before: %s\n", vlbench::loadAverage().c_str());
    EntryEngine engine;
    std::string out;
    for (int round = 0; round < rounds; ++round) {
        for (document& doc : docs) {
            doc.engine_ms.push_back(
                time_ms([&] { return engine.render(*doc.text); }, &doc.engine_cpu_ms));
            doc.baseline_ms.push_back(time_ms([&] { return byte_scan(*doc.text, out); }));
        }
    }
    if (vlbench::smoke()) {
        vlbench::smokeCheck(engine.render(journal) > journal.size() / 2, "a page of the journal");
    }
    std::printf("load average after:  %s\n", vlbench::loadAverage().c_str());
    std::printf("medians of %d interleaved rounds; baseline: memchr line scan and copy\n", rounds);
    std::printf("%-34s %11s %12s %12s %9s %14s %12s\n", "document", "size", "engine", "baseline",
                "ratio", "engine", "engine cpu");
    double worst = 0, worst_cpu = 0;
    for (const document& doc : docs) {
        print(doc);
        if (doc.text != &journal) {
            worst = std::max(worst, vlbench::median(doc.engine_ms));
            worst_cpu = std::max(worst_cpu, vlbench::median(doc.engine_cpu_ms));
        }
    }
    std::printf("slowest %zu KB pathological document: %.3f ms (on the processor %.3f ms)\n",
                corpus.front().second.size() / 1000, worst, worst_cpu);
    if (!docs.empty() && docs.front().text == &journal) {
        vlbench::printRatio("Markdown engine on the journal document", docs.front().engine_ms,
                            docs.front().baseline_ms, "memchr line scan and copy");
    }
    return 0;
}
