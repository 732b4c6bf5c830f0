// Every settings key: its default, whether the getter writes it back, what its setter posts
// and whether it reaches the file at once; the style and start-up tables.
#include <functional>

#include "platform/location/SystemLocationSource.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/support/RunLoopPump.h"

namespace {

using SM = SettingsManager;
using V = pf::Value;

// One row for each key, run by a single test: read on an empty store, look at what the read left
// behind, write, then look at the store, the notifications and the file.
struct KeyCase {
    const char* key;
    std::function<V()> read;
    V fresh;  // what the getter gives on an empty store
    // True when reading an unset key also stores the default under it; false when the key stays
    // absent.
    bool writtenBack;
    // Has to set something other than the default, because the test ends by expecting a changed
    // reading.
    std::function<void()> write;
    V stored;  // what the setter leaves under the key
    // Null means that the setter must post nothing at all.
    const char* notification;
    // Whether the value is in the file when the setter returns, without a synchronize().
    bool syncedAtOnce;
};

// Turns a missing string into the null Value, which is also what the test uses for a key that is
// absent from the store.
V opt(const std::optional<std::string>& s) {
    return s ? V(*s) : V();
}

const char* kChanged = kSettingsDidChangeForEntryNotification;

// Keys the reading and editing screens render with.
std::vector<KeyCase> displayKeyCases() {
    // "VLShouldGeoTag" holds the opposite of its setting: turning geotagging off stores true, and
    // the getter then gives false. An absent key thus means on. "lockTimeout" is the one key in
    // the two tables that is written to the file at once.
    return {
        {"lockTimeout", [] { return V(SM::getLockTimeout()); }, V(0), false,
         [] { SM::setLockTimeout(60); }, V(60), nullptr, true},
        {"VLCameraPlusEntryId", [] { return opt(SM::cameraPlusEntryId()); }, V(), false,
         [] { SM::setCameraPlusEntryId("0A1B"); }, V("0A1B"), nullptr, false},
        {"VLShouldGeoTag", [] { return V(SM::shouldAutoGeoTag()); }, V(true), false,
         [] { SM::setShouldAutoGeoTag(false); }, V(true), nullptr, false},
        {"VLHaveAutoSetShowTemp", [] { return V(SM::haveAutoSetShowTemp()); }, V(false), false,
         [] { SM::setHaveAutoSetShowTemp(true); }, V(true), nullptr, false},
        {"VLShowTempAsCelsius", [] { return V(SM::showTempAsCelsius()); }, V(false), false,
         [] { SM::setShowTempAsCelsius(true); }, V(true), kChanged, false},
        {"VLShouldRenderAutoBold", [] { return V(SM::shouldRenderAutoBold()); }, V(true), true,
         [] { SM::setShouldRenderAutoBold(false); }, V(false), kChanged, false},
        {"VLShouldRenderMarkdown", [] { return V(SM::shouldRenderMarkdown()); }, V(true), true,
         [] { SM::setShouldRenderMarkdown(false); }, V(false), kChanged, false},
        {"VLFontSize", [] { return V(SM::fontSize()); }, V(16.0), true,
         [] { SM::setFontSize(21.5); }, V(21.5), kChanged, false},
        {"VLShouldAutoEmbedMedia", [] { return V(SM::shouldAutoEmbedMedia()); }, V(true), true,
         [] { SM::setShouldAutoEmbedMedia(false); }, V(false), kChanged, false},
        {"VLShouldAutoLinkTwHandles", [] { return V(SM::shouldAutoLinkTwitter()); }, V(true), true,
         [] { SM::setShouldAutoLinkTwitter(false); }, V(false), kChanged, false},
        {"VLStyleSheet", [] { return V(SM::styleSheetKey()); }, V("Avenir"), true,
         [] { SM::setStyleSheetKey("Futura"); }, V("Futura"), kChanged, false},
    };
}

// "JournalPackageURL" has to stay before "PackageURL". Its getter takes over a value found only
// under "PackageURL", so in the other order it would find the URL just written by that row instead
// of nothing. Both keys hold the URL as a string, with a slash at the end for a folder.
// "VLEditViewKey" posts a notification of its own, not the general one.
std::vector<KeyCase> otherKeyCases() {
    return {
        {"VLTwitterAccountIdKey", [] { return opt(SM::twitterAccountId()); }, V(), false,
         [] { SM::setTwitterAccountId("42"); }, V("42"), nullptr, false},
        {"VLStartValue", [] { return V(SM::startValue()); }, V("startlast"), true,
         [] { SM::setStartValue("startnew"); }, V("startnew"), nullptr, false},
        {"JournalPackageURL",
         [] {
             // An unset URL becomes the null Value, to match the empty store.
             return SM::journalPackageURL() ? V(SM::journalPackageURL()->absoluteString()) : V();
         },
         V(), false, [] { SM::setJournalPackageURL(pf::URL::fileURL("/j/Journal.vorlin", true)); },
         V("file:///j/Journal.vorlin/"), nullptr, false},
        {"PackageURL",
         [] { return SM::packageURL() ? V(SM::packageURL()->absoluteString()) : V(); }, V(), false,
         [] { SM::setPackageURL(pf::URL::fileURL("/j/Journal.vorlin", true)); },
         V("file:///j/Journal.vorlin/"), nullptr, false},
        {"VLShouldPlaySoundKey", [] { return V(SM::shouldPlaySoundEffects()); }, V(true), true,
         [] { SM::setShouldPlaySoundEffects(false); }, V(false), nullptr, false},
        {"VLShouldSaveCameraRoll", [] { return V(SM::shouldSaveCameraRoll()); }, V(true), true,
         [] { SM::setShouldSaveCameraRoll(false); }, V(false), nullptr, false},
        {"VLShouldAllowPhotoEditing", [] { return V(SM::shouldAllowPhotoEditing()); }, V(false),
         true, [] { SM::setShouldAllowPhotoEditing(true); }, V(true), nullptr, false},
        {"VLShowCountsKey", [] { return V(SM::shouldShowCounts()); }, V(false), true,
         [] { SM::setShouldShowCounts(true); }, V(true), kChanged, false},
        {"VLEditViewKey", [] { return V(SM::currentEditView()); }, V(1), true,
         [] { SM::setCurrentEditView(2); }, V(2), kEntryDidChangeEditViewPageNotification, false},
        {"VLDateTimeSelectionKey", [] { return V(SM::currentDateTimeSelection()); }, V(0), true,
         [] { SM::setCurrentDateTimeSelection(1); }, V(1), nullptr, false},
        {"VLUseWebBrowserKey", [] { return V(SM::shouldUseWebBrowser()); }, V(true), true,
         [] { SM::setShouldUseWebBrowser(false); }, V(false), nullptr, false},
        {"VLTagsConvertHashtagsKey", [] { return V(SM::shouldConvertHashtags()); }, V(true), false,
         [] { SM::setShouldConvertHashtags(false); }, V(false), nullptr, false},
        {"VLTagsShouldSortTagsAlpha", [] { return V(SM::shouldSortTagsAlpha()); }, V(false), false,
         [] { SM::setShouldSortTagsAlpha(true); }, V(true), nullptr, false},
        {"VLTagsHaveShownTagInstructions", [] { return V(SM::haveShownTagInstructions()); },
         V(false), false, [] { SM::setHaveShownTagInstructions(true); }, V(true), nullptr, false},
    };
}

TEST_F(SettingsTest, EveryKeyHasItsDefaultWriteBackNotificationAndFlush) {
    std::vector<KeyCase> cases = displayKeyCases();
    for (KeyCase& c : otherKeyCases()) {
        cases.push_back(std::move(c));
    }
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        // The read has to come first, as the next two checks look at what it left in the store.
        EXPECT_EQ(c.read(), c.fresh);
        EXPECT_EQ(defaults().contains(c.key), c.writtenBack);
        EXPECT_EQ(defaults().object(c.key).value_or(V()), c.writtenBack ? c.fresh : V());

        // Drops what was posted up to here, so that only the setter's own notifications are
        // compared.
        posted.clear();
        c.write();
        EXPECT_EQ(defaults().object(c.key).value_or(V()), c.stored);
        // The whole list is compared, so a notification posted twice fails as well as a missing or
        // a wrong one.
        EXPECT_EQ(posted, c.notification ? std::vector<std::string>{c.notification}
                                         : std::vector<std::string>{});
        // No synchronize() has been called for this row, so the key is in the file only if the
        // setter flushed it.
        EXPECT_EQ(onDisk().count(c.key) == 1, c.syncedAtOnce);
        // Shows that getter and setter use the same key. For "VLShouldGeoTag" it also shows that
        // the getter turns the stored value round.
        EXPECT_NE(c.read(), c.fresh);
    }
}

