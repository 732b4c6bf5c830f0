// Inline constructs with the entry configuration.
#include <gtest/gtest.h>

#include "tests/markdown/src/golden.h"

using mdtest::Golden;
using mdtest::Renderer;

TEST(InlineParser, Emphasis) {
    Renderer r;
    // With three openers, the closer met first decides the nesting: "***a** b*" closes two and
    // puts strong inside em, while "***a* b**" closes one and puts em inside strong. Block syntax
    // is tried before inline syntax, so "* " at the start of a line makes a list, and "~~~x~~~"
    // opens a fence whose language is "x~~~". Closers inside a code span or a link are passed
    // over.
    const Golden cases[] = {
        {"snake_case_word and *emph* and _under_",
         "<p>snake_case_word and <em>emph</em> and <em>under</em></p>\n"},
        {"a*b*c and a_b_c", "<p>a*b*c and a_b_c</p>\n"},  // no intra-word emphasis
        {"x *a* y", "<p>x <em>a</em> y</p>\n"},
        {"* not emphasis*", "<ul>\n<li>not emphasis*</li>\n</ul>\n"},
        {"a * b * c", "<p>a * b * c</p>\n"},
        {"*a*b", "<p>*a*b</p>\n"},  // a single closer before a letter does not close
        {"***triple*** and ~~strike~~ and ~single~",
         "<p><strong><em>triple</em></strong> and <del>strike</del> and ~single~</p>\n"},
        {"**bold** __bold__", "<p><strong>bold</strong> <strong>bold</strong></p>\n"},
        {"**unclosed and *also", "<p>**unclosed and *also</p>\n"},
        {"*a `code*` b*", "<p><em>a <code>code*</code> b</em></p>\n"},
        {"*a [link*](x) b*", "<p><em>a <a href=\"x\">link*</a> b</em></p>\n"},
        {"*a \\* b*", "<p><em>a * b</em></p>\n"},
        {"***a** b*", "<p><em><strong>a</strong> b</em></p>\n"},
        {"***a* b**", "<p><strong><em>a</em> b</strong></p>\n"},
        {">*quoted*", "<blockquote>\n<p><em>quoted</em></p>\n</blockquote>\n"},
        {"~~~x~~~", "<pre><code class=\"x~~~\"></code></pre>\n"},
        {"a ~~b~~", "<p>a <del>b</del></p>\n"},
    };
    mdtest::expect_golden(r, cases);
}

TEST(InlineParser, CodeSpans) {
    Renderer r;
    // A span closes at the first run that reaches the length of its opener. In "x ``a` b``` c" the
    // single backtick is content, two of the last three close the span and the third is left as
    // text. In "x ````a`` b" four backticks find no closer, so two are printed and the other two
    // open the span. Spaces just inside the delimiters are trimmed, which leaves "`  `" empty.
    const Golden cases[] = {
        {"``a ` b``", "<p><code>a ` b</code></p>\n"},
        {"`` `tick` ``", "<p><code>`tick`</code></p>\n"},
        {"`a<b`", "<p><code>a&lt;b</code></p>\n"},
        {"`unclosed", "<p>`unclosed</p>\n"},
        {"`  `", "<p><code></code></p>\n"},
        {"x `a``b` y", "<p>x <code>a</code><code>b</code> y</p>\n"},
        {"x ````a`` b", "<p>x ``<code>a</code> b</p>\n"},
        {"x ``a` b``` c", "<p>x <code>a` b</code>` c</p>\n"},
    };
    mdtest::expect_golden(r, cases);
}

TEST(InlineParser, LineBreaks) {
    // With hard wrap every newline is a break already: two trailing spaces add no second one.
    Renderer wrap;
    // The third case has its spaces before a blank line, where the paragraph ends: there is no
    // newline left to turn into a break, so they stay in the output.
    const Golden wrapped[] = {
        {"line one  \nline two", "<p>line one<br>\nline two</p>\n"},
        {"line one\nline two", "<p>line one<br>\nline two</p>\n"},
        {"a   \n\nb", "<p>a   </p>\n\n<p>b</p>\n"},
        {"- item  \n  next", "<ul>\n<li>item<br>\nnext</li>\n</ul>\n"},
    };
    mdtest::expect_golden(wrap, wrapped);

    // Render flags of 0 turn hard wrap off while the extensions stay the same, so only two
    // trailing spaces make a break. One space is kept as text before the newline.
    Renderer plain(mdtest::kEntryExtensions, 0);
    const Golden unwrapped[] = {
        {"line one  \nline two", "<p>line one<br>\nline two</p>\n"},
        {"line one \nline two", "<p>line one \nline two</p>\n"},
        {"line one\nline two", "<p>line one\nline two</p>\n"},
    };
    mdtest::expect_golden(plain, unwrapped);
}

