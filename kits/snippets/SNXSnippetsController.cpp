/*
 * Keeps one shared store of settings and snippet groups, and finds the snippets that the end of a
 * key log calls for. Settings are read on demand through settingsRef() under a recursive lock, and
 * a setter used outside a transaction runs the save path itself. Saving works on a copy, to which
 * the groups and their members are added as plain lists. Changes to the group list are made first
 * and announced afterwards. Lookups walk the groups in list order, so that order settles ties.
 */
#include "kits/snippets/SNXSnippetsController.h"

#include <algorithm>

#include "kits/snippets/SNXDictionary.h"
#include "kits/snippets/SNXFakeTreeController.h"
#include "kits/snippets/SNXKit.h"
#include "kits/snippets/SNXText.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UTF16.h"

namespace snx {

namespace {

std::mutex sharedMutex;
std::shared_ptr<SNXSnippetsController> sharedStore;

}  // namespace

std::shared_ptr<SNXSnippetsController> SNXSnippetsController::snippetsController() {
    std::lock_guard lock(sharedMutex);
    if (!sharedStore) {
        sharedStore = std::make_shared<SNXSnippetsController>();
    }
    return sharedStore;
}

// The swapped parameter carries the old store out, so it is not destroyed under the lock. Passing
// null empties the slot, and the next snippetsController() call makes a fresh store.
std::shared_ptr<SNXSnippetsController> SNXSnippetsController::setSnippetsController(
    std::shared_ptr<SNXSnippetsController> store) {
    std::lock_guard lock(sharedMutex);
    std::swap(sharedStore, store);
    return store;
}

SNXSnippetsController::SNXSnippetsController() = default;
SNXSnippetsController::~SNXSnippetsController() = default;

pf::Value SNXSnippetsController::settings() {
    std::lock_guard lock(transactionLock_);
    return settingsRef();
}

// Call with transactionLock_ held and drop the reference before unlocking: setSettings() and
// clearSettings() replace or destroy what it points at. It relies on readSettings() leaving
// settings_ filled.
pf::Value& SNXSnippetsController::settingsRef() {
    if (!settings_) {
        readSettings();
    }
    return *settings_;
}

// Anything but a dictionary becomes an empty one, so settings_ is filled either way and no read
// follows. The groups stay as they are until a load.
void SNXSnippetsController::setSettings(pf::Value settings) {
    std::lock_guard lock(transactionLock_);
    settings_ = settings.dictionary() ? std::move(settings) : pf::Value(pf::Value::Dictionary{});
}

void SNXSnippetsController::clearSettings() {
    std::lock_guard lock(transactionLock_);
    settings_.reset();
}

std::optional<pf::Value> SNXSnippetsController::valueForSetting(std::string_view key) {
    std::lock_guard lock(transactionLock_);
    const pf::Value* value = settingsRef().find(key);
    return value ? std::optional<pf::Value>(*value) : std::nullopt;
}

bool SNXSnippetsController::boolForSetting(std::string_view key) {
    auto value = valueForSetting(key);
    return value ? dict::boolOf(*value).value_or(false) : false;
}

// Differs from boolForSetting() in both fallbacks: a missing key and a value with no boolean
// reading give true.
bool SNXSnippetsController::boolForDefaultYesSetting(std::string_view key) {
    auto value = valueForSetting(key);
    return value ? dict::boolOf(*value).value_or(true) : true;
}

int64_t SNXSnippetsController::integerForSetting(std::string_view key) {
    auto value = valueForSetting(key);
    return value ? dict::integerOf(*value).value_or(0) : 0;
}

// A null value removes the key, so the typed getters fall back to their defaults. Inside a
// transaction, saving is left to the call that completes it.
void SNXSnippetsController::setValueForSetting(std::string key, pf::Value value) {
    {
        std::lock_guard lock(transactionLock_);
        pf::Value& settings = settingsRef();
        if (value.isNull()) {
            settings.erase(key);
        } else {
            settings.set(std::move(key), std::move(value));
        }
    }
    if (!isWithinTransaction()) {
        implicitTransactionSave();
    }
}

void SNXSnippetsController::setBoolForSetting(std::string key, bool value) {
    setValueForSetting(std::move(key), pf::Value(value));
}

// The lock stays held until a completing call, which must come from the same thread, once for each
// begin. The level changes only under the lock, but isWithinTransaction() reads it without, so it
// is atomic.
void SNXSnippetsController::beginSettingsTransaction() {
    transactionLock_.lock();
    ++transactionLevel_;
}

// A failed save is logged and the transaction still ends, as otherwise the lock would stay held.
// Nested transactions save at each level closed this way.
void SNXSnippetsController::completeTransactionSaveAndNotify(bool) {
    if (!saveTo(std::nullopt)) {
        pf::log("Failed to save settings!");
    }
    completeTransactionNoSave();
}

void SNXSnippetsController::completeTransactionNoSave() {
    --transactionLevel_;
    transactionLock_.unlock();
}

void SNXSnippetsController::implicitTransactionSave() {
    beginSettingsTransaction();
    completeTransactionSaveAndNotify(true);
}

void SNXSnippetsController::singleValueTransaction(pf::Value value, std::string key, bool) {
    beginSettingsTransaction();
    singleValueNoSave(std::move(value), std::move(key));
    completeTransactionSaveAndNotify(true);
}

void SNXSnippetsController::singleValueNoNotifyTransaction(pf::Value value, std::string key) {
    singleValueTransaction(std::move(value), std::move(key), false);
}

void SNXSnippetsController::singleValueTransientTransaction(pf::Value value, std::string key) {
    singleValueTransaction(std::move(value), std::move(key), false);
}

void SNXSnippetsController::singleValueNoSave(pf::Value value, std::string key) {
    std::lock_guard lock(transactionLock_);
    pf::Value& settings = settingsRef();
    if (value.isNull()) {
        settings.erase(key);
    } else {
        settings.set(std::move(key), std::move(value));
    }
}

// Without a dictionary, the current settings are copied into the local one, so the lists added
// below stay out of settings_. That case is refused while readingSettings_ is set, because
// settingsRef() could start a second read.
bool SNXSnippetsController::saveTo(std::optional<pf::Value> dictionary) {
    std::lock_guard lock(transactionLock_);
    if (!dictionary) {
        if (readingSettings_) {
            return false;
        }
        dictionary = settingsRef();
    }
    if (!dictionary->dictionary()) {
        return false;
    }
    // Members of all groups go into one flat list. Groups of 3 and 2 members give 2 group entries
    // and 5 snippet entries, replacing whatever the dictionary held under these keys.
    pf::Value::Array groups;
    pf::Value::Array snippets;
    for (const auto& group : groups_) {
        groups.push_back(group->plist());
        for (const auto& snippet : group->snippets()) {
            snippets.push_back(snippet->plist());
        }
    }
    dictionary->set("groupsTE2", std::move(groups));
    dictionary->set("snippetsTE2", std::move(snippets));
    return saveSettingsToMobileDevice(*dictionary, false);
}

bool SNXSnippetsController::saveSettingsToMobileDevice(const pf::Value& dictionary, bool) {
    pf::Error error;
    if (!pf::PropertyList::writeXML(dictionary, &error)) {
        pf::log("create settings error: %s", error.localizedDescription.c_str());
    }
    // The serialised settings are dropped: only the snippet application writes them.
    return true;
}

void SNXSnippetsController::postChange(const char* key, const char* change) {
    pf::Value info(pf::Value::Dictionary{});
    info.set("key", key);
    info.set("change", change);
    pf::NotificationCenter::defaultCenter().post(kSNXKeyDidChangeNotification, this,
                                                 std::move(info));
}

void SNXSnippetsController::setSnippetGroups(std::vector<SNXSnippetGroup::Ptr> groups) {
    groups_ = std::move(groups);
    for (const auto& group : groups_) {
        group->setSortDescriptors(sortDescriptors_);
    }
    postChange("filteredSnippetGroups", "replace");
}

void SNXSnippetsController::addGroup(SNXSnippetGroup::Ptr group) {
    if (!group) {
        return;
    }
    group->setSortDescriptors(sortDescriptors_);
    groups_.push_back(std::move(group));
    postChange("filteredSnippetGroups", "insert");
}

SNXSnippetGroup::Ptr SNXSnippetsController::createAndAddNewGroup() {
    auto group = SNXSnippetGroup::create();
    addGroup(group);
    return group;
}

void SNXSnippetsController::setFilter(std::optional<std::string> filter) {
    currentFilter_ = filter;
    for (const auto& group : groups_) {
        group->setFilter(filter);
    }
    postChange("filteredSnippetGroups", "replace");
}

// Ends through setFilter() with the filter already in force, which posts the one notice for the
// new order.
void SNXSnippetsController::setSortDescriptors(std::vector<SNXSortDescriptor> descriptors) {
    sortDescriptors_ = std::move(descriptors);
    for (const auto& group : groups_) {
        group->setSortDescriptors(sortDescriptors_);
    }
    setFilter(currentFilter_);
}

void SNXSnippetsController::clearWarnings() {
    for (const auto& group : groups_) {
        for (const auto& snippet : group->snippets()) {
            snippet->clearWarning();
        }
    }
}

// Each group offers at most one match, measured by its stored abbreviation in UTF-16 units. Only a
// strictly longer match clears the list, so the front is the earliest of the longest. Groups
// answering with lengths 3, 5, 2 and 5 leave 5, 2, 5: the 3 is erased, and the later 2 stays
// behind the first 5.
std::vector<SNXSnippetMatch> SNXSnippetsController::snippetMatchesForAbbreviation(
    std::string_view keyLog) const {
    std::vector<SNXSnippetMatch> answers;
    if (keyLog.empty()) {
        return answers;
    }
    SNXKeyLogSuffixes keys(keyLog);
    size_t longest = 0;
    for (const auto& group : groups_) {
        auto match = group->snippetForAbbreviation(keys);
        if (!match) {
            continue;
        }
        size_t length = pf::UTF16::length(match->snippet->abbreviation());
        if (length > longest) {
            // Longest wins: everything shorter goes.
            std::erase_if(answers, [length](const SNXSnippetMatch& earlier) {
                return pf::UTF16::length(earlier.snippet->abbreviation()) < length;
            });
            longest = length;
        }
        answers.push_back(std::move(*match));
    }
    return answers;
}

std::vector<SNXSnippet::Ptr> SNXSnippetsController::snippetsForAbbreviation(
    std::string_view keyLog) const {
    std::vector<SNXSnippet::Ptr> snippets;
    for (auto& match : snippetMatchesForAbbreviation(keyLog)) {
        snippets.push_back(std::move(match.snippet));
    }
    return snippets;
}

// The whole text must be free of delimiters, but a match only has to end it: with "abc" stored,
// "xabc" can pass if the group's expand-after test allows it. A surrogate pair counts as two units
// in the length test.
bool SNXSnippetsController::hasValidSnippetFor(std::string_view textToCheck) const {
    std::u16string units = text::u16(textToCheck);
    if (units.size() <= 1) {
        return false;
    }
    for (size_t i = 0; i < units.size();) {
        size_t n = 1;
        if (text::isDelimiter(text::codePointAt(units, i, &n))) {
            return false;
        }
        i += n;
    }
    return !snippetMatchesForAbbreviation(textToCheck).empty();
}

std::vector<SNXSnippet::Ptr> SNXSnippetsController::allSnippets() const {
    std::vector<SNXSnippet::Ptr> all;
    for (const auto& group : groups_) {
        all.insert(all.end(), group->snippets().begin(), group->snippets().end());
    }
    return all;
}

SNXSnippetGroup::Ptr SNXSnippetsController::groupByUUID(std::string_view uuid) const {
    for (const auto& group : groups_) {
        if (group->uuidString == uuid) {
            return group;
        }
    }
    return nullptr;
}

// The break leaves the member loop only, so the search goes on. If groups 1 and 3 both hold the
// identifier, the first such member of group 3 is returned.
SNXSnippet::Ptr SNXSnippetsController::snippetByUUID(std::string_view uuid) const {
    SNXSnippet::Ptr found;
    for (const auto& group : groups_) {
        for (const auto& snippet : group->snippets()) {
            if (snippet->uuidString() == uuid) {
                found = snippet;
                break;
            }
        }
    }
    return found;
}

// Clears duplicates in every group and leaves saving to the caller. The text behind uuid must
// outlive the snippets removed.
bool SNXSnippetsController::removeSnippetWithUUID(std::string_view uuid) {
    bool removed = false;
    for (const auto& group : groups_) {
        const auto& members = group->snippets();
        // Runs backwards because members is the group's live list: removing index 2 shifts only
        // later members, already checked, and leaves 1 and 0 in place.
        for (size_t i = members.size(); i-- > 0;) {
            if (members[i]->uuidString() == uuid) {
                group->removeSnippetAtIndex(i);
                removed = true;
            }
        }
    }
    if (removed) {
        postChange("filteredSnippetGroups", "replace");
    }
    return removed;
}

// Only the first group with the identifier goes, and nothing is saved. Its members leave with it,
// so the notices name the snippet lists too.
bool SNXSnippetsController::removeGroupWithUUID(std::string_view uuid) {
    auto it = std::find_if(groups_.begin(), groups_.end(),
                           [uuid](const auto& group) { return group->uuidString == uuid; });
    if (it == groups_.end()) {
        return false;
    }
    groups_.erase(it);
    postChange("snippets", "remove");
    postChange("filteredSnippets", "remove");
    postChange("filteredSnippetGroups", "remove");
    return true;
}

// Matches by identifier, not by pointer, so passing a copy deletes the stored group. The store
// saves only if one was removed.
bool SNXSnippetsController::deleteGroup(const SNXSnippetGroup::Ptr& group) {
    if (!group || !removeGroupWithUUID(group->uuidString)) {
        return false;
    }
    implicitTransactionSave();
    return true;
}

}  // namespace snx
