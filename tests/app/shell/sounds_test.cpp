// The interface sounds: which resource each action plays (against a recorder), the effects
// switch, the random selection sound, missing resources, and the committed WAVs themselves:
// what our generator makes, their format, length and level, and that the real player loads
// them without a sound device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "app/settings/SettingsManager.h"
#include "app/settings/VorlinLocalNotification.h"
#include "app/shell/SoundsManager.h"
#include "platform/ui/SystemSound.h"
#include "tests/support/Python.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/InterfaceTest.h"

namespace fs = std::filesystem;
using pf::ui::SystemSound;
using pf::ui::SystemSoundRecorder;

namespace {

// Runs the interface's actions against a recorder and compares what it noted with a table of the
// sound expected of each. The fixture points the resource folder at the source tree, puts the
// recorder in the player's place and feeds a chosen number to the random choice; these settings
// are process-wide, so its destructor takes them back. Later tests turn to the WAV files: a small
// parser checks their format and level, a Python run rebuilds them byte for byte, and the real
// player loads them with the recorder taken out. Paths start from VL_SOURCE_DIR, or the working
// directory when it is unset.
std::string sourceDir() {
    const char* dir = std::getenv("VL_SOURCE_DIR");
    return dir ? dir : ".";
}

// Built from the source tree and not from VL_RESOURCE_DIR, so it still finds the committed files
// after a test has pointed that variable elsewhere.
std::string soundsDir() {
    return sourceDir() + "/resources/sounds";
}

// A file that cannot be opened gives an empty string and no error; parseWav then refuses it as
// shorter than 44 bytes.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Our sounds: the action sounds, the shutter and the reminder.
const std::vector<std::string> kAllSounds = {
    "vorlin-015-won-ba-da", "vorlin-016-won-bump",    "vorlin-017-won-bop", "vorlin-018-won",
    "vorlin-019-won",       "vorlin-020-won",         "vorlin-021-won",     "vorlin-022-won",
    "Ultrashock_Minibass",  "Tumbler_Tick",           "vorlin-009-bububu",  "Ultrashock_Bass_Klik",
    "Ultrashock_Mondo_Due", "Ultrashock_TikTakDough", "vorlin-026-Da",      "vorlin-027-De",
    "camera-shutter",       "vorlin-reminder"};

// The action is a plain function pointer, so a row can hold a static method without arguments but
// no lambda that captures. The sound is a file name without folder or extension.
struct Operation {
    const char* name;
    void (*play)();
    const char* sound;  // null: plays nothing
};

// Several actions share a file, as deleting an entry and both full-screen actions do; the check on
// reused handles relies on that. A new action needs a row here and a new count in the first test.
const std::vector<Operation> kOperations = {
    {"playNewEntry", SoundsManager::playNewEntry, "vorlin-015-won-ba-da"},
    {"playEditEntry", SoundsManager::playEditEntry, "vorlin-016-won-bump"},
    {"playDoneView", SoundsManager::playDoneView, "vorlin-017-won-bop"},
    {"playSelectEntry", SoundsManager::playSelectEntry, "vorlin-020-won"},  // source gives 7
    {"playDeleteEntry", SoundsManager::playDeleteEntry, "Ultrashock_Minibass"},
    {"playStartPullEntry", SoundsManager::playStartPullEntry, nullptr},
    {"playDonePullEntry", SoundsManager::playDonePullEntry, "Tumbler_Tick"},
    {"playCorrectPass", SoundsManager::playCorrectPass, "vorlin-009-bububu"},
    {"playIncorrectPass", SoundsManager::playIncorrectPass, "Ultrashock_Bass_Klik"},
    {"playSyncReady", SoundsManager::playSyncReady, "Ultrashock_Minibass"},
    {"playSyncStart", SoundsManager::playSyncStart, "Ultrashock_Mondo_Due"},
    {"playSyncDone", SoundsManager::playSyncDone, "Ultrashock_TikTakDough"},
    {"playOpenSettings", SoundsManager::playOpenSettings, "vorlin-016-won-bump"},
    {"playToggleStarredOff", SoundsManager::playToggleStarredOff, "vorlin-026-Da"},
    {"playToggleStarredOn", SoundsManager::playToggleStarredOn, "vorlin-027-De"},
    {"playFullScreenOn", SoundsManager::playFullScreenOn, "Ultrashock_Minibass"},
    {"playFullScreenOff", SoundsManager::playFullScreenOff, "Ultrashock_Minibass"},
    {"playBackView", SoundsManager::playBackView, "vorlin-018-won"},
    {"playEditLocationDate", SoundsManager::playEditLocationDate, "vorlin-018-won"},
    {"playTakePicture", SoundsManager::playTakePicture, "camera-shutter"},
    {"playSendEntry", SoundsManager::playSendEntry, "vorlin-027-De"},
    {"playSlideCell", SoundsManager::playSlideCell, nullptr},
};

// Turns a path into the form the tables use: "sounds/Tumbler_Tick.wav" becomes "Tumbler_Tick".
std::string nameOf(const std::string& path) {
    return fs::path(path).stem().string();
}

class SoundsTest : public vltest::ui::InterfaceTest {
  protected:
    SoundsTest() {
        ::setenv("VL_RESOURCE_DIR", (sourceDir() + "/resources").c_str(), 1);
        SystemSound::installRecorder(recorder);
        // Counts the draws as well as answering them, so a test can pick the selection sound
        // through nextRandom and prove that no number was asked for.
        SoundsManager::setRandomSource([this] {
            ++draws;
            return nextRandom;
        });
    }
    ~SoundsTest() override {
        // The installed function holds a pointer to this fixture, or a reference to a local of the
        // seeded test, so it has to go before a later test can call it.
        SoundsManager::setRandomSource({});
        SystemSound::installRecorder(nullptr);
        ::unsetenv("VL_RESOURCE_DIR");
    }

