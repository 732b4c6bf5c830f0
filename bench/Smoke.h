// Smoke runs of the benchmarks: with VL_BENCH_SMOKE=1 a program runs the same code once on a
// tiny input, so that a test can show it still builds, runs and checks its results in seconds.
// Without it, the measured run as always.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vlbench {

inline bool smoke() {
    static const bool on = [] {
        const char* value = std::getenv("VL_BENCH_SMOKE");
        return value && *value && std::string_view(value) != "0";
    }();
    return on;
}

// `measured` in a measured run, `tiny` in a smoke run.
template <typename T>
T sized(T measured, std::type_identity_t<T> tiny) {
    return smoke() ? tiny : measured;
}

// For ArgsProduct: every one of `measured` in a measured run, `tiny` alone in a smoke run.
inline std::vector<std::vector<int64_t>> sizes(std::initializer_list<int64_t> measured,
                                               int64_t tiny) {
    return {smoke() ? std::vector<int64_t>{tiny} : std::vector<int64_t>(measured)};
}

// For MinTime (which must be above zero): one iteration is enough for a smoke run.
inline double minTime(double seconds) {
    return smoke() ? 1e-9 : seconds;
}

// A result a smoke run must see; a measured run only reports its figures.
inline void smokeCheck(bool ok, const char* what) {
    if (smoke() && !ok) {
        std::fprintf(stderr, "smoke run failed: %s\n", what);
        std::abort();
    }
}

namespace detail {

// The console output, noting every benchmark that reported an error.
class ErrorNotingReporter : public benchmark::ConsoleReporter {
  public:
    ErrorNotingReporter() : benchmark::ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports) {
            errors += run.error_occurred ? 1 : 0;
        }
        benchmark::ConsoleReporter::ReportRuns(reports);
    }
    int errors = 0;
};

}  // namespace detail

// A benchmark program's main. In a smoke run each benchmark does one iteration (unless it sets
// its own count), and a benchmark that reports an error, or none run at all, fails the program.
inline int runBenchmarks(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string once = "--benchmark_min_time=0";
    if (smoke() && !args.empty()) {
        args.insert(args.begin() + 1, once.data());  // before the caller's flags, which win
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    if (!smoke()) {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    // Each result shows as it comes, so that a run stopped from outside shows where it was.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    detail::ErrorNotingReporter reporter;
    size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (ran == 0) {
        std::fprintf(stderr, "smoke run failed: no benchmark ran\n");
        return 1;
    }
    if (reporter.errors > 0) {
        std::fprintf(stderr, "smoke run failed: %d of %zu benchmarks reported an error\n",
                     reporter.errors, ran);
        return 1;
    }
    return 0;
}

}  // namespace vlbench
