/*
 * Checks the session log on disk by appending packed entries, joining the files and reading the
 * result back. Entries collect in a ".ulog" behind a five-byte header with their count; each full
 * 65,536 bytes of them move to the ".zlog" as one zlib stream, and joining turns both into a
 * single ".log". The tests cover the boundary between the files, damaged or unwritable files,
 * several threads, and a process killed in mid-write. The last tests turn to BKMsgPackReader
 * itself, since the others rely on it to judge the log.
 */
#include "libBetaKit/BKSessionLog.h"

#include <gtest/gtest.h>

#include <zlib.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/fakes/BKMsgPackReader.h"
#include "tests/support/TempContainer.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// A file that does not exist reads as empty, which countOnDisk() relies on while the logging
// process has yet to create it.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is closed at the end of the statement and the bytes are in the
// file before the next line runs. Earlier contents are replaced.
void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Bytes entry(const std::string& message, uint32_t time = 1700000000) {
    return BKPackLogEntry(message, time).value();
}

// Byte 0 is the array marker 0xDD and the next four are the count, highest byte first: DD 00 00 01
// 00 means 256. The file must hold at least five bytes.
uint32_t headerCount(const Bytes& file) {
    return uint32_t{file[1]} << 24 | uint32_t{file[2]} << 16 | uint32_t{file[3]} << 8 | file[4];
}

// Inflates the concatenated zlib streams of a ".zlog"; answers each stream's output.
std::vector<Bytes> inflateAll(const Bytes& zlog) {
    std::vector<Bytes> streams;
    size_t offset = 0;
    while (offset < zlog.size()) {
        z_stream zs{};
        EXPECT_EQ(inflateInit(&zs), Z_OK);
        zs.next_in = const_cast<uint8_t*>(zlog.data() + offset);
        zs.avail_in = static_cast<uInt>(zlog.size() - offset);
        // A mebibyte is far more than the 65,536 bytes of a segment, so a single inflate call can
        // finish the whole stream.
        Bytes out(1 << 20);
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        int rc = inflate(&zs, Z_FINISH);
        EXPECT_EQ(rc, Z_STREAM_END);
        out.resize(zs.total_out);
        // zlib reports how much input this stream used, and the next stream begins right there.
        offset += zs.total_in;
        inflateEnd(&zs);
        streams.push_back(out);
        // Without this stop, a broken stream that used no input would leave the offset where it
        // was and the loop would never end.
        if (rc != Z_STREAM_END) {
            break;
        }
    }
    return streams;
}

class BKSessionLogTest : public ::testing::Test {
  protected:
    vltest::TempContainer container;
    std::string base = container.rootPath() + "/session-1";
    std::string ulog = base + ".ulog", zlog = base + ".zlog", log = base + ".log";

    void append(const Bytes& e) { ASSERT_EQ(BKAppendLogEntry(e.data(), e.size(), base), 0); }

    // Appends entries of `size` bytes until `total` entry bytes are written; answers them.
    std::vector<std::string> fill(size_t total, size_t size) {
        std::vector<std::string> messages;
        // Stops at the first entry that reaches or passes the total, so more may be written than
        // asked: fill(70000, 400) ends exactly at 175 entries, while 201,608 bytes in steps of 300
        // take 673 entries, or 201,900 bytes.
        for (size_t written = 0; written < total;) {
            std::string m = "line " + std::to_string(messages.size()) + " ";
            // `size` has to exceed the "line N " prefix by at least 22, or the subtraction wraps
            // round.
            m += std::string(size - m.size() - 22, 'x');  // 22 bytes of map, keys and headers
            Bytes e = entry(m);
            EXPECT_EQ(e.size(), size);
            append(e);
            written += e.size();
            messages.push_back(m);
        }
        return messages;
    }

    std::vector<vlfake::BKLogEntryRecord> readJoinedLog() {
        BKMergeSessionLog(base);
        EXPECT_FALSE(fs::exists(ulog));
        EXPECT_FALSE(fs::exists(zlog));
        Bytes joined = readFile(log);
        std::string error;
        auto records = vlfake::BKMsgPackReader::readLog(joined.data(), joined.size(), &error);
        EXPECT_TRUE(records) << error;
        return records.value_or(std::vector<vlfake::BKLogEntryRecord>{});
    }
};

}  // namespace