// Earlier builds remembered the journal package under the key of the unused package setting.
TEST_F(SettingsTest, TheJournalPackageFoundOnlyUnderTheOlderKeyIsMovedOnFirstRead) {
    const V older("file:///older/Journal.vorlin/"), newer("file:///newer/Journal.vorlin/");
    struct Case {
        const char* name;
        // What the two keys hold before the read; a null Value means that the key is absent.
        V underOlder, underNewer;
        // The URL the getter gives, then what the file holds under each key afterwards. With both
        // keys present the newer one wins and the older stays as it was; a move happens only when
        // the newer key is missing.
        V read, olderAfter, newerAfter;
    };
    const Case cases[] = {
        {"only the older key", older, V(), older, V(), older},
        {"both keys", older, newer, newer, older, newer},
        {"neither", V(), V(), V(), V(), V()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [key, value] : {std::pair{"PackageURL", c.underOlder},
                                         std::pair{"JournalPackageURL", c.underNewer}}) {
            if (value.isNull()) {
                // The cases run on one store, so an absent key has to be removed explicitly.
                // Without this the "neither" case would still see the URLs of the case before it.
                defaults().removeObject(key);
            } else {
                defaults().setObject(key, value);
            }
        }
        // Puts the starting state into the file. Any difference found there after the read is then
        // the getter's own doing, flushed without another synchronize().
        ASSERT_TRUE(defaults().synchronize());
        std::optional<pf::URL> read = SM::journalPackageURL();
        EXPECT_EQ(read ? V(read->absoluteString()) : V(), c.read);
        // Moved for good: in the file, and a second read finds the same without the older key.
        pf::Value::Dictionary file = onDisk();
        EXPECT_EQ(file.count("PackageURL") ? file.at("PackageURL") : V(), c.olderAfter);
        EXPECT_EQ(file.count("JournalPackageURL") ? file.at("JournalPackageURL") : V(),
                  c.newerAfter);
        read = SM::journalPackageURL();
        EXPECT_EQ(read ? V(read->absoluteString()) : V(), c.read);
    }
}

