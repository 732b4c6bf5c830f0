// The macro engine: date codes, shifts and patterns, the clipboard, nested snippets with their
// loop guard, case modes and the cursor marker; in en_US and Europe/Berlin on the manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SnippetFixture.h"
#include "kits/snippets/SNXDelegateController.h"
#include "platform/foundation/Range.h"
#include "platform/ui/GeneralPasteboard.h"

namespace {

using snx::SNXDelegateController;

class SnxMacroTest : public snxtest::SnippetFixture {
  protected:
    SnxMacroTest() { pf::ui::GeneralPasteboard::install(pasteboard); }
    ~SnxMacroTest() override { pf::ui::GeneralPasteboard::install(nullptr); }

    // The expansion of `text`, typed as `typed`, and where the cursor went.
    std::string expand(const std::string& text, const std::string& typed = "x", int mode = 0,
                       size_t* cursor = nullptr) {
        auto s = snippet(typed, text, mode);
        std::string out = s->plainSnippetReplacementSimplifying(1);
        size_t position = 0;
        proxy.formatPlainText(out, nullptr, &position, s, typed, mode);
        if (cursor) {
            *cursor = position;
        }
        EXPECT_TRUE(proxy.linkChain().empty());
        return out;
    }

    std::shared_ptr<pf::ui::RecordingPasteboard> pasteboard =
        std::make_shared<pf::ui::RecordingPasteboard>();
    SNXDelegateController proxy;
};

TEST_F(SnxMacroTest, TheEdgeCases) {
    // 2013-04-07 15:20 in Berlin, a Sunday.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"%Y-%m-%d", "2013-04-07"},
        {"%1m/%e", "4/7"},
        {"%A", "Sunday"},
        {"%@+1D%A", "Monday"},
        {"%@+1D%@+1D%A", "Monday"},  // each shift starts from the scan's date
        {"%@-1M%B %A", "March Thursday"},
        {"100%%", "100%"},
        {"%date:yyyy%", "2013"},
        {"%DATE:EEEE, d MMMM%", "Sunday, 7 April"},
        {"%clipboard", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expand(c.text), c.expected) << c.text;
    }
}

TEST_F(SnxMacroTest, EveryDateCode) {
    clock->setWallTime(387054303.0);  // 2013-04-07 21:05:03 in Berlin (summer time)
    struct Case {
        const char* code;
        const char* expected;
    } cases[] = {
        {"%Y", "2013"},  {"%y", "13"},     {"%B", "April"}, {"%b", "Apr"}, {"%m", "04"},
        {"%1m", "4"},    {"%A", "Sunday"}, {"%a", "Sun"},   {"%d", "07"},  {"%e", "7"},
        {"%H", "21"},    {"%I", "09"},     {"%1H", "21"},   {"%1I", "9"},  {"%M", "05"},
        {"%1M", "5"},    {"%S", "03"},     {"%1S", "3"},    {"%p", "PM"},  {"%Z", "Germany Time"},
        {"%z", "+0200"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expand(std::string("[") + c.code + "]"), std::string("[") + c.expected + "]")
            << c.code;
    }
    // Every occurrence inside a token, with exact case.
    EXPECT_EQ(expand("%d%d %D %M%m"), "0707 %D 0504");
}

TEST_F(SnxMacroTest, ShiftsFollowTheCalendarAcrossSummerTime) {
    clock->setWallTime(386334000.0);  // 2013-03-30 12:00 CET; summer time starts the next night
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"%@+1D%d %H:%M %z", "31 12:00 +0200"},  // a calendar day keeps the wall-clock time
        {"%@+24h%d %H:%M", "31 13:00"},
        {"%@-1Y%Y", "2012"},
        {"%@+90m%H:%M", "13:30"},
        {"%@+30s%S", "30"},
        {"%@+1Q%d", "30"},                           // an unknown unit adds nothing
        {"a%@+1Db", "ab"},                           // the shift leaves no trace
        {"%@+99999999999D%d", "%@+99999999999D30"},  // a count ICU cannot take stays
        {"%@+300000000Y%d", "%@+300000000Y30"},      // nor one past the years it holds
        {"%@1D%d", "%@1D30"},                        // no sign, no shift
        {"%%Y%@+1D", "%Y"},                          // removing a shift rescans nothing
        {"%@+1D%date:d%%d", "3131"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expand(c.text), c.expected) << c.text;
    }
}

TEST_F(SnxMacroTest, PatternsAndTokensWithoutMeaning) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"%date:d%%Y", "72013"},               // a short result hides nothing after it
        {"%date:yyyy jj%", "%date:yyyy jj%"},  // letters ICU refuses stay as typed
        {"%date:yyyy", "07ate:yyyy"},          // no closing "%": an ordinary token
        {"%- %+ %< %> %v %| 50% off", "%- %+ %< %> %v  50% off"},
        {"%1d %q %%", "%1d %q %"},
        {"%snippet:%", "%snippet:%"},
        {"%snippet:abc", "%snippet:abc"},
        {"\xF0\x9F\x98\x80%Y e\xCC\x81%d",
         "\xF0\x9F\x98\x80"
         "2013 e\xCC\x81"
         "07"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expand(c.text), c.expected) << c.text;
    }
}

