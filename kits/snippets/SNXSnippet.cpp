/*
 * Holds one snippet's text, formatting, abbreviation, dates and group link, and turns them into
 * and out of property lists and sync records. Key lists drive both directions: valueForKey() and
 * setValueForKey() map names to fields, so a stored key needs a case in each. The setters for user
 * edits also stamp the modification date while the snippet is observed, and those for abbreviation
 * and mode keep the group informed. Abbreviation checks compare a snippet with the others in the
 * store and cache the outcome in warning_ until it is cleared.
 */
#include "kits/snippets/SNXSnippet.h"

#include <atomic>

#include "kits/snippets/SNXDictionary.h"
#include "kits/snippets/SNXKit.h"
#include "kits/snippets/SNXSnippetGroup.h"
#include "kits/snippets/SNXSnippetsController.h"
#include "kits/snippets/SNXText.h"
#include "kits/snippets/SNXUUID.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UTF16.h"

namespace snx {

namespace {

// One switch for the whole process. While it is on, abbreviationMode() reports 1 for every
// snippet, but the stored abbreviationMode_ is untouched and returns when the switch goes off.
std::atomic<bool> ignoreCase{false};

// A self-observed change within this many seconds of the last stamp leaves the date alone.
constexpr double kModificationGrace = 0.2;

std::optional<std::string> stringOf(const pf::Value& value) {
    if (const std::string* s = value.string()) {
        return *s;
    }
    return std::nullopt;
}

// Formatted text may arrive as data or, from older writers, as a string.
std::optional<pf::Value::Data> dataOf(const pf::Value& value) {
    if (const pf::Value::Data* d = value.data()) {
        return *d;
    }
    if (const std::string* s = value.string()) {
        // The string's bytes are taken as they are, with no change of encoding. plist() relies on
        // this, as it writes RTF as a string that is read back through here.
        return pf::Value::Data(s->begin(), s->end());
    }
    return std::nullopt;
}

// An absent optional becomes a null value, which plist() and syncRecord() leave out of their
// output.
template <typename T>
pf::Value optionalValue(const std::optional<T>& value) {
    return value ? pf::Value(*value) : pf::Value();
}

// Clamps instead of wrapping: -5 gives 0, and 5000000000 gives 4294967295. A value with no integer
// in it also gives 0.
uint32_t unsignedOf(const pf::Value& value) {
    int64_t n = dict::integerOf(value).value_or(0);
    if (n < 0) {
        return 0;
    }
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

}  // namespace

SNXSnippet::SNXSnippet(Token) {}

SNXSnippet::~SNXSnippet() = default;

// Gives a shared snippet with a new UUID and equal creation and modification dates. The readers
// below start from this and overwrite what their input supplies, so a record without a UUID still
// yields an identifiable snippet. Shared ownership matters because setIsFormattedSnippet() calls
// shared_from_this().
SNXSnippet::Ptr SNXSnippet::create() {
    auto snippet = std::make_shared<SNXSnippet>(Token{});
    snippet->uuidString_ = SNXUUID::createUUIDString();
    pf::Date now = pf::Date::now();
    snippet->creationDate_ = now;
    snippet->modificationDate_ = now;
    return snippet;
}

// Used for both writing in plist() and reading in fromPlist(). The snippet type is not in the
// list, so it has to be recoverable from flags and richText when a saved snippet is read again.
const std::vector<std::string>& SNXSnippet::keysToStore() {
    static const std::vector<std::string> keys = {
        "abbreviation", "plainText",        "richText",         "label",
        "creationDate", "modificationDate", "abbreviationMode", "uuidString",
        "flags",        "extraInfo",        "lastUsed",         "useCount"};
    return keys;
}

// Unlike the stored keys, these carry snippetType and leave out lastUsed and useCount, so usage
// figures are not part of a sync record.
const std::vector<std::string>& SNXSnippet::keysToSync() {
    static const std::vector<std::string> keys = {
        "abbreviation", "plainText",        "richText",         "label",
        "creationDate", "modificationDate", "abbreviationMode", "uuidString",
        "flags",        "extraInfo",        "snippetType"};
    return keys;
}

const std::vector<std::string>& SNXSnippet::keysToDuplicate() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all = keysToStore();
        for (const char* key :
             {"groupUUIDString", "group", "cachedPNGImage", "hasUnwantedCharacters",
              "shouldAbandonDelimiter", "shouldRetainDelimiter"}) {
            all.emplace_back(key);
        }
        return all;
    }();
    return keys;
}