// The device has to be set before the first read, because both getters store the default they
// give. On the phone the same keys start at 16 and page 1.
TEST_F(SettingsTest, OnTheTabletTheFontIsLargerAndTheEditorOpensOnItsFirstPage) {
    pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
    EXPECT_EQ(SM::fontSize(), 17.0);
    EXPECT_EQ(SM::currentEditView(), 0);
}

// The setter changes only the store in memory; another reader of the file sees nothing until the
// store is written out, here by the explicit synchronize().
TEST_F(SettingsTest, SettersThatAreNotFlushedAtOnceReachTheFileOnTheStoresTimer) {
    SM::setShouldShowCounts(true);
    EXPECT_EQ(onDisk().count("VLShowCountsKey"), 0u);
    EXPECT_TRUE(defaults().synchronize());
    EXPECT_EQ(onDisk().at("VLShowCountsKey"), V(true));
}

// A style key with the font and the style sheet it leads to; both are empty for a key that is not
// in the table.
struct StyleCase {
    const char* key;
    std::optional<std::string> font;
    std::optional<std::string> sheet;
};

// Several keys may share one style: "Sans" and "Sans Poet" both give Helvetica Neue. Keys are
// matched as a whole, so "Helvetica Neue (Poet)" finds nothing although it begins like a known
// family.
TEST_F(SettingsTest, StyleKeysMapToFontsAndStyleSheets) {
    const StyleCase cases[] = {
        {"Sans", "Helvetica Neue", "Vorlin-Helvetica"},
        {"Sans Poet", "Helvetica Neue", "Vorlin-Helvetica"},
        {"Serif", "Baskerville", "Vorlin-Baskerville"},
        {"Monospaced", "Anonymous Pro", "Vorlin-Anonymous"},
        {"Helvetica Neue Light", "HelveticaNeue-Light", "Vorlin-Helvetica-Light"},
        {"Lato", "Lato-Regular", "Vorlin-Lato"},
        {"Helvetica Neue (Poet)", std::nullopt, std::nullopt},
        {"Comic", std::nullopt, std::nullopt},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.key);
        // The setter takes unknown keys too; it is the lookups afterwards that give no font and no
        // sheet.
        SM::setStyleSheetKey(c.key);
        // The first lookup uses the key passed in; the next two use the key just stored, and have
        // to agree with it.
        EXPECT_EQ(SM::styleSheetFontMap(c.key), c.font);
        EXPECT_EQ(SM::styleSheetFont(), c.font);
        EXPECT_EQ(SM::styleSheetName(), c.sheet);
    }
}

