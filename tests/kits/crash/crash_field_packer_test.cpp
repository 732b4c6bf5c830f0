// The hand-made field encoder and the buffered crash-time file, checked against protobuf-c.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kits/crash/CrashAsyncFile.h"
#include "kits/crash/CrashFieldPacker.h"
#include "pack_types.pb-c.h"

namespace {

using namespace crashkit;

// A pipe-backed writer whose output the test reads back.
struct Captured {
    // The read end stays with this struct and is closed by the destructor. The write end is handed
    // to `file` and is closed through it in finish.
    int fds[2];
    clscrash_async_file file;
    // A cap of 0 doesn't mean "refuse everything": the tests write 257 bytes with it.
    explicit Captured(std::uint64_t cap = 0) {
        EXPECT_EQ(::pipe(fds), 0);
        clscrash_async_file_init(&file, fds[1], cap);
    }
    ~Captured() { ::close(fds[0]); }
    std::string finish() {
        // Closing comes first. It sends out what is still buffered, and drain would wait forever
        // for the end of the data while the write end is open. What a test writes has to fit in
        // the pipe, as nothing reads until now.
        clscrash_async_file_close(&file);
        return drain();
    }
    std::string drain() {
        std::string out;
        char buffer[4096];
        ssize_t n;
        // One read may return just part of the data, so reading goes on until end of file, or an
        // error, ends the loop.
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, n);
        return out;
    }
    // FIONREAD asks for the number of waiting bytes without taking them, so finish can still
    // return them all.
    std::size_t pending() {  // bytes already written through to the pipe
        int available = 0;
        ::ioctl(fds[0], FIONREAD, &available);
        return static_cast<std::size_t>(available);
    }
};

// One value of every field type, with the protobuf-c field it must decode into.
struct Sample {
    // Negative values tell the encodings apart: a sint32 of -77 is zigzag-coded to 153, while a
    // plain int32 is sign-extended to 64 bits.
    std::int32_t i32 = -123456, si32 = -77, sf32 = -5, kind = 100000, big = 7;
    std::int64_t i64 = -9000000000LL, si64 = -1234567890123LL, sf64 = -42;
    // 4000000000 is above the largest int32, and the u64 value below is above the largest int64,
    // so treating either as signed would show.
    std::uint32_t u32 = 4000000000u, f32 = 0xdeadbeef, inner = 300;
    std::uint64_t u64 = 18000000000000000000ULL, f64 = 0x0102030405060708ULL;
    // 3.5 and -2.25 have exact binary forms, so the test may compare them with plain equality.
    float fl = 3.5f;
    double db = -2.25;
    bool b = true;
    const char* text = "h\xc3\xa9llo";
    // The leading zero byte would end a C string at once, so this field works only if the given
    // length is used.
    std::uint8_t raw[4] = {0, 1, 2, 255};
};

// Packs every field of `v`, checking each counting pass against its writing pass.
std::size_t packAll(clscrash_async_file* w, const Sample& v) {
    // `length` matters for the bytes row; the others pass 0. Field 16 is the first whose key needs
    // two bytes, and 536870911 is 2^29 - 1, the highest field number protobuf allows, with a
    // five-byte key.
    struct Case {
        std::uint32_t field;
        int type;
        const void* value;
        std::size_t length;
    } cases[] = {
        {1, kFieldInt32, &v.i32, 0},         {2, kFieldSInt32, &v.si32, 0},
        {3, kFieldSFixed32, &v.sf32, 0},     {4, kFieldInt64, &v.i64, 0},
        {5, kFieldSInt64, &v.si64, 0},       {6, kFieldSFixed64, &v.sf64, 0},
        {7, kFieldUInt32, &v.u32, 0},        {8, kFieldFixed32, &v.f32, 0},
        {9, kFieldUInt64, &v.u64, 0},        {10, kFieldFixed64, &v.f64, 0},
        {11, kFieldFloat, &v.fl, 0},         {12, kFieldDouble, &v.db, 0},
        {13, kFieldBool, &v.b, 0},           {14, kFieldEnum, &v.kind, 0},
        {15, kFieldString, v.text, 0},       {16, kFieldBytes, v.raw, sizeof v.raw},
        {536870911, kFieldInt32, &v.big, 0},
    };
    std::size_t counted = 0;
    for (const auto& c : cases) {
        // With a null writer the call just counts. A nested message's length stands before its
        // body, so a count that differed from the bytes written would make the message
        // undecodable.
        std::size_t dry =
            clscrash_log_writer_pack_field(nullptr, c.field, c.type, c.value, c.length);
        std::size_t wet = clscrash_log_writer_pack_field(w, c.field, c.type, c.value, c.length);
        EXPECT_EQ(dry, wet) << "field " << c.field;
        counted += wet;
    }
    // The callback must use the writer it is handed, not `w`, so that it can also serve a counting
    // pass. Here 300 takes two varint bytes, the body with its key is 3 bytes, and the two-byte
    // key of field 17 and the length byte bring the message to 6.
    return counted + clscrash_pack_message(w, 17, [&](clscrash_async_file* ww) {
               return clscrash_pack_uint32(ww, 1, v.inner);
           });
}

