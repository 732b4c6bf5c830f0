// Block rules, in the order the parser tries them, with the entry configuration.
#include <gtest/gtest.h>

#include "tests/markdown/src/golden.h"

using mdtest::Golden;
using mdtest::Renderer;

TEST(BlockParser, Headers) {
    Renderer r;
    // A "#" header needs one to six marks, a space and something after it. An underline turns just
    // the line above it into a header: in "First, Second, ---" the first line is split off as a
    // paragraph of its own.
    const Golden cases[] = {
        {"# Title", "<h1>Title</h1>\n"},
        {"## Two ##", "<h2>Two</h2>\n"},
        {"###### Six ######   ", "<h6>Six ######</h6>\n"},  // hashes are cut before spaces
        {"####### Seven", "<p>####### Seven</p>\n"},
        {"#NoSpace", "<p>#NoSpace</p>\n"},
        {"#", "<p>#</p>\n"},
        {"# #", ""},  // a header without text renders nothing
        {"# *Emph* `code`", "<h1><em>Emph</em> <code>code</code></h1>\n"},
        {"Text\n=====\nMore", "<h1>Text</h1>\n\n<p>More</p>\n"},
        {"First\nSecond\n---", "<p>First</p>\n\n<h2>Second</h2>\n"},
        {"Under\n--- ", "<h2>Under</h2>\n"},
        {"===", "<p>===</p>\n"},  // an underline needs a line above it
    };
    mdtest::expect_golden(r, cases);

    // Without bit 0x040 the space after the hashes is no longer required, so the text that was a
    // paragraph above becomes a header.
    Renderer no_space_rule(0x3DF & ~0x040u);
    const Golden loose[] = {{"#NoSpace", "<h1>NoSpace</h1>\n"}};
    mdtest::expect_golden(no_space_rule, loose);
}

TEST(BlockParser, RawHtmlBlocks) {
    Renderer r;
    // A block counts as raw HTML if its closing tag is found with nothing but spaces after it on
    // the line. Otherwise the opening line falls through to the paragraph rule, where its tag
    // passes as inline HTML and line ends become breaks. Tag names match in any letter case, and
    // the block's own text is copied without reading its markup.
    const Golden cases[] = {
        {"<div>\n*raw* block\n</div>\nafter", "<div>\n*raw* block\n</div>\n\n<p>after</p>\n"},
        {"<DIV class=\"x\">\ninner\n</div>  \n\nafter",
         "<DIV class=\"x\">\ninner\n</div>  \n\n<p>after</p>\n"},
        {"<div>one line</div>\ntext", "<div>one line</div>\n\n<p>text</p>\n"},
        {"<DIV>\nx\n</Div>\nafter", "<DIV>\nx\n</Div>\n\n<p>after</p>\n"},
        {"<divx>\ny", "<p><divx><br>\ny</p>\n"},
        {"<div>\n  <p>nested</p>\n  </div>\n", "<div>\n  <p>nested</p>\n  </div>\n"},
        {"<div>\nnever closed\n\ntext", "<p><div><br>\nnever closed</p>\n\n<p>text</p>\n"},
        {"<div>\n</div> trailing\n", "<p><div><br>\n</div> trailing</p>\n"},
        // "ins" and "del" close only at the start of a line.
        {"<ins>\nx </ins>\ny", "<p><ins><br>\nx </ins><br>\ny</p>\n"},
        {"<table>\n<tr><td>x</td></tr></table>\nz",
         "<table>\n<tr><td>x</td></tr></table>\n\n<p>z</p>\n"},
        {"<!-- comment -->\ntext", "<!-- comment -->\n\n<p>text</p>\n"},
        {"<!-- a\nb -->   \nc", "<!-- a\nb -->   \n\n<p>c</p>\n"},
        {"<!-- a --> x\nb", "<p>&lt;!-- a --&gt; x<br>\nb</p>\n"},
        {"<hr>\ntext", "<hr>\n\n<p>text</p>\n"},
        {"<hr class=\"x\" />\n", "<hr class=\"x\" />\n"},
        {"<span>inline</span> text", "<p><span>inline</span> text</p>\n"},
        {"<iframe src=\"v\" class=\"video_embed\"></iframe>\n",
         "<iframe src=\"v\" class=\"video_embed\"></iframe>\n"},
        // With lax spacing an HTML block ends the paragraph above it.
        {"para\n<div>\nblock\n</div>", "<p>para</p>\n\n<div>\nblock\n</div>\n"},
    };
    mdtest::expect_golden(r, cases);
}