TEST_F(BKSessionLogTest, FirstEntryCreatesTheHeader) {
    Bytes e = entry("BetaKit: Started Session", 42);
    append(e);
    Bytes file = readFile(ulog);
    Bytes expected{0xDD, 0, 0, 0, 1};
    expected.insert(expected.end(), e.begin(), e.end());
    EXPECT_EQ(file, expected);
    // The map byte, the key "Message" with its header, a three-byte header for the text, the 24
    // characters, the key "Time" and the five-byte time add up to 46. Without the text that leaves
    // the 22 bytes that fill() subtracts.
    EXPECT_EQ(e.size(), 1u + 8 + 3 + 24 + 5 + 5);
    EXPECT_EQ(Bytes(e.end() - 5, e.end()), (Bytes{0xCE, 0, 0, 0, 42}));
    EXPECT_FALSE(fs::exists(zlog));
}

TEST_F(BKSessionLogTest, ExactSegmentIsCompressedWhole) {
    fill(65536, 256);  // 256 entries of 256 bytes end exactly on the boundary
    // Only the header is left, yet it still says 256: the count covers the whole log, compressed
    // entries included, and does not start again with each segment.
    EXPECT_EQ(readFile(ulog), (Bytes{0xDD, 0, 0, 1, 0}));
    auto streams = inflateAll(readFile(zlog));
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].size(), 65536u);
}

TEST_F(BKSessionLogTest, EntryCrossingTheBoundaryLeavesItsTail) {
    fill(255 * 256, 256);                       // 65,280 bytes
    append(entry(std::string(356 - 22, 'y')));  // 356 bytes: 100 past the boundary
    Bytes file = readFile(ulog);
    // 65,280 + 356 is 65,636, so the last entry is cut in two: 256 of its bytes complete the
    // stream and 100 stay behind the header.
    EXPECT_EQ(file.size(), 5u + 100);
    EXPECT_EQ(headerCount(file), 256u);
    EXPECT_EQ(inflateAll(readFile(zlog))[0].size(), 65536u);
}

TEST_F(BKSessionLogTest, ThreeCompactionsReadBackAsTheOriginalEntries) {
    // 65,536 is no multiple of 300, so the segments cut through entries. The first holds 218 whole
    // ones and 136 bytes of the next, which reads correctly only if the pieces are joined in order
    // without a gap.
    std::vector<std::string> messages = fill(3 * 65536 + 5000, 300);
    auto streams = inflateAll(readFile(zlog));
    ASSERT_EQ(streams.size(), 3u);
    for (const Bytes& s : streams) {
        EXPECT_EQ(s.size(), 65536u);
    }
    auto records = readJoinedLog();
    ASSERT_EQ(records.size(), messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(records[i].message, messages[i]);
        EXPECT_EQ(records[i].time, 1700000000u);
    }
}

TEST_F(BKSessionLogTest, ACompressedLogInsideABodyReadsAsItsEntries) {
    std::vector<std::string> messages = fill(2 * 65536 + 3000, 300);  // two streams, then plain
    BKMergeSessionLog(base);
    Bytes joined = readFile(log);
    // As a session's end carries it: the file's bytes as the value, a key after it.
    Bytes body{0x82, 0xA3, 'l', 'o', 'g'};
    // The log file is a complete MessagePack array, header included, so its bytes can serve as a
    // map value unchanged. The key after it shows that the reader stops exactly where the log
    // ends.
    body.insert(body.end(), joined.begin(), joined.end());
    Bytes after{0xA5, 'a', 'f', 't', 'e', 'r', 0xA2, 'o', 'k'};
    body.insert(body.end(), after.begin(), after.end());
    std::string error;
    auto map = vlfake::BKMsgPackReader::read(body.data(), body.size(), &error);
    ASSERT_TRUE(map) << error;
    const vlfake::BKMsgPackItem& entries = *map->find("log");
    ASSERT_EQ(entries.elements.size(), messages.size());
    for (size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(entries.elements[i].find("Message")->raw, messages[i]);
    EXPECT_EQ(map->find("after")->raw, "ok");

    // The last 9 bytes are the "after" pair, so cutting 40 also takes 31 bytes from the final
    // entry.
    Bytes truncated(body.begin(), body.end() - 40);  // the last entries cut short
    EXPECT_FALSE(vlfake::BKMsgPackReader::read(truncated.data(), truncated.size()));
}

TEST_F(BKSessionLogTest, JoinLeavesAnExistingLogAndDeletesThePieces) {
    // More than one segment, so both a ".ulog" and a ".zlog" exist to be deleted.
    fill(70000, 500);
    writeFile(log, Bytes{1, 2, 3});
    BKMergeSessionLog(base);
    EXPECT_EQ(readFile(log), (Bytes{1, 2, 3}));
    EXPECT_FALSE(fs::exists(ulog));
    EXPECT_FALSE(fs::exists(zlog));
    BKMergeSessionLog(base);  // nothing left: nothing happens
    EXPECT_EQ(readFile(log), (Bytes{1, 2, 3}));
}

TEST_F(BKSessionLogTest, SentOrHeaderlessLogIsNeverJoined) {
    // The first is long enough for a header but does not begin with 0xDD; the second begins
    // correctly but is shorter than five bytes. In both cases the pieces are deleted and no ".log"
    // appears.
    for (const Bytes& ulogBytes : {Bytes{'s', 'e', 'n', 't', 0}, Bytes{0xDD, 0}}) {
        writeFile(ulog, ulogBytes);
        writeFile(zlog, Bytes{0x78, 0x9C});
        BKMergeSessionLog(base);
        EXPECT_FALSE(fs::exists(log));
        EXPECT_FALSE(fs::exists(ulog));
        EXPECT_FALSE(fs::exists(zlog));
    }
}

TEST_F(BKSessionLogTest, ShortHeaderIsReplacedAtOffsetZero) {
    // Two bytes are too few for a header. The append must write over them and count from 1, since
    // stray bytes left in front would make the log unreadable.
    writeFile(ulog, Bytes{0x42, 0x42});
    append(entry("after a torn write"));
    auto records = readJoinedLog();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "after a torn write");
}

