// Named pasteboards: items of several types, unique names, look-up, removal and persistence.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Pasteboard.h"
#include "tests/support/TempContainer.h"

namespace {

class PasteboardTest : public ::testing::Test {
  protected:
    // The body runs before the members are destroyed, so the boards are closed while their folder
    // still exists, and the next test starts with none open.
    ~PasteboardTest() override { pf::Pasteboard::closeAll(); }
    // Spells out the layout on disk: the board "held" is kept in Pasteboards/held.plist under the
    // library folder.
    std::string fileOf(const std::string& name) const {
        return container->libraryPath() + "/Pasteboards/" + name + ".plist";
    }
    vltest::TempContainer container;
};

// Not valid UTF-8, and with a zero in the middle, so treating it as text or stopping at the zero
// would show. The size limit test also counts on its four bytes.
const pf::Value::Data kBytes = {0xFF, 0xD8, 0x00, 0x01};

TEST_F(PasteboardTest, ItemsHoldDataAndPropertyListValuesByType) {
    auto board = pf::Pasteboard::withUniqueName();
    ASSERT_TRUE(board);
    // Item 0 holds one type and item 1 holds two, so a lookup by index can tell them apart.
    ASSERT_TRUE(board->addItems({{{"public.jpeg", pf::Value(kBytes)}},
                                 {{"public.jpeg", pf::Value(kBytes)},
                                  {"meta", pf::Value(pf::Value::Dictionary{{"k", "v"}})}}}));
    EXPECT_EQ(board->numberOfItems(), 2u);
    EXPECT_EQ(board->dataForPasteboardType("public.jpeg"), kBytes);
    // A type the item lacks and an index past the last item both give an empty result, not a
    // failure.
    EXPECT_FALSE(board->valueForType("meta", 0));
    auto meta = board->valueForType("meta", 1);
    ASSERT_TRUE(meta && meta->dictionary());
    EXPECT_EQ(*meta->dictionary()->at("k").string(), "v");
    EXPECT_FALSE(board->valueForType("public.jpeg", 2));

    EXPECT_NE(pf::Pasteboard::withUniqueName()->name(), board->name());
    // Named pasteboards stay until removed, whether anyone holds them or not.
    std::string name = board->name();
    // Drops the only holder; the name was copied first because it is needed for the lookup. That
    // lookup may not create a board, so the two items must come from the one kept by name.
    board.reset();
    EXPECT_EQ(pf::Pasteboard::withName(name, false)->numberOfItems(), 2u);
}

TEST_F(PasteboardTest, LookUpWithoutCreatingAndRemoval) {
    EXPECT_FALSE(pf::Pasteboard::withName("absent", false));
    EXPECT_FALSE(pf::Pasteboard::withName("absent", false));  // the look-up made nothing
    // None of these works as a single file name: empty, the folder itself, its parent, or a path
    // with a slash.
    for (const char* bad : {"", ".", "..", "../x", "a/b"}) {
        EXPECT_FALSE(pf::Pasteboard::withName(bad, false)) << bad;
        pf::Pasteboard::remove(bad);  // ignored, never a path outside the folder
    }

    auto board = pf::Pasteboard::withName("held", true);
    board->setPersistent(true);
    board->setData(kBytes, "public.jpeg");
    // The file is there as soon as the data is set; it does not wait for the board to be closed.
    ASSERT_TRUE(pf::FileManager::fileExists(fileOf("held")));
    pf::Pasteboard::remove("held");
    // Removal reaches holders too: the pointer stays usable, but the board behind it is empty and
    // no longer persistent.
    EXPECT_EQ(board->numberOfItems(), 0u);
    EXPECT_FALSE(board->isPersistent());
    EXPECT_FALSE(pf::FileManager::fileExists(fileOf("held")));
    EXPECT_FALSE(pf::Pasteboard::withName("held", false));
}

TEST_F(PasteboardTest, PersistentOnesSurviveARestartAsPrivateFiles) {
    auto kept = pf::Pasteboard::withName("kept", true);
    kept->setPersistent(true);
    kept->addItems({{{"public.jpeg", pf::Value(kBytes)}}, {{"text", "two"}}});
    // The counterpart that was never made persistent, so closing must lose it.
    pf::Pasteboard::withName("passing", true)->setData(kBytes, "public.jpeg");
    kept.reset();
    // Stands in for the restart: open boards are dropped, so the next lookup has only the files to
    // go by.
    pf::Pasteboard::closeAll();

    EXPECT_FALSE(pf::Pasteboard::withName("passing", false));
    auto again = pf::Pasteboard::withName("kept", false);
    ASSERT_TRUE(again);
    // Nobody sets this again after the lookup, so the flag is restored along with the items.
    EXPECT_TRUE(again->isPersistent());
    EXPECT_EQ(again->numberOfItems(), 2u);
    EXPECT_EQ(*again->valueForType("text", 1)->string(), "two");

    auto file = pf::FileManager::attributesOfItem(fileOf("kept"));
    auto folder = pf::FileManager::attributesOfItem(container->libraryPath() + "/Pasteboards");
    ASSERT_TRUE(file && folder);
    // The mask keeps the nine permission bits. 0600 lets just the owner read and write; the
    // folder's 0700 adds the search bit needed to open files inside it.
    EXPECT_EQ(file->permissions & 0777, 0600u);
    EXPECT_EQ(folder->permissions & 0777, 0700u);
}

// The shared form: a folder of ours outside the container, moved by the environment here.
class SharedPasteboardTest : public ::testing::Test {
  protected:
    // Only builds the path and points the environment at it. The folder is not created, because a
    // test checks that a lookup leaves it absent.
    SharedPasteboardTest() : root(container.rootPath() + "/shared/pasteboards") {
        ::setenv("VORLIN_SHARED_PASTEBOARDS", root.c_str(), 1);
    }
    // Otherwise later tests in the same process would be sent to a folder that goes away with the
    // container.
    ~SharedPasteboardTest() override { ::unsetenv("VORLIN_SHARED_PASTEBOARDS"); }
    // Must stay declared before root, whose initialiser calls it; members are built in declaration
    // order.
    vltest::TempContainer container;
    std::string root;
};

TEST_F(SharedPasteboardTest, OneFilePerTypeInPrivateFoldersReadAfresh) {
    EXPECT_EQ(pf::Pasteboard::sharedFolder(), root);
    EXPECT_FALSE(pf::Pasteboard::sharedWithName("net.example.board", false));
    EXPECT_FALSE(pf::FileManager::fileExists(root));  // looking made nothing

    auto board = pf::Pasteboard::sharedWithName("net.example.board", true);
    ASSERT_TRUE(board);
    // Shared boards are persistent from the start, without a call to setPersistent().
    EXPECT_TRUE(board->isPersistent());
    EXPECT_EQ(board->numberOfItems(), 0u);
    ASSERT_TRUE(board->setString("caf\xC3\xA9"));
    // Adds a second type beside the string. setData() further down replaces what is there instead.
    ASSERT_TRUE(board->addItems({{{"archivedDate", pf::Value(kBytes)}}}));
    EXPECT_EQ(board->string(), "caf\xC3\xA9");
    EXPECT_EQ(board->dataForPasteboardType("archivedDate"), kBytes);

    std::string folder = root + "/net.example.board";
    auto names = pf::FileManager::contentsOfDirectory(folder, nullptr, true);
    EXPECT_EQ(names, (std::vector<std::string>{"archivedDate", "public.utf8-plain-text"}));
    for (const std::string& path : {root, folder}) {
        EXPECT_EQ(pf::FileManager::attributesOfItem(path)->permissions & 0777, 0700u) << path;
    }
    EXPECT_EQ(pf::FileManager::attributesOfItem(folder + "/archivedDate")->permissions & 0777,
              0600u);

    // Another program's write is seen at the next read, through any holder.
    ASSERT_TRUE(pf::FileManager::writeFile(folder + "/public.utf8-plain-text", "new"));
    auto other = pf::Pasteboard::sharedWithName("net.example.board", false);
    ASSERT_TRUE(other);
    EXPECT_EQ(board->string(), "new");
    // Two type files but one item: the types of a shared board are read together as a single item.
    EXPECT_EQ(other->items().size(), 1u);

    // Replacing the data drops the other types; too much is refused before it is read.
    ASSERT_TRUE(other->setData(kBytes, "archivedDate"));
    EXPECT_FALSE(board->string());
    pf::Error error;
    // The limit is inclusive: four bytes are refused at 3 and returned at 4.
    EXPECT_FALSE(board->dataForPasteboardType("archivedDate", 3, &error));
    EXPECT_TRUE(error.is(pf::kCocoaErrorDomain, pf::kFileReadTooLargeError));
    EXPECT_EQ(board->dataForPasteboardType("archivedDate", 4, nullptr), kBytes);
}

TEST_F(SharedPasteboardTest, NamesAndFoldersThatCouldLeakAreRefused) {
    for (const char* bad : {"", ".", "..", "../x", "a/b", ".hidden"}) {
        EXPECT_FALSE(pf::Pasteboard::sharedWithName(bad, false)) << bad;
    }
    auto board = pf::Pasteboard::sharedWithName("b", true);
    // A type name becomes a file name, so it is checked as well. From the folder of "b" this one
    // would land in root/escape, which the next line looks for.
    EXPECT_FALSE(board->addItems({{{"../escape", pf::Value(kBytes)}}}));
    EXPECT_FALSE(pf::FileManager::fileExists(root + "/escape"));

    // A folder widened by someone is narrowed again; a link in its place is not followed.
    ::chmod((root + "/b").c_str(), 0755);
    // The lookup itself restores the mode, even when it may not create anything.
    ASSERT_TRUE(pf::Pasteboard::sharedWithName("b", false));
    EXPECT_EQ(pf::FileManager::attributesOfItem(root + "/b")->permissions & 0777, 0700u);
    std::string elsewhere = container.rootPath() + "/elsewhere";
    ASSERT_TRUE(pf::FileManager::createDirectory(elsewhere, true));
    // The target is a real, usable folder, so following the link would succeed and the test would
    // notice.
    ASSERT_TRUE(pf::FileManager::createSymbolicLink(root + "/linked", elsewhere));
    EXPECT_FALSE(pf::Pasteboard::sharedWithName("linked", true));
    // So is a type file that is a link.
    ASSERT_TRUE(pf::FileManager::writeFile(elsewhere + "/secret", "secret"));
    ASSERT_TRUE(pf::FileManager::createSymbolicLink(root + "/b/public.utf8-plain-text",
                                                    elsewhere + "/secret"));
    // The board was opened before the link appeared, so the check has to happen at the read.
    EXPECT_FALSE(board->string());
}

}  // namespace
