// The storage client against the fake service: request shapes, answers, failures, bookkeeping.
#include "dropbox/Classes/DBRestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dispatch/Thread.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLConnection.h"
#include "tests/fakes/StorageService.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

using Params = std::map<std::string, std::string>;

// Turns each percent escape back into its byte, so "%C3%A9" comes out as the two UTF-8 bytes of é.
// A plus sign is left as it is, not read as a space.
std::string decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Both hex digits must be present: "%41" has size 3, so i + 2 is 2 and the escape is read,
        // while a cut-off "%4" is copied through as plain text.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            // Skips the two digits just used; the loop's own increment then moves past the percent
            // sign.
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Name/value pairs in the order sent.
std::vector<std::pair<std::string, std::string>> pairs(const std::string& raw) {
    // A vector rather than a map, because expectShape checks which parameter came last.
    std::vector<std::pair<std::string, std::string>> out;
    std::stringstream in(raw);
    std::string part;
    while (std::getline(in, part, '&')) {
        size_t eq = part.find('=');
        // The split on & and = comes first and the decoding after, so an escaped & inside a value
        // cannot break the pair apart. The signature depends on this, since its value holds an &
        // once decoded. Only the first = separates, so later ones stay in the value.
        out.emplace_back(decode(part.substr(0, eq)), decode(part.substr(eq + 1)));
    }
    return out;
}

// Reads the whole file as bytes. A missing file gives an empty string, the same as an empty file,
// so tests that care about absence ask the filesystem instead.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// bytes are on disk before a test hands the path to the client.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Stands in as delegate of both the client and the session, writing their messages into one list.
// That shared list is what lets a test check the order between a session message and a client
// message.
struct Recorder : DBRestClientDelegate, DBSessionDelegate {
    // One line of text for each message heard, in order of arrival. The fields below hold just the
    // latest values and are overwritten by the next answer of the same kind.
    std::vector<std::string> events;
    std::optional<pf::Error> error;
    DBDeltaEntries entries;
    bool reset = false;
    bool hasMore = false;
    std::string cursor;
    bool onMainThread = true;
    DBMetadataPtr metadata;

    // Handlers store their data first and call this last, because tests wait on the number of
    // events and then read the other fields.
    void note(std::string event) {
        // Once one message arrives off the main thread this stays false for the rest of the
        // recorder's life, so a single check at the end covers all earlier messages.
        onMainThread = onMainThread && pf::isMainThread();
        events.push_back(std::move(event));
    }
    void failure(const char* what, const pf::Error& e) {
        // Keeps the full error for checks on domain and userInfo, while the event holds just the
        // name and code, as in "deltaFailed 1004".
        error = e;
        note(std::string(what) + " " + std::to_string(e.code));
    }
    void sessionDidReceiveAuthorizationFailure(DBSession*, const std::string& userId) override {
        // The 401 is fixed text naming the kind of message, not a status taken from the answer.
        note("session 401 " + userId);
    }
    void loadedDeltaEntries(C, const DBDeltaEntries& e, bool r, S c, bool more) override {
        entries = e;
        reset = r;
        cursor = c;
        hasMore = more;
        note("delta");
    }
    void loadDeltaFailedWithError(C, E e) override { failure("deltaFailed", e); }
    void loadedMetadata(C, const DBMetadataPtr& m) override {
        metadata = m;
        note("metadata");
    }
    void metadataUnchangedAtPath(C, S path) override { note("unchanged " + path); }
    void loadMetadataFailedWithError(C, E e) override { failure("metadataFailed", e); }
    // For loads and uploads only the failures are recorded here. Their successes go to the
    // callbacks in `optional`, which are empty unless a test fills them, so a load that works adds
    // no event by default.
    void loadFileFailedWithError(C, E e) override { failure("loadFailed", e); }
    void uploadFileFailedWithError(C, E e) override { failure("uploadFailed", e); }
    void deletedPath(C, S path) override { note("deleted " + path); }
    void deletePathFailedWithError(C, E e) override { failure("deleteFailed", e); }
    void loadedAccountInfo(C, const std::shared_ptr<const DBAccountInfo>&) override {
        note("account");
    }
    void loadAccountInfoFailedWithError(C, E e) override { failure("accountFailed", e); }
};

const char* kOddName = "a b#~\xC3\xA9.md";                  // space # ~ é
// The expected spelling is exact: the slashes stay bare as separators, while ~ must be sent as %7E
// even though URL rules would let it through unescaped.
const char* kOddEscaped = "/Journal/a%20b%23%7E%C3%A9.md";  // as the path travels

