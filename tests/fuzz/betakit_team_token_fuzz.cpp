// The team token's entry over arbitrary bodies: the search reads only inside the body, and a
// body either stays as it is or grows by exactly the entry and the map header's change.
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
    long grown = static_cast<long>(sent.size()) - static_cast<long>(body.size());
    long headerGrowth = grown - static_cast<long>(entry);
    bool unchanged = sent == body;
    // The map's header is written anew in its shortest form: two bytes longer at 16 or
    // 65,536 members, and shorter when the body used a longer form than its count needs.
    if (!unchanged && headerGrowth != 2 && headerGrowth != 0 && headerGrowth != -2 &&
        headerGrowth != -4) {
        std::abort();
    }
    return 0;
}
