/*
 * Checks how a bundle answers from its info dictionary, how it ranks its localizations against the
 * user's languages, and how string look-up walks the tables in that ranking. The main info
 * dictionary, the string tables, the LANGUAGE variable and the current locale belong to the whole
 * process, so a change left behind would reach later tests.
 */
#include "platform/foundation/Bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/Locale.h"

namespace {

using pf::Bundle;
using pf::Value;

TEST(Bundle, BuiltInInfoNamesTheApplication) {
    Bundle bundle = Bundle::main();
    EXPECT_EQ(bundle.bundleIdentifier(), "net.vorlin.journal");
    EXPECT_EQ(bundle.displayName(), "Vorlin");
    EXPECT_FALSE(bundle.shortVersionString().empty());
    EXPECT_FALSE(bundle.version().empty());
    ASSERT_EQ(bundle.urlTypes().size(), 1u);
    EXPECT_EQ(bundle.urlTypes()[0].schemes, std::vector<std::string>{"vorlin"});
}

TEST(Bundle, InstalledInfoReplacesTheBuiltInOne) {
    Value::Dictionary info{
        {"CFBundleIdentifier", "org.example.other"},
        {"CFBundleName", "Other"},
        {"CFBundleShortVersionString", "2.1"},
        {"CFBundleVersion", "210"},
        {"CFBundleURLTypes",
         Value::Array{Value(Value::Dictionary{{"CFBundleURLSchemes", Value::Array{"a", "b"}}}),
                      Value("not a dictionary")}},
    };
    Value::Dictionary previous = Bundle::setMainInfoDictionary(info);
    // Taken while the replacement is installed. The checks below run after the old dictionary is
    // back, so they also show that a bundle keeps the info it was made with.
    Bundle bundle = Bundle::main();
    Bundle::setMainInfoDictionary(previous);
    EXPECT_EQ(bundle.bundleIdentifier(), "org.example.other");
    EXPECT_EQ(bundle.displayName(), "Other");  // no display name: the bundle name
    EXPECT_EQ(bundle.shortVersionString(), "2.1");
    EXPECT_EQ(bundle.version(), "210");
    // The dictionary lists no localizations and no development region, and "en" is what remains.
    EXPECT_EQ(bundle.localizations(), std::vector<std::string>{"en"});
    ASSERT_EQ(bundle.urlTypes().size(), 2u);
    EXPECT_EQ(bundle.urlTypes()[0].schemes, (std::vector<std::string>{"a", "b"}));
    // An entry of the wrong type still takes its place in the list, as a URL type without schemes,
    // so the count stays 2.
    EXPECT_TRUE(bundle.urlTypes()[1].schemes.empty());
    EXPECT_EQ(Bundle::main().bundleIdentifier(), "net.vorlin.journal");
}

TEST(Bundle, PreferredLocalizationsFollowTheUsersLanguages) {
    Bundle bundle(Value::Dictionary{{"CFBundleDevelopmentRegion", "en"},
                                    {"CFBundleLocalizations", Value::Array{"en", "de", "fr"}}});
    const char* saved = std::getenv("LANGUAGE");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string restore = saved ? saved : "";
    ::setenv("LANGUAGE", "fr_CA.UTF-8:it:de", 1);
    EXPECT_EQ(Bundle::preferredLanguages(), (std::vector<std::string>{"fr-CA", "it", "de"}));
    // "fr-CA" matches "fr" by language alone, "it" has no localization and drops out, "de"
    // matches, and the development region "en" closes the list.
    EXPECT_EQ(bundle.preferredLocalizations(), (std::vector<std::string>{"fr", "de", "en"}));
    ::setenv("LANGUAGE", "", 1);
    auto locale = pf::Locale::setCurrent(pf::Locale("de_DE"));
    // The languages now come from the current locale, with de_DE written as de-DE.
    EXPECT_EQ(Bundle::preferredLanguages(), std::vector<std::string>{"de-DE"});
    pf::Locale::setCurrent(locale);
    if (saved) {
        ::setenv("LANGUAGE", restore.c_str(), 1);
    } else {
        ::unsetenv("LANGUAGE");
    }
}

TEST(BundleStrings, LookUpFallsBackToTheKeyWhenNoTableOrEntryHasIt) {
    const char* saved = std::getenv("LANGUAGE");
    std::string restore = saved ? saved : "";
    ::setenv("LANGUAGE", "de", 1);
    Value::Dictionary previous = Bundle::setMainInfoDictionary(Value::Dictionary{
        {"CFBundleDevelopmentRegion", "en"}, {"CFBundleLocalizations", Value::Array{"en", "de"}}});
    EXPECT_EQ(Bundle::main().localizedString("OK"), "OK") << "no tables at all";
    Bundle::setMainStringTables({{"de", {{"Localizable", {{"OK", "Gut"}}}}},
                                 {"en", {{"Localizable", {{"Cancel", "Stop"}}}}}});
    struct Case {
        const char* key;
        const char* value;
        const char* table;
        const char* shown;
    } cases[] = {
        {"OK", "", "Localizable", "Gut"},       // the preferred localization
        {"Cancel", "", "Localizable", "Stop"},  // the development one has it
        {"Ok", "", "Localizable", "Ok"},        // no entry: the key, exactly
        {"OK", "", "Other", "OK"},              // no such table
        {"Missing", "Fallback", "Localizable", "Fallback"},
    };
    // With German preferred, the search goes through "de" and then "en", which is how "Cancel" is
    // found in the English table. When neither has the key, a given fallback value wins over the
    // key itself.
    for (const Case& c : cases) {
        EXPECT_EQ(Bundle::main().localizedString(c.key, c.value, c.table), c.shown) << c.key;
    }
    EXPECT_EQ(Bundle(previous).localizedString("OK"), "OK") << "a bundle of its own has no tables";
    Bundle::setMainStringTables({});
    Bundle::setMainInfoDictionary(previous);
    ::setenv("LANGUAGE", restore.c_str(), 1);
}

}  // namespace