std::string SNXSnippet::syncEntityName() {
    return std::string(kVendorPrefix) + ".SnipPad.Snippet";
}

void SNXSnippet::setGlobalAbbreviationModeIgnoresCase(bool on) {
    ignoreCase = on;
}

bool SNXSnippet::globalAbbreviationModeIgnoresCase() {
    return ignoreCase;
}

// Reads the older layout with spaced, capitalised keys. Fields are written directly, not through
// the setters, so the dates read from the dictionary are not restamped. Missing entries keep what
// create() gave them, apart from the mode, which comes from the store's default.
SNXSnippet::Ptr SNXSnippet::initWithDictionary(const pf::Value& dictionary, bool fromImport) {
    Ptr snippet = create();
    snippet->abbreviation_ = stringOf(dictionary["Abbreviation"]).value_or(std::string());
    if (auto date = dictionary["Creation Date"].date()) {
        snippet->creationDate_ = *date;
    }
    if (auto date = dictionary["Modification Date"].date()) {
        snippet->modificationDate_ = *date;
    }
    if (auto text = stringOf(dictionary["Plain Text"])) {
        snippet->plainText_ = *text;
    }
    if (auto label = stringOf(dictionary["Label"])) {
        snippet->label_ = *label;
    }
    if (auto mode = dict::integerOf(dictionary["Mode"])) {
        snippet->abbreviationMode_ = static_cast<int32_t>(*mode);
    } else {
        snippet->abbreviationMode_ =
            static_cast<int32_t>(SNXSnippetsController::snippetsController()->integerForSetting(
                "Default Abbreviation Mode"));
    }
    if (auto data = dataOf(dictionary["Formatted Text"])) {
        snippet->richText_ = *data;
    }
    // An import keeps the UUID from create() even if the dictionary has one, so importing the same
    // snippets twice does not give two snippets one identity.
    if (!fromImport) {
        if (auto uuid = stringOf(dictionary["UUID"]); uuid && !uuid->empty()) {
            snippet->uuidString_ = *uuid;
        }
    }
    snippet->clearZeroCharacters();
    return snippet;
}

// Takes every key in the record that setValueForKey() knows. Group membership is not restored
// here, because the record holds only a UUID and finding the group needs a store, as
// updateFromDictionary() does.
SNXSnippet::Ptr SNXSnippet::initWithSyncRecord(const pf::Value& record) {
    Ptr snippet = create();
    if (const auto* entries = record.dictionary()) {
        for (const auto& [key, value] : *entries) {
            if (key == "com.apple.syncservices.RecordEntityName" || key == "group") {
                continue;
            }
            snippet->setValueForKey(key, value);
        }
    }
    return snippet;
}

SNXSnippet::Ptr SNXSnippet::fromPlist(const pf::Value& plist) {
    Ptr snippet = create();
    for (const std::string& key : keysToStore()) {
        if (const pf::Value* value = plist.find(key)) {
            snippet->setValueForKey(key, *value);
        }
    }
    // The type is worked out after the keys are read, since it depends on flags_ and richText_.
    // Without an explicit type, bit 2 is tested before bit 1: flags of 3 give type 3, flags of 1
    // give type 2, and with neither bit formatted text gives 1 and plain text 0.
    if (const pf::Value* type = plist.find("snippetType")) {
        snippet->snippetType_ = unsignedOf(*type);
    } else if (snippet->flags_ & 2u) {
        snippet->snippetType_ = 3;
    } else if (snippet->flags_ & 1u) {
        snippet->snippetType_ = 2;
    } else if (snippet->richText_) {
        snippet->snippetType_ = 1;
    } else {
        snippet->snippetType_ = 0;
    }
    return snippet;
}

