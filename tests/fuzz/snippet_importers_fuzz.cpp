// The snippet importers from arbitrary bytes; the first byte picks the reader. No crash, no
// hang, and every group answered is new, with members that point back at it.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "kits/snippets/SNXImportText.h"
#include "kits/snippets/SNXSnippetsController.h"
#include "platform/foundation/PropertyList.h"
#include "tests/fuzz/FuzzRequire.h"
#include "tests/fuzz/SnippetFuzzFolder.h"

namespace {

// Truncating keeps the tail of a longer earlier input out of this one. The stream is a temporary
// that closes at the end of its statement, so the bytes are in the file before the path is
// returned.
std::string writeFile(const std::string& name, std::string_view bytes) {
    std::string path = snxfuzz::folder() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A null group means the importer refused the input, which is a valid outcome.
void check(const snx::SNXSnippetGroup::Ptr& group, snx::SNXSnippetsController& store) {
    if (!group) {
        return;
    }
    for (const auto& snippet : group->snippets()) {
        FUZZ_REQUIRE(snippet->group() == group.get());
    }
    // The group need not be in the store, but if its UUID is known there, it must belong to this
    // very object and not to another group.
    FUZZ_REQUIRE(!store.groupByUUID(group->uuidString) ||
                 store.groupByUUID(group->uuidString) == group);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    snxfuzz::folder();
    if (size == 0) {
        return 0;
    }
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto store = std::make_shared<snx::SNXSnippetsController>();
    // The shared controller is swapped for this input's store and put back at the end, so no input
    // leaves its groups to the next.
    auto previous = snx::SNXSnippetsController::setSnippetsController(store);
    store->setDefaultSettingsPath(snxfuzz::folder() + "/none.snippad");
    pf::Value::Data asData(bytes.begin(), bytes.end());
    // A first byte of 0x0A gives 4, the property list; the default case is reached for remainder 5
    // alone.
    switch (data[0] % 6) {
        case 0:
            check(store->appendSnippetsFromFile(writeFile("in.txt", bytes), 0, true), *store);
            break;
        case 1:
            check(store->appendSnippetsFromDictionaryData(asData, 1, false, "fuzz"), *store);
            break;
        case 2:
            check(store->appendSnippetsFromFile(writeFile("in.typeit4me", bytes), 2, false),
                  *store);
            break;
        case 3:
            // The converted texts are dropped: these three calls look for crashes and hangs.
            snx::import::convertEntriesText(std::string(bytes));
            snx::import::convertAbbreviationsText(std::string(bytes));
            snx::import::convertClippingText(std::string(bytes));
            break;
        case 4:
            if (auto plist = pf::PropertyList::read(asData)) {
                check(store->addGroupFromPlist(*plist), *store);
                // The same list is also read as a bare array of snippets, into a group of its own
                // that the store was not asked to add.
                if (const pf::Value::Array* legacy = plist->array()) {
                    auto group = snx::SNXSnippetGroup::create();
                    store->importSnippets(*legacy, group, false, 2, true);
                }
            }
            break;
        default:
            check(store->addGroupFromData(asData, "fuzz"), *store);
            // Holds for refused data too, so an early return must not leave a transaction open.
            FUZZ_REQUIRE(!store->isWithinTransaction());
            break;
    }
    store->totalNumberOfSnippets();
    store->correctedTotalNumberOfSnippets();
    snx::SNXSnippetsController::setSnippetsController(previous);
    return 0;
}
