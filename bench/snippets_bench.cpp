// The snippet kit's two figures: one keystroke's lookup (5,000 snippets in 20 groups, a
// 40-character key log) and the macro scan of a 2 KB snippet holding 20 codes.
// A smoke run uses 200 snippets in 4 groups.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/Smoke.h"
#include "kits/snippets/SNXDelegateController.h"
#include "kits/snippets/SNXSnippet.h"
#include "kits/snippets/SNXSnippetGroup.h"
#include "kits/snippets/SNXSnippetsController.h"
#include "platform/foundation/Calendar.h"

namespace {

std::shared_ptr<snx::SNXSnippetsController> makeStore(int snippets, int groups) {
    auto store = std::make_shared<snx::SNXSnippetsController>();
    snx::SNXSnippetsController::setSnippetsController(store);
    for (int g = 0; g < groups; ++g) {
        auto group = store->createAndAddNewGroup();
        group->expandAfterMode = static_cast<uint32_t>(g % 3);
        for (int i = g; i < snippets; i += groups) {
            auto s = snx::SNXSnippet::create();
            // Abbreviations of 2 to 9 characters, both cases, a third case-agnostic.
            std::string abbreviation = (i % 2 ? "q" : "Z") + std::to_string(i * 7919 % 100000);
            abbreviation.resize(2 + i % 8, 'x');
            s->setSnippetAbbreviationMode(i % 3);
            s->setAbbreviation(abbreviation);
            s->setPlainText("expansion " + std::to_string(i));
            group->appendSnippet(s);
        }
    }
    return store;
}

void BM_KeystrokeLookup(benchmark::State& state) {
    pf::ScopedCalendarSettings calendar("en_US", "Europe/Berlin");
    auto store = makeStore(vlbench::sized(5000, 200), vlbench::sized(20, 4));
    // What a person typed since the last reset: no snippet ends it, so every group looks
    // through every suffix it can hold.
    const std::string keyLog = "Dear Anna, thanks for the photos from Su";
    static_assert(sizeof("Dear Anna, thanks for the photos from Su") - 1 == 40);
    size_t found = 0;
    for (auto _ : state) {
        auto matches = store->snippetsForAbbreviation(keyLog);
        found += matches.size();
        benchmark::DoNotOptimize(matches);
    }
    vlbench::smokeCheck(found == 0, "the key log matches no snippet");
    // And one that does match, so the figure is not only the miss path.
    auto hit = store->snippetsForAbbreviation(
        "thanks " + store->snippetGroups()[0]->snippets()[0]->abbreviation());
    vlbench::smokeCheck(!hit.empty(), "a typed abbreviation is found");
    snx::SNXSnippetsController::setSnippetsController(nullptr);
}
BENCHMARK(BM_KeystrokeLookup)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_MacroScan2KB(benchmark::State& state) {
    pf::ScopedCalendarSettings calendar("en_US", "Europe/Berlin");
    auto store = std::make_shared<snx::SNXSnippetsController>();
    auto previous = snx::SNXSnippetsController::setSnippetsController(store);
    const char* codes[] = {"%Y",
                           "%m",
                           "%d",
                           "%A",
                           "%B",
                           "%H",
                           "%M",
                           "%S",
                           "%1m",
                           "%e",
                           "%@+1D",
                           "%a",
                           "%b",
                           "%I",
                           "%p",
                           "%z",
                           "%date:EEEE d MMMM%",
                           "%y",
                           "%1H",
                           "100%%"};
    std::string text;
    int code = 0;
    while (text.size() < 2048) {
        text += "Notes for the day, written slowly and kept short. ";
        if (code < 20 && text.size() > static_cast<size_t>(code) * 95) {
            text += codes[code++];
            text += ' ';
        }
    }
    vlbench::smokeCheck(code == 20, "twenty codes in the text");
    auto snippet = snx::SNXSnippet::create();
    snippet->setPlainText(text);
    snx::SNXDelegateController proxy;
    std::string out;
    for (auto _ : state) {
        out = text;
        proxy.formatPlainText(out, nullptr, nullptr, snippet, "x", 0);
        benchmark::DoNotOptimize(out);
    }
    vlbench::smokeCheck(out.find('%') == std::string::npos || out.find("100%") != std::string::npos,
                        "the codes were replaced");
    vlbench::smokeCheck(out.find("%Y") == std::string::npos, "no code left");
    state.counters["bytes"] = static_cast<double>(text.size());
    snx::SNXSnippetsController::setSnippetsController(previous);
}
BENCHMARK(BM_MacroScan2KB)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
