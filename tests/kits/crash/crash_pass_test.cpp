// The processing pass against the fake collector, each case in a child process of its own
// (the kit is one per process): no reports, delivered and kept reports, the retry schedule,
// corrupt files, refused submission URLs, overlapping starts and the user's consent. Each child
// is forked from one copy of this program started as their server; CRASH_PASS_CHILD names its
// case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "CrashServiceFixture.h"
#include "ReportBuilder.h"
#include "kits/crash/CrashKit.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
#include "tests/kits/KitWait.h"
#include "tests/support/ForkServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

using namespace crashkit;
using namespace crashtest;
namespace fs = std::filesystem;
using vltest::Answer;
using vltest::CrashCollector;

// Its value is the name of the case to run, or "server" in the process that forks the children.
// Where it is not set, CrashPassChild.Run skips itself.
constexpr const char* kChildKey = "CRASH_PASS_CHILD";

// ---- the child side ----

// Keeps a file from being unlinked while it lives: immutable where the file system lets this
// process say so (as root), else in a folder the process may not write to.
class UnremovableFile {
  public:
    // Tries the immutable flag first and falls back to the folder's permissions. The file must
    // already exist, since the flag is set through a descriptor open on it and the fallback stops
    // new files in the folder as well.
    explicit UnremovableFile(std::string path) : path_(std::move(path)) {
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            // The new flag is added to those the file already has, since the call writes the whole
            // set. The descriptor then stays open, as the destructor clears the flag through it.
            int immutable = flags | FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &immutable) == 0)
                immutableFd_ = fd;
        }
        if (immutableFd_ < 0) {
            if (fd >= 0)
                ::close(fd);
            // Unlinking needs write permission on the folder, not on the file, so the owner's
            // write permission is taken from the folder.
            folder_ = fs::path(path_).parent_path();
            fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::remove);
        }
    }
    // Undoes whichever way the constructor chose. This must happen before the folder is cleaned
    // up; as a local of a case the object goes before the container, which is a member of
    // PassChild.
    ~UnremovableFile() {
        if (immutableFd_ >= 0) {
            int flags = 0;
            ::ioctl(immutableFd_, FS_IOC_GETFLAGS, &flags);
            // Clears just the immutable bit and writes the file's other flags back unchanged.
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(immutableFd_, FS_IOC_SETFLAGS, &flags);
            ::close(immutableFd_);
        } else {
            fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add);
        }
    }
    // Whether an unlink now really fails.
    bool holds() const {
        // With the flag set, the real file is put to the test: should the unlink succeed, the file
        // is gone and the case has to stop. In the fallback a probe file is created instead,
        // because creating needs the same folder permission as unlinking.
        std::string probe = path_ + ".probe";
        if (immutableFd_ >= 0)
            return ::unlink(path_.c_str()) != 0;
        bool made = static_cast<bool>(std::ofstream(probe));
        ::unlink(probe.c_str());
        // A process that ignores permissions, such as one run by root, can still create the probe,
        // so the answer is then false.
        return !made;
    }

  private:
    std::string path_;
    std::string folder_;
    // Stays -1 when the folder's permissions are used; the destructor and holds() choose their way
    // by it.
    int immutableFd_ = -1;
};

// One case of a child, on a fixture of its own.
class PassChild : public vltest::ui::InterfaceTest {
  public:
    // The collector, bundle and debug mode are set here and not in SetUp, because runCase creates
    // the object itself and calls the case directly, without gtest's SetUp and TearDown.
    PassChild() {
        useCollector(collector);
        CrashKit::setMainBundle({{{"CFBundleIdentifier", pf::Value(kBundleIdentifier)},
                                  {"CFBundleVersion", pf::Value("120")}}});
        CrashKit::setDebugMode(true);
    }
    // Puts the connection settings back as they were before the constructor's body ran.
    ~PassChild() override { pf::URLConnection::setSettings(saved_); }
    // gtest declares this pure virtual, so it needs a body before runCase can create a PassChild;
    // the cases are reached through member pointers instead.
    void TestBody() override {}