// The repository's font configuration pins Avenir, Baskerville, Futura, Helvetica Neue (also
// its Light face) and Hoefler Text; the other families of the style screen are not installed.
TEST_F(SettingsTest, OnlyStylesWhoseFontIsInstalledAreOffered) {
    // The order is compared too. Lato and Anonymous Pro have a place in the style table above but
    // are missing here, because a style is offered only when its font is present.
    EXPECT_EQ(SM::getStyleSheetKeys(),
              (std::vector<std::string>{"Avenir", "Baskerville", "Futura", "Helvetica Neue",
                                        "Helvetica Neue Light", "Hoefler Text"}));
}

TEST_F(SettingsTest, StartValuesHaveLabelsAndAnUnknownOneHasNone) {
    const std::pair<const char*, const char*> cases[] = {
        {"startlast", "Last Screen"}, {"startmenu", "Main Menu"},
        {"startnew", "New Entry"},    {"startall", "Timeline"},
        {"startstarred", "Starred"},  {"startcalendar", "Calendar"},
        {"startsomewhere", ""},       {"", ""},
    };
    for (const auto& [value, label] : cases) {
        // A value without a label gives an empty string, not an error and not the label of the
        // default.
        EXPECT_EQ(SM::startValueStr(value), label) << value;
    }
    // Nothing has been stored yet, so this is the label of the default, "startlast".
    EXPECT_EQ(SM::startValueDisplay(), "Last Screen");
    SM::setStartValue("startcalendar");
    EXPECT_EQ(SM::startValueDisplay(), "Calendar");
}

TEST_F(SettingsTest, TwitterAccountsAreRefusedOnTheMainQueue) {
    // Optional, so that "not called yet" can be told from "refused".
    std::optional<bool> granted;
    // Starts as true, so that the check below passes only if the callback really ran and brought
    // no list.
    bool hadAccounts = true;
    SM::getTwitterAccountsWithCompletionBlock(
        [&](bool g, std::optional<std::vector<std::string>> accounts) {
            granted = g;
            hadAccounts = accounts.has_value();
        });
    EXPECT_FALSE(granted);  // not before the main queue runs
    ASSERT_TRUE(vltest::pumpUntil([&] { return granted.has_value(); }));
    EXPECT_FALSE(*granted);
    EXPECT_FALSE(hadAccounts);
    // A null callback has to be accepted. The queue is pumped once more so that anything left on
    // it by this call runs within the test.
    SM::getTwitterAccountsWithCompletionBlock(nullptr);
    vltest::pumpMainQueue();
}

// The source reads its position through the settings installed here, so a configured position
// decides whether it reports itself as authorized.
TEST_F(SettingsTest, ConfiguredPositionFeedsTheSystemLocationSource) {
    SM::installLocationSettings();
    pf::SystemLocationSource source;
    EXPECT_EQ(source.authorizationStatus(), pf::AuthorizationStatus::Denied);
    SM::setConfiguredPosition(pf::Coordinate{52.52, 13.405});
    EXPECT_EQ(SM::configuredPosition(), (pf::Coordinate{52.52, 13.405}));
    // The same source object as before: it follows a change of the settings without being created
    // again.
    EXPECT_EQ(source.authorizationStatus(), pf::AuthorizationStatus::Authorized);
    // Written straight into the store, past the setter. A latitude of 91 is outside the range of
    // -90 to 90, so the getter must give no position instead of passing it on.
    defaults().setObject("VLConfiguredPosition",
                         V(V::Dictionary{{"Latitude", V(91.0)}, {"Longitude", V(0.0)}}));
    EXPECT_FALSE(SM::configuredPosition());
    // Passing no position removes the key altogether.
    SM::setConfiguredPosition(std::nullopt);
    EXPECT_FALSE(defaults().contains("VLConfiguredPosition"));
    // The installed settings are global to the process, so they are taken out again before the
    // next test runs.
    pf::SystemLocationSource::setSettings(nullptr);
}

}  // namespace
