// The kit's utilities: the expansion sound file, the logging switches, UUIDs and the
// dictionary helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kits/snippets/SNXBubbleSound.h"
#include "kits/snippets/SNXDictionary.h"
#include "kits/snippets/SNXLogging.h"
#include "kits/snippets/SNXUUID.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/SystemSound.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateFiles.h"
#include "tests/support/TempContainer.h"

namespace {

// The stream is read byte by byte with no whitespace skipping, and the empty braces stand for the
// end-of-stream iterator. A file that can't be opened gives an empty vector rather than an error,
// so callers check the size or compare the contents.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Most significant byte first, the order AIFF uses: 00 00 57 5E reads as 22366. Each byte is
// widened to unsigned before the shift, because a top byte of 0x80 or more moved up 24 places
// would not fit an int. There is no bounds check, so the caller must know that at + 4 is within
// the data.
uint32_t be32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}

uint16_t be16(const std::vector<uint8_t>& d, size_t at) {
    return static_cast<uint16_t>(d[at] << 8 | d[at + 1]);
}

// Copies exactly four bytes, which must lie within the data.
std::string tag(const std::vector<uint8_t>& d, size_t at) {
    return std::string(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at) + 4);
}

// Any failure of stat counts as absent, not just a missing file.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

struct SnxSoundTest : ::testing::Test {
    vltest::TempContainer container;
    std::shared_ptr<pf::ui::SystemSoundRecorder> recorder =
        std::make_shared<pf::ui::SystemSoundRecorder>();
    SnxSoundTest() { pf::ui::SystemSound::installRecorder(recorder); }
    ~SnxSoundTest() override {
        // The destructor body runs before the members are destroyed, so the shared sound is shut
        // down while its container and recorder still exist, and it does not carry over into the
        // next test.
        snx::SNXBubbleSound::appWillTerminate();
        pf::ui::SystemSound::installRecorder(nullptr);
    }
};

TEST_F(SnxSoundTest, TheSoundFileIsOurAIFFPrivateToUsAndGoesAtTerminate) {
    auto sound = snx::SNXBubbleSound::bubbleSound();
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound, snx::SNXBubbleSound::bubbleSound());  // one shared instance
    const std::string path = sound->bubbleSoundURL();
    ASSERT_FALSE(path.empty());

    // In the private temporary folder, made by us alone.
    auto folder = container->privateTemporaryPath();
    ASSERT_TRUE(folder);
    // The slash is part of the comparison, so a sibling folder whose name merely begins the same
    // way would not match.
    EXPECT_EQ(path.substr(0, folder->size() + 1), *folder + "/");
    // A match at exactly this index means the file name itself starts with the prefix, right after
    // the folder's slash.
    EXPECT_EQ(path.find("net.vorlin.snippad."), folder->size() + 1);
    EXPECT_EQ(vltest::modeOf(path), 0600u);

    std::vector<uint8_t> bytes = readFile(path);
    // 54 bytes of headers plus 22366 frames of 4 bytes: 54 + 89464 = 89518. This has to be an
    // ASSERT, since the fixed offsets read below are not bounds checked.
    ASSERT_EQ(bytes.size(), 89518u);
    EXPECT_EQ(tag(bytes, 0), "FORM");
    // The size in a chunk header leaves out the 4-byte tag and the 4-byte size field itself, hence
    // the 8 taken off.
    EXPECT_EQ(be32(bytes, 4), 89518u - 8);
    EXPECT_EQ(tag(bytes, 8), "AIFF");
    EXPECT_EQ(tag(bytes, 12), "COMM");
    // 2 bytes of channels, 4 of frames, 2 of sample size and 10 of rate make 18, so the next chunk
    // starts at 20 + 18 = 38.
    EXPECT_EQ(be32(bytes, 16), 18u);
    EXPECT_EQ(be16(bytes, 20), 2u);      // channels
    EXPECT_EQ(be32(bytes, 22), 22366u);  // frames
    EXPECT_EQ(be16(bytes, 26), 16u);     // bits per sample
    // 44,100 Hz as an 80-bit extended float.
    const std::vector<uint8_t> rate = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    // The exponent 0x400E less the bias 16383 is 15, and the mantissa's leading 16 bits, 0xAC44,
    // are 44100 with the top bit worth 2^15, so the value is exactly 44100.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 28, bytes.begin() + 38), rate);
    EXPECT_EQ(tag(bytes, 38), "SSND");
    // The 8 covers the chunk's offset and block size fields; a frame is 2 channels of 2 bytes. The
    // total, 89472, runs from byte 46 to the end of the file.
    EXPECT_EQ(be32(bytes, 42), 8u + 22366u * 4u);
    // Not silence.
    bool sounds = false;
    // Samples begin at 54: the chunk at 38, then 8 bytes of tag and size and 8 of offset and block
    // size. One nonzero byte is enough to stop.
    for (size_t i = 54; i < bytes.size() && !sounds; ++i) {
        sounds = bytes[i] != 0;
    }
    EXPECT_TRUE(sounds);

    // Made from that file and played through the system sounds.
    ASSERT_EQ(recorder->handlesMade, std::vector<std::string>{path});
    sound->bloop();
    ASSERT_EQ(recorder->plays.size(), 1u);
    EXPECT_EQ(recorder->plays[0].path, path);

    // The test's own reference is dropped first, so that it can't keep the sound alive past the
    // notification. The path was copied into a local string and stays usable.
    sound.reset();
    pf::NotificationCenter::defaultCenter().post(pf::ui::kApplicationWillTerminateNotification);
    EXPECT_FALSE(exists(path));
    // A later expansion makes the sound again.
    auto again = snx::SNXBubbleSound::bubbleSound();
    EXPECT_TRUE(exists(again->bubbleSoundURL()));
}

