// The fake storage service: request checks, routing and the account's files.
#include "tests/fakes/StorageService.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <regex>
#include <string_view>

namespace vltest {

namespace {

std::string lower(std::string s) {
    for (auto& c : s) {
        // std::tolower is undefined for negative values, which a plain char above 0x7F may be;
        // hence the detour through unsigned char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Undoes percent escapes only: "%2Fa" becomes "/a", while a plus sign stays a plus. A percent sign
// with fewer than two characters after it is copied as it stands.
std::string decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Keeps the order and the duplicates of the raw text, because check() judges both. Splitting comes
// before decoding, so an escaped "&" or "=" stays inside its value. "a=1&b" gives ("a", "1") and
// ("b", ""); empty input gives an empty list.
std::vector<std::pair<std::string, std::string>> splitParams(std::string_view raw) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start <= raw.size() && !raw.empty()) {
        size_t end = raw.find('&', start);
        std::string_view part =
            raw.substr(start, end == std::string_view::npos ? raw.npos : end - start);
        size_t eq = part.find('=');
        out.emplace_back(decode(part.substr(0, eq)),
                         eq == part.npos ? "" : decode(part.substr(eq + 1)));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return out;
}

std::string json(const std::string& s) {
    std::string out = "\"";
    // Read as unsigned char so that UTF-8 bytes pass through unchanged; as negative chars they
    // would fall below 0x20 and be escaped.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The names come from fixed tables, not strftime, so the locale of the test process cannot change
// them. 0 gives "Thu, 01 Jan 1970 00:00:00 +0000".
std::string httpDate(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    tm parts{};
    gmtime_r(&t, &parts);
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[parts.tm_wday],
             parts.tm_mday, months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
             parts.tm_sec);
    return buf;
}

Answer jsonAnswer(int status, std::string body) {
    return Answer{.status = status, .body = std::move(body), .contentType = "text/javascript"};
}

Answer errorAnswer(int status, const std::string& message) {
    return jsonAnswer(status, "{\"error\": " + json(message) + "}");
}

// "/a/b" gives "/a", and "/a" gives "/". A path without a slash also gives "/", which is where
// ensureParents() stops climbing.
std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.starts_with(prefix);
}

}  // namespace

StorageService::StorageService(HttpFixture::Mode mode, std::string root,
                               HttpFixture::Connections connections)
    : root_(std::move(root)),
      clock_(static_cast<int64_t>(std::time(nullptr))),
      fixture_(mode, connections) {
    fixture_.answerOthers([this](const RecordedRequest& request) {
        // This gate comes before any check or change of state, while the one below comes after
        // both. A test can thus change the account before a held request is handled, or after its
        // answer was made but before it is sent.
        waitAt(requestGate_, request);
        bool drop = false;
        {
            std::lock_guard lock(mutex_);
            // Only a request that follows another on its connection is dropped; the first one on a
            // new connection gets through even while drops are left.
            if (dropsLeft_ > 0 && request.earlierOnConnection > 0 &&
                request.path.starts_with(dropPrefix_)) {
                --dropsLeft_;
                ++dropped_;
                drop = true;
            }
        }
        // A dropped request is checked but not routed, so the account stays as it was. Its nonce
        // is used up all the same, so a repeat of the request needs a new one. The lock above has
        // ended by now because handle() takes mutex_ itself.
        Answer answer = handle(request, drop);
        answer.closeWithoutAnswer = drop;
        waitAt(answerGate_, request);
        return answer;
    });
}

// Replaces the prefix and the number of drops left, but does not reset droppedCount(). An empty
// prefix matches every path.
void StorageService::dropOnReusedConnections(const std::string& prefix, size_t count) {
    std::lock_guard lock(mutex_);
    dropPrefix_ = prefix;
    dropsLeft_ = count;
}

size_t StorageService::droppedCount() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

StorageService::~StorageService() {
    // An empty prefix opens a gate for good. Without this, a script still waiting there would keep
    // its fixture thread waiting while the service is torn down.
    holdRequests("");
    holdAnswers("");
}

void StorageService::holdRequests(const std::string& prefix) {
    hold(requestGate_, prefix);
}

void StorageService::releaseHeld(size_t count) {
    release(requestGate_, count);
}

size_t StorageService::heldCount() const {
    std::lock_guard lock(holdMutex_);
    return requestGate_.held;
}

void StorageService::holdAnswers(const std::string& prefix) {
    hold(answerGate_, prefix);
}

void StorageService::releaseHeldAnswers(size_t count) {
    release(answerGate_, count);
}

size_t StorageService::heldAnswerCount() const {
    std::lock_guard lock(holdMutex_);
    return answerGate_.held;
}

// Releases left over from an earlier hold are cleared, so they cannot let new requests slip
// through. An empty prefix frees all waiters; changing to another non-empty prefix does not free
// those already waiting.
void StorageService::hold(Gate& gate, const std::string& prefix) {
    std::lock_guard lock(holdMutex_);
    gate.prefix = prefix;
    gate.releases = 0;
    holdChanged_.notify_all();
}

// Releases are credits, and unused ones stay: with one request waiting, a count of 2 frees it and
// lets the next matching one pass without a stop.
void StorageService::release(Gate& gate, size_t count) {
    std::lock_guard lock(holdMutex_);
    gate.releases += count;
    holdChanged_.notify_all();
}

// Uses holdMutex_ rather than mutex_, so the test can still read and change the account while
// requests are held.
void StorageService::waitAt(Gate& gate, const RecordedRequest& request) {
    std::unique_lock lock(holdMutex_);
    if (gate.prefix.empty() || !request.path.starts_with(gate.prefix)) {
        return;
    }
    ++gate.held;
    holdChanged_.wait(lock, [&] { return gate.releases > 0 || gate.prefix.empty(); });
    // Each waiter takes one credit under the lock, so waking all of them lets only as many go as
    // were released. A gate opened by an empty prefix may have no credit to take.
    if (gate.releases > 0) {
        --gate.releases;
    }
    --gate.held;
}

void StorageService::setClock(int64_t unixSeconds) {
    std::lock_guard lock(mutex_);
    clock_ = unixSeconds;
}

// The source runs while mutex_ is held, so calling back into this service from it risks a
// deadlock. An empty function brings back the time given to setClock().
void StorageService::setClockSource(std::function<int64_t()> source) {
    std::lock_guard lock(mutex_);
    clockSource_ = std::move(source);
}

int64_t StorageService::clock() const {
    std::lock_guard lock(mutex_);
    return nowLocked();
}

// The caller must hold mutex_. A clock source, when set, takes precedence over clock_.
int64_t StorageService::nowLocked() const {
    return clockSource_ ? clockSource_() : clock_;
}

void StorageService::setPageSize(size_t size) {
    std::lock_guard lock(mutex_);
    pageSize_ = size;
}

void StorageService::forceReset() {
    std::lock_guard lock(mutex_);
    resetPending_ = true;
}

std::string StorageService::putFile(const std::string& path, const std::string& bytes) {
    std::lock_guard lock(mutex_);
    return store(path, bytes, false).rev;
}

void StorageService::deleteFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    erase(lower(path));
}

