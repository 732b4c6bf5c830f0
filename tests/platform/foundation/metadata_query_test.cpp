// The metadata query over the iCloud container stand-in: gathering, batched updates, updates
// held while disabled, stop; on the manual clock and the main loop.
#include "platform/foundation/MetadataQuery.h"

#include <gtest/gtest.h>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UbiquityContainer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::MetadataQuery;
using pf::UbiquityContainer;
using pf::URL;

constexpr double kStart = 10000.0;
// Long enough to place several changes inside one batch; a change heard at second 1 is reported at
// second 5.
constexpr double kInterval = 4.0;

class MetadataQueryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Availability is shared by all tests and one of them turns it off, so it is set again
        // here, before the container URL is requested and dereferenced.
        UbiquityContainer::setAvailable(true);
        documents = UbiquityContainer::URLForUbiquityContainerIdentifier()->path() + "/Documents";
        query->setSearchScopes({pf::kMetadataQueryUbiquitousDocumentsScope});
        query->setNotificationBatchingInterval(kInterval);
        query->setPredicate([](const pf::MetadataItem& item) {
            return URL::fileURL(item.path).pathExtension() == "vlentry";
        });
    }

    std::string path(const std::string& relative) const { return documents + "/" + relative; }

    // Writes through a coordinator because the query learns of changes from presenter messages.
    // The assertions inside the lambda end only the lambda when they fail, not the calling test.
    void writeCoordinated(const std::string& relative, const std::string& text = "x") {
        pf::FileCoordinator coordinator;
        ASSERT_TRUE(coordinator.coordinateWritingItemAtURL(
            URL::fileURL(path(relative)), 0, nullptr, [&](const URL& url) {
                ASSERT_TRUE(
                    pf::FileManager::createDirectory(url.deletingLastPathComponent().path(), true));
                ASSERT_TRUE(pf::FileManager::writeFile(url.path(), text));
            }));
    }
    void setDownloaded(const std::string& relative, bool downloaded) {
        pf::UbiquityItemStatus status;
        status.isDownloaded = downloaded;
        UbiquityContainer::setItemStatus(URL::fileURL(path(relative)), status);
    }
    // Presenter messages arrive on their own queue; a pending batch timer shows one was heard.
    void waitForBatch() {
        ASSERT_TRUE(vltest::pumpUntil([&] { return clock->pendingTimerCount() > 0; }));
    }
    // Takes a time counted from kStart and advances by the difference only: at(1.5) with the clock
    // at 10001 moves it 0.5 seconds. Calls therefore have to go forward in time.
    void at(double seconds) {
        vltest::advanceAndPump(*clock, kStart + seconds - pf::Clock::now(), 0.25);
    }
    std::vector<std::string> resultNames() const {
        std::vector<std::string> names;
        for (const auto& item : query->results()) {
            // Cuts off the documents folder and its slash, giving names such as
            // "entries/a.vlentry", and marks items that are not downloaded.
            names.push_back(item.path.substr(documents.size() + 1) +
                            (item.isDownloaded ? "" : " (cloud)"));
        }
        return names;
    }

    vltest::TempContainer container;
    pf::ScopedManualClock clock{kStart};
    std::string documents;
    std::shared_ptr<MetadataQuery> query = MetadataQuery::create();
    std::vector<std::pair<std::string, double>> posts;  // name, seconds after the start
    // Has to stay below query and posts: members are initialized in order of declaration, and this
    // initializer registers on the query with a handler that fills posts. The handler also checks
    // that it runs on the main queue.
    std::vector<std::shared_ptr<pf::NotificationObserver>> observers = [this] {
        std::vector<std::shared_ptr<pf::NotificationObserver>> list;
        for (const char* name : {pf::kMetadataQueryDidFinishGatheringNotification,
                                 pf::kMetadataQueryDidUpdateNotification}) {
            list.push_back(pf::NotificationCenter::defaultCenter().addObserver(
                name, query.get(), nullptr, [this](const pf::Notification& note) {
                    EXPECT_TRUE(pf::DispatchQueue::main()->isCurrent());
                    posts.emplace_back(note.name, pf::Clock::now() - kStart);
                }));
        }
        return list;
    }();
};

TEST_F(MetadataQueryTest, GathersMatchingFilesOnceOnTheMainQueue) {
    // Created B first, but the results are expected in path order. The photo fails the predicate
    // and the dot file is left out although its extension matches.
    writeCoordinated("J_vorlin/entries/B.vlentry");
    writeCoordinated("J_vorlin/entries/A.vlentry");
    writeCoordinated("J_vorlin/photos/A.jpg");
    writeCoordinated("J_vorlin/entries/.hidden.vlentry");
    setDownloaded("J_vorlin/entries/B.vlentry", false);
    ASSERT_TRUE(
        pf::FileManager::setModificationDate(path("J_vorlin/entries/A.vlentry"), pf::Date(1234.5)));

    ASSERT_TRUE(query->start());
    // A second start on a running query is refused.
    EXPECT_FALSE(query->start());
    EXPECT_TRUE(query->isGathering());
    // Starting only schedules the gathering; results and the notification come once the main queue
    // runs.
    EXPECT_EQ(query->resultCount(), 0u);
    vltest::pumpMainQueue();
    EXPECT_FALSE(query->isGathering());
    EXPECT_EQ(posts, (decltype(posts){{pf::kMetadataQueryDidFinishGatheringNotification, 0.0}}));
    EXPECT_EQ(resultNames(), (std::vector<std::string>{"J_vorlin/entries/A.vlentry",
                                                       "J_vorlin/entries/B.vlentry (cloud)"}));
    const pf::MetadataItem& first = query->resultAtIndex(0);
    EXPECT_EQ(first.url, URL::fileURL(path("J_vorlin/entries/A.vlentry")));
    EXPECT_EQ(first.contentChangeDate, pf::Date(1234.5));
    EXPECT_TRUE(first.isUbiquitous);
    EXPECT_EQ(first.valueForAttribute(pf::kMetadataItemPathKey), pf::Value(first.path));
    EXPECT_EQ(first.valueForAttribute(pf::kMetadataUbiquitousItemIsDownloadedKey), pf::Value(true));
    EXPECT_EQ(query->resultAtIndex(1).valueForAttribute(pf::kMetadataUbiquitousItemIsDownloadedKey),
              pf::Value(false));
    at(30);
    EXPECT_EQ(posts.size(), 1u);  // nothing changed, nothing more posted
}

