// pf::Bundle: the main bundle's information (identifier, names, versions, localizations and
// URL types), read from its info dictionary, and its string tables.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace pf {

class Bundle {
  public:
    struct URLType {
        std::string name;
        std::vector<std::string> schemes;
    };

    // A snapshot of the main bundle. Its info is built in, until the application installs
    // its own with setMainInfoDictionary.
    static Bundle main();
    // Replaces the main bundle's info dictionary (start-up, tests); returns the one before.
    static Value::Dictionary setMainInfoDictionary(Value::Dictionary info);
    static Value::Dictionary builtInInfoDictionary();

    // Localization -> table name -> key -> text.
    using StringTables =
        std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;
    // Installs the main bundle's string tables (start-up, tests); none are built in.
    static void setMainStringTables(StringTables tables);

    // The user's languages, most wanted first, as language tags ("de-CH", "en"): $LANGUAGE
    // when set, else the current locale.
    static std::vector<std::string> preferredLanguages();

    explicit Bundle(Value::Dictionary info) : info_(std::move(info)) {}

    const Value::Dictionary& infoDictionary() const { return info_; }
    const Value* objectForInfoDictionaryKey(std::string_view key) const;

    std::string bundleIdentifier() const;    // "CFBundleIdentifier"
    std::string displayName() const;         // "CFBundleDisplayName", else "CFBundleName"
    std::string shortVersionString() const;  // "CFBundleShortVersionString"
    std::string version() const;             // "CFBundleVersion"
    std::string developmentLocalization() const;
    // "CFBundleLocalizations", else the development localization alone.
    std::vector<std::string> localizations() const;
    // The localizations to use, best first: those matching the preferred languages, then the
    // development localization.
    std::vector<std::string> preferredLocalizations() const;
    std::vector<URLType> urlTypes() const;  // "CFBundleURLTypes"

    // The text for `key` in `table` of the first preferred localization that has it; else
    // `value` when not empty, else the key itself (the English text serves as key).
    std::string localizedString(const std::string& key, const std::string& value = {},
                                const std::string& table = "Localizable") const;

  private:
    std::string stringFor(std::string_view key) const;
    Value::Dictionary info_;
    std::shared_ptr<const StringTables> strings_;
};

}  // namespace pf
