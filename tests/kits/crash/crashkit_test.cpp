// The whole kit in child processes: start-up, the signal and exception chains, crashes on
// other threads, crashes on request, the marker news, and crashes under a busy sampler.
// Each child is forked from one copy of this program started as their server; CRASHKIT_CHILD
// names its scenario.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/mman.h>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "CrashReport.h"
#include "kits/crash/CRKCrashSignalHandler.h"
#include "kits/crash/CRKCrashTest.h"
#include "kits/crash/CrashKit.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/URLConnection.h"
#include "platform/signalsafe/ImageTable.h"
#include "platform/signalsafe/ThreadSnapshot.h"
#include "tests/fakes/CrashCollector.h"
#include "tests/kits/KitWait.h"
#include "tests/support/ForkServer.h"
#include "tests/support/RunLoopPump.h"

// Exported, so that the parent can name it with dladdr.
extern "C" [[gnu::noinline]] void crashkit_test_throwing_function() {
    // The terminate test and the upload scenario both compare the recorded reason with this text,
    // so it has to change in all three places.
    throw std::runtime_error("boom from the test");
}

namespace {

using namespace crashkit;
using namespace crashtest;
namespace fs = std::filesystem;

constexpr const char* kApiKey = "e2eaf0969193df50b5d7b17592b6252a1aefa37e";

// ---- the child side ----

int pipeFd() {
    // Without CRASHKIT_PIPE the result is -1. A write to that descriptor fails, and the handlers
    // that use it ignore the result.
    return std::atoi(std::getenv("CRASHKIT_PIPE") ? std::getenv("CRASHKIT_PIPE") : "-1");
}

// Scenarios that wait for a processing pass hand in 0.0; the crashing ones keep the large default.
void startKit(double delay = 1000.0) {
    // The bundle is set before the start. Its identifier is also the name the parent expects for
    // the folder that holds the report and the marker.
    CrashKit::setMainBundle({{{"CFBundleIdentifier", pf::Value(std::string("com.vorlin.journal"))},
                              {"CFBundleVersion", pf::Value(std::string("120"))},
                              {"CFBundleShortVersionString", pf::Value(std::string("1.2"))}}});
    CrashKit::startWithAPIKey(kApiKey, nullptr, delay);
}

void earlierSigaction(int, siginfo_t*, void*) {
    (void)!::write(pipeFd(), "S", 1);
}
void earlierHandler(int) {
    (void)!::write(pipeFd(), "A", 1);
}
void earlierTerminate() {
    // Tells the parent about order: "T" if the kit had already stored the exception when this
    // handler ran, "F" if not.
    bool recorded = clscrash_shared_log_writer()->exception.load() != nullptr;
    (void)!::write(pipeFd(), recorded ? "T" : "F", 1);
    // A terminate handler must not return. Aborting gives the SIGABRT that the parent expects as
    // the child's end.
    std::abort();
}

// Has to run before startKit, so that the kit meets this handler as the one already in place. Each
// form writes its own byte, S or A, which shows the parent that the handler ran and in which form.
void installEarlier(int signal, bool withInfo) {
    struct sigaction action {};
    if (withInfo) {
        action.sa_sigaction = earlierSigaction;
        // This flag says that the three-argument member is the one in use; without it the same
        // pointer would be taken for a one-argument handler.
        action.sa_flags = SA_SIGINFO;
    } else {
        action.sa_handler = earlierHandler;
    }
    ::sigaction(signal, &action, nullptr);
}

// pause returns after a handled signal, so it sits in a loop. Callers also rely on this never
// returning to keep their locals alive for detached threads.
[[noreturn]] void waitForever() {
    for (;;)
        ::pause();
}

// The main thread stays in waitForever, so the process ends through the worker's crash and not
// through a normal exit.
void crashOnThread(void (*crash)()) {
    pf::Thread::detach("crashing worker", [crash] { crash(); });
    waitForever();
}

// Two threads fault at the same moment: one writes, the other waits for the report.
[[noreturn]] void twinFaults() {
    startKit();
    // Lives on this stack while two detached threads use it by reference, which holds because the
    // function does not return.
    std::atomic<int> ready{0};
    auto fault = [&ready] {
        // Each thread counts itself in and spins until the count is 2, so neither can fault before
        // the other has arrived. Spinning lets both leave the loop at nearly the same moment,
        // where a sleeping wait would spread them out.
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        CRKCrashTest::crashByAccessingBadMemory();
    };
    std::thread(fault).detach();
    std::thread(fault).detach();
    waitForever();
}

// A thread the snapshot cannot stop faults (or aborts) as soon as the report file appears,
// while the report is being written.
[[noreturn]] void duringTheWrite(bool abortInstead) {
    startKit();
    // Fetched before any crash, because the watching thread needs the path ready to poll for the
    // file.
    std::string report = CrashKit::sharedInstance().reporter().crashReportPath();
    std::atomic<bool> watching{false};
    std::thread([&] {
        sigset_t park;
        sigemptyset(&park);
        // With the park signal blocked on this thread, the snapshot cannot stop it as it stops the
        // others. If it could, the second fault would have no chance to fall inside the write.
        sigaddset(&park, pf::signalsafe::ThreadSnapshot::parkSignal());
        ::pthread_sigmask(SIG_BLOCK, &park, nullptr);
        // Set after the signal is blocked. The main thread waits for this flag, so its crash
        // cannot begin while the watcher can still be parked.
        watching.store(true);
        // access succeeds as soon as the file exists, whether or not it is finished, and that puts
        // the second crash in the middle of the writing.
        while (::access(report.c_str(), F_OK) != 0) {
        }
        if (abortInstead)
            std::abort();
        CRKCrashTest::crashByAccessingBadMemory();
    }).detach();
    while (!watching.load()) {
    }
    // The first crash, whose report creates the file the watcher is polling for.
    CRKCrashTest::crashByAccessingBadMemory();
    waitForever();
}

// A stack overflow on a thread neither the kit nor pf::Thread started.
[[noreturn]] void overflowOnAPlainThread() {
    startKit();
    std::thread([] { CRKCrashTest::crashByRecursingInfinitely(); }).detach();
    waitForever();
}

// A stack overflow on a thread that was running before the kit started.
[[noreturn]] void overflowOnAThreadOlderThanTheKit() {
    std::atomic<std::uint32_t> go{0};
    std::thread([&go] {
        // Blocks while the value is still 0, so the thread exists before the kit starts and
        // overflows after it. If the store comes first, the wait returns at once, and no wake-up
        // can be lost.
        go.wait(0);
        CRKCrashTest::crashByRecursingInfinitely();
    }).detach();
    startKit();
    go.store(1);
    go.notify_all();
    waitForever();
}

// Spins a sampler that rebuilds the tables every millisecond, then crashes at a random moment.
void stress() {
    startKit();
    auto& reporter = CrashKit::sharedInstance().reporter();
    pf::Thread::detach("sampler", [&reporter] {
        for (int i = 0;; ++i) {
            // The deadline is taken before the updates, so their own time counts towards the
            // millisecond. The rest is spent spinning, which keeps the thread running without a
            // sleep.
            double next = pf::Clock::uptime() + 0.001;
            reporter.updateRunningProcesses();
            reporter.updateNetworkInterfaces();
            // The value changes on each round while the key comes round again after 80: round 0
            // writes k0, and round 80 would write k0 anew with the value 80.
            reporter.addSessionCustomAttribute(std::to_string(i), "k" + std::to_string(i % 80));
            reporter.setUserName("user " + std::to_string(i));
            while (pf::Clock::uptime() < next) {
            }
        }
    });
    // The remainder is 0 to 29, so the crash comes 0 to 29 milliseconds after this point, at
    // varying stages of the sampler's updates.
    double until = pf::Clock::uptime() + (std::rand() % 30) / 1000.0;
    while (pf::Clock::uptime() < until) {
    }
    CRKCrashTest::crashByAccessingBadMemory();
}

// Starts the kit three times and lets the hook count the passes. Failed checks here do not stop
// the process; they become the child's exit code, which the parent compares with 0.
void startScenario() {
    pf::LogCapture log;
    std::atomic<int> passes{0};
    CrashKit::sharedInstance().setProcessingHook([&](CrashKit&) { passes.fetch_add(1); });
    startKit(0.0);
    // Waits for exactly one pass. Had a single start produced two before the check, the condition
    // would stay false and the wait would run out.
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return passes.load() == 1; }, vltest::kKitSafetyNetSeconds));
    CrashKit& kit = CrashKit::sharedInstance();
    EXPECT_TRUE(kit.installed());
    struct stat info {};
    ASSERT_EQ(::stat(kit.reporter().crashReportDirectory().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    struct sigaction before {
    }, after{};
    ::sigaction(SIGSEGV, nullptr, &before);
    startKit(0.0);  // a second start: one more pass, nothing else
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return passes.load() == 2; }, vltest::kKitSafetyNetSeconds));
    ::sigaction(SIGSEGV, nullptr, &after);
    // The same handler address before and after shows that the second start left the signal set-up
    // as it was.
    EXPECT_EQ(before.sa_sigaction, after.sa_sigaction);
    // The log has to stay free of the kit's prefix through two starts with debug mode off. The
    // third start, with it on, must bring the prefix but still not the API key.
    EXPECT_FALSE(log.contains("[CrashKit]"));
    CrashKit::setDebugMode(true);
    startKit(0.0);
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return passes.load() == 3; }, vltest::kKitSafetyNetSeconds));
    EXPECT_TRUE(log.contains("[CrashKit]"));
    EXPECT_FALSE(log.contains(kApiKey));
}