    // Repeated plays stay in the list, so comparing it with a single name also proves that the
    // action sounded once.
    std::vector<std::string> played() const {
        std::vector<std::string> names;
        for (const auto& play : recorder->plays)
            names.push_back(nameOf(play.path));
        return names;
    }

    vltest::TempContainer container_;
    std::shared_ptr<SystemSoundRecorder> recorder = std::make_shared<SystemSoundRecorder>();
    // 7 modulo 5 is 2, which picks the third selection sound, the "vorlin-020-won" in the table.
    uint32_t nextRandom = 7;
    int draws = 0;
};

TEST_F(SoundsTest, EachOperationPlaysItsResourceOrNothing) {
    ASSERT_EQ(kOperations.size(), 22u);
    SettingsManager::setShouldPlaySoundEffects(true);
    for (const auto& op : kOperations) {
        SCOPED_TRACE(op.name);
        recorder->plays.clear();
        // Time moves between actions, so a play stamped with an earlier moment would differ from
        // the uptime compared below.
        clock().advance(1);
        op.play();
        if (!op.sound) {
            EXPECT_TRUE(recorder->plays.empty());
            continue;
        }
        // Stops the test on a mismatch, since the next lines read plays[0] and the list may be
        // empty.
        ASSERT_EQ(played(), std::vector<std::string>{op.sound});
        EXPECT_EQ(recorder->plays[0].path, soundsDir() + "/" + op.sound + ".wav");
        EXPECT_EQ(recorder->plays[0].time, pf::Clock::uptime());
    }
    // One handle per resource, kept and reused.
    std::set<std::string> distinct(recorder->handlesMade.begin(), recorder->handlesMade.end());
    // A resource made twice would stand twice in the list but once in the set, so equal sizes mean
    // one handle each.
    EXPECT_EQ(distinct.size(), recorder->handlesMade.size());
    size_t made = recorder->handlesMade.size();
    // Both actions use "Ultrashock_Minibass", which the loop has already made, so neither may add
    // a handle.
    SoundsManager::playDeleteEntry();
    SoundsManager::playFullScreenOn();
    EXPECT_EQ(recorder->handlesMade.size(), made);
}

TEST_F(SoundsTest, WithEffectsOffNothingIsMadeOrPlayed) {
    SettingsManager::setShouldPlaySoundEffects(false);
    for (const auto& op : kOperations)
        op.play();
    SoundsManager::playSoundWithName("vorlin-027-De", "wav");
    EXPECT_TRUE(recorder->handlesMade.empty());
    EXPECT_TRUE(recorder->plays.empty());
    // The loop included playSelectEntry, so zero draws shows that the switch is asked before the
    // random source.
    EXPECT_EQ(draws, 0);
    // Switched on again, the next action sounds: the setting is read every time.
    SettingsManager::setShouldPlaySoundEffects(true);
    SoundsManager::playSendEntry();
    EXPECT_EQ(played(), std::vector<std::string>{"vorlin-027-De"});
}

// The remainder counts up from "vorlin-018-won" at 0 to "vorlin-022-won" at 4, so 12 gives 2 and
// "vorlin-020-won". The two values just below 2^32 guard the unsigned arithmetic: as signed 32-bit
// numbers they would be -1 and -2 and leave negative remainders.
TEST_F(SoundsTest, TheSelectionSoundTakesTheSourceModuloFive) {
    SettingsManager::setShouldPlaySoundEffects(true);
    const std::vector<std::pair<uint32_t, const char*>> cases = {
        {0, "vorlin-018-won"},           {6, "vorlin-019-won"}, {12, "vorlin-020-won"},
        {4294967295u, "vorlin-018-won"},  // 2^32 - 1 = 5 * 858993459
        {4294967294u, "vorlin-022-won"}, {3, "vorlin-021-won"}};
    for (auto [value, expected] : cases) {
        recorder->plays.clear();
        nextRandom = value;
        SoundsManager::playSelectEntry();
        EXPECT_EQ(played(), std::vector<std::string>{expected}) << value;
    }
    // A seeded source reaches all five.
    std::mt19937 seeded(20130301);
    // The fixed seed gives the same 60 draws in each run, so the check below cannot fail by
    // chance.
    SoundsManager::setRandomSource([&] { return uint32_t(seeded()); });
    recorder->plays.clear();
    for (int i = 0; i < 60; ++i)
        SoundsManager::playSelectEntry();
    auto names = played();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"vorlin-018-won", "vorlin-019-won", "vorlin-020-won",
                                     "vorlin-021-won", "vorlin-022-won"}));
}

