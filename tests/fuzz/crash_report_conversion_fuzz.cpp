// Crash report files from arbitrary bytes: converting never crashes, and what converts packs
// into a report that converts again to the same identifier and bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kits/crash/CRKSessionReport.h"
#include "tests/fuzz/FuzzRequire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string kNoFolder = "/nonexistent/crash-fuzz";
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto report = crashkit::CRKSessionReport::initWithCrashData(bytes, kNoFolder);
    if (!report)
        return 0;
    auto again = crashkit::CRKSessionReport::initWithCrashData(report->data(), kNoFolder);
    FUZZ_REQUIRE(again);
    FUZZ_REQUIRE(again->crashReportIdentifier() == report->crashReportIdentifier());
    FUZZ_REQUIRE(again->data() == report->data());
    std::string body = report->dataForMultipartMIME(report->attributes(), report->boundary());
    FUZZ_REQUIRE(body.find(report->data()) != std::string::npos);
    return 0;
}