    void NoReports();
    void DeliveredReportsGoWithTheirLogs();
    void FailedSendingsAreRetriedOnAGrowingSchedule();
    void CorruptAndTruncatedReportsAreRemovedUnsent();
    void OnlyTheRefusedReportIsSentAgain();
    void ADeliveredReportThatCannotBeRemovedIsNotSentAgain();
    void RefusedSubmissionURL();
    void AStartDuringAPassWaitsForIt();
    void TheUserIsAskedFirst();

  protected:
    // Sets the settings reply that the next pass will fetch: collecting is on and reports go to
    // `url`, or to the collector if none is given. `extra` holds further key and value elements,
    // placed after these. It must be called before the pass is started.
    void serve(const std::string& extra = "", std::optional<std::string> url = std::nullopt) {
        std::string xml =
            "<key>collect_crash_reports</key><true/><key>crash_submission_url"
            "</key><string>" +
            url.value_or(collector.submissionURL()) + "</string>" + extra;
        collector.setSettingsAnswer(
            Answer{.body = CrashCollector::settingsReply(kBundleIdentifier, xml)});
    }
    std::string dir() { return kit().reporter().crashReportDirectory(); }
    CrashKit& kit() { return CrashKit::sharedInstance(); }
    // A report with its log, and the marker its crash left.
    std::string addReport(const std::string& id) {
        // The folder need not exist yet, and it is no error if it does.
        fs::create_directories(dir());
        // The streams are temporaries, closed at the end of their statements, so all three files
        // are complete when the path is returned.
        std::ofstream(dir() + "/" + id + ".cls", std::ios::binary)
            << packReport(ReportContents{.identifier = id});
        std::ofstream(dir() + "/" + id + ".log") << "1 $ line\n";
        std::ofstream(dir() + "/crash_marker") << "CRK\n";
        return dir() + "/" + id + ".cls";
    }
    ::testing::AssertionResult waitForPasses(int count) {
        // Pumps the run loop until the kit has counted `count` passes. A count above that also
        // ends the wait, and the second function supplies the figures shown when it fails.
        return vltest::pumpUntilSeen(
            [&] {
                // Advancing by zero leaves the clock where it is, so the waiting itself can't
                // bring a later retry due.
                advance(0);
                return kit().processingPassCount() >= count;
            },
            [&] {
                return std::to_string(kit().processingPassCount()) + " passes, " +
                       std::to_string(collector.uploadCount()) + " uploads";
            });
    }
    // Starts a pass now and waits for its end.
    void pass() {
        // The count is read before the start, so a pass that ends quickly is still seen as a new
        // one.
        int before = kit().processingPassCount();
        CrashKit::startWithAPIKey(kApiKey, nullptr, 0.0);
        // A failing ASSERT leaves only this helper; the case that called it goes on.
        ASSERT_TRUE(waitForPasses(before + 1));
        pump();
    }
    // Moves the clock by `seconds`; true when no pass started meanwhile.
    bool quietFor(double seconds) {
        int before = kit().processingPassCount();
        std::size_t uploads = collector.uploadCount();
        advance(seconds);
        pump();
        // Both counts are compared, so an upload is noticed even where the pass count has not
        // moved.
        return kit().processingPassCount() == before && collector.uploadCount() == uploads;
    }

    // Member initializers run before the constructor's body, so this copy is taken before
    // useCollector is called there.
    pf::URLConnection::Settings saved_ = pf::URLConnection::settings();
    vltest::TempContainer container;
    CrashCollector collector;
};

void PassChild::NoReports() {
    serve();
    // The capture has to exist before the pass starts, or the line it looks for would be missed.
    pf::LogCapture log;
    pass();
    EXPECT_TRUE(log.contains("[CrashKit] No report(s) found."));
    EXPECT_EQ(kit().retryIndex(), 0u);
    EXPECT_EQ(collector.uploadCount(), 0u);
    EXPECT_TRUE(collector.rejections().empty());
}