// Returns a copy, so the caller can read it after the lock is gone while requests go on changing
// the account.
std::optional<StorageService::File> StorageService::file(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(lower(path));
    return it == files_.end() ? std::nullopt : std::optional<File>(it->second);
}

std::vector<StorageService::File> StorageService::files() const {
    std::lock_guard lock(mutex_);
    std::vector<File> out;
    for (const auto& [key, f] : files_) {
        out.push_back(f);
    }
    return out;
}

// Keyed by the file's path in lower case, and so applied to any routed call on that file.
// setCallFault() is keyed by the exact request path instead, whatever file the call names.
void StorageService::setFault(const std::string& path, Fault fault) {
    std::lock_guard lock(mutex_);
    faults_[lower(path)] = fault;
}

void StorageService::clearFault(const std::string& path) {
    std::lock_guard lock(mutex_);
    faults_.erase(lower(path));
}

void StorageService::setCallFault(const std::string& requestPath, Fault fault) {
    std::lock_guard lock(mutex_);
    callFaults_[requestPath] = fault;
}

void StorageService::clearCallFault(const std::string& requestPath) {
    std::lock_guard lock(mutex_);
    callFaults_.erase(requestPath);
}

// Touches the change log only; files_ stays as it is, so the log can announce things the account
// does not hold. No metadata means a deletion, as in erase(). The path is logged as given, so it
// must already be in lower case.
void StorageService::injectChange(const std::string& lowerPath,
                                  std::optional<std::string> metadataJSON) {
    std::lock_guard lock(mutex_);
    log_.push_back({lowerPath, std::move(metadataJSON)});
}

