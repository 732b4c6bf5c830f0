// The proxy's own state and probes: the first settings load at the first begin-editing, the
// case switch, the lookup with the expansion switch off, the cursor's distance from the end,
// the usage records the host supplies, whether the snippet application is there and whether
// it shared its snippets.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "kits/snippets/SNXDelegateController.h"
#include "tests/kits/snippets/PublishedSnippets.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

using pf::Range;
using snx::SNXDelegateController;

// Publishes nothing itself. Each test publishes the snippets and settings it needs, and the last
// one depends on starting with none.
class ProxyStateTest : public vltest::ui::InterfaceTest {
  protected:
    snxtest::PublishedSnippets snippets;
    std::shared_ptr<pf::ui::TextView> view = std::make_shared<pf::ui::TextView>();
};

TEST_F(ProxyStateTest, TheFirstBeginEditingLoadsTheSettingsAndEveryOneSetsTheCaseSwitch) {
    snippets.publish({{"ab", "Anna Berg"}}, {{"IgnoreCase", pf::Value(true)}});
    // Empties the store after publishing, so the one group found later can only have come from the
    // load at begin-editing.
    snippets.store->setSnippetGroups({});
    SNXDelegateController proxy;
    EXPECT_FALSE(proxy.hasLinkChain());
    EXPECT_FALSE(proxy.keyLog.has_value());
    EXPECT_TRUE(proxy.textViewShouldBeginEditing(*view));
    EXPECT_TRUE(proxy.hasLinkChain());
    EXPECT_EQ(snippets.store->snippetGroups().size(), 1u) << "loaded at the first begin-editing";
    EXPECT_TRUE(snx::SNXSnippet::globalAbbreviationModeIgnoresCase());
    EXPECT_EQ(proxy.keyLog, "");
    EXPECT_EQ(proxy.lastRange.location, Range::kNotFound);
    // Later begin-editings only reset the log and the switch.
    snippets.store->setSnippetGroups({});
    // Changed in the store alone, not published. The switch must follow this value while the
    // groups stay empty, which shows that the setting is read again without a second load.
    snippets.store->setValueForSetting("IgnoreCase", false);
    // Filled by hand so that the reset to an empty log can be seen.
    proxy.keyLog = "xy";
    EXPECT_TRUE(proxy.textViewShouldBeginEditing(*view));
    EXPECT_TRUE(snippets.store->snippetGroups().empty());
    EXPECT_FALSE(snx::SNXSnippet::globalAbbreviationModeIgnoresCase());
    EXPECT_EQ(proxy.keyLog, "");
}

TEST_F(ProxyStateTest, LookupGivesTheSnippetAndTheCursorsDistanceFromTheEnd) {
    snippets.publish({{"ab", "Dear %|, thanks"}, {"em", ""}});
    SNXDelegateController proxy;
    snx::SNXSnippet::Ptr found;
    size_t cursor = 0;
    auto expansion = proxy.handleAbbreviation("Hi ab", &found, &cursor);
    ASSERT_TRUE(expansion);
    EXPECT_EQ(*expansion, "Dear , thanks");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->abbreviation(), "ab");
    // The expansion "Dear , thanks" has 13 characters and the marker stood after the first 5, so
    // 13 - 5 = 8 remain behind the cursor.
    EXPECT_EQ(cursor, 8u);
    // Nothing found.
    EXPECT_FALSE(proxy.handleAbbreviation("Hi xy", &found, &cursor));
    // A miss clears the result, so the snippet of the lookup before it is not left standing.
    EXPECT_EQ(found, nullptr);
    // Found but not expanded with the switch off.
    SNXDelegateController::setExpansionEnabled(false);
    EXPECT_FALSE(proxy.handleAbbreviation("ab", &found, &cursor));
    EXPECT_NE(found, nullptr);
    // The switch is static and so shared by all proxies. It has to be on again here, or the next
    // check would pass because of the switch and not because of the empty text.
    SNXDelegateController::setExpansionEnabled(true);
    // A snippet without text gives nothing.
    EXPECT_FALSE(proxy.handleAbbreviation("em", &found, &cursor));
}

TEST_F(ProxyStateTest, UsageIsRecordedOnlyWhereTheHostSuppliesTheRecords) {
    snippets.publish({{"ab", "Anna Berg"}});
    SNXDelegateController proxy;
    snx::SNXSnippet::Ptr found;
    // The cursor result is optional: null is accepted when the caller has no use for it.
    ASSERT_TRUE(proxy.handleAbbreviation("ab", &found, nullptr));
    EXPECT_FALSE(proxy.lastUsed.has_value());
    EXPECT_FALSE(proxy.useCount.has_value());
    // Creates empty records. From here on the lookups have somewhere to write.
    proxy.lastUsed.emplace();
    proxy.useCount.emplace();
    ASSERT_TRUE(proxy.handleAbbreviation("ab", &found, nullptr));
    ASSERT_TRUE(proxy.handleAbbreviation("ab", &found, nullptr));
    // Three lookups were made, but the first came before the records existed, so the count is 2.
    EXPECT_EQ((*proxy.useCount)[found->uuidString()], 2);
    // An exact comparison, so it needs a clock that stands still between the lookup and this line.
    EXPECT_EQ((*proxy.lastUsed)[found->uuidString()], pf::Date::now());
}

TEST_F(ProxyStateTest, TheSnippetApplicationsPresenceAndItsSharedSnippets) {
    // Presence is judged by whether the system can open the application's URL scheme; being able
    // to open another scheme does not count.
    urlOpener->setOpenableSchemes({"http"});
    EXPECT_FALSE(SNXDelegateController::isSnipPadInstalled());
    urlOpener->setOpenableSchemes({"snippad"});
    EXPECT_TRUE(SNXDelegateController::isSnipPadInstalled());

    EXPECT_FALSE(SNXDelegateController::snippetsAreShared()) << "no settings published yet";
    auto board =
        pf::Pasteboard::sharedWithName(snx::SNXSnippetsController::settingsPasteboardName(), true);
    board->setString("");
    // The pasteboard exists by now, but that alone does not count as sharing.
    EXPECT_FALSE(SNXDelegateController::snippetsAreShared());
    snippets.publish({{"ab", "Anna Berg"}});
    EXPECT_TRUE(SNXDelegateController::snippetsAreShared());
}

}  // namespace
