/*
 * Checks coordinated file access using real files in a temporary container and real threads. A
 * recording presenter is registered for a journal folder, coordinators read, write and delete
 * items, and the recorded messages are compared with the expected list once the presenter's queue
 * has run dry. Whether accesses wait for one another is tested separately: one is held on the test
 * thread while a second thread tries another. Presenters live on the test's stack and are
 * registered by pointer, so they are taken off again before the test ends.
 */
#include "platform/foundation/FileCoordinator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/foundation/FileCoordClaims.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::FileCoordinator;
using pf::URL;

// Records every message as "<kind> <last path component>".
class RecordingPresenter : public pf::FilePresenter {
  public:
    explicit RecordingPresenter(std::string folder)
        : folder_(std::move(folder)),
          queue_(std::make_shared<pf::OperationQueue>("test presenter", 1)) {}

    URL presentedItemURL() const override { return URL::fileURL(folder_, true); }
    // Hands out the same queue each time, so drain() waits on the very queue that the messages are
    // delivered to.
    std::shared_ptr<pf::OperationQueue> presentedItemOperationQueue() const override {
        return queue_;
    }
    void presentedItemDidChange() override { record("self-changed", folder_); }
    void presentedSubitemDidAppearAtURL(const URL& url) override { record("appeared", url.path()); }
    // Looks at the disk when the message runs, not when the change was made, which lets a test
    // tell whether a deleted item was already gone by then.
    void presentedSubitemDidChangeAtURL(const URL& url) override {
        record("changed", url.path());
        existedAtChange = pf::FileManager::fileExists(url.path());
    }
    // With accommodatesDeletion off, the base class answers and nothing is recorded here.
    // Otherwise the file is looked up before the reply is given, because the reply may let the
    // deletion proceed and the answer would then depend on timing.
    void accommodatePresentedSubitemDeletionAtURL(const URL& url,
                                                  pf::FileDeletionReply reply) override {
        if (!accommodatesDeletion) {
            return FilePresenter::accommodatePresentedSubitemDeletionAtURL(url, reply);
        }
        existedAtDeletionNotice = pf::FileManager::fileExists(url.path());
        record("deleting", url.path());
        // Null means no objection. A refusal is passed as a pointer into this presenter's own
        // optional, so it stays valid for the length of the call.
        reply(refusal ? &*refusal : nullptr);
    }

    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Call this before comparing events(): messages run on the queue, and a comparison made
    // earlier could miss some still waiting there.
    void drain() { queue_->waitUntilAllOperationsAreFinished(); }

    // This and refusal are plain members without a lock, so tests set them before the presenter is
    // registered and leave them alone afterwards.
    bool accommodatesDeletion = true;
    std::optional<pf::Error> refusal;
    // Written by messages on the queue and read by the test thread, hence atomic. Each holds only
    // the latest look at the disk.
    std::atomic<bool> existedAtDeletionNotice{false};
    std::atomic<bool> existedAtChange{false};

  private:
    // Keeps only the last path component, so expected events such as "changed A.vlentry" do not
    // depend on where the temporary container lies.
    void record(const char* kind, const std::string& path) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::string(kind) + " " + URL::fileURL(path).lastPathComponent());
    }
    std::string folder_;
    std::shared_ptr<pf::OperationQueue> queue_;
    std::mutex mutex_;
    std::vector<std::string> events_;
};

class FileCoordinatorTest : public ::testing::Test {
  protected:
    // Runs before any presenter is registered, so making the folders causes no messages. Creating
    // "entries" with intermediates makes the journal folder as well.
    void SetUp() override {
        folder = container.rootPath() + "/Documents/Journal.vorlin";
        ASSERT_TRUE(pf::FileManager::createDirectory(folder + "/entries", true));
    }
    // The ASSERT macros need a function returning void, and a failure leaves only this helper or
    // the lambda: the calling test goes on with the failure recorded.
    void write(const std::string& path, const std::string& text, FileCoordinator& coordinator) {
        pf::Error error;
        ASSERT_TRUE(coordinator.coordinateWritingItemAtURL(
            URL::fileURL(path), 0, &error,
            [&](const URL& url) { ASSERT_TRUE(pf::FileManager::writeFile(url.path(), text)); }));
    }
    // Returns the coordinator's answer instead of asserting it, so a test can expect a refusal.
    // The result of removeItem is dropped, so tests that care look at the disk themselves.
    bool remove(const std::string& path, FileCoordinator& coordinator, pf::Error* error) {
        return coordinator.coordinateWritingItemAtURL(
            URL::fileURL(path), FileCoordinator::WritingForDeleting, error,
            [&](const URL& url) { pf::FileManager::removeItem(url.path()); });
    }