void PassChild::DeliveredReportsGoWithTheirLogs() {
    serve();
    // A 404 ends like a 200: the report, its log and the marker are removed, since sending the
    // same report again would get the same answer.
    for (int status : {200, 404}) {
        SCOPED_TRACE(status);
        collector.setReportAnswer(Answer{.status = status});
        std::string path = addReport("R" + std::to_string(status));
        pass();
        EXPECT_FALSE(fs::exists(path));
        EXPECT_FALSE(fs::exists(fs::path(path).replace_extension(".log")));
        EXPECT_FALSE(fs::exists(dir() + "/crash_marker"));
        // 400 seconds is longer than the longest retry wait of 300, so a retry planned by mistake
        // would show up here.
        EXPECT_TRUE(quietFor(400)) << "no retry after a delivery";
    }
    EXPECT_EQ(collector.uploadCount(), 2u);
    EXPECT_TRUE(collector.rejections().empty());
}

void PassChild::FailedSendingsAreRetriedOnAGrowingSchedule() {
    serve();
    // The queued 408 is used once, for the first post; after it the standing answer of 500
    // applies. Both leave the report in place.
    collector.queueReportAnswer(Answer{.status = 408});
    collector.setReportAnswer(Answer{.status = 500});
    std::string path = addReport("KEPT");
    pass();
    // The waits between passes grow up to 300 seconds; the second 300 shows that the last one
    // repeats.
    for (double wait : {10, 20, 30, 60, 120, 300, 300}) {
        SCOPED_TRACE(wait);
        EXPECT_TRUE(fs::exists(path));
        // Stops half a second early to show that nothing happens too soon; the remaining half
        // second must then start the pass. For the first wait that is quiet up to 9.5 seconds and
        // a pass at 10.
        EXPECT_TRUE(quietFor(wait - 0.5));
        int before = kit().processingPassCount();
        advance(0.5);
        ASSERT_TRUE(waitForPasses(before + 1));
        pump();
    }
    // Eight passes have run by now, the first one and seven retries; the bound still holds if one
    // post did not reach the collector.
    EXPECT_GE(collector.uploadCount(), 7u);
    // Counted from zero, 5 is the place of 300 in the row 10, 20, 30, 60, 120, 300, and the index
    // goes no further.
    EXPECT_EQ(kit().retryIndex(), 5u);
    collector.setReportAnswer(Answer{.status = 200});
    int before = kit().processingPassCount();
    // The retry planned by the last failure is still due after the old wait, although the
    // collector would now accept the report.
    advance(300);
    ASSERT_TRUE(waitForPasses(before + 1));
    pump();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(quietFor(600));
    pass();  // nothing left: the index starts over
    EXPECT_EQ(kit().retryIndex(), 0u);
    // reports() lists the accepted upload alone, while uploadCount() has also counted the refused
    // ones.
    EXPECT_EQ(collector.reports().size(), 1u);
}

void PassChild::CorruptAndTruncatedReportsAreRemovedUnsent() {
    serve();
    fs::create_directories(dir());
    std::string whole = packReport({});
    std::ofstream(dir() + "/EMPTY.cls");
    // Five bytes short, the file has a believable start and fails only when its end is read.
    std::ofstream(dir() + "/CUT.cls", std::ios::binary) << whole.substr(0, whole.size() - 5);
    std::ofstream(dir() + "/EMPTY.log") << "1 $ line\n";
    std::ofstream(dir() + "/CUT.log") << "1 $ line\n";
    pf::LogCapture log;
    pass();
    for (const char* name : {"EMPTY.cls", "CUT.cls", "EMPTY.log", "CUT.log"})
        EXPECT_FALSE(fs::exists(dir() + "/" + name)) << name;
    // Both files are dropped before the pass counts what it has to send, so it ends like a pass
    // with an empty folder.
    EXPECT_TRUE(log.contains("[CrashKit] No report(s) found."));
    EXPECT_EQ(collector.uploadCount(), 0u);
}

