// Entity extraction over ordinary journal text and over texts built to make URL expressions
// backtrack: long unspaced CJK text, long dotted words without a top-level domain, long paths
// ending in characters a path may not end with, and CJK runs glued to a domain that cannot be one.
// Sizes in KB: 10 and 100, 1 in a smoke run.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "VLCore/Text/TweetText.h"
#include "bench/Smoke.h"

namespace {

std::string repeatTo(std::size_t bytes, const std::function<std::string(int)>& piece) {
    std::string text;
    for (int i = 0; text.size() < bytes; ++i) {
        text += piece(i);
    }
    return text;
}

std::string journal(std::size_t bytes) {
    static const char* const sentences[] = {
        "Woke early and walked down to the harbour before the ferries started. ",
        "Coffee with Anna at the corner place; she says the move is set for June. ",
        "Read two chapters of the novel, slowly, with a pencil. #reading ",
        "Notes from the talk are at https://example.org/talks/2013/notes.html if I need them. ",
        "Rain all afternoon, so the bike stayed in. @marco sent the photos from Sunday. ",
        "Finished the draft (finally) and sent it off; www.example.com/submit took it. ",
        "Dinner: lentil soup, bread, the last of the cheese. #food #home\n\n",
        "Thinking about the trip: trains first, then a week by the lake. $EUR rates are fine. ",
    };
    return repeatTo(bytes, [](int i) { return std::string(sentences[i % 8]); });
}

std::string unspacedCJK(std::size_t bytes) {
    return repeatTo(bytes, [](int) {
        return std::string("今日は朝から雨が降っていて一日中家で本を読んでいた");
    });
}

std::string dottedWords(std::size_t bytes) {
    return repeatTo(bytes, [](int i) { return "word" + std::to_string(i % 97) + "."; });
}

std::string longPath(std::size_t bytes) {
    std::string text = "http://example.com/";
    text += repeatTo(bytes, [](int i) {
        return i % 9 == 8 ? std::string("a(b)c") : "segment-" + std::to_string(i) + "/";
    });
    return text + "!!!(";
}

std::string longPaths(std::size_t bytes) {
    return repeatTo(
        bytes, [](int) { return "http://example.com/" + std::string(500, 'p') + "/x.y.z,,,((( "; });
}

// Domains that fail only at their end ("_" is allowed in a subdomain, not before the top-level
// domain), glued to CJK text: the URL expression tries every start in the run.
std::string cjkBadDomains(std::size_t bytes, std::size_t runChars) {
    return repeatTo(bytes, [runChars](int) {
        std::string piece;
        while (piece.size() < runChars * 3) {
            piece += "日";
        }
        return piece + "_x.com ";
    });
}

using Extract = TweetText::Entities (*)(std::string_view);

TweetText::Entities allEntities(std::string_view text) {
    return TweetText::entitiesInText(text);
}

TweetText::Entities hashtagsForTags(std::string_view text) {
    return TweetText::hashtagsInText(text, true);
}

void run(benchmark::State& state, std::string (*make)(std::size_t), Extract extract) {
    const std::string text = make(static_cast<std::size_t>(state.range(0)) * 1024);
    std::size_t found = 0;
    for (auto _ : state) {
        auto entities = extract(text);
        found = entities.size();
        benchmark::DoNotOptimize(entities);
    }
    state.counters["entities"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

std::string cjkBadDomainsLong(std::size_t bytes) {
    return cjkBadDomains(bytes, bytes);
}
std::string cjkBadDomainsShort(std::size_t bytes) {
    return cjkBadDomains(bytes, 64);
}

#define VL_TWEET_BENCH(name, maker)                                  \
    BENCHMARK_CAPTURE(run, name##_all, maker, &allEntities)          \
        ->ArgsProduct(vlbench::sizes({10, 100}, 1))                  \
        ->Unit(benchmark::kMillisecond);                             \
    BENCHMARK_CAPTURE(run, name##_hashtags, maker, &hashtagsForTags) \
        ->ArgsProduct(vlbench::sizes({10, 100}, 1))                  \
        ->Unit(benchmark::kMillisecond)

VL_TWEET_BENCH(journal, journal);
VL_TWEET_BENCH(unspaced_cjk, unspacedCJK);
VL_TWEET_BENCH(dotted_words, dottedWords);
VL_TWEET_BENCH(long_path, longPath);
VL_TWEET_BENCH(long_paths, longPaths);
VL_TWEET_BENCH(cjk_bad_domain_one_run, cjkBadDomainsLong);
VL_TWEET_BENCH(cjk_bad_domain_short_runs, cjkBadDomainsShort);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