    vltest::TempContainer container;
    std::string folder;
};

// The first write finds no file and gives "appeared", the second finds one and gives "changed".
// The whole list is compared, so an extra "changed" after the deletion, or another order, fails
// the test.
TEST_F(FileCoordinatorTest, CreateChangeDeleteGiveOneNoticeEachInOrder) {
    RecordingPresenter presenter(folder);
    FileCoordinator::addFilePresenter(&presenter);
    FileCoordinator coordinator;
    std::string file = folder + "/entries/A.vlentry";
    write(file, "one", coordinator);
    write(file, "two", coordinator);
    pf::Error error;
    ASSERT_TRUE(remove(file, coordinator, &error));
    presenter.drain();
    FileCoordinator::removeFilePresenter(&presenter);

    EXPECT_EQ(presenter.events(),
              (std::vector<std::string>{"appeared A.vlentry", "changed A.vlentry",
                                        "deleting A.vlentry"}));
    EXPECT_TRUE(presenter.existedAtDeletionNotice) << "the deletion notice must come first";
}

TEST_F(FileCoordinatorTest, PresenterWithoutAccommodationHearsDeletionAsChangeAfterwards) {
    RecordingPresenter presenter(folder);
    presenter.accommodatesDeletion = false;
    std::string file = folder + "/entries/B.vlentry";
    // Written without a coordinator and before registration, so no "appeared" precedes the one
    // event expected below.
    ASSERT_TRUE(pf::FileManager::writeFile(file, "x"));
    FileCoordinator::addFilePresenter(&presenter);
    FileCoordinator coordinator;
    ASSERT_TRUE(remove(file, coordinator, nullptr));
    presenter.drain();
    FileCoordinator::removeFilePresenter(&presenter);
    EXPECT_EQ(presenter.events(), std::vector<std::string>{"changed B.vlentry"});
    // The flag starts out false, so this says something only because the comparison above has
    // shown that the change message ran.
    EXPECT_FALSE(presenter.existedAtChange);
}

// The accessor would remove the file, so finding it afterwards shows that it never ran. The
// presenter's error reaches the caller: code 7 goes in as the refusal and comes out in the error
// argument. No drain is needed, since the result of the call already depends on the reply.
TEST_F(FileCoordinatorTest, RefusedDeletionDoesNotRunTheAccessor) {
    RecordingPresenter presenter(folder);
    presenter.refusal = pf::Error{"Test", 7, "busy"};
    std::string file = folder + "/entries/C.vlentry";
    ASSERT_TRUE(pf::FileManager::writeFile(file, "x"));
    FileCoordinator::addFilePresenter(&presenter);
    FileCoordinator coordinator;
    pf::Error error;
    EXPECT_FALSE(remove(file, coordinator, &error));
    FileCoordinator::removeFilePresenter(&presenter);
    EXPECT_EQ(error.code, 7);
    EXPECT_TRUE(pf::FileManager::fileExists(file));
}