std::vector<std::string> StorageService::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

void StorageService::clearFailures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

// Logs what exists now a second time with unchanged revs, so a client meets changes it has already
// seen.
void StorageService::repeatAllChanges() {
    std::lock_guard lock(mutex_);
    for (const auto& [key, f] : files_) {
        log_.push_back({key, metadataJSON(f)});
    }
}

// The counter in hex before a tail of fixed length keeps every rev distinct: count 26 gives
// "1a0a1b2c3d".
std::string StorageService::nextRev() {
    char buf[32];
    snprintf(buf, sizeof buf, "%llx0a1b2c3d", static_cast<unsigned long long>(++revCounter_));
    return buf;
}

StorageService::File& StorageService::store(const std::string& path, const std::string& bytes,
                                            bool isDir) {
    // Parents come first, so the log announces a folder before anything inside it.
    ensureParents(path);
    std::string key = lower(path);
    File& f = files_[key];
    // An empty rev marks an entry that files_[key] has just created. Only an earlier file goes
    // into the history, not a folder.
    if (!f.rev.empty() && !f.isDir) {
        history_[key].push_back(f);
    }
    // The first spelling of a path lasts: storing "/docs/a.txt" over "/Docs/A.txt" changes the
    // bytes and the rev but still shows "/Docs/A.txt".
    f = File{f.path.empty() ? path : f.path, bytes, nextRev(), nowLocked(), isDir};
    log_.push_back({key, metadataJSON(f)});
    return f;
}

// Recurses through store(): for "/a/b/c.txt" in an empty account, "/a" is stored, then "/a/b",
// then the file. A parent that exists ends the climb and gets no new rev. The root itself is not
// stored here.
void StorageService::ensureParents(const std::string& path) {
    std::string parent = parentOf(path);
    if (parent == "/" || files_.contains(lower(parent))) {
        return;
    }
    store(parent, "", true);
}

// Takes a folder's whole content with it and logs one deletion for each entry. The added slash
// keeps "/docs" when "/doc" is erased. An unknown path logs nothing.
void StorageService::erase(const std::string& lowerPath) {
    for (auto it = files_.begin(); it != files_.end();) {
        if (it->first == lowerPath || startsWith(it->first, lowerPath + "/")) {
            log_.push_back({it->first, std::nullopt});
            it = files_.erase(it);
        } else {
            ++it;
        }
    }
}

// Direct children only: for "/a" the prefix is "/a/", which takes "/a/b" but not "/a/b/c", as
// another slash follows. The root needs its own case, or its prefix would be "//". The pointers
// lead into files_, so use them only while mutex_ is held and before the entries are erased.
std::vector<const StorageService::File*> StorageService::children(
    const std::string& lowerPath) const {
    std::vector<const File*> out;
    std::string prefix = lowerPath == "/" ? "/" : lowerPath + "/";
    for (const auto& [key, f] : files_) {
        if (startsWith(key, prefix) && key.find('/', prefix.size()) == std::string::npos) {
            out.push_back(&f);
        }
    }
    return out;
}

