// A Dropbox engine for the benchmarks: a fresh container, the engine against the forked fake
// on loopback, registered as the file presenter of its root as the application does, and waits
// on the main run loop for what the engine reports.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "VLCore/CoreData/Dropbox/VLDropboxStateModel.h"
#include "VLCore/Sync/VLDropboxSync.h"
#include "bench/ForkedStorageService.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"

namespace vlbench {

class DropboxBenchEngine {
  public:
    explicit DropboxBenchEngine(int port) {
        std::string pattern = std::filesystem::temp_directory_path() / "vl-dropbox-bench-XXXXXX";
        base_ = ::mkdtemp(pattern.data());
        auto container = std::make_shared<pf::Container>(base_ + "/container");
        container->create();
        previous_ = pf::Container::setCurrent(container);
        documents_ = container->documentsPath();
        std::string url = "http://127.0.0.1:" + std::to_string(port);
        pf::UserDefaults::standard()->setObject("DBAPIBaseURL", url);
        pf::UserDefaults::standard()->setObject("DBContentBaseURL", url);
        auto c = ForkedStorageService::credentials();
        session_ = std::make_shared<DBSession>(c.consumerKey, c.consumerSecret, "sandbox");
        session_->setAccessToken(c.token, c.tokenSecret, "1234");
    }
    ~DropboxBenchEngine() {
        if (engine) {
            pf::FileCoordinator::removeFilePresenter(engine.get());
            engine->stopSync();
            engine.reset();
        }
        pf::Container::setCurrent(previous_);
        // The store's last connection may close on its queue's thread meanwhile, taking its
        // side files with it: another round removes what is left.
        std::error_code error;
        for (int round = 0; round < 3; ++round) {
            std::filesystem::remove_all(base_, error);
            if (!error) {
                break;
            }
        }
    }

    // Local journal files written before the engine starts (found by the full reconciliation).
    void writeLocalFiles(int entries, size_t entryBytes, int photos = 0, size_t photoBytes = 0) {
        for (int i = 0; i < entries + photos; ++i) {
            bool photo = i >= entries;
            // Apart from the server's names: these are files the server does not have.
            std::string path = documents_ + ForkedStorageService::journalPath(i + 1000000, photo);
            pf::FileManager::createDirectory(path.substr(0, path.rfind('/')), true);
            // Set-up only: a flush per file would make it the slowest part of a run.
            pf::FileManager::writeFile(path, std::string(photo ? photoBytes : entryBytes, 'y'),
                                       nullptr, 0644,
                                       pf::FileManager::Durability::ProcessCrashSafe);
        }
    }

    void start() {
        auto store = VLDropboxStateStore::prepareStoreAtURL(documents_ + "/Dropbox.db");
        engine = VLDropboxSync::initWithPersistentStoreCoordinator(
            store, pf::URL::fileURL(documents_, true), session_, "/", "Journal.vorlin");
        pf::FileCoordinator::addFilePresenter(engine.get());
    }

    // Runs the main loop until `done`, aborting the program after `seconds`.
    static void waitFor(const std::function<bool()>& done, const char* what, double seconds = 600) {
        if (!pf::RunLoop::main()->runUntil(done, seconds)) {
            std::fprintf(stderr, "gave up waiting: %s\n", what);
            std::abort();
        }
    }
    // Waits for the delta pass under way (or about to start) to end.
    void waitForPass() {
        pf::RunLoop::main()->runUntil([&] { return engine->refreshInProgress(); }, 60);
        waitFor([&] { return !engine->refreshInProgress(); }, "the delta pass");
    }
    bool transfersDone() const {
        return !engine->refreshInProgress() && engine->uploadCount() == 0 &&
               engine->downloadCount() == 0;
    }

    const std::string& documents() const { return documents_; }
    const std::shared_ptr<DBSession>& session() const { return session_; }

    std::shared_ptr<VLDropboxSync> engine;

  private:
    std::string base_;
    std::string documents_;
    std::shared_ptr<pf::Container> previous_;
    std::shared_ptr<DBSession> session_;
};

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace vlbench
