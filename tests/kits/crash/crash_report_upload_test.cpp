// Stored reports made ready and posted: decoding, corrupt files, symbols by build id from the
// libraries of this run, the unrolled log, the multipart body byte for byte, the answers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CrashReport.h"
#include "CrashServiceFixture.h"
#include "ReportBuilder.h"
#include "kits/crash/CRKCrashReport.h"
#include "kits/crash/CRKSessionReport.h"
#include "platform/foundation/FileManager.h"
#include "platform/signalsafe/ImageTable.h"
#include "platform/signalsafe/SafeIO.h"

namespace {

using namespace crashkit;
using namespace crashtest;
namespace fs = std::filesystem;
using vltest::Answer;

// Replaces what the file held before. The temporary stream is closed at the end of its statement,
// so the bytes are written when the path is returned, and the call can stand as an argument of a
// function that reads the file.
std::string writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

class CrashReportUploadTest : public CrashServiceTest {
  protected:
    std::string dir() const { return container->cachesPath(); }
    // The default is the identifier packReport uses for default contents, so file name and report
    // agree without naming it.
    std::string reportPath(const std::string& id = ReportContents{}.identifier) const {
        return dir() + "/" + id + ".cls";
    }
};

// The test library as this process loaded it: its build id text and load address.
struct LoadedLibrary {
    // Stays empty if the library is not found among the loaded images; the caller checks its
    // length before using the addresses.
    std::string uuid;
    std::uint64_t base = 0;
    std::uint64_t function = 0;
};

LoadedLibrary loadTestLibrary() {
    // The handle is not closed, so the library stays mapped while the reports are given their
    // symbols.
    void* handle = ::dlopen(CRASH_TEST_LIB_PATH, RTLD_NOW);
    EXPECT_NE(handle, nullptr);
    LoadedLibrary library;
    library.function = reinterpret_cast<std::uint64_t>(::dlsym(handle, "crash_test_lib_value"));
    // Refreshed after dlopen, so that the table includes the library just loaded.
    std::size_t count = pf::signalsafe::ImageTable::refresh();
    for (std::size_t i = 0; i < count; ++i) {
        const auto& image = pf::signalsafe::ImageTable::at(i);
        // Only the file names are compared, as the loader may show the same library under another
        // folder.
        if (fs::path(image.path).filename() == fs::path(CRASH_TEST_LIB_PATH).filename()) {
            // 16 bytes of the build id give 32 digits, and one more place is for the terminating
            // null.
            char hex[33];
            std::size_t n = pf::signalsafe::formatHexBytes(hex, sizeof hex, image.buildId, 16);
            library.uuid.assign(hex, n);
            library.base = image.header;
        }
    }
    return library;
}

TEST_F(CrashReportUploadTest, FramesAreNamedFromThisRunsCopyOfTheirLibrary) {
    LoadedLibrary library = loadTestLibrary();
    ASSERT_EQ(library.uuid.size(), 32u);
    const std::uint64_t then = 0x7f0000000000;  // where the crashed run had it
    // The function's distance from the load address is the same in both runs. If it lies 0x1100
    // into the library, this is 0x7f0000001103, three bytes into the function.
    const std::uint64_t inFunction = then + (library.function - library.base) + 3;
    ReportContents contents;
    // Two images of the crashed run: the first has the build id of the library loaded here, the
    // second one that matches nothing.
    contents.images = {{then, 0x100000, CRASH_TEST_LIB_PATH, library.uuid},
                       {0x500000, 0x1000, "/gone/libold.so", std::string(32, 'a')}};
    // One address in each situation: inside the known library, inside the library that is gone,
    // and inside no image.
    contents.threads = {{inFunction, 0x500010, 0x900000}};
    contents.exceptionFrames = {inFunction};
    contents.reason = "boom";
    auto report = CRKSessionReport::initWithCrashData(packReport(contents), dir());
    ASSERT_TRUE(report);
    Session session = unpack(report->data());
    // The pointer leads into the unpacked session, which must therefore live as long as it is
    // used.
    const Execution* e = execution(session.get());
    ASSERT_EQ(e->threads[0]->n_frames, 3u);
    auto* named = e->threads[0]->frames[0];
    EXPECT_STREQ(named->symbol, "crash_test_lib_value");
    EXPECT_TRUE(named->has_offset);
    // Found by moving the address from the old load address to the present one and measuring from
    // the start of the symbol.
    EXPECT_EQ(named->offset, 3u);
    EXPECT_EQ(named->pc, inFunction) << "the pc stays as it was";
    EXPECT_EQ(e->threads[0]->frames[1]->symbol, nullptr) << "a library not loaded now";
    EXPECT_EQ(e->threads[0]->frames[2]->symbol, nullptr) << "outside every image";
    EXPECT_STREQ(e->exception->frames[0]->symbol, "crash_test_lib_value");
    EXPECT_STREQ(e->exception->reason, "boom");
}

TEST_F(CrashReportUploadTest, IdentifierCustomKeysAndTheUnrolledLog) {
    ReportContents contents;
    contents.customKeys = {{"screen", "editor"}, {"entries", "12"}};
    // The log is a ring of 8 bytes and writing would go on at byte 4. Reading from there to the
    // end gives A and B, then from the start C and D.
    contents.logOffset = 4;
    // Newest lines at the start, after the wrap; the older ones follow.
    writeFile(dir() + "/" + contents.identifier + ".log", "C\nD\nA\nB\n");
    auto report = CRKSessionReport::reportWithCrashFilePath(
        writeFile(reportPath(), packReport(contents)), dir());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->crashReportIdentifier(), contents.identifier);
    EXPECT_EQ(report->crashReportCustomKeys().at("screen"), pf::Value("editor"));
    EXPECT_EQ(report->crashReportCustomKeys().size(), 2u);
    // The log is looked for in the folder under the report's identifier.
    EXPECT_EQ(report->logPath(), dir() + "/" + contents.identifier + ".log");
    Session session = unpack(report->data());
    ASSERT_NE(session->events[0]->log, nullptr);
    EXPECT_STREQ(session->events[0]->log->content, "A\nB\nC\nD\n");