TEST(InlineParser, LinksAndImages) {
    Renderer r;
    // A quoted title counts only when its quote ends right before the closing parenthesis. In
    // "[a](x \"t\" more)" it does not, so the whole inside becomes the target and its spaces and
    // quotes are percent-encoded. Reference names ignore case, and a newline in them matches a
    // space, so "[multi\nline][]" finds "multi line". Link text is parsed for inline markup, but
    // image alt text is kept raw. A name without a definition leaves the source as text.
    const Golden cases[] = {
        {"[text](http://x.com/ \"Title\") [t2](<http://y.com> 'T') [t3]( http://z.com )",
         "<p><a href=\"http://x.com/\" title=\"Title\">text</a> <a href=\"http://y.com\" "
         "title=\"T\">t2</a> <a href=\"http://z.com\">t3</a></p>\n"},
        {"[a](b \"unclosed) c", "<p>[a](b &quot;unclosed) c</p>\n"},
        {"[a](b\\) c)", "<p><a href=\"b)%20c\">a</a></p>\n"},
        {"[a](b c)", "<p><a href=\"b%20c\">a</a></p>\n"},
        {"[a](it's here)", "<p><a href=\"it&#x27;s%20here\">a</a></p>\n"},
        {"[a](x \"t\" more)", "<p><a href=\"x%20%22t%22%20more\">a</a></p>\n"},
        {"[a] (x)", "<p><a href=\"x\">a</a></p>\n"},
        {"![img](/i.png \"T\") ![](/x.png)",
         "<p><img src=\"/i.png\" alt=\"img\" title=\"T\"> <img src=\"/x.png\" alt=\"\"></p>\n"},
        {"![no]()", "<p>![no]()</p>\n"},  // no image without a target; the "!" stays
        {"[e]()", "<p><a href=\"\">e</a></p>\n"},
        {"[outer [inner] x](u)", "<p><a href=\"u\">outer [inner] x</a></p>\n"},
        {"\\[not a link](x)", "<p>[not a link](x)</p>\n"},
        {"[a\\]b](u)", "<p><a href=\"u\">a]b</a></p>\n"},
        {"[*em* link](u)", "<p><a href=\"u\"><em>em</em> link</a></p>\n"},
        {"[shortcut]\n\n[shortcut]: http://s.com",
         "<p><a href=\"http://s.com\">shortcut</a></p>\n"},
        {"[Shortcut]\n\n[sHORTCUT]: http://s.com",
         "<p><a href=\"http://s.com\">Shortcut</a></p>\n"},
        {"[text][ID]\n\n[id]: http://i.com", "<p><a href=\"http://i.com\">text</a></p>\n"},
        {"[text] [id]\n\n[id]: http://i.com", "<p><a href=\"http://i.com\">text</a></p>\n"},
        {"[multi\nline][]\n\n[multi line]: http://m.com",
         "<p><a href=\"http://m.com\">multi<br>\nline</a></p>\n"},
        {"[multi \nline][]\n\n[multi line]: http://m.com",
         "<p><a href=\"http://m.com\">multi <br>\nline</a></p>\n"},
        {"![alt *raw*][i]\n\n[i]: /p.png \"Pic\"",
         "<p><img src=\"/p.png\" alt=\"alt *raw*\" title=\"Pic\"></p>\n"},
        {"[nodef] and [x][nodef]", "<p>[nodef] and [x][nodef]</p>\n"},
        {"[nodef]\n\n[other]: /o", "<p>[nodef]</p>\n"},
        {"[unclosed(x)", "<p>[unclosed(x)</p>\n"},
    };
    mdtest::expect_golden(r, cases);
}