// An unknown key and an unset optional both give null, so a caller cannot tell them apart.
pf::Value SNXSnippet::valueForKey(std::string_view key) const {
    if (key == "abbreviation")
        return abbreviation_;
    if (key == "plainText")
        return optionalValue(plainText_);
    if (key == "richText")
        return optionalValue(richText_);
    if (key == "label")
        return optionalValue(label_);
    if (key == "creationDate")
        return optionalValue(creationDate_);
    if (key == "modificationDate")
        return optionalValue(modificationDate_);
    // The stored mode: the global case switch must not leak into what is written.
    if (key == "abbreviationMode")
        return abbreviationMode_;
    if (key == "uuidString")
        return uuidString_;
    if (key == "flags")
        return flags_;
    if (key == "extraInfo")
        return extraInfo_ ? *extraInfo_ : pf::Value();
    if (key == "lastUsed")
        return optionalValue(lastUsed_);
    if (key == "useCount")
        return useCount_;
    if (key == "snippetType")
        return snippetType_;
    if (key == "groupUUIDString")
        return optionalValue(groupUUIDString_);
    if (key == "cachedPNGImage")
        return optionalValue(cachedPNGImage_);
    if (key == "RTF")
        return optionalValue(rtf_);
    if (key == "RTFD")
        return optionalValue(rtfd_);
    if (key == "hasUnwantedCharacters")
        return hasUnwantedCharacters;
    if (key == "shouldAbandonDelimiter")
        return shouldAbandonDelimiter;
    if (key == "shouldRetainDelimiter")
        return shouldRetainDelimiter;
    return {};
}

// Unknown keys are ignored. A value of the wrong type clears most fields or sets them to empty or
// zero. Except for flags, which goes through setFlags(), the fields are written directly, with no
// date stamp and no word to the group.
void SNXSnippet::setValueForKey(std::string_view key, const pf::Value& value) {
    if (key == "abbreviation") {
        abbreviation_ = stringOf(value).value_or(std::string());
    } else if (key == "plainText") {
        plainText_ = stringOf(value);
    } else if (key == "richText") {
        richText_ = dataOf(value);
    } else if (key == "label") {
        label_ = stringOf(value);
    } else if (key == "creationDate") {
        creationDate_ = value.date();
    } else if (key == "modificationDate") {
        modificationDate_ = value.date();
    } else if (key == "abbreviationMode") {
        // Out-of-range modes are held at the 32-bit limits, so a huge stored number cannot wrap
        // round to a different sign.
        int64_t mode = dict::integerOf(value).value_or(0);
        abbreviationMode_ = mode < INT32_MIN   ? INT32_MIN
                            : mode > INT32_MAX ? INT32_MAX
                                               : static_cast<int32_t>(mode);
    } else if (key == "uuidString") {
        // A value that is not a string leaves the UUID alone, so the snippet keeps its identity.
        if (auto uuid = stringOf(value)) {
            uuidString_ = *uuid;
        }
    } else if (key == "flags") {
        setFlags(dict::integerOf(value).value_or(0));
    } else if (key == "extraInfo") {
        if (value.dictionary()) {
            // The RTF and RTFD entries are also unpacked into their own fields, which plist()
            // later packs back into extraInfo_.
            extraInfo_ = value;
            rtf_ = dataOf(value["RTF"]);
            rtfd_ = dataOf(value["RTFD"]);
        } else {
            extraInfo_.reset();
        }
    } else if (key == "lastUsed") {
        lastUsed_ = value.date();
    } else if (key == "useCount") {
        useCount_ = unsignedOf(value);
    } else if (key == "snippetType") {
        snippetType_ = unsignedOf(value);
    }
}

// Not const, because extraInfo_ is first brought into line with rtf_ and rtfd_: present ones are
// written into it and absent ones erased, so formatting that was dropped does not come back from
// an old copy.
pf::Value SNXSnippet::plist() {
    bool existed = extraInfo_.has_value();
    pf::Value info = existed ? *extraInfo_ : pf::Value(pf::Value::Dictionary{});
    if (rtf_) {
        // The RTF bytes are stored as a string, so they are repaired into valid UTF-8 first.
        info.set("RTF", pf::UTF16::repairedUTF8(std::string_view(
                            reinterpret_cast<const char*>(rtf_->data()), rtf_->size())));
    } else {
        info.erase("RTF");
    }
    if (rtfd_) {
        info.set("RTFD", *rtfd_);
    } else {
        info.erase("RTFD");
    }
    // A snippet that had no extra info and has no RTF or RTFD stays without it, and the key is
    // left out. An existing dictionary is kept even if it is now empty.
    if (existed || info.size() > 0) {
        extraInfo_ = std::move(info);
    }
    pf::Value out(pf::Value::Dictionary{});
    for (const std::string& key : keysToStore()) {
        pf::Value value = valueForKey(key);
        if (!value.isNull()) {
            out.set(key, std::move(value));
        }
    }
    return out;
}

