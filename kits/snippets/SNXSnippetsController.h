// The kit's one snippet store: the settings dictionary, the snippet groups built from it in
// settings order, and the abbreviation lookup over them. The kit only reads the snippet
// application's shared settings: setters change memory, and saving serialises and discards.
// Main thread only, apart from the settings lock.
#pragma once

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

    // The settings dictionary held in memory (empty until set).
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

    // Transactions: a recursive lock the same thread may nest.
    void beginSettingsTransaction();
    void completeTransactionSaveAndNotify(bool notify);
    void completeTransactionNoSave();
    void implicitTransactionSave();
    bool isWithinTransaction() const { return transactionLevel_ > 0; }
    // Serialises the groups and snippets into `dictionary` (the settings when null) as an XML
    // property list and discards the result: the shared settings are never written.
    bool saveTo(std::optional<pf::Value> dictionary);

    // The group list, in lookup order.
    const std::vector<SNXSnippetGroup::Ptr>& snippetGroups() const { return groups_; }
    const std::vector<SNXSnippetGroup::Ptr>& filteredSnippetGroups() const { return groups_; }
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

  private:
    void postChange(const char* key, const char* change);

    std::recursive_mutex transactionLock_;  // "settings access"
    int transactionLevel_ = 0;
    std::optional<pf::Value> settings_;
    std::vector<SNXSnippetGroup::Ptr> groups_;
    std::vector<SNXSortDescriptor> sortDescriptors_;
    std::optional<std::string> currentFilter_;
    SNXFakeTreeController* treeController_ = nullptr;
    std::optional<pf::Date> settingsLastLoaded_;
    std::optional<pf::Date> lastDropboxSync_;
    bool readingSettings_ = false;
};

}  // namespace snx