void PassChild::OnlyTheRefusedReportIsSentAgain() {
    serve();
    // The first post is accepted and the next refused, whichever report comes first.
    collector.queueReportAnswer(Answer{.status = 200});
    collector.setReportAnswer(Answer{.status = 500});
    std::string a = addReport("ALPHA"), b = addReport("BRAVO");
    pass();
    ASSERT_EQ(collector.reports().size(), 1u);
    // The order in which the kit sends the two is not fixed, so the accepted one is read from the
    // collector and the other must be the refused one.
    std::string accepted = collector.reports()[0].identifier;
    std::string refused = accepted == "ALPHA" ? "BRAVO" : "ALPHA";
    EXPECT_FALSE(fs::exists(dir() + "/" + accepted + ".cls"));
    EXPECT_TRUE(fs::exists(dir() + "/" + refused + ".cls"));
    EXPECT_EQ(collector.uploadCount(), 2u);
    collector.setReportAnswer(Answer{.status = 200});
    int before = kit().processingPassCount();
    // Ten seconds is the first wait of the retry schedule.
    advance(10);
    ASSERT_TRUE(waitForPasses(before + 1));
    pump();
    // Two posts in the first pass and one in the second: the accepted report was not posted again.
    EXPECT_EQ(collector.uploadCount(), 3u);
    ASSERT_EQ(collector.reports().size(), 2u);
    EXPECT_EQ(collector.reports()[1].identifier, refused);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
}

void PassChild::ADeliveredReportThatCannotBeRemovedIsNotSentAgain() {
    serve();
    std::string path = addReport("STUCK");
    // Created after the report, since the fallback makes the folder unwritable and the report
    // could then not be added.
    UnremovableFile stuck(path);
    if (!stuck.holds())
        GTEST_SKIP() << "no way to keep a file from being removed here";
    pass();
    // That the file is still there proves the removal failed. The kit must then know of the
    // delivery by something other than the file being gone.
    EXPECT_TRUE(fs::exists(path));
    ASSERT_EQ(collector.uploadCount(), 1u);
    pass();  // finds the file again
    pass();
    EXPECT_EQ(collector.uploadCount(), 1u);
    EXPECT_TRUE(quietFor(400)) << "a delivery needs no retry";
}

void PassChild::RefusedSubmissionURL() {
    // Puts example.invalid among the submission hosts, so that the URL with this host and plain
    // http is refused for its scheme and not for its host. It must be stored before the pass reads
    // it.
    pf::UserDefaults::standard()->setObject(
        CrashKit::kSubmissionHostsKey, pf::Value(pf::Value::Array{pf::Value("example.invalid")}));
    // The parent passes the URL in the environment. It has to be set, because a std::string can't
    // be made from a null pointer.
    serve("", std::string(std::getenv("CRASH_PASS_URL")));
    std::string path = addReport("STAYS");
    pass();
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(quietFor(400)) << "no retry";
    // Every request the server counted was one for settings, so nothing was posted to it under
    // another path either.
    EXPECT_EQ(collector.fixture().requestCount(), collector.settingsRequests().size());
}

void PassChild::AStartDuringAPassWaitsForIt() {
    serve();
    // The answer is held back until release() is called, which keeps the first pass open for as
    // long as the case needs.
    collector.setReportAnswer(Answer{.status = 200, .hold = true});
    addReport("ONCE");
    int before = kit().processingPassCount();
    CrashKit::startWithAPIKey(kApiKey, nullptr, 0.0);
    advance(0);
    // Settings, then the held upload.
    ASSERT_TRUE(collector.fixture().waitForRequests(2, vltest::kKitSafetyNetSeconds))
        << collector.fixture().requestCount() << " requests";
    // This second start arrives while the upload of the first pass is still waiting for its
    // answer.
    CrashKit::startWithAPIKey(kApiKey, nullptr, 0.0);
    advance(0);
    pump();
    collector.fixture().release(CrashCollector::kSubmissionPath);
    // Two more passes must be counted, the held one and the one that waited. Had they overlapped,
    // the second would have found the report still there and posted it too.
    ASSERT_TRUE(waitForPasses(before + 2));
    EXPECT_EQ(collector.uploadCount(), 1u) << "the second pass found the report gone";
}

