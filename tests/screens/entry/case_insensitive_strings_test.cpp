// Tag names found and removed without regard to case: lower-case forms compared, not folded.
#include <gtest/gtest.h>

#include "screens/entry/CaseInsensitiveStrings.h"

namespace {

using Strings = std::vector<std::string>;

TEST(CaseInsensitiveStrings, IndexAndRemoval) {
    struct Case {
        Strings array;
        std::string needle;
        std::optional<size_t> index;
        Strings afterRemoval;
    } cases[] = {
        // A word capitalised, another word, the first in capitals: found at 0, both go.
        {{"Travel", "Work", "TRAVEL"}, "travel", 0, {"Work"}},
        {{"Travel", "Work", "TRAVEL"}, "WORK", 1, {"Travel", "TRAVEL"}},
        // Nothing matches: no index, nothing removed.
        {{"Travel", "Work"}, "Home", std::nullopt, {"Travel", "Work"}},
        {{}, "Travel", std::nullopt, {}},
        // Letters outside ASCII have their other case too.
        {{"Été", "ÉTÉ", "ete"}, "été", 0, {"ete"}},
        {{"Ωμέγα"}, "ΩΜΈΓΑ", 0, {}},
        // Lower-casing, not folding: "ß" and "SS" stay apart.
        {{"Straße"}, "STRASSE", std::nullopt, {"Straße"}},
        {{"STRASSE", "Straße"}, "strasse", 0, {"Straße"}},
        // Only whole names match.
        {{"Trip", "Trips"}, "trip", 0, {"Trips"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(indexOfCaseInsensitiveString(c.array, c.needle), c.index) << c.needle;
        Strings removed = c.array;
        removeCaseInsensitiveString(removed, c.needle);
        EXPECT_EQ(removed, c.afterRemoval) << c.needle;
    }
}

}  // namespace