    // Removal takes the report, then its log.
    EXPECT_TRUE(report->remove());
    EXPECT_FALSE(fs::exists(reportPath()));
    EXPECT_FALSE(fs::exists(*report->logPath()));
}

TEST_F(CrashReportUploadTest, ALogIsFoundOnlyUnderAPlainFileName) {
    ReportContents contents;
    contents.identifier = "../outside";
    // The file really exists at the place the identifier leads to, so the empty log path below
    // comes from refusing the name and not from finding no file.
    writeFile(dir() + "/../outside.log", "secret\n");
    auto report = CRKSessionReport::initWithCrashData(packReport(contents), dir());
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->logPath());
    EXPECT_EQ(unpack(report->data())->events[0]->log, nullptr);
}

TEST_F(CrashReportUploadTest, CorruptAndTruncatedFilesAreRemoved) {
    std::string good = packReport(ReportContents{});
    // A report that decodes but lists no image is treated as corrupt too, since its addresses
    // could not be matched to a library.
    ReportContents noImages;
    noImages.images.clear();
    // An image with an empty name and no build id, for the check after the loop.
    ReportContents nameless;
    nameless.images = {{0x1000, 0x10, "", std::nullopt}};
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"garbage", "\x0a\xff\xff\xff\xff\x0f"},
        {"no images", packReport(noImages)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = writeFile(reportPath(), c.bytes);
        std::string log = writeFile(fs::path(path).replace_extension(".log"), "1 $ a line\n");
        // The log of another run must survive, which shows that the removal goes by the report's
        // own name.
        std::string other = writeFile(dir() + "/OTHER.log", "1 $ another run\n");
        EXPECT_FALSE(CRKSessionReport::reportWithCrashFilePath(path, dir()));
        EXPECT_FALSE(fs::exists(path));
        EXPECT_FALSE(fs::exists(log)) << "its crash log goes with it";
        EXPECT_TRUE(fs::exists(other));
    }
    // Unlike the report without images, this one is accepted.
    auto withEmptyName = CRKSessionReport::initWithCrashData(packReport(nameless), dir());
    EXPECT_TRUE(withEmptyName) << "an empty name is still a name";
}

