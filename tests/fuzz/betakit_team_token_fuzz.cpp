// The team token's entry over arbitrary bodies: the search reads only inside the body, and a
// body either stays as it is or grows by exactly the entry and the facts' header growth.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "libBetaKit/BKTeamTokenEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        BKTeamTokenEntry::set(
            "9c1e7a40b3d85f26e0a4c7b19d3f62e8_Xk3Pq9Lm2Vt7Rw4Zy8Nb1Hc6Jd5Fg0Se2Ua7Qo3Ti9");
        return true;
    }();
    (void)ready;
    std::string body(reinterpret_cast<const char*>(data), size);
    std::string sent = BKTeamTokenEntry::addTo(body);
    size_t entry = 0;
    BKTeamTokenEntry::bytes(&entry);
    size_t grown = sent.size() - body.size();
    bool unchanged = sent == body;
    // A map header grows by nothing, or by two bytes at 16 or 65,536 members.
    if (!unchanged && grown != entry && grown != entry + 2) {
        std::abort();
    }
    return 0;
}