TEST_F(BKSessionLogTest, FailedCompressionLosesNoLine) {
    fs::create_directory(zlog);  // the ".zlog" cannot be opened for appending
    std::vector<std::string> first = fill(70000, 400);
    // With nowhere to put the compressed segment, all 175 entries stay in the plain file: 70,000
    // bytes and the header.
    EXPECT_GT(readFile(ulog).size(), 70000u);
    fs::remove(zlog);
    std::vector<std::string> second = fill(140000, 400);
    // Once the ".zlog" can be written, the backlog is compressed too. Both fills make 210,000
    // bytes, or three full segments with 13,392 bytes left over, well below the limit checked
    // here.
    EXPECT_LT(readFile(ulog).size(), 65536u + 5);
    auto records = readJoinedLog();
    ASSERT_EQ(records.size(), first.size() + second.size());
    EXPECT_EQ(records.front().message, first.front());
    EXPECT_EQ(records.back().message, second.back());
}

TEST_F(BKSessionLogTest, UnopenableLogAnswersTheSystemError) {
    Bytes e = entry("x");
    EXPECT_EQ(BKAppendLogEntry(e.data(), e.size(), container.rootPath() + "/missing/dir/s"),
              ENOENT);
}

TEST_F(BKSessionLogTest, ConcurrentAppendsKeepEveryEntry) {
    constexpr int kThreads = 4, kPerThread = 1500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // Entries are about 80 bytes, so the 6,000 of them pass the segment boundary seven
            // times while the threads compete.
            for (int i = 0; i < kPerThread; ++i) {
                Bytes e = entry("thread " + std::to_string(t) + " entry " + std::to_string(i) +
                                std::string(40, '.'));
                EXPECT_EQ(BKAppendLogEntry(e.data(), e.size(), base), 0);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(headerCount(readFile(ulog)), static_cast<uint32_t>(kThreads * kPerThread));
    auto records = readJoinedLog();
    ASSERT_EQ(records.size(), static_cast<size_t>(kThreads * kPerThread));
    std::set<std::string> unique;
    for (const auto& r : records) {
        unique.insert(r.message);
    }
    // With the total already matched, distinct messages show that no entry was written twice in
    // place of a lost one.
    EXPECT_EQ(unique.size(), records.size());
}

// The entry count in a ".ulog" header, or 0 while it has none.
uint32_t countOnDisk(const std::string& path) {
    Bytes file = readFile(path);
    // The logging process may not have written the header yet, and headerCount() reads up to byte
    // 4.
    return file.size() >= 5 ? headerCount(file) : 0;
}

TEST_F(BKSessionLogTest, AProcessKilledWhileLoggingLeavesALogThatReads) {
    for (uint32_t round = 0; round < 12; ++round) {
        // The ".log" has to go as well: joining leaves an existing one alone, so every later round
        // would be reading the first round's result.
        fs::remove(ulog);
        fs::remove(zlog);
        fs::remove(log);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop and so never returns into the test framework. Text
            // lengths run from 0 to 299 extra characters, which shifts where entries meet the
            // boundary.
            for (uint32_t i = 0;; ++i) {
                Bytes e = entry("entry " + std::to_string(i) + std::string(i % 300, 'k'));
                BKAppendLogEntry(e.data(), e.size(), base);
            }
        }
        // Killed at a different point each round; later rounds are past segment boundaries.
        uint32_t target = 40 + round * 397;
        while (countOnDisk(ulog) < target) {
            std::this_thread::yield();
        }
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting makes sure that the child is gone before the files are joined, so nothing is
        // still being written to them.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        BKMergeSessionLog(base);
        Bytes joined = readFile(log);
        ASSERT_GE(joined.size(), 5u);
        std::string error;
        // The bare entry bytes are taken instead of readLog() because a killed writer may leave
        // one more entry than the header counts, perhaps only in part. The loop below counts the
        // entries that are whole.
        auto bytes = vlfake::BKMsgPackReader::logEntryBytes(joined.data(), joined.size(), &error);
        ASSERT_TRUE(bytes) << "round " << round << ": " << error;
        size_t offset = 0, complete = 0;
        const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
        while (offset < bytes->size() &&
               vlfake::BKMsgPackReader::readOne(data, bytes->size(), &offset)) {
            ++complete;
        }
        // Every announced entry is there; at most the one being written is not counted yet.
        uint32_t announced = headerCount(joined);
        EXPECT_LE(announced, complete) << "round " << round;
        EXPECT_LE(complete, announced + 1u) << "round " << round;
        EXPECT_FALSE(fs::exists(zlog + ".part")) << "round " << round;
    }
}

