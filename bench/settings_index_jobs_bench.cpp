// The search and tags settings' long jobs over a generated journal of 5,000 entries, as the
// screens run them: the full-text rebuild and the conversion of every entry's hashtags (one in
// ten entries carries two new ones), each with its progress hopping to the main queue and
// updating the overlay. Reported: "entries_per_s" over the whole job (tap to hidden overlay)
// and "longest_hop_ms", the longest the main thread was held by one progress hop, overlay
// update included. A smoke run takes 60 entries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "app/shell/HUDManager.h"
#include "bench/ScreenJournal.h"
#include "bench/Smoke.h"
#include "platform/dispatch/RunLoop.h"
#include "screens/settings/SearchSettingsViewController.h"
#include "screens/settings/TagsSettingsViewController.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6Core.so\nleak:libQt6Gui.so\nleak:libqoffscreen.so\n"
           "leak:libglib-2.0.so\n";
}

namespace {

const size_t kEntries = vlbench::sized<size_t>(5000, 60);

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Every tenth entry gets two hashtags that are not among its tags yet.
void addHashtags(const vlbench::GeneratedJournal& journal) {
    for (size_t i = 0; i < journal.entryIDs.size(); i += 10) {
        auto file =
            VLJournalEntryFile::journalEntryByReadingEntry(journal.entryIDs[i], journal.package);
        if (!file) {
            continue;
        }
        file->setString(file->string() + "\n\n#benchtag" + std::to_string(i % 50) + " #topic" +
                        std::to_string(i % 7));
        file->saveToJournal(journal.package);
    }
}

struct Journal : vlbench::ScreenJournal {
    std::shared_ptr<HUDManager> hud = std::make_shared<HUDManager>();

    Journal() : ScreenJournal(options()) { shell.setHudManager(hud); }

    static vlbench::ScreenJournalOptions options() {
        vlbench::ScreenJournalOptions options;
        options.name = "settings-jobs";
        options.plan.entryCount = kEntries;
        options.plan.photoFraction = 0;
        options.beforeIndexing = addHashtags;
        return options;
    }
};

std::unique_ptr<Journal>& journalSlot() {
    static std::unique_ptr<Journal> slot;
    return slot;
}
Journal& journal() {
    auto& slot = journalSlot();
    if (!slot) {
        slot = std::make_unique<Journal>();
    }
    return *slot;
}

// Runs the main loop pass by pass until the job's last hop. A hop's hold is the time from the
// previous hop's end (or its pass's start) to its own end: nothing else runs between them. A
// pass never waits for work (that wait is idle time, not a hold): when nothing is ready the
// loop naps briefly outside the pass. The longest pass of all (paints included) is kept too.
struct HopTimer {
    Clock::time_point mark;
    double longest = 0;
    double longestPass = 0;
    size_t hops = 0;
    bool finished = false;

    void hop(bool last) {
        Clock::time_point now = Clock::now();
        longest = std::max(longest, msBetween(mark, now));
        mark = now;
        ++hops;
        finished |= last;
    }
    void runUntilFinished() {
        auto loop = pf::RunLoop::main();
        while (!finished) {
            const Clock::time_point start = Clock::now();
            mark = start;
            const bool ran = loop->runOnce(0);
            longestPass = std::max(longestPass, msBetween(start, Clock::now()));
            if (!ran) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    }
};

template <class Screen, class Start>
void RunJob(benchmark::State& state, Start start) {
    Journal& j = journal();
    double longest = 0, longestPass = 0, seconds = 0;
    size_t hops = 0;
    for (auto _ : state) {
        state.PauseTiming();
        j.navigation->popToRootViewController(false);
        auto screen = Screen::initWithStyle();
        j.navigation->pushViewController(screen, false);
        j.window->layoutIfNeeded();
        HopTimer timer;
        screen->progressShown = [&timer](float, bool finished) { timer.hop(finished); };
        state.ResumeTiming();
        Clock::time_point began = Clock::now();
        start(*screen);
        timer.runUntilFinished();
        seconds = msBetween(began, Clock::now()) / 1000;
        state.PauseTiming();
        longest = std::max(longest, timer.longest);
        longestPass = std::max(longestPass, timer.longestPass);
        hops = timer.hops;
        screen->progressShown = nullptr;
        j.hud->hideHudAfterDelay(0);
        while (pf::RunLoop::main()->runOnce(0)) {
        }
        state.ResumeTiming();
    }
    state.counters["entries_per_s"] = seconds > 0 ? double(kEntries) / seconds : 0;
    state.counters["job_s"] = seconds;
    state.counters["longest_hop_ms"] = longest;
    state.counters["longest_pass_ms"] = longestPass;
    state.counters["hops"] = double(hops);
    vlbench::smokeCheck(hops == kEntries + 1, "one hop per entry and the last");
}

void Rebuild(benchmark::State& state) {
    RunJob<SearchSettingsViewController>(state, [](SearchSettingsViewController& screen) {
        screen.rebuildIndexWithCompletionHandler(nullptr);
    });
}
BENCHMARK(Rebuild)->Unit(benchmark::kMillisecond)->Iterations(vlbench::sized(3, 1));

// Once: a second run would find no new hashtags.
void ConvertHashtags(benchmark::State& state) {
    RunJob<TagsSettingsViewController>(
        state, [](TagsSettingsViewController& screen) { screen.convertAllEntries(); });
}
BENCHMARK(ConvertHashtags)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    int status = vlbench::runBenchmarks(argc, argv);
    journalSlot().reset();
    return status;
}
