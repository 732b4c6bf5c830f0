// The crash service stand-in: settings replies, strict upload parsing and header checks.
#include "tests/fakes/CrashCollector.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>
#include <memory>

#include "kits/crash/crashkit.pb-c.h"

namespace vltest {
namespace {

// Every request the fixture receives goes to one handler, which sorts it by path and method,
// checks its headers, and for an upload takes the multipart body apart before picking a scripted
// answer. The handler holds the collector's mutex from start to end, so the helpers it calls use
// the queues and records without locking. The getters lock and return copies, which lets a test
// read them while server threads still work. The free functions here keep no state: they turn hex
// into bytes and back, decipher the device value and read single parts.
std::string hex(const unsigned char* bytes, size_t length) {
    std::string out;
    // Two digits and the terminating NUL that snprintf writes.
    char pair[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

// Reads two digits at a time, so "7b22" becomes the two bytes `{"`. An odd length is refused at
// once, as its last digit would have no partner.
std::optional<std::string> fromHex(const std::string& text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(text.substr(i, 2).c_str(), "%2x", &value) != 1)
            return std::nullopt;
        out += static_cast<char>(value);
    }
    return out;
}

// AES-256 in ECB mode, with no initialisation vector. OpenSSL reads 32 bytes from `key` without
// being told its length, so the caller must pass at least that many. The result is nullopt when
// the length is not a multiple of the block or the padding is wrong.
std::optional<std::string> decipher(const std::string& key, const std::string& cipher) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    // The update step may write up to one 16-byte block more than its input, so the buffer has
    // room to spare and is cut to the real length at the end.
    std::string plain(cipher.size() + 32, '\0');
    int length = 0, last = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(cipher.data());
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_ecb(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), nullptr) != 1 ||
        EVP_DecryptUpdate(context.get(), out, &length, in, static_cast<int>(cipher.size())) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out + length, &last) != 1) {
        return std::nullopt;
    }
    plain.resize(static_cast<size_t>(length + last));
    return plain;
}

// The value of `name="..."` in a Content-Disposition line.
std::optional<std::string> quoted(const std::string& line, const std::string& name) {
    // The leading "; " keeps a search for `name` from matching inside `filename="..."`.
    std::string marker = "; " + name + "=\"";
    auto at = line.find(marker);
    if (at == std::string::npos)
        return std::nullopt;
    at += marker.size();
    auto end = line.find('"', at);
    if (end == std::string::npos)
        return std::nullopt;
    return line.substr(at, end - at);
}

struct Part {
    std::string name;
    std::optional<std::string> fileName;
    std::string type;
    std::string content;
};

// Splits one part at its first blank line. Only the two known headers are accepted, and a part
// must have a name; a missing Content-Type leaves `type` empty, which parseUpload then refuses.
std::optional<Part> readPart(const std::string& text, std::string* why) {
    auto headersEnd = text.find("\r\n\r\n");
    if (headersEnd == std::string::npos) {
        *why = "part without a blank line";
        return std::nullopt;
    }
    Part part;
    part.content = text.substr(headersEnd + 4);
    // Gives the last header line its line break back, so the search in the loop finds an end for
    // every line.
    std::string headers = text.substr(0, headersEnd) + "\r\n";
    for (size_t at = 0; at < headers.size();) {
        size_t end = headers.find("\r\n", at);
        std::string line = headers.substr(at, end - at);
        at = end + 2;
        if (line.rfind("Content-Disposition: form-data", 0) == 0) {
            part.name = quoted(line, "name").value_or("");
            part.fileName = quoted(line, "filename");
        } else if (line.rfind("Content-Type: ", 0) == 0) {
            // 14 is the length of "Content-Type: ".
            part.type = line.substr(14);
        } else {
            *why = "unexpected part header: " + line;
            return std::nullopt;
        }
    }
    if (part.name.empty()) {
        *why = "part without a name";
        return std::nullopt;
    }
    return part;
}

bool unpacks(const std::string& bytes) {
    // A null allocator selects the default one of protobuf-c, and the same must be given when
    // freeing. The message is built only to see whether the bytes parse.
    auto* session = crashkit__session__unpack(nullptr, bytes.size(),
                                              reinterpret_cast<const uint8_t*>(bytes.data()));
    if (session == nullptr)
        return false;
    crashkit__session__free_unpacked(session, nullptr);
    return true;
}

}  // namespace