pf::Value SNXSnippet::syncRecord() const {
    pf::Value out(pf::Value::Dictionary{});
    for (const std::string& key : keysToSync()) {
        pf::Value value = valueForKey(key);
        if (!value.isNull()) {
            out.set(key, std::move(value));
        }
    }
    out.set("com.apple.syncservices.RecordEntityName", syncEntityName());
    if (groupUUIDString_) {
        // The group goes out as an array of one UUID, the shape whose first element
        // updateFromDictionary() reads.
        out.set("group", pf::Value::Array{pf::Value(*groupUUIDString_)});
    }
    return out;
}

// Merges a record: keys it lacks leave their fields as they are. Only the first group UUID is
// used, and if the store does not know it, the snippet keeps its present group. A null store means
// the shared controller.
void SNXSnippet::updateFromDictionary(const pf::Value& record, SNXSnippetsController* store) {
    for (const std::string& key : keysToSync()) {
        if (const pf::Value* value = record.find(key)) {
            setValueForKey(key, *value);
        }
    }
    const pf::Value::Array* groups = record["group"].array();
    if (groups && !groups->empty() && (*groups)[0].string()) {
        if (!store) {
            store = SNXSnippetsController::snippetsController().get();
        }
        if (auto group = store->groupByUUID(*(*groups)[0].string())) {
            setGroup(group.get());
        }
    }
}

// Does nothing unless the snippet is observed, so loading does not pass for editing. With a stamp
// at 10.0, a change at 10.1 keeps it and one at 10.3 replaces it. A missing date is filled in at
// once.
void SNXSnippet::modified() {
    if (!observing_) {
        return;
    }
    pf::Date now = pf::Date::now();
    if (!modificationDate_ || now.timeIntervalSince(*modificationDate_) >= kModificationGrace) {
        modificationDate_ = now;
    }
}

void SNXSnippet::setAbbreviation(std::string abbreviation) {
    // The group is told while abbreviation_ still holds the old text and the argument has not been
    // moved from, so it can see both. A cache rebuild must wait until the new text is stored.
    bool rebuild = group_ && group_->changeAbbreviationFor(this, abbreviation);
    abbreviation_ = std::move(abbreviation);
    if (rebuild) {
        group_->redoCaches();
    }
    modified();
    if (warning_) {
        SNXSnippetsController::snippetsController()->clearWarnings();
    }
}

void SNXSnippet::setPlainText(std::optional<std::string> text) {
    plainText_ = std::move(text);
    modified();
}

void SNXSnippet::setRichText(std::optional<pf::Value::Data> data) {
    richText_ = std::move(data);
    modified();
}

void SNXSnippet::setLabel(std::optional<std::string> label) {
    label_ = std::move(label);
    modified();
}

// The effective mode, for matching and checks. Code that writes the snippet out has to use the
// stored abbreviationMode_.
int32_t SNXSnippet::abbreviationMode() const {
    return ignoreCase ? 1 : abbreviationMode_;
}

void SNXSnippet::setAbbreviationMode(int32_t mode) {
    // The new mode is stored before the group hears of it, so a group that asks the snippet gets
    // the new value.
    abbreviationMode_ = mode;
    if (group_) {
        group_->abbreviationModeChanged(this);
    }
    modified();
    if (warning_) {
        SNXSnippetsController::snippetsController()->clearWarnings();
    }
}

void SNXSnippet::setExtraInfo(std::optional<pf::Value> info) {
    extraInfo_ = std::move(info);
    modified();
}

void SNXSnippet::setFlags(int64_t flags) {
    // Clamped to 32 unsigned bits: a negative number becomes 0 and not a value with its high bits
    // set.
    flags_ = flags < 0 ? 0 : flags > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(flags);
    modified();
}

// Keeps the two low flag bits in step with the type, since plist() saves the flags but not the
// type. Other bits survive: flags of 5 with type 3 become 4, then 6. Types 0 and 1 both clear the
// two bits, and fromPlist() tells them apart by richText_.
void SNXSnippet::setSnippetTypeUpdatingFlags(uint32_t type) {
    snippetType_ = type;
    uint32_t flags = flags_ & ~3u;
    if (type == 3) {
        flags |= 2u;
    } else if (type == 2) {
        flags |= 1u;
    }
    setFlags(flags);
}

// Sets only the snippet's side of the link; the group's own list is not changed here. The pointer
// does not own the group, so it must be reset before the group goes away. The UUID is a copy, so a
// group that changes its UUID needs this call again.
void SNXSnippet::setGroup(SNXSnippetGroup* group) {
    group_ = group;
    if (group) {
        groupUUIDString_ = group->uuidString;
    } else {
        groupUUIDString_.reset();
    }
}

