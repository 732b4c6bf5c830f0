// The HTML renderer's callbacks, called directly the way the parser calls them.
#include "markdown/src/html.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/markdown/src/test_buf.h"

using mdtest::bytes;
using mdtest::TestBuf;
using mdtest::view;

namespace {

// Keeps a callback table together with the options its callbacks read. Neither member has an
// initialiser, so the html_renderer call in the constructor is what fills both. The address of
// options is what the tests hand to each callback as its last argument, so the object must stay
// alive and in place while callbacks run.
struct Renderer {
    explicit Renderer(unsigned int flags) { html_renderer(&cb, &options, flags); }
    sd_callbacks cb;
    html_renderopt options;
};

// One callback scenario. The call is a std::function so that each table row can hold a lambda
// capturing the test's local bufs by reference; those bufs must therefore still exist when the row
// is run. The name only labels a failure.
struct Case {
    const char* name;
    unsigned int flags;
    std::function<void(const sd_callbacks&, buf*, void*)> call;
    std::string expected;
};

// Builds a new renderer and an empty buffer for each case, because options carry state between
// callbacks: the header counter would otherwise run on, and the anchor case could not expect toc_0
// first. The comparison covers the whole output, so stray separators fail too.
void run(const Case& c) {
    Renderer r(c.flags);
    TestBuf out;
    c.call(r.cb, out, &r.options);
    EXPECT_EQ(out.str(), c.expected) << c.name;
}

}  // namespace