// Gives each test its own service, container, recorder and signed-in client. Tests seed files in
// the service, make a call, turn the run loop until the answer is in, then compare what the
// service received with what the recorder heard.
class DBRestClientTest : public ::testing::Test {
  protected:
    // The defaults suit most tests; the subclasses at the end pass another mode or connection
    // policy, which has to be known before the service is constructed.
    explicit DBRestClientTest(vltest::HttpFixture::Mode mode = vltest::HttpFixture::Mode::Plain,
                              vltest::HttpFixture::Connections connections =
                                  vltest::HttpFixture::Connections::OnePerRequest)
        : service(mode, "sandbox", connections) {
        // The port is known only once the service member exists, so the addresses are stored here,
        // ahead of the session and client.
        auto defaults = pf::UserDefaults::standard();
        std::string port = std::to_string(service.fixture().port());
        std::string scheme = mode == vltest::HttpFixture::Mode::TLS ? "https" : "http";
        // Two names for one server, so the test can tell the hosts apart.
        defaults->setObject("DBAPIBaseURL", scheme + "://127.0.0.1:" + port);
        defaults->setObject("DBContentBaseURL", scheme + "://localhost:" + port);
        const auto& c = service.credentials();
        session = std::make_shared<DBSession>(c.consumerKey, c.consumerSecret, "sandbox");
        // The last argument is the user id, which comes back in the recorder's "session 401 1234".
        session->setAccessToken(c.token, c.tokenSecret, "1234");
        session->setDelegate(&recorder);
        client = DBRestClient::initWithSession(session);
        client->setDelegate(&recorder);
    }
    // Runs after every test. A test that provokes failures in the service on purpose must clear
    // them before it ends, or it fails here.
    void TearDown() override {
        // The streamed text is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(service.failures().empty()) << service.failures().front();
        for (const auto& line : logs.lines()) {
            // Credentials must not leak into the log: no captured line may hold an OAuth parameter
            // name or the token secret.
            EXPECT_EQ(line.find("oauth_"), std::string::npos) << line;
            EXPECT_EQ(line.find(service.credentials().tokenSecret), std::string::npos) << line;
        }
    }
    // Waits for a total, not for new events: after waitForEvents(1) the next answer needs
    // waitForEvents(2), unless the test clears the list in between.
    void waitForEvents(size_t count) {
        ASSERT_TRUE(vltest::pumpUntil([&] { return recorder.events.size() >= count; }));
        // Runs what is still queued before counting, so one message too many is caught as well as
        // one too few.
        vltest::pumpMainQueue();
        EXPECT_EQ(recorder.events.size(), count);
    }
    std::string local(const char* name) { return container->documentsPath() + "/" + name; }

    // Runs `c.call` to its end and checks the one request it sent.
    void expectShape(const struct Shape& c);

    // Members are destroyed in reverse order, so the client and session go before the recorder
    // they hold a plain pointer to, and before the service they talk to. Keep the recorder
    // declared above them.
    vltest::TempContainer container;
    pf::LogCapture logs;
    vltest::StorageService service;
    Recorder recorder;
    std::shared_ptr<DBSession> session;
    std::unique_ptr<DBRestClient> client;
};

// One call's request as the service received it.
struct Shape {
    const char* what;
    std::string event;  // what the delegate hears, or empty
    std::function<void()> call;
    const char* method;
    std::string target;  // path part as sent
    Params params;       // besides oauth and locale
    // True when the body is the file's own bytes. The parameters then travel in the query although
    // the method is POST, and neither a locale nor a User-Agent is expected.
    bool upload = false;
    // The host name expected in the Host header. Calls that go to the content address set
    // "localhost" instead.
    const char* host = "127.0.0.1";
};

