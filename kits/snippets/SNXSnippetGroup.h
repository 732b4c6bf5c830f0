// A group of snippets in order, with the two lookup caches the abbreviation lookup reads:
// exact abbreviations of case-sensitive snippets, and lower-cased ones of the others.
// Members enter and leave only through the operations here, which keep the caches in step
// and post change notices. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kits/snippets/SNXSnippet.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

namespace snx {

// The key log cut once per keystroke into the suffixes every group looks up, longest first,
// in UTF-16 units and never starting inside a surrogate pair. Each suffix also comes lower-
// cased in the current locale, on its own, so that a match always knows where it starts in
// what was typed.
struct SNXKeyLogSuffixes {
    explicit SNXKeyLogSuffixes(std::string_view keyLog);

    struct Suffix {
        size_t start = 0;  // in the key log, UTF-16 units
        std::string key;
        size_t length = 0;
        std::string lowerKey;
        size_t lowerLength = 0;
    };
    std::u16string keyLog;
    std::vector<Suffix> suffixes;
};

struct SNXSnippetMatch {
    SNXSnippet::Ptr snippet;
    size_t start = 0;  // where the typed abbreviation starts in the key log
    size_t typedLength = 0;
};

struct SNXSortDescriptor {
    std::string key;
    bool ascending = true;
};

class SNXSnippetGroup : public std::enable_shared_from_this<SNXSnippetGroup>, public pf::Coding {
    struct Token {};

  public:
    using Ptr = std::shared_ptr<SNXSnippetGroup>;

    static Ptr create();
    static Ptr fromPlist(const pf::Value& plist);
    // Keyed archiving of the stored keys (members by identifier only).
    static constexpr std::string_view kArchiveClassName = "SNXSnippetGroup";
    static Ptr initWithCoder(pf::KeyedUnarchiver& coder);
    static const std::vector<std::string>& keysToStore();
    // "<prefix>.SnipPad.SnippetGroup"
    static std::string syncEntityName();

    explicit SNXSnippetGroup(Token);
    ~SNXSnippetGroup() override;
    SNXSnippetGroup(const SNXSnippetGroup&) = delete;
    SNXSnippetGroup& operator=(const SNXSnippetGroup&) = delete;

    std::string name = "(Untitled)";
    bool writable = true;
    bool suggestAbbreviations = true;
    std::string source;
    std::string uuidString;
    uint32_t updateFrequency = 0;
    std::optional<pf::Date> lastUpdate;
    std::optional<std::string> soundPreference;
    pf::Value::Array expanderExceptions;
    int32_t expanderExceptionsMode = 4;
    // Member identifiers as stored; the members themselves are in snippets().
    std::vector<std::string> snippetUUIDs;
    // What must come before an abbreviation: 0 a delimiter, 1 no letter or digit, 2 anything.
    uint32_t expandAfterMode = 0;
    bool snippetsMenuNeedsUpdate = false;

    // 1 local (no source), 2 a file URL, 3 another URL.
    uint32_t sourceType() const;
    std::string sourceTypeName() const;
    // "Last updated: <medium date, short time>"; "" when never updated.
    std::string lastUpdateDescription() const;
    // Nil means 0.
    void setExpanderExceptionsMode(const pf::Value& number);

    const std::vector<SNXSnippet::Ptr>& snippets() const { return snippets_; }
    // The observed collection: insertion enters the cache, removal rebuilds it; both post a
    // change notice for "snippets".
    void insertSnippet(SNXSnippet::Ptr snippet, size_t index);
    void appendSnippet(SNXSnippet::Ptr snippet) {
        insertSnippet(std::move(snippet), snippets_.size());
    }
    SNXSnippet::Ptr removeSnippetAtIndex(size_t index);
    // Appends without touching the caches (the legacy import does so).
    void appendSnippetUncached(SNXSnippet::Ptr snippet);
    // Replaces every member at once (caches rebuilt, one notice).
    void setSnippets(std::vector<SNXSnippet::Ptr> snippets);