TEST_F(MetadataQueryTest, ABurstOfChangesIsOneUpdateAnIntervalAfterTheFirst) {
    for (const char* name : {"a", "b", "c"}) {
        writeCoordinated(std::string("entries/") + name + ".vlentry");
    }
    query->start();
    vltest::pumpMainQueue();
    ASSERT_EQ(query->resultCount(), 3u);

    at(1);
    writeCoordinated("entries/d.vlentry");  // appears
    // Waits until the change has been heard while the clock still shows second 1, because the
    // batch interval runs from that moment.
    waitForBatch();
    at(1.5);
    // Joins the open batch without moving its deadline. An interval restarted by the change at
    // second 2 would end at 6, not at 5.
    setDownloaded("entries/a.vlentry", false);
    at(2);
    setDownloaded("entries/b.vlentry", false);
    pf::FileCoordinator coordinator;
    ASSERT_TRUE(coordinator.coordinateWritingItemAtURL(
        URL::fileURL(path("entries/c.vlentry")), pf::FileCoordinator::WritingForDeleting, nullptr,
        [](const URL& url) { pf::FileManager::removeItem(url.path()); }));
    at(4.9);
    EXPECT_EQ(posts.size(), 1u);
    EXPECT_EQ(resultNames().size(), 3u);  // results change only with the update
    at(5);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1],
              (std::pair<std::string, double>{pf::kMetadataQueryDidUpdateNotification, 5.0}));
    // The deletion's message may still be on its way; it then makes a batch of its own.
    ASSERT_TRUE(vltest::pumpUntil([&] {
        // Moves the clock a little on every poll, so that a separate batch for the deletion can
        // also reach its deadline.
        at(pf::Clock::now() - kStart + 0.25);
        return resultNames() == std::vector<std::string>{"entries/a.vlentry (cloud)",
                                                         "entries/b.vlentry (cloud)",
                                                         "entries/d.vlentry"};
    }));
}

TEST_F(MetadataQueryTest, ChangesToItemsOutsideThePredicateOrScopePostNothing) {
    writeCoordinated("entries/a.vlentry");
    query->start();
    vltest::pumpMainQueue();
    writeCoordinated("entries/notes.txt");
    // The text file does open a batch, which proves the change was heard; the batch then ends
    // without a post because the results stay the same.
    waitForBatch();
    setDownloaded("entries/notes.txt", false);
    ASSERT_TRUE(pf::FileManager::writeFile(container.rootPath() + "/Documents/x.vlentry", "x"));
    setDownloaded("../../../Documents/x.vlentry", false);  // the local documents folder
    at(20);
    // The single post is the one for finished gathering.
    EXPECT_EQ(posts.size(), 1u);
}

TEST_F(MetadataQueryTest, UpdatesWhileDisabledAreReportedOnceEnabled) {
    writeCoordinated("entries/a.vlentry");
    query->start();
    vltest::pumpMainQueue();
    query->disableUpdates();
    // Disabling is counted, so it takes two calls to enableUpdates before anything is reported.
    query->disableUpdates();  // nested
    setDownloaded("entries/a.vlentry", false);
    // The interval is long over by now, yet neither the notification nor the new result may show
    // while updates are disabled.
    at(20);
    EXPECT_EQ(posts.size(), 1u);
    EXPECT_EQ(resultNames(), (std::vector<std::string>{"entries/a.vlentry"}));
    query->enableUpdates();
    vltest::pumpMainQueue();
    EXPECT_EQ(posts.size(), 1u);
    query->enableUpdates();
    vltest::pumpMainQueue();
    ASSERT_EQ(posts.size(), 2u);
    // The held update goes out when the last enable takes effect, at second 20, without waiting
    // for another interval.
    EXPECT_EQ(posts[1].second, 20.0);
    EXPECT_EQ(resultNames(), (std::vector<std::string>{"entries/a.vlentry (cloud)"}));
}

TEST_F(MetadataQueryTest, StoppedQueriesPostNothingAndKeepTheirResults) {
    writeCoordinated("entries/a.vlentry");
    query->start();
    vltest::pumpMainQueue();
    // Changed before the stop, so this also checks that an update still pending is dropped and the
    // old result kept.
    setDownloaded("entries/a.vlentry", false);
    query->stop();
    EXPECT_TRUE(query->isStopped());
    writeCoordinated("entries/b.vlentry");
    at(20);
    EXPECT_EQ(posts.size(), 1u);
    EXPECT_EQ(resultNames(), (std::vector<std::string>{"entries/a.vlentry"}));
}

TEST_F(MetadataQueryTest, WithICloudOffTheUbiquitousScopeFindsNothing) {
    writeCoordinated("entries/a.vlentry");
    // Turned off only after the file was written, so the empty result is due to the scope and not
    // to a missing file. Gathering still finishes and posts its notification.
    UbiquityContainer::setAvailable(false);
    query->start();
    vltest::pumpMainQueue();
    EXPECT_EQ(posts.size(), 1u);
    EXPECT_EQ(query->resultCount(), 0u);
}

}  // namespace