// The cases run in order against one service and build on each other: the load needs the file that
// the last case deletes, and the upload must find it still there to be filed as a conflicted copy.
TEST_F(DBRestClientTest, EngineCallsHaveTheServiceShape) {
    std::string path = std::string("/Journal/") + kOddName;
    std::string odd = kOddEscaped;
    service.putFile(path, "old text");
    writeFile(local("up.md"), "new text");
    // clang-format off
    const std::vector<Shape> cases = {
        {"delta", "delta", [&] { client->loadDelta("AAL0"); }, "POST", "/1/delta", {{"cursor", "AAL0"}}},
        {"metadata", "metadata", [&] { client->loadMetadata(path); }, "GET", "/1/metadata/sandbox" + odd, {}},
        {"load", "", [&] { client->loadFile(path, local("down.md")); }, "GET", "/1/files/sandbox" + odd,
         {}, false, "localhost"},
        {"upload", "", [&] { client->uploadFile(kOddName, "/Journal", std::nullopt, local("up.md")); },
         "POST", "/1/files_put/sandbox" + odd, {{"overwrite", "false"}}, true, "localhost"},
        {"delete", "deleted " + path, [&] { client->deletePath(path); }, "POST", "/1/fileops/delete",
         {{"root", "sandbox"}, {"path", path}}},
    };
    // clang-format on
    for (const Shape& c : cases) {
        expectShape(c);
    }
    // The load and the upload leave no trace here, since their success callbacks are not set.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"delta", "metadata", "deleted " + path}));
    EXPECT_EQ(readFile(local("down.md")), "old text");
    // Index 3 is the upload because it is the fourth case and expectShape has made sure that each
    // case sent exactly one request.
    auto upload = service.requests()[3];
    EXPECT_EQ(upload.body, "new text");
    EXPECT_EQ(upload.header("Content-Type"), "application/octet-stream");
    // The upload had no parent rev, so it went beside the existing file.
    EXPECT_TRUE(service.file(std::string("/Journal/a b#~\xC3\xA9 (conflicted copy).md")));
}

void DBRestClientTest::expectShape(const Shape& c) {
    SCOPED_TRACE(c.what);
    size_t before = service.fixture().requestCount();
    c.call();
    // The call must be counted as soon as it returns, before the run loop turns. Exactly 1 also
    // shows that nothing is left over from the case before.
    EXPECT_EQ(client->requestCount(), 1u);
    ASSERT_TRUE(vltest::pumpUntil([&] { return client->requestCount() == 0; }));
    // The delegate may hear of it a hop later than the request count drops.
    if (!c.event.empty()) {
        ASSERT_TRUE(vltest::pumpUntil([&] {
            return std::find(recorder.events.begin(), recorder.events.end(), c.event) !=
                   recorder.events.end();
        }));
    }
    // Gives late work a chance to run, so that an unwanted second request would show up in the
    // count that follows.
    vltest::pumpMainQueue();
    // Must stop the check on a mismatch, because back() below would otherwise read another case's
    // request or an empty list.
    ASSERT_EQ(service.fixture().requestCount(), before + 1);
    auto r = service.requests().back();
    EXPECT_EQ(r.method, c.method);
    // Both names lead to the same server, so the Host header is the one sign of which base address
    // the client chose.
    EXPECT_EQ(r.header("Host"), c.host + (":" + std::to_string(service.fixture().port())));
    // A form request has no question mark; find then gives npos and substr(0, npos) keeps the
    // whole target.
    size_t q = r.target.find('?');
    EXPECT_EQ(r.target.substr(0, q), c.target);
    // Making one side a std::string compares the text; two char pointers would compare addresses.
    // A plain POST carries its parameters in the body, everything else in the query.
    bool form = c.method == std::string("POST") && !c.upload;
    auto sent = pairs(form ? r.body : r.target.substr(q + 1));
    ASSERT_FALSE(sent.empty());
    // The signature has to come last, and once decoded it is the consumer secret and the token
    // secret joined by an &.
    EXPECT_EQ(sent.back(), std::make_pair(std::string("oauth_signature"),
                                          std::string("fakeappsecret&faketokensecret")));
    Params params;
    for (const auto& [name, value] : sent) {
        // The OAuth parameters are left out, so the comparison covers just what the call itself
        // asked for.
        if (!name.starts_with("oauth_")) {
            params[name] = value;
        }
    }
    Params expected = c.params;
    if (!c.upload) {
        expected["locale"] = "en";
    }
    // Compares whole maps, so a parameter too many fails the test just as a missing one does.
    EXPECT_EQ(params, expected);
    EXPECT_EQ(r.header("User-Agent").has_value(), !c.upload);
    // The recorder's error is not reset between cases, so this also catches a failure reported
    // late by an earlier one.
    EXPECT_FALSE(recorder.error) << recorder.error->debugDescription();
}

