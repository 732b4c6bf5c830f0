// A stored crash report made ready for upload: unpacked, its frames named from the libraries
// this process has loaded (matched by build id), and its ring log unrolled into it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kits/crash/crashkit.pb-c.h"
#include "platform/foundation/Error.h"

namespace crashkit {

struct CRKCrashReportBinaryImageInfo {
    std::uint64_t imageBaseAddress = 0;
    std::uint64_t imageSize = 0;
    std::string imageName;
    bool hasImageUUID = false;
    std::string imageUUID;
};

class CRKCrashReport {
  public:
    using Frame = Crashkit__Session__Event__Application__Execution__Thread__Frame;
    static constexpr const char* kErrorDomain = "CrashKitErrorDomain";

    // Nullptr (with `error` when it is a decoding fault) for data that is no usable report.
    // The log is looked for in `crashReportDirectory`.
    static std::unique_ptr<CRKCrashReport> initWithData(std::string_view data,
                                                        const std::string& crashReportDirectory,
                                                        pf::Error* error = nullptr);
    ~CRKCrashReport();
    CRKCrashReport(const CRKCrashReport&) = delete;
    CRKCrashReport& operator=(const CRKCrashReport&) = delete;

    Crashkit__Session* session() const { return session_; }
    const std::vector<CRKCrashReportBinaryImageInfo>& images() const { return images_; }
    const std::optional<std::string>& logPath() const { return logPath_; }

    // The images this process has loaded: build id text (as reports carry it) to load address.
    static std::map<std::string, std::uint64_t> dictionaryWithBinaryImagesKeyedByUUID();
    // The report's image holding `address` (end excluded), or null.
    const CRKCrashReportBinaryImageInfo* imageForAddress(std::uint64_t address) const;
    void symbolicateFrame(Frame* frame, const std::map<std::string, std::uint64_t>& loaded) const;
    static void updateFrame(Frame* frame, std::uint64_t movedPc, const char* name,
                            std::uint64_t symbolAddress);
    void mergeReportWithLogFile(const std::string& crashReportDirectory);

  private:
    CRKCrashReport() = default;
    bool decodeCrashData(std::string_view data, pf::Error* error);
    bool extractImageInfo(pf::Error* error);
    void symbolicate();

    Crashkit__Session* session_ = nullptr;
    std::vector<CRKCrashReportBinaryImageInfo> images_;
    std::optional<std::string> logPath_;
};

}  // namespace crashkit
