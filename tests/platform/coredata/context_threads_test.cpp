// The main-queue context in use on the main thread while children on other threads fetch,
// change and save into it, and a reader on the store fetches, many times over. Run under
// ThreadSanitizer as well (./test --tsan).
#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/platform/coredata/TestModel.h"
#include "tests/support/RunLoopPump.h"

namespace pftest {
namespace {

using Threads = StoreFixture;

constexpr int kRounds = 150;

std::string key(const char* prefix, int i) {
    return prefix + std::to_string(i);
}

TEST_F(Threads, MainContextStaysUsableWhileChildrenSaveFromOtherThreads) {
    auto store = open();
    auto main = ManagedObjectContext::make(ConcurrencyType::MainQueue, store);
    std::atomic<int> mainChanges{0};
    auto observer = NotificationCenter::defaultCenter().addObserver(
        kManagedObjectContextObjectsDidChangeNotification, main.get(), nullptr,
        [&](const Notification& n) {
            EXPECT_TRUE(isMainThread());
            if (ManagedObjectContext::changesOf(n)) {
                ++mainChanges;
            }
        });

    // A private-queue child: one performed block per round.
    auto queued = ManagedObjectContext::make(ConcurrencyType::PrivateQueue, main);
    std::atomic<bool> queuedDone{false};
    std::function<void(int)> round = [&](int i) {
        queued->perform([&, i] {
            auto n = note(queued, key("q", i), "queued");
            n->addObject(label(queued, key("ql", i)), "labels");
            // The same key as the main thread and the other child: one row in the end.
            note(queued, key("shared", i % 10), "queued");
            auto rows = queued->executeFetchRequest(
                FetchRequest("Note", Predicate::parse("key BEGINSWITH 'q'"), {{"key", false}}));
            if (rows && rows->size() > 3 && i % 3 == 0) {
                queued->deleteObject(rows->back());
            }
            Error error;
            EXPECT_TRUE(queued->save(&error)) << error.debugDescription();
            if (i + 1 < kRounds) {
                round(i + 1);
            } else {
                queuedDone = true;
            }
        });
    };
    round(0);

    // A confinement child on a thread of its own, like an indexing thread.
    std::atomic<bool> threadDone{false};
    auto worker = Thread::detach("Context Worker", [&] {
        auto child = ManagedObjectContext::make(ConcurrencyType::Confinement, main);
        for (int i = 0; i < kRounds; ++i) {
            auto rows = child->executeFetchRequest(
                FetchRequest("Note", Predicate::parse("key == %@", {Value(key("t", i - 1))})));
            if (rows && !rows->empty()) {
                rows->front()->setValue(Value("seen by the worker"), "text");
            }
            note(child, key("t", i), "thread");
            note(child, key("shared", i % 10), "thread");
            child->countForFetchRequest(
                FetchRequest("Note", Predicate::parse("ANY labels.name BEGINSWITH 'ql'")));
            Error error;
            EXPECT_TRUE(child->save(&error)) << error.debugDescription();
            if (i % 20 == 0) {
                child->reset();
            }
        }
        threadDone = true;
    });

    // A reader straight on the store, on a global queue.
    std::atomic<bool> readerDone{false};
    auto reader = ManagedObjectContext::make(ConcurrencyType::PrivateQueue, store);
    DispatchQueue::global()->async([&] {
        for (int i = 0; i < kRounds; ++i) {
            reader->performAndWait([&] {
                auto rows =
                    reader->executeFetchRequest(FetchRequest("Note", nullptr, {{"key", true}}));
                EXPECT_TRUE(rows);
                FetchRequest years("Note");
                years.propertyToFetch = "key";
                years.returnsDistinctResults = true;
                EXPECT_TRUE(reader->fetchValues(years));
                reader->reset();
            });
        }
        readerDone = true;
    });

    // The main thread keeps working with its context between turns of its run loop.
    int i = 0;
    ASSERT_TRUE(vltest::pumpUntil(
        [&] {
            ++i;
            note(main, key("m", i), "main");
            note(main, key("shared", i % 10), "main");
            FetchRequest recent("Note",
                                Predicate::parse("key BEGINSWITH 'm' OR key BEGINSWITH 'q'"),
                                {{"key", false}});
            recent.fetchLimit = 20;
            auto rows = main->executeFetchRequest(recent);
            EXPECT_TRUE(rows);
            EXPECT_TRUE(main->countForFetchRequest(FetchRequest("Note")));
            if (rows && !rows->empty()) {
                rows->at(static_cast<size_t>(i) % rows->size())->setValue(Value(i), "words");
                for (const auto& l : rows->front()->objectsForKey("labels")) {
                    l->valueForKey("name");
                }
            }
            if (i % 7 == 0) {
                Error error;
                EXPECT_TRUE(main->save(&error)) << error.debugDescription();
            }
            return queuedDone && threadDone && readerDone;
        },
        600));  // a safety net only: the work is long under the sanitizers on a loaded machine
    worker->join();
    Error error;
    ASSERT_TRUE(main->save(&error)) << error.debugDescription();
    vltest::pumpMainQueue();
    EXPECT_GT(mainChanges.load(), 0);

    auto check = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
    auto count = [&](const char* format) {
        return *check->countForFetchRequest(FetchRequest("Note", Predicate::parse(format)));
    };
    EXPECT_EQ(count("key BEGINSWITH 'shared'"), 10u);
    EXPECT_EQ(count("key BEGINSWITH 't'"), static_cast<size_t>(kRounds));
    EXPECT_EQ(count("key BEGINSWITH 'm'"), static_cast<size_t>(i));
    EXPECT_EQ(count("text == 'seen by the worker'"), static_cast<size_t>(kRounds - 1));
    size_t queuedNotes = count("key BEGINSWITH 'q'");
    EXPECT_LT(queuedNotes, static_cast<size_t>(kRounds));
    EXPECT_GT(queuedNotes, static_cast<size_t>(kRounds) / 2);
    // Every label of a queued note that survived still points back at it.
    auto notes =
        check->executeFetchRequest(FetchRequest("Note", Predicate::parse("key BEGINSWITH 'q'")));
    for (const auto& n : notes.value()) {
        auto labels = n->objectsForKey("labels");
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0]->objectIDsForKey("notes"), std::vector<ObjectID>{n->objectID()});
    }
}

}  // namespace
}  // namespace pftest
