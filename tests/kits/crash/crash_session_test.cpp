// Session records written in normal context: field order, contents, limits and the cap.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CrashReport.h"
#include "kits/crash/CrashNames.h"
#include "kits/crash/CrashSignalCallback.h"
#include "kits/crash/CrashWriterState.h"
#include "platform/signalsafe/ImageTable.h"
#include "platform/signalsafe/SafeIO.h"

namespace {

using namespace crashkit;
using namespace crashtest;
namespace fs = std::filesystem;

// Builds a writer state by hand and calls the session writer directly, without raising a signal.
// Tests fill in the state, call write() and unpack the returned bytes. The state holds plain
// pointers to tables and user fields, so these have to stay alive until write() returns.
class CrashSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/crash-session-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        state_ = std::make_unique<clscrash_log_writer>();
        clscrash_log_writer_init(state_.get(), "com.vorlin.journal", "120", "1.2", kSessionId,
                                 "apikey", dir_.c_str());
        // The running thread is the only one listed, which is why the reports in these tests have
        // one thread.
        self_.tid = pf::signalsafe::ThreadSnapshot::currentThreadId();
        clscrash_log_writer_set_threads(&self_, 1);
        info_.si_signo = SIGSEGV;
        info_.si_code = SEGV_MAPERR;
        // Address 1 is not null, so the report shows that the fault address itself was carried
        // over.
        info_.si_addr = reinterpret_cast<void*>(1);
    }
    void TearDown() override {
        // The thread list is set without a writer state, so it is shared by the process. It is
        // cleared before self_, which it was given, is destroyed with the fixture.
        clscrash_log_writer_set_threads(nullptr, 0);
        fs::remove_all(dir_);
    }

    // Writes a Session for `signal` as the crash callback would, under the report cap.
    std::string write(int signal = SIGSEGV) {
        std::string path = dir_ + "/report.cls";
        // Truncated on opening, so a test can call write() several times and get just the latest
        // report.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        clscrash_async_file file;
        // The cap belongs to the file, so the session writer has to fit everything it writes
        // through it within kReportCap bytes.
        clscrash_async_file_init(&file, fd, kReportCap);
        ::getcontext(&context_);
        info_.si_signo = signal;
        // The context was captured in this function just above, so the walk up the stack starts
        // here and goes on into the test that called it.
        clscrash_log_writer_write_session(state_.get(), &file, signal, &info_, &context_);
        clscrash_async_file_close(&file);
        return readFile(path);
    }

    // 35 characters with the hyphens, the same length the reporter's test expects of a generated
    // identifier.
    static constexpr const char* kSessionId = "5F3A1B2C0123-0001-1234-AABBCCDDEEFF";
    std::string dir_;
    std::unique_ptr<clscrash_log_writer> state_;
    pf::signalsafe::ThreadContext self_;
    siginfo_t info_{};
    ucontext_t context_{};
};

TEST_F(CrashSessionTest, ASessionUnpacksWithItsFieldsInTheServiceOrder) {
    clscrash_user_fields user{"u-1", "Ada", "ada@example.com"};
    state_->user.store(&user);
    std::string bytes = write();
    // Field 12 comes between 5 and 6, so the order is not numeric. The order is checked on the raw
    // bytes because unpacking accepts fields in any order and would not notice a change.
    std::vector<std::uint32_t> expected = {1, 2, 3, 4, 5, 12, 6, 7, 8, 9, 10};
    EXPECT_EQ(topLevelFields(bytes), expected);

    Session s = unpack(bytes);
    ASSERT_TRUE(s);
    EXPECT_STREQ(s->generator, "CrashKit iOS SDK/1.2.2");
    // The identifier is a bytes field with a length and no promised terminator, so the text is
    // built from both.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s->identifier.data), s->identifier.len),
              kSessionId);
    EXPECT_TRUE(s->crashed);
    EXPECT_EQ(s->generator_type, CRASHKIT__GENERATOR_TYPE__IOS_SDK);
    // The two times can be equal when the report is written right after the state was set up.
    EXPECT_GE(s->ended_at, s->started_at);
    EXPECT_STREQ(s->user->identifier, "u-1");
    EXPECT_STREQ(s->user->email, "ada@example.com");
    EXPECT_STREQ(s->app->identifier, "com.vorlin.journal");
    EXPECT_STREQ(s->app->display_version, "1.2");
    EXPECT_EQ(s->app->process->pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_STREQ(s->app->organization->api_key, "apikey");
    EXPECT_EQ(s->os->platform, CRASHKIT__PLATFORM__LINUX);
#if defined(__x86_64__)
    EXPECT_EQ(s->device->arch, CRASHKIT__ARCHITECTURE__X86_64);
#endif
    EXPECT_GT(s->device->ram, 0u);
    ASSERT_EQ(s->n_events, 1u);
    EXPECT_STREQ(s->events[0]->type, "crash");
    // log_active was never set, so the event carries no log. In the same way, no recorded
    // exception means no exception message further down.
    EXPECT_EQ(s->events[0]->log, nullptr);

    const Execution* e = execution(s.get());
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->signal->name, "SIGSEGV");
    EXPECT_STREQ(e->signal->code, "SEGV_MAPERR");
    EXPECT_EQ(e->signal->address, 1u);
    ASSERT_EQ(e->n_threads, 1u);
    EXPECT_EQ(e->threads[0]->importance, 4u);
    EXPECT_EQ(e->threads[0]->n_registers, clscrash_register_count());
    ASSERT_GT(e->threads[0]->n_frames, 1u);  // this test's callers are on the chain
    EXPECT_EQ(e->threads[0]->frames[0]->importance, 4u);
    EXPECT_EQ(e->n_binaries, pf::signalsafe::ImageTable::count());
    EXPECT_EQ(e->exception, nullptr);
}

