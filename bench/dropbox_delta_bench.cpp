// A generated delta page (20,000 entries; 50 in a smoke run) parsed into DBDeltaEntry records, the
// JSON parse on its own, and hostile shapes of the same size: throughput and the peak heap a parse
// needs, as a multiple of the page ("peak_x_page", the page itself not counted).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/MemoryAccounting.h"
#include "bench/Smoke.h"
#include "dropbox/Classes/DBDeltaEntry.h"
#include "dropbox/Classes/JSON/DBJsonParser.h"

// Builds JSON texts in memory and measures parsing them, for time and for peak heap use. A delta
// page is generated once and goes through three benchmarks: parse and convert, the same while
// freeing the JSON along the way, and parse alone. The other inputs repeat one small JSON shape up
// to the size of that page, so their figures can be compared with it. All of them run through one
// measuring function, which relies on the heap counting set up here.
VLBENCH_COUNT_HEAP

namespace {

// Pads with zeros to at least `digits` characters: hex(1000, 11) gives 000000003e8. The buffer
// holds 31 characters and the terminator; the widest request here is 24.
std::string hex(unsigned value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// One [path, metadata] pair of the page, fixed by `i` so that every run parses the same text. One
// entry in four is a photo, and one in ten has null for metadata: i = 19 is both.
std::string entry(int i) {
    // 32 hex digits: a multiplied, scattered half-word first, so that neighbours do not share a
    // prefix, then `i` itself, which keeps the ids distinct.
    std::string id = hex(0x9e3779b9u * static_cast<unsigned>(i + 1), 8) + hex(i, 24);
    for (char& c : id) {
        // The cast matters because toupper is undefined for negative char values.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    bool photo = i % 4 == 3;
    std::string path = std::string("/Journal.vorlin/") + (photo ? "photos/" : "entries/") + id +
                       (photo ? ".jpg" : ".vlentry");
    std::string lower = path;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (i % 10 == 9) {
        return "[\"" + lower + "\", null]";
    }
    // A day in March 2013 (the 1st was a Friday) with its own weekday, as the service sends.
    int dayOfMonth = 10 + i % 18;
    // Indexed by (4 + day) % 7: the 10th gives 0, Sunday, and the 15th gives 5, Friday, like the
    // 1st. Days run from 10 to 27, so they have two digits without padding.
    static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::string day =
        std::string(kWeekdays[(4 + dayOfMonth) % 7]) + ", " + std::to_string(dayOfMonth);
    return "[\"" + lower + "\", {\"revision\": " + std::to_string(1000 + i) + ", \"rev\": \"" +
           hex(1000 + i, 11) + "\", \"thumb_exists\": " + (photo ? "true" : "false") +
           ", \"bytes\": " + std::to_string(700 + i % 5000) + ", \"modified\": \"" + day +
           " Mar 2013 10:" + std::to_string(10 + i % 50) + ":05 +0000\", \"client_mtime\": \"" +
           day + " Mar 2013 09:" + std::to_string(10 + i % 50) + ":00 +0000\", \"path\": \"" +
           path + "\", \"is_dir\": false, \"icon\": \"" +
           (photo ? "page_white_picture" : "page_white") +
           "\", \"root\": \"app_folder\", \"size\": \"" + std::to_string(1 + i % 5) + ".2 KB\"}]";
}

const std::string& deltaPage() {
    // Built on first use and kept. The benchmarks fetch it as an argument to measure(), before the
    // timed loop starts.
    static const std::string page = [] {
        std::string text = "{\"reset\": false, \"cursor\": \"" + std::string(180, 'c') +
                           "\", \"has_more\": true, \"entries\": [";
        for (int i = 0, n = vlbench::sized(20000, 50); i < n; ++i) {
            text += i ? ", " : "";
            text += entry(i);
        }
        return text + "]}";
    }();
    return page;
}

// Runs `work` on the text and reports throughput and the largest heap growth of any iteration. The
// text exists before the baseline is taken, so it does not count: from a baseline of 10 MB, a peak
// of 50 MB with an 8 MB page gives 40 / 8 = 5.
template <typename Work>
void measure(benchmark::State& state, const std::string& text, Work work) {
    size_t peakExtra = 0;
    for (auto _ : state) {
        size_t baseline = vlbench::resetHeapPeak();
        work(text);
        peakExtra = std::max(peakExtra, vlbench::gPeak.load() - baseline);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["page_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["peak_x_page"] = static_cast<double>(peakExtra) / text.size();
}

// Builds the records of a parsed page; with `release`, each entry's JSON is freed as soon as
// its record exists, so the tree and the records are never both whole.
void toRecords(const std::string& text, bool release) {
    DBJsonParser parser;
    auto page = parser.objectWithString(text);
    // A failed parse, a missing key and a value that is not an array all end as a null list, which
    // aborts instead of timing an empty conversion.
    DBJsonValue* entriesValue = page ? page->find("entries") : nullptr;
    DBJsonValue::Array* list = entriesValue ? entriesValue->array() : nullptr;
    if (!list) {
        std::abort();
    }
    std::vector<std::shared_ptr<const DBDeltaEntry>> entries;
    // Reserved in one go, because growing the vector would hold the old and new buffers together
    // and raise the peak.
    entries.reserve(list->size());
    for (DBJsonValue& item : *list) {
        entries.push_back(DBDeltaEntry::initWithArray(item));
        if (release) {
            // Assigning an empty value frees what the item held. The array keeps its length, so
            // the loop over it stays valid.
            item = DBJsonValue();
        }
    }
    // Arguments are evaluated before smokeCheck can look at the mode, so this test keeps the count
    // out of measured runs.
    if (vlbench::smoke()) {
        vlbench::smokeCheck(std::count(entries.begin(), entries.end(), nullptr) == 0,
                            "every entry of the page made a record");
    }
    benchmark::DoNotOptimize(entries.data());
}

void DeltaPageToRecords(benchmark::State& state) {
    measure(state, deltaPage(), [](const std::string& text) { toRecords(text, false); });
}
BENCHMARK(DeltaPageToRecords)->Unit(benchmark::kMillisecond);

void DeltaPageToRecordsReleasing(benchmark::State& state) {
    measure(state, deltaPage(), [](const std::string& text) { toRecords(text, true); });
}
BENCHMARK(DeltaPageToRecordsReleasing)->Unit(benchmark::kMillisecond);

// The parse without records, to set against the two above. The tree is freed at the end of each
// call, so that time is included.
void DeltaPageJsonOnly(benchmark::State& state) {
    measure(state, deltaPage(), [](const std::string& text) {
        DBJsonParser parser;
        auto page = parser.objectWithString(text);
        benchmark::DoNotOptimize(page);
    });
}
BENCHMARK(DeltaPageJsonOnly)->Unit(benchmark::kMillisecond);

// Repeats `item` until the text is at least as long as the delta page. An item must end in a
// one-character separator, since the last character is removed before `close` is added.
std::string repeated(const std::string& open, const std::string& item, const std::string& close) {
    std::string text = open;
    while (text.size() < deltaPage().size()) {
        text += item;
    }
    text.pop_back();  // the last separator (a comma, or a blank inside a string)
    return text + close;
}

// Labels in the order of the cases in shape(); the two must change together.
const char* const kShapes[] = {"zeros",      "empty arrays", "empty objects",
                               "small keys", "escaped text", "nested 512"};

std::string shape(int which) {
    switch (which) {
        case 0:
            return repeated("[", "0,", "]");
        case 1:
            return repeated("[", "[],", "]");
        case 2:
            return repeated("[", "{},", "]");
        case 3: {
            std::string text = "{";
            for (int i = 0; text.size() < deltaPage().size(); ++i) {
                // Counting keys keeps all of them distinct, so the object really grows with the
                // text.
                text += "\"" + std::to_string(i) + "\":0,";
            }
            text.pop_back();
            return text + "}";
        }
        case 4:
            // The doubled backslashes leave the escapes in the JSON for the parser to decode; the
            // last two form a surrogate pair, one character.
            return repeated("[\"", "\\u00e9\\n\\ud83d\\ude00 ", "\"]");
        default: {
            // 511 brackets inside the outer array make a depth of 512.
            std::string nest = std::string(511, '[') + std::string(511, ']') + ",";
            return repeated("[", nest, "]");
        }
    }
}

void HostileShapes(benchmark::State& state) {
    static std::vector<std::string> texts;
    // The texts are made on the first call and shared by the later ones, before any timing.
    if (texts.empty()) {
        for (int i = 0; i < 6; ++i) {
            texts.push_back(shape(i));
        }
    }
    state.SetLabel(kShapes[state.range(0)]);
    measure(state, texts[state.range(0)], [](const std::string& text) {
        DBJsonParser parser;
        auto value = parser.fragmentWithString(text);
        if (!value) {
            // A quick refusal would otherwise pass for high throughput.
            std::abort();
        }
        benchmark::DoNotOptimize(value);
    });
}
// Both ends are included: 0 to 5 covers the six labels and texts.
BENCHMARK(HostileShapes)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