void PassChild::TheUserIsAskedFirst() {
    // The cancel button's title is left empty on purpose: the kit then falls back to its own
    // "Don't Send", which is checked below.
    serve(
        "<key>enable_interactive_prompt</key><true/>"
        "<key>prompt_title</key><string>Crashed last time</string>"
        "<key>prompt_message</key><string>Tell the developers?</string>"
        "<key>prompt_show_cancel_button</key><true/>"
        "<key>prompt_cancel_button_title</key><string></string>"
        "<key>prompt_show_always_send_button</key><true/>");
    // A reported exception no longer skips the question.
    kit().reportException(std::make_exception_ptr(std::runtime_error("handled")));
    std::string first = addReport("FIRST"), second = addReport("SECOND");
    // Starts a pass and waits for the alert. pass() can't be used here, since it waits for the end
    // of the pass, which comes only after the user's answer.
    auto ask = [&] {
        CrashKit::startWithAPIKey(kApiKey, nullptr, 0.0);
        return vltest::pumpUntil(
            [&] {
                advance(0);
                return pf::ui::AlertPresentation::shown().size() == 1;
            },
            vltest::kKitSafetyNetSeconds);
    };
    ASSERT_TRUE(ask());
    auto* alert = dynamic_cast<pf::ui::AlertView*>(pf::ui::AlertPresentation::shown()[0].get());
    // If the shown alert were of another type, the cast would give null and the lines below would
    // crash.
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title, "Crashed last time");
    EXPECT_EQ(alert->message, "Tell the developers?");
    ASSERT_EQ(alert->numberOfButtons(), 3);
    EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex), "Don't Send");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Send");
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "Always Send");
    picture(*alert, "crash_prompt");
    // Time alone must not send anything: 30 seconds is well past the first retry wait of 10.
    advance(30);
    EXPECT_EQ(collector.uploadCount(), 0u) << "nothing before the answer";

    // Read while the alert is still open, so the pass that the answer lets finish is counted as
    // new.
    int before = kit().processingPassCount();
    ASSERT_TRUE(pf::ui::AlertPresentation::answer("Don't Send"));
    ASSERT_TRUE(waitForPasses(before + 1));
    advance(1);
    // Declining deletes both reports; they are not kept for another question.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(collector.uploadCount(), 0u);

    // The declined reports are gone, so a new one is needed before the kit has a reason to ask
    // again.
    std::string third = addReport("THIRD");
    ASSERT_TRUE(ask());
    before = kit().processingPassCount();
    ASSERT_TRUE(pf::ui::AlertPresentation::answer("Always Send"));
    ASSERT_TRUE(waitForPasses(before + 1));
    advance(1);
    EXPECT_FALSE(fs::exists(third));
    EXPECT_EQ(collector.uploadCount(), 1u);
    // The choice is read from the stored defaults through a new object, which shows that it would
    // outlast this process.
    EXPECT_TRUE(pf::UserDefaults::open(pf::UserDefaults::standard()->path())
                    ->boolForKey("CrashKitAlwaysSendCrashReports"));

    std::string fourth = addReport("FOURTH");
    // With the choice stored, a pass ends without an answer, so the plain helper is enough again.
    pass();
    EXPECT_TRUE(pf::ui::AlertPresentation::shown().empty());
    EXPECT_FALSE(fs::exists(fourth));
    // THIRD and FOURTH; the two declined reports were never posted.
    EXPECT_EQ(collector.uploadCount(), 2u);
    EXPECT_TRUE(collector.rejections().empty());
}

// The variable in which the fork server hands the child program the number of its socket.
constexpr const char* kServerSocket = "CRASH_PASS_FORK_SERVER";

// Finds the case by name and runs it on a fresh PassChild. A new case needs an entry in this table
// as well as a TEST below; an unknown name fails before the fixture is set up.
void runCase(const std::string& name) {
    using Case = void (PassChild::*)();
    const std::map<std::string, Case> cases = {
        {"NoReports", &PassChild::NoReports},
        {"DeliveredReportsGoWithTheirLogs", &PassChild::DeliveredReportsGoWithTheirLogs},
        {"FailedSendingsAreRetriedOnAGrowingSchedule",
         &PassChild::FailedSendingsAreRetriedOnAGrowingSchedule},
        {"CorruptAndTruncatedReportsAreRemovedUnsent",
         &PassChild::CorruptAndTruncatedReportsAreRemovedUnsent},
        {"OnlyTheRefusedReportIsSentAgain", &PassChild::OnlyTheRefusedReportIsSentAgain},
        {"ADeliveredReportThatCannotBeRemovedIsNotSentAgain",
         &PassChild::ADeliveredReportThatCannotBeRemovedIsNotSentAgain},
        {"RefusedSubmissionURL", &PassChild::RefusedSubmissionURL},
        {"AStartDuringAPassWaitsForIt", &PassChild::AStartDuringAPassWaitsForIt},
        {"TheUserIsAskedFirst", &PassChild::TheUserIsAskedFirst},
    };
    auto found = cases.find(name);
    ASSERT_NE(found, cases.end()) << "no case " << name;
    PassChild child;
    (child.*found->second)();
}

