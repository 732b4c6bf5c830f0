// The analytics kit at the rates its sessions need: event records encoded (at least 1,000,000
// a second), the request record for 50 saved sessions of 1,000 events built and checksummed
// (at most 50 ms), a saved list of 50 such records written (at most 20 ms); and its facade on
// the main thread: logEvent with 100 names (at least 300,000 a second) and a pause of a session
// of 1,000 events (at most 5 ms). A smoke run takes 3 sessions of 20 events.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/Smoke.h"
#include "kits/analytics/TallyAnalytics.h"
#include "kits/analytics/TallyEvent.h"
#include "kits/analytics/TallySession.h"
#include "kits/analytics/TallySessionSender.h"
#include "kits/analytics/TallySessionStore.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/UserDefaults.h"

namespace {

const int kSessions = vlbench::sized(50, 3);
const int kEvents = vlbench::sized(1000, 20);

// A private container for the kit's files, removed at exit.
struct BenchContainer {
    BenchContainer() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tally-bench-XXXXXX");
        root = ::mkdtemp(pattern.data());
        pf::Container::setCurrent(std::make_shared<pf::Container>(root + "/container"));
        pf::DeviceInfo::setSystemVersion("6.1.0");
    }
    ~BenchContainer() { std::filesystem::remove_all(root); }
    std::string root;
};

BenchContainer& container() {
    static BenchContainer c;
    return c;
}

TallyEvent::Parameters parameters(int i) {
    return pf::Value::Dictionary{{"screen", pf::Value("settings")},
                                 {"row", pf::Value(int64_t{i % 12})}};
}

// `kSessions` ended sessions of `events` events each (a third with parameters), as saved records.
std::vector<TallySessionStore::Record> makeRecords(int events) {
    container();
    std::vector<TallySessionStore::Record> list;
    for (int s = 0; s < kSessions; ++s) {
        auto session = TallySession::create("ABCDEFGHIJ0123456789", "1.0");
        for (int i = 0; i < events; ++i) {
            session->recordEvent("Event " + std::to_string(i % 100),
                                 i % 3 == 0 ? parameters(i) : TallyEvent::Parameters{});
        }
        session->setEndTime(pf::Date::now());
        list.push_back(session->data().value());
    }
    return list;
}

const std::vector<TallySessionStore::Record>& savedRecords() {
    static const std::vector<TallySessionStore::Record> records = makeRecords(kEvents);
    return records;
}

void BM_EncodeEventRecords(benchmark::State& state) {
    std::vector<TallyEvent> events;
    for (int i = 0; i < 100; ++i) {
        events.emplace_back("Event " + std::to_string(i), false,
                            i % 3 == 0 ? parameters(i) : TallyEvent::Parameters{});
    }
    pf::Date start = events.front().started();
    for (auto _ : state) {
        for (const TallyEvent& event : events) {
            benchmark::DoNotOptimize(event.dataRelativeToSessionStart(start));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(events.size()));
}
BENCHMARK(BM_EncodeEventRecords);

void BM_EnvelopeOf50SavedSessions(benchmark::State& state) {
    const auto& records = savedRecords();
    auto store = std::make_shared<TallySessionStore>("ABCDEFGHIJ0123456789");
    TallySessionSender sender(store, {});
    std::vector<TallySessionSender::Entry> entries(records.begin(), records.end());
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> envelope = sender.dataForSessions(entries, {});
        bytes = envelope.size();
        benchmark::DoNotOptimize(envelope);
    }
    state.counters["envelope_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * kSessions * kEvents);
}
BENCHMARK(BM_EnvelopeOf50SavedSessions)->Unit(benchmark::kMillisecond);

// The argument is the events per session: 1,000 (the most a session keeps) or 20.
void BM_WriteSavedListOf50(benchmark::State& state) {
    const auto records = makeRecords(static_cast<int>(state.range(0)));
    TallySessionStore store("ABCDEFGHIJ0123456789");
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.setSavedSessions(records));
    }
    state.SetItemsProcessed(state.iterations() * kSessions);
}
BENCHMARK(BM_WriteSavedListOf50)
    ->ArgsProduct(vlbench::sizes({1000, 20}, 5))
    ->Unit(benchmark::kMillisecond);

// The facade started against a closed local port, so that its uploads fail at once.
void startFacade() {
    container();
    TallyAnalytics::reset();
    pf::UserDefaults::standard()->setObject(TallyAnalytics::kCollectionHostKey,
                                            pf::Value("127.0.0.1:9"));
    TallyAnalytics::startSession("ABCDEFGHIJ0123456789");
    TallyAnalytics::joinUploads();
}

// A fresh current session, with the options the facade hands to every session.
void freshSession() {
    TallySession::createActiveTallySession("ABCDEFGHIJ0123456789")
        ->setSessionReportsOnPauseEnabled(true);
}

void BM_FacadeLogEvent(benchmark::State& state) {
    startFacade();
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) {
        names.push_back("Screen event " + std::to_string(i));
    }
    size_t i = 0;
    for (auto _ : state) {
        // A session keeps 1,000 events in its log; each round starts on a fresh one.
        if (i % TallySession::kMaxEventLog == 0) {
            state.PauseTiming();
            freshSession();
            state.ResumeTiming();
        }
        TallyAnalytics::logEvent(names[i++ % names.size()]);
    }
    state.SetItemsProcessed(state.iterations());
    TallyAnalytics::reset();
}
BENCHMARK(BM_FacadeLogEvent);

void BM_FacadePauseWith1000Events(benchmark::State& state) {
    startFacade();
    for (auto _ : state) {
        state.PauseTiming();
        TallyAnalytics::joinUploads();
        freshSession();
        for (int i = 0; i < kEvents; ++i) {
            TallyAnalytics::logEvent("Event " + std::to_string(i % 100));
        }
        state.ResumeTiming();
        TallyAnalytics::pauseSession();
    }
    TallyAnalytics::joinUploads();
    TallyAnalytics::reset();
}
BENCHMARK(BM_FacadePauseWith1000Events)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vlbench::runBenchmarks(argc, argv);
}