// Device facts every 10 seconds, processes and interfaces every 30, on the manual clock.
void samplingScenario() {
    auto clock = std::make_shared<pf::ManualClock>();
    // Installed before the start, so that the kit's sampling is timed by a clock that moves when
    // the test advances it.
    pf::Clock::install(clock);
    startKit();
    clscrash_log_writer* state = clscrash_shared_log_writer();
    pf::NotificationCenter::defaultCenter().post("UIApplicationDidEnterBackgroundNotification");
    // Read straight after the post with no pumping between, so the flag has to change within the
    // notification call itself.
    EXPECT_TRUE(state->background.load());
    // Twenty-nine seconds in steps of one stop just short of the 30-second sample, so there must
    // be no process table yet. The next 1.5 seconds reach 30.5 and pass it.
    vltest::advanceAndPump(*clock, 29.0, 1.0);
    EXPECT_EQ(state->processes.load(), nullptr);
    vltest::advanceAndPump(*clock, 1.5, 0.5);
    // Both tables are awaited, since they are published through separate pointers and one may
    // appear before the other.
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return state->processes.load() && state->interfaces.load(); },
                          vltest::kKitSafetyNetSeconds));
    const clscrash_process_table* processes = state->processes.load();
    bool self = false;
    for (std::uint32_t i = 0; i < processes->count; ++i) {
        // The child looks for its own pid, the one entry that is certain to belong in a correct
        // process list.
        self = self || processes->items[i].pid == static_cast<std::uint32_t>(::getpid());
    }
    EXPECT_TRUE(self);
    pf::NotificationCenter::defaultCenter().post("UIApplicationWillEnterForegroundNotification");
    EXPECT_FALSE(state->background.load());
    pf::Clock::install(nullptr);
}