TEST(HtmlRenderer, BlockCallbacks) {
    buf code = view("x < y\n");
    // The leading dot is dropped and the three spaces shrink to one, so the class attribute
    // becomes "rb extra".
    buf lang2 = view(".rb   extra");
    buf lang1 = view("c++");
    buf para2 = view("first\nsecond");
    // The first line already ends in a break tag, so hard wrap must not put a second one before
    // the newline.
    buf para_br = view("first<br>\nsecond");
    // Two spaces, a newline and another space come before the text; the expected paragraph begins
    // directly with "lead".
    buf para_pad = view("  \n lead");
    buf blank = view(" \n ");
    buf quoted = view("<p>q</p>\n");
    // Both newlines in front go and one of the two behind is left, which gives "<div>x</div>\n".
    // With only newlines, as in the next buf, nothing is written at all.
    buf raw = view("\n\n<div>x</div>\n\n");
    buf raw_empty = view("\n\n");
    buf header = view("Title");
    buf items = view("<li>a</li>\n");
    // All three trailing newlines must go, so that the closing li tag follows "text" directly.
    buf item = view("text\n\n\n");
    buf cell = view("c");
    buf row = view("<td>c</td>\n");
    const Case cases[] = {
        {"code with a two-word language", 0,
         [&](auto& cb, buf* ob, void* o) { cb.blockcode(ob, &code, &lang2, o); },
         "<pre><code class=\"rb extra\">x &lt; y\n</code></pre>\n"},
        {"code language is escaped", 0,
         [&](auto& cb, buf* ob, void* o) { cb.blockcode(ob, &code, &lang1, o); },
         "<pre><code class=\"c++\">x &lt; y\n</code></pre>\n"},
        {"code without language", 0,
         [&](auto& cb, buf* ob, void* o) { cb.blockcode(ob, &code, nullptr, o); },
         "<pre><code>x &lt; y\n</code></pre>\n"},
        {"block separator before a second block", 0,
         [&](auto& cb, buf* ob, void* o) {
             // The rule makes the buffer non-empty, and that is what makes the blockquote put a
             // newline before itself. The result is "<hr>\n", then the empty line, then the quote;
             // a first block gets no such separator.
             cb.hrule(ob, o);
             cb.blockquote(ob, &quoted, o);
         },
         "<hr>\n\n<blockquote>\n<p>q</p>\n</blockquote>\n"},
        {"xhtml rule", HTML_USE_XHTML, [&](auto& cb, buf* ob, void* o) { cb.hrule(ob, o); },
         "<hr/>\n"},
        {"raw block loses outer newlines", 0,
         [&](auto& cb, buf* ob, void* o) { cb.blockhtml(ob, &raw, o); }, "<div>x</div>\n"},
        {"raw block of newlines only", 0,
         [&](auto& cb, buf* ob, void* o) { cb.blockhtml(ob, &raw_empty, o); }, ""},
        {"header", 0, [&](auto& cb, buf* ob, void* o) { cb.header(ob, &header, 2, o); },
         "<h2>Title</h2>\n"},
        {"numbered header anchors", HTML_TOC,
         [&](auto& cb, buf* ob, void* o) {
             // Both calls use the same options, so the counter goes on from toc_0 to toc_1. The
             // numbers follow call order and ignore the level, here 1 and then 3.
             cb.header(ob, &header, 1, o);
             cb.header(ob, &header, 3, o);
         },
         "<h1 id=\"toc_0\">Title</h1>\n\n<h3 id=\"toc_1\">Title</h3>\n"},
        {"ordered list", 0,
         [&](auto& cb, buf* ob, void* o) { cb.list(ob, &items, MD_LIST_ORDERED, o); },
         "<ol>\n<li>a</li>\n</ol>\n"},
        {"unordered list", 0, [&](auto& cb, buf* ob, void* o) { cb.list(ob, &items, 0, o); },
         "<ul>\n<li>a</li>\n</ul>\n"},
        {"list item loses trailing newlines", 0,
         [&](auto& cb, buf* ob, void* o) { cb.listitem(ob, &item, 0, o); }, "<li>text</li>\n"},
        {"paragraph", 0, [&](auto& cb, buf* ob, void* o) { cb.paragraph(ob, &para2, o); },
         "<p>first\nsecond</p>\n"},
        {"hard wrap", HTML_HARD_WRAP,
         [&](auto& cb, buf* ob, void* o) { cb.paragraph(ob, &para2, o); },
         "<p>first<br>\nsecond</p>\n"},
        {"hard wrap, xhtml", HTML_HARD_WRAP | HTML_USE_XHTML,
         [&](auto& cb, buf* ob, void* o) { cb.paragraph(ob, &para2, o); },
         "<p>first<br/>\nsecond</p>\n"},
        {"hard wrap after a line break adds none", HTML_HARD_WRAP,
         [&](auto& cb, buf* ob, void* o) { cb.paragraph(ob, &para_br, o); },
         "<p>first<br>\nsecond</p>\n"},
        {"paragraph starts at its first non-white byte", 0,
         [&](auto& cb, buf* ob, void* o) { cb.paragraph(ob, &para_pad, o); }, "<p>lead</p>\n"},
        {"blank paragraph writes nothing", 0,
         [&](auto& cb, buf* ob, void* o) { cb.paragraph(ob, &blank, o); }, ""},
        {"table", 0,
         [&](auto& cb, buf* ob, void* o) {
             // The table callback takes a finished head and body, so these are rendered first,
             // each into its own buffer and not into ob.
             TestBuf head, body;
             // The flags are combined with OR: the header bit selects th in place of td, and the
             // alignment bits add align="center".
             cb.table_cell(head, &cell, MD_TABLE_HEADER | MD_TABLE_ALIGN_CENTER, o);
             cb.table_row(body, &row, o);
             // Only the buf structs are copied here. The bytes still belong to head and body,
             // which release them at the end of the lambda, after table has read them.
             buf h = *head.get(), b = *body.get();
             cb.table(ob, &h, &b, o);
         },
         "<table><thead>\n<th align=\"center\">c</th>\n</thead><tbody>\n<tr>\n<td>c</td>\n"
         "</tr>\n</tbody></table>\n"},
        {"cell alignments", 0,
         [&](auto& cb, buf* ob, void* o) {
             // The three cells go into one buffer without separators between calls; the last one
             // passes 0 and so gets no align attribute.
             cb.table_cell(ob, &cell, MD_TABLE_ALIGN_LEFT, o);
             cb.table_cell(ob, &cell, MD_TABLE_ALIGN_RIGHT, o);
             cb.table_cell(ob, &cell, 0, o);
         },
         "<td align=\"left\">c</td>\n<td align=\"right\">c</td>\n<td>c</td>\n"},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

// Checks that a definition's back link is placed just before the first closing p tag, with the
// note number used in both the item's id and the link. The block's "<hr />" keeps its slash even
// with flags 0, where the hrule callback writes "<hr>".
TEST(HtmlRenderer, Footnotes) {
    buf one_para = view("<p>Note text.</p>\n");
    // There is no closing p tag in this content, so the back link has no place to go and is left
    // out.
    buf bare_list = view("<ul>\n<li>x</li>\n</ul>\n");
    // Two closing p tags show that the search stops at the first: "a" gets the link and "b" does
    // not.
    buf two_paras = view("<p>a</p>\n<p>b</p>\n");
    // This is an item as footnote_def would leave it; footnotes only wraps such text and adds a
    // newline after it.
    buf defs = view("\n<li id=\"fn:1\">\n</li>\n");
    const Case cases[] = {
        {"back link before the paragraph end", 0,
         [&](auto& cb, buf* ob, void* o) { cb.footnote_def(ob, &one_para, 1, o); },
         "\n<li id=\"fn:1\">\n<p>Note text. <a href=\"#fnref:1\" "
         "rev=\"footnote\">&#8617;</a></p>\n</li>\n"},
        {"content without a paragraph gets no back link", 0,
         [&](auto& cb, buf* ob, void* o) { cb.footnote_def(ob, &bare_list, 2, o); },
         "\n<li id=\"fn:2\">\n<ul>\n<li>x</li>\n</ul>\n</li>\n"},
        {"only the first paragraph", 0,
         [&](auto& cb, buf* ob, void* o) { cb.footnote_def(ob, &two_paras, 3, o); },
         "\n<li id=\"fn:3\">\n<p>a <a href=\"#fnref:3\" rev=\"footnote\">&#8617;</a></p>\n"
         "<p>b</p>\n</li>\n"},
        {"footnotes block", 0, [&](auto& cb, buf* ob, void* o) { cb.footnotes(ob, &defs, o); },
         "<div class=\"footnotes\">\n<hr />\n<ol>\n\n<li id=\"fn:1\">\n</li>\n\n</ol>\n</div>"},
        {"reference", 0,
         [&](auto& cb, buf* ob, void* o) { EXPECT_EQ(cb.footnote_ref(ob, 12, o), 1); },
         "<sup id=\"fnref:12\"><a href=\"#fn:12\" rel=\"footnote\">12</a></sup>"},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

// Shows which inputs count as rendered already. The content of emphasis and links passes through
// unchanged, so "a & b" keeps its bare ampersand, while code spans, normal text and image alt text
// are escaped to "a &amp; b".
TEST(HtmlRenderer, SpanCallbacks) {
    buf text = view("a & b");
    // A buf of size zero, used next to null pointers because the callbacks must treat both as no
    // content.
    buf empty = view("");
    // The apostrophe and the space tell two escapers apart: the href gets &#x27; and %20, while
    // the visible text of an autolink gets &#39; and keeps its space.
    buf url = view("http://example.com/it's here");
    buf title = view("T \"q\"");
    buf js = view("javascript:alert(1)");
    // It has no scheme. The e-mail type puts "mailto:" in the href only, and the link is accepted
    // even under HTML_SAFELINK.
    buf mail = view("me@example.com");
    buf mailto = view("mailto:me@example.com");
    buf span_tag = view("<span class=\"x\">");
    buf style = view("<style>");
    buf a_tag = view("</a>");
    // The capitals check that the image filter ignores case when it drops the tag, and that a tag
    // let through is written as it came.
    buf img_tag = view("<IMG src=x>");
    const Case cases[] = {
        {"code span", 0, [&](auto& cb, buf* ob, void* o) { cb.codespan(ob, &text, o); },
         "<code>a &amp; b</code>"},
        {"empty code span", 0, [&](auto& cb, buf* ob, void* o) { cb.codespan(ob, nullptr, o); },
         "<code></code>"},
        {"emphasis kinds", 0,
         [&](auto& cb, buf* ob, void* o) {
             cb.emphasis(ob, &text, o);
             cb.double_emphasis(ob, &text, o);
             cb.triple_emphasis(ob, &text, o);
             cb.strikethrough(ob, &text, o);
             cb.superscript(ob, &text, o);
         },
         "<em>a & b</em><strong>a & b</strong><strong><em>a & b</em></strong><del>a & b</del>"
         "<sup>a & b</sup>"},
        {"empty content renders nothing", 0,
         [&](auto& cb, buf* ob, void* o) {
             // A callback that declines returns 0 and must leave the buffer alone; the empty
             // expected string of this case checks the second half for all five calls.
             EXPECT_EQ(cb.emphasis(ob, &empty, o), 0);
             EXPECT_EQ(cb.double_emphasis(ob, nullptr, o), 0);
             EXPECT_EQ(cb.triple_emphasis(ob, &empty, o), 0);
             EXPECT_EQ(cb.strikethrough(ob, &empty, o), 0);
             EXPECT_EQ(cb.superscript(ob, &empty, o), 0);
         },
         ""},
        {"link with title", 0,
         [&](auto& cb, buf* ob, void* o) { cb.link(ob, &url, &title, &text, o); },
         "<a href=\"http://example.com/it&#x27;s%20here\" title=\"T &quot;q&quot;\">a & b</a>"},
        {"link without target", 0,
         [&](auto& cb, buf* ob, void* o) { cb.link(ob, nullptr, nullptr, &text, o); },
         "<a href=\"\">a & b</a>"},
        {"unsafe link allowed without the safe flag", 0,
         [&](auto& cb, buf* ob, void* o) { cb.link(ob, &js, nullptr, &text, o); },
         "<a href=\"javascript:alert(1)\">a & b</a>"},
        {"unsafe link refused with the safe flag", HTML_SAFELINK,
         [&](auto& cb, buf* ob, void* o) { EXPECT_EQ(cb.link(ob, &js, nullptr, &text, o), 0); },
         ""},
        {"autolink", 0,
         [&](auto& cb, buf* ob, void* o) { cb.autolink(ob, &url, MD_AUTOLINK_NORMAL, o); },
         "<a href=\"http://example.com/it&#x27;s%20here\">http://example.com/it&#39;s "
         "here</a>"},
        {"e-mail autolink", HTML_SAFELINK,
         [&](auto& cb, buf* ob, void* o) { cb.autolink(ob, &mail, MD_AUTOLINK_EMAIL, o); },
         "<a href=\"mailto:me@example.com\">me@example.com</a>"},
        {"mailto shown without its scheme", 0,
         [&](auto& cb, buf* ob, void* o) { cb.autolink(ob, &mailto, MD_AUTOLINK_NORMAL, o); },
         "<a href=\"mailto:me@example.com\">me@example.com</a>"},
        {"unsafe autolink refused with the safe flag", HTML_SAFELINK,
         [&](auto& cb, buf* ob, void* o) {
             EXPECT_EQ(cb.autolink(ob, &js, MD_AUTOLINK_NORMAL, o), 0);
         },
         ""},
        {"empty autolink", 0,
         [&](auto& cb, buf* ob, void* o) {
             EXPECT_EQ(cb.autolink(ob, &empty, MD_AUTOLINK_NORMAL, o), 0);
         },
         ""},
        {"image", 0, [&](auto& cb, buf* ob, void* o) { cb.image(ob, &url, &title, &text, o); },
         "<img src=\"http://example.com/it&#x27;s%20here\" alt=\"a &amp; b\" title=\"T "
         "&quot;q&quot;\">"},
        {"xhtml image", HTML_USE_XHTML,
         [&](auto& cb, buf* ob, void* o) { cb.image(ob, &url, nullptr, nullptr, o); },
         "<img src=\"http://example.com/it&#x27;s%20here\" alt=\"\"/>"},
        {"image without link", 0,
         [&](auto& cb, buf* ob, void* o) {
             // The alt text alone is not enough: without a link the callback returns 0 and writes
             // nothing.
             EXPECT_EQ(cb.image(ob, nullptr, nullptr, &text, o), 0);
         },
         ""},
        {"line breaks", 0, [&](auto& cb, buf* ob, void* o) { cb.linebreak(ob, o); }, "<br>\n"},
        {"xhtml line breaks", HTML_USE_XHTML,
         [&](auto& cb, buf* ob, void* o) { cb.linebreak(ob, o); }, "<br/>\n"},
        {"normal text is escaped", 0,
         [&](auto& cb, buf* ob, void* o) { cb.normal_text(ob, &text, o); }, "a &amp; b"},
        {"raw span tag passes with hard wrap", HTML_HARD_WRAP,
         [&](auto& cb, buf* ob, void* o) { cb.raw_html_tag(ob, &span_tag, o); },
         "<span class=\"x\">"},
        {"escaped raw tags", HTML_ESCAPE,
         [&](auto& cb, buf* ob, void* o) { cb.raw_html_tag(ob, &span_tag, o); },
         "&lt;span class=&quot;x&quot;&gt;"},
        {"skipped raw tags", HTML_SKIP_HTML,
         [&](auto& cb, buf* ob, void* o) { EXPECT_EQ(cb.raw_html_tag(ob, &span_tag, o), 1); }, ""},
        {"style, a and img filters", HTML_SKIP_STYLE,
         [&](auto& cb, buf* ob, void* o) {
             // HTML_SKIP_STYLE removes the style tag alone, so the other two calls still write
             // their tags.
             cb.raw_html_tag(ob, &style, o);
             cb.raw_html_tag(ob, &a_tag, o);
             cb.raw_html_tag(ob, &img_tag, o);
         },
         "</a><IMG src=x>"},
        {"link and image tag filters", HTML_SKIP_LINKS | HTML_SKIP_IMAGES,
         [&](auto& cb, buf* ob, void* o) {
             // The reverse of the case before: style passes, while the link and image filters drop
             // the rest. The link tag here is a closing one, so the filter has to match both
             // forms.
             cb.raw_html_tag(ob, &style, o);
             cb.raw_html_tag(ob, &a_tag, o);
             cb.raw_html_tag(ob, &img_tag, o);
         },
         "<style>"},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

// Some flags act by emptying slots of the callback table at set-up, not by a test inside the
// callback. This checks which slots are null for which flag.
TEST(HtmlRenderer, SetUp) {
    Renderer plain(HTML_HARD_WRAP);
    EXPECT_EQ(plain.options.flags, unsigned(HTML_HARD_WRAP));
    EXPECT_EQ(plain.options.toc_data.header_count, 0);
    // The attribute hook is null after set-up, so code that wants one has to assign it after
    // html_renderer has run.
    EXPECT_EQ(plain.options.link_attributes, nullptr);
    EXPECT_EQ(plain.cb.entity, nullptr);
    EXPECT_EQ(plain.cb.doc_header, nullptr);
    EXPECT_EQ(plain.cb.doc_footer, nullptr);
    EXPECT_NE(plain.cb.image, nullptr);
    EXPECT_NE(plain.cb.link, nullptr);
    EXPECT_NE(plain.cb.autolink, nullptr);
    EXPECT_NE(plain.cb.blockhtml, nullptr);
    EXPECT_NE(plain.cb.normal_text, nullptr);

    // Each flag gets a renderer of its own, so a null slot can be traced to that flag alone.
    Renderer no_images(HTML_SKIP_IMAGES);
    EXPECT_EQ(no_images.cb.image, nullptr);
    Renderer no_links(HTML_SKIP_LINKS);
    EXPECT_EQ(no_links.cb.link, nullptr);
    EXPECT_EQ(no_links.cb.autolink, nullptr);
    Renderer no_html(HTML_SKIP_HTML);
    EXPECT_EQ(no_html.cb.blockhtml, nullptr);
    Renderer escaping(HTML_ESCAPE);
    // Escaping also removes the raw block callback but keeps the one for inline tags, because that
    // callback itself writes the escaped tag.
    EXPECT_EQ(escaping.cb.blockhtml, nullptr);
    EXPECT_NE(escaping.cb.raw_html_tag, nullptr);
}

TEST(HtmlRenderer, LinkAttributes) {
    Renderer r(0);
    // The hook's text lands between the href attribute and the closing ">" of the tag. It has to
    // bring its own leading space, or it would run into the quote before it.
    r.options.link_attributes = [](buf* ob, const buf*, void*) {
        bufputs(ob, " rel=\"nofollow\"");
    };
    buf url = view("http://x.org");
    buf text = view("x");
    TestBuf out;
    // Both link callbacks must call the hook; they append to one buffer, so a single comparison
    // covers the two.
    r.cb.link(out, &url, nullptr, &text, &r.options);
    r.cb.autolink(out, &url, MD_AUTOLINK_NORMAL, &r.options);
    EXPECT_EQ(out.str(),
              "<a href=\"http://x.org\" rel=\"nofollow\">x</a>"
              "<a href=\"http://x.org\" rel=\"nofollow\">http://x.org</a>");
}

TEST(HtmlIsTag, Table) {
    struct TagCase {
        std::string tag;
        const char* name;
        html_tag expected;
    };
    // A tag matches when the name is followed by white space or ">". Thus "<pre class" matches,
    // "<preview>" does not although it starts with the name, and the newline in "<a\nhref=x>"
    // counts as white space. Case is ignored, as "<PRE>" shows.
    const TagCase cases[] = {
        {"<pre>", "pre", HTML_TAG_OPEN},
        {"<pre class=\"x\">", "pre", HTML_TAG_OPEN},
        {"</pre>", "pre", HTML_TAG_CLOSE},
        {"<PRE>", "pre", HTML_TAG_OPEN},
        {"<preview>", "pre", HTML_TAG_NONE},
        {"<pre", "pre", HTML_TAG_NONE},  // nothing after the name
        {"<a>", "a", HTML_TAG_OPEN},
        {"<a\nhref=x>", "a", HTML_TAG_OPEN},
        {"<>", "a", HTML_TAG_NONE},
        {"<b>", "a", HTML_TAG_NONE},
        {"pre>", "pre", HTML_TAG_NONE},
        {"</", "pre", HTML_TAG_NONE},
    };
    for (const TagCase& c : cases) {
        // The length is passed separately, so short inputs such as "</" and "<>" check that the
        // comparison stops at the end of the text.
        EXPECT_EQ(html_is_tag(bytes(c.tag), c.tag.size(), c.name), c.expected) << c.tag;
    }
}
