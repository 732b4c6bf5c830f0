/*
 * Checks that pf::makeUUIDString() gives upper-case version 4 UUIDs, with "4" opening the third
 * group and 8, 9, A or B the fourth, and does not repeat itself in 1000 calls.
 */
#include "platform/foundation/UUID.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

TEST(UUID, RandomVersion4InUpperCase) {
    std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string uuid = pf::makeUUIDString();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