// Child side of the test below: makes its sound, says where, and stays until killed so that
// both children hold their files at once.
TEST(SnxBubbleSoundChild, MakesItsSound) {
    // The variable is set only by the parent test. In an ordinary run of the suite it is absent,
    // and skipping here keeps the run from hanging in the endless loop below.
    const char* out = std::getenv("SNX_SOUND_PATH_FILE");
    if (!out) {
        GTEST_SKIP() << "runs only as a child";
    }
    pf::ui::SystemSound::installRecorder(std::make_shared<pf::ui::SystemSoundRecorder>());
    auto sound = snx::SNXBubbleSound::bubbleSound();
    // The temporary stream is closed at the end of this statement, so the path is on disk before
    // the parent is told to read it.
    std::ofstream(out) << sound->bubbleSoundURL();
    vltest::reportToParent('S');
    // pause returns whenever a signal handler has run, so it is called again until the process is
    // killed.
    for (;;) {
        ::pause();
    }
}

TEST(SnxBubbleSound, TwoProcessesMakeTwoFiles) {
    vltest::TempContainer shared;
    std::vector<std::unique_ptr<vltest::ChildTest>> children;
    std::vector<std::string> paths;
    for (int i = 0; i < 2; ++i) {
        std::string out = shared.rootPath() + "/path" + std::to_string(i);
        children.push_back(std::make_unique<vltest::ChildTest>(
            "SnxBubbleSoundChild.MakesItsSound",
            std::vector<std::string>{"VORLIN_CONTAINER=" + shared.rootPath(),
                                     "SNX_SOUND_PATH_FILE=" + out}));
        ASSERT_TRUE(children.back()->started());
        // Waiting for the child's report guarantees that its path file is complete before it is
        // read.
        ASSERT_TRUE(children.back()->readReports(1));
        auto contents = pf::FileManager::contentsOfFile(out);
        ASSERT_TRUE(contents);
        paths.push_back(*contents);
    }
    ASSERT_FALSE(paths[0].empty());
    EXPECT_NE(paths[0], paths[1]);
    for (const std::string& path : paths) {
        EXPECT_TRUE(exists(path)) << path;
        EXPECT_EQ(vltest::modeOf(path), 0600u) << path;
        // Comparing the full contents also shows that the second child did not overwrite or cut
        // short the first one's file.
        EXPECT_EQ(readFile(path), snx::SNXBubbleSound::soundData()) << path;
    }
    for (auto& child : children) {
        EXPECT_TRUE(child->kill());
    }
}

TEST(SnxLogging, ChattyLinesFollowTheSwitchesAndDoubleEveryPercent) {
    vltest::TempContainer container;
    const std::string prefs = container->preferencesPath() + "/net.vorlin.snippad.plist";
    struct Case {
        bool enabled, chatty;
        bool logged;
    };
    // Either switch alone is enough to let a chatty line through.
    const Case cases[] = {{false, false, false}, {false, true, true}, {true, false, true}};
    for (const Case& c : cases) {
        {
            auto defaults = pf::UserDefaults::open(prefs);
            // The cases share one file, so both keys are written each time; otherwise the chatty
            // switch set in the second case would still be on in the third.
            defaults->setBool("SNXLogEnabled", c.enabled);
            defaults->setBool("SNXLogChatty", c.chatty);
            ASSERT_TRUE(defaults->synchronize());
        }
        // A new logger for each case, because a logger keeps the switch values it has read.
        snx::SNXLogging logger(prefs);
        pf::LogCapture capture;
        logger.chatty("replaced 50% of 'btw'");
        SCOPED_TRACE(testing::Message() << c.enabled << c.chatty);
        if (c.logged) {
            // A single percent sign comes out as two, and the line is logged once.
            EXPECT_EQ(capture.lines(), std::vector<std::string>{"replaced 50%% of 'btw'"});
        } else {
            EXPECT_TRUE(capture.lines().empty());
        }
    }
}