TEST_F(DBRestClientTest, UploadSourceIsCheckedBeforeSending) {
    std::filesystem::create_directory(local("folder"));
    struct Case {
        const char* source;
        int code;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"folder", 1003, "Unable to upload folders"},
        {"missing", 1001, "File does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Clears the error of the case before, so that the assertion below can only be met by this
        // call.
        recorder.error.reset();
        client->uploadFile("x.md", "/Journal", std::nullopt, local(c.source));
        ASSERT_TRUE(recorder.error);  // at once, without the run loop
        EXPECT_EQ(recorder.error->domain, DBServiceErrorDomain);
        EXPECT_EQ(recorder.error->code, c.code);
        pf::Value::Dictionary info{{"sourcePath", local(c.source)},
                                   {"destinationPath", "/Journal/x.md"}};
        // Full equality: the two paths and nothing else. The destination is the folder and the
        // name joined by one slash.
        EXPECT_EQ(recorder.error->userInfo, info);
        EXPECT_TRUE(logs.contains("[WARNING] dropbox client: " + std::string(c.line) + " (" +
                                  local(c.source) + ")"));
    }
    // A refused upload is neither counted as running nor seen by the service.
    EXPECT_EQ(client->requestCount(), 0u);
    EXPECT_EQ(service.fixture().requestCount(), 0u);
}

TEST_F(DBRestClientTest, DeltaPagesThroughResetAndChanges) {
    service.putFile("/Journal/a.md", "a");
    service.putFile("/Journal/b.md", "b");
    // The two files bring their folder with them, which makes three entries: the first page holds
    // the folder and a.md, the second just b.md.
    service.setPageSize(2);
    // No cursor means starting from nothing, so the first page is marked as a reset. Each later
    // call passes on the cursor from the page before.
    client->loadDelta(std::nullopt);
    waitForEvents(1);
    EXPECT_TRUE(recorder.reset);
    EXPECT_TRUE(recorder.hasMore);
    ASSERT_EQ(recorder.entries.size(), 2u);
    EXPECT_EQ(recorder.entries[0]->lowercasePath(), "/journal");
    EXPECT_TRUE(recorder.entries[0]->metadata()->isDirectory());

    client->loadDelta(recorder.cursor);
    waitForEvents(2);
    EXPECT_FALSE(recorder.reset);
    EXPECT_FALSE(recorder.hasMore);
    ASSERT_EQ(recorder.entries.size(), 1u);
    EXPECT_EQ(recorder.entries[0]->metadata()->path(), "/Journal/b.md");

    // The different case is deliberate: the service still finds a.md, and the delta names it by
    // its lowercase path.
    service.deleteFile("/Journal/A.md");
    client->loadDelta(recorder.cursor);
    waitForEvents(3);
    ASSERT_EQ(recorder.entries.size(), 1u);
    EXPECT_EQ(recorder.entries[0]->lowercasePath(), "/journal/a.md");
    // An entry without metadata is how a deletion is told apart from a change.
    EXPECT_EQ(recorder.entries[0]->metadata(), nullptr);
    EXPECT_TRUE(recorder.onMainThread);

    // Even with a cursor that was good until now, the client must pass on the reset when the
    // service asks for one.
    service.forceReset();
    client->loadDelta(recorder.cursor);
    waitForEvents(4);
    EXPECT_TRUE(recorder.reset);
}

TEST_F(DBRestClientTest, AnswersThatAreNotDictionariesFail) {
    // The body is valid JSON, but an array, so it gets past the parser and fails on its type.
    service.fixture().answer("/1/delta", vltest::Answer{.body = "[1, 2]"});
    client->loadDelta(std::nullopt);
    waitForEvents(1);
    EXPECT_EQ(recorder.events[0], "deltaFailed 1004");
    EXPECT_EQ(recorder.error->domain, DBServiceErrorDomain);
    EXPECT_TRUE(logs.contains("[WARNING] dropbox client: error parsing metadata"));
}

TEST_F(DBRestClientTest, UnchangedFolderAnswers304) {
    service.putFile("/Journal/a.md", "a");
    client->loadMetadata("/Journal");
    waitForEvents(1);
    // The hash is optional and is dereferenced in the next call, so the test has to stop here if
    // it is absent.
    ASSERT_TRUE(recorder.metadata && recorder.metadata->hash());
    client->loadMetadataWithHash("/Journal", *recorder.metadata->hash());
    waitForEvents(2);
    EXPECT_EQ(recorder.events[1], "unchanged /Journal");
    EXPECT_EQ(client->requestCount(), 0u);
}

TEST_F(DBRestClientTest, UnauthorizedReachesTheSessionFirst) {
    service.putFile("/Journal/a.md", "a");
    service.setFault("/Journal/a.md", {.status = 401});
    client->deletePath("/Journal/a.md");
    waitForEvents(2);
    // The order matters: the session's delegate hears of the lost authorization before the call's
    // own failure is reported.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"session 401 1234", "deleteFailed 401"}));
    pf::Value::Dictionary info{{"root", "sandbox"}, {"path", "/Journal/a.md"}};
    // Checked key by key, so the error may carry more than the call's parameters.
    for (const auto& [key, value] : info) {
        EXPECT_EQ(recorder.error->userInfo.at(key), value);
    }
}

