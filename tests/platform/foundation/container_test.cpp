#include "platform/foundation/Container.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/foundation/FileManager.h"
#include "tests/support/TempContainer.h"

namespace {

TEST(Container, TempContainerHasTheStandardFoldersAndIsCurrent) {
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

TEST(Container, PrivateTemporaryFolderIsUnpredictableAndPrivate) {
    vltest::TempContainer container;
    auto first = container->privateTemporaryPath();
    ASSERT_TRUE(first);
    EXPECT_EQ(container->privateTemporaryPath(), first);  // one per container
    EXPECT_EQ(first->rfind(container->tmpPath() + "/private-", 0), 0u);
    EXPECT_NE(*first, container->tmpPath() + "/private-XXXXXX");
    struct stat st;
    ASSERT_EQ(::stat(first->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Another container of the same root gets a folder of its own.
    pf::Container other(container.rootPath());
    EXPECT_NE(other.privateTemporaryPath(), first);

    // Made again when something cleared tmp.
    ASSERT_TRUE(pf::FileManager::removeItem(*first));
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
    EXPECT_EQ(pf::Container::defaultRootPath(), "/data/home/vorlin");
    ::setenv("VORLIN_CONTAINER", "/elsewhere/box", 1);
    EXPECT_EQ(pf::Container::defaultRootPath(), "/elsewhere/box");

    saved ? ::setenv("VORLIN_CONTAINER", savedValue.c_str(), 1) : ::unsetenv("VORLIN_CONTAINER");
    xdg ? ::setenv("XDG_DATA_HOME", xdgValue.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