TEST_F(CrashReportUploadTest, TheBodyIsTheFilePartThenTheIdentifierByteForByte) {
    auto report =
        CRKSessionReport::reportWithCrashFilePath(writeFile(reportPath(), packReport({})), dir());
    ASSERT_TRUE(report);
    const std::string id = ReportContents{}.identifier;
    const std::string b = "uyojvw4tl243hjlkjht2luhkljsdhglkj";
    // Each part starts with "--" and the boundary, a blank line divides its headers from its
    // content, and the last boundary ends in "--". One line break more or less would make the body
    // differ.
    std::string expected =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"cls[file]\"; filename=\"" + id +
        ".cls\"\r\nContent-Type: application/octet-stream\r\n\r\n" + report->data() + "\r\n--" + b +
        "\r\nContent-Disposition: form-data; name=\"cls[identifier]\"\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
        id + "\r\n--" + b + "--\r\n";
    EXPECT_EQ(report->dataForMultipartMIME(report->attributes(), report->boundary()), expected);

    std::string body;
    // An array becomes one part per element, all named "k[]", and the number is written as text.
    // The closing boundary is not added here, so further parts can follow.
    report->appendMultipartMIMEData(&body, "k",
                                    pf::Value(pf::Value::Array{pf::Value(1), pf::Value("x")}), "B");
    EXPECT_EQ(body,
              "--B\r\nContent-Disposition: form-data; name=\"k[]\"\r\nContent-Type: text/plain; "
              "charset=utf-8\r\n\r\n1\r\n--B\r\nContent-Disposition: form-data; name=\"k[]\"\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n\r\nx\r\n");
}

TEST_F(CrashReportUploadTest, AReportHoldingTheBoundaryGetsAnotherOne) {
    ReportContents contents;
    // The text of a custom key ends up unchanged in the report's bytes, where a reader of the body
    // would take it for the end of the file part.
    contents.customKeys = {{"note", "\r\n--uyojvw4tl243hjlkjht2luhkljsdhglkj--\r\n"}};
    auto report = CRKSessionReport::initWithCrashData(packReport(contents), dir());
    ASSERT_TRUE(report);
    EXPECT_NE(report->boundary(), CRKSessionReport::kBoundary);
    // The new boundary must not occur in the report either.
    EXPECT_EQ(report->data().find("--" + report->boundary()), std::string::npos);
}

TEST_F(CrashReportUploadTest, PostingCountsTwoAndFourHundredsAsDeliveredButTimeOutsAndLimits) {
    auto report =
        CRKSessionReport::reportWithCrashFilePath(writeFile(reportPath(), packReport({})), dir());
    ASSERT_TRUE(report);
    // Answers in the 400s count as delivered except 408 and 429, which may succeed later; those
    // two, 500, 503 and the redirect 302 leave the report to be sent again.
    struct Case {
        int status;
        bool delivered;
    } cases[] = {{200, true},  {201, true},  {404, true},  {400, true}, {408, false},
                 {429, false}, {500, false}, {503, false}, {302, false}};
    auto url = pf::URL::parse(collector.submissionURL());
    // The answer is under test, not the loopback under load: a post that never arrived is
    // made again.
    auto send = [&] {
        for (int attempt = 0; attempt < 3; ++attempt) {
            // Whether a post arrived is told by the collector's count, because sendToURL gives
            // false both for a refusal and for no answer.
            std::size_t before = collector.uploadCount();
            bool delivered = report->sendToURL(url);
            if (collector.uploadCount() > before)
                return delivered;
        }
        return false;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        collector.setReportAnswer(Answer{.status = c.status});
        EXPECT_EQ(send(), c.delivered);
        // The parser's result has the opposite sense: true means the report is to be kept, so 404
        // gives false and 503 gives true.
        EXPECT_EQ(CRKPostResponseParser::parse(c.status), !c.delivered);
    }
    EXPECT_TRUE(collector.rejections().empty());
    auto reports = collector.reports();
    // Only the uploads answered with 200 and 201 are listed; the 404 and 400 count as delivered
    // for the kit but were not accepted by the collector.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].partNames, (std::vector<std::string>{"cls[file]", "cls[identifier]"}));
    EXPECT_EQ(reports[0].file, report->data());
    EXPECT_EQ(reports[0].identifier, ReportContents{}.identifier);
    // Without a URL there is nothing to post to, and the report counts as not delivered.
    EXPECT_FALSE(report->sendToURL(std::nullopt));
    // Nobody listening: no answer at all.
    EXPECT_FALSE(report->sendToURL(pf::URL::parse("http://127.0.0.1:1/x")));
}

}  // namespace