CrashCollector::CrashCollector() : CrashCollector(Keys{}) {}

CrashCollector::CrashCollector(Keys keys) : keys_(std::move(keys)) {
    // The fixture is the last member, so it is already serving here; until this call it answers
    // 404 by itself. The script keeps `this`, so the collector must stay at its address.
    fixture_.answerOthers([this](const RecordedRequest& request) { return handle(request); });
}

// The arguments go in unescaped: `settingsXML` is the inner markup of the dict, and an
// `identifier` holding "&" or "<" must come escaped. An empty `status` leaves the key out
// altogether.
std::string CrashCollector::settingsReply(const std::string& identifier,
                                          const std::string& settingsXML,
                                          const std::string& status) {
    std::string reply =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>identifier</key><string>" +
        identifier + "</string><key>settings</key><dict>" + settingsXML + "</dict>";
    if (!status.empty())
        reply += "<key>status</key><string>" + status + "</string>";
    return reply + "</dict></plist>\n";
}

void CrashCollector::queueSettingsAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    settingsQueue_.push_back(std::move(answer));
}

void CrashCollector::setSettingsAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    settingsAnswer_ = std::move(answer);
}

void CrashCollector::queueReportAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    reportQueue_.push_back(std::move(answer));
}

void CrashCollector::setReportAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    reportAnswer_ = std::move(answer);
}

std::vector<RecordedRequest> CrashCollector::settingsRequests() const {
    std::lock_guard lock(mutex_);
    return settingsRequests_;
}

std::vector<CollectedReport> CrashCollector::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

size_t CrashCollector::uploadCount() const {
    std::lock_guard lock(mutex_);
    return uploads_;
}

std::vector<std::string> CrashCollector::rejections() const {
    std::lock_guard lock(mutex_);
    return rejections_;
}

std::vector<std::string> CrashCollector::deviceValues() const {
    std::lock_guard lock(mutex_);
    return deviceValues_;
}

// The caller must hold the mutex. The standing answer is copied, so it can serve again; a queued
// one is used up.
Answer CrashCollector::next(std::deque<Answer>& queued, const Answer& standing) {
    if (queued.empty())
        return standing;
    Answer answer = std::move(queued.front());
    queued.pop_front();
    return answer;
}

bool CrashCollector::checkHeaders(const RecordedRequest& request, std::string* why) {
    // A missing header compares unequal to any string, so absence fails just like a wrong value.
    if (request.header("User-Agent") != "CrashKit iOS SDK/1.2.2") {
        *why = "user agent";
        return false;
    }
    if (request.header("X-CRASHKIT-DEVELOPER-TOKEN") != keys_.developerToken) {
        *why = "developer token";
        return false;
    }
    auto device = request.header("X-CRASHKIT-D");
    // The comma expression sets the reason and yields false. When the value is optional and
    // absent, the request passes and nothing is added to the device values.
    if (!device)
        return !keys_.requireDeviceValue || (*why = "no device value", false);
    std::string salt;
    // With the default keys "com.vorlin.journal" becomes "com%2Evorlin%2Ejournal".
    for (char c : keys_.bundleIdentifier)
        salt += c == keys_.keyCharacter ? keys_.keyReplacement : std::string(1, c);
    std::string seed = keys_.apiKey + salt;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), digest);
    // The 20-byte digest gives 40 hex digits. The first 32 are used as characters, not turned back
    // into bytes, which makes exactly the 32 bytes the cipher reads.
    std::string key = hex(digest, sizeof digest).substr(0, 32);
    auto cipher = fromHex(*device);
    auto plain = cipher ? decipher(key, *cipher) : std::nullopt;
    // A wrong key can still end in valid padding by chance, so the text itself must look like the
    // expected object. The size test comes first because front() and back() need a non-empty
    // string.
    if (!plain || plain->size() < 2 || plain->front() != '{' || plain->back() != '}' ||
        plain->find("\"application_installation_uuid\":\"") == std::string::npos) {
        *why = "device value does not decipher to the identifiers";
        return false;
    }
    deviceValues_.push_back(*plain);
    return true;
}

