// Entry files from arbitrary bytes: reading never crashes, and an entry that reads is written,
// read and written again to the same bytes (values the file format cannot hold, such as nulls,
// are left out of both writes).
#include <cstddef>
#include <cstdint>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "tests/fuzz/FuzzRequire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pf::Value::Data bytes(data, data + size);
    VLJournalEntryFile entry;
    if (!entry.loadEntryProperties(bytes)) {
        return 0;
    }
    pf::Value written = entry.plistFromValues();
    std::optional<pf::Value::Data> serialized = VLJournalEntryFile::serializeProps(written);
    FUZZ_REQUIRE(serialized);
    VLJournalEntryFile again;
    FUZZ_REQUIRE(again.loadEntryProperties(*serialized));
    FUZZ_REQUIRE(VLJournalEntryFile::serializeProps(again.plistFromValues()) == serialized);
    entry.wordCount();
    entry.characterCount();
    entry.collapsedString();
    return 0;
}