TEST_F(DBRestClientTest, MissingPathsFail) {
    client->deletePath("/nothing.md");
    waitForEvents(1);
    EXPECT_EQ(recorder.events[0], "deleteFailed 404");
    client->loadFile("/nothing.md", local("n.md"));
    waitForEvents(2);
    EXPECT_EQ(recorder.events[1], "loadFailed 404");
    // The body of a failed answer must not end up at the destination path.
    EXPECT_FALSE(std::filesystem::exists(local("n.md")));
}

TEST_F(DBRestClientTest, CountsAllFourCollectionsAndCancelsThemAll) {
    service.putFile("/Journal/a.md", "a");
    writeFile(local("up.md"), "up");
    client->loadDelta(std::nullopt);
    client->loadFile("/Journal/a.md", local("a.md"));
    client->loadThumbnail("/Journal/a.md", "s", local("t.jpg"));
    client->uploadFile("b.md", "/Journal", std::nullopt, local("up.md"));
    // The run loop has not turned since the first call, so none of the four can have finished yet.
    EXPECT_EQ(client->requestCount(), 4u);
    // Makes sure the requests have really arrived, so the cancel acts on calls under way and not
    // on ones still waiting to be sent.
    ASSERT_TRUE(service.fixture().waitForRequests(4));
    client->cancelAllRequests();
    EXPECT_EQ(client->requestCount(), 0u);
    // Any message already queued would be delivered here; after a cancel the delegate must hear
    // nothing.
    vltest::pumpMainQueue();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_FALSE(std::filesystem::exists(local("a.md")));
}