// Counts both forms of the callback, and the calls of either form made off the main thread. The
// counters are atomic because a call on a wrong thread is one of the outcomes being tested.
struct NewsDelegate : CrashKitDelegate {
    std::atomic<int> plain{0}, withReport{0}, offMain{0};
    std::string identifier;
    void crashkitDidDetectCrashDuringPreviousExecution(CrashKit&) override {
        plain.fetch_add(1);
        if (!pf::isMainThread())
            offMain.fetch_add(1);
    }
    void crashkitDidDetectCrashDuringPreviousExecution(CrashKit&,
                                                       const CRKCrashReportBridge& r) override {
        withReport.fetch_add(1);
        identifier = r.identifier;
        if (!pf::isMainThread())
            offMain.fetch_add(1);
    }
};

void newsScenario() {
    NewsDelegate delegate;
    CrashKit& kit = CrashKit::sharedInstance();
    // The marker is removed during the pass itself, and the news still has to reach the delegate.
    kit.setProcessingHook([](CrashKit& k) { k.removeMarkerFile(); });
    CrashKit::setMainBundle(
        {{{"CFBundleIdentifier", pf::Value(std::string("com.vorlin.journal"))}}});
    CrashKit::startWithAPIKey(kApiKey, &delegate, 0.0);
    ASSERT_TRUE(vltest::pumpUntil([&] { return kit.processingPassCount() == 1; },
                                  vltest::kKitSafetyNetSeconds));
    // The pass can be counted while the delegate's calls are still queued for the main thread, so
    // the queue is pumped once more before the counters are read.
    vltest::pumpMainQueue();
    EXPECT_EQ(delegate.plain.load(), 1);
    EXPECT_EQ(delegate.withReport.load(), 1);
    EXPECT_EQ(delegate.offMain.load(), 0);
    auto pending = kit.reporter().pendingCrashReports();
    ASSERT_EQ(pending.size(), 1u);
    // The identifier given to the delegate is the report's file name without its folder and
    // extension.
    EXPECT_EQ(delegate.identifier, fs::path(pending[0]).stem().string());
    EXPECT_FALSE(fs::exists(kit.reporter().lastCrashMarkerPath()));
}

// A fault inside one library, called through another.
[[noreturn]] void crashInLibrary() {
    startKit();
    void* inner = ::dlopen(CRASH_INNER_LIB_PATH, RTLD_NOW);
    void* outer = ::dlopen(CRASH_OUTER_LIB_PATH, RTLD_NOW);
    // Exit codes 3 and 4 mark a library that did not load and a fault that did not happen. In both
    // cases the parent sees no SIGSEGV and its check fails.
    if (inner == nullptr || outer == nullptr)
        std::_Exit(3);
    // Both libraries were loaded after the kit started, so the image table is rebuilt to take them
    // in before the crash.
    pf::signalsafe::ImageTable::refresh();
    auto fault = reinterpret_cast<void (*)()>(::dlsym(inner, "crash_upload_inner_fault"));
    auto call = reinterpret_cast<void (*)(void (*)())>(::dlsym(outer, "crash_upload_outer_call"));
    // Going through the outer library puts a frame from each on the stack, the inner one on top,
    // and checkLibraryFrames looks for exactly that.
    call(fault);
    std::_Exit(4);
}

