// A Dropbox engine against the fake storage service for tests: a fresh container, the fake's
// clock on the test's manual clock, and helpers to drive passes and read the state store.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VLCore/CoreData/Dropbox/VLDropboxStateModel.h"
#include "VLCore/Sync/VLDropboxSync.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/VLCore/Sync/SafetyNet.h"
#include "tests/fakes/StorageService.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace vltest {

// What the store holds of one remote file.
struct StoredFile {
    std::string remotePath;
    std::string rev;
    int64_t bytes = 0;
    std::optional<pf::Date> remoteModified;
    std::optional<pf::Date> localModified;
    bool deleted = false;
    bool operator==(const StoredFile&) const = default;
};

inline int64_t unixSecondsNow() {
    return static_cast<int64_t>(
        std::floor(pf::Clock::now() + pf::kSecondsFromUnixEpochToReferenceDate));
}

// Whole seconds since 1970 of a server date, as pf time.
inline pf::Date serverDate(int64_t unixSeconds) {
    return pf::Date::fromUnixTime(static_cast<double>(unixSeconds));
}

class DropboxSyncHarness {
  public:
    static constexpr const char* kJournal = "Journal.vorlin";

    explicit DropboxSyncHarness(StorageService& service) : service_(service) {
        auto defaults = pf::UserDefaults::standard();
        std::string base = "http://127.0.0.1:" + std::to_string(service.fixture().port());
        defaults->setObject("DBAPIBaseURL", base);
        defaults->setObject("DBContentBaseURL", base);
        const auto& c = service.credentials();
        session = std::make_shared<DBSession>(c.consumerKey, c.consumerSecret, "sandbox");
        session->setAccessToken(c.token, c.tokenSecret, "1234");
    }
    ~DropboxSyncHarness() { stop(); }

    std::string documents() const { return container->documentsPath(); }
    std::string storePath() const { return documents() + "/Dropbox.db"; }
    std::string package() const { return documents() + "/" + kJournal; }
    std::string local(const std::string& relative) const { return package() + "/" + relative; }

    void start() {
        store = VLDropboxStateStore::prepareStoreAtURL(storePath());
        ASSERT_TRUE(store);
        engine = VLDropboxSync::initWithPersistentStoreCoordinator(
            store, pf::URL::fileURL(documents(), true), session, "/", kJournal);
        pf::FileCoordinator::addFilePresenter(engine.get());
    }
    // As the application tears sync down. Also after a test stopped the engine itself: the
    // coordinator must not keep a presenter that is about to go.
    void stop() {
        if (engine) {
            pf::FileCoordinator::removeFilePresenter(engine.get());
            engine->stopSync();
        }
    }

    // Waits until no pass runs, nothing is in flight and nothing waits that could start.
    ::testing::AssertionResult waitForTransfers() {
        auto idle = [&] {
            bool quiet = false;
            engine->stateContext()->performAndWait([&] {
                // Transfers parked after failures wait for the next pass, which needs time.
                bool queued = !engine->uploadQueue().empty() || !engine->downloadQueue().empty();
                quiet = (!queued || !engine->transfersEnabled()) &&
                        engine->uploadRequests().empty() && engine->downloadRequests().empty();
            });
            return quiet;
        };
        auto done = pumpUntil(
            [&] {
                // Changes the presenter heard reach the state queue through its own queue.
                engine->presentedItemOperationQueue()->waitUntilAllOperationsAreFinished();
                drainStateQueue();
                return !engine->refreshInProgress() && idle();
            },
            kSafetyNet);
        pumpMainQueue();
        if (!done) {
            engine->stateContext()->performAndWait([&] {
                done << " (pass " << engine->refreshInProgress() << ", transfers "
                     << engine->transfersEnabled() << ", queued " << engine->uploadQueue().size()
                     << "/" << engine->downloadQueue().size() << ", in flight "
                     << engine->uploadRequests().size() << "/" << engine->downloadRequests().size()
                     << ")";
            });
        }
        return done;
    }

