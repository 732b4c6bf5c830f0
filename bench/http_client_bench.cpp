// Small JSON GETs over loopback through one HTTP client, a thousand per iteration (ten in a
// smoke run).
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "bench/Smoke.h"
#include "capture/http/NKHTTPClient.h"
#include "capture/http/NKJSONRequestOperation.h"
#include "platform/dispatch/DispatchQueue.h"
#include "tests/fakes/HttpFixture.h"

namespace {

// Measures how long an HTTP client takes to get a whole batch of requests answered, from building
// the first to the last callback. All requests of an iteration are enqueued at once; their
// callbacks count up under a mutex, and the benchmark thread sleeps on a condition variable until
// the count reaches this number.
const int kRequests = vlbench::sized(1000, 10);

void BM_ThousandJSONGets(benchmark::State& state) {
    vltest::HttpFixture fixture;
    fixture.answer("/v2/item", vltest::Answer{.body = R"({"id":1,"name":"x"})",
                                              .contentType = "application/json"});
    NKHTTPClient client(*pf::URL::parse(fixture.url("/v2/")));
    client.registerHTTPOperationClass<NKJSONRequestOperation>();
    client.setDefaultHeader("Accept", "application/json");
    // Blocks go to a serial queue: the benchmark thread is not a run loop.
    auto callbacks = pf::DispatchQueue::serial("bench.callbacks");
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable ended;
        int done = 0;
        int failed = 0;
        // Successes and failures both count as done, so a failed request cannot leave the thread
        // waiting. Notifying under the lock keeps the waiter from returning, and destroying the
        // condition variable, before notify_all is through.
        auto finish = [&](bool failure) {
            std::lock_guard lock(mutex);
            failed += failure ? 1 : 0;
            if (++done == kRequests) {
                ended.notify_all();
            }
        };
        for (int i = 0; i < kRequests; ++i) {
            // The callbacks capture this iteration's locals by reference, which holds only because
            // the iteration does not end before all of them have been counted.
            auto operation = client.HTTPRequestOperationWithRequest(
                client.requestWithMethod("GET", "item", pf::Value::Dictionary{{"i", i}}),
                [&](NKHTTPRequestOperation&, const pf::Value&) { finish(false); },
                [&](NKHTTPRequestOperation&, const pf::Error&) { finish(true); });
            operation->setSuccessCallbackQueue(callbacks);
            operation->setFailureCallbackQueue(callbacks);
            client.enqueueHTTPRequestOperation(operation);
        }
        std::unique_lock lock(mutex);
        // The predicate covers the case where the last callback ran before this wait began.
        ended.wait(lock, [&] { return done == kRequests; });
        if (failed > 0) {
            state.SkipWithError("requests failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_ThousandJSONGets)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(vlbench::sized(3, 1));

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