// Numbered lines into a small ring log, which wraps several times, then an abort.
[[noreturn]] void abortAfterLogging() {
    startKit();
    auto& reporter = CrashKit::sharedInstance().reporter();
    reporter.setLogBufferSize(400);
    for (int i = 0; i < 190; ++i) {  // ends mid-file: older lines follow the offset
        char line[32];
        std::snprintf(line, sizeof line, "line %03d", i);
        reporter.clsLog(line);
    }
    std::abort();
}

using Image = Crashkit__Session__Event__Application__Execution__BinaryImage;

// Compares the last part of the paths, so a library matches whatever folder it was recorded under.
// A null execution or no match gives nullptr.
const Image* imageNamed(const Execution* e, const std::string& path) {
    for (std::size_t i = 0; e != nullptr && i < e->n_binaries; ++i) {
        if (fs::path(e->binaries[i]->name).filename() == fs::path(path).filename())
            return e->binaries[i];
    }
    return nullptr;
}

// Decodes the reports lying directly in the folder, without going into subfolders. The folder must
// exist, because this form of the iterator throws when it cannot open it.
std::vector<Session> storedReports(const std::string& dir) {
    std::vector<Session> sessions;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".cls")
            sessions.push_back(unpack(readFile(entry.path())));
    }
    return sessions;
}

// Keeps the address range the crashed run had the inner library at, so that this run loads
// it elsewhere.
void* loadInnerElsewhere(const std::string& dir) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const auto& session : storedReports(dir)) {
        if (const Image* image = imageNamed(execution(session.get()), CRASH_INNER_LIB_PATH))
            ranges.emplace_back(image->base_address, image->size);
    }
    // Reserved once the reports are freed: memory they held in that range would otherwise
    // refuse the reservation and be free again for the library by the time it loads.
    for (const auto& [base, size] : ranges) {
        void* at = reinterpret_cast<void*>(base);
        // NOREPLACE makes the call fail where something is already mapped, instead of replacing
        // it. PROT_NONE is enough, as the range only has to be occupied.
        const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE;
        // Tries to take 65536 bytes beyond the library's end as well, and falls back to its exact
        // size if that runs into another mapping. The results are not kept: checkLibraryFrames
        // fails if the library still lands on its old base.
        if (::mmap(at, size + 0x10000, PROT_NONE, flags, -1, 0) == MAP_FAILED)
            ::mmap(at, size, PROT_NONE, flags, -1, 0);
    }
    return ::dlopen(CRASH_INNER_LIB_PATH, RTLD_NOW);
}

// The segmentation fault: named frames in the library loaded again, none in the other.
void checkLibraryFrames(const Execution* e, void* inner) {
    void* fault = ::dlsym(inner, "crash_upload_inner_fault");
    Dl_info here{};
    ASSERT_NE(::dladdr(fault, &here), 0);
    const Image* then = imageNamed(e, CRASH_INNER_LIB_PATH);
    const Image* outer = imageNamed(e, CRASH_OUTER_LIB_PATH);
    ASSERT_TRUE(then && outer);
    auto base = reinterpret_cast<std::uint64_t>(here.dli_fbase);
    EXPECT_NE(then->base_address, base) << "the library loads elsewhere now";
    const Crashkit__Session__Event__Application__Execution__Thread* thread = nullptr;
    for (std::size_t i = 0; i < e->n_threads; ++i) {
        // Importance 4 is how these tests recognise the crashed thread.
        if (e->threads[i]->importance == 4)
            thread = e->threads[i];
    }
    ASSERT_TRUE(thread && thread->n_frames > 2);
    auto* first = thread->frames[0];
    EXPECT_STREQ(first->symbol, "crash_upload_inner_fault");
    EXPECT_TRUE(first->has_offset);
    // Both sides are measured from the library's own base, which cancels the move. With made-up
    // numbers: crashed at 0x7104 with base 0x7000, function now at 0x9100 with base 0x9000, so
    // 0x104 - 0x100 gives offset 4.
    EXPECT_EQ(first->offset,
              (first->pc - then->base_address) - (reinterpret_cast<std::uint64_t>(fault) - base));
    bool outerFrame = false;
    for (std::size_t i = 1; i < thread->n_frames; ++i) {
        std::uint64_t pc = thread->frames[i]->pc;
        if (pc >= outer->base_address && pc < outer->base_address + outer->size) {
            outerFrame = true;
            // This run has not loaded the outer library, so its frames can be placed by address
            // but have to stay without a name.
            EXPECT_EQ(thread->frames[i]->symbol, nullptr);
        }
    }
    EXPECT_TRUE(outerFrame);
}

// The wrapped ring log: whole lines, oldest first, up to the last one.
void checkLog(const char* content) {
    std::string text = content;
    std::regex line("line (\\d{3})");
    std::vector<int> numbers;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line);
         it != std::sregex_iterator(); ++it) {
        numbers.push_back(std::stoi((*it)[1]));
    }
    ASSERT_GE(numbers.size(), 5u);
    // Sorted numbers show that the two parts of the ring were joined in the right order; newest
    // lines put in front of older ones would break it.
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << text;
    EXPECT_EQ(numbers.back(), 189);
    // The 400 bytes asked for plus a little slack. A log that had not wrapped would hold all 1520
    // bytes and fail here.
    EXPECT_LT(text.size(), 420u);
}

