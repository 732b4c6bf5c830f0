// Snippets as the snippet application publishes them, for the proxy's tests: a fresh store, the
// shared pasteboards in a private folder of the test, and settings written there and loaded.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kits/snippets/SNXDelegateController.h"
#include "kits/snippets/SNXSnippet.h"
#include "kits/snippets/SNXSnippetsController.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/PropertyList.h"
#include "tests/kits/snippets/SettingsGenerator.h"

namespace snxtest {

class PublishedSnippets {
  public:
    PublishedSnippets()
        : store(std::make_shared<snx::SNXSnippetsController>()),
          previous(snx::SNXSnippetsController::setSnippetsController(store)) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "snx-proxy-XXXXXX").string();
        folder = ::mkdtemp(pattern.data()) ? pattern : std::string();
        ::setenv("VORLIN_SHARED_PASTEBOARDS", folder.c_str(), 1);
        store->setDefaultSettingsPath(folder + "/no-such.snippad");
    }
    ~PublishedSnippets() {
        ::unsetenv("VORLIN_SHARED_PASTEBOARDS");
        snx::SNXSnippet::setGlobalAbbreviationModeIgnoresCase(false);
        snx::SNXDelegateController::setExpansionEnabled(true);
        snx::SNXSnippetsController::setSnippetsController(previous);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    PublishedSnippets(const PublishedSnippets&) = delete;
    PublishedSnippets& operator=(const PublishedSnippets&) = delete;

    // One group (expand-after mode 0) of the snippets given as abbreviation and text, with the
    // plain settings changed as given ("ExpandImmediately" and the others); loaded at once.
    void publish(const std::vector<std::pair<std::string, std::string>>& snippets,
                 const std::vector<std::pair<std::string, pf::Value>>& settings = {}) {
        GenGroup group{uuidN(900000), "Proxy", {}, 0};
        std::vector<GenSnippet> list;
        int n = 0;
        for (const auto& [abbreviation, text] : snippets) {
            list.push_back({uuidN(++n), abbreviation, text, 0, ""});
            group.members.push_back(uuidN(n));
        }
        pf::Value published = settingsWith({group}, list);
        published.set("PlaySound", false);
        for (const auto& [key, value] : settings) {
            if (value.isNull()) {
                published.erase(key);
            } else {
                published.set(key, value);
            }
        }
        auto board = pf::Pasteboard::sharedWithName(
            snx::SNXSnippetsController::settingsPasteboardName(), true);
        board->setString(*pf::PropertyList::writeXML(published));
        store->clearSettings();
        store->load();
    }

    std::shared_ptr<snx::SNXSnippetsController> store;
    std::shared_ptr<snx::SNXSnippetsController> previous;
    std::string folder;
};

}  // namespace snxtest