TEST(BlockParser, RulesAndCode) {
    Renderer r;
    // A rule needs three marks, with spaces allowed between them. Either kind of fence closes the
    // other, and an open one runs to the end of the text. In the ".rb extra" case the first fence
    // is refused because two bare words follow it. The last line then opens a block that is never
    // closed, which gives the empty code element.
    const Golden cases[] = {
        {"***", "<hr>\n"},
        {" - - -", "<hr>\n"},
        {"__ _", "<hr>\n"},
        {"**", "<p>**</p>\n"},
        {"```\ncode <b>\n```", "<pre><code>code &lt;b&gt;\n</code></pre>\n"},
        {"``` {.rb extra}\nx\n```", "<pre><code class=\"rb extra\">x\n</code></pre>\n"},
        {"~~~ {  python  }\ny\n~~~", "<pre><code class=\"python\">y\n</code></pre>\n"},
        {"```ruby\nputs 1\n```", "<pre><code class=\"ruby\">puts 1\n</code></pre>\n"},
        {"``` .rb extra\nx\n```", "<p>``` .rb extra<br>\nx</p>\n\n<pre><code></code></pre>\n"},
        {"```\nunclosed\n\nstill code", "<pre><code>unclosed\n\nstill code\n</code></pre>\n"},
        {"```js\na\n\n   \nb\n~~~\nc",
         "<pre><code class=\"js\">a\n\n\nb\n</code></pre>\n\n<p>c</p>\n"},
        {"    code\n\n    more\nnot code",
         "<pre><code>code\n\nmore\n</code></pre>\n\n<p>not code</p>\n"},
        {"    a\n\n\n", "<pre><code>a\n</code></pre>\n"},
        {"text\n    not code", "<p>text<br>\n    not code</p>\n"},
    };
    mdtest::expect_golden(r, cases);
}

TEST(BlockParser, Tables) {
    Renderer r;
    // The header and its underline fix the number of columns. Surplus cells are dropped and
    // missing ones are added empty, still with their column's alignment. An underline cell needs
    // three characters, and colons count: ":--" is enough and "-" is not. If the underline fails,
    // the lines go on to the rules tried later.
    const Golden cases[] = {
        {"| a | b |\n|:--|--:|\n| 1 | 2 | extra |\n| only |\nno pipe",
         "<table><thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"right\">b</th>\n</tr>\n"
         "</thead><tbody>\n<tr>\n<td align=\"left\">1</td>\n<td align=\"right\">2</td>\n"
         "</tr>\n<tr>\n<td align=\"left\">only</td>\n<td align=\"right\"></td>\n</tr>\n"
         "</tbody></table>\n\n<p>no pipe</p>\n"},
        {"a | b\n--- | ---\n1 | 2",
         "<table><thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead><tbody>\n<tr>\n"
         "<td>1</td>\n<td>2</td>\n</tr>\n</tbody></table>\n"},
        {"|a|b|c|\n|---|:-:|---|\n|*x*|`y`|[z](u)|",
         "<table><thead>\n<tr>\n<th>a</th>\n<th align=\"center\">b</th>\n<th>c</th>\n</tr>\n"
         "</thead><tbody>\n<tr>\n<td><em>x</em></td>\n<td align=\"center\"><code>y</code></td>\n"
         "<td><a href=\"u\">z</a></td>\n</tr>\n</tbody></table>\n"},
        {"| a |\n| - |\n| 1 |", "<p>| a |<br>\n| - |<br>\n| 1 |</p>\n"},  // underline too short
        {"a | b\n--- |\n", "<p>a | b<br>\n--- |</p>\n"},                  // fewer columns described
        {"|\n---\n", "<h2>|</h2>\n"},  // no column: a setext header
    };
    mdtest::expect_golden(r, cases);
}

