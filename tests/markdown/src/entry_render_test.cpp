// The whole entry path (Markdown, then smart punctuation), the parser's life cycle, and the
// guarantees that hold for any input: balanced work buffers, plain scans and lookup tables
// agreeing, valid UTF-8 at the size limit.
#include <gtest/gtest.h>

#include <string>

#include "markdown/src/markdown.h"
#include "tests/markdown/src/corpus.h"
#include "tests/markdown/src/golden.h"

using mdtest::Golden;
using mdtest::Renderer;
using mdtest::TestBuf;

namespace {

bool valid_utf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        // The cast matters where char is signed: 0xC3 would be negative, pass the "< 0x80" test
        // and count as ASCII.
        uint8_t c = static_cast<uint8_t>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            return false;
        }
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

}  // namespace

TEST(EntryRender, MarkdownThenSmartPunctuation) {
    Renderer r;
    const Golden cases[] = {
        {"Don't say \"never\" -- really...",
         "<p>Don&rsquo;t say &ldquo;never&rdquo; &ndash; really&hellip;</p>\n"},
        {"It's 'quoted' and you're right, we'll see, I've won.",
         "<p>It&rsquo;s &lsquo;quoted&rsquo; and you&rsquo;re right, we&rsquo;ll see, "
         "I&rsquo;ve won.</p>\n"},
        {"`don't -- \"x\"` but don't",
         "<p><code>don&#39;t -- &quot;x&quot;</code> but don&rsquo;t</p>\n"},
        {"```\nit's -- code\n```", "<pre><code>it&#39;s -- code\n</code></pre>\n"},
        {"(c) 2013 -- 1/2 done", "<p>&copy; 2013 &ndash; &frac12; done</p>\n"},
        {"<span class=\"x\">it's</span>", "<p><span class=\"x\">it&rsquo;s</span></p>\n"},
        {"[it's](http://x.com/it's)", "<p><a href=\"http://x.com/it&#x27;s\">it&rsquo;s</a></p>\n"},
        {"Title line\nbody  \nmore", "<p>Title line<br>\nbody<br>\nmore</p>\n"},
    };
    for (const Golden& c : cases) {
        // The cases show where the second pass must hold back: quotes and dashes inside code and
        // tag attributes stay as they are, while the same characters in running text are replaced.
        EXPECT_EQ(r.entry(c.input), c.html) << c.input;
    }
}

TEST(EntryRender, BoldFirstLineReachesTheEngineAsRawHtml) {
    // The text renderer wraps a short first line in "<strong>" and leaves an empty line.
    Renderer r;
    EXPECT_EQ(r.entry("<strong>Title</strong>\n\nBody text"),
              "<p><strong>Title</strong></p>\n\n<p>Body text</p>\n");
}

TEST(EntryRender, ParserIsReusedAcrossRenders) {
    Renderer r;
    std::string with_refs = "[a] and x[^n]\n\n[a]: http://a.org\n[^n]: note";
    std::string first = r.html(with_refs);
    EXPECT_NE(first.find("http://a.org"), std::string::npos);
    // Definitions do not leak into the next document.
    EXPECT_EQ(r.html("[a] and x[^n]"), "<p>[a] and x[^n]</p>\n");
    // Exact equality also shows that footnote numbering starts again at 1 for each render.
    EXPECT_EQ(r.html(with_refs), first);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.html("*x*"), "<p><em>x</em></p>\n");
    }
}

TEST(EntryRender, AppendsToTheOutputBuffer) {
    Renderer r;
    TestBuf out;
    bufputs(out, "<!-- head -->");
    std::string text = "para";
    // Rendering appends to what the buffer holds, and the block puts a newline before itself
    // because the output is not empty.
    sd_markdown_render(out, mdtest::bytes(text), text.size(), r.md());
    EXPECT_EQ(out.str(), "<!-- head -->\n<p>para</p>\n");
    // A null document of length 0 adds nothing, not even a newline.
    sd_markdown_render(out, nullptr, 0, r.md());
    EXPECT_EQ(out.str(), "<!-- head -->\n<p>para</p>\n");
}

