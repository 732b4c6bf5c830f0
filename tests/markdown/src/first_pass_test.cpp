// The first pass: reference and footnote definitions, tabs, line ends, byte-order mark.
#include <gtest/gtest.h>

#include "tests/markdown/src/golden.h"

using mdtest::Golden;
using mdtest::Renderer;

namespace {

const std::string kNote1 = "<div class=\"footnotes\">\n<hr />\n<ol>\n\n<li id=\"fn:1\">\n<p>";
const std::string kBack1 = " <a href=\"#fnref:1\" rev=\"footnote\">&#8617;</a></p>\n</li>\n";
const std::string kEnd = "\n</ol>\n</div>";

std::string ref(int n) {
    return "<sup id=\"fnref:" + std::to_string(n) + "\"><a href=\"#fn:" + std::to_string(n) +
           "\" rel=\"footnote\">" + std::to_string(n) + "</a></sup>";
}

std::string back(int n) {
    return " <a href=\"#fnref:" + std::to_string(n) + "\" rev=\"footnote\">&#8617;</a></p>\n";
}

}  // namespace

TEST(FirstPass, ReferenceDefinitions) {
    Renderer r;
    const Golden cases[] = {
        {"[r]: http://x.org \"Title\"\n[r] and [R]",
         "<p><a href=\"http://x.org\" title=\"Title\">r</a> and <a href=\"http://x.org\" "
         "title=\"Title\">R</a></p>\n"},
        {"[r]: <http://x.org>\n[r]", "<p><a href=\"http://x.org\">r</a></p>\n"},
        {"[r]:\n   http://x.org\n   'T'\n[r]",
         "<p><a href=\"http://x.org\" title=\"T\">r</a></p>\n"},
        {"[r]: http://x.org (Paren)\n[r]",
         "<p><a href=\"http://x.org\" title=\"Paren\">r</a></p>\n"},
        {"[r]: http://x.org\n\"Next line title\"\n[r]",
         "<p><a href=\"http://x.org\" title=\"Next line title\">r</a></p>\n"},
        // A title without its closing quote: still a definition, without a title.
        {"[r]: http://x.org \"unclosed\n[r]", "<p><a href=\"http://x.org\">r</a></p>\n"},
        {"[r]: http://x.org 'unclosed\n[r]", "<p><a href=\"http://x.org\">r</a></p>\n"},
        {"[r]: http://x.org (unclosed\n[r]", "<p><a href=\"http://x.org\">r</a></p>\n"},
        // A later definition of the same id replaces the earlier one.
        {"[r]: http://a.org\n[r]: http://b.org\n[r]", "<p><a href=\"http://b.org\">r</a></p>\n"},
        // Not definitions: they stay ordinary text.
        {"[r]: <>\n[r]", "<p>[r]: &lt;&gt;<br>\n[r]</p>\n"},
        {"[r]: http://x.org junk\n[r]",
         "<p>[r]: <a href=\"http://x.org\">http://x.org</a> junk<br>\n[r]</p>\n"},
        {"    [r]: http://x.org\n[r]",
         "<pre><code>[r]: http://x.org\n</code></pre>\n\n<p>[r]</p>\n"},
        {"[r]: \nText [r]", "<p>[r]: <br>\nText [r]</p>\n"},
    };
    mdtest::expect_golden(r, cases);
}

TEST(FirstPass, FootnoteDefinitions) {
    Renderer r;
    const Golden cases[] = {
        {"[^1]: The note.\n\nText with a note[^1].",
         "<p>Text with a note" + ref(1) + ".</p>\n" + kNote1 + "The note." + kBack1 + kEnd},
        // Numbers follow the order of first reference.
        {"Text[^b] and[^a].\n\n[^a]: A.\n\n[^b]: B.",
         "<p>Text" + ref(1) + " and" + ref(2) + ".</p>\n" + kNote1 + "B." + kBack1 +
             "\n<li id=\"fn:2\">\n<p>A." + back(2) + "</li>\n" + kEnd},
        {"Never used.\n\n[^x]: Unused.", "<p>Never used.</p>\n"},
        // Referenced only from another definition: numbered and emitted after the others.
        {"Text[^a].\n\n[^a]: Note with[^b].\n\n[^b]: Inner.",
         "<p>Text" + ref(1) + ".</p>\n" + kNote1 + "Note with" + ref(2) + "." + kBack1 +
             "\n<li id=\"fn:2\">\n<p>Inner." + back(2) + "</li>\n" + kEnd},
        // A definition line right after another one belongs to it.
        {"Text[^a][^b].\n[^a]: First\n[^b]: Second",
         "<p>Text" + ref(1) + "[^b].</p>\n" + kNote1 + "First<br>\n[^b]: Second" + kBack1 + kEnd},
        // Nothing after the colon: not a definition.
        {"Text[^e].\n\n[^e]:\n\nAfter", "<p>Text[^e].</p>\n\n<p>[^e]:</p>\n\n<p>After</p>\n"},
        {"Text[^missing] here.", "<p>Text[^missing] here.</p>\n"},
        {"[^a]:   \n    Next line content\n\nUse[^a].",
         "<p>Use" + ref(1) + ".</p>\n" + kNote1 + "Next line content" + kBack1 + kEnd},
        {"Use[^a].\n\n[^a]: Line one\n    continued\n\n    second para\n\nOutside",
         "<p>Use" + ref(1) + ".</p>\n\n<p>Outside</p>\n" + kNote1 + "Line one<br>\ncontinued" +
             back(1) + "\n<p>second para</p>\n</li>\n" + kEnd},
        // The first definition of an id wins.
        {"X[^d]\n\n[^d]: one\n\n[^d]: two",
         "<p>X" + ref(1) + "</p>\n" + kNote1 + "one" + kBack1 + kEnd},
        // A paragraph right before a definition stays apart from the one after it.
        {"Before\n[^n]: note\n\nAfter[^n]",
         "<p>Before</p>\n\n<p>After" + ref(1) + "</p>\n" + kNote1 + "note" + kBack1 + kEnd},
        {"X[^c]\r\n\r\n[^c]:\r\n  crlf note\r\n",
         "<p>X" + ref(1) + "</p>\n" + kNote1 + "crlf note" + kBack1 + kEnd},
    };
    mdtest::expect_golden(r, cases);
}

TEST(FirstPass, TabsLineEndsAndByteOrderMark) {
    Renderer r;
    const Golden cases[] = {
        {"ab\tc", "<p>ab  c</p>\n"},  // a tab after two characters: two spaces
        {"a\tb\tc", "<p>a   b   c</p>\n"},
        {"\tindented", "<pre><code>indented\n</code></pre>\n"},
        {"a\r\nb\rc\n", "<p>a<br>\nb<br>\nc</p>\n"},
        {"a\r\n\r\nb", "<p>a</p>\n\n<p>b</p>\n"},
        {"a\r", "<p>a</p>\n"},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF# Title", "<h1>Title</h1>\n"},
        {"x\xEF\xBB\xBF", "<p>x\xEF\xBB\xBF</p>\n"},  // only a leading mark is skipped
        {"", ""},
        {"\n\n  \n", ""},
    };
    mdtest::expect_golden(r, cases);
}