TEST(BlockParser, Quotes) {
    Renderer r;
    // A line without ">" still belongs to the quote if it continues a paragraph, and a blank line
    // ends the quote unless another ">" follows. The marker is removed and the rest is parsed as
    // blocks again, which is how headers, lists and deeper quotes come to stand inside.
    const Golden cases[] = {
        {"> quote\nlazy line\n\n> more",
         "<blockquote>\n<p>quote<br>\nlazy line</p>\n\n<p>more</p>\n</blockquote>\n"},
        {"> one\n\nafter", "<blockquote>\n<p>one</p>\n</blockquote>\n\n<p>after</p>\n"},
        {">no space\n   > three spaces",
         "<blockquote>\n<p>no space<br>\nthree spaces</p>\n</blockquote>\n"},
        {"> a\n> > b\n> > > c",
         "<blockquote>\n<p>a</p>\n\n<blockquote>\n<p>b</p>\n\n<blockquote>\n<p>c</p>\n"
         "</blockquote>\n</blockquote>\n</blockquote>\n"},
        {"> # Head\n> - item",
         "<blockquote>\n<h1>Head</h1>\n\n<ul>\n<li>item</li>\n</ul>\n</blockquote>\n"},
    };
    mdtest::expect_golden(r, cases);
}

TEST(BlockParser, Lists) {
    Renderer r;
    // A blank line makes an item's content a paragraph, but not for items already finished: in the
    // numbered case "one" stays bare while "two" and "three" are wrapped. A change between bullets
    // and numbers ends the list, while a change of bullet sign does not. A fence inside an item
    // keeps "- not an item" from starting a new one.
    const Golden cases[] = {
        {"- a\n- b\n- c", "<ul>\n<li>a</li>\n<li>b</li>\n<li>c</li>\n</ul>\n"},
        {"* a\n+ b\n- c", "<ul>\n<li>a</li>\n<li>b</li>\n<li>c</li>\n</ul>\n"},
        {"1. one\n2. two\n\n3. three",
         "<ol>\n<li>one</li>\n<li><p>two</p></li>\n<li><p>three</p></li>\n</ol>\n"},
        {"- a\n\n- b", "<ul>\n<li><p>a</p></li>\n<li><p>b</p></li>\n</ul>\n"},
        {"- a\n  continued\n- b", "<ul>\n<li>a\ncontinued</li>\n<li>b</li>\n</ul>\n"},
        {"- a\n    - sub1\n    - sub2\n- b",
         "<ul>\n<li>a\n\n<ul>\n<li>sub1</li>\n<li>sub2</li>\n</ul></li>\n<li>b</li>\n</ul>\n"},
        {"- a\n\n    para two\n- b",
         "<ul>\n<li><p>a</p>\n\n<p>para two</p></li>\n<li><p>b</p></li>\n</ul>\n"},
        {"- a\n\n1. new list", "<ul>\n<li>a</li>\n</ul>\n\n<ol>\n<li>new list</li>\n</ol>\n"},
        {"- a\n\nnot in list", "<ul>\n<li>a</li>\n</ul>\n\n<p>not in list</p>\n"},
        {"- a\n- - -\n- b", "<ul>\n<li>a\n- - -</li>\n<li>b</li>\n</ul>\n"},
        {"- a\n---", "<h2>- a</h2>\n"},  // a setext underline wins over the item
        {"- item\n  ```\n  - not an item\n  ```\n- next",
         "<ul>\n<li>item\n<code>\n- not an item\n</code></li>\n<li>next</li>\n</ul>\n"},
        {"1.no space", "<p>1.no space</p>\n"},
    };
    mdtest::expect_golden(r, cases);
}

