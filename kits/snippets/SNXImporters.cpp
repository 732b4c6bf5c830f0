// The store's importers: snippet groups from text files, settings and group exports, legacy
// lists and other abbreviation tools' files, and the operations that add such groups. Every
// reader answers a new group not yet in the store; files past the settings size limit are
// refused unread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <map>

#include "kits/snippets/SNXDictionary.h"
#include "kits/snippets/SNXFakeTreeController.h"
#include "kits/snippets/SNXImportText.h"
#include "kits/snippets/SNXSnippetsController.h"
#include "kits/snippets/SNXText.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

namespace snx {
namespace {

// These are UTF-8 byte sequences. Searching and splitting work on bytes, so each three-byte
// separator is matched and removed as a whole.
constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";       // U+2028
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";  // U+2029

// The whole file when it is a regular file within the limit.
std::optional<std::string> readBounded(const std::string& path, size_t limit) {
    // O_NONBLOCK matters before the type is known: opening a FIFO for reading would otherwise wait
    // for a writer. The S_ISREG check below then turns such a path away. O_CLOEXEC keeps the
    // descriptor out of programs the process may exec.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> contents;
    struct stat st;
    // Type and size are taken from the open descriptor, not from the path, so they describe the
    // very file that is read even if the path is replaced meanwhile. A file of exactly `limit`
    // bytes is still accepted.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) <= limit) {
        std::string bytes(static_cast<size_t>(st.st_size), '\0');
        size_t done = 0;
        // read may deliver fewer bytes than asked for, so it is repeated from `done` until the
        // buffer is full or nothing more comes.
        while (done < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        // Cuts the buffer to what arrived, so a file that shrank after fstat leaves no trailing
        // NUL bytes in the result.
        bytes.resize(done);
        contents = std::move(bytes);
    }
    ::close(fd);
    return contents;
}

std::string lastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot of the last path component: "a/b.tar.gz" gives "b.tar". A name whose only
// dot comes first, such as ".plist", has no extension and is kept whole.
std::string stemOf(const std::string& path) {
    std::string name = lastComponent(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The counterpart of stemOf with the same rule for a leading dot: "a/b.tar.gz" gives "gz",
// ".plist" gives an empty string. The dot itself is not part of the result.
std::string extensionOf(const std::string& path) {
    std::string name = lastComponent(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// Keeps empty parts, so field positions hold: "a,,b" gives "a", "" and "b". The result has at
// least one part, even for empty text. The separator must not be empty, since `start` would then
// stop advancing and the loop would not end.
std::vector<std::string> split(const std::string& text, std::string_view separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

// Trims delimiters from the abbreviation only. The text goes in as given, so a reader whose format
// has codes of its own must convert them before calling this.
SNXSnippet::Ptr newSnippet(const std::string& abbreviation, const std::string& text, int32_t mode) {
    auto snippet = SNXSnippet::create();
    snippet->setSnippetAbbreviationMode(mode);
    snippet->setAbbreviation(text::trimDelimiters(abbreviation));
    snippet->setPlainText(text);
    return snippet;
}

// Answers null both for a missing key and for a value that is not a string, so callers need a
// single test. The pointer is borrowed from `dictionary` and must not be used after it is gone.
const std::string* stringAt(const pf::Value& dictionary, std::string_view key) {
    const pf::Value* value = dictionary.find(key);
    return value ? value->string() : nullptr;
}

}  // namespace

// Chooses the reader by the end of the path alone, with exact case and without looking at the
// contents. What neither list names falls through to the last reader, which answers an empty group
// for an extension it does not know. Only the dictionary reader can therefore answer null here.
SNXSnippetGroup::Ptr SNXSnippetsController::appendSnippetsFromFile(const std::string& path,
                                                                   int32_t mode, bool localCopy) {
    for (const char* suffix : {".text", ".txt", ".csv", ".tsv", ".rtf", ".rtfd"}) {
        if (path.ends_with(suffix)) {
            return appendSnippetsFromTextFile(path, mode, localCopy);
        }
    }
    // "xml" stands without a dot, so it matches any path ending in those three letters, not only
    // an ".xml" extension.
    for (const char* suffix :
         {".snippad", ".textexpbackup", ".textpander", ".plist", ".nlang", "xml"}) {
        if (path.ends_with(suffix)) {
            return appendSnippetsFromDictionaryFile(path, mode, localCopy);
        }
    }
    return appendSnippetsFromTypeIt4MeFile(path, mode, localCopy);
}

// Reads one snippet per record: abbreviation, text and an optional label. It answers a group in
// every case, named after the file, and that group is empty when no record has two fields.
SNXSnippetGroup::Ptr SNXSnippetsController::appendSnippetsFromTextFile(const std::string& path,
                                                                       int32_t mode, bool) {
    auto group = SNXSnippetGroup::create();
    group->name = stemOf(path);
    // An unreadable or oversized file becomes empty text. That makes one empty record with a
    // single field, which the loop below skips.
    std::string contents = readBounded(path, maxSettingsBytes_).value_or(std::string());
    // The first separator the text holds splits it into records.
    std::vector<std::string> records{contents};
    // Only the first separator found is used, in this order. A text that holds both U+2028 and
    // line feeds is split at U+2028 alone, and the line feeds stay inside the fields.
    for (std::string_view separator :
         {kLineSeparator, kParagraphSeparator, std::string_view("\r"), std::string_view("\n")}) {
        if (contents.find(separator) != std::string::npos) {
            records = split(contents, separator);
            break;
        }
    }
    for (const std::string& record : records) {
        // The choice between tab and comma is made for each record. "a<tab>b,c" gives "a" and
        // "b,c", while "a,b,c" gives three fields, the last of them the label. Quotes have no
        // special meaning, and fields after the third are dropped.
        std::vector<std::string> fields =
            split(record, record.find('\t') != std::string::npos ? "\t" : ",");
        if (fields.size() < 2) {
            continue;
        }
        auto snippet = newSnippet(fields[0], fields[1], mode);
        if (fields.size() > 2) {
            snippet->setLabel(fields[2]);
        }
        group->appendSnippet(snippet);
    }
    return group;
}

// Three failures end in the same null and log line: the file could not be read, its bytes did not
// parse, or the dictionary has no layout that appendSnippetsFromDictionary accepts. The file's
// stem is only the default name, which an export's own group name overrides.
SNXSnippetGroup::Ptr SNXSnippetsController::appendSnippetsFromDictionaryFile(
    const std::string& path, int32_t mode, bool localCopy) {
    std::optional<std::string> contents = readBounded(path, maxSettingsBytes_);
    std::optional<pf::Value> dictionary =
        contents ? dict::deeplyMutableDictionaryWithData(
                       pf::Value::Data(contents->begin(), contents->end()))
                 : std::nullopt;
    SNXSnippetGroup::Ptr group =
        dictionary ? appendSnippetsFromDictionary(*dictionary, mode, localCopy, stemOf(path))
                   : nullptr;
    if (!group) {
        pf::log("<%s> is not a valid settings dictionary", path.c_str());
    }
    return group;
}

SNXSnippetGroup::Ptr SNXSnippetsController::appendSnippetsFromDictionaryData(
    const pf::Value::Data& data, int32_t mode, bool localCopy, const std::string& name) {
    // The same limit that readBounded applies to files, checked before any parsing is done. Unlike
    // the file variant, a refusal here is not logged.
    if (data.size() > maxSettingsBytes_) {
        return nullptr;
    }
    std::optional<pf::Value> dictionary = dict::deeplyMutableDictionaryWithData(data);
    return dictionary ? appendSnippetsFromDictionary(*dictionary, mode, localCopy, name) : nullptr;
}

// Recognises the layout by which key is present, tested in a fixed order, and the first hit
// decides. Null means that `d` is no dictionary, that an "Abbreviations" list had a bad entry, or
// that no known key led to usable data. A list key whose value is not an array still gives a
// group, but an empty one.
SNXSnippetGroup::Ptr SNXSnippetsController::appendSnippetsFromDictionary(const pf::Value& d,
                                                                         int32_t mode,
                                                                         bool localCopy,
                                                                         const std::string& name) {
    if (!d.dictionary()) {
        return nullptr;
    }
    auto group = SNXSnippetGroup::create();
    group->name = name;
    // Set by the "snippetsTE2", "Snippets" and "entries" layouts only. Groups from "Abbreviations"
    // and from the plain pair dictionaries keep their writable state here even when `localCopy` is
    // false, so a caller that needs them read-only must set that itself.
    bool fromExport = false;
    if (const pf::Value* list = d.find("snippetsTE2")) {
        fromExport = true;
        const pf::Value& info = d["groupInfo"];
        if (const std::string* groupName = info["groupName"].string()) {
            group->name = *groupName;
        }
        if (auto after = dict::integerOf(info["expandAfterMode"])) {
            // Clamping before the cast keeps a negative number from wrapping to a huge unsigned
            // one: -1 becomes 0 and 7 becomes 2.
            group->expandAfterMode = static_cast<uint32_t>(std::clamp<int64_t>(*after, 0, 2));
        }
        // The conditional yields a temporary array, which the range-for keeps alive for the whole
        // loop. A value that is not an array gives no iterations. The loops below use the same
        // form.
        for (const pf::Value& plist : list->array() ? *list->array() : pf::Value::Array{}) {
            if (plist.dictionary()) {
                auto snippet = SNXSnippet::fromPlist(plist);
                // A fresh identity replaces the one in the export, so importing the same export
                // twice does not give two snippets with one UUID.
                snippet->setUuidString(pf::makeUUIDString());
                group->appendSnippet(snippet);
            }
        }
    } else if (const pf::Value* list = d.find("Snippets")) {
        fromExport = true;
        for (const pf::Value& legacy : list->array() ? *list->array() : pf::Value::Array{}) {
            if (!legacy.dictionary()) {
                continue;
            }
            auto snippet = SNXSnippet::initWithDictionary(legacy, true);
            // The caller's mode is only a fallback for entries without an integer "Mode". An entry
            // that has one keeps what initWithDictionary made of it.
            if (!dict::integerOf(legacy["Mode"])) {
                snippet->setSnippetAbbreviationMode(mode);
            }
            group->appendSnippet(snippet);
        }
    } else if (const pf::Value* list = d.find("Abbreviations")) {
        int errors = 0;
        for (const pf::Value& entry : list->array() ? *list->array() : pf::Value::Array{}) {
            const std::string* expansion = stringAt(entry, "Expansion");
            // Entries that are no dictionary, that carry a "Picture" or that lack a string
            // "Expansion" count as errors. The loop still runs on, so that the log line can give
            // the full count.
            if (!entry.dictionary() || entry.find("Picture") || !expansion) {
                ++errors;
                continue;
            }
            int32_t caseMode = mode;
            if (const std::string* c = stringAt(entry, "Case")) {
                // "match", "ignore" and "apply" become modes 0, 1 and 2. Any other word leaves the
                // mode the caller passed.
                caseMode = *c == "match" ? 0 : *c == "ignore" ? 1 : *c == "apply" ? 2 : mode;
            }
            const std::string* abbreviation = stringAt(entry, "Abbreviation");
            group->appendSnippet(newSnippet(abbreviation ? *abbreviation : std::string(),
                                            import::convertAbbreviationsText(*expansion),
                                            caseMode));
        }
        // One bad entry refuses the whole list: with 40 entries of which 2 have pictures, the
        // answer is null and the snippets already built are dropped with the group.
        if (errors > 0) {
            pf::log("%d error(s) while importing Typinator data", errors);
            return nullptr;
        }
    } else if (const pf::Value* list = d.find("entries")) {
        fromExport = true;
        for (const pf::Value& entry : list->array() ? *list->array() : pf::Value::Array{}) {
            const std::string* abbreviation = stringAt(entry, "abbreviation");
            // Each field is looked up under its long key first and then under the short one,
            // independently, so an entry may mix "abbreviation" with "exp". An entry that lacks
            // either field is passed over silently and does not refuse the import.
            if (!abbreviation) {
                abbreviation = stringAt(entry, "abbr");
            }
            const std::string* expansion = stringAt(entry, "expansion");
            if (!expansion) {
                expansion = stringAt(entry, "exp");
            }
            if (abbreviation && expansion) {
                group->appendSnippet(
                    newSnippet(*abbreviation, import::convertEntriesText(*expansion), mode));
            }
        }
    } else {
        const pf::Value* pairs = nullptr;
        // The first key present is taken, whatever its value. The check after the loop then
        // requires a dictionary, whose keys are the abbreviations and whose string values are the
        // texts. Values of other types are skipped.
        for (const char* key : {"modifications", "typos", "custom"}) {
            if ((pairs = d.find(key))) {
                break;
            }
        }
        if (!pairs || !pairs->dictionary()) {
            return nullptr;
        }
        for (const auto& [abbreviation, text] : *pairs->dictionary()) {
            if (const std::string* s = text.string()) {
                group->appendSnippet(newSnippet(abbreviation, *s, mode));
            }
        }
    }
    if (fromExport && !localCopy) {
        group->writable = false;
    }
    return group;
}

// Answers a group in every case. A path with another extension gives an empty group without the
// file being opened, and an unreadable or unparsable file also ends as an empty one.
SNXSnippetGroup::Ptr SNXSnippetsController::appendSnippetsFromTypeIt4MeFile(const std::string& path,
                                                                            int32_t mode, bool) {
    auto group = SNXSnippetGroup::create();
    group->name = stemOf(path);
    if (extensionOf(path) != "typeit4me") {
        return group;
    }
    std::optional<std::string> contents = readBounded(path, maxSettingsBytes_);
    std::optional<pf::Value> d = contents ? dict::deeplyMutableDictionaryWithData(
                                                pf::Value::Data(contents->begin(), contents->end()))
                                          : std::nullopt;
    // Points into `d`, which therefore has to stay alive and unchanged until the loop is done.
    const pf::Value::Array* clippings = d ? (*d)["Clippings"].array() : nullptr;
    for (const pf::Value& entry : clippings ? *clippings : pf::Value::Array{}) {
        const std::string* text = stringAt(entry, "Plain Text");
        if (!text) {
            continue;
        }
        // The text is required but the abbreviation is not: a clipping without one is imported
        // with an empty abbreviation.
        const std::string* abbreviation = stringAt(entry, "Abbreviation");
        group->appendSnippet(newSnippet(abbreviation ? *abbreviation : std::string(),
                                        import::convertClippingText(*text), mode));
    }
    return group;
}

// Reads with `localCopy` true, so export layouts are not made read-only. A file whose reader
// answers null is skipped and the others still go in. The result is true once one group was added,
// even an empty one.
bool SNXSnippetsController::importSnippetsFromFiles(const std::vector<std::string>& paths,
                                                    int32_t mode) {
    bool added = false;
    for (const std::string& path : paths) {
        auto group = appendSnippetsFromFile(path, mode, true);
        if (!group) {
            continue;
        }
        addGroup(group);
        if (treeController_) {
            // The selection moves with each added group, so after several files it rests on the
            // last one the tree has an index path for.
            if (auto indexPath = treeController_->indexPathToObject(group)) {
                treeController_->setSelectionIndexPath(*indexPath);
            }
        }
        added = true;
    }
    return added;
}

// Puts `group` in the slot of `replace` when the store still holds that very object, and otherwise
// adds it as a new group.
void SNXSnippetsController::placeGroup(const SNXSnippetGroup::Ptr& group,
                                       const SNXSnippetGroup::Ptr& replace) {
    auto it = replace ? std::find(groups_.begin(), groups_.end(), replace) : groups_.end();
    // Done before the branch, so the new group takes over the identity and update frequency even
    // when `replace` is no longer in the store.
    if (replace) {
        group->uuidString = replace->uuidString;
        group->updateFrequency = replace->updateFrequency;
    }
    if (it == groups_.end()) {
        addGroup(group);
        return;
    }
    // This path does not go through addGroup, so it has to hand over the sort descriptors and post
    // the change itself.
    group->setSortDescriptors(sortDescriptors_);
    *it = group;
    postChange("filteredSnippetGroups", "replace");
}

// Parses first and touches the store only afterwards, so a file that cannot be read leaves the
// group in `replace` where it was. Null stands for a failed parse as well as for an exception,
// which is logged here and goes no further.
SNXSnippetGroup::Ptr SNXSnippetsController::addGroupFromFile(
    const std::string& path, bool localCopy, const SNXSnippetGroup::Ptr& replace,
    const std::optional<std::string>& name) {
    try {
        auto mode = static_cast<int32_t>(integerForSetting("Default Abbreviation Mode"));
        auto group = appendSnippetsFromFile(path, mode, localCopy);
        if (!group) {
            return nullptr;
        }
        placeGroup(group, replace);
        // Without a local copy the group stays tied to its file: read-only, with the file's URL as
        // source and the time of this load. `writable` is set again because some layouts leave it
        // untouched.
        if (!localCopy) {
            group->writable = false;
            group->source = pf::URL::fileURL(path).absoluteString();
            group->lastUpdate = pf::Date::now();
        }
        // Comes last, so that a name given by the caller wins over both the file's stem and the
        // name stored in an export.
        if (name) {
            group->name = *name;
        }
        return group;
    } catch (const std::exception& e) {
        pf::log("addGroupFromFile encountered exception: %s, %s %s", "std::exception", e.what(),
                "(null)");
        return nullptr;
    }
}

// The local `path` is what gets read, and its suffix picks the reader. `sourceURL` is recorded as
// the group's source and used in the log. As in addGroupFromFile, a failed parse returns before
// `replace` is touched.
SNXSnippetGroup::Ptr SNXSnippetsController::addGroupFromDownload(
    const std::string& sourceURL, const std::string& path, const SNXSnippetGroup::Ptr& replace) {
    try {
        auto mode = static_cast<int32_t>(integerForSetting("Default Abbreviation Mode"));
        auto group = appendSnippetsFromFile(path, mode, false);
        if (!group) {
            pf::log("Failed to parse group downloaded from: %s as: %s", sourceURL.c_str(),
                    lastComponent(path).c_str());
            return nullptr;
        }
        placeGroup(group, replace);
        group->writable = false;
        group->source = sourceURL;
        group->lastUpdate = pf::Date::now();
        return group;
    } catch (const std::exception& e) {
        pf::log("addGroupFromDownload encountered exception: %s, %s %s", "std::exception", e.what(),
                "(null)");
        return nullptr;
    }
}

// The transaction is opened before anything is read, so each return must close it: without saving
// when the data gives no group, with saving and notifying once the group is in.
SNXSnippetGroup::Ptr SNXSnippetsController::addGroupFromData(const pf::Value::Data& data,
                                                             const std::string& name) {
    beginSettingsTransaction();
    auto mode = static_cast<int32_t>(integerForSetting("Default Abbreviation Mode"));
    auto group = appendSnippetsFromDictionaryData(data, mode, false, name);
    if (!group) {
        completeTransactionNoSave();
        return nullptr;
    }
    addGroup(group);
    completeTransactionSaveAndNotify(true);
    return group;
}

// Rebuilds a group from its own property list, where the snippets are stored apart from the
// ordered list of their UUIDs. The group is made writable whatever the list says.
SNXSnippetGroup::Ptr SNXSnippetsController::addGroupFromPlist(const pf::Value& plist) {
    if (!plist.dictionary()) {
        return nullptr;
    }
    auto group = SNXSnippetGroup::fromPlist(plist);
    group->writable = true;
    // Indexes the snippets by UUID for the second loop. When two entries share a UUID, the later
    // one replaces the earlier.
    std::map<std::string, SNXSnippet::Ptr, std::less<>> table;
    if (const pf::Value::Array* plists = plist["snippetPlists"].array()) {
        for (const pf::Value& entry : *plists) {
            if (!entry.dictionary()) {
                continue;
            }
            auto snippet = SNXSnippet::fromPlist(entry);
            snippet->clearZeroCharacters();
            prepareLoadedSnippet(*snippet);
            table[snippet->uuidString()] = snippet;
        }
    }
    // The UUID list decides both order and membership. A listing of A, B, A gives A, B, an unknown
    // UUID is ignored, and a snippet that is not listed is dropped with the table.
    for (const std::string& uuid : group->snippetUUIDs) {
        auto it = table.find(uuid);
        // Listed twice, a snippet still joins once.
        if (it != table.end() && !it->second->group()) {
            group->appendSnippet(it->second);
        }
    }
    addGroup(group);
    return group;
}

// Appends to the given group and leaves adding that group to the store to the caller. Entries that
// are not dictionaries are skipped.
void SNXSnippetsController::importSnippets(const pf::Value::Array& legacy,
                                           const SNXSnippetGroup::Ptr& group, bool,
                                           int64_t expansionMode, bool canSelectWords) {
    for (const pf::Value& entry : legacy) {
        if (!entry.dictionary()) {
            continue;
        }
        // Works on a copy, because the caller's entries are const and the "-" key has to go before
        // the snippet is built.
        pf::Value dictionary = entry;
        dictionary.erase("-");
        auto snippet = SNXSnippet::initWithDictionary(dictionary, false);
        prepareLoadedSnippet(*snippet, expansionMode == 2);
        const std::string& abbreviation = snippet->abbreviation();
        snippet->valid = hasValidSnippetFor(abbreviation);
        // Flags abbreviations with anything but letters and decimal digits: "sig1" passes, "sig."
        // is flagged at the dot, where the scan stops.
        if (snippet->valid && canSelectWords) {
            std::u16string units = text::u16(abbreviation);
            for (size_t i = 0; i < units.size();) {
                size_t n = 1;
                char32_t c = text::codePointAt(units, i, &n);
                if (!text::isLetter(c) && !text::isDecimalDigit(c)) {
                    snippet->hasUnwantedCharacters = true;
                    break;
                }
                // Advances by whole code points, since a character outside the BMP takes two
                // UTF-16 units and half of one would not be recognised as a letter.
                i += n;
            }
        }
        group->appendSnippetUncached(snippet);
    }
}

size_t SNXSnippetsController::totalNumberOfSnippets() const {
    size_t total = 0;
    for (const auto& group : groups_) {
        total += group->snippets().size();
    }
    return total;
}

// Counts what each group's filter lets through, whereas totalNumberOfSnippets counts the snippets
// regardless of it.
size_t SNXSnippetsController::correctedTotalNumberOfSnippets() {
    size_t total = 0;
    for (const auto& group : groups_) {
        total += group->filteredSnippets().size();
    }
    return total;
}

}  // namespace snx