void uploadScenario() {
    vltest::CrashCollector collector;
    auto settings = pf::URLConnection::settings();
    // Adds the collector's own certificate authority, so that the kit's connections to it can be
    // verified.
    settings.extraCertificateAuthorityFile = collector.caFile();
    pf::URLConnection::setSettings(settings);
    ::setenv("CrashKitAPIEndpoint", collector.endpoint().c_str(), 1);
    // The endpoint set just above overwrites the closed port from runScenario. This answer turns
    // collection on and directs the reports to the collector.
    collector.setSettingsAnswer(vltest::Answer{.body = vltest::CrashCollector::settingsReply(
                                                   "com.vorlin.journal",
                                                   "<key>collect_crash_reports</key><true/><key>"
                                                   "crash_submission_url</key><string>" +
                                                       collector.submissionURL() + "</string>")});
    CrashKit::setMainBundle({{{"CFBundleIdentifier", pf::Value(std::string("com.vorlin.journal"))},
                              {"CFBundleVersion", pf::Value(std::string("120"))}}});
    CrashKit& kit = CrashKit::sharedInstance();
    // Done before the start, so that the library is already loaded, at its new address, when the
    // pass names the frames.
    void* inner = loadInnerElsewhere(kit.reporter().crashReportDirectory());
    ASSERT_NE(inner, nullptr);
    NewsDelegate delegate;
    CrashKit::startWithAPIKey(kApiKey, &delegate, 0.0);
    ASSERT_TRUE(vltest::pumpUntil([&] { return kit.processingPassCount() == 1; },
                                  vltest::kKitSafetyNetSeconds));
    vltest::pumpMainQueue();
    // Under load a loopback post can be lost; the kit then sends again on its own retry.
    ASSERT_TRUE(vltest::pumpUntil([&] { return collector.reports().size() == 3; },
                                  vltest::kKitSafetyNetSeconds));
    // Three crashes are waiting, yet the delegate must hear of them once in each form.
    EXPECT_EQ(delegate.plain.load(), 1);
    EXPECT_EQ(delegate.withReport.load(), 1);
    EXPECT_FALSE(fs::exists(kit.reporter().lastCrashMarkerPath()));
    EXPECT_TRUE(storedReports(kit.reporter().crashReportDirectory()).empty());
    EXPECT_TRUE(collector.rejections().empty());
    auto reports = collector.reports();
    ASSERT_EQ(reports.size(), 3u);
    std::set<std::string> seen;
    for (const auto& report : reports) {
        Session session = unpack(report.file);
        const Execution* e = execution(session.get());
        ASSERT_TRUE(e && e->signal);
        // The signal alone picks out the library crash. The other two both end in SIGABRT, so a
        // recorded exception tells the throw from the plain abort.
        if (std::string(e->signal->name) == "SIGSEGV") {
            checkLibraryFrames(e, inner);
            seen.insert("library");
        } else if (e->exception != nullptr) {
            EXPECT_STREQ(e->exception->reason, "boom from the test");
            seen.insert("exception");
        } else {
            ASSERT_NE(session->events[0]->log, nullptr);
            checkLog(session->events[0]->log->content);
            seen.insert("log");
        }
    }
    // A set counts each kind once, so two reports of the same kind would leave it at 2 and fail.
    EXPECT_EQ(seen.size(), 3u);
}

// Runs a child's scenario: a crash, or a return with what it checked.
void runScenario(const std::string& kind) {
    // No settings service here: a closed port on this machine answers at once.
    ::setenv("CrashKitAPIEndpoint", "http://127.0.0.1:1", 0);
    if (kind == "start")
        return startScenario();
    if (kind == "news")
        return newsScenario();
    if (kind == "sampling")
        return samplingScenario();
    // Called without return, unlike the checking scenarios, so that if the crash does not happen
    // control reaches the FAIL at the end.
    if (kind == "stress")
        stress();
    if (kind == "lib-segv")
        crashInLibrary();
    if (kind == "log-abort")
        abortAfterLogging();
    if (kind == "upload")
        return uploadScenario();
    if (kind == "twin")
        twinFaults();
    if (kind == "fault-during-write")
        duringTheWrite(false);
    if (kind == "abort-during-write")
        duringTheWrite(true);
    if (kind == "std-thread-overflow")
        overflowOnAPlainThread();
    if (kind == "early-thread-overflow")
        overflowOnAThreadOlderThanTheKit();
    // The earlier handlers go in before startKit and the crashes come after it, which is why the
    // same names are tested again below.
    if (kind == "segv-previous")
        installEarlier(SIGSEGV, true);
    if (kind == "abort-previous")
        installEarlier(SIGABRT, false);
    if (kind == "terminate")
        std::set_terminate(earlierTerminate);
    startKit();
    if (kind == "segv-previous")
        CRKCrashTest::crashByAccessingBadMemory();
    if (kind == "abort-previous")
        std::abort();
    if (kind == "terminate" || kind == "throw")
        crashkit_test_throwing_function();
    if (kind == "thread-segv")
        crashOnThread(CRKCrashTest::crashByAccessingBadMemory);
    if (kind == "thread-overflow")
        crashOnThread(CRKCrashTest::crashByRecursingInfinitely);
    // "kind3" passes the prefix test, and the digits from position 4 on give crash type 3.
    if (kind.rfind("kind", 0) == 0) {
        CRKCrashTest test;
        test.crashType = std::atoi(kind.c_str() + 4);
        test.crash();
    }
    FAIL() << "the child did not crash: " << kind;
}