// Changes when a direct child is added, removed or gets a new rev. A change deeper down leaves it
// alone, since an existing subfolder keeps its rev. Compare hashes only within one run, as
// std::hash promises no more.
std::string StorageService::folderHash(const std::string& lowerPath) const {
    std::string text;
    for (const File* f : children(lowerPath)) {
        text += f->path + ":" + f->rev + ";";
    }
    char buf[32];
    snprintf(buf, sizeof buf, "%016zx", std::hash<std::string>{}(text));
    return buf;
}

// Two others depend on this exact text: deletedJSON() cuts off the last brace, and the fault that
// rewrites paths looks for "path", a colon and one space before the value.
std::string StorageService::metadataJSON(const File& f) const {
    std::string out = "{\"size\": " + json(std::to_string(f.bytes.size()) + " bytes") +
                      ", \"rev\": " + json(f.rev) + ", \"thumb_exists\": false" +
                      ", \"bytes\": " + std::to_string(f.bytes.size()) +
                      ", \"modified\": " + json(httpDate(f.modified)) +
                      ", \"path\": " + json(f.path) +
                      ", \"is_dir\": " + (f.isDir ? "true" : "false") +
                      ", \"icon\": " + json(f.isDir ? "folder" : "page_white") +
                      ", \"root\": " + json(root_ == "sandbox" ? "app_folder" : "dropbox");
    if (!f.isDir) {
        out += ", \"client_mtime\": " + json(httpDate(f.modified)) +
               ", \"mime_type\": \"application/octet-stream\"";
    }
    return out + "}";
}

std::string StorageService::deletedJSON(const File& f) const {
    std::string m = metadataJSON(f);
    return m.substr(0, m.size() - 1) + ", \"is_deleted\": true}";
}

// The caller must hold mutex_. The reason also goes into failures_, so a test can notice a
// malformed request even when the client copes with the error. Answers that are not the client's
// fault use errorAnswer() directly.
Answer StorageService::reject(int status, const RecordedRequest& request, const std::string& why) {
    failures_.push_back(request.method + " " + request.path + ": " + why);
    return errorAnswer(status, why);
}

Answer StorageService::handle(const RecordedRequest& request, bool checkOnly) {
    // Held for the whole request, so requests change the account one at a time. The helpers called
    // from here rely on this lock and do not take it themselves.
    std::lock_guard lock(mutex_);
    const std::string& p = request.path;
    // These two carry raw file bytes as their body, so check() looks for their parameters in the
    // query even when they are posted.
    bool upload = startsWith(p, "/1/files_put/") || p == "/1/chunked_upload";
    Params params;
    if (auto failed = check(request, upload, params)) {
        return *failed;
    }
    if (checkOnly) {
        return Answer{};
    }
    // Token calls leave before the fault steps below, so neither kind of fault applies to them.
    if (startsWith(p, "/1/oauth/")) {
        return tokenFlow(request);
    }
    std::string subject;
    static const std::vector<std::string> rooted = {"/1/files/",
                                                    "/1/files_put/",
                                                    "/1/metadata/",
                                                    "/1/thumbnails/",
                                                    "/1/commit_chunked_upload/",
                                                    "/1/revisions/",
                                                    "/1/restore/",
                                                    "/1/copy_ref/",
                                                    "/1/search/",
                                                    "/1/shares/",
                                                    "/1/media/"};
    // With root "sandbox", "/1/files/sandbox/a.txt" leaves the subject "/a.txt", and the bare root
    // leaves "/". Every prefix ends in a slash, so "/1/files/" does not also match
    // "/1/files_put/".
    for (const auto& prefix : rooted) {
        if (startsWith(p, prefix)) {
            std::string rest = p.substr(prefix.size());
            if (!startsWith(rest, root_)) {
                return reject(400, request, "unknown root");
            }
            subject = rest.substr(root_.size());
            subject = subject.empty() ? "/" : subject;
        }
    }
    if (subject.empty() && params.contains("path")) {
        subject = params.at("path");
    }
    // Faults are put on the finished answer, so an upload may have been stored although the client
    // is told it failed. The call's fault comes second and wins where both set something,
    // including the delay.
    Answer answer = route(request, subject, params);
    applyFault(subject, answer);
    if (auto call = callFaults_.find(p); call != callFaults_.end()) {
        applyFault(call->second, subject, answer);
    }
    return answer;
}

