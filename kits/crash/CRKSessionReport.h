// One report file on its way to the service: converted for upload, posted as a multipart
// form, and removed with its log once delivered.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace crashkit {

// Whether an answer's status calls for another try: anything but 2xx and 4xx, and the 4xx
// that say nothing about the report itself (time-out, rate limit).
class CRKPostResponseParser {
  public:
    static bool parse(int statusCode);
};

class CRKSessionReport {
  public:
    static constexpr const char* kBoundary = "uyojvw4tl243hjlkjht2luhkljsdhglkj";
    // A form value: a file (its part carries the converted report) or a property-list value.
    struct FilePart {
        pf::URL url;
    };
    using FormValue = std::variant<FilePart, pf::Value>;

    // Nullptr for a file that is no usable report, which is then deleted with its crash log.
    static std::unique_ptr<CRKSessionReport> reportWithCrashFilePath(
        const std::string& path, const std::string& crashReportDirectory);
    // The same with the file's data already read (none: it could not be read).
    static std::unique_ptr<CRKSessionReport> reportWithCrashFilePath(
        const std::string& path, const std::optional<std::string>& data,
        const std::string& crashReportDirectory);
    // Nullptr for data that is no usable report.
    static std::unique_ptr<CRKSessionReport> initWithCrashData(
        std::string_view data, const std::string& crashReportDirectory);

    // Posts to `url` and waits; true when the service took the report.
    bool sendToURL(const std::optional<pf::URL>& url);
    // Deletes the report and then its log; true only when both went.
    bool remove();

    std::string dataForMultipartMIME(const std::vector<std::pair<std::string, FormValue>>& fields,
                                     const std::string& boundary) const;
    void appendMultipartMIMEData(std::string* body, const std::string& key, const FormValue& value,
                                 const std::string& boundary) const;
    // The form fields of the upload, file first.
    std::vector<std::pair<std::string, FormValue>> attributes() const;
    // The boundary: the fixed one, unless the report happens to contain it.
    std::string boundary() const;

    const std::string& crashReportIdentifier() const { return crashReportIdentifier_; }
    const pf::Value::Dictionary& crashReportCustomKeys() const { return customKeyValueData_; }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& logPath() const { return logPath_; }
    const std::string& data() const { return data_; }
    pf::Date date() const { return date_; }

  private:
    CRKSessionReport() = default;

    std::string path_;
    std::optional<std::string> logPath_;
    std::string data_;
    pf::Date date_;
    std::string crashReportIdentifier_;
    pf::Value::Dictionary customKeyValueData_;
};

}  // namespace crashkit