TEST_F(SnxMacroTest, TheClipboard) {
    pasteboard->setString("copied %Y");
    EXPECT_EQ(expand("<%clipboard>"), "<copied %Y>");  // pasted text is not scanned
    EXPECT_EQ(expand("<%PasteBoard>"), "<copied %Y>");
    EXPECT_EQ(expand("<%clipboardX>"), "<copied %YX>");
    EXPECT_EQ(pasteboard->writes(), std::vector<std::string>{"string:copied %Y"});  // read only
}

TEST_F(SnxMacroTest, CaseFollowsWhatWasTyped) {
    struct Case {
        const char* text;
        const char* typed;
        int mode;
        const char* expected;
    } cases[] = {
        {"hello world", "HW", 2, "HELLO WORLD"},
        {"hello world", "Hw", 2, "Hello world"},
        {"hello world", "hw", 2, "hello world"},
        {"hello world", "1w", 2, "Hello world"},
        {"hello world", "H", 2, "Hello world"},
        {"Hello world", "hw", 2, "Hello world"},
        {"hello world", "HW", 1, "hello world"},
        {"straße", "ST", 2, "STRASSE"},
        {"éa %a", "Ea", 2, "Éa Sun"},
        {"éa %A", "Ea", 2, "éa Sunday"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expand(c.text, c.typed, c.mode), c.expected) << c.text << " / " << c.typed;
    }
    std::string lowered = "Hello";
    proxy.teReplace(lowered, pf::Date::now(), pf::Value(), SNXDelegateController::kCaseFirstLower);
    EXPECT_EQ(lowered, "hello");
}

TEST_F(SnxMacroTest, TheCursorMarker) {
    size_t cursor = 0;
    EXPECT_EQ(expand("Dear %|,", "x", 0, &cursor), "Dear ,");
    EXPECT_EQ(cursor, 5u);
    EXPECT_EQ(expand("\xF0\x9F\x98\x80%|%|", "x", 0, &cursor), "\xF0\x9F\x98\x80%|");
    EXPECT_EQ(cursor, 2u);  // UTF-16 units
    EXPECT_EQ(expand("no marker", "x", 0, &cursor), "no marker");
    EXPECT_EQ(cursor, pf::Range::kNotFound);
}

TEST_F(SnxMacroTest, NestedSnippets) {
    group({snippet("sig", "%snippet:sig%"), snippet("aa", "[%snippet:bb%]"),
           snippet("bb", "(%snippet:aa%)"), snippet("inner", "hello", 2), snippet("mark", "a%|b"),
           snippet("when", "%A")});
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"%snippet:sig%", ""},  // a direct loop is empty inside
        {"<%snippet:nope%>", "<%snippet:nope%>"},
        {"x %snippet:INNER% y", "x HELLO y"},  // the nested snippet's own mode, typed INNER
        {"x %snippet:Inner% y", "x Hello y"},
        {"<%snippet:mark%>", "<ab>"},
        {"%snippet:when%", "Sunday"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expand(c.text), c.expected) << c.text;
    }
    // The stored snippets themselves: an indirect loop ends empty at the inner level.
    auto aa = store->snippetsForAbbreviation("aa").front();
    std::string text = aa->plainSnippetReplacementSimplifying(1);
    proxy.formatPlainText(text, nullptr, nullptr, aa, "aa", 0);
    EXPECT_EQ(text, "[()]");
    auto sig = store->snippetsForAbbreviation("sig").front();
    text = sig->plainSnippetReplacementSimplifying(1);
    proxy.formatPlainText(text, nullptr, nullptr, sig, "sig", 0);
    EXPECT_EQ(text, "");
}

TEST_F(SnxMacroTest, NestingIsBoundedInDepthAndInCount) {
    // A chain of 40 distinct snippets: the depth guard ends it, nothing overflows.
    auto chain = store->createAndAddNewGroup();
    for (int i = 0; i < 40; ++i) {
        chain->appendSnippet(
            snippet("c" + std::to_string(i),
                    i == 39 ? std::string("end") : "%snippet:c" + std::to_string(i + 1) + "%"));
    }
    EXPECT_EQ(expand("%snippet:c0%"), "");
    // Each level twice the one below: without a budget this would take 2^24 expansions.
    auto doubling = store->createAndAddNewGroup();
    for (int i = 0; i < 24; ++i) {
        std::string next = "%snippet:d" + std::to_string(i + 1) + "%";
        doubling->appendSnippet(snippet("d" + std::to_string(i), i == 23 ? "leaf" : next + next));
    }
    std::string out = expand("%snippet:d0%");
    EXPECT_LT(out.size(), 100000u);
    EXPECT_NE(out.find("leaf"), std::string::npos);
    EXPECT_NE(out.find("%snippet:d"), std::string::npos);  // past the budget, left as typed
}

TEST_F(SnxMacroTest, DateFormatReplacement) {
    std::u16string text = u"%Y and %Y";
    EXPECT_TRUE(SNXDelegateController::replaceOldDateFormat(u"%Y", "yyyy", text, pf::Date::now()));
    EXPECT_EQ(text, u"2013 and 2013");
    EXPECT_FALSE(SNXDelegateController::replaceOldDateFormat(u"%m", "MM", text, pf::Date::now()));
}

}  // namespace
