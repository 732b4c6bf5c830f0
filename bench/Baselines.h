// The Markdown engine on the entry path as a bare baseline for the benchmarks; the median of a
// run's timings; and the one ratio line each benchmark prints.
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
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
    ~EntryEngine() {
        sd_markdown_free(md_);
        bufrelease(html_);
        bufrelease(page_);
    }
    EntryEngine(const EntryEngine&) = delete;
    EntryEngine& operator=(const EntryEngine&) = delete;

    // The size of the HTML made of `text` by the engine alone, without smart punctuation.
    size_t renderMarkdown(const std::string& text) {
        html_->size = 0;
        sd_markdown_render(html_, reinterpret_cast<const uint8_t*>(text.data()), text.size(), md_);
        return html_->size;
    }

    // The size of the page made of `text`: the engine, then smart punctuation.
    size_t render(const std::string& text) {
        renderMarkdown(text);
        page_->size = 0;
        smart_punctuation(page_, html_->data, html_->size);
        return page_->size;
    }

  private:
    sd_callbacks callbacks_;
    html_renderopt options_;
    sd_markdown* md_;
    // Output buffers kept from one render to the next, as the entry path's renderer keeps them.
    buf* html_ = bufnew(64);
    buf* page_ = bufnew(64);
};

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The 1, 5 and 15 minute load averages, as the kernel reports them.
inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The one line a benchmark's goal is read from: medians over interleaved rounds of the work and
// of the bare work its goal names, their ratio and the load the machine was under.
inline void printRatio(const std::string& what, const std::vector<double>& workMs,
                       const std::vector<double>& bareMs, const std::string& bareName) {
    const double work = median(workMs), bare = median(bareMs);
    std::printf("RATIO %s: %.2fx (median of %zu rounds: %.3f ms against %s %.3f ms; load %s)\n",
                what.c_str(), bare > 0 ? work / bare : 0.0, workMs.size(), work, bareName.c_str(),
                bare, loadAverage().c_str());
    std::fflush(stdout);
}

}  // namespace vlbench