TEST(CrashPassChild, Run) {
    if (std::getenv(kChildKey) == nullptr)
        GTEST_SKIP() << "runs as a child of a CrashPass test";
    // Only the server process has this variable. It is removed before serving, so the forked
    // children don't inherit it.
    if (const char* socket = std::getenv(kServerSocket)) {
        ::unsetenv(kServerSocket);
        vltest::serveForks(std::atoi(socket));  // returns in each forked child
    }
    // The variable is read again here because a forked child has its own case name in it, in place
    // of the value "server" the process started with.
    runCase(std::getenv(kChildKey));
}

// ---- the parent side ----

// The children's server: this program started once as a child, which forks the others.
vltest::ForkServer& passServer() {
    // Started when the first test needs it and then shared by the others, so the program is
    // launched anew only once and each case costs a fork.
    static vltest::ForkServer server = [] {
        std::vector<std::string> environment = vltest::inheritedEnvironment();
        environment.push_back(std::string(kChildKey) + "=server");
        // The link leads to the running program itself, and the filter keeps the copy from running
        // the parent's tests, which would start servers of their own.
        return vltest::ForkServer(
            {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=CrashPassChild.Run"},
            environment, kServerSocket);
    }();
    return server;
}

// Runs one case in a forked child and passes if that child exits with 0. Further variables, such
// as the URL to refuse, go in `environment`.
void runChild(const std::string& name, std::vector<std::string> environment = {}) {
    environment.push_back(std::string(kChildKey) + "=" + name);
    pid_t pid = passServer().run(environment);
    ASSERT_GT(pid, 0) << "no child for " << name;
    int status = passServer().wait(pid);
    // A status of -1 means the wait failed; a child ended by a signal, for instance after a crash,
    // has not exited normally and is reported here.
    EXPECT_TRUE(status != -1 && WIFEXITED(status)) << name << " ended with status " << status;
    // The exit code is read only if there is one; -1 takes its place otherwise and can't be
    // mistaken for success.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << name;
}

TEST(CrashPass, WithoutReportsNothingIsSentAndTheRetryIndexIsZero) {
    runChild("NoReports");
}
TEST(CrashPass, TwoAndFourHundredsDeleteTheReportAndItsLog) {
    runChild("DeliveredReportsGoWithTheirLogs");
}
TEST(CrashPass, FailuresAreRetriedAfterTenToThreeHundredSeconds) {
    runChild("FailedSendingsAreRetriedOnAGrowingSchedule");
}
TEST(CrashPass, CorruptReportsAreRemovedUnsent) {
    runChild("CorruptAndTruncatedReportsAreRemovedUnsent");
}
TEST(CrashPass, AfterOneAcceptedAndOneRefusedOnlyTheRefusedOneIsSentAgain) {
    runChild("OnlyTheRefusedReportIsSentAgain");
}
TEST(CrashPass, AReportDeliveredButNotRemovableIsNotSentTwice) {
    runChild("ADeliveredReportThatCannotBeRemovedIsNotSentAgain");
}
TEST(CrashPass, ReportsGoOnlyToTheEndpointsHostOverHttps) {
    // One URL for each reason to refuse: a host not on the list, a listed host without https,
    // another scheme, and text that is no URL.
    for (const char* url :
         {"https://elsewhere.invalid/api/v2/reports", "http://example.invalid/api/v2/reports",
          "ftp://127.0.0.1/x", "nonsense"}) {
        SCOPED_TRACE(url);
        runChild("RefusedSubmissionURL", {std::string("CRASH_PASS_URL=") + url});
    }
}
TEST(CrashPass, PassesNeverOverlap) {
    runChild("AStartDuringAPassWaitsForIt");
}
TEST(CrashPass, ThePromptComesBeforeAnySending) {
    runChild("TheUserIsAskedFirst");
}

}  // namespace