constexpr const char* kServerSocket = "CRASHKIT_FORK_SERVER";

TEST(CrashKitChild, Run) {
    const char* scenario = std::getenv("CRASHKIT_CHILD");
    // In an ordinary run of the test program the variable is unset and this test steps aside.
    if (scenario == nullptr)
        GTEST_SKIP() << "runs only as a crash child";
    if (const char* socket = std::getenv(kServerSocket)) {
        ::unsetenv(kServerSocket);
        vltest::serveForks(std::atoi(socket));  // returns in each forked child
        // Read again because the value fetched at the top dates from before the fork and belongs
        // to the server; each child has a scenario of its own.
        runScenario(std::getenv("CRASHKIT_CHILD"));
        // Ends the forked child here with its result as the exit code, so it does not go on into
        // the server's copy of the test runner.
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    runScenario(scenario);
}

// ---- the parent side ----

struct Child {
    // A signal of 0 means the child was not ended by one, and an exit code of -1 that it did not
    // exit normally. One of the two keeps its default.
    int signal = 0;
    int exitCode = -1;
    std::string pipe;
    // Filled in when the container holds exactly one report, and empty otherwise.
    Session session;
    std::vector<std::string> reports;
};

class CrashKitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char pattern[] = "/tmp/crashkit-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // The children's server: this program started once as a child, which forks the others.
    static vltest::ForkServer& server() {
        // Built on first use and then shared by the tests of this process, so the program is
        // started again once and not for each child.
        static vltest::ForkServer instance = [] {
            std::vector<std::string> env = vltest::crashingChildEnvironment();
            // Any value would do to keep the child test from skipping itself; the forked children
            // get theirs from spawn.
            env.push_back("CRASHKIT_CHILD=server");
            // Exceptions must reach terminate.
            return vltest::ForkServer(
                {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=CrashKitChild.Run",
                 "--gtest_catch_exceptions=0"},
                env, kServerSocket);
        }();
        return instance;
    }

    pid_t spawn(const std::string& scenario, const std::string& container, int pipeWrite) {
        std::vector<std::string> environment = {"CRASHKIT_CHILD=" + scenario,
                                                "VORLIN_CONTAINER=" + container};
        // The child is told the fixed descriptor number used by the fork server, since the
        // parent's own number for the pipe means nothing there.
        if (pipeWrite >= 0)
            environment.push_back("CRASHKIT_PIPE=" +
                                  std::to_string(vltest::forkserver::kDescriptor));
        pid_t pid = server().run(environment, pipeWrite);
        EXPECT_GT(pid, 0) << "no child for " << scenario;
        return pid;
    }

    Child finish(pid_t pid, const std::string& container, int pipeRead) {
        Child child;
        // The children belong to the server process, so the parent cannot wait for them itself and
        // asks the server for the status.
        int status = pid > 0 ? server().wait(pid) : -1;
        if (status == -1)
            ADD_FAILURE() << "the child's end was not seen";
        else if (WIFSIGNALED(status))
            child.signal = WTERMSIG(status);
        else if (WIFEXITED(status))
            child.exitCode = WEXITSTATUS(status);
        char buffer[64];
        ssize_t n;
        // Runs once the child has ended, so what it wrote is already in the pipe. The loop stops
        // at the end of the data or, as the pipe does not block, when nothing is left to read.
        while (pipeRead >= 0 && (n = ::read(pipeRead, buffer, sizeof buffer)) > 0)
            child.pipe.append(buffer, n);
        std::error_code ignored;
        // With an error code given, a container that was never made yields no entries instead of
        // an exception.
        for (const auto& entry : fs::recursive_directory_iterator(container, ignored)) {
            if (entry.path().extension() == ".cls")
                child.reports.push_back(entry.path());
        }
        if (child.reports.size() == 1)
            child.session = unpack(readFile(child.reports[0]));
        return child;
    }

    // Each scenario gets a folder of its own by default. Passing a container lets a later child
    // find what an earlier one left behind.
    Child run(const std::string& scenario, std::string container = {}) {
        if (container.empty())
            container = root_ + "/" + scenario;
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_NONBLOCK), 0);
        pid_t pid = spawn(scenario, container, fds[1]);
        ::close(fds[1]);
        Child child = finish(pid, container, fds[0]);
        ::close(fds[0]);
        return child;
    }

    std::string root_;
};

