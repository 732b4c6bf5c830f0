// The handshake's answer from arbitrary bytes: read without fault, nothing of it used unless
// "valid" was read, answers keyed by text only, and the same reading every time.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzRequire.h"
#include "libBetaKit/BKHandshakeReply.h"
#include "libBetaKit/BetaKitJKDictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    BKHandshakeReply reply = BKHandshakeReply::parse(body);
    if (!reply.valid) {
        FUZZ_REQUIRE(!reply.sendLogs && !reply.sendCrashes && !reply.sendCheckpoints);
        FUZZ_REQUIRE(!reply.offer.title && !reply.questions && !reply.previousAnswers);
        return 0;
    }
    FUZZ_REQUIRE(!reply.questions || reply.questions.dictionary() != nullptr);
    if (reply.previousAnswers) {
        FUZZ_REQUIRE(reply.previousAnswers.dictionary() != nullptr);
        reply.previousAnswers.dictionary()->forEach(
            [](const BKValue& key, const BKValue&) { FUZZ_REQUIRE(key.string() != nullptr); });
    }
    BKHandshakeReply again = BKHandshakeReply::parse(body);
    FUZZ_REQUIRE(again.valid == reply.valid && again.sendLogs == reply.sendLogs);
    FUZZ_REQUIRE(again.offer.title == reply.offer.title);
    return 0;
}
