// One snippet: an abbreviation and the text that replaces it, with the fields the snippet
// application's settings and exports carry. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Value.h"

namespace snx {

class SNXSnippetGroup;
class SNXSnippetsController;

class SNXSnippet : public std::enable_shared_from_this<SNXSnippet>, public pf::Coding {
    struct Token {};

  public:
    using Ptr = std::shared_ptr<SNXSnippet>;

    // A new identifier, creation and modification dates now, abbreviation "".
    static Ptr create();
    // From an import dictionary ("Abbreviation", "Plain Text", "Mode", ...); "UUID" is taken
    // only when not from an import.
    static Ptr initWithDictionary(const pf::Value& dictionary, bool fromImport);
    static Ptr initWithSyncRecord(const pf::Value& record);
    // From a stored property list; the type is inferred when the list does not hold one.
    static Ptr fromPlist(const pf::Value& plist);

    // Keyed archiving of the stored keys.
    static constexpr std::string_view kArchiveClassName = "SNXSnippet";
    static Ptr initWithCoder(pf::KeyedUnarchiver& coder);

    static const std::vector<std::string>& keysToStore();
    static const std::vector<std::string>& keysToSync();
    static const std::vector<std::string>& keysToDuplicate();
    // "<prefix>.SnipPad.Snippet"
    static std::string syncEntityName();

    // While on, every snippet's mode reads as 1 (case-agnostic).
    static void setGlobalAbbreviationModeIgnoresCase(bool on);
    static bool globalAbbreviationModeIgnoresCase();

    explicit SNXSnippet(Token);
    ~SNXSnippet() override;
    SNXSnippet(const SNXSnippet&) = delete;
    SNXSnippet& operator=(const SNXSnippet&) = delete;

    // The observed keys: setting one stamps the modification date while the snippet observes.
    const std::string& abbreviation() const { return abbreviation_; }
    // Tells the group first so that its caches follow.
    void setAbbreviation(std::string abbreviation);
    const std::optional<std::string>& plainText() const { return plainText_; }
    void setPlainText(std::optional<std::string> text);
    void setPlainSnippetReplacement(std::string text) { setPlainText(std::move(text)); }
    const std::optional<pf::Value::Data>& richText() const { return richText_; }
    void setRichText(std::optional<pf::Value::Data> data);
    std::string label() const { return label_.value_or(std::string()); }
    const std::optional<std::string>& storedLabel() const { return label_; }
    void setLabel(std::optional<std::string> label);
    int32_t abbreviationMode() const;
    int32_t storedAbbreviationMode() const { return abbreviationMode_; }
    void setAbbreviationMode(int32_t mode);
    void setSnippetAbbreviationMode(int32_t mode) { abbreviationMode_ = mode; }
    const std::optional<pf::Value>& extraInfo() const { return extraInfo_; }
    void setExtraInfo(std::optional<pf::Value> info);
    uint32_t flags() const { return flags_; }
    // A negative value is stored as 0.
    void setFlags(int64_t flags);

    const std::optional<pf::Value::Data>& RTF() const { return rtf_; }
    void setRTF(std::optional<pf::Value::Data> data) { rtf_ = std::move(data); }
    const std::optional<pf::Value::Data>& RTFD() const { return rtfd_; }
    void setRTFD(std::optional<pf::Value::Data> data) { rtfd_ = std::move(data); }
    const std::optional<pf::Date>& creationDate() const { return creationDate_; }
    void setCreationDate(std::optional<pf::Date> date) { creationDate_ = date; }
    const std::optional<pf::Date>& modificationDate() const { return modificationDate_; }
    void setModificationDate(std::optional<pf::Date> date) { modificationDate_ = date; }
    const std::string& uuidString() const { return uuidString_; }
    void setUuidString(std::string uuid) { uuidString_ = std::move(uuid); }
    // Always 0: the stored type serves the text simplification only.
    uint32_t snippetType() const { return 0; }
    uint32_t storedSnippetType() const { return snippetType_; }
    void setSnippetType(uint32_t type) { snippetType_ = type; }
    // Stores the type and rewrites flag bits 0 and 1 to match it.
    void setSnippetTypeUpdatingFlags(uint32_t type);
    const std::optional<pf::Date>& lastUsed() const { return lastUsed_; }
    void setLastUsed(std::optional<pf::Date> date) { lastUsed_ = date; }
    uint32_t useCount() const { return useCount_; }
    void setUseCount(uint32_t count) { useCount_ = count; }
    const std::optional<pf::Value::Data>& cachedPNGImage() const { return cachedPNGImage_; }
    void setCachedPNGImage(std::optional<pf::Value::Data> data) {
        cachedPNGImage_ = std::move(data);
    }