TEST_F(DBRestClientTest, FileLoadedMessageFollowsWhatTheDelegateHears) {
    service.putFile("/Journal/a.md", "text");
    enum Heard { Plain, Metadata, ContentType, ETag };
    struct Case {
        std::vector<Heard> heard;
        std::string expected;
    };
    // Each case drops the callback that won in the one before, which walks down the order of
    // preference: plain, metadata, content type, ETag. With none set, the load still finishes
    // quietly.
    const std::vector<Case> cases = {
        {{Plain, Metadata, ContentType, ETag}, "plain"},
        {{Metadata, ContentType, ETag}, "metadata text 4"},
        {{ContentType, ETag}, "type text"},
        {{ETag}, "etag text"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, so no callback set earlier can answer for this one.
        Recorder r;
        std::string heard;
        for (Heard h : c.heard) {
            if (h == Plain) {
                r.optional.loadedFile = [&](auto*, auto&) { heard = "plain"; };
            } else if (h == Metadata) {
                r.optional.loadedFileContentTypeMetadata = [&](auto*, auto&, auto& type,
                                                               const DBMetadataPtr& m) {
                    // The size comes from the JSON in the X-Dropbox-Metadata header, and the first
                    // four letters of "text/plain" give "text", hence "metadata text 4".
                    heard = "metadata " + type.substr(0, 4) + " " + std::to_string(m->totalBytes());
                };
            } else if (h == ContentType) {
                r.optional.loadedFileContentType = [&](auto*, auto&, auto& type) {
                    heard = "type " + type.substr(0, 4);
                };
            } else {
                r.optional.loadedFileContentTypeETag = [&](auto*, auto&, auto& type, auto&) {
                    heard = "etag " + type.substr(0, 4);
                };
            }
        }
        client->setDelegate(&r);
        service.fixture().answer("/1/files/sandbox/Journal/a.md", [&](const auto&) {
            return vltest::Answer{.headers = {{"X-Dropbox-Metadata", "{\"bytes\": 4}"}},
                                  .body = "text",
                                  .contentType = "text/plain"};
        });
        client->loadFile("/Journal/a.md", local("a.md"));
        ASSERT_TRUE(vltest::pumpUntil([&] { return client->requestCount() == 0; }));
        EXPECT_EQ(heard, c.expected);
    }
}

TEST_F(DBRestClientTest, TransferCallsHaveTheServiceShape) {
    service.putFile("/Journal/a.md", "a");
    // The first revision holds "c" and the next line replaces it with "d", so the restore at the
    // end has something to bring back.
    std::string oldRev = service.putFile("/Journal/c.gif", "c");
    service.putFile("/Journal/c.gif", "d");
    writeFile(local("chunk.bin"), "chunk");
    // clang-format off
    const std::vector<Shape> cases = {
        {"thumbnail jpeg", "", [&] { client->loadThumbnail("/Journal/a.md", "m", local("t1")); },
         "GET", "/1/thumbnails/sandbox/Journal/a.md", {{"format", "JPEG"}, {"size", "m"}}, false, "localhost"},
        {"thumbnail png", "", [&] { client->loadThumbnail("/Journal/c.gif", std::nullopt, local("t2")); },
         "GET", "/1/thumbnails/sandbox/Journal/c.gif", {{"format", "PNG"}}, false, "localhost"},
        {"chunk", "", [&] { client->uploadFileChunk(std::nullopt, 0, local("chunk.bin")); },
         "POST", "/1/chunked_upload", {{"offset", "0"}}, true, "localhost"},
        {"commit", "", [&] { client->uploadFileFromUploadId("d.md", "/Journal", std::nullopt, "up1"); },
         "POST", "/1/commit_chunked_upload/sandbox/Journal/d.md",
         {{"upload_id", "up1"}, {"overwrite", "false"}}, false, "localhost"},
        {"revisions", "", [&] { client->loadRevisionsForFile("/Journal/c.gif"); },
         "GET", "/1/revisions/sandbox/Journal/c.gif", {{"rev_limit", "10"}}},
        {"restore", "", [&] { client->restoreFile("/Journal/c.gif", oldRev); },
         "GET", "/1/restore/sandbox/Journal/c.gif", {{"rev", oldRev}}},
    };
    // clang-format on
    for (const Shape& c : cases) {
        expectShape(c);
    }
    // Shows that the commit used the chunk uploaded one case earlier; those two cases must stay in
    // this order.
    EXPECT_EQ(service.file("/Journal/d.md").value_or(vltest::StorageService::File{}).bytes,
              "chunk");
    EXPECT_EQ(service.file("/Journal/c.gif").value_or(vltest::StorageService::File{}).bytes, "c");
}

// A chain of operations on one file: the move makes /b.md, the copy makes /c.md, and the copy by
// reference makes /d.md, which the share and media cases then use. Reordering the cases breaks it.
TEST_F(DBRestClientTest, FileOperationCallsHaveTheServiceShape) {
    service.putFile("/Journal/a.md", "a");
    const Params move{{"root", "sandbox"}, {"from_path", "/Journal/a.md"}, {"to_path", "/b.md"}};
    const Params copy{{"root", "sandbox"}, {"from_path", "/b.md"}, {"to_path", "/c.md"}};
    // clang-format off
    const std::vector<Shape> cases = {
        {"move", "", [&] { client->moveFrom("/Journal/a.md", "/b.md"); }, "POST", "/1/fileops/move", move},
        {"copy", "", [&] { client->copyFrom("/b.md", "/c.md"); }, "POST", "/1/fileops/copy", copy},
        {"copy ref", "", [&] { client->createCopyRef("/c.md"); }, "POST", "/1/copy_ref/sandbox/c.md", {}},
        {"copy from ref", "", [&] { client->copyFromRef("ref1", "/d.md"); }, "POST", "/1/fileops/copy/",
         {{"from_copy_ref", "ref1"}, {"root", "sandbox"}, {"to_path", "/d.md"}}},
        {"create folder", "", [&] { client->createFolder("/Photos"); }, "POST",
         "/1/fileops/create_folder", {{"root", "sandbox"}, {"path", "/Photos"}}},
        {"account", "", [&] { client->loadAccountInfo(); }, "GET", "/1/account/info", {}},
        {"search", "", [&] { client->searchPath("/", "c"); }, "GET", "/1/search/sandbox/", {{"query", "c"}}},
        {"share", "", [&] { client->loadSharableLinkForFile("/d.md"); }, "GET", "/1/shares/sandbox/d.md",
         {{"short_url", "true"}}},
        {"media", "", [&] { client->loadStreamableURLForFile("/d.md"); }, "GET", "/1/media/sandbox/d.md", {}},
    };
    // clang-format on
    for (const Shape& c : cases) {
        expectShape(c);
    }
    EXPECT_FALSE(service.file("/Journal/a.md"));
    // The content put in as a.md has survived the move and both copies.
    EXPECT_EQ(service.file("/d.md").value_or(vltest::StorageService::File{}).bytes, "a");
    EXPECT_TRUE(service.file("/Photos"));
}

TEST_F(DBRestClientTest, TheServiceRefusesBadlySignedRequests) {
    const auto& c = service.credentials();
    struct Case {
        const char* what;
        std::function<void(DBSession&)> spoil;
        const char* failure;
    };
    const std::vector<Case> cases = {
        {"consumer secret", [&](DBSession& s) { s.setAccessToken(c.token, c.tokenSecret, "1234"); },
         "bad signature"},
        {"token", [&](DBSession& s) { s.setAccessToken("other", c.tokenSecret, "1234"); },
         "unknown consumer key or token"},
        {"stale timestamp",
         [&](DBSession& s) {
             s.setAccessToken(c.token, c.tokenSecret, "1234");
             // Puts the service an hour ahead, so a request stamped with the present time looks
             // 3600 seconds old.
             service.setClock(service.clock() + 3600);
         },
         "timestamp"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto spoilt = std::make_shared<DBSession>(
            c.consumerKey, std::string(k.what) == "consumer secret" ? "wrong" : c.consumerSecret,
            "sandbox");
        k.spoil(*spoilt);
        auto other = DBRestClient::initWithSession(spoilt);
        // Only the client reports to the recorder here, not the spoilt session, so one event is
        // expected and no "session 401".
        other->setDelegate(&recorder);
        recorder.events.clear();
        other->loadAccountInfo();
        waitForEvents(1);
        EXPECT_EQ(recorder.events[0], "accountFailed 401");
        ASSERT_EQ(service.failures().size(), 1u);
        EXPECT_TRUE(service.failures()[0].ends_with(k.failure)) << service.failures()[0];
        // Needed twice over: the next case expects exactly one failure, and TearDown expects none.
        service.clearFailures();
        service.setClock(std::time(nullptr));
    }
    // A nonce seen before is a replay.
    client->credentialStore()->setNonceGenerator([] { return std::string("same"); });
    recorder.events.clear();
    client->loadAccountInfo();
    client->loadAccountInfo();
    // Three events from two calls: one success, and for the refused call both the session's
    // message and the client's.
    waitForEvents(3);
    // Either request may reach the service first, so which of the two is refused is open; sorting
    // removes that order from the comparison.
    std::sort(recorder.events.begin(), recorder.events.end());
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"account", "accountFailed 401", "session 401 1234"}));
    ASSERT_EQ(service.failures().size(), 1u);
    service.clearFailures();
}

