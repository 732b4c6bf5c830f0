// A fake storage service on the HTTP fixture: one account of files and folders with revisions,
// a change list with cursors, uploads with conflicted copies, and per-path faults. Every
// request's signature, parameters and headers are checked as strictly as the real service
// would (a nonce seen before is a replay); failed checks are answered 400 or 401 and
// recorded. With kept-alive connections it can drop one just after reading a request.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/fakes/HttpFixture.h"

namespace vltest {

class StorageService {
  public:
    struct Credentials {
        std::string consumerKey = "fakeappkey";
        std::string consumerSecret = "fakeappsecret";
        std::string token = "faketoken";
        std::string tokenSecret = "faketokensecret";
    };
    struct Fault {
        std::optional<int> status{};  // answered with an error body
        bool dropConnection = false;
        bool shortBody = false;
        bool noMetadataHeader = false;
        bool errorBodyWithPath = false;  // with `status` (400 when unset)
        bool hostileMetadataPath = false;
        double delaySeconds = 0;
    };
    struct File {
        std::string path;
        std::string bytes;
        std::string rev;
        int64_t modified = 0;  // seconds since 1970
        bool isDir = false;
    };

    explicit StorageService(
        HttpFixture::Mode mode = HttpFixture::Mode::Plain, std::string root = "sandbox",
        HttpFixture::Connections connections = HttpFixture::Connections::OnePerRequest);
    ~StorageService();
    StorageService(const StorageService&) = delete;
    StorageService& operator=(const StorageService&) = delete;

    HttpFixture& fixture() { return fixture_; }
    std::string baseURL() const { return fixture_.baseURL(); }
    const Credentials& credentials() const { return credentials_; }

    // The server's clock for modification dates and timestamp checks (whole seconds).
    void setClock(int64_t unixSeconds);
    // From now on the server reads its clock from `source` (a test's manual clock).
    void setClockSource(std::function<int64_t()> source);
    int64_t clock() const;
    void setPageSize(size_t size);
    // The next change list answers "reset" whatever its cursor.
    void forceReset();

    // Changes made on the server as by another device; the file's new rev.
    std::string putFile(const std::string& path, const std::string& bytes);
    void deleteFile(const std::string& path);
    std::optional<File> file(const std::string& path) const;
    std::vector<File> files() const;

    void setFault(const std::string& path, Fault fault);
    void clearFault(const std::string& path);
    // Faults of a call without a path, by the request's path ("/1/delta").
    void setCallFault(const std::string& requestPath, Fault fault);
    void clearCallFault(const std::string& requestPath);
    // Appends a raw change to the change list: what a broken or hostile server might send.
    // `metadataJSON` is the entry's metadata object as JSON text, nullopt for a deletion.
    void injectChange(const std::string& lowerPath, std::optional<std::string> metadataJSON);
    // Lists every file again as changed, unchanged: the change list repeats what it said.
    void repeatAllChanges();

    // Requests whose path starts with `prefix` ("/1/files_put/") wait before they are
    // answered until released one by one; an empty prefix lets every one go.
    void holdRequests(const std::string& prefix);
    void releaseHeld(size_t count = 1);
    size_t heldCount() const;
    // The same for answers: requests whose path starts with `prefix` are acted on at once,
    // and their answers wait until released one by one.
    void holdAnswers(const std::string& prefix);
    void releaseHeldAnswers(size_t count = 1);
    size_t heldAnswerCount() const;

    // The next `count` requests whose path starts with `prefix` and that come on a kept-alive
    // connection are read and checked (their nonce is spent), not acted on, and their
    // connection closes unanswered: the server closed it as the request arrived.
    void dropOnReusedConnections(const std::string& prefix, size_t count = 1);
    size_t droppedCount() const;

    // What failed the checks, one line per request.
    std::vector<std::string> failures() const;
    void clearFailures();
    std::vector<RecordedRequest> requests() const { return fixture_.requests(); }

    // The older token flow: the user authorizes every request token issued so far, or the
    // service forgets them all (their access-token requests then fail with 401).
    void authorizeRequestTokens();
    void revokeRequestTokens();
    // The user takes this device's access away: every request signed with the current access
    // token is answered 401 from now on, and the service accepts only `token` and
    // `tokenSecret`, which its login page hands out when the user links again.
    void revokeAccessToken(std::string token, std::string tokenSecret);
    // Requests refused for a revoked token so far.
    size_t revokedAnswerCount() const;
    // The user id that access-token answers carry.
    static constexpr const char* kTokenFlowUserId = "12345678";