    // As above, and the filtered list is dropped and the store saves.
    void addSnippet(SNXSnippet::Ptr snippet);
    void deleteSnippet(const SNXSnippet::Ptr& snippet);
    void changeSnippetAbbreviationTo(const SNXSnippet::Ptr& snippet, std::string abbreviation);
    // Moves the snippet's cache entry; true when a duplicate now hides an entry.
    bool changeAbbreviationFor(SNXSnippet* snippet, const std::string& abbreviation);
    void abbreviationModeChanged(SNXSnippet* snippet);
    void redoCaches();

    const std::unordered_map<std::string, SNXSnippet::Ptr>& sensitiveAbbrevs() const {
        return sensitive_;
    }
    const std::unordered_map<std::string, SNXSnippet::Ptr>& agnosticAbbrevs() const {
        return agnostic_;
    }

    // The first snippet of the agnostic cache, then of the sensitive one, whose abbreviation
    // ends the key log and passes the expand-after test.
    std::optional<SNXSnippetMatch> snippetForAbbreviation(const SNXKeyLogSuffixes& keys) const;
    // Whether an abbreviation typed from `start` of `keyLog` may expand here.
    bool expandAfterSucceedsWithin(std::u16string_view keyLog, size_t start) const;

    const std::optional<std::string>& filter() const { return filter_; }
    void setFilter(std::optional<std::string> filter);
    void setSortDescriptors(std::vector<SNXSortDescriptor> descriptors);
    // Members matching the filter without regard to case or diacritics, sorted.
    const std::vector<SNXSnippet::Ptr>& filteredSnippets();
    size_t snippetCount() { return filteredSnippets().size(); }
    // Sets the filtered list itself (until the filter or the members change).
    void setFilteredSnippets(const std::vector<SNXSnippet::Ptr>& snippets);

    // The stored keys, with "snippetUUIDs" from the members.
    pf::Value plist() const;
    // And "snippetPlists", the members' lists.
    pf::Value plistWithSnippets() const;
    // Writes "snippetsTE2" and "groupInfo" as an XML property list.
    bool exportTo(const std::string& path) const;
    pf::Value syncRecord() const;
    // A local group while "MobileMeSync" is on.
    bool doesSync() const;

    // A copy with the same identifier and copies of the members.
    Ptr copy() const;
    // A writable copy named "<name> copy", without source, its members under new identifiers.
    Ptr mutableCopy() const;

    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;

    // A snippet's answers, so that one list can hold groups and snippets: empty texts, mode
    // and type 0, no formatted text, dates at the reference date, never used.
    std::string label() const { return {}; }
    std::string abbreviation() const { return {}; }
    std::string plainText() const { return {}; }
    int32_t abbreviationMode() const { return 0; }
    uint32_t snippetType() const { return 0; }
    std::optional<pf::Value::Data> richText() const { return std::nullopt; }
    pf::Date creationDate() const { return pf::Date(0); }
    pf::Date modificationDate() const { return pf::Date(0); }
    pf::Date lastUsed() const { return pf::Date(0); }
    uint32_t useCount() const { return 0; }

    std::string description() const;
    pf::Date lastModified() const;
    bool isEqual(const SNXSnippetGroup& other) const { return uuidString == other.uuidString; }
    std::string groupSaveDuplicateTitle() const;
    std::string groupPrintTitle() const;

  private:
    void enterIntoCache(const SNXSnippet::Ptr& snippet);
    void eraseFromCaches(const SNXSnippet* snippet, const std::string& abbreviation);
    void postChange(const char* key, const char* change);
    void dropFiltered() { filtered_.reset(); }

    std::vector<SNXSnippet::Ptr> snippets_;
    std::unordered_map<std::string, SNXSnippet::Ptr> sensitive_;
    std::unordered_map<std::string, SNXSnippet::Ptr> agnostic_;
    // The longest key of each cache in UTF-16 units: longer suffixes cannot match.
    size_t longestSensitive_ = 0;
    size_t longestAgnostic_ = 0;
    std::optional<std::string> filter_;
    std::vector<SNXSortDescriptor> sortDescriptors_;
    std::optional<std::vector<SNXSnippet::Ptr>> filtered_;
};

}  // namespace snx