TEST_F(DBRestClientTest, FaultsOfTheServiceReachTheDelegate) {
    service.putFile("/Journal/a.md", "some journal text");
    struct Case {
        const char* what;
        vltest::StorageService::Fault fault;
        std::string event;
    };
    // A dropped connection and a short body have no HTTP status, so those cases compare just the
    // start of the event and accept whatever code follows.
    const std::vector<Case> cases = {
        {"status", {.status = 503}, "loadFailed 503"},
        {"dropped", {.dropConnection = true}, "loadFailed"},
        {"short", {.shortBody = true}, "loadFailed"},
        {"error body", {.status = 400, .errorBodyWithPath = true}, "loadFailed 400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.events.clear();
        service.setFault("/Journal/a.md", c.fault);
        client->loadFile("/Journal/a.md", local("a.md"));
        waitForEvents(1);
        EXPECT_TRUE(recorder.events[0].starts_with(c.event)) << recorder.events[0];
        // Holds for the short body too: a file that arrived in part must not be left at the
        // destination.
        EXPECT_FALSE(std::filesystem::exists(local("a.md")));
        EXPECT_EQ(recorder.error->userInfo.at("path"), pf::Value("/Journal/a.md"));
    }
}

TEST_F(DBRestClientTest, SignedRequestsAreNotRedirected) {
    // Following would send the signature in the query or body to wherever the answer points.
    vltest::Answer moved{.status = 302, .headers = {{"Location", "/elsewhere"}}};
    service.fixture().answer("/1/metadata/sandbox/moved.md", moved);
    service.fixture().answer("/1/files_put/sandbox/moved.md", moved);
    writeFile(local("up.md"), "text");
    client->loadMetadata("/moved.md");
    // The folder is the root, and the path must still come out as /moved.md with one slash to
    // match the answer set above.
    client->uploadFile("moved.md", "/", std::nullopt, local("up.md"));
    waitForEvents(2);
    std::sort(recorder.events.begin(), recorder.events.end());
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"metadataFailed 302", "uploadFailed 302"}));
    // Two calls and two requests: a followed redirect would have added a third.
    EXPECT_EQ(service.fixture().requestCount(), 2u);
}

