/*
 * Builds small AIFF files in memory and checks what the converter and the sound player make of
 * them. Big-endian helpers assemble the input chunk by chunk, and little-endian readers pick the
 * header fields out of the resulting WAV. Two tests call the conversion directly, one with
 * readable input and one with damaged or unsupported input. The last writes files into a temporary
 * container, loads them through SystemSound and counts the WAV copies while the sounds live and
 * after their release.
 */
#include "platform/ui/AIFFAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/Container.h"
#include "platform/ui/SystemSound.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff)};
}
std::string be16(uint16_t v) {
    return {char(v >> 8), char(v & 0xff)};
}

// 44,100 and 8,000 as 80-bit extended floats, written out by hand.
const std::string k44100("\x40\x0e\xac\x44\x00\x00\x00\x00\x00\x00", 10);
// The length of 10 is needed because the literal holds zero bytes. Worked out: exponent 0x400b
// less the bias 16383 is 12, and 0xfa00 / 2^15 * 2^12 = 8000.
const std::string k8000("\x40\x0b\xfa\x00\x00\x00\x00\x00\x00\x00", 10);

// The frame count is written as given, so the caller keeps it in step with the samples: 8 bytes of
// 16-bit stereo are 2 frames.
std::string aiff(uint16_t channels, uint16_t bits, const std::string& rate,
                 const std::string& samples, uint32_t frames) {
    std::string comm = "COMM" + be32(18) + be16(channels) + be32(frames) + be16(bits) + rate;
    std::string ssnd = "SSND" + be32(uint32_t(8 + samples.size())) + be32(0) + be32(0) + samples;
    // Chunks start on even offsets, so odd data gets a pad byte, which counts in the FORM size but
    // not in the SSND size above.
    if (samples.size() % 2) {
        ssnd.push_back('\0');
    }
    std::string body = "AIFF" + comm + ssnd;
    return "FORM" + be32(uint32_t(body.size())) + body;
}

uint32_t le32(const std::string& b, size_t at) {
    // char may be signed; without uint8_t a byte of 0x80 would widen to 0xffffff80 and overwrite
    // the higher bytes.
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

TEST(AIFFAudio, SamplesBecomeALittleEndianWAV) {
    struct Case {
        const char* what;
        uint16_t channels, bits;
        std::string rate;
        uint32_t hertz;
        std::string samples, expected;
        uint32_t frames;
    };
    // 8-bit samples are signed in AIFF and unsigned in WAV, so each moves up by 128: 00, 7f, 80
    // become 80, ff, 00. Wider samples only have their bytes reversed, one sample at a time.
    const std::vector<Case> cases = {
        {"16-bit stereo", 2, 16, k44100, 44100, std::string("\x12\x34\xff\xfe\x00\x01\x80\x00", 8),
         std::string("\x34\x12\xfe\xff\x01\x00\x00\x80", 8), 2},
        {"8-bit mono", 1, 8, k8000, 8000, std::string("\x00\x7f\x80", 3),
         std::string("\x80\xff\x00", 3), 3},
        {"24-bit mono", 1, 24, k8000, 8000, std::string("\x01\x02\x03", 3),
         std::string("\x03\x02\x01", 3), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string in = aiff(c.channels, c.bits, c.rate, c.samples, c.frames);
        ASSERT_TRUE(pf::ui::isAIFF(in));
        auto wav = pf::ui::wavFromAIFF(in);
        ASSERT_TRUE(wav);
        ASSERT_EQ(wav->size(), 44 + c.expected.size());
        EXPECT_EQ(wav->substr(0, 4), "RIFF");
        EXPECT_EQ(le32(*wav, 4), 36 + c.expected.size());
        EXPECT_EQ(wav->substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le16(*wav, 20), 1);
        EXPECT_EQ(le16(*wav, 22), c.channels);
        EXPECT_EQ(le32(*wav, 24), c.hertz);
        EXPECT_EQ(le32(*wav, 28), c.hertz * c.channels * c.bits / 8);
        EXPECT_EQ(le16(*wav, 32), c.channels * c.bits / 8);
        EXPECT_EQ(le16(*wav, 34), c.bits);
        EXPECT_EQ(wav->substr(36, 4), "data");
        EXPECT_EQ(le32(*wav, 40), c.expected.size());
        EXPECT_EQ(wav->substr(44), c.expected);
    }
}

TEST(AIFFAudio, WhatItCannotReadGivesNothing) {
    std::string good = aiff(1, 16, k8000, std::string("\x00\x01", 2), 1);
    std::string truncated = good.substr(0, good.size() - 4);
    std::string compressed = good;
    compressed.replace(8, 4, "AIFC");
    std::string twelveBit = aiff(1, 12, k8000, std::string("\x00\x01", 2), 1);
    // Keeps the 12-byte FORM header and the 26-byte COMM chunk (8 of header, 18 of payload), so
    // the SSND chunk is gone altogether.
    std::string noSound = good.substr(0, 12 + 26);
    EXPECT_FALSE(pf::ui::wavFromAIFF(truncated));
    EXPECT_FALSE(pf::ui::isAIFF(compressed));
    EXPECT_FALSE(pf::ui::wavFromAIFF(compressed));
    EXPECT_FALSE(pf::ui::wavFromAIFF(twelveBit));
    EXPECT_FALSE(pf::ui::wavFromAIFF(noSound));
    EXPECT_FALSE(pf::ui::wavFromAIFF("RIFF"));
}

}  // namespace

class AIFFSoundTest : public vltest::ui::InterfaceTest {
  protected:
    vltest::TempContainer container;
};

TEST_F(AIFFSoundTest, TheRealPlayerPlaysAnAIFFFromAPrivateWAVCopyRemovedWithTheSound) {
    pf::ui::SystemSound::installRecorder(nullptr);
    std::string folder = *pf::Container::current()->privateTemporaryPath();
    auto wavsIn = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            n += e.path().extension() == ".wav";
        return n;
    };
    std::string samples;
    for (int i = 0; i < 800; ++i) {
        samples += be16(uint16_t(int16_t(8000 * std::sin(i / 8.0))));
    }
    std::string dir = pf::Container::current()->rootPath();
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before it is loaded below.
    std::ofstream(dir + "/tone.aiff", std::ios::binary) << aiff(1, 16, k8000, samples, 800);
    std::ofstream(dir + "/broken.aiff", std::ios::binary) << aiff(1, 12, k8000, samples, 800);

    auto tone = pf::ui::SystemSound::soundWithContentsOfFile(dir + "/tone.aiff");
    auto broken = pf::ui::SystemSound::soundWithContentsOfFile(dir + "/broken.aiff");
    // An unreadable file still yields a sound object; its failure shows only later, in its status.
    // No WAV copy is made for it, hence the count of 1.
    ASSERT_TRUE(tone && broken);
    EXPECT_EQ(wavsIn(), 1);
    ASSERT_TRUE(pumpUntilEvent([&] {
        return tone->status() != pf::ui::SystemSound::Status::Loading &&
               broken->status() != pf::ui::SystemSound::Status::Loading;
    }));
    EXPECT_EQ(tone->status(), pf::ui::SystemSound::Status::Ready);
    EXPECT_EQ(broken->status(), pf::ui::SystemSound::Status::Error);
    tone->play();  // returns at once, device or not

    tone.reset();
    broken.reset();
    pf::ui::SystemSound::installRecorder(nullptr);  // lets go of the kept handles
    EXPECT_EQ(wavsIn(), 0);
}
