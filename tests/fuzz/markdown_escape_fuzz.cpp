// Smart punctuation and both escapers on arbitrary bytes: no crash, no read past the input,
// and the guarantees callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "markdown/src/buffer.h"
#include "markdown/src/escape.h"
#include "markdown/src/smart_punctuation.h"

namespace {

// A sequence's length comes from the top bits of its first byte: 0xC3 >> 5 is 6, so two bytes. A
// stray continuation byte such as 0x80 gives 0 and fails; empty input is valid.
bool valid_utf8(const uint8_t* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        uint8_t c = s[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Comes before the loop below, which would otherwise read past n: E2 82 alone fails here
        // because 0 + 3 > 2.
        if (len == 0 || i + len > n) {
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += len;
    }
    return true;
}

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    buf* html = bufnew(64);
    escape_html(html, data, size);
    for (size_t i = 0; i < html->size; ++i) {
        uint8_t c = html->data[i];
        require(c != '<' && c != '>' && c != '"' && c != '\'');
    }

    buf* href = bufnew(64);
    escape_href(href, data, size);
    for (size_t i = 0; i < href->size; ++i) {
        uint8_t c = href->data[i];
        // The range refuses blanks, control bytes, DEL and every byte from 0x80 up, so non-ASCII
        // input has to leave escape_href in an ASCII form.
        require(c > ' ' && c < 0x7F && c != '<' && c != '>' && c != '"' && c != '\'');
    }

    buf* smart = bufnew(64);
    smart_punctuation(smart, data, size);
    // Input that is already malformed promises nothing about the output, so it is only run.
    if (valid_utf8(data, size)) {
        require(valid_utf8(smart->data, smart->size));
    }

    // Escaped text goes through smart punctuation on every render.
    buf* both = bufnew(64);
    smart_punctuation(both, html->data, html->size);

    bufrelease(html);
    bufrelease(href);
    bufrelease(smart);
    bufrelease(both);
    return 0;
}
