// The kit's artwork: base64 decoding, the 18 files at their sizes, a second setup that writes
// nothing, the manifest download; and the version questions of the screens.
#include "libBetaKit/BKLookAndFeel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "libBetaKit/BKArtwork.h"
#include "libBetaKit/BKCompability.h"
#include "libBetaKit/BKDecodeBase64.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/graphics/Image.h"
#include "tests/kits/KitWait.h"
#include "tests/libBetaKit/BKNetworkTestFixture.h"

namespace fs = std::filesystem;

namespace {

// Turns the decoder's negative result into a marker text, so that success and failure can both be
// compared as strings. Just the reported length is copied, not the zero filling behind it.
std::string decoded(std::string_view text, size_t size = 64) {
    std::vector<uint8_t> buffer(size);
    int64_t length = BKDecodeBase64(text, buffer.data(), buffer.size());
    if (length < 0) {
        return "<too small>";
    }
    return std::string(buffer.begin(), buffer.begin() + length);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(BKDecodeBase64, StandardTextWithAndWithoutBreaks) {
    struct Case {
        const char* text;
        const char* bytes;
    };
    // Four characters carry 24 bits, or three bytes: "TWFu" is 19, 22, 5, 46, which regroups to
    // 77, 97, 110, "Man". Three characters leave two whole bytes and two characters leave one,
    // with or without the "=" padding. Characters outside the alphabet, such as line breaks or
    // "!", are skipped and do not end the text.
    for (const Case& c :
         {Case{"TWFu", "Man"}, Case{"TWE=", "Ma"}, Case{"TQ==", "M"}, Case{"TWE", "Ma"},
          Case{"TQ", "M"}, Case{"", ""}, Case{"SGVsbG8sIHdvcmxkIQ==", "Hello, world!"},
          Case{"SGVs\nbG8s\r\nIHdv cmxk\tIQ==", "Hello, world!"},
          Case{"TQ==TWFu", "M"},  // a short group ends the text
          Case{"TW=uTWFu", ""},   // "=" before a letter ends it too
          Case{"TWFu!TWFu", "ManMan"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decoded(c.text), c.bytes);
    }
    // Real artwork repeats the line break case at length: the embedded text and a copy stripped of
    // newlines must decode to the same bytes.
    const BKArtworkFile& art = kBKArtworkFiles[0];
    std::string joined;
    for (const char* p = art.base64; *p; ++p) {
        if (*p != '\n') {
            joined += *p;
        }
    }
    ASSERT_NE(joined.size(), std::strlen(art.base64));  // the embedded text has line breaks
    EXPECT_EQ(decoded(art.base64, 1 << 20), decoded(joined, 1 << 20));
}

// The bound applies to decoded bytes, not to characters. "TWFuTWFu" yields six bytes, so a buffer
// of six is enough and five is refused. "TWFuTQ==" is just as long but yields 3 + 1 = 4, so four
// suffice. Empty text fits even a buffer of size zero.
TEST(BKDecodeBase64, TheBufferBoundHolds) {
    EXPECT_EQ(decoded("TWFuTWFu", 6), "ManMan");
    EXPECT_EQ(decoded("TWFuTWFu", 5), "<too small>");
    EXPECT_EQ(decoded("TWFuTQ==", 4), "ManM");
    EXPECT_EQ(decoded("TWFu", 0), "<too small>");
    EXPECT_EQ(decoded("", 0), "");
}

TEST_F(BKNetworkTest, SetupWritesTheEighteenFilesOnceAtTheirSizes) {
    ASSERT_EQ(kBKArtworkFileCount, 18u);
    BKLookAndFeel::setupLookAndFeel();
    std::string folder = BKServiceAddresses::cachePath();
    for (size_t i = 0; i < kBKArtworkFileCount; ++i) {
        const BKArtworkFile& file = kBKArtworkFiles[i];
        SCOPED_TRACE(file.name);
        std::string bytes = readFile(folder + "/" + file.name);
        auto image = pf::Image::imageWithContentsOfFile(folder + "/" + file.name);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), file.width);
        EXPECT_EQ(image->pixelHeight(), file.height);
        // The loader also decodes a picture stored under the wrong extension, so the size checks
        // would not notice a mismatch. The signature does: a JPEG starts with FF D8, and a PNG has
        // its name in bytes 1 to 3.
        EXPECT_EQ(
            std::string(file.name).ends_with(".jpg") ? bytes.substr(0, 2) : bytes.substr(1, 3),
            std::string(file.name).ends_with(".jpg") ? "\xFF\xD8" : "PNG");
    }
    // A second setup leaves every file as it is; a missing one comes back.
    std::string changed = folder + "/button_bigyes.png";
    // This text is no picture, so its survival shows that setup goes by the file's presence and
    // does not look at its contents.
    std::ofstream(changed, std::ios::trunc) << "kept";
    fs::remove(folder + "/checkbox_selected.png");
    BKLookAndFeel::setupLookAndFeel();
    EXPECT_EQ(readFile(changed), "kept");
    EXPECT_TRUE(pf::Image::imageWithContentsOfFile(folder + "/checkbox_selected.png"));
}

TEST_F(BKNetworkTest, TheManifestDownloadKeepsItsBody) {
    BKLookAndFeel::getLatest();
    std::string manifest = BKServiceAddresses::cachePath() + "/" + BKLookAndFeel::kManifestFile;
    // The download finishes after getLatest has returned, so the test keeps pumping until the file
    // appears or the time limit passes.
    ASSERT_TRUE(
        vltest::pumpUntil([&] { return fs::exists(manifest); }, vltest::kKitSafetyNetSeconds));
    EXPECT_EQ(readFile(manifest), "<html><body>look and feel</body></html>");
    EXPECT_EQ(service.manifestRequests(), 1u);
    // The artwork is in the folder too, although this test never calls setupLookAndFeel itself.
    EXPECT_TRUE(fs::exists(BKServiceAddresses::cachePath() + "/bg_bluetile.jpg"));
}

TEST(BKCompability, VersionsCompareNumerically) {
    // The result is -1, 0 or 1, decided by the first differing number. As text "10.0" would sort
    // before "4.0"; as numbers 10 is greater. A missing part counts as zero, so "4" equals "4.0".
    // In the kernel-style version the leading 6 settles it before the suffix matters.
    EXPECT_EQ(BKCompability::compareVersions("3.1.3", "3.2"), -1);
    EXPECT_EQ(BKCompability::compareVersions("10.0", "4.0"), 1);
    EXPECT_EQ(BKCompability::compareVersions("4", "4.0"), 0);
    EXPECT_EQ(BKCompability::compareVersions("6.1.0-18-amd64", "4.0"), 1);
    pf::DeviceInfo::setSystemVersion("3.1.3");
    EXPECT_TRUE(BKCompability::allowedToRun_3_1_3());
    EXPECT_FALSE(BKCompability::allowedToRun_3_2());
    EXPECT_FALSE(BKCompability::isIdiomIPad());
    // Drops the process-wide override, so later tests see the host's own version again. The check
    // below then depends on that version.
    pf::DeviceInfo::setSystemVersion(std::nullopt);
    EXPECT_TRUE(BKCompability::allowedToRun_4_0());
}
