/*
 * Exercises the growable byte buffer and the pointer stack that the Markdown engine is built on.
 * The buffer cases check how capacity follows the allocation unit, what happens when content meets
 * BUFFER_MAX_ALLOC_SIZE, and how a C string is taken without changing the size. To reach the limit
 * cheaply, fill sets the content in one step, and valid_utf8 then shows whether a cut split a
 * character. The stack cases cover growth, null-filled new slots and reuse after freeing.
 */
#include "markdown/src/buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "markdown/src/stack.h"
#include "tests/markdown/src/render_helper.h"
#include "tests/markdown/src/test_buf.h"

using mdtest::TestBuf;

namespace {

// Fills a buffer with ASCII up to `size` bytes (one allocation, so the tests stay quick).
void fill(buf* b, size_t size) {
    // A failed ASSERT returns only from this helper, so the calling test goes on with the buffer's
    // size unchanged.
    ASSERT_EQ(bufgrow(b, size), 0);
    std::memset(b->data, 'x', size);
    b->size = size;
}

bool valid_utf8(const buf* b) {
    size_t i = 0;
    while (i < b->size) {
        uint8_t c = b->data[i];
        // The lead byte gives the sequence length: 0xE2 >> 4 is 14, so three bytes. A stray
        // continuation byte such as 0x82 matches no pattern and gives 0, which is rejected below.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > b->size) {
            return false;
        }
        for (size_t k = 1; k < n; ++k) {
            if ((b->data[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

}  // namespace

TEST(Buffer, GrowsInWholeUnits) {
    struct Case {
        size_t unit;
        size_t first;
        size_t second;
        size_t expected;
    };
    const Case cases[] = {
        {64, 65, 0, 128},                         // one unit is not enough for 65 bytes
        {64, 64, 0, 64},                          // exactly one unit
        {64, 1, 0, 64},                           // the smallest request still takes a whole unit
        {256, 300, 0, 512}, {64, 128, 129, 192},  // small buffers grow by one unit at a time
        {10, 5, 0, 10},
    };
    for (const Case& c : cases) {
        TestBuf b(c.unit);
        ASSERT_EQ(bufgrow(b, c.first), 0);
        // A zero second request means one call only. For {64, 128, 129} the first call gives two
        // units, and the extra byte then forces a third, 192.
        if (c.second) {
            ASSERT_EQ(bufgrow(b, c.second), 0);
        }
        EXPECT_EQ(b->asize, c.expected) << "unit " << c.unit << " to " << c.first;
        EXPECT_EQ(b->asize % c.unit, 0u);
        EXPECT_EQ(b->size, 0u);
    }
}

TEST(Buffer, LongRunsOfAppendsReallocateRarely) {
    TestBuf b(64);
    size_t reallocations = 0;
    size_t last = 0;
    for (int i = 0; i < 100000; ++i) {
        bufputc(b, 'a');
        // Each capacity change counts, the first allocation included. Growing by one 64-byte unit
        // each time would take 1,563 steps for 100,000 bytes, so staying under 40 needs steps that
        // grow with the buffer.
        if (b->asize != last) {
            reallocations++;
            last = b->asize;
        }
    }
    EXPECT_EQ(b->size, 100000u);
    EXPECT_LT(reallocations, 40u);
}

TEST(Buffer, SizeLimit) {
    TestBuf b(64);
    bufputs(b, "keep");
    // One byte over the limit is refused and the content survives; the limit itself is still
    // allowed.
    EXPECT_EQ(bufgrow(b, BUFFER_MAX_ALLOC_SIZE + 1), -1);
    EXPECT_EQ(b.str(), "keep");
    EXPECT_EQ(bufgrow(b, BUFFER_MAX_ALLOC_SIZE), 0);
    EXPECT_EQ(b->asize, BUFFER_MAX_ALLOC_SIZE);
    EXPECT_EQ(b.str(), "keep");
}

TEST(Buffer, OutputAtTheLimitIsCutOnACharacterBoundary) {
    // "a" then the three bytes of the euro sign, appended two bytes short of the limit.
    const std::string euro = "a\xE2\x82\xAC";
    struct Case {
        size_t room;
        size_t appended;
    };
    // With room for 2 or 3 bytes, only part of the euro sign would fit, so just the "a" is kept.
    // Room for 4 takes the whole string.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 4}};
    for (const Case& c : cases) {
        TestBuf b(256);
        fill(b, BUFFER_MAX_ALLOC_SIZE - c.room);
        bufput(b, euro.data(), euro.size());
        EXPECT_EQ(b->size, BUFFER_MAX_ALLOC_SIZE - c.room + c.appended) << "room " << c.room;
        EXPECT_TRUE(valid_utf8(b)) << "room " << c.room;
        EXPECT_LE(b->size, BUFFER_MAX_ALLOC_SIZE);
    }
}

TEST(Buffer, FullBufferStillTerminates) {
    TestBuf b(64);
    fill(b, BUFFER_MAX_ALLOC_SIZE);
    bufputc(b, 'y');
    EXPECT_EQ(b->size, BUFFER_MAX_ALLOC_SIZE);
    const char* s = bufcstr(b);
    ASSERT_NE(s, nullptr);
    // The terminator sits one byte past the largest content, so the allocation must be able to
    // exceed the content limit by that byte.
    EXPECT_EQ(s[BUFFER_MAX_ALLOC_SIZE], '\0');
    EXPECT_EQ(b->size, BUFFER_MAX_ALLOC_SIZE);
    bufputc(b, 'z');  // the terminator's byte never becomes room for content
    EXPECT_EQ(b->size, BUFFER_MAX_ALLOC_SIZE);
}

TEST(Buffer, PrintfAppendsOrLeavesTheBufferAlone) {
    TestBuf b(4);
    bufprintf(b, "<h%d id=\"toc_%d\">", 2, 17);
    EXPECT_EQ(b.str(), "<h2 id=\"toc_17\">");
    bufprintf(b, "%s", std::string(1000, 'q').c_str());  // longer than the free space
    EXPECT_EQ(b->size, 16u + 1000u);

    TestBuf full(64);
    fill(full, BUFFER_MAX_ALLOC_SIZE - 3);
    // Formatted output is all or nothing, unlike bufput, which keeps the part that fits. Six
    // digits do not fit in 3 bytes; the two digits of 12 do.
    bufprintf(full, "%d", 123456);  // does not fit: nothing, not a partial number
    EXPECT_EQ(full->size, BUFFER_MAX_ALLOC_SIZE - 3);
    bufprintf(full, "%d", 12);
    EXPECT_EQ(full->size, BUFFER_MAX_ALLOC_SIZE - 1);
}

TEST(Buffer, CStringOfAnEmptyBuffer) {
    TestBuf b(64);
    const char* s = bufcstr(b);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[0], '\0');
    EXPECT_EQ(b->size, 0u);
    // An empty buffer has to get storage for the terminator, though its size stays 0. The next
    // append therefore overwrites that terminator.
    EXPECT_GE(b->asize, 1u);
    bufputs(b, "abc");
    EXPECT_STREQ(bufcstr(b), "abc");
    EXPECT_EQ(b->size, 3u);
}

TEST(Buffer, Prefix) {
    struct Case {
        const char* content;
        const char* prefix;
        int expected;
    };
    const Case cases[] = {
        {"mailto:a@b.c", "mailto:", 0},
        {"mail", "mailto:", 0},  // the buffer is a prefix of the string
        {"", "mailto:", 0},
        {"mailbox", "mailto:", 'b' - 't'},
        {"Mailto:", "mailto:", 'M' - 'm'},
        {"abc", "", 0},
    };
    for (const Case& c : cases) {
        TestBuf b(16);
        bufputs(b, c.content);
        // The comparison ends without a difference when either side runs out. Otherwise the result
        // is the buffer's byte minus the prefix's: 'b' - 't' is -18.
        EXPECT_EQ(bufprefix(b, c.prefix), c.expected) << c.content << " / " << c.prefix;
    }
}

TEST(Buffer, ReleaseIgnoresNull) {
    bufrelease(nullptr);
    // The engine relies on it: a redefined reference without a title releases a null title.
    mdtest::Renderer renderer;
    EXPECT_EQ(renderer.html("[a]: http://one\n[a]: http://two \"T\"\n\n[x][a]"),
              "<p><a href=\"http://two\" title=\"T\">x</a></p>\n");
    EXPECT_EQ(renderer.html("[a]: http://one \"T\"\n[a]: http://two\n\n[x][a]"),
              "<p><a href=\"http://two\">x</a></p>\n");
}

TEST(BufferDeathTest, WritingToAViewStops) {
    // The statement runs in a child process, so the abort does not end the test run. The pointer
    // is valid here, so it is the view's zero unit that trips the check.
    EXPECT_DEATH(
        {
            buf v = bufview(nullptr, 0);
            bufputc(&v, 'a');
        },
        "Invalid parameter not satisfying: ob && ob->unit");
}

TEST(Stack, GrowsAndPushes) {
    stack st;
    ASSERT_EQ(stack_init(&st, 0), 0);
    // Asking for 0 slots gives the default of 8, so the 20 pushes below have to grow the stack.
    EXPECT_EQ(st.asize, 8u);
    EXPECT_EQ(st.size, 0u);
    int items[20];
    for (int& item : items) {
        ASSERT_EQ(stack_push(&st, &item), 0);
    }
    EXPECT_EQ(st.size, 20u);
    EXPECT_GE(st.asize, 20u);
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(st.item[i], &items[i]);
    }
    for (size_t i = 20; i < st.asize; ++i) {
        EXPECT_EQ(st.item[i], nullptr);  // new slots start empty
    }
    stack_free(&st);
    EXPECT_EQ(st.item, nullptr);
    EXPECT_EQ(st.size, 0u);
    EXPECT_EQ(st.asize, 0u);
    // A freed stack can take items again.
    ASSERT_EQ(stack_push(&st, &items[0]), 0);
    EXPECT_EQ(st.size, 1u);
    stack_free(&st);
}

TEST(Stack, InitialSlotsAndGrowth) {
    stack st;
    ASSERT_EQ(stack_init(&st, 4), 0);
    EXPECT_EQ(st.asize, 4u);
    ASSERT_EQ(stack_grow(&st, 2), 0);  // never shrinks
    EXPECT_EQ(st.asize, 4u);
    ASSERT_EQ(stack_grow(&st, 16), 0);
    EXPECT_EQ(st.asize, 16u);
    stack_free(&st);
}
