// The snippet settings as another program publishes them: the settings text and the archived
// update date from arbitrary bytes (split at the first "\n--date--\n"). Reading, loading, the
// freshness check and lookups never crash or hang, and every loaded snippet sits in exactly
// one group, its own.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "kits/snippets/SNXSnippetsController.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Pasteboard.h"
#include "tests/fuzz/FuzzRequire.h"
#include "tests/fuzz/SnippetFuzzFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = snxfuzz::folder();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find("\n--date--\n");
    std::string_view text = input.substr(0, split);
    std::string_view date =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 10);

    auto settings =
        pf::Pasteboard::sharedWithName(snx::SNXSnippetsController::settingsPasteboardName(), true);
    auto updated = pf::Pasteboard::sharedWithName(
        snx::SNXSnippetsController::settingsUpdatedPasteboardName(), true);
    FUZZ_REQUIRE(settings && updated);
    settings->setData(pf::Value::Data(text.begin(), text.end()), pf::Pasteboard::kUTF8PlainText);
    pf::Value::Data archive(date.begin(), date.end());
    updated->setData(archive, snx::SNXSnippetsController::kArchivedDateType);
    pf::KeyedUnarchiver::unarchiveValue(archive);

    auto store = std::make_shared<snx::SNXSnippetsController>();
    auto previous = snx::SNXSnippetsController::setSnippetsController(store);
    store->setDefaultSettingsPath(folder + "/none.snippad");
    store->load();
    store->reloadIfSettingsUpdated();
    std::set<const snx::SNXSnippet*> seen;
    for (const auto& group : store->snippetGroups()) {
        for (const auto& snippet : group->snippets()) {
            FUZZ_REQUIRE(snippet->group() == group.get());
            FUZZ_REQUIRE(seen.insert(snippet.get()).second);
            FUZZ_REQUIRE(snippet->plainText().value_or("").find('\0') == std::string::npos);
        }
    }
    store->snippetsForAbbreviation("say hello there");
    store->saveTo(std::nullopt);
    snx::SNXSnippetsController::setSnippetsController(previous);
    return 0;
}