TEST_F(SoundsTest, AMissingResourceIsSkipped) {
    SettingsManager::setShouldPlaySoundEffects(true);
    // An unknown name, a known name with the wrong type, a name that climbs out of the folder and
    // back to a file that exists, and an empty name. The third shows that names are not simply
    // joined to the folder as paths.
    for (auto [name, type] : {std::pair{"no-such-sound", "wav"}, std::pair{"vorlin-027-De", "aif"},
                              std::pair{"../sounds/vorlin-027-De", "wav"}, std::pair{"", "wav"}}) {
        SoundsManager::playSoundWithName(name, type);
    }
    EXPECT_TRUE(recorder->handlesMade.empty());
    EXPECT_TRUE(recorder->plays.empty());
    // A resource folder without sounds: every action goes quietly on.
    ::setenv("VL_RESOURCE_DIR", container_.rootPath().c_str(), 1);
    for (const auto& op : kOperations)
        op.play();
    EXPECT_TRUE(recorder->plays.empty());
    // A file of the caller's own plays by its path.
    std::string own =
        container_.writeFile("tmp/own.wav", readFile(soundsDir() + "/Tumbler_Tick.wav"));
    // Takes a full path, so it works although the resource folder now holds no sounds.
    auto sound = SystemSound::soundWithContentsOfFile(own);
    ASSERT_TRUE(sound);
    sound->play();
    EXPECT_EQ(recorder->plays.back().path, own);
    EXPECT_FALSE(SystemSound::soundWithContentsOfFile(container_.rootPath() + "/tmp/none.wav"));
}

// The WAV fields the files must have, read by hand.
struct Wav {
    int format = 0, channels = 0, bits = 0, rate = 0;
    std::vector<int16_t> samples;
};

// Walks the chunks of a RIFF file and gives nothing when the header or a chunk's size does not fit
// the file's length. A missing chunk is no error here: its fields stay zero or empty and fail the
// caller's checks.
std::optional<Wav> parseWav(const std::string& bytes) {
    // Little-endian, and each char goes through uint8_t first, since a signed char of 0x80 or more
    // would spread its sign over the higher bits. The bytes 44 AC 00 00 give 0xAC44, or 44100.
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    auto u16 = [&](size_t at) {
        return int(uint8_t(bytes[at])) | int(uint8_t(bytes[at + 1])) << 8;
    };
    // The length comes first because u32(4) reads bytes 4 to 7. The RIFF size leaves out its own
    // eight leading bytes: a file of 1044 bytes must state 1036.
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0 ||
        u32(4) + 8 != bytes.size())
        return std::nullopt;
    Wav wav;
    // The first chunk follows "RIFF", the size and "WAVE", four bytes each.
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::string id = bytes.substr(at, 4);
        size_t size = u32(at + 4);
        if (at + 8 + size > bytes.size())
            return std::nullopt;
        if (id == "fmt ") {
            wav.format = u16(at + 8);
            wav.channels = u16(at + 10);
            wav.rate = int(u32(at + 12));
            wav.bits = u16(at + 22);
        } else if (id == "data") {
            // The bound i + 1 < size drops an odd last byte. Each pair is read as 0 to 65535 and
            // then narrowed, so 65535 becomes the sample -1.
            for (size_t i = 0; i + 1 < size; i += 2)
                wav.samples.push_back(int16_t(u16(at + 8 + i)));
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte the size does not
        // count: 5 bytes of data move on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return wav;
}

