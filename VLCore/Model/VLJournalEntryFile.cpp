/*
 * Holds one journal entry in memory and moves it between there and a package, where the entry is a
 * property list and its photo a separate JPEG file. The value setters normalise, compare and mark
 * the entry file in dirtyFiles_; a save turns the values into a property list, caches it in
 * wrappers_ and writes it through a file coordinator. Reading checks size, keys and dates before
 * assigning members. Keys outside the skeleton are left out of memory and merged back from the
 * file being overwritten. A failed entry file fails the whole operation, while a failed photo is
 * only noted in attachmentErrors.
 */
#include "VLCore/Model/VLJournalEntryFile.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "VLCore/Foundation/TempFile.h"
#include "VLCore/Model/VLEntryFileSizeLimit.h"
#include "VLCore/Model/VLErrors.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Model/VLUUIDString.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UTF16.h"
#include "platform/foundation/UbiquityContainer.h"

using pf::Value;
using Dictionary = pf::Value::Dictionary;

namespace {

constexpr const char* kUUID = "UUID";
constexpr const char* kEntryText = "Entry Text";
constexpr const char* kCreationDate = "Creation Date";
constexpr const char* kStarred = "Starred";
constexpr const char* kTimeZone = "Time Zone";
constexpr const char* kTags = "Tags";
constexpr const char* kLocation = "Location";
constexpr const char* kWeather = "Weather";

// Rounds down, not towards zero, so times before the reference date also go to the earlier second:
// 12.7 becomes 12 and -0.5 becomes -1. XML property lists store dates in whole seconds, so an
// unrounded date would no longer equal itself after a save and a read.
pf::Date floored(pf::Date date) {
    return pf::Date(std::floor(date.timeIntervalSinceReferenceDate()));
}

// The truth value of a property-list scalar, as the platform reads one: numbers by being
// non-zero, strings by their first significant character.
bool truthOf(const Value& value) {
    if (auto flag = value.boolean()) {
        return *flag;
    }
    if (auto number = value.number()) {
        return *number != 0;
    }
    if (const std::string* text = value.string()) {
        // Skips blanks, one sign and leading zeros, then judges by the character it lands on. "
        // +007" stops at 7 and is true, "0.5" stops at the point and is false, "no" stops at n and
        // is false.
        size_t i = text->find_first_not_of(" \t\n\r");
        if (i != std::string::npos && (text->at(i) == '+' || text->at(i) == '-')) {
            ++i;
        }
        while (i != std::string::npos && i < text->size() && text->at(i) == '0') {
            ++i;
        }
        // Blank text leaves i at npos and text that is all zeros leaves it at size(); at(i) would
        // throw for either.
        if (i == std::string::npos || i >= text->size()) {
            return false;
        }
        char c = text->at(i);
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

// The refusals in loadEntryProperties share one code and message, so the reason text is what tells
// them apart. The parser's own error, where there is one, goes along as the underlying error.
pf::Error malformed(std::string reason, const pf::Error* underlying = nullptr) {
    pf::Error error =
        errorWithCode(VLErrorMalformedEntry, VLErrorMessageMalformedEntry, underlying);
    error.failureReason = std::move(reason);
    return error;
}

// The words carry their article so that they fit into messages such as "Creation Date" is a
// string, not a date. The switch has no default, so a compiler that checks enum switches can point
// out a type added to Value later.
const char* kindOf(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null:
            return "nothing";
        case Value::Type::Bool:
            return "a boolean";
        case Value::Type::Integer:
            return "an integer";
        case Value::Type::Real:
            return "a real number";
        case Value::Type::String:
            return "a string";
        case Value::Type::Data:
            return "data";
        case Value::Type::Date:
            return "a date";
        case Value::Type::Array:
            return "an array";
        case Value::Type::Dictionary:
            return "a dictionary";
        case Value::Type::Uid:
            return "an archive reference";
    }
    return "unknown";
}

// Why a property list cannot be an entry: a required key missing or of another type.
std::optional<std::string> requiredKeysProblem(const Dictionary& plist) {
    struct Required {
        const char* key;
        Value::Type type;
        const char* kind;
    };
    // Checked in this order, and only the first problem is reported: a file without "UUID" and
    // without "Entry Text" is refused for "UUID" alone.
    const Required required[] = {{kUUID, Value::Type::String, "a string"},
                                 {kEntryText, Value::Type::String, "a string"},
                                 {kCreationDate, Value::Type::Date, "a date"}};
    // Once this loop ends without returning, the required keys exist with the right types, and the
    // unchecked dereference of the identifier below depends on that.
    for (const Required& r : required) {
        auto found = plist.find(r.key);
        if (found == plist.end()) {
            return "\"" + std::string(r.key) + "\" is missing";
        }
        if (found->second.type() != r.type) {
            return "\"" + std::string(r.key) + "\" is " + kindOf(found->second) + ", not " + r.kind;
        }
    }
    // An empty identifier reads as none, and the entry could not be written back.
    if (plist.find(kUUID)->second.string()->empty()) {
        return "\"UUID\" is empty";
    }
    return std::nullopt;
}

// The key of a date the entry file cannot be written back with (outside the years 1 to 9999),
// searched through nested dictionaries and arrays. Such an entry could be read but never saved.
std::optional<std::string> unwritableDateKey(const Value& value, const std::string& key) {
    // Items of an array are reported under the key that holds the array, entries of a dictionary
    // under their own name. A bad date in {"Weather": {"Seen": [date]}} is therefore reported as
    // "Seen", not as "Weather".
    if (auto date = value.date()) {
        return pf::PropertyList::isWritableXMLDate(*date) ? std::nullopt
                                                          : std::optional<std::string>(key);
    }
    if (const auto* array = value.array()) {
        for (const Value& item : *array) {
            if (auto found = unwritableDateKey(item, key)) {
                return found;
            }
        }
    }
    if (const auto* dict = value.dictionary()) {
        for (const auto& [name, item] : *dict) {
            if (auto found = unwritableDateKey(item, name)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

// Text from callers may hold bytes that are not UTF-8; files only ever get U+FFFD instead.
std::string repairedText(std::string text) {
    return pf::UTF16::isValidUTF8(text) ? std::move(text) : pf::UTF16::repairedUTF8(text);
}

// Recurses because the location and weather dictionaries may hold further dictionaries and arrays,
// and a bad byte at any depth would end up in the file. Values that are not strings, arrays or
// dictionaries are copied as they are.
Value repairedValue(const Value& value) {
    if (const std::string* text = value.string()) {
        return Value(repairedText(*text));
    }
    if (const Value::Array* array = value.array()) {
        Value::Array out;
        for (const Value& item : *array) {
            out.push_back(repairedValue(item));
        }
        return Value(std::move(out));
    }
    if (const Dictionary* dict = value.dictionary()) {
        Dictionary out;
        for (const auto& [key, item] : *dict) {
            // Two keys that differ only in their invalid bytes can become the same key here. The
            // one visited later then replaces the earlier one, so the result may hold fewer items
            // than the input.
            out[repairedText(key)] = repairedValue(item);
        }
        return Value(std::move(out));
    }
    return value;
}

// An absent dictionary stays absent, which the setters take as clearing the value. The
// dereferenced result is copied into the return value before the temporary Value that owns it is
// destroyed.
std::optional<Dictionary> repairedDictionary(std::optional<Dictionary> dict) {
    if (!dict) {
        return dict;
    }
    return *repairedValue(Value(std::move(*dict))).dictionary();
}

std::string fileDescription(const pf::URL& url) {
    return url.absoluteString();
}

pf::Value::Data toData(const std::string& text) {
    return pf::Value::Data(text.begin(), text.end());
}

// The error that refuses writing `wrapper` as an entry file, measured as the reader measures.
std::optional<pf::Error> oversized(const std::shared_ptr<pf::FileWrapper>& wrapper) {
    // A missing wrapper, or one without regular contents, raises no objection here; only real
    // bytes are measured against the limit.
    const pf::Value::Data* bytes = wrapper ? wrapper->regularFileContents() : nullptr;
    return bytes ? VLEntryFileSaveSizeError(bytes->size()) : std::nullopt;
}

// An absent URL and an item whose attributes cannot be read both give an empty result, so callers
// cannot tell an unknown file type from a missing file.
std::optional<pf::Date> modificationDateAt(const std::optional<pf::URL>& url) {
    if (!url) {
        return std::nullopt;
    }
    auto attributes = pf::FileManager::attributesOfItem(url->path());
    if (!attributes) {
        return std::nullopt;
    }
    return attributes->modificationDate;
}

}  // namespace

// ---- dictionary helpers ----

bool VL_hasKeysNotInDictionaryRecursively(const Dictionary& dict, const Dictionary& skeleton) {
    // One unknown key at any depth is enough. With {"Location": {"Altitude": 5}} the key
    // "Location" is known, the search goes into both dictionaries, finds no "Altitude" in the
    // skeleton and returns true. Where the skeleton holds no dictionary for a key, the value
    // counts as known whatever it contains, and arrays are not searched.
    for (const auto& [key, value] : dict) {
        auto known = skeleton.find(key);
        if (known == skeleton.end()) {
            return true;
        }
        if (value.dictionary() && known->second.dictionary() &&
            VL_hasKeysNotInDictionaryRecursively(*value.dictionary(),
                                                 *known->second.dictionary())) {
            return true;
        }
    }
    return false;
}

// Edits dict in place by the same rule as VL_hasKeysNotInDictionaryRecursively, so that function
// returns false for the result.
void VL_removeObjectsRecursivelyWithKeysNotInDict(Dictionary& dict, const Dictionary& skeleton) {
    for (auto it = dict.begin(); it != dict.end();) {
        auto known = skeleton.find(it->first);
        if (known == skeleton.end()) {
            // erase hands back the next element, so the loop goes on without the increment at its
            // end; incrementing as well would skip an element.
            it = dict.erase(it);
            continue;
        }
        if (Dictionary* inner = it->second.dictionary(); inner && known->second.dictionary()) {
            VL_removeObjectsRecursivelyWithKeysNotInDict(*inner, *known->second.dictionary());
        }
        ++it;
    }
}

// Copies from other only what the skeleton does not know and dict does not have. With dict
// {"Starred": true, "Location": {"Country": "A"}} and other {"Starred": false, "Mood": 3,
// "Location": {"Country": "B", "Altitude": 5}}, "Starred" stays true, "Country" stays "A", and
// "Mood" and "Altitude" are added. A known key that dict lacks is not brought back, since its
// absence means the value was cleared.
void VL_setUnrecognizedObjectsRecursivelyFromDict(Dictionary& dict, const Dictionary& other,
                                                  const Dictionary& skeleton) {
    for (const auto& [key, value] : other) {
        auto known = skeleton.find(key);
        auto mine = dict.find(key);
        if (known == skeleton.end()) {
            if (mine == dict.end()) {
                dict.emplace(key, value);
            }
        } else if (mine != dict.end() && known->second.dictionary() && value.dictionary() &&
                   mine->second.dictionary()) {
            VL_setUnrecognizedObjectsRecursivelyFromDict(
                *mine->second.dictionary(), *value.dictionary(), *known->second.dictionary());
        }
    }
}

// ---- creation ----

VLJournalEntryFile::VLJournalEntryFile()
    : uuid_(VLUUIDString()),
      creationDate_(floored(pf::Date::now())),
      timeZone_(pf::TimeZone::current()) {
    // A new entry is on no disk yet, so it starts out dirty. Without this mark a save with
    // VLEntrySaveOnlyDirtyFiles would return success and write nothing.
    dirtyFiles_.insert(VLEntryFileTypeEntry);
}

std::shared_ptr<VLJournalEntryFile> VLJournalEntryFile::emptyJournalEntry() {
    return std::make_shared<VLJournalEntryFile>();
}

std::shared_ptr<VLJournalEntryFile> VLJournalEntryFile::journalEntryByReadingEntry(
    const std::string& entryID, const Package& journal, pf::Error* error,
    VLAttachmentErrors* attachmentErrors) {
    // A successful read overwrites the constructor's fresh identifier, date and dirty mark. A
    // failed one drops the whole object, so the caller gets a loaded entry or nullptr, never a
    // half-filled one.
    auto entry = std::make_shared<VLJournalEntryFile>();
    if (!entry->revertByReadingEntry(entryID, journal, error, attachmentErrors)) {
        return nullptr;
    }
    return entry;
}

// Only the keys matter here: null stands for a known value of whatever type, a nested dictionary
// for known keys one level down. A property added to plistFromValues must be listed here too.
// Otherwise setValuesFromPlist strips it before it can be read, and once it is cleared the merge
// in coordinatedWriteEntryFile takes the old value for a foreign key and brings it back.
const pf::Value& VLJournalEntryFile::entryPropsSkeleton() {
    static const pf::Value skeleton = [] {
        // "FourSquare ID" in this nested form and "Foursquare ID" in the location itself differ in
        // one capital letter. Both spellings occur in files and migrateLocationDict looks for
        // each, so they must not be made alike.
        Dictionary foursquare{{"Name", Value()}, {"FourSquare ID", Value()}};
        Dictionary location{
            {"Place Name", Value()},    {"Locality", Value()}, {"Administrative Area", Value()},
            {"Country", Value()},       {"Latitude", Value()}, {"Longitude", Value()},
            {"Foursquare ID", Value()}, {"State", Value()},    {"FourSquareLocation", foursquare}};
        Dictionary weather{{"Celsius", Value()},
                           {"Fahrenheit", Value()},
                           {"Description", Value()},
                           {"IconName", Value()}};
        return Value(Dictionary{{kUUID, Value()},
                                {kEntryText, Value()},
                                {kCreationDate, Value()},
                                {kStarred, Value()},
                                {kTimeZone, Value()},
                                {kTags, Value()},
                                {kLocation, location},
                                {kWeather, weather}});
    }();  // a function-local static: built once, thread-safely
    return skeleton;
}

// ---- values ----

void VLJournalEntryFile::setString(std::string string) {
    // Repaired before the comparison, so that text which repairs to what is already held counts as
    // no change and does not mark the file dirty.
    string = repairedText(std::move(string));
    if (string == string_) {
        return;
    }
    string_ = std::move(string);
    // The cached collapsed text belongs to the old string. Code that assigns string_ must reset
    // it, as setValuesFromPlist also does, or collapsedString() goes on returning the old text.
    collapsedString_.reset();
    setFile(VLEntryFileTypeEntry, true);
}

// Rounds before comparing, so setting 100.9 on an entry created at 100 changes nothing and causes
// no write.
void VLJournalEntryFile::setCreationDate(pf::Date date) {
    date = floored(date);
    if (date == creationDate_) {
        return;
    }
    creationDate_ = date;
    setFile(VLEntryFileTypeEntry, true);
}

void VLJournalEntryFile::setTimeZone(std::optional<pf::TimeZone> timeZone) {
    // Clearing the zone goes on even when timeZone_ is already empty, because unknownTimeZoneName_
    // may still hold a name from the file. If that were not reset below, plistFromValues would
    // write the name again.
    if (timeZone_ && timeZone == timeZone_) {
        return;
    }
    timeZone_ = std::move(timeZone);
    unknownTimeZoneName_.reset();
    setFile(VLEntryFileTypeEntry, true);
}

void VLJournalEntryFile::setIsStarred(bool starred) {
    if (starred == isStarred_) {
        return;
    }
    isStarred_ = starred;
    setFile(VLEntryFileTypeEntry, true);
}

// The list is replaced as a whole and its order counts, so {"b", "a"} over {"a", "b"} is a change.
// An empty list is not the same as no list: the first is written as an empty "Tags" array, the
// second leaves the key out of the file.
void VLJournalEntryFile::setTags(std::optional<std::vector<std::string>> tags) {
    if (tags) {
        for (std::string& tag : *tags) {
            tag = repairedText(std::move(tag));
        }
    }
    if (tags_ && tags == tags_) {
        return;
    }
    tags_ = std::move(tags);
    setFile(VLEntryFileTypeEntry, true);
}

// Clearing the location also gives up unknown keys nested in it, because the merge on saving goes
// into "Location" only while the new values still have one.
void VLJournalEntryFile::setLocation(std::optional<Dictionary> location) {
    location = repairedDictionary(std::move(location));
    if (location_ && location == location_) {
        return;
    }
    location_ = std::move(location);
    setFile(VLEntryFileTypeEntry, true);
}

void VLJournalEntryFile::setWeather(std::optional<Dictionary> weather) {
    weather = repairedDictionary(std::move(weather));
    if (weather_ && weather == weather_) {
        return;
    }
    weather_ = std::move(weather);
    setFile(VLEntryFileTypeEntry, true);
}

const std::string& VLJournalEntryFile::collapsedString() const {
    // Built on first use and kept until the text changes. Each non-empty paragraph is appended
    // with one line break and the ends are trimmed, so "A", two blank lines and "B" become "A" and
    // "B" on adjacent lines. The ranges are applied directly to string_, so they count its bytes.
    if (!collapsedString_) {
        std::string collapsed;
        pf::UTF16::enumerateParagraphs(string_, [&](pf::Range range, pf::Range) {
            if (range.length > 0) {
                collapsed.append(string_, range.location, range.length);
                collapsed.push_back('\n');
            }
            return true;
        });
        collapsedString_ = pf::UTF16::trimWhitespaceAndNewlines(collapsed);
    }
    return *collapsedString_;
}

size_t VLJournalEntryFile::characterCount() const {
    return pf::UTF16::length(string_);
}

size_t VLJournalEntryFile::wordCount() const {
    size_t count = 0;
    pf::UTF16::enumerateWords(string_, [&](pf::Range) {
        ++count;
        return true;
    });
    return count;
}

std::string VLJournalEntryFile::description() const {
    time_t seconds = static_cast<time_t>(std::floor(creationDate_.unixTime()));
    struct tm utc;
    // gmtime_r fills the local struct, so threads describing entries do not share the static
    // buffer of gmtime. The fields are in UTC, which is why the offset in the format can be the
    // fixed text +0000.
    gmtime_r(&seconds, &utc);
    char created[40];
    std::strftime(created, sizeof created, "%Y-%m-%d %H:%M:%S +0000", &utc);
    char head[64];
    std::snprintf(head, sizeof head, "<VLJournalEntryFile: %p>", static_cast<const void*>(this));
    return std::string(head) + " (uuid:" + uuid_ + ", created:" + created +
           ", on disk:" + (lastSaveJournalFile_ ? "1" : "0") + ")";
}

// ---- changed files and attachments ----

void VLJournalEntryFile::setFile(const std::string& name, bool isDirty) {
    // A mark together with a wrapper means the file has to be written. A mark without a wrapper
    // means the attachment was removed and saveAttachment still has to delete its file.
    if (isDirty) {
        dirtyFiles_.insert(name);
    } else {
        dirtyFiles_.erase(name);
    }
}

VLJournalEntryFile::Wrapper VLJournalEntryFile::attachmentNamed(const std::string& name) const {
    auto found = wrappers_.find(name);
    return found == wrappers_.end() ? nullptr : found->second;
}

const pf::Value::Data* VLJournalEntryFile::contentOfAttachmentNamed(const std::string& name) const {
    // The returned pointer leads into the wrapper, which this local variable holds only until the
    // return. After that it lasts as long as wrappers_ or another holder keeps the wrapper, so it
    // should not be kept across a call that replaces or removes the attachment.
    Wrapper wrapper = attachmentNamed(name);
    return wrapper ? wrapper->regularFileContents() : nullptr;
}

void VLJournalEntryFile::setAttachment(Wrapper wrapper, const std::string& attachmentName) {
    wrappers_.erase(attachmentName);
    if (wrapper) {
        wrappers_[attachmentName] = std::move(wrapper);
        // No comparison with the earlier attachment is made, so setting the same content again
        // marks it changed as well; saveAttachment then compares it with the file and writes only
        // if they differ.
        setFile(attachmentName, true);
    }
}

void VLJournalEntryFile::setContentOfAttachment(std::optional<pf::Value::Data> content,
                                                const std::string& attachmentName) {
    setAttachment(content ? pf::FileWrapper::regularFileWithContents(std::move(*content)) : nullptr,
                  attachmentName);
}

void VLJournalEntryFile::removeAttachmentNamed(const std::string& name) {
    // Marked only if something was removed. A mark for an attachment that was never loaded would
    // make the next save delete its file.
    if (wrappers_.erase(name) > 0) {
        setFile(name, true);
    }
}

std::map<std::string, VLJournalEntryFile::Wrapper> VLJournalEntryFile::allAttachments() const {
    // wrappers_ also holds the entry's own property list, which is no attachment. The map is a
    // copy, so changing it leaves the entry alone, but the wrappers in it are shared with the
    // entry.
    auto attachments = wrappers_;
    attachments.erase(VLEntryFileTypeEntry);
    return attachments;
}

std::optional<pf::URL> VLJournalEntryFile::fileURLForAttachmentNamed(
    const std::string& name) const {
    // The URL says where the file belongs, not that it exists: an attachment set since the last
    // save has one before its file is written.
    if (!lastSaveJournalFile_ || !attachmentNamed(name)) {
        return std::nullopt;
    }
    return URLForEntryID(uuid_, name, lastSaveJournalFile_);
}

std::optional<pf::URL> VLJournalEntryFile::fileURLForEntryProperties() const {
    if (!lastSaveJournalFile_) {
        return std::nullopt;
    }
    return URLForEntryID(uuid_, VLEntryFileTypeEntry, lastSaveJournalFile_);
}

// ---- files of a package ----

std::optional<pf::URL> VLJournalEntryFile::URLForEntryID(const std::string& entryID,
                                                         const std::string& fileType,
                                                         const Package& journal) {
    PF_ASSERT_PARAM(journal);
    if (fileType == VLEntryFileTypeEntry) {
        // For the identifier "ABC" this gives entries/ABC.vlentry, and the photo below gives
        // photos/ABC.jpg. revertByReadingEntry takes the identifier back out of the file name, so
        // both directions must change together.
        return journal->packageURL()
            .appendingPathComponent("entries", true)
            .appendingPathComponent(entryID)
            .appendingPathExtension("vlentry");
    }
    if (fileType == VLEntryFileTypePhoto) {
        return journal->packageURL()
            .appendingPathComponent("photos", true)
            .appendingPathComponent(entryID)
            .appendingPathExtension("jpg");
    }
    // Callers that pass on an attachment name of their choice have to handle this empty result, as
    // modificationDateAt does. The calls that dereference at once pass one of the two types above.
    return std::nullopt;
}

bool VLJournalEntryFile::existsEntry(const std::string& entryID, const Package& journal) {
    return fileExistsAtURL(*URLForEntryID(entryID, VLEntryFileTypeEntry, journal));
}

std::optional<pf::Date> VLJournalEntryFile::entryPropertiesLastModified(const std::string& entryID,
                                                                        const Package& journal) {
    PF_ASSERT_PARAM(!entryID.empty());
    PF_ASSERT_PARAM(journal);
    return modificationDateAt(URLForEntryID(entryID, VLEntryFileTypeEntry, journal));
}

std::optional<pf::Date> VLJournalEntryFile::entryAttachmentLastModified(
    const std::string& entryID, const std::string& attachmentName, const Package& journal) {
    PF_ASSERT_PARAM(!entryID.empty());
    PF_ASSERT_PARAM(!attachmentName.empty());
    PF_ASSERT_PARAM(journal);
    return modificationDateAt(URLForEntryID(entryID, attachmentName, journal));
}

std::optional<pf::Date> VLJournalEntryFile::entryPropertiesLastSaved() const {
    // The date is asked of the file as it is now, not remembered from the save, so a change made
    // by another program since then shows up in it.
    if (!lastSaveJournalFile_) {
        return std::nullopt;
    }
    return entryPropertiesLastModified(uuid_, lastSaveJournalFile_);
}

std::optional<pf::Date> VLJournalEntryFile::entryAttachmentLastSaved(
    const std::string& attachmentName) const {
    if (!lastSaveJournalFile_) {
        return std::nullopt;
    }
    return entryAttachmentLastModified(uuid_, attachmentName, lastSaveJournalFile_);
}

bool VLJournalEntryFile::fileExistsAtURL(const pf::URL& url) {
    return pf::FileManager::fileExists(url.path());
}

// ---- reading ----

bool VLJournalEntryFile::isReadableURL(const pf::URL& url, pf::Error* error) {
    // A file outside the ubiquity container needs no download and passes here even if it does not
    // exist; the read that follows reports that.
    if (!pf::UbiquityContainer::isUbiquitousItemAtURL(url)) {
        return true;
    }
    pf::Error failure;
    auto values = pf::UbiquityContainer::resourceValues(url, &failure);
    if (!values) {
        return pf::setError(
            error, errorWithCode(VLErrorMalformedEntry,
                                 VLErrorMessage(VLErrorMessageResourceValues, fileDescription(url)),
                                 &failure));
    }
    // This case has its own code, so that callers can tell an entry whose contents have yet to
    // arrive from a damaged one.
    if (!values->isDownloaded) {
        return pf::setError(
            error, errorWithCode(VLErrorNotDownloaded, VLErrorMessage(VLErrorMessageNotDownloaded,
                                                                      fileDescription(url))));
    }
    return true;
}

VLJournalEntryFile::Wrapper VLJournalEntryFile::fileWrapperFromURL(const pf::URL& url,
                                                                   pf::Error* error) {
    // Refused before a byte is read: a synced file of any size must not reach memory.
    if (auto attributes = pf::FileManager::attributesOfItem(url.path());
        attributes && attributes->isRegular()) {
        if (auto tooLarge = VLEntryFileSizeError(url, attributes->size)) {
            pf::setError(error, std::move(*tooLarge));
            return nullptr;
        }
    }
    pf::Error failure;
    // The options ask for the bytes at once and without mapping the file, so the contents measured
    // and parsed later do not depend on the file staying as it is.
    auto wrapper = pf::FileWrapper::fromURL(
        url, pf::FileWrapper::ReadingImmediate | pf::FileWrapper::ReadingWithoutMapping, &failure);
    if (!wrapper) {
        pf::setError(error,
                     errorWithCode(VLErrorMalformedEntry,
                                   VLErrorMessage(VLErrorMessageUnableToRead, fileDescription(url)),
                                   &failure));
        return nullptr;
    }
    // Reading a folder into a wrapper can succeed, so success alone does not show that there are
    // bytes to parse.
    if (!wrapper->isRegularFile()) {
        pf::setError(
            error, errorWithCode(VLErrorMalformedEntry, VLErrorMessage(VLErrorMessageInvalidFormat,
                                                                       fileDescription(url))));
        return nullptr;
    }
    return wrapper;
}

bool VLJournalEntryFile::loadEntryFileFromURL(const pf::URL& url, pf::Error* error) {
    Wrapper wrapper = fileWrapperFromURL(url, error);
    if (!wrapper) {
        return false;
    }
    // The file may have grown after it was measured.
    const pf::Value::Data* contents = wrapper->regularFileContents();
    if (auto tooLarge = contents ? VLEntryFileSizeError(url, contents->size()) : std::nullopt) {
        return pf::setError(error, std::move(*tooLarge));
    }
    if (!loadEntryPropertiesFromFileWrapper(wrapper, error)) {
        return false;
    }
    // Reached only after the members were filled, so wrapper and values agree. A later save
    // without edits reuses this wrapper instead of serialising again.
    wrappers_[VLEntryFileTypeEntry] = wrapper;
    setFile(VLEntryFileTypeEntry, false);
    return true;
}

bool VLJournalEntryFile::loadEntryPropertiesFromFileWrapper(const Wrapper& wrapper,
                                                            pf::Error* error) {
    const pf::Value::Data* contents = wrapper ? wrapper->regularFileContents() : nullptr;
    if (!contents) {
        return pf::setError(error,
                            errorWithCode(VLErrorMalformedEntry, VLErrorMessageNoEntryProperties));
    }
    return loadEntryProperties(*contents, error);
}

bool VLJournalEntryFile::loadEntryProperties(const pf::Value::Data& data, pf::Error* error) {
    pf::Error parseError;
    auto plist = pf::PropertyList::read(data, &parseError);
    if (!plist) {
        return pf::setError(error, malformed(parseError.failureReason, &parseError));
    }
    Dictionary* root = plist->dictionary();
    if (!root) {
        return pf::setError(
            error, malformed(std::string("The root is ") + kindOf(*plist) + ", not a dictionary"));
    }
    // All checks come before setValuesFromPlist, so a refused file leaves the entry's values as
    // they were.
    if (auto problem = requiredKeysProblem(*root)) {
        return pf::setError(error, malformed(*problem));
    }
    // Searched before the unknown keys are stripped, because those are merged back on a rewrite
    // and a bad date among them would stop the save just as one of the entry's own would.
    if (auto key = unwritableDateKey(*plist, {})) {
        return pf::setError(error,
                            malformed("\"" + *key + "\" holds a date outside the years 1 to 9999"));
    }
    if (!setValuesFromPlist(std::move(*root))) {
        return pf::setError(error, malformed("Unusable entry properties"));
    }
    return true;
}

void VLJournalEntryFile::migrateLocationDict(Dictionary& plist) {
    // count() comes first because plist[kLocation] alone would insert an empty "Location" into an
    // entry that has none.
    Value* location = plist.count(kLocation) ? &plist[kLocation] : nullptr;
    if (!location || !location->dictionary() || location->find("Foursquare ID")) {
        return;
    }
    const Value* old = location->find("FourSquareLocation");
    if (!old || !old->dictionary()) {
        return;
    }
    // A copy, because set() below changes the very dictionary that old points into.
    const Value oldForm = *old;
    // {"Place Name": "Bay", "FourSquareLocation": {"Name": "Pier", "FourSquare ID": "4a"}} gets
    // "Foursquare ID" "4a" and "Place Name" "Pier"; the nested form stays in place. On the next
    // read "Foursquare ID" is present and the method returns early, so a place name edited since
    // then is not overwritten.
    if (const Value* id = oldForm.find("FourSquare ID")) {
        location->set("Foursquare ID", *id);
    }
    if (const Value* name = oldForm.find("Name")) {
        location->set("Place Name", *name);
    }
}

bool VLJournalEntryFile::setValuesFromPlist(Dictionary plist) {
    const Dictionary& skeleton = *entryPropsSkeleton().dictionary();
    // Without the stripping, unknown keys inside "Location" and "Weather" would sit in location_
    // and weather_ and be written as the entry's own, even after another program had taken them
    // out of the file.
    if (VL_hasKeysNotInDictionaryRecursively(plist, skeleton)) {
        VL_removeObjectsRecursivelyWithKeysNotInDict(plist, skeleton);
    }
    migrateLocationDict(plist);

    auto get = [&](const char* key) -> const Value* {
        auto found = plist.find(key);
        return found == plist.end() ? nullptr : &found->second;
    };
    const Value* uuid = get(kUUID);
    const Value* text = get(kEntryText);
    const Value* created = get(kCreationDate);
    // Tested before the first assignment, so a false result means that no member has changed.
    if (!uuid || !uuid->string() || !text || !text->string() || !created || !created->date()) {
        return false;
    }

    string_ = *text->string();
    collapsedString_.reset();
    creationDate_ = floored(*created->date());
    uuid_ = *uuid->string();
    const Value* starred = get(kStarred);
    isStarred_ = starred && truthOf(*starred);
    const Value* location = get(kLocation);
    location_ =
        location && location->dictionary() ? std::optional(*location->dictionary()) : std::nullopt;
    const Value* weather = get(kWeather);
    weather_ =
        weather && weather->dictionary() ? std::optional(*weather->dictionary()) : std::nullopt;
    if (const Value* zone = get(kTimeZone); zone && zone->string()) {
        timeZone_ = pf::TimeZone::named(*zone->string());
        // A name this database does not know stays as written rather than being dropped.
        unknownTimeZoneName_ = timeZone_ ? std::nullopt : std::optional(*zone->string());
    }
    if (const Value* tags = get(kTags); tags && tags->array()) {
        std::vector<std::string> names;
        // Items that are not strings are passed over: ["a", 3, "b"] loads as two tags, and the 3
        // is gone once the entry is written again.
        for (const Value& tag : *tags->array()) {
            if (const std::string* name = tag.string()) {
                names.push_back(*name);
            }
        }
        tags_ = std::move(names);
    }
    return true;
}

bool VLJournalEntryFile::loadAttachment(const std::string& name, const pf::URL& fromURL,
                                        pf::Error* error) {
    if (!isReadableURL(fromURL, error)) {
        return false;
    }
    Wrapper wrapper;
    pf::Error failure;
    pf::FileCoordinator coordinator;
    bool coordinated =
        coordinator.coordinateReadingItemAtURL(fromURL, 0, &failure, [&](const pf::URL& url) {
            // Read lazily: a refresh of many entries must not read every photo.
            wrapper = pf::FileWrapper::fromURL(url, 0, &failure);
        });
    // Both are tested because the coordinator may refuse to run the block, or run it while the
    // read inside fails.
    if (!coordinated || !wrapper) {
        return pf::setError(error, errorWithCode(VLErrorMalformedEntry,
                                                 VLErrorMessage(VLErrorMessageUnableToRead,
                                                                fileDescription(fromURL)),
                                                 &failure));
    }
    // As for entry files: a link could lead anywhere outside the package.
    if (!wrapper->isRegularFile()) {
        return pf::setError(
            error, errorWithCode(VLErrorMalformedEntry, VLErrorMessage(VLErrorMessageInvalidFormat,
                                                                       fileDescription(fromURL))));
    }
    // No dirty mark is set, since the wrapper was just taken from the file and there is nothing to
    // save.
    wrappers_[name] = wrapper;
    return true;
}

bool VLJournalEntryFile::revertByReadingEntry(const std::string& entryID, const Package& journal,
                                              pf::Error* error,
                                              VLAttachmentErrors* attachmentErrors) {
    PF_ASSERT_PARAM(!entryID.empty());
    PF_ASSERT_PARAM(journal);
    // Set aside so that a failed read gives back the wrappers, an unsaved photo included. On
    // success they are dropped, and unsaved attachments with them.
    auto savedWrappers = wrappers_;
    wrappers_.clear();

    const pf::URL entryURL = *URLForEntryID(entryID, VLEntryFileTypeEntry, journal);
    pf::Error failure;
    bool loaded = isReadableURL(entryURL, &failure);
    if (loaded) {
        pf::FileCoordinator coordinator;
        // The block records its own outcome in loaded, and the last operand reads it after the
        // coordinator has returned. Without that operand, a file that was reached but could not be
        // parsed would count as loaded.
        loaded = coordinator.coordinateReadingItemAtURL(
                     entryURL, 0, &failure,
                     [&](const pf::URL& url) { loaded = loadEntryFileFromURL(url, &failure); }) &&
                 loaded;
    }
    if (!loaded) {
        wrappers_ = std::move(savedWrappers);
        return pf::setError(error, failure);
    }

    // revertToLastSavedAndReturnError passes uuid_ itself as entryID, so the "UUID" read from the
    // file has changed entryID as well. entryURL was built before the read, and taking the name
    // from it puts the identifier right before photoURL is formed below.
    uuid_ = entryURL.deletingPathExtension().lastPathComponent();  // the file name wins
    lastSaveJournalFile_ = journal;
    // A mark left by a removed photo has to go too. If the photo then failed to load, a mark
    // without a wrapper would make the next save delete the file.
    dirtyFiles_.clear();

    const pf::URL photoURL = *URLForEntryID(entryID, VLEntryFileTypePhoto, journal);
    if (fileExistsAtURL(photoURL)) {
        pf::Error photoError;
        if (!loadAttachment(VLEntryFileTypePhoto, photoURL, &photoError) && attachmentErrors) {
            (*attachmentErrors)[VLEntryFileTypePhoto] = photoError;
        }
    }
    return true;
}

bool VLJournalEntryFile::revertToLastSavedAndReturnError(pf::Error* error,
                                                         VLAttachmentErrors* attachmentErrors) {
    // An entry that was neither read nor saved has nothing to go back to. That counts as success,
    // and its values stay.
    if (!lastSaveJournalFile_) {
        return true;
    }
    // A copy, because revertByReadingEntry takes the package by reference and assigns
    // lastSaveJournalFile_ while using it.
    Package journal = lastSaveJournalFile_;
    return revertByReadingEntry(uuid_, journal, error, attachmentErrors);
}

// ---- writing ----

pf::Value VLJournalEntryFile::plistFromValues() const {
    Dictionary plist;
    plist[kEntryText] = string_;
    plist[kCreationDate] = creationDate_;
    // A file without "UUID" would be refused by requiredKeysProblem when read, which is why
    // saveToJournal asserts that the identifier is not empty before it gets here.
    if (uuid_.empty()) {
        pf::log("%s %s", "plistFromValues", "Required property uuid is nil");
    } else {
        plist[kUUID] = uuid_;
    }
    plist[kStarred] = isStarred_;
    // Unset values leave their key out, because XML property lists have no null. The merge also
    // relies on the missing key to see that the value was cleared.
    if (location_) {
        plist[kLocation] = *location_;
    }
    if (weather_) {
        plist[kWeather] = *weather_;
    }
    if (timeZone_) {
        plist[kTimeZone] = timeZone_->identifier();
    } else if (unknownTimeZoneName_) {
        plist[kTimeZone] = *unknownTimeZoneName_;
    }
    if (tags_) {
        Value::Array tags;
        for (const std::string& tag : *tags_) {
            tags.emplace_back(tag);
        }
        plist[kTags] = std::move(tags);
    }
    return Value(std::move(plist));
}

std::optional<pf::Value::Data> VLJournalEntryFile::serializePropertyList(const pf::Value& plist,
                                                                         pf::Error* error) {
    auto xml = pf::PropertyList::writeXML(plist, error);
    if (!xml) {
        return std::nullopt;
    }
    return toData(*xml);
}

std::optional<pf::Value::Data> VLJournalEntryFile::serializeProps(const pf::Value& props,
                                                                  pf::Error* error) {
    if (props.isNull()) {
        pf::log("%s %s", "serializeProps", "entryProps is nil");
    }
    return serializePropertyList(props, error);
}

bool VLJournalEntryFile::updateEntryWrapperWithProps(const pf::Value& props, pf::Error* error) {
    auto data = serializeProps(props, error);
    if (!data) {
        return false;
    }
    // This replaces the cached wrapper before anything is on disk, so saveEntryFileToURL keeps the
    // earlier one to put back if the write fails.
    wrappers_[VLEntryFileTypeEntry] = pf::FileWrapper::regularFileWithContents(std::move(*data));
    return true;
}

// Merges and writes within one coordinated block, so the foreign keys come from the file as it
// stands at that moment, not as it was when loaded. written receives the wrapper that went to
// disk, which differs from the one passed in if keys were merged, and is set only on success.
bool VLJournalEntryFile::coordinatedWriteEntryFile(const Wrapper& wrapper, const pf::URL& toURL,
                                                   const pf::Value& entryProps, pf::Error* error,
                                                   Wrapper* written) {
    bool ok = false;
    pf::Error failure;
    pf::FileCoordinator coordinator;
    bool coordinated =
        coordinator.coordinateWritingItemAtURL(toURL, 0, &failure, [&](const pf::URL& url) {
            Wrapper toWrite = wrapper;
            // Keys written by other programs or later versions survive any rewrite; a file
            // the reader would refuse is not parsed for them either.
            auto size = pf::FileManager::attributesOfItem(url.path());
            auto current = size && size->isRegular() && !VLEntryFileSizeError(url, size->size)
                               ? pf::FileManager::contentsOfFile(url.path())
                               : std::nullopt;
            if (current && !VLEntryFileSizeError(url, current->size())) {
                // An old file that does not parse has no keys to offer, and the new contents
                // simply replace it.
                auto old = pf::PropertyList::read(*current);
                const Dictionary& skeleton = *entryPropsSkeleton().dictionary();
                if (old && old->dictionary() && entryProps.dictionary() &&
                    VL_hasKeysNotInDictionaryRecursively(*old->dictionary(), skeleton)) {
                    Dictionary merged = *entryProps.dictionary();
                    VL_setUnrecognizedObjectsRecursivelyFromDict(merged, *old->dictionary(),
                                                                 skeleton);
                    auto data = serializePropertyList(Value(std::move(merged)), &failure);
                    // Returning here leaves ok false and failure filled in, so the save is
                    // reported as failed and the old file is not touched.
                    if (!data) {
                        return;
                    }
                    toWrite = pf::FileWrapper::regularFileWithContents(std::move(*data));
                    // The merged wrapper is a new one; copying the attributes keeps those the
                    // caller's wrapper carried.
                    toWrite->setFileAttributes(wrapper->fileAttributes());
                }
            }
            // The kept keys may take the file over the limit too.
            if (auto tooLarge = oversized(toWrite)) {
                failure = std::move(*tooLarge);
                return;
            }
            ok = toWrite->writeToURL(url, pf::FileWrapper::WritingWithNameUpdating, &failure);
            if (ok && written) {
                *written = toWrite;
            }
        });
    // Two results count: whether the coordinator ran the block, and whether the write inside it
    // worked. setError returns false, so the failure path fills in the error and yields the result
    // in one expression.
    return (coordinated && ok) || pf::setError(error, failure);
}

bool VLJournalEntryFile::coordinatedWrite(const Wrapper& wrapper, const pf::URL& toURL,
                                          const Package& journal, pf::Error* error) {
    (void)journal;
    // Unlike coordinatedWriteEntryFile, this replaces the file without reading the old one, as an
    // attachment has no keys to carry over.
    bool ok = false;
    pf::Error failure;
    pf::FileCoordinator coordinator;
    bool coordinated =
        coordinator.coordinateWritingItemAtURL(toURL, 0, &failure, [&](const pf::URL& url) {
            ok = wrapper->writeToURL(url, pf::FileWrapper::WritingWithNameUpdating, &failure);
        });
    return (coordinated && ok) || pf::setError(error, failure);
}

bool VLJournalEntryFile::moveFileWrapper(const Wrapper& wrapper, const pf::URL& toUbiquitousURL,
                                         pf::Error* error) {
    // The file is written in full at a temporary place and then handed to the container in one
    // step, so a failed write leaves nothing at the target. Callers use this only when no file is
    // there yet.
    auto temp = tempFileURL(toUbiquitousURL, error);
    if (!temp || !wrapper->writeToURL(*temp, pf::FileWrapper::WritingWithNameUpdating, error)) {
        return false;
    }
    if (!pf::UbiquityContainer::setUbiquitous(true, *temp, toUbiquitousURL, error)) {
        // After a refusal the temporary file is still in its place, and repeated attempts would
        // leave one behind each time.
        pf::FileManager::removeItem(temp->path());
        return false;
    }
    return true;
}

bool VLJournalEntryFile::coordinatedDelete(const pf::URL& url, const VLDeleteBlock& deleteBlock,
                                           pf::Error* error) {
    bool ok = false;
    pf::Error failure;
    pf::FileCoordinator coordinator;
    bool coordinated = coordinator.coordinateWritingItemAtURL(
        url, pf::FileCoordinator::WritingForDeleting, &failure, [&](const pf::URL& item) {
            // A caller's block takes the place of the removal, so it has to dispose of the item
            // itself. Its return value decides success, and it should fill in the error when it
            // returns false.
            ok = deleteBlock ? deleteBlock(item, &failure)
                             : pf::FileManager::removeItem(item.path(), &failure);
        });
    return (coordinated && ok) || pf::setError(error, failure);
}

bool VLJournalEntryFile::saveEntryFileToURL(const pf::URL& url, const Package& journal,
                                            unsigned options, pf::Error* error) {
    const bool dirty = entryPropertiesAreDirty();
    if ((options & VLEntrySaveOnlyDirtyFiles) && !dirty) {
        return true;
    }
    pf::Value props = plistFromValues();
    const Wrapper previous = attachmentNamed(VLEntryFileTypeEntry);
    Wrapper wrapper = previous;
    // A failed write leaves the wrapper of what the file still holds.
    auto fail = [&] {
        if (previous) {
            wrappers_[VLEntryFileTypeEntry] = previous;
        } else {
            wrappers_.erase(VLEntryFileTypeEntry);
        }
        return false;
    };
    // The property list is serialised again only after an edit or if no wrapper exists; otherwise
    // the one last read or written is used.
    if (!wrapper || dirty) {
        if (!updateEntryWrapperWithProps(props, error)) {
            return fail();
        }
        wrapper = attachmentNamed(VLEntryFileTypeEntry);
    }
    // An entry without edits is still written where the target differs, so a save without
    // VLEntrySaveOnlyDirtyFiles also puts it into another package.
    if (dirty || !wrapper->matchesContentsOfURL(url)) {
        // Refused before anything is touched: a file the reader refuses would take the entry
        // out of the person's reach.
        if (auto tooLarge = oversized(wrapper)) {
            pf::setError(error, std::move(*tooLarge));
            return fail();
        }
        // The move is for new files only. A file that exists goes through
        // coordinatedWriteEntryFile even in a ubiquitous package, because only there are its
        // unknown keys carried over.
        if (!fileExistsAtURL(url) && journal->isUbiquitous()) {
            if (!moveFileWrapper(wrapper, url, error)) {
                return fail();
            }
        } else {
            Wrapper written;
            if (!coordinatedWriteEntryFile(wrapper, url, props, error, &written)) {
                return fail();
            }
            wrappers_[VLEntryFileTypeEntry] = written;  // what the file holds now
        }
    }
    // Reached once the file is written or found to match. The failing paths return earlier and
    // leave the mark, so the next save tries again.
    setFile(VLEntryFileTypeEntry, false);
    return true;
}

bool VLJournalEntryFile::saveAttachment(const std::string& name, const pf::URL& toURL,
                                        const Package& journal, unsigned options,
                                        pf::Error* error) {
    if ((options & VLEntrySaveOnlyDirtyFiles) && !attachmentIsDirty(name)) {
        return true;
    }
    if (Wrapper wrapper = attachmentNamed(name)) {
        if (!wrapper->matchesContentsOfURL(toURL)) {
            // Comes before the write because a package without photos may lack the folder. The
            // result is not looked at; if the folder is still missing, the write below fails and
            // reports it.
            pf::FileManager::createDirectory(toURL.deletingLastPathComponent().path(), true);
            bool written = !fileExistsAtURL(toURL) && journal->isUbiquitous()
                               ? moveFileWrapper(wrapper, toURL, error)
                               : coordinatedWrite(wrapper, toURL, journal, error);
            if (!written) {
                return false;  // stays marked changed, so the next save tries again
            }
        }
    } else {
        // No wrapper and no mark means that there was no photo or that it could not be loaded.
        // Only a mark shows that it was removed on purpose, so without one the file is left alone.
        if (!attachmentIsDirty(name)) {
            return true;
        }
        pf::Error failure;
        // A file that is already gone is what removing the attachment asked for.
        if (!coordinatedDelete(toURL, nullptr, &failure) &&
            !pf::FileManager::isFileNotFoundError(failure)) {
            return pf::setError(error, failure);
        }
    }
    setFile(name, false);
    return true;
}

bool VLJournalEntryFile::saveToJournal(const Package& journal, VLEntrySaveOptions options,
                                       pf::Error* error, VLAttachmentErrors* attachmentErrors) {
    PF_ASSERT_PARAM(journal);
    PF_ASSERT_PARAM(!uuid_.empty());
    if (!saveEntryFileToURL(*URLForEntryID(uuid_, VLEntryFileTypeEntry, journal), journal, options,
                            error)) {
        return false;
    }
    // Set before the photo is tried, because the entry file is in this package by now whatever
    // becomes of the photo.
    lastSaveJournalFile_ = journal;
    pf::Error photoError;
    // A true result tells that the entry file was saved, not the photo. A caller that needs to
    // know about the photo has to pass attachmentErrors.
    if (!saveAttachment(VLEntryFileTypePhoto, *URLForEntryID(uuid_, VLEntryFileTypePhoto, journal),
                        journal, options, &photoError) &&
        attachmentErrors) {
        (*attachmentErrors)[VLEntryFileTypePhoto] = photoError;
    }
    return true;
}

// ---- removing and comparing ----

bool VLJournalEntryFile::removeEntry(const std::string& entryID, const Package& journal,
                                     pf::Error* error, VLAttachmentErrors* attachmentErrors,
                                     const VLDeleteBlock& fileDeleteBlock) {
    PF_ASSERT_PARAM(!entryID.empty());
    PF_ASSERT_PARAM(journal);
    // The entry file goes first: if it cannot be removed, the photo is not touched and the entry
    // stays whole.
    if (!coordinatedDelete(*URLForEntryID(entryID, VLEntryFileTypeEntry, journal), fileDeleteBlock,
                           error)) {
        return false;
    }
    const pf::URL photoURL = *URLForEntryID(entryID, VLEntryFileTypePhoto, journal);
    // Most of the work is done by now, and an entry without a photo is normal, so a missing file
    // must not be reported as a failed delete.
    if (fileExistsAtURL(photoURL)) {
        pf::Error photoError;
        if (!coordinatedDelete(photoURL, fileDeleteBlock, &photoError) && attachmentErrors) {
            (*attachmentErrors)[VLEntryFileTypePhoto] = photoError;
        }
    }
    return true;
}

bool VLJournalEntryFile::matchesContentsOfEntryProperties(const std::string& entryID,
                                                          const Package& journal) const {
    // Serialises the current values instead of using the cached wrapper, so edits not yet saved
    // count as differences. If they cannot be serialised, the answer is no match.
    auto data = serializeProps(plistFromValues());
    return data &&
           pf::FileWrapper::regularFileWithContents(std::move(*data))
               ->matchesContentsOfURL(*URLForEntryID(entryID, VLEntryFileTypeEntry, journal));
}

bool VLJournalEntryFile::matchesContentsOfAttachment(const std::string& name,
                                                     const std::string& entryID,
                                                     const Package& journal) const {
    auto url = URLForEntryID(entryID, name, journal);
    if (!url) {
        return false;
    }
    Wrapper wrapper = attachmentNamed(name);
    // An entry without the attachment matches only if there is no file either, so a removed photo
    // still on disk counts as a difference.
    return wrapper ? wrapper->matchesContentsOfURL(*url) : !fileExistsAtURL(*url);
}

bool VLJournalEntryFile::matchesContentsOfEntry(const std::string& entryID,
                                                const Package& journal) const {
    return matchesContentsOfEntryProperties(entryID, journal) &&
           matchesContentsOfAttachment(VLEntryFileTypePhoto, entryID, journal);
}

bool VLJournalEntryFile::matchesLastSavedEntry() const {
    // An entry that was neither read nor saved has nothing to match and gives false, whereas
    // reverting one succeeds.
    return lastSaveJournalFile_ && matchesContentsOfEntry(uuid_, lastSaveJournalFile_);
}