TEST(BKMsgPackReader, ReadsALogCompressedByAnotherZlib) {
    // Written by Python's zlib: two entries compressed (levels 9 and default), one raw.
    const char* hex =
        "dd0000000378da6b5aee9b5a5c9c989eba342db3a8b8644948666eea3906060646008fd309be789c6b5aee"
        "9b5a5c9c989ebaac3835393f2f654948666eea3906060626009a330a1482a74d657373616765a574686972"
        "64a454696d65ce00000003";
    Bytes log;
    // Two hex digits make one byte, and the string's closing zero ends the loop.
    for (size_t i = 0; hex[i]; i += 2) {
        log.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    }
    std::string error;
    auto records = vlfake::BKMsgPackReader::readLog(log.data(), log.size(), &error);
    ASSERT_TRUE(records) << error;
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ((*records)[0].message, "first");
    EXPECT_EQ((*records)[1].message, "second");
    EXPECT_EQ((*records)[2].message, "third");
    EXPECT_EQ((*records)[2].time, 3u);

    // Index 4 is the lowest byte of the count, so this turns 3 into 4 while the entries stay as
    // they are.
    log[4] = 4;  // announces an entry that is not there
    EXPECT_FALSE(vlfake::BKMsgPackReader::readLog(log.data(), log.size(), &error));
}

TEST(BKMsgPackReader, RejectsWhatTheKitNeverWrites) {
    const Bytes rejected[] = {
        {0x05},                          // positive fixnum
        {0xE0},                          // negative fixnum
        {0xC1},                          // unused code
        {0xD4, 0, 0},                    // extension
        {0xDA, 0, 5, 'a'},               // raw past the end
        {0xDD, 0xFF, 0xFF, 0xFF, 0xFF},  // count beyond the bytes
        {0x91},                          // missing element
        {0xC0, 0xC0},                    // trailing bytes
    };
    for (const Bytes& b : rejected) {
        EXPECT_FALSE(vlfake::BKMsgPackReader::read(b.data(), b.size())) << int(b[0]);
    }
    // 600 one-element arrays, each inside the one before, around a nil. The bytes are well formed,
    // so what is refused here is the depth of the nesting.
    Bytes deep(600, 0x91);
    deep.push_back(0xC0);
    EXPECT_FALSE(vlfake::BKMsgPackReader::read(deep.data(), deep.size()));
    // A map of two: "a" is the 16-bit integer FF FE, which is -2 when read as signed, and "b" is a
    // double whose leading bytes 3F F8 make 1.5.
    Bytes ok{0x82, 0xA1, 'a', 0xD1, 0xFF, 0xFE, 0xA1, 'b', 0xCB, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0};
    auto item = vlfake::BKMsgPackReader::read(ok.data(), ok.size());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->find("a")->signedValue, -2);
    EXPECT_EQ(item->find("b")->doubleValue, 1.5);
}
