// Storage requests against the HTTP fixture: downloads, errors, cancel and the one completion.
#include "dropbox/Classes/DBRequest.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

// Runs storage requests against an HTTP fixture and checks the error, the files, the log and the
// number of completions. A test sets the answer for a path, starts a request, pumps the run loop
// until the completion has been counted, and then looks at the request and the disk. The shared
// test class owns the container, the log capture and the counters, and checks after each of its
// tests that nothing was left behind. One failure needs a limit on the whole process, so it runs
// in a child started from this same program and marked by this variable.
const char* kChildEnv = "VL_DBREQUEST_CHILD";

// A file that cannot be opened reads as an empty string, so comparing with expected text also
// shows that the file exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The alphabet repeats, so byte 0 and byte 26 are both 'a'. Missing or shifted pieces show in a
// comparison, which they would not in a run of one letter.
std::string bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>('a' + i % 26);
    }
    return s;
}

// Counts the two calls separately, so that a start without its stop is visible.
struct ActivityCounter : DBNetworkRequestDelegate {
    void networkRequestStarted() override { ++started; }
    void networkRequestStopped() override { ++stopped; }
    int started = 0;
    int stopped = 0;
};

class DBRequestTest : public ::testing::Test {
  protected:
    // Runs after each test of this class: the query that start() adds must not have reached the
    // captured log, and no request may leave its temporary file, however it ended.
    void TearDown() override {
        EXPECT_FALSE(logs.contains("oauth_"));
        EXPECT_TRUE(temporaryFiles().empty());
    }

    std::vector<std::string> temporaryFiles() {
        std::vector<std::string> out;
        std::string folder = *pf::Container::current()->privateTemporaryPath();
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            out.push_back(entry.path());
        }
        return out;
    }

    // Starts a GET of `path` (with a secret-bearing query) counting completions.
    std::shared_ptr<DBRequest> start(const std::string& path,
                                     std::optional<std::string> destination = std::nullopt) {
        // The query is there for TearDown, which searches the log for the start of its name.
        pf::URLRequest request(*pf::URL::parse(fixture.url(path + "?oauth_signature=s3cr3t")));
        auto r = DBRequest::start(
            request, [this](DBRequest&) { ++completions; }, std::move(destination));
        // The user info and the progress callback are set on a request that is already started, so
        // the tests depend on no callback coming before this function returns.
        r->setUserInfo({{"path", "/Journal/a.vlentry"}});
        r->setDownloadProgressCallback(
            [this](DBRequest& q) { progress.push_back(q.downloadProgress()); });
        return r;
    }
    // The completion must come exactly once. After the first one the main queue is drained, so
    // that a second one already queued is counted before the check.
    void waitForEnd() {
        ASSERT_TRUE(vltest::pumpUntil([&] { return completions > 0; }));
        vltest::pumpMainQueue();
        EXPECT_EQ(completions, 1);
    }
    std::string destination(const char* name) { return container->documentsPath() + "/" + name; }

    vltest::TempContainer container;
    pf::LogCapture logs;
    vltest::HttpFixture fixture;
    int completions = 0;
    std::vector<float> progress;
};

