// Laying out entry-cell excerpts: 1,000 texts (10 in a smoke run) of 300 characters within 280
// points.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/Smoke.h"
#include "platform/ui/TextFramesetter.h"

namespace {

// Builds repeatable word sequences in one font, then times framesetting them. The texts are made
// once before the loop, so string building is not measured. Each text's index seeds its word
// sequence, so the texts vary while every run gets the same input.
std::vector<pf::ui::AttributedString> excerpts() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string words[] = {"harbour", "fog",   "bread", "walked",  "the",     "ferries",
                                 "slow",    "water", "and",   "sounded", "morning", "a"};
    pf::ui::TextAttributes attributes{
        {pf::ui::kFontAttributeName, pf::ui::Font::fontWithName("HelveticaNeue", 13)}};
    std::vector<pf::ui::AttributedString> texts;
    for (int i = 0, n = vlbench::sized(1000, 10); i < n; ++i) {
        std::string text;
        // Wraps around as these texts always came out, without a signed overflow.
        for (int w = i; text.size() < 300; w = static_cast<int>(unsigned(w) * 7 + 3)) {
            // The cast turns a negative w into a large unsigned value, so the remainder stays
            // within the array. For i = 0, w runs 0, 3, 24 and picks harbour, walked, harbour.
            text += words[size_t(w) % std::size(words)];
            text += ' ';
        }
        // The loop stops at 300 or more, so the cut may fall inside the last word.
        texts.emplace_back(text.substr(0, 300), attributes);
    }
    return texts;
}

void BM_LayOutEntryCellTexts(benchmark::State& state) {
    auto texts = excerpts();
    for (auto _ : state) {
        for (const auto& text : texts) {
            // Constructed anew for each text, so its setup cost is part of the measured time.
            pf::ui::TextFramesetter framesetter(text);
            auto frame = framesetter.createFrame({0, 0}, {0, 0, 280, 48});
            benchmark::DoNotOptimize(frame->lines().size());
        }
    }
}
BENCHMARK(BM_LayOutEntryCellTexts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
