/*
 * Checks that a watcher of a journal package reports coordinated file changes one URL per call,
 * doesn't hold up a deletion while its callback is busy, and falls silent once stopped. The tests
 * save and delete entries through VLJournalEntryFile, and the notifier calls back on its own
 * operation queue. They therefore wait for that queue before checking which calls arrived.
 */
#include "VLCore/Model/VLFileCoordChangeNotifier.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::URL;

class ChangeNotifierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        package = VLJournalPackageFile::initWithURL(
            URL::fileURL(container->documentsPath() + "/Journal.vorlin", true), true);
        ASSERT_TRUE(package);
    }
    // Declared before the package so the folder outlives the package object that refers to it.
    vltest::TempContainer container;
    std::shared_ptr<VLJournalPackageFile> package;
};

TEST_F(ChangeNotifierTest, CreateChangeDeleteGiveThreeSingleURLCallsInOrder) {
    // Guards the list shared with the callback's thread, and comes before the notifier so that it
    // outlives it.
    std::mutex mutex;
    std::vector<std::vector<URL>> calls;
    VLFileCoordChangeNotifier notifier(package->packageURL(), [&](const std::vector<URL>& urls) {
        std::lock_guard lock(mutex);
        calls.push_back(urls);
    });
    notifier.startWatching();

    VLJournalEntryFile entry;
    ASSERT_TRUE(entry.saveToJournal(package));
    // Marks the text as changed, since the next save writes only dirty files.
    entry.setString("changed");
    ASSERT_TRUE(entry.saveToJournal(package, VLEntrySaveOnlyDirtyFiles));
    ASSERT_TRUE(VLJournalEntryFile::removeEntry(entry.uuid(), package));
    // Calls may still be queued after the last change, so they are drained before the notifier
    // stops and the list is read.
    notifier.presentedItemOperationQueue()->waitUntilAllOperationsAreFinished();
    notifier.stopWatching();

    std::string expected = package->packageURL().path() + "/entries/" + entry.uuid() + ".vlentry";
    std::lock_guard lock(mutex);
    // An exact count: merging the three changes into fewer calls would fail, as would repeating
    // one.
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& call : calls) {
        ASSERT_EQ(call.size(), 1u);
        EXPECT_EQ(call[0].path(), expected);
    }
}

TEST_F(ChangeNotifierTest, DeletionIsNeverHeldBack) {
    std::string file = package->packageURL().path() + "/entries/A.vlentry";
    ASSERT_TRUE(pf::FileManager::writeFile(file, "x"));
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    VLFileCoordChangeNotifier notifier(package->packageURL(), [&](const std::vector<URL>&) {
        std::unique_lock lock(mutex);
        // Blocks the callback until the test releases it, which happens only after the deletion
        // has returned. A deletion that waited for the callback would hang the test.
        released.wait(lock, [&] { return release; });  // a slow consumer
    });
    notifier.startWatching();
    ASSERT_TRUE(VLJournalEntryFile::coordinatedDelete(URL::fileURL(file), nullptr));
    EXPECT_FALSE(pf::FileManager::fileExists(file));
    {
        // Set under the mutex so the waiting callback can't miss the wake-up.
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    notifier.stopWatching();
}

TEST_F(ChangeNotifierTest, StoppedNotifierHearsNothing) {
    int calls = 0;
    VLFileCoordChangeNotifier notifier(package->packageURL(),
                                       [&](const std::vector<URL>&) { ++calls; });
    notifier.startWatching();
    // Started first, so the test covers a real stop and not just a notifier that was never
    // started.
    notifier.stopWatching();
    VLJournalEntryFile entry;
    ASSERT_TRUE(entry.saveToJournal(package));
    // Gives a late call the chance to arrive and be counted before the check for zero.
    notifier.presentedItemOperationQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(calls, 0);
    // Stopping must also take the presenter off the global list, not merely ignore its messages.
    EXPECT_TRUE(pf::FileCoordinator::filePresenters().empty());
}

TEST(ChangeNotifierDeathTest, BothArgumentsAreRequired) {
    // The other argument is valid in each case, so the message can only come from the one being
    // tested.
    EXPECT_DEATH(VLFileCoordChangeNotifier(URL(), [](const std::vector<URL>&) {}),
                 "Invalid parameter not satisfying: theRootFileURL");
    EXPECT_DEATH(VLFileCoordChangeNotifier(URL::fileURL("/tmp"), nullptr),
                 "Invalid parameter not satisfying: theNotifyBlock");
}

}  // namespace