// Finds the first thread marked as crashed and gives its position too. If there is none, or no
// execution, it returns nullptr and leaves the index as it was.
const Crashkit__Session__Event__Application__Execution__Thread* crashed(const Execution* e,
                                                                        std::size_t* index) {
    for (std::size_t i = 0; e != nullptr && i < e->n_threads; ++i) {
        if (e->threads[i]->importance == 4) {
            *index = i;
            return e->threads[i];
        }
    }
    return nullptr;
}

TEST_F(CrashKitTest, StartMakesTheFolderAndASecondStartOnlyAnotherPass) {
    Child child = run("start");
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_TRUE(child.reports.empty());
}

TEST_F(CrashKitTest, SamplingFollowsTheClockAndTheLifecycle) {
    Child child = run("sampling");
    EXPECT_EQ(child.exitCode, 0);
}

TEST_F(CrashKitTest, EarlierSignalHandlersRunInTheirOwnFormAfterTheReport) {
    struct Case {
        const char* scenario;
        int signal;
        const char* byte;
    } cases[] = {{"segv-previous", SIGSEGV, "S"}, {"abort-previous", SIGABRT, "A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        Child child = run(c.scenario);
        // The earlier handlers return after writing their byte, and the process must still die of
        // the original signal.
        EXPECT_EQ(child.signal, c.signal);
        // The whole pipe content is compared, so a handler that ran twice would fail as surely as
        // one that did not run.
        EXPECT_EQ(child.pipe, c.byte);
        ASSERT_EQ(child.reports.size(), 1u);
        ASSERT_TRUE(child.session);
        EXPECT_EQ(fs::path(child.reports[0]).parent_path().filename(), "com.vorlin.journal");
        EXPECT_TRUE(fs::exists(fs::path(child.reports[0]).parent_path() / "crash_marker"));
    }
}

TEST_F(CrashKitTest, AnUncaughtExceptionIsRecordedBeforeTheEarlierTerminateHandler) {
    Child child = run("terminate");
    EXPECT_EQ(child.signal, SIGABRT);
    EXPECT_EQ(child.pipe, "T");
    ASSERT_TRUE(child.session);
    const Execution* e = execution(child.session.get());
    ASSERT_NE(e->exception, nullptr);
    EXPECT_STREQ(e->exception->reason, "boom from the test");
    // The child is this program: move each frame from the child's load address to ours.
    Dl_info self{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&crashkit_test_throwing_function), &self), 0);
    // Takes the first image in the report to be the program itself.
    std::uint64_t childBase = e->binaries[0]->base_address;
    bool named = false;
    for (std::size_t i = 0; i < e->exception->n_frames; ++i) {
        // With made-up numbers: a frame at 0x5234 in a child loaded at 0x5000 is 0x234 into the
        // program, which is 0x8234 here if ours is loaded at 0x8000.
        std::uint64_t pc = e->exception->frames[i]->pc - childBase +
                           reinterpret_cast<std::uint64_t>(self.dli_fbase);
        Dl_info info{};
        // A frame holds the return address, which can lie past the function's end when its last
        // instruction is a call that does not return, as a throw is. One byte back is inside the
        // call.
        if (::dladdr(reinterpret_cast<void*>(pc - 1), &info) && info.dli_sname != nullptr) {
            named = named || std::string(info.dli_sname) == "crashkit_test_throwing_function";
        }
    }
    EXPECT_TRUE(named);
}

TEST_F(CrashKitTest, ACrashOnAWorkerThreadIsReportedOnThatThread) {
    for (const char* scenario : {"thread-segv", "thread-overflow"}) {
        SCOPED_TRACE(scenario);
        Child child = run(scenario);
        EXPECT_EQ(child.signal, SIGSEGV);
        ASSERT_TRUE(child.session);
        std::size_t index = 0;
        auto* thread = crashed(execution(child.session.get()), &index);
        ASSERT_NE(thread, nullptr);
        EXPECT_GT(index, 0u);  // not the main thread, which the kernel lists first
        EXPECT_GT(thread->n_frames, 0u);
    }
}

TEST_F(CrashKitTest, AStackOverflowOnAThreadTheKitDidNotStartIsReported) {
    // Started after the kit, and started before it (with no stack of its own until the kit
    // gives it one).
    for (const char* scenario : {"std-thread-overflow", "early-thread-overflow"}) {
        SCOPED_TRACE(scenario);
        Child child = run(scenario);
        EXPECT_EQ(child.signal, SIGSEGV);
        ASSERT_EQ(child.reports.size(), 1u);
        ASSERT_TRUE(child.session);
        const Execution* e = execution(child.session.get());
        ASSERT_NE(e, nullptr);
        EXPECT_GT(e->n_binaries, 0u);
        std::size_t index = 0;
        auto* thread = crashed(e, &index);
        ASSERT_NE(thread, nullptr);
        EXPECT_GT(index, 0u);
        EXPECT_GT(thread->n_frames, 0u);
        EXPECT_TRUE(fs::exists(fs::path(child.reports[0]).parent_path() / "crash_marker"))
            << "the marker follows a closed report";
    }
}

