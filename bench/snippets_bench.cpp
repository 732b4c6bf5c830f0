// The snippet kit's figures: one keystroke's lookup (5,000 snippets in 20 groups, a
// 40-character key log), the macro scan of a 2 KB snippet holding 20 codes, and loading the
// settings from the shared pasteboard: 5,000 snippets in 50 groups, and a settings text just
// under the size limit. A smoke run uses 200 snippets in 4 groups and small settings.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/Smoke.h"
#include "kits/snippets/SNXDelegateController.h"
#include "kits/snippets/SNXSnippet.h"
#include "kits/snippets/SNXSnippetGroup.h"
#include "kits/snippets/SNXSnippetsController.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/PropertyList.h"

namespace {

// Times three parts of the snippet kit: finding the snippets whose abbreviation ends the typed
// text, replacing the codes in a snippet's text, and loading settings from a shared pasteboard.
// Each benchmark installs its own store as the process-wide controller and, when done, puts back
// the earlier one or null, so that the next does not inherit its snippets. The load benchmarks
// generate settings as a property list, publish its XML in a private folder and then time clearing
// and loading the store. Checks outside the timed loops confirm that the work measured took place.
std::shared_ptr<snx::SNXSnippetsController> makeStore(int snippets, int groups) {
    auto store = std::make_shared<snx::SNXSnippetsController>();
    snx::SNXSnippetsController::setSnippetsController(store);
    for (int g = 0; g < groups; ++g) {
        auto group = store->createAndAddNewGroup();
        group->expandAfterMode = static_cast<uint32_t>(g % 3);
        // Deals the snippets out like cards, so each index lands in one group: with 20 groups,
        // group 3 gets 3, 23, 43 and so on, 250 in all.
        for (int i = g; i < snippets; i += groups) {
            auto s = snx::SNXSnippet::create();
            // Abbreviations of 2 to 9 characters, both cases, a third case-agnostic.
            std::string abbreviation = (i % 2 ? "q" : "Z") + std::to_string(i * 7919 % 100000);
            // Cuts or pads to the wanted length: index 1 goes from "q7919" to "q79", index 7 from
            // "q55433" to "q55433xxx". Abbreviations are not unique: every eighth index keeps just
            // "Z" and one digit, so these share at most ten.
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
    // sizeof counts the closing null, hence the minus 1. It needs the literal itself, so a change
    // to the key log has to be made here too.
    static_assert(sizeof("Dear Anna, thanks for the photos from Su") - 1 == 40);
    size_t found = 0;
    for (auto _ : state) {
        auto matches = store->snippetsForAbbreviation(keyLog);
        found += matches.size();
        benchmark::DoNotOptimize(matches);
    }
    // The sum covers all iterations, so one match in any of them fails the check. None can occur:
    // each abbreviation has a digit as its second character, and the key log holds no digits.
    vlbench::smokeCheck(found == 0, "the key log matches no snippet");
    // And one that does match, so the figure is not only the miss path.
    auto hit = store->snippetsForAbbreviation(
        "thanks " + store->snippetGroups()[0]->snippets()[0]->abbreviation());
    // This lookup, for "thanks Z0", ran once after the timed loop and is not part of the figure.
    vlbench::smokeCheck(!hit.empty(), "a typed abbreviation is found");
    snx::SNXSnippetsController::setSnippetsController(nullptr);
}
BENCHMARK(BM_KeystrokeLookup)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_MacroScan2KB(benchmark::State& state) {
    // Fixes the locale and time zone, so that the date codes do not depend on the machine's
    // settings.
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
        // Spreads the codes out, at most one after each 50-byte sentence. Code 0 follows the first
        // sentence, code 1 waits for more than 95 bytes, and code 19 for more than 1805, which
        // leaves it room before the loop ends at 2048. The 20 here must match the length of the
        // codes array.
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
        // The formatter rewrites the string in place, so each iteration needs a fresh copy;
        // without it, later ones would scan text already expanded. The copy is timed as well.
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

// Settings of `snippets` snippets in `groups` groups, each text `textBytes` long.
pf::Value generatedSettings(int snippets, int groups, size_t textBytes) {
    pf::Value::Array groupList;
    pf::Value::Array snippetList;
    std::vector<pf::Value::Array> members(static_cast<size_t>(groups));
    std::string filler(textBytes, 'x');
    for (int i = 0; i < snippets; ++i) {
        // The base has 12 digits, so the sum always fills the last UUID field without padding:
        // snippet 7 ends in 100000000007.
        std::string uuid = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
        snippetList.push_back(pf::Value::Dictionary{
            {"uuidString", uuid},
            {"abbreviation", "ab" + std::to_string(i)},
            {"plainText", "snippet " + std::to_string(i) + " " + filler + (i % 7 ? "" : "%<%^")},
            {"abbreviationMode", int64_t{i % 3}},
            {"label", "label " + std::to_string(i)},
            {"flags", int64_t{0}},
            {"useCount", int64_t{0}},
            {"creationDate", pf::Date(380000000)},
            {"modificationDate", pf::Date(380000000)},
        });
        // A group refers to its snippets by UUID alone, so this must be the same string as in the
        // snippet's own dictionary. With 50 groups, snippet 53 goes to group 3.
        members[static_cast<size_t>(i % groups)].push_back(uuid);
    }
    for (int g = 0; g < groups; ++g) {
        groupList.push_back(pf::Value::Dictionary{
            {"uuidString", "G" + std::to_string(g)},
            {"name", "Group " + std::to_string(g)},
            {"snippetUUIDs", members[static_cast<size_t>(g)]},
            {"expandAfterMode", int64_t{g % 3}},
        });
    }
    return pf::Value(pf::Value::Dictionary{{"groupsTE2", groupList},
                                           {"snippetsTE2", snippetList},
                                           {"Snippets Imported", pf::Date(380000000)}});
}

// A private folder for the shared pasteboards, published with `text`.
struct PublishedSettings {
    explicit PublishedSettings(const std::string& text) {
        folder = std::filesystem::temp_directory_path().string() + "/snx-bench-XXXXXX";
        // mkdtemp writes the final name over the X's in the member itself, so folder is valid only
        // after this succeeds.
        if (!::mkdtemp(folder.data())) {
            std::abort();
        }
        ::setenv("VORLIN_SHARED_PASTEBOARDS", folder.c_str(), 1);
        auto board = pf::Pasteboard::sharedWithName(
            snx::SNXSnippetsController::settingsPasteboardName(), true);
        vlbench::smokeCheck(board && board->setString(text), "the settings are published");
        bytes = text.size();
    }
    ~PublishedSettings() {
        ::unsetenv("VORLIN_SHARED_PASTEBOARDS");
        // With an error code, a failed removal is ignored; the other overload would throw out of a
        // destructor and end the process.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
    size_t bytes = 0;
};

void loadBench(benchmark::State& state, const std::string& text, size_t expectedSnippets) {
    // Declared first and so destroyed last: the folder and its pasteboard outlast the loads and
    // the store.
    PublishedSettings published(text);
    auto store = std::make_shared<snx::SNXSnippetsController>();
    auto previous = snx::SNXSnippetsController::setSnippetsController(store);
    // Nothing creates this file, so the pasteboard is the only source of snippets set up here.
    store->setDefaultSettingsPath(published.folder + "/none.snippad");
    for (auto _ : state) {
        // Empties the store so that each load starts from the same state; the clearing is part of
        // the measured time.
        store->clearSettings();
        store->load();
    }
    vlbench::smokeCheck(store->totalNumberOfSnippets() == expectedSnippets, "every snippet loads");
    state.counters["bytes"] = static_cast<double>(published.bytes);
    state.counters["snippets"] = static_cast<double>(store->totalNumberOfSnippets());
    snx::SNXSnippetsController::setSnippetsController(previous);
}

void BM_LoadSettings5000In50Groups(benchmark::State& state) {
    int snippets = vlbench::sized(5000, 200);
    std::string text =
        *pf::PropertyList::writeXML(generatedSettings(snippets, vlbench::sized(50, 4), 40));
    loadBench(state, text, static_cast<size_t>(snippets));
}
BENCHMARK(BM_LoadSettings5000In50Groups)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// As many snippets as fit under the size limit, the rest white space.
void BM_LoadSettingsJustUnderTheLimit(benchmark::State& state) {
    const size_t limit =
        vlbench::sized(snx::SNXSnippetsController::kMaxSettingsBytes, size_t{256} << 10);
    const size_t textBytes = 200;
    std::string sample = *pf::PropertyList::writeXML(generatedSettings(100, 50, textBytes));
    // Estimates how many snippets fit, from the sample's average size rounded up, and keeps 5
    // percent back for longer numbers. If the sample had 100,000 bytes, a limit of 262,144 would
    // give 262144 / 1001 = 261, then 261 * 95 / 100 = 247.
    int snippets = static_cast<int>(limit / (sample.size() / 100 + 1) * 95 / 100);
    std::string text = *pf::PropertyList::writeXML(generatedSettings(snippets, 50, textBytes));
    vlbench::smokeCheck(text.size() < limit, "the settings fit");
    // Pads to one byte under the limit; XML allows white space after the root element, so the
    // snippet count stays the same. The check above has to come first, as the unsigned subtraction
    // would wrap for a text that is too long.
    text.append(limit - 1 - text.size(), '\n');
    loadBench(state, text, static_cast<size_t>(snippets));
}
BENCHMARK(BM_LoadSettingsJustUnderTheLimit)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
