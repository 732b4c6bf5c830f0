// Time from a fatal signal to the closed crash marker, in children with eight more threads:
// each child measures its own handler and the benchmark reports the median and the worst.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/Smoke.h"

extern char** environ;

namespace {

// Runs one crashing child and answers its handler's time in nanoseconds (-1 on failure).
double crashOnce(const std::string& dir) {
    std::string child = CRASH_CHILD_PATH, kind = "threads", count = "8";
    std::string folder = dir;
    char* argv[] = {child.data(), kind.data(), folder.data(), count.data(), nullptr};
    // A child that dies before writing must not be credited with the last one's time.
    std::filesystem::remove(dir + "/stats");
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream stats(dir + "/stats");
    long after = 0, before = 0;
    double nanoseconds = -1;
    stats >> after >> before >> nanoseconds;
    return nanoseconds;
}

void BM_SignalToClosedMarker(benchmark::State& state) {
    char pattern[] = "/tmp/crash-bench-XXXXXX";
    std::string dir = ::mkdtemp(pattern);
    std::vector<double> times;
    const int children = vlbench::sized(100, 2);
    for (auto _ : state) {
        for (int i = 0; i < children; ++i)
            times.push_back(crashOnce(dir));
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2] / 1e6;
    state.counters["worst_ms"] = times.back() / 1e6;
    state.counters["failed"] = static_cast<double>(std::count(times.begin(), times.end(), -1.0));
    vlbench::smokeCheck(times.front() >= 0, "every child wrote its handler's time");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SignalToClosedMarker)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
