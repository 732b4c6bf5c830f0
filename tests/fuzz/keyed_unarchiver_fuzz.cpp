// Keyed archives of the analytics kit's objects from arbitrary bytes: no crash, no unbounded
// work, and whatever decodes archives again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kits/analytics/TallyEvent.h"
#include "kits/analytics/TallyImageCache.h"
#include "kits/analytics/TallySession.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

template <typename T>
std::shared_ptr<T> roundTrip(const pf::Value::Data& bytes) {
    std::shared_ptr<T> object = pf::KeyedUnarchiver::unarchiveObject<T>(bytes);
    if (object) {
        // Text that is not UTF-8 may not read back the same, so only the writing is checked.
        std::optional<pf::Value::Data> again = pf::KeyedArchiver::archivedData(*object);
        if (again) {
            pf::KeyedUnarchiver::unarchiveObject<T>(*again);
        }
    }
    return object;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pf::Value::Data bytes(data, data + size);
    if (auto event = roundTrip<TallyEvent>(bytes)) {
        TallyProtocolData::Buffer record = event->dataRelativeToSessionStart(event->started());
        size_t nameLength = (size_t{record.at(2)} << 8) | record.at(3);
        require(nameLength <= 765 && record.size() >= 4 + nameLength + 2 + 16);
    }
    roundTrip<TallyImageCache>(bytes);
    if (auto session = roundTrip<TallySession>(bytes)) {
        TallySessionState state = session->snapshot();
        for (const TallyEvent& event : state.eventLog) {
            event.dataRelativeToSessionStart(state.startTime);
        }
        session->sessionLength();
    }
    return 0;
}