// A snippet without a group is not writable.
bool SNXSnippet::writable() const {
    return group_ && group_->writable;
}

// Gives the text for display or further handling, with a fixed label in place of scripts and of a
// picture standing alone. The levels do not build on each other: 0 removes one final "%-" or "%+",
// 1 returns the text as it is, and 2 or more turns line breaks and tabs into spaces and trims, but
// keeps a final "%-".
std::string SNXSnippet::plainSnippetReplacementSimplifying(int level) const {
    std::string text;
    if (snippetType_ == 2 || snippetType_ == 3) {
        text = "(Script)";
    } else if (snippetType_ == 1 && plainText_ && *plainText_ == "\xEF\xBF\xBC") {
        text = "(Picture)";
    } else {
        text = plainText_.value_or(std::string());
    }
    if (level == 0) {
        if (text.ends_with("%-") || text.ends_with("%+")) {
            // Only one ending goes: "a%-%+" becomes "a%-".
            text.resize(text.size() - 2);
        }
        return text;
    }
    if (level >= 2) {
        for (char& c : text) {
            if (c == '\n' || c == '\r' || c == '\t') {
                c = ' ';
            }
        }
        text = text::trimDelimiters(text);
    }
    return text;
}

// The search comes first so that ordinary text is not rebuilt. The field is assigned directly, so
// this clean-up does not count as an edit.
void SNXSnippet::clearZeroCharacters() {
    if (plainText_ && plainText_->find('\0') != std::string::npos) {
        std::string cleaned;
        cleaned.reserve(plainText_->size());
        for (char c : *plainText_) {
            if (c != '\0') {
                cleaned += c;
            }
        }
        plainText_ = std::move(cleaned);
    }
}

// Returns a message for the first conflict met in store order, or nothing. The abbreviation must
// not be empty: with expander mode 0 every other abbreviation starts with the empty string and
// would count as a conflict.
std::optional<std::string> SNXSnippet::createTESnippetErrorForAbbreviation(
    const std::string& abbreviation, int32_t mode, const SNXSnippet* skip,
    SNXSnippetsController* store) {
    if (!store) {
        store = SNXSnippetsController::snippetsController().get();
    }
    const int64_t expanderMode = store->integerForSetting("Expander Mode");
    const std::string& a = abbreviation;
    const std::string lowerA = text::lowercaseInLocale(a);
    for (const Ptr& other : store->allSnippets()) {
        // The snippet being checked is passed over by address and also by isEqual(), so an equal
        // copy in the store is not reported against it.
        if (other.get() == skip || (skip && other->isEqual(*skip))) {
            continue;
        }
        const std::string& b = other->abbreviation();
        if (b.empty()) {
            continue;
        }
        if (b == a) {
            return "Error: The abbreviation \"" + a + "\" is already in use!";
        }
        bool interferes = false;
        // With expander mode 0 a shared beginning is enough, whatever the case modes: "ad" and
        // "addr" interfere. In other expander modes only whole abbreviations are compared.
        if (expanderMode == 0 && (a.starts_with(b) || b.starts_with(a))) {
            // Case is ignored as soon as either side has a mode of 1 or more. "Ad" and "addr" pass
            // if both modes are 0, but if one is 1 they are compared as "ad" and "addr" and
            // interfere under expander mode 0.
            interferes = true;
        } else if (!(mode < 1 && other->abbreviationMode() < 1)) {
            std::string lowerB = text::lowercaseInLocale(b);
            interferes =
                lowerA == lowerB ||
                (expanderMode == 0 && (lowerA.starts_with(lowerB) || lowerB.starts_with(lowerA)));
        }
        if (interferes) {
            return "Error: The abbreviations \"" + a + "\" and \"" + b +
                   "\" interfere with each other!";
        }
    }
    return std::nullopt;
}

// An unset warning_ means not yet checked, while an empty string means checked with no conflict.
// The cached answer depends on the other snippets too, and once it is set the store argument has
// no effect.
std::string SNXSnippet::teSnippetAbbreviationError(SNXSnippetsController* store) {
    if (!warning_) {
        warning_ = abbreviation_.empty() ? std::string()
                                         : createTESnippetErrorForAbbreviation(
                                               abbreviation_, abbreviationMode(), this, store)
                                               .value_or(std::string());
    }
    return *warning_;
}