    // Writes a journal file as the editor does (a coordinated write) and dates it.
    std::string writeLocal(const std::string& relative, const std::string& bytes, pf::Date date) {
        std::string path = local(relative);
        pf::FileCoordinator coordinator;
        coordinator.coordinateWritingItemAtURL(
            pf::URL::fileURL(path), 0, nullptr, [&](const pf::URL& url) {
                pf::FileManager::createDirectory(url.path().substr(0, url.path().rfind('/')), true);
                EXPECT_TRUE(pf::FileManager::writeFile(url.path(), bytes));
                EXPECT_TRUE(pf::FileManager::setModificationDate(url.path(), date));
            });
        heard();
        return path;
    }
    // Waits until the engine has heard of the writes made so far: its presenter queue gets the
    // message at once but runs it on a thread of its own, late on the manual clock otherwise.
    void heard() {
        if (engine && !engine->isCancelled()) {
            engine->presentedItemOperationQueue()->waitUntilAllOperationsAreFinished();
        }
    }
    void removeLocal(const std::string& relative) {
        pf::FileCoordinator coordinator;
        coordinator.coordinateWritingItemAtURL(
            pf::URL::fileURL(local(relative)), pf::FileCoordinator::WritingForDeleting, nullptr,
            [&](const pf::URL& url) { EXPECT_TRUE(pf::FileManager::removeItem(url.path())); });
        heard();
    }
    std::optional<std::string> readLocal(const std::string& relative) const {
        return pf::FileManager::contentsOfFile(local(relative));
    }
    std::optional<pf::Date> localDate(const std::string& relative) const {
        auto attributes = pf::FileManager::attributesOfItem(local(relative));
        return attributes ? std::optional<pf::Date>(attributes->modificationDate) : std::nullopt;
    }

    // Moves the clock on by `advance` (firing what is due) and waits for the pass that the
    // refresh due by then starts to end.
    ::testing::AssertionResult runPass(pf::ManualClock& clock, double advance = 0) {
        size_t before = deltaCursors().size();
        // A hair past the deadline: steps of the pump add up to a little less than asked.
        advanceAndPump(clock, advance + 0.001);
        pumpMainQueue();
        auto done = pumpUntil(
            [&] { return deltaCursors().size() > before && !engine->refreshInProgress(); },
            kSafetyNet);
        drainStateQueue();
        pumpMainQueue();
        if (!done) {
            done << " (delta requests " << before << " -> " << deltaCursors().size() << ", pass "
                 << engine->refreshInProgress() << ")";
        }
        return done;
    }
    // Waits until what is queued on the state queue now has run.
    void drainStateQueue() {
        auto context = engine->stateContext();
        if (!context) {
            return;
        }
        auto flag = std::make_shared<std::atomic<bool>>(false);
        context->perform([flag] {
            *flag = true;
            pf::DispatchQueue::main()->async([] {});  // wakes the main loop to look
        });
        EXPECT_TRUE(pumpUntil([&] { return flag->load(); }, kSafetyNet))
            << "the state queue never came to a block queued on it";
    }
    template <class F>
    void onStateQueue(F&& f) {
        drainStateQueue();
        engine->stateContext()->performAndWait(f);
    }
    std::vector<std::string> uploadQueue() {
        std::vector<std::string> out;
        onStateQueue([&] { out = engine->uploadQueue().paths(); });
        return out;
    }
    std::vector<std::string> downloadQueue() {
        std::vector<std::string> out;
        onStateQueue([&] { out = engine->downloadQueue().paths(); });
        return out;
    }

    // The saved records, by lower-case path, read through a context of their own.
    std::map<std::string, StoredFile> storedFiles() const { return storedFiles(store); }
    static std::map<std::string, StoredFile> storedFiles(
        const std::shared_ptr<pf::PersistentStoreCoordinator>& on) {
        VLDropboxSyncState reader(on);
        std::map<std::string, StoredFile> out;
        reader.context()->performAndWait([&] {
            auto all = reader.context()->executeFetchRequest(
                pf::FetchRequest(VLDropboxFileState::entityName()));
            for (const auto& object :
                 all.value_or(std::vector<std::shared_ptr<pf::ManagedObject>>{})) {
                auto r = std::dynamic_pointer_cast<VLDropboxFileState>(object);
                StoredFile f{r->remotePath().value_or(""), r->remoteRev().value_or(""),
                             r->remoteBytesValue(),        r->remoteModified(),
                             r->localModified(),           r->remoteIsDeletedValue()};
                out[VLDropboxFileState::remotePathKeyFor(f.remotePath)] = f;
            }
        });
        return out;
    }

    // The delta requests the fake received, each with the cursor it sent (nullopt: none).
    std::vector<std::optional<std::string>> deltaCursors() const {
        std::vector<std::optional<std::string>> out;
        for (const auto& r : service_.requests()) {
            if (r.path != "/1/delta") {
                continue;
            }
            std::optional<std::string> cursor;
            size_t at = r.body.find("cursor=");
            if (at != std::string::npos && (at == 0 || r.body[at - 1] == '&')) {
                size_t end = r.body.find('&', at);
                cursor = r.body.substr(at + 7, end == std::string::npos ? end : end - at - 7);
            }
            out.push_back(cursor);
        }
        return out;
    }

    TempContainer container;
    std::shared_ptr<DBSession> session;
    std::shared_ptr<pf::PersistentStoreCoordinator> store;
    std::shared_ptr<VLDropboxSync> engine;

  private:
    StorageService& service_;
};

}  // namespace vltest
