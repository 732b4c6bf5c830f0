/*
 * Checks the folder tree of an application container: where its folders lie, that they are closed
 * to other users, and how the default root is chosen. A temporary container gives each file test
 * its own root and removes it when it goes out of scope; permission checks read the modes back
 * from the file system.
 */
#include "platform/foundation/Container.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/foundation/FileManager.h"
#include "tests/support/PrivateFiles.h"
#include "tests/support/TempContainer.h"

namespace {

TEST(Container, TempContainerHasTheStandardFoldersAndIsCurrent) {
    // Declared outside the block so that the path outlives the container and its removal can be
    // checked.
    std::string root;
    {
        vltest::TempContainer container;
        root = container.rootPath();
        EXPECT_EQ(pf::Container::current(), container.container());
        for (const std::string& folder :
             {container->documentsPath(), container->cachesPath(),
              container->applicationSupportPath(), container->preferencesPath(),
              container->tmpPath(), container->ubiquityPath()}) {
            EXPECT_TRUE(pf::FileManager::isDirectory(folder)) << folder;
        }
        EXPECT_EQ(container->cachesPath(), root + "/Library/Caches");
        EXPECT_EQ(container->applicationSupportPath(), root + "/Library/Application Support");
        container.writeFile("Documents/a/b.txt", "x");
        EXPECT_EQ(pf::FileManager::contentsOfFile(root + "/Documents/a/b.txt"), "x");
    }
    EXPECT_FALSE(pf::FileManager::fileExists(root));
}

// A container folder that already existed open to other users (made by hand or by an older
// version) is closed to them when the container is opened; new folders are private under any
// umask.
TEST(Container, AnExistingFolderOpenToOthersIsTightened) {
    vltest::TempContainer scratch;
    // With no umask the modes given to mkdir apply in full, and any privacy found afterwards must
    // come from create() rather than from the process settings.
    vltest::ScopedUmask everyone(0);
    const std::string root = scratch->tmpPath() + "/existing";
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/Documents").c_str(), 0775), 0);
    ASSERT_EQ(::mkdir((root + "/Library").c_str(), 0755), 0);
    pf::Container container(root);
    pf::Error error;
    ASSERT_TRUE(container.create(&error)) << error.debugDescription();
    EXPECT_EQ(vltest::itemsOpenToOthers(root), std::vector<std::string>{});
    EXPECT_EQ(vltest::modeOf(root), 0700u);
    EXPECT_EQ(vltest::modeOf(container.documentsPath()), 0700u);
    EXPECT_EQ(vltest::modeOf(container.preferencesPath()), 0700u);

    // A fresh one, made folder by folder, is private too.
    const std::string fresh = scratch->tmpPath() + "/fresh/container";
    // The parent folder "fresh" does not exist yet either, so create() has to make the missing
    // levels above the root.
    ASSERT_TRUE(pf::Container(fresh).create(&error)) << error.debugDescription();
    EXPECT_EQ(vltest::itemsOpenToOthers(fresh), std::vector<std::string>{});
}

TEST(Container, PrivateTemporaryFolderIsUnpredictableAndPrivate) {
    vltest::TempContainer container;
    auto first = container->privateTemporaryPath();
    ASSERT_TRUE(first);
    EXPECT_EQ(container->privateTemporaryPath(), first);  // one per container
    // rfind with position 0 tests for a prefix: it can match only at the start of the path.
    EXPECT_EQ(first->rfind(container->tmpPath() + "/private-", 0), 0u);
    // The X's are a template, and a name that still held them would be the same on each run.
    EXPECT_NE(*first, container->tmpPath() + "/private-XXXXXX");
    struct stat st;
    ASSERT_EQ(::stat(first->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Another container of the same root gets a folder of its own.
    pf::Container other(container.rootPath());
    // The folder belongs to the container object, not to the root path, so two objects on one root
    // do not share it.
    EXPECT_NE(other.privateTemporaryPath(), first);

    // Made again when something cleared tmp.
    ASSERT_TRUE(pf::FileManager::removeItem(*first));
    // A remembered path is not enough once its folder is gone. The call must return a folder that
    // exists, and its name may differ from the first.
    auto again = container->privateTemporaryPath();
    ASSERT_TRUE(again);
    EXPECT_TRUE(pf::FileManager::isDirectory(*again));
}

TEST(Container, DefaultRootFollowsTheEnvironment) {
    const char* saved = std::getenv("VORLIN_CONTAINER");
    std::string savedValue = saved ? saved : "";
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string xdgValue = xdg ? xdg : "";

    ::unsetenv("VORLIN_CONTAINER");
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    // The XDG folder is shared between applications, so a subfolder is added to it;
    // VORLIN_CONTAINER is used exactly as given and wins while both are set.
    EXPECT_EQ(pf::Container::defaultRootPath(), "/data/home/vorlin");
    ::setenv("VORLIN_CONTAINER", "/elsewhere/box", 1);
    EXPECT_EQ(pf::Container::defaultRootPath(), "/elsewhere/box");

    // A variable that was not set is removed again, since an empty value is not the same as none.
    saved ? ::setenv("VORLIN_CONTAINER", savedValue.c_str(), 1) : ::unsetenv("VORLIN_CONTAINER");
    xdg ? ::setenv("XDG_DATA_HOME", xdgValue.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