std::optional<Answer> StorageService::check(const RecordedRequest& request, bool upload,
                                            Params& params) {
    // Taken from the raw target, since in an already decoded text an escaped "&" could not be told
    // from a separator.
    size_t q = request.target.find('?');
    std::string query = q == std::string::npos ? "" : request.target.substr(q + 1);
    bool post = request.method == "POST";
    if (request.method != "GET" && !post) {
        return reject(405, request, "method");
    }
    if (post && !upload && !query.empty()) {
        return reject(400, request, "query on a form POST");
    }
    auto list = splitParams(post && !upload ? request.body : query);
    // The signature must be the last parameter. It is then taken off the list, as the sort check
    // covers only the ones before it.
    if (list.empty() || list.back().first != "oauth_signature") {
        return reject(401, request, "signature is not last");
    }
    std::string signature = list.back().second;
    list.pop_back();
    // Compares decoded names, then values. Equal pairs count as sorted, so duplicates are left to
    // the loop below.
    if (!std::is_sorted(list.begin(), list.end())) {
        return reject(400, request, "parameters not sorted");
    }
    for (const auto& [name, value] : list) {
        if (!params.emplace(name, value).second) {
            return reject(400, request, "duplicate parameter " + name);
        }
    }
    auto param = [&](const char* name) {
        auto it = params.find(name);
        return it == params.end() ? std::string() : it->second;
    };
    if (revokedToken_ && param("oauth_token") == revokedToken_->first &&
        signature == credentials_.consumerSecret + "&" + revokedToken_->second) {
        // Well signed, but with a token the user took back: refused as the service does, and
        // not a fault of the client's.
        ++revokedAnswers_;
        return errorAnswer(401, "The access token has been revoked.");
    }
    auto token = signingToken(request.path, param("oauth_token"));
    if (!token) {
        return reject(401, request, "unknown request token");
    }
    // A PLAINTEXT signature is the two secrets joined by "&": "cs" and "ts" give "cs&ts". It is
    // compared after decoding.
    if (signature != credentials_.consumerSecret + "&" + token->second) {
        return reject(401, request, "bad signature");
    }
    if (param("oauth_consumer_key") != credentials_.consumerKey ||
        param("oauth_token") != token->first) {
        return reject(401, request, "unknown consumer key or token");
    }
    if (param("oauth_signature_method") != "PLAINTEXT" || param("oauth_version") != "1.0") {
        return reject(400, request, "signature method or version");
    }
    // insert() reports false for a nonce seen before. One that gets this far is used up even if
    // the timestamp or a header is refused afterwards.
    if (param("oauth_nonce").empty() || !nonces_.insert(param("oauth_nonce")).second) {
        return reject(401, request, "nonce reused");
    }
    // Digits are checked first, because std::stoll throws on plain text and would accept a sign.
    // The limit is 300 seconds either way, inclusive: at 1000, stamps from 700 to 1300 pass.
    std::string stamp = param("oauth_timestamp");
    if (stamp.empty() || stamp.find_first_not_of("0123456789") != std::string::npos ||
        std::llabs(std::stoll(stamp) - nowLocked()) > 300) {
        return reject(401, request, "timestamp");
    }
    if (auto failed = checkHeaders(request, upload, params)) {
        return failed;
    }
    // Leaves only the call's own parameters for route(). erase() returns the next element, so the
    // loop advances by itself only when it keeps one.
    for (auto it = params.begin(); it != params.end();) {
        it = startsWith(it->first, "oauth_") ? params.erase(it) : std::next(it);
    }
    return std::nullopt;
}

