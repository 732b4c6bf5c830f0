// Converting, posting and removing one stored crash report.
#include "kits/crash/CRKSessionReport.h"

#include <unistd.h>

#include "kits/crash/CRKCrashReport.h"
#include "kits/crash/CRKLog.h"
#include "kits/crash/CRKRequestHeaders.h"
#include "kits/crash/CRKURLConnectionDelegate.h"
#include "platform/foundation/FileManager.h"

namespace crashkit {

namespace {

// Takes one stored crash file through conversion, upload and deletion. reportWithCrashFilePath()
// reads the file and initWithCrashData() decodes it and packs the session again into data_, which
// is what gets sent; a file that does not convert is deleted on the spot. sendToURL() posts data_
// and returns the outcome without deleting anything, so the caller must follow it with remove(). A
// report built straight from bytes has no path, and remove() then does nothing.
bool unpacksAgain(const std::string& bytes) {
    Crashkit__Session* session = crashkit__session__unpack(
        nullptr, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    if (session == nullptr)
        return false;
    // Only the verdict is needed, so the trial copy is released at once, with the same default
    // allocator that made it.
    crashkit__session__free_unpacked(session, nullptr);
    return true;
}

}  // namespace

// True means that the report is not settled and should be kept. 408 and 429 are tested first
// because the 4xx range below would count them as final. So 204 and 404 give false, while 302, 429
// and 503 give true.
bool CRKPostResponseParser::parse(int statusCode) {
    if (statusCode == 408 || statusCode == 429)
        return true;
    return !(statusCode >= 200 && statusCode < 300) && !(statusCode >= 400 && statusCode < 500);
}

std::unique_ptr<CRKSessionReport> CRKSessionReport::reportWithCrashFilePath(
    const std::string& path, const std::string& crashReportDirectory) {
    return reportWithCrashFilePath(path, pf::FileManager::contentsOfFile(path),
                                   crashReportDirectory);
}

std::unique_ptr<CRKSessionReport> CRKSessionReport::reportWithCrashFilePath(
    const std::string& path, const std::optional<std::string>& data,
    const std::string& crashReportDirectory) {
    auto report = data ? initWithCrashData(*data, crashReportDirectory) : nullptr;
    // A file that could not be read arrives as empty `data` and is treated like one that does not
    // decode.
    if (!report) {
        crkDebugLog("[CrashKit] Removing corrupt report at %s", path.c_str());
        ::unlink(path.c_str());
        // Its crash log is named like it; nothing else would ever remove it.
        std::string name = pf::URL::fileURL(path).lastPathComponent();
        // "r1.bin" leads to "r1.log". A name without a dot is kept whole, since rfind() then
        // returns npos and substr() takes everything.
        std::string log = crashReportDirectory + "/" + name.substr(0, name.rfind('.')) + ".log";
        ::unlink(log.c_str());
        return nullptr;
    }
    report->path_ = path;
    return report;
}

std::unique_ptr<CRKSessionReport> CRKSessionReport::initWithCrashData(
    std::string_view data, const std::string& crashReportDirectory) {
    std::unique_ptr<CRKSessionReport> report(new CRKSessionReport());
    // The time of the conversion, not of the crash.
    report->date_ = pf::Date::now();
    pf::Error error;
    auto decoded = CRKCrashReport::initWithData(data, crashReportDirectory, &error);
    if (!decoded) {
        if (!error.domain.empty()) {
            crkDebugLog("[CrashKit] Encountered error during report conversion: %s",
                        error.localizedDescription.c_str());
        }
        return nullptr;
    }
    const Crashkit__Session* session = decoded->session();
    report->crashReportIdentifier_.assign(reinterpret_cast<const char*>(session->identifier.data),
                                          session->identifier.len);
    const auto* app = session->events[0]->app;
    // Without an app record the loop does not run and the map stays empty. When a key occurs
    // twice, the later value wins.
    for (std::size_t i = 0; app != nullptr && i < app->n_custom_attributes; ++i) {
        report->customKeyValueData_[app->custom_attributes[i]->key] =
            pf::Value(std::string(app->custom_attributes[i]->value));
    }
    // The packer writes without knowing the size of the buffer, so the buffer must first have the
    // exact packed size.
    report->data_.resize(crashkit__session__get_packed_size(session));
    crashkit__session__pack(session, reinterpret_cast<std::uint8_t*>(report->data_.data()));
    // The decoder lets some malformed fields through (a zero field number written long) that
    // come out of the encoder in a form it then refuses: never send what cannot be read back.
    if (!unpacksAgain(report->data_)) {
        crkDebugLog("[CrashKit] Encountered error during report conversion: %s",
                    "the converted report does not decode");
        return nullptr;
    }
    report->logPath_ = decoded->logPath();
    return report;
}

std::vector<std::pair<std::string, CRKSessionReport::FormValue>> CRKSessionReport::attributes()
    const {
    std::string name = pf::URL::fileURL(path_).lastPathComponent();
    std::string stem = name.substr(0, name.rfind('.'));
    // The identifier sent is the file name without its extension, not crashReportIdentifier_.
    return {{"cls[file]", FilePart{pf::URL::fileURL(path_)}}, {"cls[identifier]", pf::Value(stem)}};
}

// A separator that occurs inside the report would end its part early. The plain kBoundary is tried
// first, then the same text with 0, 1, 2 and so on appended, until data_ does not contain it.
std::string CRKSessionReport::boundary() const {
    std::string boundary = kBoundary;
    for (int n = 0; data_.find(boundary) != std::string::npos; ++n)
        boundary = kBoundary + std::to_string(n);
    return boundary;
}

bool CRKSessionReport::sendToURL(const std::optional<pf::URL>& url) {
    if (!url) {
        crkDebugLog("[CrashKit] WARNING: Submission URL is not valid. Aborting.");
        return false;
    }
    // The body and the Content-Type header must carry the same separator, so it is computed once.
    std::string separator = boundary();
    std::string body = dataForMultipartMIME(attributes(), separator);
    pf::URLRequest request(*url, CRKURLConnectionDelegate::idleTimeout());
    request.setHTTPMethod("POST");
    // Reports go to the configured host only, never where a redirect points.
    request.setRedirectPolicy(pf::URLRequest::RedirectPolicy::DoNotFollow);
    request.setValue("multipart/form-data; boundary=" + separator, "Content-Type");
    for (const auto& [name, value] : CRKRequestHeaders::headers())
        request.setValue(value, name);
    // The length has to be read before the body is moved into the request.
    request.setValue(std::to_string(body.size()), "Content-Length");
    request.setHTTPBody(std::move(body));
    crkDebugLog("[CrashKit] Posting report to %s", url->absoluteString().c_str());
    CRKURLConnectionDelegate delegate;
    delegate.load(std::move(request));
    int status = delegate.statusCode();
    if (delegate.error) {
        crkDebugLog("[CrashKit] Received response: %i %s", status,
                    delegate.error->localizedDescription.c_str());
    } else {
        crkDebugLog("[CrashKit] Received response: %i", status);
    }
    // True tells the caller that the report is finished with: either accepted, or refused in a way
    // that sending it again would not change. 200 and 403 give true; 500, 429 and a status of 0
    // give false. The error above is only logged and does not affect the result.
    return status != 0 && !CRKPostResponseParser::parse(status);
}

std::string CRKSessionReport::dataForMultipartMIME(
    const std::vector<std::pair<std::string, FormValue>>& fields,
    const std::string& boundary) const {
    std::string body;
    for (const auto& [key, value] : fields)
        appendMultipartMIMEData(&body, key, value, boundary);
    // The two dashes after the last separator mark the end of the body; without them the receiver
    // would expect another part.
    return body + "--" + boundary + "--\r\n";
}

void CRKSessionReport::appendMultipartMIMEData(std::string* body, const std::string& key,
                                               const FormValue& value,
                                               const std::string& boundary) const {
    // The part carries data_, the repacked session, and not the bytes on disk. The URL only
    // supplies the file name.
    if (const auto* file = std::get_if<FilePart>(&value)) {
        *body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + key +
                 "\"; filename=\"" + file->url.lastPathComponent() +
                 "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data_ + "\r\n";
        return;
    }
    const pf::Value& v = std::get<pf::Value>(value);
    // Containers are flattened into one part per leaf, with the path written into the key: under
    // "k", the dictionary {a: [1, 2]} gives two parts, both named "k[a][]". An empty container
    // adds no part.
    if (const auto* array = v.array()) {
        for (const auto& element : *array)
            appendMultipartMIMEData(body, key + "[]", element, boundary);
        return;
    }
    if (const auto* dictionary = v.dictionary()) {
        for (const auto& [name, element] : *dictionary)
            appendMultipartMIMEData(body, key + "[" + name + "]", element, boundary);
        return;
    }
    std::string text;
    if (const auto* s = v.string()) {
        text = *s;
    } else if (auto i = v.integer()) {
        text = std::to_string(*i);
    } else {
        text = v.debugDescription();
    }
    *body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + key +
             "\"\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text + "\r\n";
}

// True only when both files were deleted; a report without a log path is deleted and still gives
// false. The report goes first, so if that fails its log stays with it.
bool CRKSessionReport::remove() {
    if (path_.empty())
        return false;
    crkDebugLog("[CrashKit] Removing report at %s", path_.c_str());
    if (::unlink(path_.c_str()) != 0 || !logPath_)
        return false;
    crkDebugLog("[CrashKit] Removing log at %s", logPath_->c_str());
    return ::unlink(logPath_->c_str()) == 0;
}

}  // namespace crashkit
