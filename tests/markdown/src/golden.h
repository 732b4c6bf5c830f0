// Golden tables: Markdown input and the exact HTML the entry configuration renders.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/markdown/src/render_helper.h"

namespace mdtest {

struct Golden {
    std::string input;
    std::string html;
};

// Renders every case with the lookup tables and with the plain scans; both must give the
// expected HTML.
template <size_t N>
void expect_golden(Renderer& renderer, const Golden (&cases)[N]) {
    for (const Golden& c : cases) {
        EXPECT_EQ(renderer.html(c.input), c.html) << "input: " << c.input;
        EXPECT_EQ(renderer.html(c.input, false), c.html) << "plain scans, input: " << c.input;
    }
}

}  // namespace mdtest
