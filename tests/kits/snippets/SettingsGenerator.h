// Snippet settings as the snippet application publishes them, built from a short description:
// groups and snippets with their stored keys, the legacy lists and the plain settings. Also the
// store's shared pasteboards in a private folder of the test.
#pragma once

#include <string>
#include <vector>

#include "kits/snippets/SNXSnippetsController.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/PropertyList.h"
#include "tests/kits/snippets/SnippetFixture.h"
#include "tests/support/TempContainer.h"

namespace snxtest {

// One snippet as a test describes it. Callers fill it positionally, as in {"S1", "hi", "hello", 0,
// ""}, so the order of the fields is part of its use.
struct GenSnippet {
    std::string uuid;
    std::string abbreviation;
    std::string text;
    int mode = 0;
    // Empty means the snippet has no label, and snippetPlist then leaves the key out.
    std::string label;
};

// One group, also filled positionally. It refers to its snippets only by identifier, so a list may
// name an unknown snippet or repeat one, which a test can use on purpose.
struct GenGroup {
    std::string uuid;
    std::string name;
    std::vector<std::string> members;
    int expandAfter = 0;
};

// A snippet's stored property list: the stored keys that carry something.
inline pf::Value snippetPlist(const GenSnippet& s) {
    // The value starts as an empty dictionary, so that set() has something to add keys to.
    pf::Value plist(pf::Value::Dictionary{});
    plist.set("uuidString", s.uuid);
    plist.set("abbreviation", s.abbreviation);
    plist.set("plainText", s.text);
    plist.set("abbreviationMode", int64_t{s.mode});
    plist.set("flags", int64_t{0});
    plist.set("useCount", int64_t{0});
    // A fixed date makes equal descriptions give equal settings. It lies about 81 days before the
    // 387033600 that SnippetFixture sets on the clock.
    plist.set("creationDate", pf::Date(380000000));
    plist.set("modificationDate", pf::Date(380000000));
    if (!s.label.empty()) {
        plist.set("label", s.label);
    }
    return plist;
}

inline pf::Value groupPlist(const GenGroup& g) {
    // The range constructor turns each identifier string into a value and keeps the order of the
    // members.
    pf::Value::Array members(g.members.begin(), g.members.end());
    // Everything but the identifier, name, members and expand-after mode is fixed here. A test
    // that needs another value sets it on the result, as AddOperations does with "writable".
    return pf::Value(pf::Value::Dictionary{
        {"uuidString", g.uuid},
        {"name", g.name},
        {"snippetUUIDs", std::move(members)},
        {"writable", true},
        {"updateFrequency", int64_t{0}},
        {"expanderExceptions", pf::Value::Array{}},
        {"expanderExceptionsMode", int64_t{4}},
        {"expandAfterMode", int64_t{g.expandAfter}},
        {"suggestAbbreviations", true},
    });
}

// Settings with "groupsTE2" and "snippetsTE2", marked as past the legacy import.
inline pf::Value settingsWith(const std::vector<GenGroup>& groups,
                              const std::vector<GenSnippet>& snippets) {
    // Groups and snippets go into two separate lists that are joined by identifier alone; nothing
    // here checks that they match.
    pf::Value::Array groupList;
    for (const auto& g : groups) {
        groupList.push_back(groupPlist(g));
    }
    pf::Value::Array snippetList;
    for (const auto& s : snippets) {
        snippetList.push_back(snippetPlist(s));
    }
    // These are defaults for the plain settings: PublishedSnippets::publish replaces or erases
    // single keys afterwards.
    return pf::Value(pf::Value::Dictionary{
        {"groupsTE2", std::move(groupList)},
        {"snippetsTE2", std::move(snippetList)},
        {"Snippets Imported", pf::Date(380000000)},
        {"Expander Mode", int64_t{0}},
        {"Default Abbreviation Mode", int64_t{0}},
        {"IgnoreCase", false},
        {"ExpandImmediately", true},
        {"PlaySound", true},
        {"MobileMeSync", false},
    });
}

// A legacy snippet dictionary.
inline pf::Value legacySnippet(const std::string& abbreviation, const std::string& text,
                               const std::string& uuid = {}) {
    pf::Value d(pf::Value::Dictionary{{"Abbreviation", abbreviation}, {"Plain Text", text}});
    // Without an identifier the key is absent, not empty.
    if (!uuid.empty()) {
        d.set("UUID", uuid);
    }
    return d;
}

// The same number gives the same identifier, so members can be matched to snippets without keeping
// a list: uuidN(7) ends in 000000000007. The 36 characters and the terminator fit the buffer.
inline std::string uuidN(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// `snippets` snippets in `groups` groups, named "ab<n>".
inline pf::Value generatedSettings(int snippets, int groups) {
    std::vector<GenGroup> g(static_cast<size_t>(groups));
    std::vector<GenSnippet> s;
    for (int i = 0; i < groups; ++i) {
        // Group identifiers start at 1000000, clear of the snippets' own, which count from 0.
        g[static_cast<size_t>(i)] = {uuidN(1000000 + i), "Group " + std::to_string(i), {}, i % 3};
    }
    for (int i = 0; i < snippets; ++i) {
        // Modes cycle through 0, 1 and 2, and every fifth snippet has a label: number 5 is "ab5"
        // with mode 2 and a label.
        s.push_back({uuidN(i), "ab" + std::to_string(i), "text of snippet " + std::to_string(i),
                     i % 3, i % 5 ? "" : "label"});
        // Snippets are dealt out in turn: with 3 groups, number 7 goes to group 1. There must be
        // at least one group when there are snippets, because of the remainder.
        g[static_cast<size_t>(i % groups)].members.push_back(uuidN(i));
    }
    return settingsWith(g, s);
}

// The snippet fixture with helpers that publish settings as the snippet application does.
class SettingsFixture : public SnippetFixture {
  protected:
    std::shared_ptr<pf::Pasteboard> settingsBoard() {
        return pf::Pasteboard::sharedWithName(snx::SNXSnippetsController::settingsPasteboardName(),
                                              true);
    }
    std::string settingsFile() {
        // The path follows the folder that SnippetFixture puts in the environment; nothing is
        // created here.
        return shared + "/" + snx::SNXSnippetsController::settingsPasteboardName() + "/" +
               pf::Pasteboard::kUTF8PlainText;
    }
    // A failed assertion leaves only this helper: the test records the failure and runs on.
    void publishText(const std::string& text) { ASSERT_TRUE(settingsBoard()->setString(text)); }
    // This only writes the settings. The store sees them once the test calls load().
    void publish(const pf::Value& settings) { publishText(*pf::PropertyList::writeXML(settings)); }
    void publishUpdatedArchive(const pf::Value::Data& archive) {
        auto board = pf::Pasteboard::sharedWithName(
            snx::SNXSnippetsController::settingsUpdatedPasteboardName(), true);
        ASSERT_TRUE(board->setData(archive, snx::SNXSnippetsController::kArchivedDateType));
    }
    void publishUpdated(pf::Date date) {
        publishUpdatedArchive(*pf::KeyedArchiver::archivedDataWithRootValue(pf::Value(date)));
    }
    std::vector<std::string> groupNames() {
        std::vector<std::string> names;
        for (const auto& g : store->snippetGroups()) {
            names.push_back(g->name);
        }
        return names;
    }
};

}  // namespace snxtest