TEST(BlockParser, Paragraphs) {
    Renderer r;
    // With lax spacing a bullet, fence, quote, header or rule ends a paragraph without a blank
    // line. A numbered item does not, so a line that happens to begin with a number stays in the
    // text.
    const Golden cases[] = {
        {"one\ntwo\n\nthree", "<p>one<br>\ntwo</p>\n\n<p>three</p>\n"},
        {"Para\n- list (lax)", "<p>Para</p>\n\n<ul>\n<li>list (lax)</li>\n</ul>\n"},
        {"Para\n1. ordered", "<p>Para<br>\n1. ordered</p>\n"},  // starts with a digit
        {"Para\n```\ncode\n```", "<p>Para</p>\n\n<pre><code>code\n</code></pre>\n"},
        {"Para\n> quote", "<p>Para</p>\n\n<blockquote>\n<p>quote</p>\n</blockquote>\n"},
        {"Para\n# header", "<p>Para</p>\n\n<h1>header</h1>\n"},
        {"Para\n***", "<p>Para</p>\n\n<hr>\n"},
        {"   leading spaces", "<p>leading spaces</p>\n"},
    };
    mdtest::expect_golden(r, cases);

    // Clearing bit 0x100 leaves 0x2DF. The bullet and the HTML block then need a blank line before
    // them and otherwise stay in the paragraph.
    Renderer strict(0x3DF & ~0x100u);  // without lax spacing
    const Golden not_lax[] = {
        {"Para\n- item", "<p>Para<br>\n- item</p>\n"},
        {"Para\n<div>\nx\n</div>", "<p>Para<br>\n<div><br>\nx<br>\n</div></p>\n"},
    };
    mdtest::expect_golden(strict, not_lax);
}

TEST(BlockParser, NestingLimit) {
    Renderer r;
    // quotes(3) gives "> > > x": all the levels are on one line, and each is opened by parsing
    // what is left after the marker.
    auto quotes = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) {
            text += "> ";
        }
        return text + "x";
    };
    auto count = [](const std::string& html, const std::string& what) {
        size_t n = 0;
        // The search moves on by one byte after a match. An opening tag is not found inside its
        // closing one, because the slash breaks the match.
        for (size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1)) {
            n++;
        }
        return n;
    };
    // Fifteen quote levels keep their text; at sixteen the paragraph inside is one level too
    // deep and is dropped; deeper quotes stop there.
    std::string fifteen = r.html(quotes(15));
    EXPECT_EQ(count(fifteen, "<blockquote>"), 15u);
    EXPECT_NE(fifteen.find("<p>x</p>"), std::string::npos);
    std::string sixteen = r.html(quotes(16));
    EXPECT_EQ(count(sixteen, "<blockquote>"), 16u);
    // None of the tags written here contains an "x", so looking for the bare letter is enough to
    // show that the text is gone.
    EXPECT_EQ(sixteen.find("x"), std::string::npos);
    // The seventeenth quote still writes its own tags, but nothing inside it is parsed. From there
    // on the output is the same for 17 levels and for 1000, so the depth of the input cannot drive
    // the recursion. The closing tags are counted too, because stopping early must not leave a
    // quote open.
    for (int levels : {17, 40, 1000}) {
        std::string deep = r.html(quotes(levels));
        EXPECT_EQ(count(deep, "<blockquote>"), 17u) << levels;
        EXPECT_EQ(count(deep, "</blockquote>"), 17u) << levels;
        EXPECT_EQ(deep.find("x"), std::string::npos) << levels;
    }

    // Lists nest too, each level through several work buffers.
    std::string lists;
    for (int i = 0; i < 30; ++i) {
        // Each level is indented by four more spaces than the one before, so level 2 starts after
        // 8 and level 29 after 116. The blank lines make the items hold blocks, so a nested list
        // is parsed as a block of its own.
        lists += std::string(4 * i, ' ') + "- level " + std::to_string(i) + "\n\n";
    }
    std::string html = r.html(lists);
    // Past the limit the inner text is dropped, as with quotes, yet the list tags still have to
    // balance. The outermost item has to survive and the deepest must not.
    EXPECT_EQ(count(html, "<ul>"), count(html, "</ul>"));
    EXPECT_NE(html.find("level 0"), std::string::npos);
    EXPECT_EQ(html.find("level 29"), std::string::npos);
}
