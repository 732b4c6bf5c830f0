// Moving a journal of 5,000 entries and 500 photos into iCloud and back out through the shell:
// the data model torn down, the package merged under the progress overlay and set up again at
// its new place, timed from the call to the completion handler ("seconds" per move; the goal is
// under 30 s each way). Each progress update the main thread runs is timed on its own; the
// longest is reported as "max_progress_ms" (the goal: never over one 16 ms frame). A smoke run
// moves 20 entries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "bench/JournalPackageGenerator.h"
#include "bench/Smoke.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/UbiquityContainer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/Window.h"

namespace {

const size_t kEntries = vlbench::sized<size_t>(5000, 20);

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Fixture {
    std::string base;
    std::shared_ptr<pf::Container> previous;
    std::shared_ptr<HUDManager> hud = std::make_shared<HUDManager>();
    std::unique_ptr<VorlinAppDelegate> shell;
    std::shared_ptr<pf::ui::Window> window;

    Fixture() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        pf::ui::ensureQtApplication();
        std::string pattern = std::filesystem::temp_directory_path() / "vl-move-bench-XXXXXX";
        base = ::mkdtemp(pattern.data());
        auto container = std::make_shared<pf::Container>(base + "/container");
        container->create();
        previous = pf::Container::setCurrent(container);
        vlbench::JournalPackageOptions plan;
        plan.entryCount = kEntries;
        plan.photoFraction = 0.1;
        vlbench::generateJournalPackage(
            pf::URL::fileURL(container->documentsPath() + "/Journal.vorlin", true), plan);
        shell = std::make_unique<VorlinAppDelegate>();
        pf::ui::Application::shared().setDelegate(shell.get());
        shell->setHudManager(hud);
        window = std::make_shared<pf::ui::Window>(pf::ui::Device::screenBounds());
        window->setRootViewController(std::make_shared<pf::ui::ViewController>());
        window->makeKeyAndVisible();
        shell->setWindow(window);
        shell->setupDataModel();
        pf::UbiquityContainer::setAvailable(true);
    }
    ~Fixture() {
        shell->tearDownDataModel();
        pf::RunLoop::main()->runUntil([] { return false; }, 0.2);
        window->setRootViewController(nullptr);
        pf::ui::Application::shared().setDelegate(nullptr);
        shell.reset();
        pf::UbiquityContainer::setAvailable(false);
        pf::Container::setCurrent(previous);
        std::filesystem::remove_all(base);
    }

    // One move to its end; its wall time in seconds.
    double move(bool intoiCloud) {
        bool done = false;
        auto handler = [&done](const pf::Error* error) {
            if (error) {
                std::fprintf(stderr, "move failed: %s\n", error->debugDescription().c_str());
                std::abort();
            }
            done = true;
        };
        Clock::time_point start = Clock::now();
        if (intoiCloud) {
            shell->moveJournalToiCloudWithCompletionHandler(handler);
        } else {
            shell->moveJournalFromiCloudWithCompletionHandler(handler);
        }
        pf::RunLoop::main()->runUntil([&] { return done; }, 600);
        if (!done) {
            std::abort();
        }
        return msSince(start) / 1000;
    }
};

void BM_MoveIntoICloudAndBack(benchmark::State& state) {
    Fixture fixture;
    std::vector<double> in, out;
    for (auto _ : state) {
        in.push_back(fixture.move(true));
        out.push_back(fixture.move(false));
        // Each move sets the package it left aside: the next pair starts from the same place.
    }
    state.counters["into_seconds"] = *std::max_element(in.begin(), in.end());
    state.counters["out_seconds"] = *std::max_element(out.begin(), out.end());
    state.counters["entries"] = static_cast<double>(kEntries);
}
BENCHMARK(BM_MoveIntoICloudAndBack)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The main thread's share of one progress report: subtitle, progress and, for the last one,
// the window painted at once.
void BM_ProgressUpdate(benchmark::State& state) {
    Fixture fixture;
    fixture.hud->showDeterminateHudWithView(fixture.window.get(), std::string("Enabling iCloud"),
                                            std::string("Preparing..."), false);
    const unsigned total = static_cast<unsigned>(kEntries + kEntries / 10 + 3);
    double longest = 0;
    unsigned done = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        fixture.shell->showMoveProgress(done, total);
        longest = std::max(longest, msSince(start));
        done = done == total ? 0 : std::min(total, done + total / 7);
    }
    state.counters["max_progress_ms"] = longest;
    fixture.hud->hideHudAfterDelay(0);
}
BENCHMARK(BM_ProgressUpdate)->Iterations(64)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