Answer CrashCollector::handle(const RecordedRequest& request) {
    // std::mutex is not recursive: nothing called from here may use the public getters or setters,
    // which lock it again.
    std::lock_guard lock(mutex_);
    std::string why;
    bool settings = request.path.rfind("/api/v2/keys/", 0) == 0 &&
                    request.path.ends_with("/settings.plist") && request.method == "GET";
    bool upload = request.path == kSubmissionPath && request.method == "POST";
    // Other paths and methods get a 404 before the header check and leave no rejection.
    if (!settings && !upload)
        return Answer{.status = 404};
    if (!checkHeaders(request, &why)) {
        rejections_.push_back(why);
        return Answer{.status = 403, .body = why, .contentType = "text/plain"};
    }
    if (settings) {
        settingsRequests_.push_back(request);
        return next(settingsQueue_, settingsAnswer_);
    }
    // Counted after the header check but before parsing: an upload answered 403 is not in the
    // count, one answered 400 is.
    ++uploads_;
    std::optional<CollectedReport> report;
    // An upload without a Content-Length is refused here too.
    if (request.header("Content-Length") != std::to_string(request.body.size())) {
        why = "content length";
    } else {
        report = parseUpload(request.header("Content-Type").value_or(""), request.body, &why);
    }
    if (!report) {
        rejections_.push_back(why);
        return Answer{.status = 400, .body = why, .contentType = "text/plain"};
    }
    // Taken only once the upload has parsed, so a malformed one does not use up a queued answer.
    Answer answer = next(reportQueue_, reportAnswer_);
    if (answer.status >= 200 && answer.status < 300)
        reports_.push_back(std::move(*report));
    return answer;
}

std::optional<CollectedReport> CrashCollector::parseUpload(const std::string& contentType,
                                                           const std::string& body,
                                                           std::string* why) {
    const std::string prefix = "multipart/form-data; boundary=";
    // Equal sizes mean that the boundary is empty.
    if (contentType.rfind(prefix, 0) != 0 || contentType.size() == prefix.size()) {
        *why = "content type";
        return std::nullopt;
    }
    std::string delimiter = "--" + contentType.substr(prefix.size());
    if (body.rfind(delimiter + "\r\n", 0) != 0 || !body.ends_with("\r\n" + delimiter + "--\r\n")) {
        *why = "body does not open and close with the boundary";
        return std::nullopt;
    }
    CollectedReport report;
    // With boundary "X" the delimiter "--X" has 3 characters, so the first part starts at 5. The
    // closing "\r\n--X--\r\n" has 9, so `end`, where it begins, is the size less 9. The check
    // above guarantees that the subtraction cannot wrap. A body with no parts has 12 characters:
    // `end` is 3, the loop is skipped, and the missing file is reported below.
    size_t at = delimiter.size() + 2;
    const size_t end = body.size() - delimiter.size() - 6;
    while (at <= end) {
        // Found at the latest at `end`, since `at` is not past it.
        size_t next = body.find("\r\n" + delimiter, at);
        auto part = readPart(body.substr(at, next - at), why);
        if (!part)
            return std::nullopt;
        report.partNames.push_back(part->name);
        if (part->name == "cls[file]") {
            if (!part->fileName || part->type != "application/octet-stream") {
                *why = "file part without a file name or binary type";
                return std::nullopt;
            }
            report.fileName = *part->fileName;
            // A second part of this name would replace the first.
            report.file = part->content;
        } else if (part->type != "text/plain; charset=utf-8") {
            *why = "text part type";
            return std::nullopt;
        } else if (part->name == "cls[identifier]") {
            report.identifier = part->content;
        }
        // Steps over the line break, the delimiter and the line break after it. After the last
        // part this lands beyond `end` and stops the loop.
        at = next + 2 + delimiter.size() + 2;
    }
    // An empty file name stands for a missing file part, so a part sent with `filename=""` is
    // refused as well.
    if (report.fileName.empty() || !unpacks(report.file)) {
        *why = "cls[file] missing or not a Session";
        return std::nullopt;
    }
    return report;
}

}  // namespace vltest