TEST_F(SoundsTest, TheCommittedSoundsAreShortQuietMonoSixteenBitWavs) {
    // 3 dB below full scale: 32768 * 0.708 is about 23198, and the lower bound of a quarter is
    // about 5800.
    const double limit = 32768 * std::pow(10.0, -3.0 / 20);
    for (const auto& name : kAllSounds) {
        SCOPED_TRACE(name);
        auto wav = parseWav(readFile(soundsDir() + "/" + name + ".wav"));
        ASSERT_TRUE(wav);
        EXPECT_EQ(wav->format, 1);
        EXPECT_EQ(wav->channels, 1);
        EXPECT_EQ(wav->bits, 16);
        ASSERT_GT(wav->rate, 0);
        // Samples over rate is the length in seconds only because the file has one channel, as
        // checked above.
        double seconds = double(wav->samples.size()) / wav->rate;
        EXPECT_GE(seconds, 0.06);
        EXPECT_LE(seconds, 0.6);
        int peak = 0;
        for (int16_t s : wav->samples)
            peak = std::max(peak, std::abs(int(s)));
        EXPECT_LT(peak, limit);
        EXPECT_GT(peak, limit / 4) << "hardly audible";
    }
    // The reminder's sound is the one the notifications name.
    EXPECT_TRUE(fs::exists(soundsDir() + "/" + VorlinLocalNotification::kSoundName));
}

TEST_F(SoundsTest, OurGeneratorMakesTheCommittedBytes) {
    if (!vltest::pythonAvailable())
        GTEST_SKIP() << "python3 is not installed";
    std::string out = container_.rootPath() + "/tmp/sounds";
    // Run as a program of its own, so that it finds the recipes beside the committed sounds.
    const std::string asProgram =
        "import runpy, sys\n"
        "path = sys.argv[1]\n"
        "sys.argv = [path] + sys.argv[2:]\n"
        "runpy.run_path(path, run_name='__main__')\n";
    // The inline program drops itself from sys.argv, so the script sees its own path first and the
    // output folder as its first argument.
    ASSERT_TRUE(vltest::runPython(asProgram, {sourceDir() + "/scripts/make-sounds", out}));
    std::set<std::string> made, committed;
    for (const auto& entry : fs::directory_iterator(out))
        made.insert(entry.path().filename().string());
    for (const auto& entry : fs::directory_iterator(soundsDir()))
        if (entry.path().extension() == ".wav")
            committed.insert(entry.path().filename().string());
    // Comparing the names both ways catches a committed sound the generator no longer makes as
    // well as a new one not yet committed.
    EXPECT_EQ(made, committed);
    EXPECT_EQ(made.size(), kAllSounds.size());
    for (const auto& file : made) {
        SCOPED_TRACE(file);
        // Compared inside EXPECT_TRUE, so a difference does not print two binary files into the
        // test's output.
        EXPECT_TRUE(readFile(out + "/" + file) == readFile(soundsDir() + "/" + file));
    }
}

TEST_F(SoundsTest, TheRealPlayerLoadsEverySoundWithoutASoundDevice) {
    SystemSound::installRecorder(nullptr);
    std::vector<std::shared_ptr<SystemSound>> sounds;
    for (const auto& name : kAllSounds) {
        auto sound = SystemSound::soundNamed(name, "wav");
        ASSERT_TRUE(sound) << name;
        sounds.push_back(sound);
    }
    // Loading goes on after soundNamed returns, so the loop is pumped until no sound is still
    // loading; a failed one ends the wait too and is caught by the Ready check.
    ASSERT_TRUE(pumpUntilEvent(
        [&] {
            for (auto& sound : sounds)
                if (sound->status() == SystemSound::Status::Loading)
                    return false;
            return true;
        },
        [] { return std::string("sounds still loading"); }));
    for (size_t i = 0; i < sounds.size(); ++i) {
        EXPECT_EQ(sounds[i]->status(), SystemSound::Status::Ready) << kAllSounds[i];
        sounds[i]->play();  // returns at once, device or not
    }
    // Pointers are compared here: asking twice for one name must give the same object.
    EXPECT_EQ(SystemSound::soundNamed("vorlin-027-De", "wav"),
              SystemSound::soundNamed("vorlin-027-De", "wav"));
    EXPECT_FALSE(SystemSound::soundNamed("no-such-sound", "wav"));
    SystemSound::installRecorder(recorder);
}

}  // namespace