bool SNXSnippet::teHasValidSnippetAbbreviation(SNXSnippetsController* store) {
    // The empty test is needed separately, because an empty abbreviation yields an empty error.
    return !abbreviation_.empty() && teSnippetAbbreviationError(store).empty();
}

std::string SNXSnippet::defaultLabel() const {
    std::string text = plainSnippetReplacementSimplifying(2);
    if (text.empty()) {
        return "(White Space)";
    }
    // The prefix is seven characters long, so the title starts at index 7. In "%title:Address%"
    // the closing sign is at 14, and seven characters from 7 give "Address". Without a closing
    // sign the whole text is the label.
    if (text.starts_with("%title:")) {
        size_t end = text.find('%', 7);
        if (end != std::string::npos) {
            return text.substr(7, end - 7);
        }
    }
    return text;
}

// Falls back from label to abbreviation to flattened text, then to a fixed word, so the result is
// not empty.
std::string SNXSnippet::name() const {
    if (label_ && !label_->empty()) {
        return *label_;
    }
    if (!abbreviation_.empty()) {
        return abbreviation_;
    }
    std::string text = plainSnippetReplacementSimplifying(2);
    return text.empty() ? "(Empty)" : text;
}

// Skips the abbreviation that name() would use and puts no placeholder in, so a snippet without
// label and text sorts under an empty string.
std::string SNXSnippet::labelForSort() const {
    if (label_ && !label_->empty()) {
        return *label_;
    }
    return plainSnippetReplacementSimplifying(0);
}

std::string SNXSnippet::description() const {
    return "SNXSnippet: " + abbreviation_ + " -> " + plainSnippetReplacementSimplifying(0);
}

std::string SNXSnippet::groupSaveDuplicateTitle() const {
    return group_ ? group_->groupSaveDuplicateTitle() : std::string();
}

std::string SNXSnippet::groupPrintTitle() const {
    return group_ ? group_->groupPrintTitle() : std::string();
}

// The twin keeps the UUID, the dates and the group link, but the group is not told about it.
// warning_ and observing_ are not carried over, so the twin runs its own abbreviation check.
SNXSnippet::Ptr SNXSnippet::copy() const {
    auto twin = std::make_shared<SNXSnippet>(Token{});
    twin->abbreviation_ = abbreviation_;
    twin->plainText_ = plainText_;
    twin->richText_ = richText_;
    twin->rtf_ = rtf_;
    twin->rtfd_ = rtfd_;
    twin->label_ = label_;
    twin->creationDate_ = creationDate_;
    twin->modificationDate_ = modificationDate_;
    twin->abbreviationMode_ = abbreviationMode_;
    twin->uuidString_ = uuidString_;
    twin->flags_ = flags_;
    twin->extraInfo_ = extraInfo_;
    twin->snippetType_ = snippetType_;
    twin->lastUsed_ = lastUsed_;
    twin->useCount_ = useCount_;
    twin->cachedPNGImage_ = cachedPNGImage_;
    twin->groupUUIDString_ = groupUUIDString_;
    twin->group_ = group_;
    twin->hasUnwantedCharacters = hasUnwantedCharacters;
    twin->shouldAbandonDelimiter = shouldAbandonDelimiter;
    twin->shouldRetainDelimiter = shouldRetainDelimiter;
    return twin;
}

// For a twin that lives beside the original: it gets its own UUID, but keeps the dates and the
// group link of the source.
SNXSnippet::Ptr SNXSnippet::mutableCopy() const {
    Ptr twin = copy();
    twin->uuidString_ = SNXUUID::createUUIDString();
    return twin;
}

// Works in one direction only: true changes nothing, and false drops all formatted forms and
// announces it.
void SNXSnippet::setIsFormattedSnippet(bool formatted) {
    if (formatted) {
        return;
    }
    richText_.reset();
    rtf_.reset();
    rtfd_.reset();
    // Setting the same text again is what stamps the modification date, as the resets above bypass
    // the setters.
    setPlainText(plainText_);
    pf::Notification notice;
    notice.name = kSNXPreferencePaneUpdateSnippetContent;
    notice.sender = this;
    // The payload holds a shared reference, so the snippet stays alive for as long as the notice
    // does; the sender is a bare pointer.
    notice.payload = shared_from_this();
    pf::NotificationCenter::defaultCenter().post(std::move(notice));
}

}  // namespace snx