namespace {

// "<app>/<version> OfficialDropboxIosSdk/1.3.2": an app name without space or slash, a version
// without space. Matched by hand: in a program that also loads the web engine, the standard
// library's regex classes bind partly to the engine's unsanitized copy.
bool isSdkUserAgent(const std::string& agent) {
    constexpr std::string_view kSuffix = " OfficialDropboxIosSdk/1.3.2";
    std::string_view text(agent);
    if (text.size() < kSuffix.size() || text.substr(text.size() - kSuffix.size()) != kSuffix) {
        return false;
    }
    // "Notes/2.1" is what remains of "Notes/2.1 OfficialDropboxIosSdk/1.3.2". The space test
    // covers name and version together.
    std::string_view app = text.substr(0, text.size() - kSuffix.size());
    size_t slash = app.find('/');
    return slash != std::string_view::npos && app.find(' ') == std::string_view::npos;
}

}  // namespace

std::optional<Answer> StorageService::checkHeaders(const RecordedRequest& request, bool upload,
                                                   const Params& params) {
    bool post = request.method == "POST";
    // Refuses both wrong cases at once: an upload that has a locale, and any other call that lacks
    // one.
    if (params.contains("locale") == upload) {
        return reject(400, request, "locale");
    }
    auto userAgent = request.header("User-Agent");
    if (!upload && (!userAgent || !isSdkUserAgent(*userAgent))) {
        return reject(400, request, "user agent");
    }
    if (post && !upload &&
        request.header("Content-Type") !=
            std::optional<std::string>("application/x-www-form-urlencoded")) {
        return reject(400, request, "form content type");
    }
    // A missing header is an empty optional and differs from the expected value, so it is refused
    // too. The length must equal the bytes that arrived, which also refuses an upload sent without
    // a Content-Length.
    if (upload &&
        (request.header("Content-Type") != std::optional<std::string>("application/octet-stream") ||
         request.header("Content-Length") !=
             std::optional<std::string>(std::to_string(request.body.size())))) {
        return reject(400, request, "upload content type or length");
    }
    return std::nullopt;
}

void StorageService::applyFault(const std::string& subject, Answer& answer) {
    auto it = faults_.find(lower(subject));
    // A request without a subject matches no fault, not even one registered under an empty path.
    if (subject.empty() || it == faults_.end()) {
        return;
    }
    applyFault(it->second, subject, answer);
}

void StorageService::applyFault(const Fault& f, const std::string& subject, Answer& answer) {
    answer.delaySeconds = f.delaySeconds;
    // Wins over a plain status and falls back to 400 when none is set. Both branches replace the
    // whole answer, headers included.
    if (f.errorBodyWithPath) {
        answer = jsonAnswer(f.status.value_or(400),
                            "{\"error\": \"fault\", \"path\": " + json(subject) + "}");
    } else if (f.status) {
        answer = errorAnswer(*f.status, "fault");
    }
    // Set again because a replaced answer starts with no delay.
    answer.delaySeconds = f.delaySeconds;
    if (f.noMetadataHeader) {
        std::erase_if(answer.headers,
                      [](const auto& h) { return h.first == "X-Dropbox-Metadata"; });
    }
    // Runs after the error bodies are made, so a path in one of those is rewritten too. Headers
    // are included because metadata can travel there as well.
    if (f.hostileMetadataPath) {
        std::regex path(R"("path": "[^"]*")");
        std::string hostile = "\"path\": \"/../../../etc/passwd\"";
        answer.body = std::regex_replace(answer.body, path, hostile);
        for (auto& [name, value] : answer.headers) {
            value = std::regex_replace(value, path, hostile);
        }
    }
    // A 100-byte body is announced as 164 bytes, so the client waits for 64 that do not come.
    if (f.shortBody) {
        answer.announcedLength = answer.body.size() + 64;
    }
    // Breaks off in the middle of the body: of 100 bytes, announced as 164, the connection closes
    // after 50.
    if (f.dropConnection) {
        answer.announcedLength = answer.body.size() + 64;
        answer.dropAfter = answer.body.size() / 2;
    }
}

}  // namespace vltest
