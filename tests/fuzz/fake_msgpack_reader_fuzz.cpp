// The fake beta-testing service's strict MessagePack and ".log" readers on arbitrary bytes:
// no crash, no read past the input, bounded memory.
#include <cstddef>
#include <cstdint>

#include "tests/fakes/BKMsgPackReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vlfake::BKMsgPackReader::read(data, size);
    size_t offset = 0;
    while (offset < size && vlfake::BKMsgPackReader::readOne(data, size, &offset)) {
    }
    vlfake::BKMsgPackReader::readLog(data, size);
    return 0;
}
