// Named pasteboards: items of several types, unique names, look-up, removal and persistence.
#include <gtest/gtest.h>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Pasteboard.h"
#include "tests/support/TempContainer.h"

namespace {

class PasteboardTest : public ::testing::Test {
  protected:
    ~PasteboardTest() override { pf::Pasteboard::closeAll(); }
    std::string fileOf(const std::string& name) const {
        return container->libraryPath() + "/Pasteboards/" + name + ".plist";
    }
    vltest::TempContainer container;
};

const pf::Value::Data kBytes = {0xFF, 0xD8, 0x00, 0x01};

TEST_F(PasteboardTest, ItemsHoldDataAndPropertyListValuesByType) {
    auto board = pf::Pasteboard::withUniqueName();
    ASSERT_TRUE(board);
    ASSERT_TRUE(board->addItems({{{"public.jpeg", pf::Value(kBytes)}},
                                 {{"public.jpeg", pf::Value(kBytes)},
                                  {"meta", pf::Value(pf::Value::Dictionary{{"k", "v"}})}}}));
    EXPECT_EQ(board->numberOfItems(), 2u);
    EXPECT_EQ(board->dataForPasteboardType("public.jpeg"), kBytes);
    EXPECT_FALSE(board->valueForType("meta", 0));
    auto meta = board->valueForType("meta", 1);
    ASSERT_TRUE(meta && meta->dictionary());
    EXPECT_EQ(*meta->dictionary()->at("k").string(), "v");
    EXPECT_FALSE(board->valueForType("public.jpeg", 2));

    EXPECT_NE(pf::Pasteboard::withUniqueName()->name(), board->name());
    // Named pasteboards stay until removed, whether anyone holds them or not.
    std::string name = board->name();
    board.reset();
    EXPECT_EQ(pf::Pasteboard::withName(name, false)->numberOfItems(), 2u);
}

TEST_F(PasteboardTest, LookUpWithoutCreatingAndRemoval) {
    EXPECT_FALSE(pf::Pasteboard::withName("absent", false));
    EXPECT_FALSE(pf::Pasteboard::withName("absent", false));  // the look-up made nothing
    for (const char* bad : {"", ".", "..", "../x", "a/b"}) {
        EXPECT_FALSE(pf::Pasteboard::withName(bad, false)) << bad;
        pf::Pasteboard::remove(bad);  // ignored, never a path outside the folder
    }

    auto board = pf::Pasteboard::withName("held", true);
    board->setPersistent(true);
    board->setData(kBytes, "public.jpeg");
    ASSERT_TRUE(pf::FileManager::fileExists(fileOf("held")));
    pf::Pasteboard::remove("held");
    EXPECT_EQ(board->numberOfItems(), 0u);
    EXPECT_FALSE(board->isPersistent());
    EXPECT_FALSE(pf::FileManager::fileExists(fileOf("held")));
    EXPECT_FALSE(pf::Pasteboard::withName("held", false));
}

TEST_F(PasteboardTest, PersistentOnesSurviveARestartAsPrivateFiles) {
    auto kept = pf::Pasteboard::withName("kept", true);
    kept->setPersistent(true);
    kept->addItems({{{"public.jpeg", pf::Value(kBytes)}}, {{"text", "two"}}});
    pf::Pasteboard::withName("passing", true)->setData(kBytes, "public.jpeg");
    kept.reset();
    pf::Pasteboard::closeAll();

    EXPECT_FALSE(pf::Pasteboard::withName("passing", false));
    auto again = pf::Pasteboard::withName("kept", false);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isPersistent());
    EXPECT_EQ(again->numberOfItems(), 2u);
    EXPECT_EQ(*again->valueForType("text", 1)->string(), "two");

    auto file = pf::FileManager::attributesOfItem(fileOf("kept"));
    auto folder = pf::FileManager::attributesOfItem(container->libraryPath() + "/Pasteboards");
    ASSERT_TRUE(file && folder);
    EXPECT_EQ(file->permissions & 0777, 0600u);
    EXPECT_EQ(folder->permissions & 0777, 0700u);
}

}  // namespace