TEST(InlineParser, FootnoteReferences) {
    Renderer r;
    // The number in the ids is the note's number and not a count of references, so two references
    // to one note give this same string twice.
    const std::string ref1 = "<sup id=\"fnref:1\"><a href=\"#fn:1\" rel=\"footnote\">1</a></sup>";
    // The block is written once after the document, however many references the note has.
    const std::string notes =
        "<div class=\"footnotes\">\n<hr />\n<ol>\n\n<li id=\"fn:1\">\n<p>n <a "
        "href=\"#fnref:1\" rev=\"footnote\">&#8617;</a></p>\n</li>\n\n</ol>\n</div>";
    // A definition that is never referenced prints nothing: the "[^nope]" case ends without a
    // footnotes block although "x" is defined. In "a[^]" no footnote name is found, so the caret
    // is read as a superscript of the "]".
    const Golden cases[] = {
        {"a[^x] b[^x]\n\n[^x]: n", "<p>a" + ref1 + " b" + ref1 + "</p>\n" + notes},
        {"a[^X]\n\n[^x]: n", "<p>a" + ref1 + "</p>\n" + notes},
        {"a[^nope]\n\n[^x]: n", "<p>a[^nope]</p>\n"},
        {"a[^*b*]", "<p>a[^*b*]</p>\n"},
        {"a[^]", "<p>a[<sup>]</sup></p>\n"},
    };
    mdtest::expect_golden(r, cases);
}

TEST(InlineParser, AngleBrackets) {
    Renderer r;
    const Golden cases[] = {
        {"<http://auto.com/a?b=c&d> <me@mail.com> <b>raw</b> <a href=\"x\">y</a>",
         "<p><a href=\"http://auto.com/a?b=c&amp;d\">http://auto.com/a?b=c&amp;d</a> <a "
         "href=\"mailto:me@mail.com\">me@mail.com</a> <b>raw</b> <a href=\"x\">y</a></p>\n"},
        {"<ab:c d> <1 2> < x", "<p><ab:c d> <1 2> &lt; x</p>\n"},
        {"<ab:c\\>d>", "<p><a href=\"ab:c%3Ed\">ab:c&gt;d</a></p>\n"},
        {"<a@b@c.d>", "<p><a@b@c.d></p>\n"},
        {"</p> <br/> <x", "<p></p> <br/> &lt;x</p>\n"},
        {"<span class=\"x\">s</span>", "<p><span class=\"x\">s</span></p>\n"},
    };
    mdtest::expect_golden(r, cases);
}

// Active bytes that open nothing ("<" before no name, a newline after fewer than two spaces,
// "w" inside a word, ":" without "//") stay plain text next to ones that do.
TEST(InlineParser, ActiveBytesThatOpenNothing) {
    Renderer r;
    const Golden cases[] = {
        {"a <", "<p>a &lt;</p>\n"},
        {"x</ y <-z <b>", "<p>x&lt;/ y &lt;-z <b></p>\n"},
        {"one \ntwo  \nthree", "<p>one <br>\ntwo<br>\nthree</p>\n"},
        {"awww.x.com www.y.com:8 x:y http:x",
         "<p>awww.x.com <a href=\"http://www.y.com:8\">www.y.com:8</a> x:y http:x</p>\n"},
        {"now:http://x.org", "<p>now:<a href=\"http://x.org\">http://x.org</a></p>\n"},
    };
    mdtest::expect_golden(r, cases);
}

TEST(InlineParser, EscapesEntitiesAndSuperscript) {
    Renderer r;
    // A backslash is dropped only before a character that can be escaped, so "\\a" and the one at
    // the end of the text keep theirs. "&copy" lacks its semicolon and has its ampersand escaped,
    // yet "&;" passes as it is. An empty "^()" vanishes and leaves the two spaces around it, and
    // "a^b^c" nests because superscript content is parsed again.
    const Golden cases[] = {
        {"\\a \\\\ \\* \\_ \\` \\[ \\{ \\# \\+ \\- \\. \\! \\: \\| \\& \\< \\> \\^ \\~ end\\",
         "<p>\\a \\ * _ ` [ { # + - . ! : | &amp; &lt; &gt; ^ ~ end\\</p>\n"},
        {"\\*not\\* \\\\*yes*", "<p>*not* \\*yes*</p>\n"},
        {"AT&T &amp; &#169; &copy &#x41; &;", "<p>AT&amp;T &amp; &#169; &amp;copy &#x41; &;</p>\n"},
        {"2^10 and a^(b c) and ^() end", "<p>2<sup>10</sup> and a<sup>b c</sup> and  end</p>\n"},
        {"x^ y", "<p>x^ y</p>\n"},
        {"e^(a\\)b)", "<p>e<sup>a)b</sup></p>\n"},
        {"a^(unclosed", "<p>a^(unclosed</p>\n"},
        {"a^b^c", "<p>a<sup>b<sup>c</sup></sup></p>\n"},
    };
    mdtest::expect_golden(r, cases);
}