// Whatever faults or aborts while the report is written, it is written whole: the losing
// thread waits for it instead of ending the process under the writer.
TEST_F(CrashKitTest, SecondFaultsDuringTheReportLeaveItComplete) {
    constexpr int kTwins = 24, kParallel = 8;
    std::vector<std::string> scenarios = {"fault-during-write", "abort-during-write"};
    for (int i = 0; i < kTwins; ++i)
        scenarios.push_back("twin");
    // The 26 scenarios run in batches of 8, 8, 8 and 2. A whole batch is started before the first
    // child is waited for, so its members really run side by side.
    for (std::size_t first = 0; first < scenarios.size(); first += kParallel) {
        std::vector<std::tuple<pid_t, std::string, std::string>> running;
        for (std::size_t i = first; i < first + kParallel && i < scenarios.size(); ++i) {
            std::string container = root_ + "/second" + std::to_string(i);
            running.emplace_back(spawn(scenarios[i], container, -1), container, scenarios[i]);
        }
        for (auto& [pid, container, scenario] : running) {
            SCOPED_TRACE(scenario);
            Child child = finish(pid, container, -1);
            // Either thread's signal may be the one that ends the process, so both are accepted;
            // the report is what has to be right.
            EXPECT_TRUE(child.signal == SIGSEGV || child.signal == SIGABRT) << child.signal;
            ASSERT_EQ(child.reports.size(), 1u);
            ASSERT_TRUE(child.session) << "the report does not decode";
            const Execution* e = execution(child.session.get());
            ASSERT_NE(e, nullptr);
            EXPECT_GT(e->n_binaries, 0u);
            std::size_t index = 0;
            EXPECT_NE(crashed(e, &index), nullptr);
            EXPECT_TRUE(fs::exists(fs::path(child.reports[0]).parent_path() / "crash_marker"))
                << "the marker follows a closed report";
        }
    }
}

TEST_F(CrashKitTest, CrashesOnRequestEndInTheirSignals) {
    std::map<std::string, int> expected = {
        {"kind0", SIGABRT}, {"kind2", SIGSEGV}, {"kind3", SIGSEGV}, {"kind4", SIGABRT}};
#if defined(__x86_64__)
    // Crash type 1 ends in a different signal on x86-64 than on other processors.
    expected["kind1"] = SIGILL;
#else
    expected["kind1"] = SIGTRAP;
#endif
    for (const auto& [scenario, signal] : expected) {
        SCOPED_TRACE(scenario);
        Child child = run(scenario);
        EXPECT_EQ(child.signal, signal);
        EXPECT_TRUE(child.session);
    }
}

TEST_F(CrashKitTest, TheMarkerNewsReachesTheDelegateOnceOnTheMainQueue) {
    std::string container = root_ + "/news";
    // Both children share the container: the first leaves the report and marker that the second
    // has to announce.
    Child crash = run("kind2", container);
    ASSERT_EQ(crash.signal, SIGSEGV);
    Child news = run("news", container);
    EXPECT_EQ(news.exitCode, 0);
}

TEST_F(CrashKitTest, TheNextStartUploadsTheReportsOfThreeCrashes) {
    std::string container = root_ + "/three";
    // Three children in turn leave one report each in the same container, and the fourth must send
    // them all. The detailed checks run inside that child and come back as its exit code.
    EXPECT_EQ(run("lib-segv", container).signal, SIGSEGV);
    EXPECT_EQ(run("log-abort", container).signal, SIGABRT);
    EXPECT_EQ(run("throw", container).signal, SIGABRT);
    Child upload = run("upload", container);
    EXPECT_EQ(upload.exitCode, 0);
}

TEST_F(CrashKitTest, CrashesDuringBusySamplingStillDecode) {
    constexpr int kChildren = 200, kParallel = 8;
    int decoded = 0;
    for (int first = 0; first < kChildren; first += kParallel) {
        std::vector<std::pair<pid_t, std::string>> running;
        for (int i = first; i < first + kParallel && i < kChildren; ++i) {
            std::string container = root_ + "/stress" + std::to_string(i);
            running.emplace_back(spawn("stress", container, -1), container);
        }
        for (auto& [pid, container] : running) {
            Child child = finish(pid, container, -1);
            EXPECT_EQ(child.signal, SIGSEGV);
            if (child.session)
                ++decoded;
            // Each container goes as soon as it is checked, so the files of 200 children do not
            // pile up.
            fs::remove_all(container);
        }
    }
    // One report that does not decode, out of 200, is enough to fail the test.
    EXPECT_EQ(decoded, kChildren);
}

}  // namespace