    SNXSnippetGroup* group() const { return group_; }
    const std::optional<std::string>& groupUUIDString() const { return groupUUIDString_; }
    // Not owned; null for no group.
    void setGroup(SNXSnippetGroup* group);
    bool canDelete() const { return writable(); }
    bool writable() const;

    bool hasUnwantedCharacters = false;
    bool shouldAbandonDelimiter = false;
    bool shouldRetainDelimiter = false;
    bool valid = false;
    // Trailing cursor moves split off the text at load.
    std::optional<std::vector<std::string>> cursor;
    double lastMenuItemWidth = 0;

    // Every non-null stored key; refreshes "extraInfo" with "RTF" and "RTFD" first.
    pf::Value plist();
    // The sync keys plus the entity name and the group identifier.
    pf::Value syncRecord() const;
    // Takes the sync keys of `record`; "group" is found through `store`'s groups.
    void updateFromDictionary(const pf::Value& record, SNXSnippetsController* store = nullptr);

    // Level 0 drops a final "%-" or "%+"; level 2 also turns line breaks and tabs into spaces
    // and trims delimiters. Script and picture snippets read "(Script)" and "(Picture)".
    std::string plainSnippetReplacementSimplifying(int level) const;
    std::string plainSnippetReplacementWithSimplifications() const {
        return plainSnippetReplacementSimplifying(2);
    }
    void clearZeroCharacters();

    // Why `abbreviation` (mode `mode`) would clash with a snippet of `store` other than `skip`;
    // nullopt when it would not. The store's "Expander Mode" chooses the rule.
    static std::optional<std::string> createTESnippetErrorForAbbreviation(
        const std::string& abbreviation, int32_t mode, const SNXSnippet* skip,
        SNXSnippetsController* store = nullptr);
    // The cached error; "" when there is none.
    std::string teSnippetAbbreviationError(SNXSnippetsController* store = nullptr);
    bool teHasValidSnippetAbbreviation(SNXSnippetsController* store = nullptr);
    const std::optional<std::string>& warning() const { return warning_; }
    void clearWarning() { warning_.reset(); }

    std::string defaultLabel() const;
    std::string name() const;
    std::string labelForSort() const;
    std::string description() const;
    std::string shellScript() const { return plainText_.value_or(std::string()); }
    std::string groupSaveDuplicateTitle() const;
    std::string groupPrintTitle() const;

    // A group's answers, so that one list can hold groups and snippets: no members, no source
    // and no update information.
    std::vector<Ptr> snippets() const { return {}; }
    std::string source() const { return {}; }
    std::optional<pf::Date> lastUpdate() const { return std::nullopt; }
    std::string lastUpdateDescription() const { return {}; }
    uint32_t updateFrequency() const { return 0; }
    bool suggestAbbreviations() const { return false; }

    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    // Takes every stored key of `other`; the abbreviation and mode through their setters, so
    // that the group's caches follow.
    void replaceWith(const SNXSnippet& other);

    // Same identifier.
    bool isEqual(const SNXSnippet& other) const { return uuidString_ == other.uuidString_; }
    // A copy of the duplicated keys; the mutable copy also gets a new identifier.
    Ptr copy() const;
    Ptr mutableCopy() const;

    bool isScriptSnippet() const { return (flags_ & 3u) != 0; }
    // NO drops the formatted text and posts the content-update notice.
    void setIsFormattedSnippet(bool formatted);

    void observe() { observing_ = true; }
    void doneObserving() { observing_ = false; }
    bool observing() const { return observing_; }

    // The value under a stored, synced or duplicated key; null for an unknown or unset one.
    pf::Value valueForKey(std::string_view key) const;
    // Sets a stored or synced key from a property-list value; other keys are ignored.
    void setValueForKey(std::string_view key, const pf::Value& value);

  private:
    void modified();

    std::string abbreviation_;
    std::optional<std::string> plainText_;
    std::optional<pf::Value::Data> richText_;
    std::optional<pf::Value::Data> rtf_;
    std::optional<pf::Value::Data> rtfd_;
    std::optional<std::string> label_;
    std::optional<pf::Date> creationDate_;
    std::optional<pf::Date> modificationDate_;
    int32_t abbreviationMode_ = 0;
    std::string uuidString_;
    uint32_t flags_ = 0;
    std::optional<pf::Value> extraInfo_;
    uint32_t snippetType_ = 0;
    std::optional<pf::Date> lastUsed_;
    uint32_t useCount_ = 0;
    std::optional<pf::Value::Data> cachedPNGImage_;
    std::optional<std::string> groupUUIDString_;
    SNXSnippetGroup* group_ = nullptr;
    std::optional<std::string> warning_;
    bool observing_ = false;
};

}  // namespace snx
