// The analytics service's answer record, its recording and its replay.
#include "kits/analytics/TallyHTTPResponse.h"

#include <cmath>

#include "kits/analytics/TallySessionStore.h"
#include "kits/analytics/TallyUtil.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URL.h"

// Holds one answer as optional body, status, header fields and optional error, and turns it into a
// property-list file and back. Saving takes the current second, builds a record of the parts that
// are present, serialises it and writes it under the session store's folder. Replay goes the other
// way and funnels each kind of unusable input into one answer with status 0, which the success
// test counts as an error. The error itself is not recorded, so a replayed answer has none.
TallyHTTPResponse::TallyHTTPResponse(const std::optional<pf::HTTPURLResponse>& response,
                                     std::string body, std::optional<pf::Error> error)
    : error_(std::move(error)) {
    if (response) {
        body_ = std::move(body);
        statusCode_ = response->statusCode();
        headers_ = response->allHeaderFields();
    }
}

TallyHTTPResponse::TallyHTTPResponse(std::optional<std::string> body, int statusCode,
                                     std::optional<pf::HTTPHeaders> headers,
                                     std::optional<pf::Error> error)
    : body_(std::move(body)),
      statusCode_(statusCode),
      headers_(std::move(headers)),
      error_(std::move(error)) {}

// An absent part prints as "(null)" while an empty body prints as nothing, so the answer for an
// unreadable recording reads "status:0 error:(null) body:(null)".
std::string TallyHTTPResponse::description() const {
    return "status:" + std::to_string(statusCode_) +
           " error:" + (error_ ? error_->localizedDescription : "(null)") +
           " body:" + (body_ ? *body_ : "(null)");
}

std::string TallyHTTPResponse::filePath(int64_t seconds) {
    return TallySessionStore::filePathDirectory() + "/tallyResponse" + std::to_string(seconds);
}

void TallyHTTPResponse::saveToDisk() const {
    // The whole second names the file: 1000.9 becomes 1000, so answers saved within the same
    // second share one path.
    auto seconds = static_cast<int64_t>(std::floor(pf::Date::now().unixTime()));
    std::string path = filePath(seconds);
    pf::Value record = pf::Value::Dictionary{{"statusCode", statusCode_}};
    // The key is left out when there is no body. The bytes go in as data rather than text because
    // a body need not be valid XML text.
    if (body_) {
        record.set("body", pf::Value::Data(body_->begin(), body_->end()));
    }
    if (headers_) {
        pf::Value::Dictionary fields;
        for (const auto& [name, value] : headers_->fields()) {
            // The dictionary holds one entry per name, so the header object is asked for the
            // name's value and the loop's own value is only the fallback.
            fields[name] = headers_->value(name).value_or(value);
        }
        record.set("headers", std::move(fields));
    }
    std::optional<std::string> xml = pf::PropertyList::writeXML(record);
    // Mode 0600 lets only the owning user read and write the file; the backup mark is set only
    // once the file has been written.
    if (xml && pf::FileManager::writeFile(path, *xml, nullptr, 0600)) {
        TallyUtil::addSkipBackupAttributeToItemAtPath(path);
    }
}

std::shared_ptr<TallyHTTPResponse> TallyHTTPResponse::readFromURL(const std::string& url) {
    auto unreadable =
        std::make_shared<TallyHTTPResponse>(std::nullopt, 0, std::nullopt, std::nullopt);
    std::optional<pf::URL> parsed = pf::URL::parse(url);
    if (!parsed || !parsed->isFileURL()) {
        return unreadable;  // replay never reaches the network
    }
    std::optional<std::string> bytes = pf::FileManager::contentsOfFile(parsed->path());
    std::optional<pf::Value> record = bytes ? pf::PropertyList::read(*bytes) : std::nullopt;
    if (!record || !record->dictionary()) {
        return unreadable;
    }
    std::optional<std::string> body;
    if (const pf::Value::Data* data = (*record)["body"].data()) {
        body.emplace(data->begin(), data->end());
    }
    std::optional<pf::HTTPHeaders> headers;
    if (const pf::Value::Dictionary* fields = (*record)["headers"].dictionary()) {
        headers.emplace();
        for (const auto& [name, value] : *fields) {
            // Entries whose value is not a string are skipped, and the rest of the header fields
            // still load.
            if (const std::string* text = value.string()) {
                headers->append(name, *text);
            }
        }
    }
    auto status = static_cast<int>((*record)["statusCode"].integer().value_or(0));
    return std::make_shared<TallyHTTPResponse>(std::move(body), status, std::move(headers),
                                               std::nullopt);
}
