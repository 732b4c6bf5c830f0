// The kit's one snippet store: the settings dictionary, the snippet groups built from it in
// settings order, and the abbreviation lookup over them. The kit only reads the snippet
// application's shared settings: setters change memory, and saving serialises and discards.
// Main thread only, apart from the settings lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kits/snippets/SNXSnippet.h"
#include "kits/snippets/SNXSnippetGroup.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

namespace snx {

class SNXFakeTreeController;

class SNXSnippetsController {
  public:
    // The shared store, made on first use.
    static std::shared_ptr<SNXSnippetsController> snippetsController();
    // Replaces the shared store (tests start from a fresh one); returns the previous one.
    static std::shared_ptr<SNXSnippetsController> setSnippetsController(
        std::shared_ptr<SNXSnippetsController> store);

    SNXSnippetsController();
    ~SNXSnippetsController();
    SNXSnippetsController(const SNXSnippetsController&) = delete;
    SNXSnippetsController& operator=(const SNXSnippetsController&) = delete;

    // Settings text (and import files) larger than the limit are refused unread, like text
    // that does not parse; this is the limit's default.
    static constexpr size_t kMaxSettingsBytes = size_t{16} << 20;
    static constexpr size_t kMaxArchivedDateBytes = size_t{64} << 10;
    static constexpr const char* kArchivedDateType = "archivedDate";
    // "<prefix>.snippad.settings" and "<prefix>.snippad.settings-updated", shared pasteboards.
    static std::string settingsPasteboardName();
    static std::string settingsUpdatedPasteboardName();
    // The legacy groups' identifiers.
    static constexpr const char* kLegacyLocalGroupUUID = "E76780C2-9039-40E3-B611-A9E7A0E95FDE";
    static constexpr const char* kLegacyRemoteGroupUUID = "EB899C03-B792-400D-B71D-1084AE23BC40";

    // The settings dictionary, read on first use: the settings pasteboard, else the resource
    // "Default.snippad", else empty.
    pf::Value settings();
    void setSettings(pf::Value settings);
    void clearSettings();
    std::optional<pf::Value> valueForSetting(std::string_view key);
    bool boolForSetting(std::string_view key);
    bool boolForDefaultYesSetting(std::string_view key);
    int64_t integerForSetting(std::string_view key);
    // In memory; outside a transaction the store saves (which writes nothing shared).
    void setValueForSetting(std::string key, pf::Value value);
    void setBoolForSetting(std::string key, bool value);

    int64_t expanderMode() { return integerForSetting("Expander Mode"); }
    void setExpanderMode(int64_t mode) { setValueForSetting("Expander Mode", mode); }
    int64_t defaultAbbreviationMode() { return integerForSetting("Default Abbreviation Mode"); }
    void setDefaultAbbreviationMode(int64_t mode) {
        setValueForSetting("Default Abbreviation Mode", mode);
    }
    bool mobileMeSync() { return boolForSetting("MobileMeSync"); }
    void setMobileMeSync(bool on) { setBoolForSetting("MobileMeSync", on); }

    std::optional<pf::Date> settingsLastLoaded() const { return settingsLastLoaded_; }
    void setSettingsLastLoaded(std::optional<pf::Date> date) { settingsLastLoaded_ = date; }
    // Where the resource settings are read from (tests point it elsewhere; nullopt restores
    // the one in the resource folder).
    void setDefaultSettingsPath(std::optional<std::string> path) {
        defaultSettingsPath_ = std::move(path);
    }
    std::string defaultSettingsPath() const;
    size_t maxSettingsBytes() const { return maxSettingsBytes_; }
    void setMaxSettingsBytes(size_t bytes) { maxSettingsBytes_ = bytes; }

    // Rebuilds the groups from the settings; true when groups came from "groupsTE2" and
    // "snippetsTE2" (and after a caught failure), false when those keys gave nothing.
    bool load() { return loadExceptNonRestorablesFrom(std::nullopt); }
    bool loadExceptNonRestorablesFrom(const std::optional<std::string>& path);
    // Whether the settings-updated pasteboard dates the settings earlier than their last
    // read; anything else (no date, not a date, a later or equal one) means stale.
    bool settingsAreCurrent();
    // The foreground check: stale settings are dropped and loaded again. True when reloaded.
    bool reloadIfSettingsUpdated();
    // Puts the archived current date on the settings-updated pasteboard.
    void markSettingsAsUpdated();

    // File locations under the home folder; nothing here reads or writes them.
    std::string settingsURL() const;
    std::string dropboxURL() const;
    std::string groupsProxyURL() const;
    std::optional<pf::Date> recentTransactionTimestamp() const { return lastTransactionTime_; }
    std::optional<pf::Date> lastDropboxSync() const { return lastDropboxSync_; }
    void setLastDropboxSync(std::optional<pf::Date> date) { lastDropboxSync_ = date; }

    // Transactions: a recursive lock the same thread may nest.
    void beginSettingsTransaction();
    void completeTransactionSaveAndNotify(bool notify);
    void completeTransactionNoSave();
    void implicitTransactionSave();
    bool isWithinTransaction() const { return transactionLevel_ > 0; }
    void lockSettings() { transactionLock_.lock(); }
    void unlockSettingsNotifying(bool) { transactionLock_.unlock(); }
    void singleValueTransaction(pf::Value value, std::string key, bool notify);
    void singleValueNoNotifyTransaction(pf::Value value, std::string key);
    void singleValueTransientTransaction(pf::Value value, std::string key);
    void singleValueNoSave(pf::Value value, std::string key);
    // Serialises the groups and snippets into `dictionary` (the settings when null) as an XML
    // property list and discards the result: the shared settings are never written.
    bool saveTo(std::optional<pf::Value> dictionary);
    bool saveSettingsToMobileDevice(const pf::Value& dictionary, bool onQuit);

