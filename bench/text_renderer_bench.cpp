// Rendering one entry to HTML with every option on (Markdown, bold first line, embeds, mention
// and hashtag links, script-free output): a typical entry of about 2 KB and a long one of 1 MB
// (16 KB in a smoke run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "VLCore/Text/VLTextRenderer.h"
#include "bench/Baselines.h"
#include "bench/Smoke.h"

namespace {

const size_t kLongBytes = vlbench::sized<size_t>(1024 * 1024, 16 * 1024);

const char* const kParagraphs[] = {
    "Woke early and walked down to the harbour before the ferries started. The light was "
    "*flat* and grey, and the gulls were loud. #morning\n\n",
    "Coffee with @anna at the corner place; she says the move is set for June. \"We'll see,\" "
    "she said -- it's the third date so far...\n\n",
    "> The best time to plant a tree was twenty years ago.\n\n",
    "Things to do:\n\n- call the landlord\n- send the **draft** to [the editor](http://example.com/"
    "submit#form)\n- book the train #travel\n\n",
    "Notes from the talk are at https://example.org/talks/notes.html and the clip is here: "
    "http://www.youtube.com/watch?v=dQw4w9WgXcQ&amp;t=42\n\n",
    "Dinner: lentil soup, bread, the last of the cheese. `#food` stays literal, #home does not. "
    "<span class=\"note\">1/2 a loaf left</span>\n\n",
};

std::string entry(size_t bytes) {
    std::string text = "A grey Sunday by the water\n";
    for (size_t i = 0; text.size() < bytes; ++i) {
        text += kParagraphs[i % std::size(kParagraphs)];
    }
    return text;
}

void render(benchmark::State& state, size_t bytes) {
    VLTextRendererConfiguration config;
    config.canOpenURL = [](std::string_view) { return false; };
    VLTextRenderer renderer(31, config);
    const std::string text = entry(bytes);
    size_t outSize = 0;
    for (auto _ : state) {
        auto html = renderer.renderToHTML(text);
        outSize = html ? html->size() : 0;
        benchmark::DoNotOptimize(html);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["in_bytes"] = static_cast<double>(text.size());
    state.counters["out_bytes"] = static_cast<double>(outSize);
    vlbench::smokeCheck(outSize > 0, "a page of the entry");
}

void BM_RenderTypicalEntry2KB(benchmark::State& state) {
    render(state, 2 * 1024);
}
BENCHMARK(BM_RenderTypicalEntry2KB)->Unit(benchmark::kMicrosecond);

// The renderer against the Markdown engine alone (no smart punctuation, no link steps) on the
// same text, in interleaved rounds. Each timed pass follows an untimed pass of its own kind, so
// that neither pays for the memory the other just gave back; prints the ratio of the medians.
void BM_RenderLongEntry1MB(benchmark::State& state) {
    VLTextRendererConfiguration config;
    config.canOpenURL = [](std::string_view) { return false; };
    VLTextRenderer renderer(31, config);
    vlbench::EntryEngine engine;
    const std::string text = entry(kLongBytes);
    std::vector<double> rendered, bare;
    auto ms = [](auto since) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
            .count();
    };
    for (auto _ : state) {
        state.PauseTiming();
        benchmark::DoNotOptimize(engine.renderMarkdown(text));
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(engine.renderMarkdown(text));
        bare.push_back(ms(start));
        benchmark::DoNotOptimize(renderer.renderToHTML(text));
        state.ResumeTiming();
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(renderer.renderToHTML(text));
        rendered.push_back(ms(start));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["ratio"] = vlbench::median(rendered) / vlbench::median(bare);
    vlbench::printRatio("renderer on " + std::to_string(text.size() / 1024) + " KB", rendered, bare,
                        "Markdown engine alone");
}
BENCHMARK(BM_RenderLongEntry1MB)->Unit(benchmark::kMillisecond)->Iterations(vlbench::sized(15, 1));

// Text pasted from elsewhere, full of markup the renderer must take apart: comments, script,
// handlers, script URLs, tags glued together.
void BM_RenderHostileEntry1MB(benchmark::State& state) {
    VLTextRenderer renderer(31);
    std::string text;
    while (text.size() < kLongBytes) {
        text +=
            "<!-- note --> <a href=\"java&#x09;script:x()\" onclick=y>#tag @anna</a> "
            "<script>var a = '</scr' + 'ipt>';</script> <<img src=x onerror=1> "
            "<svg/onload=z><style>p{}</style><p title=\"</style><b>\">x</p>\n";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderer.renderToHTML(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RenderHostileEntry1MB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