// The order matters: the first write also creates the file that the empty write and the read then
// use. From a coordinator not tied to the presenter, that write would be reported as "appeared".
TEST_F(FileCoordinatorTest, QuietCasesSendNothing) {
    RecordingPresenter presenter(folder);
    FileCoordinator::addFilePresenter(&presenter);
    std::string file = folder + "/entries/D.vlentry";
    FileCoordinator own(&presenter);
    write(file, "by the presenter itself", own);  // a presenter's own writes are not echoed
    FileCoordinator coordinator;
    pf::Error error;
    ASSERT_TRUE(coordinator.coordinateWritingItemAtURL(URL::fileURL(file), 0, &error,
                                                       [](const URL&) {}));  // wrote nothing
    ASSERT_TRUE(coordinator.coordinateReadingItemAtURL(
        URL::fileURL(file), 0, &error,
        [](const URL& url) { pf::FileManager::contentsOfFile(url.path()); }));
    write(container.rootPath() + "/Documents/elsewhere.txt", "x", coordinator);  // not below
    presenter.drain();
    FileCoordinator::removeFilePresenter(&presenter);
    EXPECT_TRUE(presenter.events().empty()) << ::testing::PrintToString(presenter.events());
}

TEST_F(FileCoordinatorTest, RemovedPresenterHearsNothingMore) {
    RecordingPresenter presenter(folder);
    FileCoordinator::addFilePresenter(&presenter);
    FileCoordinator::removeFilePresenter(&presenter);
    FileCoordinator coordinator;
    write(folder + "/entries/E.vlentry", "x", coordinator);
    presenter.drain();
    EXPECT_TRUE(presenter.events().empty());
    // The registry is shared by the whole process, so this also fails if an earlier test in the
    // same run left its presenter registered.
    EXPECT_TRUE(FileCoordinator::filePresenters().empty());
}

// A presenter that deletes an item from inside one of its own messages must not wait for
// itself to accommodate the deletion.
TEST_F(FileCoordinatorTest, PresenterMayDeleteFromItsOwnMessage) {
    // Records the appearance first, then deletes, which gives the order expected below. The inner
    // coordinator is not tied to the presenter, so the deletion is still announced to it rather
    // than passed over as its own. If the deletion waited for that notice to be answered, it would
    // wait on a queue that is busy with this very message.
    struct Deleter : RecordingPresenter {
        using RecordingPresenter::RecordingPresenter;
        void presentedSubitemDidAppearAtURL(const URL& url) override {
            RecordingPresenter::presentedSubitemDidAppearAtURL(url);
            FileCoordinator coordinator;
            deleted = coordinator.coordinateWritingItemAtURL(
                url, FileCoordinator::WritingForDeleting, nullptr,
                [](const URL& item) { pf::FileManager::removeItem(item.path()); });
        }
        std::atomic<bool> deleted{false};
    } presenter(folder);
    FileCoordinator::addFilePresenter(&presenter);
    FileCoordinator coordinator;
    write(folder + "/entries/F.vlentry", "x", coordinator);
    // The deletion starts on the presenter's queue some time after write() returns, so its result
    // is polled. The notice about it may still be queued at that point, which is why drain()
    // follows.
    ASSERT_TRUE(vltest::pumpUntil([&] { return presenter.deleted.load(); }));
    presenter.drain();
    FileCoordinator::removeFilePresenter(&presenter);
    EXPECT_EQ(presenter.events(),
              (std::vector<std::string>{"appeared F.vlentry", "deleting F.vlentry"}));
}

// Holds an access on one thread and checks that a conflicting access on another thread waits
// for it, while a compatible one does not.
struct AccessRace {
    // Both arguments run the function they are given from inside their access. While the first is
    // held, the thread starts the second and the loop ends once that one has entered or is counted
    // as waiting. For a write then a read of one item the count becomes 1 and the result is true;
    // for two reads the second enters and the result is false. The count covers the whole process,
    // so no unrelated access may be waiting meanwhile.
    bool otherWaited(const std::function<void(std::function<void()>)>& holdWhile,
                     const std::function<void(std::function<void()>)>& other) {
        std::atomic<bool> otherEntered{false};
        bool sawHeldBack = false;
        std::thread thread;
        holdWhile([&] {
            thread = std::thread([&] { other([&] { otherEntered = true; }); });
            // Wait until the other thread either got in or is waiting for us.
            while (!otherEntered && pf::FileCoordClaims::shared().waitingCount() == 0) {
                std::this_thread::yield();
            }
            // Has to be read while the first access is still held: once it ends, the other gets in
            // whatever the outcome was.
            sawHeldBack = !otherEntered;
        });
        // Joining inside the held access would never finish when the other thread is waiting for
        // that access to end.
        thread.join();
        return sawHeldBack;
    }
};