// The size for the progress can come from the content length or, in a chunked answer that has
// none, from "bytes" in the metadata header. With neither, the download must still succeed, but no
// progress is reported.
TEST_F(DBRequestTest, DownloadsBySizeSource) {
    const std::string body = bytes(3000);
    struct Case {
        const char* what;
        vltest::Answer answer;
        bool reportsProgress;
    };
    const std::vector<Case> cases = {
        {"content length", {.body = body}, true},
        {"metadata bytes",
         {.headers = {{"X-Dropbox-Metadata", "{\"bytes\": 3000, \"rev\": \"1a\"}"}},
          .body = body,
          .chunked = true},
         true},
        {"neither", {.body = body, .chunked = true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // waitForEnd waits for a count above zero, so the count of the last round would end the
        // wait at once.
        completions = 0;
        progress.clear();
        fixture.answer("/1/files/sandbox/a", c.answer);
        std::string dest = destination("a.vlentry");
        auto r = start("/1/files/sandbox/a", dest);
        waitForEnd();
        EXPECT_FALSE(r->error());
        EXPECT_EQ(readFile(dest), body);
        EXPECT_EQ(r->bytesDownloaded(), 3000);
        // A download to a file keeps no copy of the body in memory.
        EXPECT_TRUE(r->resultData().empty());
        EXPECT_EQ(!progress.empty(), c.reportsProgress);
        if (c.reportsProgress) {
            // The last report must be the full size, 3000 of 3000, and not stop at an earlier
            // piece.
            EXPECT_FLOAT_EQ(progress.back(), 1.0f);
        }
    }
    auto r = start("/1/files/sandbox/a");
    waitForEnd();
    EXPECT_FALSE(r->xDropboxMetadataJSON());
}

// The body is read from a file, and the progress must still reach 1. The fixture's own record of
// the request shows that all 200000 bytes arrived, which the progress alone would not prove.
TEST_F(DBRequestTest, UploadProgressForFileBody) {
    fixture.answer("/1/files_put/sandbox/u", vltest::Answer{.body = "{\"rev\": \"2\"}"});
    std::string source = container.writeFile("Documents/u.txt", bytes(200000));
    pf::URLRequest request(*pf::URL::parse(fixture.url("/1/files_put/sandbox/u")));
    request.setHTTPMethod("PUT");
    request.setHTTPBodyFile(source);
    request.setValue("application/octet-stream", "Content-Type");
    std::vector<float> uploads;
    auto r = DBRequest::start(request, [this](DBRequest&) { ++completions; });
    r->setUploadProgressCallback([&](DBRequest& q) { uploads.push_back(q.uploadProgress()); });
    waitForEnd();
    ASSERT_FALSE(uploads.empty());
    EXPECT_FLOAT_EQ(uploads.back(), 1.0f);
    EXPECT_EQ(*r->parseResponseAsType(DBJsonValue::Type::Object)->find("rev")->string(),
              std::string("2"));
    EXPECT_EQ(fixture.requests().back().body.size(), 200000u);
}

// A failed download must not touch a file already at the destination. The bytes go to a temporary
// file first, and both that file and the old content are checked after each failure.
TEST_F(DBRequestTest, ShortOrDroppedDownloadsLeaveDestinationAlone) {
    std::string dest = destination("kept.vlentry");
    container.writeFile("Documents/kept.vlentry", "original bytes");
    struct Case {
        const char* what;
        vltest::Answer answer;
        std::string domain;
        int64_t code;
    };
    const std::vector<Case> cases = {
        {"size mismatch",
         {.headers = {{"X-Dropbox-Metadata", "{\"bytes\": 5000}"}},
          .body = bytes(3000),
          .chunked = true},
         DBServiceErrorDomain,
         DBErrorDownloadSizeMismatch},
        {"dropped connection",
         {.body = bytes(5000), .dropAfter = 1000},
         pf::kURLErrorDomain,
         pf::kURLErrorNetworkConnectionLost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        completions = 0;
        fixture.answer("/1/files/sandbox/kept", c.answer);
        auto r = start("/1/files/sandbox/kept", dest);
        waitForEnd();
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->domain, c.domain);
        if (c.domain == DBServiceErrorDomain) {
            EXPECT_EQ(r->error()->code, c.code);
        }
        // The caller's user info is carried into the error, also when the error comes from the
        // connection.
        EXPECT_EQ(*r->error()->userInfo.at("path").string(), "/Journal/a.vlentry");
        EXPECT_EQ(readFile(dest), "original bytes");
        EXPECT_TRUE(temporaryFiles().empty());
    }
    // The path must be followed directly by the dash, so this line cannot contain the query.
    EXPECT_TRUE(logs.contains("/1/files/sandbox/kept - (1000)"));
}

// The error's user info is compared as a whole, so extra keys fail too. A JSON object adds its
// members, but its "path" does not replace the caller's; a body that is not JSON goes under
// "errorMessage"; an array adds nothing. A 304 is an error to the caller but is not logged.
TEST_F(DBRequestTest, FailedAnswersBecomeErrors) {
    struct Case {
        const char* what;
        vltest::Answer answer;
        pf::Value::Dictionary expectedInfo;
        bool logged;
    };
    // The 304 has to stay last: the log is cleared in each round, and the check for an empty log
    // after the loop sees that of the last one.
    const std::vector<Case> cases = {
        {"JSON body",
         {.status = 404, .body = R"({"error": "Path not found", "path": "/evil"})"},
         {{"path", "/Journal/a.vlentry"}, {"error", "Path not found"}},
         true},
        {"text body",
         {.status = 503, .body = "<html>down</html>"},
         {{"path", "/Journal/a.vlentry"}, {"errorMessage", "<html>down</html>"}},
         true},
        {"array body", {.status = 400, .body = "[1, 2]"}, {{"path", "/Journal/a.vlentry"}}, true},
        {"not modified", {.status = 304}, {{"path", "/Journal/a.vlentry"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        completions = 0;
        logs.clear();
        fixture.answer("/1/files/sandbox/e", c.answer);
        std::string dest = destination("e.vlentry");
        auto r = start("/1/files/sandbox/e", dest);
        waitForEnd();
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->domain, DBServiceErrorDomain);
        EXPECT_EQ(r->error()->code, c.answer.status);
        EXPECT_EQ(r->error()->userInfo, c.expectedInfo);
        // The body of a failed answer must not end up as the downloaded file.
        EXPECT_FALSE(std::filesystem::exists(dest));
        EXPECT_EQ(logs.contains("[WARNING] dropbox client: error making request to "
                                "/1/files/sandbox/e - ("),
                  c.logged);
        // Parsing after a failure gives nothing and must leave the first error in place, or the
        // status would be lost behind a complaint about the JSON.
        pf::Error before = *r->error();
        EXPECT_FALSE(r->parseResponseAsType(DBJsonValue::Type::Object));
        EXPECT_EQ(*r->error(), before);
    }
    EXPECT_TRUE(logs.lines().empty());  // the 304
}

// The request itself succeeds; the error appears when the body is parsed as a type it does not
// have. Parsing it as an array first shows that the body is sound and can be parsed more than
// once.
TEST_F(DBRequestTest, WrongJsonTypeIs1004) {
    fixture.answer("/1/metadata/sandbox", vltest::Answer{.body = "[1]"});
    auto r = start("/1/metadata/sandbox");
    waitForEnd();
    EXPECT_TRUE(r->parseResponseAsType(DBJsonValue::Type::Array));
    EXPECT_FALSE(r->parseResponseAsType(DBJsonValue::Type::Object));
    EXPECT_EQ(r->error()->code, DBErrorWrongJSONType);
    EXPECT_EQ(r->error()->userInfo.at("path"), pf::Value("/Journal/a.vlentry"));
}

// Files stream to disk: the cap on bodies in memory does not bound them, their own limit does.
// A server that sends more than that, says so or not, leaves nothing behind.
TEST_F(DBRequestTest, DownloadsStreamToDiskWithinTheirOwnLimit) {
    // These settings are shared by all connections, so they are kept here and put back at the end.
    pf::URLConnection::Settings saved = pf::URLConnection::settings();
    pf::URLConnection::Settings small = saved;
    small.maximumInMemoryBodyLength = 1000;
    pf::URLConnection::setSettings(small);
    const std::string body = bytes(5000);
    std::string dest = destination("big.jpg");
    struct Case {
        const char* what;
        vltest::Answer answer;
        std::optional<int64_t> limit;
        bool toFile;
        int64_t code;  // 0: loaded
    };
    // With a memory cap of 1000, the body of 5000 bytes loads to a file without a limit or with a
    // limit of exactly 5000. A limit of 4000 refuses it, either from the announced length or, when
    // chunked, once too many bytes have come. The last case has no file, so the memory cap
    // applies.
    const std::vector<Case> cases = {
        {"past the memory cap", {.body = body}, std::nullopt, true, 0},
        {"at its limit", {.body = body, .chunked = true}, 5000, true, 0},
        {"announced past its limit",
         {.body = body},
         4000,
         true,
         pf::kURLErrorDataLengthExceedsMaximum},
        {"sent past its limit",
         {.body = body, .chunked = true},
         4000,
         true,
         pf::kURLErrorDataLengthExceedsMaximum},
        {"in memory past the cap",
         {.body = body, .chunked = true},
         std::nullopt,
         false,
         pf::kURLErrorDataLengthExceedsMaximum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        completions = 0;
        logs.clear();
        // Written anew in each round, because a successful one replaces it.
        container.writeFile("Documents/big.jpg", "original bytes");
        fixture.answer("/1/files/sandbox/big", c.answer);
        pf::URLRequest request(*pf::URL::parse(fixture.url("/1/files/sandbox/big")));
        request.setMaximumBodyLength(c.limit);
        auto r = DBRequest::start(
            request, [this](DBRequest&) { ++completions; },
            c.toFile ? std::optional<std::string>(dest) : std::nullopt);
        r->setUserInfo({{"path", "/Journal/photos/big.jpg"}});
        waitForEnd();
        EXPECT_EQ(r->error() ? r->error()->code : 0, c.code);
        // New content is expected only when the load succeeded and went to the file; otherwise the
        // old bytes must still be there.
        EXPECT_EQ(readFile(dest), c.code == 0 && c.toFile ? body : "original bytes");
        // Checked in each round, since TearDown could not tell which case left a file.
        EXPECT_TRUE(temporaryFiles().empty());
        if (c.code != 0) {
            EXPECT_EQ(r->error()->userInfo.at("path"), pf::Value("/Journal/photos/big.jpg"));
            EXPECT_TRUE(
                logs.contains("[WARNING] dropbox client: refused an answer to "
                              "/1/files/sandbox/big longer than"));
        }
    }
    // Without this, later tests in the same process would run with the cap of 1000 bytes.
    pf::URLConnection::setSettings(saved);
}

// The text is 200013 bytes long, and the error keeps the first 65536 of them. A long error page
// thus neither fills memory nor replaces the status with an error about its length.
TEST_F(DBRequestTest, AnErrorAnswerOfADownloadIsReadInPart) {
    std::string text = "<html>" + bytes(200000) + "</html>";
    fixture.answer("/1/files/sandbox/e", vltest::Answer{.status = 503, .body = text});
    auto r = start("/1/files/sandbox/e", destination("e.vlentry"));
    waitForEnd();
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, 503);
    const std::string* message = r->error()->userInfo.at("errorMessage").string();
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, text.substr(0, 64 * 1024));
    EXPECT_FALSE(std::filesystem::exists(destination("e.vlentry")));
}

// The answer comes in 40 pieces of 100 bytes, 0.02 seconds apart, so the cancel falls in the
// middle of the body, when the temporary file already exists.
TEST_F(DBRequestTest, CancelAfterTemporaryFileRemovesItSilently) {
    fixture.answer("/1/files/sandbox/slow",
                   vltest::Answer{.body = bytes(4000), .dripBytes = 100, .dripSeconds = 0.02});
    auto r = start("/1/files/sandbox/slow", destination("slow"));
    ASSERT_TRUE(vltest::pumpUntil([&] { return r->bytesDownloaded() > 0; }));
    EXPECT_EQ(temporaryFiles().size(), 1u);
    r->cancel();
    // Checked before the run loop is pumped again: the file must be gone when cancel returns, not
    // at some later turn.
    EXPECT_TRUE(temporaryFiles().empty());
    // Zero completions mean something only once the connection has ended and the queue is drained;
    // before that, a late one could still be on its way.
    ASSERT_TRUE(vltest::pumpUntil([&] { return pf::URLConnection::activeCount() == 0; }));
    vltest::pumpMainQueue();
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(std::filesystem::exists(destination("slow")));
}

// The bodies differ in length and letter, 2000 of 'x', 2001 of 'y' and 2002 of 'z', so bytes
// written to another request's file would show.
TEST_F(DBRequestTest, ConcurrentDownloadsKeepTheirOwnFiles) {
    for (int i = 0; i < 3; ++i) {
        fixture.answer("/1/files/sandbox/f" + std::to_string(i),
                       vltest::Answer{.body = std::string(2000 + i, static_cast<char>('x' + i)),
                                      .hold = true});
    }
    ActivityCounter activity;
    DBRequest::setNetworkRequestDelegate(&activity);
    std::vector<std::shared_ptr<DBRequest>> requests;
    for (int i = 0; i < 3; ++i) {
        requests.push_back(start("/1/files/sandbox/f" + std::to_string(i),
                                 destination(("f" + std::to_string(i)).c_str())));
    }
    // The answers are held until all three requests have arrived, which makes the downloads
    // overlap instead of running one after another.
    ASSERT_TRUE(fixture.waitForRequests(3));
    for (int i = 0; i < 3; ++i) {
        fixture.release("/1/files/sandbox/f" + std::to_string(i));
    }
    ASSERT_TRUE(vltest::pumpUntil([&] { return completions == 3; }));
    // The counter is a local of this test, so it must no longer be registered when the test
    // returns.
    DBRequest::setNetworkRequestDelegate(nullptr);
    // Overlapping requests are reported one by one, not as a single period of activity.
    EXPECT_EQ(activity.started, 3);
    EXPECT_EQ(activity.stopped, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(requests[i]->error());
        EXPECT_EQ(readFile(destination(("f" + std::to_string(i)).c_str())),
                  std::string(2000 + i, static_cast<char>('x' + i)));
    }
}

// The limit on file size holds for a whole process, and a lowered hard limit cannot normally be
// raised again, so the failing write is tried in a child. The filter makes the child run that
// single test, and the variable lets it go past its skip.
TEST_F(DBRequestTest, TemporaryFileWriteFailureInChild) {
    std::string filter = "--gtest_filter=DBRequestChildProcess.WriteFailure";
    std::string childEnv = std::string(kChildEnv) + "=1";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        env.push_back(*e);
    }
    env.push_back(childEnv.data());
    // The list must end with a null pointer. Its entries point into the environment and into
    // childEnv, which has to live until the spawn.
    env.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A failed check in the child gives a nonzero exit status, which is how its result gets here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Run only as the child of the test above: files may not grow past 64 KiB.
TEST(DBRequestChildProcess, WriteFailure) {
    // In an ordinary run this test must not lower the limit for the tests that follow it.
    if (!std::getenv(kChildEnv)) {
        GTEST_SKIP() << "runs as a child process only";
    }
    vltest::TempContainer container;
    vltest::HttpFixture fixture;
    fixture.answer("/1/files/sandbox/huge", vltest::Answer{.body = bytes(200000)});
    ::signal(SIGXFSZ, SIG_IGN);
    // The body of 200000 bytes passes this limit of 65536 partway. Because SIGXFSZ is ignored, the
    // write beyond it returns an error instead of ending the process.
    struct rlimit limit = {64 * 1024, 64 * 1024};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    int completions = 0;
    pf::URLRequest request(*pf::URL::parse(fixture.url("/1/files/sandbox/huge")));
    auto r = DBRequest::start(
        request, [&](DBRequest&) { ++completions; }, container->documentsPath() + "/huge");
    ASSERT_TRUE(vltest::pumpUntil([&] { return completions > 0; }));
    // The failure comes from the disk while the server may still be sending, so the test waits for
    // the connection to end before it counts the completions.
    ASSERT_TRUE(vltest::pumpUntil([&] { return pf::URLConnection::activeCount() == 0; }));
    vltest::pumpMainQueue();
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(r->error());
    EXPECT_TRUE(r->error()->is(DBServiceErrorDomain, DBErrorTemporaryFileWrite));
    // This test does not use the class with the TearDown checks, so it looks for a leftover
    // temporary file itself.
    EXPECT_TRUE(std::filesystem::is_empty(*container->privateTemporaryPath()));
    EXPECT_FALSE(std::filesystem::exists(container->documentsPath() + "/huge"));
}

}  // namespace
