// The Markdown engine alone on the entry path (entry extensions, then smart punctuation), as a
// bare baseline for the benchmarks; and the median of a run's timings.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "markdown/src/html.h"
#include "markdown/src/markdown.h"
#include "markdown/src/smart_punctuation.h"

namespace vlbench {

class EntryEngine {
  public:
    EntryEngine() {
        html_renderer(&callbacks_, &options_, HTML_HARD_WRAP);
        md_ = sd_markdown_new(0x3DF, 16, &callbacks_, &options_);
    }
    ~EntryEngine() { sd_markdown_free(md_); }
    EntryEngine(const EntryEngine&) = delete;
    EntryEngine& operator=(const EntryEngine&) = delete;

    // The size of the page made of `text`.
    size_t render(const std::string& text) {
        buf* html = bufnew(64);
        sd_markdown_render(html, reinterpret_cast<const uint8_t*>(text.data()), text.size(), md_);
        buf* page = bufnew(64);
        smart_punctuation(page, html->data, html->size);
        size_t size = page->size;
        bufrelease(html);
        bufrelease(page);
        return size;
    }

  private:
    sd_callbacks callbacks_;
    html_renderopt options_;
    sd_markdown* md_;
};

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace vlbench
