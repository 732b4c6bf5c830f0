/*
 * Checks the kit's MessagePack code against bytes written out by hand, so an error shared by a
 * writer and its reader cannot cancel out. Values are packed in memory through BKMessagePack,
 * while a second set of functions writes to and reads from a file descriptor; the growing buffer
 * is tested by itself. The cases gather where the header form changes, at 15, 16 and beyond 65535.
 * Failures are part of the contract too: an empty optional, false or -1, depending on the
 * function.
 */
#include "libBetaKit/BKMessagePack.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstring>

#include "libBetaKit/BKFileDescriptorPack.h"
#include "libBetaKit/BetaKitJKArray.h"
#include "libBetaKit/BetaKitJKDictionary.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The packer's entry points take an array or a dictionary, so a single value is tested inside a
// one-element array and its bytes follow a leading 0x91. A failed conversion throws from value()
// and fails the test.
Bytes packArray(std::vector<BKValue> elements) {
    BKMessagePack packer;
    return packer.convertArray(BKValue(BetaKitJKArray::make(std::move(elements), false))).value();
}

// Needs at least n bytes in b; nothing checks it.
Bytes head(const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + n);
}

// A file in memory for the descriptor writer and readers.
struct MemFile {
    MemFile() : fd(memfd_create("bk", 0)) {}
    ~MemFile() { close(fd); }
    // Seeking to the end gives the size but also leaves the file offset there. pread ignores the
    // offset, yet a reader called after this would find nothing.
    Bytes contents() const {
        Bytes out(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
        EXPECT_EQ(pread(fd, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
        return out;
    }
    // Neither ftruncate nor pwrite moves the file offset, which still stands where the last reader
    // stopped. The final seek lets the next reader begin at the first byte.
    void rewrite(const Bytes& b) const {
        EXPECT_EQ(ftruncate(fd, 0), 0);
        EXPECT_EQ(pwrite(fd, b.data(), b.size(), 0), static_cast<ssize_t>(b.size()));
        lseek(fd, 0, SEEK_SET);
    }
    int fd;
};

}  // namespace

TEST(BKMessagePack, EdgeCases) {
    // The one-byte header holds the length in its low bits: 0xA0 + 15 = 0xAF. One character more
    // needs 0xDA and a two-byte length, high byte first.
    Bytes s15 = packArray({BKValue::string(std::string(15, 'x'))});
    EXPECT_EQ(head(s15, 2), (Bytes{0x91, 0xAF}));
    EXPECT_EQ(s15.size(), 2u + 15);
    Bytes s16 = packArray({BKValue::string(std::string(16, 'x'))});
    EXPECT_EQ(head(s16, 4), (Bytes{0x91, 0xDA, 0x00, 0x10}));
    EXPECT_EQ(s16.size(), 4u + 16);

    // A boolean is packed as a signed 8-bit number, not with MessagePack's own true tag. An int
    // takes its full four bytes even when the value is small: 300 is 00 00 01 2C.
    EXPECT_EQ(packArray({BKValue::boolean(true)}), (Bytes{0x91, 0xD0, 0x01}));
    EXPECT_EQ(packArray({BKValue::ofInt(300)}), (Bytes{0x91, 0xD2, 0x00, 0x00, 0x01, 0x2C}));
    EXPECT_EQ(packArray({BKValue::null()}), (Bytes{0x91, 0xC0}));

    // 70000 is 0x00011170, too large for a two-byte count, so the header is 0xDD and four bytes.
    // Each null adds one byte.
    std::vector<BKValue> many(70000, BKValue::null());
    Bytes big = packArray(many);
    EXPECT_EQ(head(big, 6), (Bytes{0xDD, 0x00, 0x01, 0x11, 0x70, 0xC0}));
    EXPECT_EQ(big.size(), 5u + 70000);

    auto map = BetaKitJKDictionary::mutableDictionary();
    for (int i = 0; i < 16; ++i) {
        map->setObject(BKValue::null(), "k" + std::to_string(i));
    }
    BKMessagePack packer;
    // Sixteen entries are one too many for the one-byte map header. Comparing just the header
    // keeps the test independent of the order of the keys.
    EXPECT_EQ(head(packer.convertDictionary(BKValue(map)).value(), 3), (Bytes{0xDE, 0x00, 0x10}));
    EXPECT_EQ(packer.convertDictionary(BKValue(BetaKitJKDictionary::mutableDictionary())),
              (Bytes{0x80}));
    // A value of the wrong kind gives no result at all, which differs from the valid one-byte
    // packing of an empty map above.
    EXPECT_FALSE(packer.convertDictionary(BKValue()).has_value());
    EXPECT_FALSE(packer.convertArray(BKValue::string("not an array")).has_value());
}

TEST(BKMessagePack, EveryNumberTagKeepsItsSize) {
    struct Case {
        BKNumber number;
        Bytes expected;
    };
    // The type letter picks the tag and width, not the size of the value: 1 as 'i' still takes
    // four bytes. 'l' and 'L' are packed as 32 bits although a long has 64 on this platform, and
    // 'v' becomes nil.
    const Case cases[] = {
        {BKNumber::ofSigned('c', -1), {0xD0, 0xFF}},
        {BKNumber::ofSigned('s', -2), {0xD1, 0xFF, 0xFE}},
        {BKNumber::ofSigned('i', 1), {0xD2, 0, 0, 0, 1}},
        {BKNumber::ofSigned('l', -1), {0xD2, 0xFF, 0xFF, 0xFF, 0xFF}},
        {BKNumber::ofSigned('q', 2), {0xD3, 0, 0, 0, 0, 0, 0, 0, 2}},
        {BKNumber::ofUnsigned('C', 200), {0xCC, 200}},
        {BKNumber::ofUnsigned('S', 0x1234), {0xCD, 0x12, 0x34}},
        {BKNumber::ofUnsigned('I', 0xDEADBEEF), {0xCE, 0xDE, 0xAD, 0xBE, 0xEF}},
        {BKNumber::ofUnsigned('L', 7), {0xCE, 0, 0, 0, 7}},
        {BKNumber::ofUnsigned('Q', UINT64_MAX),
         {0xCF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {BKNumber::ofFloating('f', 1.5), {0xCA, 0x3F, 0xC0, 0x00, 0x00}},
        {BKNumber::ofFloating('d', -2.0), {0xCB, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {BKNumber::ofSigned('v', 0), {0xC0}},
        {BKNumber::ofSigned('x', 42), {0xA2, '4', '2'}},  // unknown encodings: the string value
    };
    for (const Case& c : cases) {
        BKMessagePack packer;
        Bytes packed = packArray({BKValue::number(c.number)});
        // Skips the 0x91 of the enclosing array.
        EXPECT_EQ(Bytes(packed.begin() + 1, packed.end()), c.expected) << c.number.type;
    }
}

TEST(BKMessagePack, KindsInDispatchOrder) {
    Bytes prepacked{0x92, 0xC0, 0xC0};
    // Prepacked bytes are copied as they are: 92 C0 C0 is itself an array, yet counts as one of
    // the three elements in 0x93. Plain data gets a string header, and the object is packed as its
    // text.
    Bytes packed = packArray({BKValue::msgPackData(prepacked), BKValue::data({1, 2}),
                              BKValue::object("NSDate", "2026")});
    EXPECT_EQ(packed, (Bytes{0x93, 0x92, 0xC0, 0xC0, 0xA2, 1, 2, 0xA4, '2', '0', '2', '6'}));
}

TEST(BKPackBuffer, GrowsByHalfAgainOfWhatItNeeds) {
    BKPackBuffer b;
    ASSERT_TRUE(b.begin(5));
    EXPECT_EQ(b.capacity, 5u);
    ASSERT_TRUE(BKPackAppend(b, "abcde", 5));  // exactly full: no growth
    EXPECT_EQ(b.capacity, 5u);
    ASSERT_TRUE(BKPackAppend(b, "f", 1));
    EXPECT_EQ(b.capacity, 9u);  // (5 + 1) × 1.5
    ASSERT_TRUE(BKPackAppend(b, "ghi", 3));
    EXPECT_EQ(b.capacity, 9u);
    ASSERT_TRUE(BKPackAppend(b, "0123456", 7));
    EXPECT_EQ(b.capacity, 24u);  // (9 + 7) × 1.5
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.start), b.position), "abcdefghi0123456");

    // A growth the platform cannot express fails cleanly and releases the buffer.
    EXPECT_FALSE(b.reserve(UINT64_MAX - 4));
    // The sixteen bytes already appended are lost with the failed growth, so a caller cannot carry
    // on with what it had.
    EXPECT_EQ(b.start, nullptr);
    EXPECT_EQ(b.position, 0u);
}

TEST(BKFileDescriptorPack, WritesHeadersStringsAndIntegers) {
    MemFile f;
    ASSERT_TRUE(BKWriteMapHeader(f.fd, 2));
    ASSERT_TRUE(BKWriteArrayHeader(f.fd, 70000));
    ASSERT_TRUE(BKWriteRaw(f.fd, "hi", 2));
    ASSERT_TRUE(BKWriteUInt32(f.fd, 0x01020304));
    ASSERT_TRUE(BKWriteRaw(f.fd, std::string(20, 'z').data(), 20));
    // The calls write one after another at the descriptor's offset, so their output forms one
    // stream. The two strings show both header forms: A2 for two bytes, DA 00 14 for twenty.
    Bytes expected{0x82, 0xDD, 0x00, 0x01, 0x11, 0x70, 0xA2, 'h', 'i',
                   0xCE, 1,    2,    3,    4,    0xDA, 0,    20};
    expected.insert(expected.end(), 20, 'z');
    EXPECT_EQ(f.contents(), expected);

    EXPECT_FALSE(BKWriteMapHeader(-1, 1));
    EXPECT_FALSE(BKWriteArrayHeader(-1, 1));
    EXPECT_FALSE(BKWriteRaw(-1, "x", 1));
    EXPECT_FALSE(BKWriteUInt32(-1, 1));
}

TEST(BKFileDescriptorPack, StringReaderBounds) {
    MemFile f;
    char buffer[64];
    // The one-byte form is read up to 31 bytes, although the writers stop at 15.
    Bytes fix31{0xBF};
    fix31.insert(fix31.end(), 31, 'a');
    f.rewrite(fix31);
    EXPECT_EQ(BKReadString(f.fd, buffer, sizeof buffer), 31);
    // Building a string from the bare buffer relies on the reader adding a terminating zero, which
    // the returned length does not count.
    EXPECT_EQ(std::string(buffer), std::string(31, 'a'));

    Bytes raw60{0xDA, 0x00, 60};
    raw60.insert(raw60.end(), 60, 'b');
    f.rewrite(raw60);
    char small[50];
    // Filled with a non-zero byte so that the clearing can be seen.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(BKReadString(f.fd, small, sizeof small), -1);
    EXPECT_EQ(small[0], 0);  // cleared before the length check

    f.rewrite(Bytes{0xDB, 0, 0, 0, 3, 'x', 'y', 'z'});
    EXPECT_EQ(BKReadString(f.fd, buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "xyz");

    // 0xCE introduces an integer, so the string reader refuses it.
    f.rewrite(Bytes{0xCE, 0, 0, 0, 1});
    EXPECT_EQ(BKReadString(f.fd, buffer, sizeof buffer), -1);
    f.rewrite(Bytes{0xDA, 0});  // header cut short
    EXPECT_EQ(BKReadString(f.fd, buffer, sizeof buffer), -1);
    f.rewrite(Bytes{0xA5, 'a', 'b'});  // the file ends inside the string: the count read
    EXPECT_EQ(BKReadString(f.fd, buffer, sizeof buffer), 2);
    EXPECT_EQ(BKReadString(-1, buffer, sizeof buffer), -1);
}

TEST(BKFileDescriptorPack, UInt32Reader) {
    MemFile f;
    // Two five-byte records back to back, the second with 0x00 where the tag belongs. The result
    // is wider than 32 bits, so 0xFFFFFFFE comes back positive and -1 stays free to mean failure,
    // as at the end of the file or in a record cut short.
    f.rewrite(Bytes{0xCE, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0, 0, 0, 9});
    EXPECT_EQ(BKReadUInt32(f.fd), 0xFFFFFFFEll);
    EXPECT_EQ(BKReadUInt32(f.fd), 9);  // the type byte is not checked
    EXPECT_EQ(BKReadUInt32(f.fd), -1);
    f.rewrite(Bytes{0xCE, 1, 2});
    EXPECT_EQ(BKReadUInt32(f.fd), -1);
    EXPECT_EQ(BKReadUInt32(-1), -1);
}