TEST(CrashFieldPacker, EveryTypeUnpacksWithProtobufC) {
    Captured out;
    Sample v;
    std::size_t counted = packAll(&out.file, v);
    std::string bytes = out.finish();
    EXPECT_EQ(counted, bytes.size());

    auto* m = packtest__all_types__unpack(nullptr, bytes.size(),
                                          reinterpret_cast<const std::uint8_t*>(bytes.data()));
    // Unpacking returns null for malformed bytes, so this has to hold before a field is read.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->f_int32, v.i32);
    EXPECT_EQ(m->f_sint32, v.si32);
    EXPECT_EQ(m->f_sfixed32, v.sf32);
    EXPECT_EQ(m->f_int64, v.i64);
    EXPECT_EQ(m->f_sint64, v.si64);
    EXPECT_EQ(m->f_sfixed64, v.sf64);
    EXPECT_EQ(m->f_uint32, v.u32);
    EXPECT_EQ(m->f_fixed32, v.f32);
    EXPECT_EQ(m->f_uint64, v.u64);
    EXPECT_EQ(m->f_fixed64, v.f64);
    EXPECT_EQ(m->f_float, v.fl);
    EXPECT_EQ(m->f_double, v.db);
    EXPECT_TRUE(m->f_bool);
    EXPECT_EQ(m->f_enum, PACKTEST__KIND__BIG);
    EXPECT_STREQ(m->f_string, v.text);
    ASSERT_EQ(m->f_bytes.len, sizeof v.raw);
    EXPECT_EQ(std::memcmp(m->f_bytes.data, v.raw, sizeof v.raw), 0);
    ASSERT_NE(m->f_message, nullptr);
    EXPECT_EQ(m->f_message->value, v.inner);
    EXPECT_EQ(m->f_big_number, v.big);
    // The message was allocated by unpack with the default allocator, so it is released with the
    // same null allocator.
    packtest__all_types__free_unpacked(m, nullptr);
}

TEST(CrashFieldPacker, NegativeInt32TakesTenBytesAndUnknownTypesWriteNothing) {
    std::int32_t minusOne = -1;
    // One key byte and the ten-byte sign-extended varint.
    EXPECT_EQ(clscrash_log_writer_pack_field(nullptr, 1, kFieldInt32, &minusOne), 11u);
    Captured out;
    // The key must be held back too, since a key without a value would make the decoder misread
    // what follows.
    EXPECT_EQ(clscrash_log_writer_pack_field(&out.file, 1, 17, &minusOne), 0u);
    EXPECT_EQ(out.finish().size(), 0u);
}

TEST(CrashFieldPacker, TextIsCutOnACharacterBoundary) {
    const char* text = "ab\xc3\xa9";  // "abé": the cut at 3 would split the é
    Captured out;
    // Three bytes would keep "ab" and the first half of the é, so the cut moves back to 2. The
    // output is the key 0x0a, the length 2 and "ab": 4 bytes.
    std::size_t n = clscrash_pack_text(&out.file, 1, text, 3);
    std::string bytes = out.finish();
    EXPECT_EQ(n, bytes.size());
    // The literal is split because "\x02ab" would be read as one long hex escape.
    EXPECT_EQ(bytes, std::string("\x0a\x02"
                                 "ab",
                                 4));
}

TEST(CrashAsyncFile, BuffersUpTo256BytesAndWritesLargerChunksDirectly) {
    // 256 bytes just fit and stay in the buffer; 257 can't fit and are in the pipe before any
    // flush.
    struct Case {
        std::size_t length;
        std::size_t visibleBeforeFlush;
    } cases[] = {{255, 0}, {256, 0}, {257, 257}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Captured out;
        std::string chunk(c.length, 'x');
        ASSERT_TRUE(clscrash_async_file_write(&out.file, chunk.data(), chunk.size()));
        EXPECT_EQ(out.pending(), c.visibleBeforeFlush);
        EXPECT_EQ(out.finish(), chunk);
    }
    Captured out;  // a buffered piece goes out first when the next would overflow it
    ASSERT_TRUE(clscrash_async_file_write(&out.file, "abc", 3));
    // 3 + 254 is 257, one more than the buffer holds, so "abc" is written out and the 254 bytes
    // take its place.
    std::string chunk(254, 'y');
    ASSERT_TRUE(clscrash_async_file_write(&out.file, chunk.data(), chunk.size()));
    EXPECT_EQ(out.pending(), 3u);
    EXPECT_EQ(out.finish(), "abc" + chunk);
}

TEST(CrashAsyncFile, AWritePastTheCapIsRefusedWhole) {
    Captured out(10);
    EXPECT_TRUE(clscrash_async_file_write(&out.file, "12345678", 8));
    // 8 + 3 would be 11, above the cap of 10. Nothing of "abc" is kept, so the 2 bytes after it
    // still fit and reach the cap exactly, and then even one byte is refused.
    EXPECT_FALSE(clscrash_async_file_write(&out.file, "abc", 3));
    EXPECT_TRUE(clscrash_async_file_write(&out.file, "90", 2));
    EXPECT_FALSE(clscrash_async_file_write(&out.file, "z", 1));
    EXPECT_EQ(out.finish(), "1234567890");
}

}  // namespace