TEST(EntryRender, OutputAtTheSizeLimitStaysValidUtf8) {
    // Each "é\"" renders to 8 bytes, so the page passes the size limit and is cut.
    std::string text;
    // Each quote becomes the six bytes of "&quot;" beside the two of the letter, so 2,400,000
    // repeats would need about 19.2 million bytes.
    for (size_t i = 0; i < 2400000; ++i) {
        text += "\xC3\xA9\"";
    }
    Renderer r;
    TestBuf html;
    sd_markdown_render(html, mdtest::bytes(text), text.size(), r.md());
    EXPECT_LE(html->size, BUFFER_MAX_ALLOC_SIZE);
    // Confirms that the page really ran into the limit; otherwise the UTF-8 checks below would
    // prove nothing about the cut.
    EXPECT_GT(html->size, BUFFER_MAX_ALLOC_SIZE - 16);
    TestBuf smart;
    // The second pass starts from a page that is already cut and can itself lengthen the text, as
    // "&ldquo;" is one byte longer than "&quot;".
    smart_punctuation(smart, html->data, html->size);
    const char* page = bufcstr(smart);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(valid_utf8(smart.str()));
    EXPECT_TRUE(valid_utf8(html.str()));
    EXPECT_EQ(std::string(page, 3), "<p>");
}

TEST(EntryRender, PlainScansAndLookupTablesAgreeOnPathologicalInput) {
    Renderer r;
    // The size is kept small because the plain scans run too. At 100,000 bytes, quadratic work
    // would be roughly 1,100 times as much.
    for (const auto& [name, text] : mdtest::pathological_corpus(3000)) {
        std::string linear = r.html(text);
        EXPECT_EQ(linear, r.html(text, false)) << name;
    }
}

TEST(EntryRender, LargePathologicalInputRenders) {
    // Only the lookup tables: the plain scans are quadratic here (see bench/markdown_bench).
    Renderer r;
    for (const auto& [name, text] : mdtest::pathological_corpus(100000)) {
        std::string html = r.html(text);
        EXPECT_FALSE(html.empty()) << name;
        EXPECT_TRUE(valid_utf8(html)) << name;
    }
}

TEST(EntryRender, JournalDocument) {
    Renderer r;
    std::string doc = mdtest::journal_document(20000);
    std::string html = r.html(doc);
    EXPECT_EQ(html, r.html(doc, false));
    // Fragments are enough here, as the golden tables pin down exact output. "<hr>" can come only
    // from the "---" line, since the footnote block writes "<hr />".
    for (const char* expected :
         {"<h1>Saturday at the lake</h1>", "<em>north shore</em>", "<li>two sandwiches</li>",
          "<blockquote>", "<code>README</code>", "<a href=\"https://wiki.example.org/start\">",
          "<th align=\"center\">Mood</th>", "<a href=\"mailto:me@example.com\">",
          "<div class=\"footnotes\">", "<hr>"}) {
        EXPECT_NE(html.find(expected), std::string::npos) << expected;
    }
}

TEST(EntryRenderDeathTest, ProgrammingErrorsStop) {
    sd_callbacks callbacks{};
    // Each call breaks one half of the shared condition: here the nesting limit is 0 with valid
    // callbacks, below the callbacks are null with a valid limit.
    EXPECT_DEATH(sd_markdown_new(0, 0, &callbacks, nullptr),
                 "Invalid parameter not satisfying: max_nesting > 0 && callbacks");
    EXPECT_DEATH(sd_markdown_new(0, 16, nullptr, nullptr),
                 "Invalid parameter not satisfying: max_nesting > 0 && callbacks");
}

TEST(EntryRender, MissingCallbacksLeaveMarkupAsText) {
    // Only paragraphs: other blocks vanish, span markup and entities are copied unchanged.
    sd_callbacks callbacks{};
    // A lambda without captures converts to the plain function pointer the table needs. It writes
    // no tags, so the output is just the paragraph's text.
    callbacks.paragraph = [](buf* ob, const buf* text, void*) {
        bufput(ob, text->data, text->size);
    };
    sd_markdown* md = sd_markdown_new(0x3DF, 16, &callbacks, nullptr);
    ASSERT_NE(md, nullptr);
    TestBuf out;
    std::string text = "# h\n\n*a* <b> &amp; [x](y)\n\n- item";
    sd_markdown_render(out, mdtest::bytes(text), text.size(), md);
    EXPECT_EQ(out.str(), "*a* <b> &amp; [x](y)");
    // Zero in both pools means that each work buffer taken during the render was given back, even
    // for blocks without a callback. This has to be read before the parser is freed.
    EXPECT_EQ(md->work_bufs[BUFFER_SPAN].size, 0u);
    EXPECT_EQ(md->work_bufs[BUFFER_BLOCK].size, 0u);
    sd_markdown_free(md);
    sd_markdown_free(nullptr);
}
