/*
 * Keeps an ordered list of snippets and finds the one whose abbreviation ends the typed text. The
 * members live in snippets_; two maps, one keyed by the abbreviation as written and one by its
 * lowercase form, are derived from it, as is a cached list that has been filtered and sorted.
 * insertSnippet, removeSnippetAtIndex and setSnippets change the list first, then the maps, then
 * drop the cached list and post their notice last, so an observer that reads the group sees the
 * new state. A lookup takes the key log already cut into suffixes and tries them against both
 * maps. The remaining code turns a group into property lists, exports, sync records and copies,
 * and reads it back from a property list.
 */
#include "kits/snippets/SNXSnippetGroup.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "kits/snippets/SNXDictionary.h"
#include "kits/snippets/SNXKit.h"
#include "kits/snippets/SNXSnippetsController.h"
#include "kits/snippets/SNXText.h"
#include "kits/snippets/SNXUUID.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UTF16.h"

namespace snx {

// Cuts the log into all its tails, longest first: "abc" gives "abc", "bc" and "c". The lowercase
// form is prepared here once, so several groups can be searched with the same object without
// converting again.
SNXKeyLogSuffixes::SNXKeyLogSuffixes(std::string_view log) : keyLog(text::u16(log)) {
    suffixes.reserve(keyLog.size());
    for (size_t start = 0; start < keyLog.size(); ++start) {
        // A tail that began at the second half of a surrogate pair would not be valid text and
        // could not be converted to a proper key.
        if (text::isTrailSurrogate(keyLog[start])) {
            continue;  // never inside a pair
        }
        std::u16string_view tail = std::u16string_view(keyLog).substr(start);
        std::u16string lower = text::lowercaseInLocale(tail);
        // Both lengths are in UTF-16 units, the unit in which the groups measure their longest
        // abbreviation. They are kept apart because lowercasing can change the length of a text.
        suffixes.push_back({start, text::u8(tail), tail.size(), text::u8(lower), lower.size()});
    }
}

SNXSnippetGroup::SNXSnippetGroup(Token) {}

// Snippets are shared and may outlive the group, while their group pointer is a plain one, so it
// is cleared here. A snippet that has since moved to another group keeps that group.
SNXSnippetGroup::~SNXSnippetGroup() {
    for (const auto& snippet : snippets_) {
        if (snippet->group() == this) {
            snippet->setGroup(nullptr);
        }
    }
}

SNXSnippetGroup::Ptr SNXSnippetGroup::create() {
    auto group = std::make_shared<SNXSnippetGroup>(Token{});
    group->uuidString = SNXUUID::createUUIDString();
    return group;
}

// plist() writes and fromPlist() reads these same keys one by one, so a key added here has to be
// added in both of them too.
const std::vector<std::string>& SNXSnippetGroup::keysToStore() {
    static const std::vector<std::string> keys = {"name",
                                                  "snippetUUIDs",
                                                  "uuidString",
                                                  "source",
                                                  "writable",
                                                  "updateFrequency",
                                                  "lastUpdate",
                                                  "soundPreference",
                                                  "expanderExceptions",
                                                  "expanderExceptionsMode",
                                                  "expandAfterMode",
                                                  "suggestAbbreviations"};
    return keys;
}

std::string SNXSnippetGroup::syncEntityName() {
    return std::string(kVendorPrefix) + ".SnipPad.SnippetGroup";
}

// Derived from the source text alone: empty gives 1 (local), a "file:" prefix gives 2 (external
// file), and everything else gives 3 (URL). The prefix test is case-sensitive.
uint32_t SNXSnippetGroup::sourceType() const {
    if (source.empty()) {
        return 1;
    }
    return source.starts_with("file:") ? 2 : 3;
}

std::string SNXSnippetGroup::sourceTypeName() const {
    switch (sourceType()) {
        case 2:
            return "External File";
        case 3:
            return "URL";
        default:
            return "Local";
    }
}

std::string SNXSnippetGroup::lastUpdateDescription() const {
    if (!lastUpdate) {
        return {};
    }
    pf::DateFormatter formatter(pf::DateFormatter::Style::Medium, pf::DateFormatter::Style::Short);
    return "Last updated: " + formatter.string(*lastUpdate);
}

// A value that yields no integer sets the mode to 0 instead of leaving the old one.
void SNXSnippetGroup::setExpanderExceptionsMode(const pf::Value& number) {
    expanderExceptionsMode = static_cast<int32_t>(dict::integerOf(number).value_or(0));
}

void SNXSnippetGroup::postChange(const char* key, const char* change) {
    pf::Value info(pf::Value::Dictionary{});
    info.set("key", key);
    info.set("change", change);
    pf::NotificationCenter::defaultCenter().post(kSNXKeyDidChangeNotification, this,
                                                 std::move(info));
}

// Files the snippet under mode 0 as written and under modes 1 and 2 in lowercase; with another
// mode or an empty abbreviation it is in neither map and cannot be found. Each key holds one
// snippet, so of two with the same key the one entered last wins.
void SNXSnippetGroup::enterIntoCache(const SNXSnippet::Ptr& snippet) {
    const std::string& abbreviation = snippet->abbreviation();
    if (abbreviation.empty()) {
        return;
    }
    int32_t mode = snippet->abbreviationMode();
    if (mode == 0) {
        sensitive_[abbreviation] = snippet;
        longestSensitive_ = std::max(longestSensitive_, pf::UTF16::length(abbreviation));
    } else if (mode == 1 || mode == 2) {
        std::string lower = text::lowercaseInLocale(abbreviation);
        // Measured before the next line moves the string away.
        longestAgnostic_ = std::max(longestAgnostic_, pf::UTF16::length(lower));
        agnostic_[std::move(lower)] = snippet;
    }
}

// Looks in both maps, so the result does not depend on the snippet's current mode. An entry is
// erased only if it points to this very snippet: with a duplicate abbreviation the key may belong
// to another member, which must stay findable. The longest lengths are not lowered, which costs a
// few useless lookups but misses nothing.
void SNXSnippetGroup::eraseFromCaches(const SNXSnippet* snippet, const std::string& abbreviation) {
    if (abbreviation.empty()) {
        return;
    }
    if (auto it = sensitive_.find(abbreviation);
        it != sensitive_.end() && it->second.get() == snippet) {
        sensitive_.erase(it);
    }
    std::string lower = text::lowercaseInLocale(abbreviation);
    if (auto it = agnostic_.find(lower); it != agnostic_.end() && it->second.get() == snippet) {
        agnostic_.erase(it);
    }
}

// Rebuilds both maps in member order, so the last member with a given key owns it. This is also
// the one place where the longest lengths can shrink.
void SNXSnippetGroup::redoCaches() {
    sensitive_.clear();
    agnostic_.clear();
    longestSensitive_ = 0;
    longestAgnostic_ = 0;
    for (const auto& snippet : snippets_) {
        enterIntoCache(snippet);
    }
}

void SNXSnippetGroup::insertSnippet(SNXSnippet::Ptr snippet, size_t index) {
    if (!snippet) {
        return;
    }
    // An index past the end means append.
    index = std::min(index, snippets_.size());
    snippet->setGroup(this);
    snippets_.insert(snippets_.begin() + static_cast<std::ptrdiff_t>(index), snippet);
    enterIntoCache(snippet);
    dropFiltered();
    postChange("snippets", "insert");
}

// Neither enters the snippet into the maps nor posts a notice, which suits adding many at once.
// Lookups miss the snippet until it is entered, for example by redoCaches.
void SNXSnippetGroup::appendSnippetUncached(SNXSnippet::Ptr snippet) {
    if (!snippet) {
        return;
    }
    snippet->setGroup(this);
    snippets_.push_back(std::move(snippet));
    dropFiltered();
}

SNXSnippet::Ptr SNXSnippetGroup::removeSnippetAtIndex(size_t index) {
    if (index >= snippets_.size()) {
        return nullptr;
    }
    // This copy keeps the snippet alive once the list has let go of it.
    SNXSnippet::Ptr snippet = snippets_[index];
    snippets_.erase(snippets_.begin() + static_cast<std::ptrdiff_t>(index));
    eraseFromCaches(snippet.get(), snippet->abbreviation());
    // A full rebuild lets another member with the same abbreviation take over the freed key.
    redoCaches();
    if (snippet->group() == this) {
        // The group pointer is not owning: a removed snippet must not keep it.
        snippet->setGroup(nullptr);
    }
    dropFiltered();
    postChange("snippets", "remove");
    return snippet;
}

void SNXSnippetGroup::setSnippets(std::vector<SNXSnippet::Ptr> snippets) {
    // The old members are released before the new ones are attached, so a snippet in both lists
    // ends up in this group. Going from {A, B} to {B, C} leaves A without a group, while B is
    // cleared and then set again. In the reverse order B would lose its group.
    for (const auto& old : snippets_) {
        if (old->group() == this) {
            old->setGroup(nullptr);
        }
    }
    snippets_.clear();
    for (auto& snippet : snippets) {
        // Null entries are dropped, so the other methods can dereference members without a check.
        if (snippet) {
            snippet->setGroup(this);
            snippets_.push_back(std::move(snippet));
        }
    }
    redoCaches();
    dropFiltered();
    postChange("snippets", "replace");
}

void SNXSnippetGroup::addSnippet(SNXSnippet::Ptr snippet) {
    appendSnippet(std::move(snippet));
    SNXSnippetsController::snippetsController()->implicitTransactionSave();
}

void SNXSnippetGroup::deleteSnippet(const SNXSnippet::Ptr& snippet) {
    // Compares pointers, not identifiers: a copy with the same UUID is not found, and then nothing
    // is removed or saved.
    auto it = std::find(snippets_.begin(), snippets_.end(), snippet);
    if (it == snippets_.end()) {
        return;
    }
    removeSnippetAtIndex(static_cast<size_t>(it - snippets_.begin()));
    SNXSnippetsController::snippetsController()->implicitTransactionSave();
}

void SNXSnippetGroup::changeSnippetAbbreviationTo(const SNXSnippet::Ptr& snippet,
                                                  std::string abbreviation) {
    // The setter tells the snippet's group before it stores the text, so the maps need no update
    // here.
    snippet->setAbbreviation(std::move(abbreviation));
    dropFiltered();
    SNXSnippetsController::snippetsController()->implicitTransactionSave();
}

// Must run while the snippet still holds its old abbreviation, because that is the key to erase;
// the new one comes in as the argument. Returns true when some member with an abbreviation has no
// entry of its own. If A and B are both "x" in mode 0 and B owns the key, renaming B to "y" leaves
// one entry for two named members, so the result is true; A is not re-entered here.
bool SNXSnippetGroup::changeAbbreviationFor(SNXSnippet* snippet, const std::string& abbreviation) {
    eraseFromCaches(snippet, snippet->abbreviation());
    if (!abbreviation.empty()) {
        int32_t mode = snippet->abbreviationMode();
        if (mode == 0) {
            sensitive_[abbreviation] = snippet->shared_from_this();
            longestSensitive_ = std::max(longestSensitive_, pf::UTF16::length(abbreviation));
        } else if (mode == 1 || mode == 2) {
            std::string lower = text::lowercaseInLocale(abbreviation);
            longestAgnostic_ = std::max(longestAgnostic_, pf::UTF16::length(lower));
            agnostic_[std::move(lower)] = snippet->shared_from_this();
        }
    }
    size_t named = 0;
    for (const auto& member : snippets_) {
        // The changing snippet is counted by its new abbreviation, since its own field is still
        // the old one.
        const std::string& own = member.get() == snippet ? abbreviation : member->abbreviation();
        named += own.empty() ? 0 : 1;
    }
    dropFiltered();
    return named != sensitive_.size() + agnostic_.size();
}

void SNXSnippetGroup::abbreviationModeChanged(SNXSnippet*) {
    // The old mode is gone by now, so the entry cannot be found by it: rebuild.
    redoCaches();
}

// The lowercase map is searched in full before the exact one, so a case-agnostic match wins even
// over a longer case-sensitive one. Within a map the longest suffix wins. A suffix whose preceding
// character is not allowed does not end the search; shorter ones are still tried.
std::optional<SNXSnippetMatch> SNXSnippetGroup::snippetForAbbreviation(
    const SNXKeyLogSuffixes& keys) const {
    if (!agnostic_.empty()) {
        for (const auto& suffix : keys.suffixes) {
            // No key is longer than this bound, so longer suffixes skip the lookup. With a longest
            // abbreviation of 4, the 9-unit log "hello sig" is looked up only from its last 4
            // units on.
            if (suffix.lowerLength > longestAgnostic_) {
                continue;
            }
            auto it = agnostic_.find(suffix.lowerKey);
            if (it != agnostic_.end() && expandAfterSucceedsWithin(keys.keyLog, suffix.start)) {
                // Reports the length as typed, not the lowercase one, so that start and length
                // describe the same stretch of the key log.
                return SNXSnippetMatch{it->second, suffix.start, suffix.length};
            }
        }
    }
    if (!sensitive_.empty()) {
        for (const auto& suffix : keys.suffixes) {
            if (suffix.length > longestSensitive_) {
                continue;
            }
            auto it = sensitive_.find(suffix.key);
            if (it != sensitive_.end() && expandAfterSucceedsWithin(keys.keyLog, suffix.start)) {
                return SNXSnippetMatch{it->second, suffix.start, suffix.length};
            }
        }
    }
    return std::nullopt;
}

// Decides by the character just before the abbreviation; at the start of the log there is none and
// it passes. For "sig", mode 2 accepts "mysig", mode 1 refuses it because of the letter "y" but
// accepts "my-sig", and other modes require a delimiter.
bool SNXSnippetGroup::expandAfterSucceedsWithin(std::u16string_view keyLog, size_t start) const {
    if (expandAfterMode == 2 || start == 0) {
        return true;
    }
    // The whole character before the abbreviation, never half of a pair.
    char32_t before = text::codePointBefore(keyLog, start);
    if (expandAfterMode == 1) {
        return !text::isLetter(before) && !text::isDecimalDigit(before);
    }
    return text::isDelimiter(before);
}

// No filter and an empty one both show every member.
void SNXSnippetGroup::setFilter(std::optional<std::string> filter) {
    filter_ = std::move(filter);
    dropFiltered();
    postChange("filteredSnippets", "replace");
}

void SNXSnippetGroup::setSortDescriptors(std::vector<SNXSortDescriptor> descriptors) {
    sortDescriptors_ = std::move(descriptors);
    dropFiltered();
}

namespace {

// Returns -1, 0 or 1. Null sorts before every other value, and false before true.
int compareValues(const pf::Value& a, const pf::Value& b) {
    if (a.isNull() || b.isNull()) {
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    }
    if (const std::string* sa = a.string()) {
        const std::string* sb = b.string();
        if (!sb) {
            return 0;
        }
        // In UTF-16 units, as the platform's strings compare.
        std::u16string ua = text::u16(*sa), ub = text::u16(*sb);
        return ua < ub ? -1 : ua == ub ? 0 : 1;
    }
    if (auto da = a.date(); da && b.date()) {
        auto db = *b.date();
        return *da < db ? -1 : *da == db ? 0 : 1;
    }
    if (auto na = a.number(); na && b.number()) {
        double nb = *b.number();
        return *na < nb ? -1 : *na == nb ? 0 : 1;
    }
    if (auto ba = a.boolean(); ba && b.boolean()) {
        return *ba == *b.boolean() ? 0 : (*ba ? 1 : -1);
    }
    return 0;
}

}  // namespace

// Computed on first use and then kept. The result refers to the cached list itself, so a caller
// that goes on to change the group should take a copy first.
const std::vector<SNXSnippet::Ptr>& SNXSnippetGroup::filteredSnippets() {
    if (filtered_) {
        return *filtered_;
    }
    std::vector<SNXSnippet::Ptr> list;
    if (!filter_ || filter_->empty()) {
        list = snippets_;
    } else {
        // The needle is folded once, outside the loop; a member is listed if its abbreviation,
        // plain text or label contains it.
        std::u16string needle = text::foldForSearch(*filter_);
        for (const auto& snippet : snippets_) {
            if (text::containsFolded(snippet->abbreviation(), needle) ||
                text::containsFolded(snippet->plainText().value_or(std::string()), needle) ||
                text::containsFolded(snippet->label(), needle)) {
                list.push_back(snippet);
            }
        }
    }
    if (!sortDescriptors_.empty()) {
        // The first descriptor that tells two snippets apart decides, and later ones only break
        // ties. Full ties return false, as the sort requires, and being stable it then keeps the
        // members' order.
        std::stable_sort(list.begin(), list.end(), [this](const auto& a, const auto& b) {
            for (const auto& descriptor : sortDescriptors_) {
                int order =
                    compareValues(a->valueForKey(descriptor.key), b->valueForKey(descriptor.key));
                if (order != 0) {
                    return descriptor.ascending ? order < 0 : order > 0;
                }
            }
            return false;
        });
    }
    filtered_ = std::move(list);
    return *filtered_;
}

// Puts a ready-made list in place of the computed one, with no filter or sorting applied. It lasts
// until a change to the members, filter or sorting drops it.
void SNXSnippetGroup::setFilteredSnippets(const std::vector<SNXSnippet::Ptr>& snippets) {
    filtered_ = snippets;
}

// The identifiers come from the current members, not from the snippetUUIDs field. An unset update
// date or sound is left out rather than written as null.
pf::Value SNXSnippetGroup::plist() const {
    pf::Value out(pf::Value::Dictionary{});
    out.set("name", name);
    pf::Value::Array uuids;
    for (const auto& snippet : snippets_) {
        uuids.emplace_back(snippet->uuidString());
    }
    out.set("snippetUUIDs", std::move(uuids));
    out.set("uuidString", uuidString);
    out.set("source", source);
    out.set("writable", writable);
    out.set("updateFrequency", updateFrequency);
    if (lastUpdate) {
        out.set("lastUpdate", *lastUpdate);
    }
    if (soundPreference) {
        out.set("soundPreference", *soundPreference);
    }
    out.set("expanderExceptions", expanderExceptions);
    out.set("expanderExceptionsMode", expanderExceptionsMode);
    out.set("expandAfterMode", expandAfterMode);
    out.set("suggestAbbreviations", suggestAbbreviations);
    return out;
}

pf::Value SNXSnippetGroup::plistWithSnippets() const {
    pf::Value out = plist();
    pf::Value::Array plists;
    for (const auto& snippet : snippets_) {
        // A snippet's plist() is not const: it refreshes the snippet's extra info first, so saving
        // can touch the members although this method is const.
        plists.push_back(snippet->plist());
    }
    out.set("snippetPlists", std::move(plists));
    return out;
}

// Restores the group's own fields only: the member identifiers land in snippetUUIDs, and the
// caller has to find or build the snippets. A missing or mistyped name, identifier, source or flag
// leaves the value from create(), so a list without a UUID gets a new one.
SNXSnippetGroup::Ptr SNXSnippetGroup::fromPlist(const pf::Value& plist) {
    Ptr group = create();
    if (const std::string* s = plist["name"].string()) {
        group->name = *s;
    }
    if (const pf::Value::Array* uuids = plist["snippetUUIDs"].array()) {
        for (const pf::Value& uuid : *uuids) {
            if (const std::string* s = uuid.string()) {
                group->snippetUUIDs.push_back(*s);
            }
        }
    }
    if (const std::string* s = plist["uuidString"].string(); s && !s->empty()) {
        group->uuidString = *s;
    }
    if (const std::string* s = plist["source"].string()) {
        group->source = *s;
    }
    if (auto b = dict::boolOf(plist["writable"])) {
        group->writable = *b;
    }
    if (auto n = dict::integerOf(plist["updateFrequency"])) {
        // Clamped before the cast, since -1 would otherwise turn into 4294967295.
        group->updateFrequency = static_cast<uint32_t>(std::max<int64_t>(0, *n));
    }
    group->lastUpdate = plist["lastUpdate"].date();
    if (const std::string* s = plist["soundPreference"].string()) {
        group->soundPreference = *s;
    }
    if (const pf::Value::Array* exceptions = plist["expanderExceptions"].array()) {
        group->expanderExceptions = *exceptions;
    }
    // The presence test matters because the setter turns a null into 0; an absent key has to keep
    // the default.
    if (plist.find("expanderExceptionsMode")) {
        group->setExpanderExceptionsMode(plist["expanderExceptionsMode"]);
    }
    if (auto n = dict::integerOf(plist["expandAfterMode"])) {
        group->expandAfterMode = static_cast<uint32_t>(std::max<int64_t>(0, *n));
    }
    if (auto b = dict::boolOf(plist["suggestAbbreviations"])) {
        group->suggestAbbreviations = *b;
    }
    return group;
}

// Writes the snippets in full but, of the group, just its name and expand-after mode. Returns
// false if the list cannot be turned into XML, in which case no file is written, or if the write
// fails.
bool SNXSnippetGroup::exportTo(const std::string& path) const {
    pf::Value out(pf::Value::Dictionary{});
    pf::Value::Array plists;
    for (const auto& snippet : snippets_) {
        plists.push_back(snippet->plist());
    }
    out.set("snippetsTE2", std::move(plists));
    pf::Value info(pf::Value::Dictionary{});
    info.set("groupName", name);
    info.set("expandAfterMode", expandAfterMode);
    out.set("groupInfo", std::move(info));
    auto xml = pf::PropertyList::writeXML(out);
    return xml && pf::FileManager::writeFile(path, *xml);
}

// Refers to the members by identifier only; their contents travel in their own sync records.
pf::Value SNXSnippetGroup::syncRecord() const {
    pf::Value out(pf::Value::Dictionary{});
    out.set("com.apple.syncservices.RecordEntityName", syncEntityName());
    out.set("name", name);
    out.set("uuidString", uuidString);
    pf::Value::Array uuids;
    for (const auto& snippet : snippets_) {
        uuids.emplace_back(snippet->uuidString());
    }
    out.set("snippets", std::move(uuids));
    return out;
}

// A group with a source is left out whatever the setting says.
bool SNXSnippetGroup::doesSync() const {
    return sourceType() == 1 &&
           SNXSnippetsController::snippetsController()->boolForSetting("MobileMeSync");
}

// Goes through the property list to copy the fields, so the twin keeps this group's identifier.
// The members are copied too, because a snippet can point to only one group.
SNXSnippetGroup::Ptr SNXSnippetGroup::copy() const {
    Ptr twin = fromPlist(plist());
    // fromPlist has already filled this list; without the clear each identifier would appear
    // twice.
    twin->snippetUUIDs.clear();
    std::vector<SNXSnippet::Ptr> members;
    for (const auto& snippet : snippets_) {
        members.push_back(snippet->copy());
        twin->snippetUUIDs.push_back(snippet->uuidString());
    }
    twin->setSnippets(std::move(members));
    return twin;
}

// Makes an independent group: it gets a new identifier, and so does each member. With the source
// cleared and writable set, the copy of a group from a URL counts as local and can be edited.
SNXSnippetGroup::Ptr SNXSnippetGroup::mutableCopy() const {
    Ptr twin = fromPlist(plist());
    twin->uuidString = SNXUUID::createUUIDString();
    twin->name = name + " copy";
    twin->writable = true;
    twin->source.clear();
    twin->snippetUUIDs.clear();
    std::vector<SNXSnippet::Ptr> members;
    for (const auto& snippet : snippets_) {
        members.push_back(snippet->mutableCopy());
        // Taken from the new member, as the original's identifier would not match it.
        twin->snippetUUIDs.push_back(members.back()->uuidString());
    }
    twin->setSnippets(std::move(members));
    return twin;
}

std::string SNXSnippetGroup::description() const {
    char address[32];
    // Pads the address with spaces to 16 characters, so 0x7F00 prints as 12 spaces and "7F00".
    // Sixteen hex digits are the most 64 bits can need, so the buffer suffices.
    std::snprintf(address, sizeof address, "%16" PRIX64,
                  static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)));
    return std::string("SNXSnippetGroup (") + address + "): " + name + " (" + uuidString + ")";
}

// Gives the distant past for an empty group or one whose members have no modification date, so the
// result can be compared without a null check.
pf::Date SNXSnippetGroup::lastModified() const {
    pf::Date latest = pf::Date::distantPast();
    for (const auto& snippet : snippets_) {
        if (snippet->modificationDate() && *snippet->modificationDate() > latest) {
            latest = *snippet->modificationDate();
        }
    }
    return latest;
}

std::string SNXSnippetGroup::groupSaveDuplicateTitle() const {
    return "Save a copy of group \"" + name + "\"...";
}

std::string SNXSnippetGroup::groupPrintTitle() const {
    return "Print group \"" + name + "\"...";
}

}  // namespace snx
