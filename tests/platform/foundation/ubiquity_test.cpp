#include "platform/foundation/UbiquityContainer.h"

#include <gtest/gtest.h>

#include "platform/foundation/FileCoordinator.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::UbiquityContainer;
using pf::URL;

class UbiquityTest : public ::testing::Test {
  protected:
    vltest::TempContainer container;
};

TEST_F(UbiquityTest, OffUntilSwitchedOnPerContainer) {
    EXPECT_FALSE(UbiquityContainer::URLForUbiquityContainerIdentifier());
    URL inside = URL::fileURL(container->ubiquityPath() + "/x/Documents/a");
    EXPECT_FALSE(UbiquityContainer::isUbiquitousItemAtURL(inside));

    UbiquityContainer::setAvailable(true);
    auto root = UbiquityContainer::URLForUbiquityContainerIdentifier();
    ASSERT_TRUE(root);
    EXPECT_TRUE(pf::FileManager::isDirectory(root->path()));
    EXPECT_TRUE(UbiquityContainer::isUbiquitousItemAtURL(inside));
    EXPECT_FALSE(
        UbiquityContainer::isUbiquitousItemAtURL(URL::fileURL(container->documentsPath())));
    {
        vltest::TempContainer another;  // a fresh container starts with iCloud off
        EXPECT_FALSE(UbiquityContainer::isAvailable());
    }
    UbiquityContainer::setAvailable(false);
    EXPECT_FALSE(UbiquityContainer::isUbiquitousItemAtURL(inside));
}

TEST_F(UbiquityTest, ResourceValuesFollowWhatTestsSetUntilTheFileIsReplaced) {
    UbiquityContainer::setAvailable(true);
    URL root = *UbiquityContainer::URLForUbiquityContainerIdentifier();
    URL file = root.appendingPathComponent("entry.vlentry");
    ASSERT_TRUE(pf::FileManager::writeFile(file.path(), "x"));

    auto values = UbiquityContainer::resourceValues(file);
    ASSERT_TRUE(values);
    EXPECT_TRUE(values->isUbiquitousItem);
    EXPECT_TRUE(values->isDownloaded);
    EXPECT_TRUE(values->isReadable);
    EXPECT_EQ(values->fileType, pf::FileAttributes::Type::Regular);

    pf::UbiquityItemStatus status;
    status.isDownloaded = false;
    status.isReadable = false;
    UbiquityContainer::setItemStatus(file, status);
    values = UbiquityContainer::resourceValues(file);
    EXPECT_FALSE(values->isDownloaded);
    EXPECT_FALSE(values->isReadable);

    ASSERT_TRUE(UbiquityContainer::startDownloadingUbiquitousItemAtURL(file));
    EXPECT_TRUE(UbiquityContainer::resourceValues(file)->isDownloading);

    status.failure = pf::Error{"Test", 1, "no values"};
    UbiquityContainer::setItemStatus(file, status);
    pf::Error error;
    EXPECT_FALSE(UbiquityContainer::resourceValues(file, &error));
    EXPECT_EQ(error.localizedDescription, "no values");

    ASSERT_TRUE(pf::FileManager::writeFile(file.path(), "downloaded now"));  // a new file
    values = UbiquityContainer::resourceValues(file);
    ASSERT_TRUE(values);
    EXPECT_TRUE(values->isDownloaded);

    EXPECT_FALSE(UbiquityContainer::resourceValues(root.appendingPathComponent("none"), &error));
}

TEST_F(UbiquityTest, SetUbiquitousMovesInAndOutAsACoordinatedWrite) {
    UbiquityContainer::setAvailable(true);
    URL root = *UbiquityContainer::URLForUbiquityContainerIdentifier();
    std::string local = container->documentsPath() + "/photo.jpg";
    ASSERT_TRUE(pf::FileManager::writeFile(local, "jpeg"));

    struct Presenter : pf::FilePresenter {
        URL folder;
        std::vector<std::string> seen;
        std::shared_ptr<pf::OperationQueue> queue =
            std::make_shared<pf::OperationQueue>("ubiquity test", 1);
        URL presentedItemURL() const override { return folder; }
        std::shared_ptr<pf::OperationQueue> presentedItemOperationQueue() const override {
            return queue;
        }
        void presentedSubitemDidAppearAtURL(const URL& url) override {
            seen.push_back(url.lastPathComponent());
        }
    } presenter;
    presenter.folder = root;
    pf::FileCoordinator::addFilePresenter(&presenter);

    URL inCloud = root.appendingPathComponent("photo.jpg");
    pf::Error error;
    ASSERT_TRUE(UbiquityContainer::setUbiquitous(true, URL::fileURL(local), inCloud, &error))
        << error.debugDescription();
    presenter.queue->waitUntilAllOperationsAreFinished();
    pf::FileCoordinator::removeFilePresenter(&presenter);
    EXPECT_EQ(presenter.seen, std::vector<std::string>{"photo.jpg"});
    EXPECT_FALSE(pf::FileManager::fileExists(local));
    EXPECT_EQ(pf::FileManager::contentsOfFile(inCloud.path()), "jpeg");

    // The destination must lie on the right side, and must not exist yet.
    EXPECT_FALSE(UbiquityContainer::setUbiquitous(true, inCloud, URL::fileURL(local), &error));
    EXPECT_EQ(error.code, UbiquityContainer::kUbiquitousFileUnavailableError);
    ASSERT_TRUE(pf::FileManager::writeFile(local, "other"));
    EXPECT_FALSE(UbiquityContainer::setUbiquitous(false, inCloud, URL::fileURL(local), &error));
    EXPECT_EQ(pf::FileManager::contentsOfFile(local), "other");
    ASSERT_TRUE(pf::FileManager::removeItem(local));
    ASSERT_TRUE(UbiquityContainer::setUbiquitous(false, inCloud, URL::fileURL(local), &error));
    EXPECT_EQ(pf::FileManager::contentsOfFile(local), "jpeg");
}

}  // namespace