TEST_F(DBRestClientTest, AFileLoadStopsAtItsLimit) {
    service.putFile("/Journal/photos/p.jpg", std::string(3000, 'p'));
    writeFile(local("p.jpg"), "kept");
    // One byte under the file's size. The limit itself is allowed, as the second load with 3000
    // shows.
    client->loadFile("/Journal/photos/p.jpg", std::nullopt, local("p.jpg"), 2999);
    waitForEvents(1);
    EXPECT_EQ(recorder.events[0],
              "loadFailed " + std::to_string(pf::kURLErrorDataLengthExceedsMaximum));
    // A load that fails leaves the earlier file at the destination as it was.
    EXPECT_EQ(readFile(local("p.jpg")), "kept");
    recorder.events.clear();
    client->loadFile("/Journal/photos/p.jpg", std::nullopt, local("p.jpg"), 3000);
    // A successful load adds no event here, so the test waits on the request count instead.
    ASSERT_TRUE(vltest::pumpUntil([&] { return client->requestCount() == 0; }));
    EXPECT_EQ(readFile(local("p.jpg")), std::string(3000, 'p'));
}

// Servers close idle kept-alive connections, now and then just as a request arrives on one.
class DBRestClientKeptAliveTest : public DBRestClientTest {
  protected:
    DBRestClientKeptAliveTest()
        : DBRestClientTest(vltest::HttpFixture::Mode::Plain,
                           vltest::HttpFixture::Connections::KeptAlive) {}
};

// Each call is made twice: once to leave an open connection, then again with the service dropping
// it. The client must send the second one again by itself, and the delegate must hear a single
// success. A resend with the nonce already used would be listed as a failure of the service and
// caught in TearDown.
TEST_F(DBRestClientKeptAliveTest, ACallSentAgainAfterADroppedConnectionIsNoReplay) {
    service.putFile("/Journal/a.md", "journal text");
    writeFile(local("up.md"), "new text");
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string event;
    };
    const std::vector<Case> cases = {
        {"delta (form)", [&] { client->loadDelta(std::nullopt); }, "delta"},
        {"metadata (query)", [&] { client->loadMetadata("/Journal/a.md"); }, "metadata"},
        {"load (query)", [&] { client->loadFile("/Journal/a.md", local("a.md")); }, "loaded"},
        {"upload (query of a post)",
         [&] { client->uploadFile("b.md", "/Journal", std::nullopt, local("up.md")); }, "uploaded"},
    };
    // Loads and uploads are otherwise silent on success, and waitForEvents needs an event to wait
    // for.
    recorder.optional.loadedFile = [&](DBRestClient*, const std::string&) {
        recorder.note("loaded");
    };
    recorder.optional.uploadedFile = [&](DBRestClient*, const std::string&, const std::string&) {
        recorder.note("uploaded");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();  // leaves a connection to the host open for the next
        waitForEvents(1);
        recorder.events.clear();
        // Taken before the drop is armed, so the check below shows that this call really met a
        // dropped connection and did not pass on a new one.
        size_t dropped = service.droppedCount();
        service.dropOnReusedConnections("/1/");
        c.call();
        waitForEvents(1);
        EXPECT_EQ(recorder.events[0], c.event);
        EXPECT_EQ(service.droppedCount(), dropped + 1) << "the request came on a kept connection";
        recorder.events.clear();
    }
    EXPECT_EQ(service.file("/Journal/b.md")->bytes, "new text");
}

class DBRestClientTLSTest : public DBRestClientTest {
  protected:
    // The certificate file belongs to the service, so the settings can change only after the base
    // constructor has made it; no request has been sent by then.
    DBRestClientTLSTest() : DBRestClientTest(vltest::HttpFixture::Mode::TLS) {
        saved = pf::URLConnection::settings();
        auto settings = saved;
        settings.extraCertificateAuthorityFile = service.fixture().caFile();
        pf::URLConnection::setSettings(settings);
    }
    // The settings are shared by the whole process, so the old ones go back for the tests that
    // follow.
    ~DBRestClientTLSTest() override { pf::URLConnection::setSettings(saved); }
    pf::URLConnection::Settings saved;
};

// One plain call is enough: it can succeed only if the client accepts the certificate signed by
// the fixture's own authority.
TEST_F(DBRestClientTLSTest, TalksToTheServiceOverTLS) {
    service.putFile("/Journal/a.md", "a");
    client->loadMetadata("/Journal/a.md");
    waitForEvents(1);
    ASSERT_TRUE(recorder.metadata);
    EXPECT_EQ(recorder.metadata->path(), "/Journal/a.md");
}

}  // namespace
