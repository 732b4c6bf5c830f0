// Renders Markdown the way the entry text renderer does (extensions 0x3DF, nesting 16,
// render flags 128) and checks the parser's invariants after each render.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "markdown/src/html.h"
#include "markdown/src/markdown.h"
#include "markdown/src/parser.h"
#include "markdown/src/smart_punctuation.h"
#include "tests/markdown/src/test_buf.h"

namespace mdtest {

inline constexpr unsigned int kEntryExtensions = 0x3DF;
inline constexpr unsigned int kEntryRenderFlags = HTML_HARD_WRAP;

class Renderer {
  public:
    explicit Renderer(unsigned int extensions = kEntryExtensions,
                      unsigned int flags = kEntryRenderFlags, size_t max_nesting = 16) {
        html_renderer(&callbacks_, &options_, flags);
        md_ = sd_markdown_new(extensions, max_nesting, &callbacks_, &options_);
    }
    ~Renderer() { sd_markdown_free(md_); }
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    sd_markdown* md() const { return md_; }
    html_renderopt& options() { return options_; }

    // Markdown to HTML; with `linear` false the plain scans run instead of the lookup tables.
    std::string html(std::string_view text, bool linear = true) {
        md_->linear_scans = linear;
        TestBuf out;
        sd_markdown_render(out, bytes(text), text.size(), md_);
        EXPECT_EQ(md_->work_bufs[BUFFER_SPAN].size, 0u);
        EXPECT_EQ(md_->work_bufs[BUFFER_BLOCK].size, 0u);
        md_->linear_scans = true;
        return out.str();
    }

    // The whole entry path: Markdown, then smart punctuation.
    std::string entry(std::string_view text) {
        std::string html_text = html(text);
        TestBuf out;
        smart_punctuation(out, bytes(html_text), html_text.size());
        return out.str();
    }

  private:
    sd_callbacks callbacks_;
    html_renderopt options_;
    sd_markdown* md_;
};

}  // namespace mdtest
