// Full-text index over a generated journal of 10,000 entries of 1-2 KB: searches of a rare
// word, a common word, 2- and 4-character prefixes and a phrase, and entry updates. A smoke run
// takes 30 entries.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "VLCore/Model/VLSearchIndex.h"
#include "bench/Smoke.h"

namespace {

// Times searches, a snippet and entry updates on one on-disk full-text index that the benchmarks
// share. The first call to journal() fills it with generated entries through the same update call
// that is timed later, and it stays open until the process exits. Entry IDs follow from the
// entry's number, so a benchmark can pick an entry without looking it up. The benchmarks that
// rewrite entries are registered after the searches, because they change the text the searches run
// on.
const int kEntries = vlbench::sized(10000, 30);

// Gives the same 32 hex digits for the same number, so load and updates address the same entry;
// the 33rd byte is for the closing null. Number 1 gives 5EA4C001, 9E3779B1, 00C0FFEF and 00000001,
// run together.
std::string entryID(int i) {
    char id[33];
    std::snprintf(id, sizeof id, "%08X%08X%08X%08X", 0x5EA4C000u + i, i * 2654435761u,
                  0xC0FFEEu ^ i, i);
    return id;
}

// Syllable-built words with a skewed frequency, as prose has.
std::vector<std::string> makeVocabulary(std::mt19937& random) {
    static const char* syllables[] = {"ka", "lo",  "mi", "ran", "te",  "su",  "vo",  "ne",
                                      "pi", "dor", "al", "ex",  "qui", "bel", "tor", "hu"};
    std::vector<std::string> words = {"the", "and", "a", "to", "of", "in", "was", "it"};
    std::uniform_int_distribution<int> count(2, 4), pick(0, 15);
    // Repeats count towards the 5000: a word drawn twice is in the list twice, each time with its
    // own rank.
    while (words.size() < 5000) {
        std::string word;
        for (int n = count(random); n > 0; --n) {
            word += syllables[pick(random)];
        }
        words.push_back(word);
    }
    return words;
}

struct Journal {
    std::filesystem::path folder;
    std::shared_ptr<VLSearchIndex> index;

    Journal() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vl-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        pf::URL url = pf::URL::fileURL((folder / "indexes" / "fts.db").string());
        VLSearchIndex::prepareIndexAtFileURL(url, false, nullptr);
        index = VLSearchIndex::initWithIndexFileURL(url);
        index->openAndReturnError(nullptr);

        std::mt19937 random(42);
        std::vector<std::string> words = makeVocabulary(random);
        std::vector<double> weights;
        for (std::size_t rank = 1; rank <= words.size(); ++rank) {
            // Rank 1 weighs 1 and rank 5000 weighs 0.0002. The weights add up to about 9.1, so
            // "the", first in the list, makes up about 11 percent of the drawn words.
            weights.push_back(1.0 / static_cast<double>(rank));
        }
        std::discrete_distribution<int> frequency(weights.begin(), weights.end());
        std::uniform_int_distribution<int> length(1024, 2048);
        index->db()->beginTransaction();
        for (int i = 0; i < kEntries; ++i) {
            std::string text;
            int target = length(random);
            // A smoke run of 30 entries still plants both texts: entry 7 gets the rare word and
            // entry 3 the phrase, so each query has a hit.
            if (i % 2000 == 7) {
                text += "zephyrine ";  // the rare word: 5 entries
            }
            if (i % 100 == 3) {
                text += "walked along the quiet harbour ";  // the phrase: 100 entries
            }
            // Planted words count towards the length, and the last word may carry the text past
            // the target.
            while (static_cast<int>(text.size()) < target) {
                text += words[frequency(random)];
                text += random() % 12 == 0 ? ".\n" : " ";
            }
            index->updateEntryWithID(entryID(i), text, pf::Date(i), nullptr);
        }
        index->db()->commit();
        index->optimizeAndReturnError(nullptr);
    }

    ~Journal() {
        // Lets go of the index before its folder is deleted; left to the member's own destructor,
        // that would come after the deletion.
        index.reset();
        std::filesystem::remove_all(folder);
    }
};

Journal& journal() {
    static Journal shared;
    return shared;
}

void search(benchmark::State& state, const char* query) {
    // Fetched ahead of the loop, so building the journal on first use is not timed.
    VLSearchIndex& index = *journal().index;
    std::size_t hits = 0;
    for (auto _ : state) {
        std::vector<std::string> ids = index.uuidsForSearchString(query);
        hits = ids.size();
        benchmark::DoNotOptimize(ids);
    }
    state.counters["hits"] = static_cast<double>(hits);
    vlbench::smokeCheck(hits > 0, "a hit for the query");
}

BENCHMARK_CAPTURE(search, rare_word, "zephyrine")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vlbench::sized(5, 1))
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(search, common_word, "the")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vlbench::sized(5, 1))
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(search, prefix_2, "ka*")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vlbench::sized(5, 1))
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(search, prefix_4, "kalo*")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vlbench::sized(5, 1))
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(search, phrase, "\"quiet harbour\"")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vlbench::sized(5, 1))
    ->ReportAggregatesOnly(true);

// The snippet a result row shows, with the highlight ranges, for a word in every entry.
void snippet_common_word(benchmark::State& state) {
    VLSearchIndex& index = *journal().index;
    // A full run takes entry 1234; a smoke run wraps it to 1234 % 30 = 4.
    const std::string id = entryID(1234 % kEntries);
    std::vector<pf::Range> ranges;
    for (auto _ : state) {
        benchmark::DoNotOptimize(index.snippetForEntryID(id, "the", &ranges));
    }
}
BENCHMARK(snippet_common_word)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vlbench::sized(5, 1))
    ->ReportAggregatesOnly(true);

// One save of an existing entry: new text and date, written in its own transaction.
void update_changed(benchmark::State& state) {
    VLSearchIndex& index = *journal().index;
    double date = 1e6;
    int i = 0;
    for (auto _ : state) {
        std::string text = "rewritten entry text number " + std::to_string(i) +
                           std::string(1200, 'x') + " the end";
        // Goes round the entries in order: with 30 entries, the 31st save is back at entry 0.
        index.updateEntryWithID(entryID(i++ % kEntries), text, pf::Date(date++), nullptr);
    }
}
BENCHMARK(update_changed)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vlbench::sized(5, 1))
    ->ReportAggregatesOnly(true);

// A refresh of an entry whose date is unchanged: checked, nothing written.
void update_same_date(benchmark::State& state) {
    VLSearchIndex& index = *journal().index;
    const std::string id = entryID(4321 % kEntries);
    // Stores this date before timing starts, so the first timed call already finds it unchanged.
    index.updateEntryWithID(id, "fixed text", pf::Date(5e6), nullptr);
    for (auto _ : state) {
        index.updateEntryWithID(id, "fixed text", pf::Date(5e6), nullptr);
    }
}
BENCHMARK(update_same_date)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(vlbench::sized(5, 1))
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