TEST(SnxLogging, SwitchesAreReadOnceAndTheSettersWriteThem) {
    vltest::TempContainer container;
    const std::string prefs = container->preferencesPath() + "/net.vorlin.snippad.plist";
    snx::SNXLogging logger(prefs);
    // With no preferences written yet the switch reads as off. This first read is also what fixes
    // the value before the file changes below.
    EXPECT_FALSE(logger.chattyLoggingEnabled());
    {
        auto other = pf::UserDefaults::open(prefs);
        other->setBool("SNXLogChatty", true);
        ASSERT_TRUE(other->synchronize());
    }
    EXPECT_FALSE(logger.chattyLoggingEnabled());  // cached for the process
    logger.setLoggingEnabled(true);
    EXPECT_TRUE(logger.loggingEnabled());
    auto reread = pf::UserDefaults::open(prefs);
    // Reading through a newly opened object shows that the setter changed the stored preferences
    // as well as the logger's own value.
    EXPECT_TRUE(reread->boolForKey("SNXLogEnabled"));
}

TEST(SnxUUID, NewStringsDifferAndCompareByText) {
    std::string a = snx::SNXUUID::createUUIDString();
    std::string b = snx::SNXUUID::createUUIDString();
    // 32 hex digits and 4 hyphens, the first hyphen after 8 digits.
    EXPECT_EQ(a.size(), 36u);
    EXPECT_EQ(b.size(), 36u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a[8], '-');
    // The hex digits are upper case, which matters because comparison is by text.
    EXPECT_EQ(a.find_first_of("abcdef"), std::string::npos);
    snx::SNXUUID x(a), y(a), z;
    EXPECT_EQ(x, y);
    // Equal values must hash alike, or hashed containers would treat them as different keys.
    EXPECT_EQ(x.hash(), y.hash());
    EXPECT_FALSE(x == z);
    EXPECT_NE(x.description().find(">: " + a), std::string::npos);
    EXPECT_EQ(x.description().find("<SNXUUID: "), 0u);
}

TEST(SnxDictionary, ReadingsCopiesAndRoots) {
    pf::Value d(pf::Value::Dictionary{});
    d.set("n", 70000);
    d.set("b", true);
    d.set("s", "text");
    EXPECT_EQ(snx::dict::integerForKey(d, "absent"), 0);
    EXPECT_FALSE(snx::dict::boolForKey(d, "absent"));
    EXPECT_EQ(snx::dict::integerForKey(d, "n"), 70000);
    // Only the low 16 bits are kept: 70000 - 65536 = 4464.
    EXPECT_EQ(snx::dict::unsignedShortForKey(d, "n"), 70000 % 65536);
    EXPECT_TRUE(snx::dict::boolForKey(d, "b"));
    // Text that is no number reads as 0, the same as an absent key.
    EXPECT_EQ(snx::dict::integerForKey(d, "s"), 0);
    snx::dict::setInteger(d, "i", 5);
    snx::dict::setBool(d, "f", false);
    snx::dict::tryToRemoveObjectForKey(d, "s");
    // Removing a key that isn't there has no effect.
    snx::dict::tryToRemoveObjectForKey(d, "never there");
    EXPECT_EQ(d["i"].integer(), 5);
    EXPECT_EQ(d["f"].boolean(), false);
    EXPECT_EQ(d.find("s"), nullptr);

    auto copy = snx::dict::deeplyMutableCopy(d);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, d);
    EXPECT_FALSE(snx::dict::deeplyMutableCopy(pf::Value(pf::Value::Array{1, 2})));

    auto array = pf::PropertyList::writeBinary(pf::Value(pf::Value::Array{1, 2}));
    ASSERT_TRUE(array);
    // The bytes are a valid property list, so the refusal is due to the array at the root and not
    // to a parsing failure.
    EXPECT_FALSE(snx::dict::deeplyMutableDictionaryWithData(*array));
    auto dictionary = pf::PropertyList::writeBinary(d);
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(snx::dict::deeplyMutableDictionaryWithData(*dictionary), d);
    // Bytes that don't parse and, below, a file that doesn't exist both give an empty result.
    EXPECT_FALSE(snx::dict::deeplyMutableDictionaryWithData({'x', 'y'}));
    EXPECT_FALSE(snx::dict::deeplyMutableDictionaryWithContentsOfFile("/nonexistent/file.plist"));
}

}  // namespace
