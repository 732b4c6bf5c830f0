/*
 * Runs blocks against a search index shared through a queue and checks that they are serialized,
 * that the index reopens after a close, and that the queue outlives its own block. The fixture
 * prepares the index file first and then opens a queue on it; search() wraps a query in a block
 * and hands back the identifiers. Blocks finish before the call that runs them returns, so they
 * can fill local variables.
 */
#include "VLCore/Model/VLSearchIndexQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "tests/support/TempContainer.h"

namespace {

class SearchIndexQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        url = VLSearchIndex::defaultIndexFileURL();
        // The schema has to be in the file before the queue opens it.
        ASSERT_TRUE(VLSearchIndex::prepareIndexAtFileURL(url, false, nullptr));
        queue = VLSearchIndexQueue::initWithIndexFileURL(url);
        ASSERT_NE(queue, nullptr);
    }

    // Must not be called from inside a block of the same queue, which stops the process, as the
    // death test below shows.
    std::vector<std::string> search(const std::string& query) {
        std::vector<std::string> ids;
        queue->inSearchIndex(
            [&](VLSearchIndex& index) { ids = index.uuidsForSearchString(query); });
        return ids;
    }

    vltest::TempContainer container;
    pf::URL url;
    std::shared_ptr<VLSearchIndexQueue> queue;
};

TEST_F(SearchIndexQueueTest, UnopenablePathGivesNoQueue) {
    // A folder cannot be opened as a database file.
    std::string folder = container->applicationSupportPath() + "/folder.db";
    ASSERT_TRUE(pf::FileManager::createDirectory(folder, true));
    EXPECT_EQ(VLSearchIndexQueue::initWithIndexFileURL(pf::URL::fileURL(folder)), nullptr);
    // Missing parent folders are not created for the caller.
    EXPECT_EQ(VLSearchIndexQueue::initWithIndexFileURL(
                  pf::URL::fileURL(container.rootPath() + "/no/such/folder/fts.db")),
              nullptr);
}

TEST_F(SearchIndexQueueTest, SharesOneIndexAndReopensAfterClose) {
    EXPECT_EQ(queue->indexFileURL(), url);
    // Kept just to compare addresses: the second block must get the same index object.
    VLSearchIndex* first = nullptr;
    queue->inSearchIndex([&](VLSearchIndex& index) {
        first = &index;
        EXPECT_EQ(index.indexFileURL(), url);
        EXPECT_TRUE(index.updateEntryWithID("A", "hello queue", std::nullopt, nullptr));
    });
    queue->inSearchIndex([&](VLSearchIndex& index) { EXPECT_EQ(&index, first); });
    queue->close();
    // The row survives the close, and this search reopens the index without being asked.
    EXPECT_EQ(search("queue"), std::vector<std::string>{"A"});
    // An index that closes its borrowed connection does not leave the queue broken.
    queue->inSearchIndex([](VLSearchIndex& index) { index.closeAndReturnError(nullptr); });
    EXPECT_EQ(search("hello"), std::vector<std::string>{"A"});
}

TEST_F(SearchIndexQueueTest, WritersOnManyThreadsAreSerialized) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                queue->inSearchIndex([&](VLSearchIndex& index) {
                    std::string id = "T" + std::to_string(t) + "E" + std::to_string(i);
                    EXPECT_TRUE(index.updateEntryWithID(id, "thread words", std::nullopt, nullptr));
                });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Four threads with 25 distinct identifiers each, T0E0 to T3E24, give 100 rows.
    EXPECT_EQ(search("thread").size(), 100u);
}

TEST_F(SearchIndexQueueTest, BlockMayDropTheLastReferenceToItsQueue) {
    queue->inSearchIndex([&](VLSearchIndex& index) {
        // Drops the fixture's reference in the middle of the block. The queue must keep itself and
        // the index alive until the block ends, or the next line would use a destroyed index.
        queue.reset();
        EXPECT_TRUE(index.updateEntryWithID("A", "still written", std::nullopt, nullptr));
    });
    EXPECT_EQ(queue, nullptr);
    // Reads through a separate index, since the queue is gone.
    VLSearchIndex reader(url);
    ASSERT_TRUE(reader.openAndReturnError(nullptr));
    EXPECT_EQ(reader.uuidsForSearchString("written"), std::vector<std::string>{"A"});
}

using SearchIndexQueueDeathTest = SearchIndexQueueTest;

TEST_F(SearchIndexQueueDeathTest, ReentrantUseStops) {
    // The threadsafe style runs the test binary again for the child process instead of going on
    // from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The inner search enters the queue from its own block, which ends the process with a message.
    EXPECT_DEATH(queue->inSearchIndex([&](VLSearchIndex&) { search("x"); }),
                 "used again from inside one of its own blocks");
}

}  // namespace