TEST_F(FileCoordinatorTest, ConflictingAccessesWaitCompatibleOnesDoNot) {
    URL item = URL::fileURL(folder + "/entries/G.vlentry");
    URL package = URL::fileURL(folder, true);
    URL other = URL::fileURL(folder + "/entries/H.vlentry");
    // Builds an access to be run later, possibly on the other thread, so the URL is captured by
    // value. The temporary coordinator lives until its call returns, which covers the whole
    // access.
    auto read = [](URL url) {
        return [url](std::function<void()> inside) {
            FileCoordinator().coordinateReadingItemAtURL(url, 0, nullptr,
                                                         [&](const URL&) { inside(); });
        };
    };
    auto write = [](URL url) {
        return [url](std::function<void()> inside) {
            FileCoordinator().coordinateWritingItemAtURL(url, 0, nullptr,
                                                         [&](const URL&) { inside(); });
        };
    };
    // Two accesses conflict when at least one writes and their paths are the same or one lies
    // below the other. G.vlentry lies below the folder, so those pairs wait; G.vlentry and
    // H.vlentry are siblings, so two writes go side by side. The accessors touch no files, and
    // neither item needs to exist.
    struct Case {
        const char* name;
        std::function<void(std::function<void()>)> first, second;
        bool waits;
    } cases[] = {
        {"write then read", write(item), read(item), true},
        {"read then write", read(item), write(item), true},
        {"read then read", read(item), read(item), false},
        {"folder write then item read", write(package), read(item), true},
        {"item write then folder read", write(item), read(package), true},
        {"write then write of a sibling", write(item), write(other), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AccessRace().otherWaited(c.first, c.second), c.waits) << c.name;
    }
}

TEST_F(FileCoordinatorTest, BatchAllowsNestedAccessesOnItsThreadAndHoldsOthersBack) {
    URL source = URL::fileURL(container.rootPath() + "/Documents/Other.vorlin", true);
    URL destination = URL::fileURL(folder, true);
    URL item = destination.appendingPathComponent("entries/I.vlentry");
    bool nestedRan = false;
    bool heldBack = AccessRace().otherWaited(
        [&](std::function<void()> inside) {
            // The batch claims the destination folder for writing, and the item lies below it.
            // From another thread that is a conflict, but the nested write runs on the batch's own
            // thread and must pass, or the test would hang here before the second thread is even
            // started.
            FileCoordinator().prepareForReadingItemsAtURLs(
                {source}, 0, {destination}, FileCoordinator::WritingForMerging, nullptr,
                [&](const std::function<void()>& done) {
                    FileCoordinator().coordinateWritingItemAtURL(
                        item, 0, nullptr, [&](const URL&) { nestedRan = true; });
                    inside();
                    // Comes after inside(), so the batch is not reported as finished while the
                    // other thread is being watched.
                    done();
                });
        },
        [&](std::function<void()> inside) {
            FileCoordinator().coordinateReadingItemAtURL(item, 0, nullptr,
                                                         [&](const URL&) { inside(); });
        });
    EXPECT_TRUE(nestedRan);
    EXPECT_TRUE(heldBack);
}

TEST(FileCoordClaimsTest, PathRelations) {
    using C = pf::FileCoordClaims;
    EXPECT_EQ(C::normalisedPath("/a/b/../c/"), "/a/c");
    EXPECT_TRUE(C::isSameOrBelow("/a/b", "/a"));
    EXPECT_TRUE(C::isSameOrBelow("/a", "/a"));
    // A bare prefix comparison would accept "/ab" as below "/a"; the match has to end at a path
    // separator.
    EXPECT_FALSE(C::isSameOrBelow("/ab", "/a"));
    EXPECT_FALSE(C::isSameOrBelow("/a", "/a/b"));
    // The root already ends in a separator, so appending another and looking for "//" would miss
    // "/x".
    EXPECT_TRUE(C::isSameOrBelow("/x", "/"));
}

}  // namespace
