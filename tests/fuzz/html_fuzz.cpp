// HTML from arbitrary bytes: the tokenizer's tokens cover the input exactly, in order, and the
// sanitizer's output, tokenized again, holds no script element, comment, event handler or
// script-carrying URL outside attributes that only hold text.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "VLCore/Text/HTMLSanitizer.h"
#include "VLCore/Text/HTMLTokenizer.h"
#include "tests/fuzz/FuzzRequire.h"

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Attributes whose values a browser shows as text and never follows as a URL.
bool isTextAttribute(std::string_view name) {
    for (std::string_view text : {"alt", "title", "value", "placeholder", "label"}) {
        if (equalsIgnoringCase(name, text)) {
            return true;
        }
    }
    return name.size() >= 5 && (equalsIgnoringCase(name.substr(0, 5), "aria-") ||
                                equalsIgnoringCase(name.substr(0, 5), "data-"));
}

void checkCoverage(std::string_view html) {
    HTMLTokenizer tokenizer(html);
    HTMLToken token;
    std::string joined;
    while (tokenizer.next(token)) {
        FUZZ_REQUIRE(!token.raw.empty());
        joined.append(token.raw);
    }
    FUZZ_REQUIRE(joined == html);
}

void checkSafe(std::string_view html) {
    HTMLTokenizer tokenizer(html);
    HTMLToken token;
    while (tokenizer.next(token)) {
        FUZZ_REQUIRE(token.kind != HTMLToken::Kind::Comment);
        if (token.kind != HTMLToken::Kind::StartTag) {
            continue;
        }
        FUZZ_REQUIRE(!equalsIgnoringCase(token.name, "script"));
        for (const HTMLAttribute& attribute : token.attributes) {
            FUZZ_REQUIRE(!(attribute.name.size() > 2 &&
                           equalsIgnoringCase(attribute.name.substr(0, 2), "on")));
            FUZZ_REQUIRE(!equalsIgnoringCase(attribute.name, "srcdoc"));
            FUZZ_REQUIRE(isTextAttribute(attribute.name) ||
                         !HTMLSanitizer::valueCarriesScript(attribute.value));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view html(reinterpret_cast<const char*>(data), size);
    checkCoverage(html);
    std::string clean = HTMLSanitizer::sanitize(html);
    checkSafe(clean);
    HTMLSanitizer::decodeCharacterReferences(html);
    return 0;
}