  private:
    using Params = std::map<std::string, std::string>;
    struct Change {
        std::string lowerPath;
        std::optional<std::string> metadata;  // JSON, or deleted
    };
    struct Snapshot {
        std::vector<Change> entries;
        size_t logEnd = 0;
    };

    // Checks the request (spending its nonce) and, unless `checkOnly`, acts on it.
    Answer handle(const RecordedRequest& request, bool checkOnly = false);
    struct RequestToken {
        std::string secret;
        bool authorized = false;
    };
    // The token and token secret a request on `path` must be signed with; nullopt for an
    // access-token request with an unknown request token.
    std::optional<std::pair<std::string, std::string>> signingToken(
        const std::string& path, const std::string& offeredToken) const;
    Answer tokenFlow(const RecordedRequest& request);
    struct Gate {
        std::string prefix;
        size_t held = 0;
        size_t releases = 0;
    };
    void hold(Gate& gate, const std::string& prefix);
    void release(Gate& gate, size_t count);
    void waitAt(Gate& gate, const RecordedRequest& request);
    std::optional<Answer> check(const RecordedRequest& request, bool upload, Params& params);
    std::optional<Answer> checkHeaders(const RecordedRequest& request, bool upload,
                                       const Params& params);
    Answer reject(int status, const RecordedRequest& request, const std::string& why);
    Answer route(const RecordedRequest& request, const std::string& subject, const Params& params);
    Answer routeOthers(const RecordedRequest& request, const std::string& subject,
                       const Params& params);
    std::optional<Answer> routeTransfers(const RecordedRequest& request, const std::string& subject,
                                         const Params& params);
    Answer delta(const Params& params);
    using CursorFor = std::function<std::string(size_t end, bool more)>;
    Answer deltaPage(const std::vector<Change>& changes, size_t from, bool reset,
                     const CursorFor& cursorFor);
    Answer metadata(const std::string& path, const Params& params);
    Answer putBytes(const std::string& path, const std::string& bytes, const Params& params);
    Answer removePath(const std::string& path);
    Answer copyOrMove(const Params& params, bool move);
    void applyFault(const std::string& subject, Answer& answer);
    void applyFault(const Fault& fault, const std::string& subject, Answer& answer);
    int64_t nowLocked() const;

    std::string metadataJSON(const File& file) const;
    std::string deletedJSON(const File& file) const;
    std::string folderHash(const std::string& lowerPath) const;
    std::vector<const File*> children(const std::string& lowerPath) const;
    File& store(const std::string& path, const std::string& bytes, bool isDir);
    void ensureParents(const std::string& path);
    void erase(const std::string& lowerPath);
    std::string nextRev();

    std::string root_;
    Credentials credentials_;
    mutable std::mutex mutex_;
    int64_t clock_;
    std::function<int64_t()> clockSource_;
    size_t pageSize_ = 1000;
    bool resetPending_ = false;
    uint64_t revCounter_ = 0x10;
    std::map<std::string, File> files_;  // by lower-case path
    std::map<std::string, std::vector<File>> history_;
    std::vector<Change> log_;
    std::map<int, Snapshot> snapshots_;
    std::map<std::string, std::string> chunkedUploads_;
    std::map<std::string, File> copyRefs_;
    std::map<std::string, Fault> faults_;
    std::map<std::string, Fault> callFaults_;
    std::set<std::string> nonces_;
    std::map<std::string, RequestToken> requestTokens_;
    std::optional<std::pair<std::string, std::string>> revokedToken_;
    size_t revokedAnswers_ = 0;
    uint64_t requestTokenCounter_ = 0;
    std::vector<std::string> failures_;
    std::string dropPrefix_;
    size_t dropsLeft_ = 0;
    size_t dropped_ = 0;
    mutable std::mutex holdMutex_;
    std::condition_variable holdChanged_;
    Gate requestGate_;
    Gate answerGate_;
    // Last, so that its server stops before the state its threads use goes.
    HttpFixture fixture_;
};

}  // namespace vltest