    // Importers: each answers a new group, not yet in the store, or null.
    SNXSnippetGroup::Ptr appendSnippetsFromFile(const std::string& path, int32_t mode,
                                                bool localCopy);
    SNXSnippetGroup::Ptr appendSnippetsFromTextFile(const std::string& path, int32_t mode,
                                                    bool localCopy);
    SNXSnippetGroup::Ptr appendSnippetsFromDictionaryFile(const std::string& path, int32_t mode,
                                                          bool localCopy);
    SNXSnippetGroup::Ptr appendSnippetsFromDictionaryData(const pf::Value::Data& data, int32_t mode,
                                                          bool localCopy, const std::string& name);
    SNXSnippetGroup::Ptr appendSnippetsFromDictionary(const pf::Value& dictionary, int32_t mode,
                                                      bool localCopy, const std::string& name);
    SNXSnippetGroup::Ptr appendSnippetsFromTypeIt4MeFile(const std::string& path, int32_t mode,
                                                         bool localCopy);
    // Appends every group read (each as a local copy); true when one was added.
    bool importSnippetsFromFiles(const std::vector<std::string>& paths, int32_t mode);
    SNXSnippetGroup::Ptr addGroupFromFile(const std::string& path, bool localCopy,
                                          const SNXSnippetGroup::Ptr& replace = nullptr,
                                          const std::optional<std::string>& name = std::nullopt);
    SNXSnippetGroup::Ptr addGroupFromDownload(const std::string& sourceURL, const std::string& path,
                                              const SNXSnippetGroup::Ptr& replace = nullptr);
    SNXSnippetGroup::Ptr addGroupFromData(const pf::Value::Data& data, const std::string& name);
    SNXSnippetGroup::Ptr addGroupFromPlist(const pf::Value& plist);
    // The legacy import of loading: members appended without the caches.
    void importSnippets(const pf::Value::Array& legacy, const SNXSnippetGroup::Ptr& group,
                        bool readOnly, int64_t expansionMode, bool canSelectWords);
    size_t totalNumberOfSnippets() const;
    size_t correctedTotalNumberOfSnippets();

    // The group list, in lookup order.
    const std::vector<SNXSnippetGroup::Ptr>& snippetGroups() const { return groups_; }
    const std::vector<SNXSnippetGroup::Ptr>& filteredSnippetGroups() const { return groups_; }
    // The same list as the groups: setting it sets them.
    void setFilteredSnippetGroups(std::vector<SNXSnippetGroup::Ptr> groups) {
        setSnippetGroups(std::move(groups));
    }
    void setSnippetGroups(std::vector<SNXSnippetGroup::Ptr> groups);
    void addGroup(SNXSnippetGroup::Ptr group);
    SNXSnippetGroup::Ptr createAndAddNewGroup();
    void setFilter(std::optional<std::string> filter);
    const std::optional<std::string>& currentFilter() const { return currentFilter_; }
    void setSortDescriptors(std::vector<SNXSortDescriptor> descriptors);
    const std::vector<SNXSortDescriptor>& currentSortDescriptors() const {
        return sortDescriptors_;
    }
    void clearWarnings();
    void setTreeController(SNXFakeTreeController* controller) { treeController_ = controller; }

    // Every match for the key log's end, the earliest of the longest abbreviations first.
    std::vector<SNXSnippetMatch> snippetMatchesForAbbreviation(std::string_view keyLog) const;
    std::vector<SNXSnippet::Ptr> snippetsForAbbreviation(std::string_view keyLog) const;
    // More than one character, no delimiter, and a snippet found.
    bool hasValidSnippetFor(std::string_view text) const;
    std::vector<SNXSnippet::Ptr> allSnippets() const;
    SNXSnippetGroup::Ptr groupByUUID(std::string_view uuid) const;
    // The match of the last group that has one.
    SNXSnippet::Ptr snippetByUUID(std::string_view uuid) const;
    bool removeSnippetWithUUID(std::string_view uuid);
    bool removeGroupWithUUID(std::string_view uuid);
    bool deleteGroup(const SNXSnippetGroup::Ptr& group);

    // Load's preparation of one stored snippet: the delimiter marks and the trailing cursor
    // moves split off its text. `abandonAnyway` marks the delimiter dropped whatever the text.
    static void prepareLoadedSnippet(SNXSnippet& snippet, bool abandonAnyway = false);

  private:
    void postChange(const char* key, const char* change);
    pf::Value& settingsRef();
    void readSettings();
    std::optional<pf::Value> settingsFromPasteboard();
    void placeGroup(const SNXSnippetGroup::Ptr& group, const SNXSnippetGroup::Ptr& replace);

    std::recursive_mutex transactionLock_;  // "settings access"
    std::atomic<int32_t> transactionLevel_{0};
    std::optional<pf::Value> settings_;
    std::vector<SNXSnippetGroup::Ptr> groups_;
    std::vector<SNXSortDescriptor> sortDescriptors_;
    std::optional<std::string> currentFilter_;
    SNXFakeTreeController* treeController_ = nullptr;
    std::optional<pf::Date> settingsLastLoaded_;
    std::optional<pf::Date> lastDropboxSync_;
    std::optional<pf::Date> lastTransactionTime_;
    std::optional<std::string> defaultSettingsPath_;
    size_t maxSettingsBytes_ = kMaxSettingsBytes;
    bool readingSettings_ = false;
};

}  // namespace snx
