// Entity extraction from arbitrary text: never crashes, every range lies inside the text's
// UTF-16 length, and the UTF-8 and UTF-16 entry points find the same entities.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "VLCore/Text/TweetText.h"
#include "platform/foundation/UTF16.h"
#include "tests/fuzz/FuzzRequire.h"

namespace {

void checkInside(const TweetText::Entities& entities, size_t length) {
    for (const TweetTextEntity& entity : entities) {
        FUZZ_REQUIRE(entity.range().location + entity.range().length <= length);
    }
}

bool same(const TweetText::Entities& a, const TweetText::Entities& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].type() != b[i].type() || !(a[i].range() == b[i].range())) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view raw(reinterpret_cast<const char*>(data), size);
    // Both entry points see the same characters only for well-formed text.
    std::string text = pf::UTF16::repairedUTF8(raw);
    std::u16string units = pf::UTF16::fromUTF8(text);
    TweetText::Entities urls = TweetText::URLsInText(text);
    TweetText::Entities hashtags = TweetText::hashtagsInText(text, true);
    TweetText::Entities cashtags = TweetText::cashtagsInText(text, true);
    TweetText::Entities mentions = TweetText::mentionsOrListsInText(text);
    for (const auto* found : {&urls, &hashtags, &cashtags, &mentions}) {
        checkInside(*found, units.size());
    }
    FUZZ_REQUIRE(same(urls, TweetText::URLsInText(units)));
    FUZZ_REQUIRE(same(hashtags, TweetText::hashtagsInText(units, true)));
    FUZZ_REQUIRE(same(cashtags, TweetText::cashtagsInText(units, true)));
    FUZZ_REQUIRE(same(mentions, TweetText::mentionsOrListsInText(units)));
    TweetText::repliedScreenNameInText(text);
    TweetText::hashtagsInText(raw, urls);
    return 0;
}