TEST_F(CrashSessionTest, TheUserMessageNeedsOnlyOneField) {
    clscrash_user_fields nameOnly{nullptr, "Ada", nullptr};
    state_->user.store(&nameOnly);
    Session s = unpack(write());
    ASSERT_TRUE(s);
    // A missing field is written as a single space once at least one other field is set.
    EXPECT_STREQ(s->user->identifier, " ");
    EXPECT_STREQ(s->user->name, "Ada");

    // The pointer is set but all three fields are null. That counts as having no user, and the
    // whole message is left out.
    clscrash_user_fields none{nullptr, nullptr, nullptr};
    state_->user.store(&none);
    s = unpack(write());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->user, nullptr);
}

TEST_F(CrashSessionTest, CustomKeysStopAtTheConfiguredOrDefaultMaximum) {
    // The strings are all in place before their pointers are taken below. Adding to this vector
    // afterwards could move them and leave those pointers dangling.
    std::vector<std::string> texts;
    for (int i = 0; i < 70; ++i)
        texts.push_back("key" + std::to_string(i));
    std::vector<clscrash_attribute> items;
    for (const auto& t : texts)
        items.push_back({t.c_str(), "v"});
    clscrash_attribute_table table{70, items.data()};
    state_->custom_keys.store(&table);

    // The table holds 70 entries, more than any expected count, so it is the maximum that cuts the
    // list. 0 stands for the default of 64, and 200 is brought down to 64.
    struct Case {
        std::uint32_t configured;
        std::size_t expected;
    } cases[] = {{0, 64}, {10, 10}, {200, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        state_->max_custom_keys.store(c.configured);
        Session s = unpack(write());
        ASSERT_TRUE(s);
        auto* app = s->events[0]->app;
        ASSERT_EQ(app->n_custom_attributes, c.expected);
        // Checking both ends shows that the first entries are kept in order: with a maximum of 10
        // these are key0 to key9.
        EXPECT_STREQ(app->custom_attributes[0]->key, "key0");
        EXPECT_STREQ(app->custom_attributes[c.expected - 1]->key, texts[c.expected - 1].c_str());
    }
}

TEST_F(CrashSessionTest, ARecordedExceptionIsWrittenWithItsReasonAndFrames) {
    // One small address, one beyond 32 bits and one near the top of the 64-bit range, so a value
    // shortened on its way to the report would show.
    std::uintptr_t frames[] = {0x1000, 0x7fff00002000, 0xffffffffffff0000};
    auto thrown = std::make_exception_ptr(std::runtime_error("disk on fire"));
    ASSERT_TRUE(clscrash_log_writer_set_exception(state_.get(), thrown, frames, 3));
    EXPECT_STREQ(state_->exception.load()->type, "std::runtime_error");
    // A null exception is refused and the one recorded before stays in place, as the report below
    // still has its reason and frames.
    EXPECT_FALSE(clscrash_log_writer_set_exception(state_.get(), nullptr, frames, 3));

    Session s = unpack(write(SIGABRT));
    ASSERT_TRUE(s);
    const Execution* e = execution(s.get());
    ASSERT_NE(e->exception, nullptr);
    EXPECT_STREQ(e->exception->reason, "disk on fire");
    ASSERT_EQ(e->exception->n_frames, 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(e->exception->frames[i]->pc, frames[i]);
    EXPECT_STREQ(e->signal->name, "SIGABRT");
}

TEST_F(CrashSessionTest, TheRingLogIsMovedAsideAndItsOffsetReported) {
    std::string live = dir_ + "/log", crash = dir_ + "/session.log";
    // The temporary stream closes at the end of this statement, so the ten bytes are in the file
    // before the writer moves it.
    std::ofstream(live) << "1 $ hello\n";
    pf::signalsafe::copyText(state_->log_live_path, kPathCapacity, live.c_str());
    pf::signalsafe::copyText(state_->log_crash_path, kPathCapacity, crash.c_str());
    // The low half of this value is 10, which is also the length of the log line above.
    state_->log_offset.store((std::uint64_t{1} << 32) + 10);  // only the low 32 bits go out
    // Switched on last, when the paths and the offset are already in place for the writer to use.
    state_->log_active.store(true);

    Session s = unpack(write());
    ASSERT_TRUE(s);
    ASSERT_NE(s->events[0]->log, nullptr);
    EXPECT_TRUE(s->events[0]->log->has_last_offset);
    EXPECT_EQ(s->events[0]->log->last_offset, 10u);
    EXPECT_FALSE(fs::exists(live));
    EXPECT_EQ(readFile(crash), "1 $ hello\n");
}

TEST(CrashNames, LinuxSignalsAndCodes) {
    // SIGABRT gives "ABORT" for both codes tried here. A code that does not belong to the signal,
    // such as SI_QUEUE, and a real-time signal such as 64 have no name and give null, which
    // EXPECT_STREQ matches with a null in the table.
    struct Case {
        int signal, code;
        const char* name;
        const char* codeName;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, "SIGSEGV", "SEGV_MAPERR"},
        {SIGSEGV, SEGV_ACCERR, "SIGSEGV", "SEGV_ACCERR"},
        {SIGABRT, SI_TKILL, "SIGABRT", "ABORT"},
        {SIGABRT, 0, "SIGABRT", "ABORT"},
        {SIGFPE, FPE_INTDIV, "SIGFPE", "FPE_INTDIV"},
        {SIGILL, ILL_ILLOPN, "SIGILL", "ILL_ILLOPN"},
        {SIGBUS, BUS_ADRERR, "SIGBUS", "BUS_ADRERR"},
        {SIGTRAP, TRAP_BRKPT, "SIGTRAP", "TRAP_BRKPT"},
        {SIGSEGV, SI_QUEUE, "SIGSEGV", nullptr},
        {SIGSYS, 1, "SIGSYS", nullptr},
        {64, 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        EXPECT_STREQ(clscrash_signal_name(c.signal), c.name);
        EXPECT_STREQ(clscrash_signal_code_name(c.signal, c.code), c.codeName);
    }
}

TEST_F(CrashSessionTest, UnnamedSignalsAndCodesAreWrittenAsNumbers) {
    // SI_QUEUE is -1 on Linux, hence "#-1" below. info_ keeps this code for the second report too,
    // where the signal itself also lacks a name.
    info_.si_code = SI_QUEUE;
    Session s = unpack(write(SIGSEGV));
    ASSERT_TRUE(s);
    EXPECT_STREQ(execution(s.get())->signal->code, "#-1");
    s = unpack(write(SIGRTMIN + 3));
    ASSERT_TRUE(s);
    // SIGRTMIN can be set by the C library at run time, so the expected text is computed and not
    // written out.
    EXPECT_EQ(execution(s.get())->signal->name, "#" + std::to_string(SIGRTMIN + 3));
}

TEST_F(CrashSessionTest, HugeTablesAreCutBackUntilTheReportFitsItsCap) {
    // The process names alone come to 5000 times 200, a million bytes. The 64 attributes add about
    // 250,000 bytes more, at over 900 for a key and 3000 for a value.
    std::string name(200, 'p'), value(3000, 'v');
    std::vector<clscrash_process> processes(5000,
                                            clscrash_process{name.c_str(), 7, nullptr, nullptr, 1});
    clscrash_process_table processTable{5000, processes.data()};
    std::vector<std::string> keys;
    for (int i = 0; i < 64; ++i)
        keys.push_back(std::string(900, 'k') + std::to_string(i));
    std::vector<clscrash_attribute> attributes;
    for (const auto& k : keys)
        attributes.push_back({k.c_str(), value.c_str()});
    clscrash_attribute_table keyTable{64, attributes.data()};
    state_->processes.store(&processTable);
    state_->custom_keys.store(&keyTable);

    std::string bytes = write();
    EXPECT_LE(bytes.size(), kReportCap);
    Session s = unpack(bytes);
    ASSERT_TRUE(s);
    // The process list is given up completely while part of the attributes survives, and the
    // thread is still there. Cutting back therefore costs the bulky tables before the crash
    // itself.
    EXPECT_EQ(s->events[0]->os->n_processes, 0u);
    EXPECT_GT(s->events[0]->app->n_custom_attributes, 0u);
    EXPECT_LT(s->events[0]->app->n_custom_attributes, 64u);
    EXPECT_EQ(execution(s.get())->n_threads, 1u);
}

TEST(CrashReportFile, DamagedRecordsDoNotUnpack) {
    // The second record is well formed but has just one of the required fields. In the third, the
    // last byte says that another follows. The fourth announces 16 bytes and has two; its literal
    // is split because a and b would be read as hex digits.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"required fields missing", std::string("\x0a\x01x", 3)},
        {"truncated varint", std::string("\x18\xff", 2)},
        {"length beyond the end", std::string("\x0a\x10"
                                              "ab",
                                              4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(unpack(c.bytes));
    }
}

}  // namespace
