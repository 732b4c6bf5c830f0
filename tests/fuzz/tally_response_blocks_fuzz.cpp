// The analytics answer's block scan over arbitrary bodies: it ends, never reads past the body
// and hands each parser only what is left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "kits/analytics/TallySessionSender.h"
#include "kits/analytics/TallySessionStore.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

// The first byte picks the enabled content kinds (low four bits) and the parsers that are
// registered (high four bits); the rest is the body. A parser claims as many bytes as the
// first byte it is shown says, which may be more than is left or nothing at all.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    uint8_t control = data[0];
    std::span<const uint8_t> body(data + 1, size - 1);
    size_t calls = 0;
    auto parser = [&](std::span<const uint8_t> rest) -> size_t {
        require(!rest.empty() && rest.data() >= body.data() &&
                rest.data() + rest.size() == body.data() + body.size());
        ++calls;
        return rest[0] % 2 == 0 ? rest[0] / 2 : rest[0] * 64u;
    };
    TallySessionSender::Parsers parsers;
    if (control & 0x10)
        parsers.appCircle = parser;
    if (control & 0x20)
        parsers.video = parser;
    if (control & 0x40)
        parsers.reEngage = parser;
    if (control & 0x80)
        parsers.appSpot = parser;
    TallySessionSender::Flags flags{(control & 1) != 0, (control & 2) != 0, (control & 8) != 0,
                                    (control & 4) != 0};
    static auto sender = std::make_shared<TallySessionSender>(
        std::make_shared<TallySessionStore>("FUZZ"), TallySessionSender::Settings{});
    sender->setParsers(parsers);
    size_t consumed = sender->scanResponseBlocks(body, flags);
    require(consumed <= body.size());
    // Every block but the last moves the position, and a block runs at most three parsers.
    require(calls <= 3 * (body.size() + 1));
    return 0;
}
