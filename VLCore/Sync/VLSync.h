// VLSync: the base of the sync engines. It holds what the application shows about sync (under
// way, files waiting to go up and come down, where the remote copy lives) and turns changes of
// them into one coalesced VLSyncUpdatedNotification on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Date.h"

inline constexpr const char* VLSyncUpdatedNotification = "VLSyncUpdatedNotification";
inline constexpr const char* VLSyncUploadCount = "VLSyncUploadCount";
inline constexpr const char* VLSyncDownloadCount = "VLSyncDownloadCount";
inline constexpr const char* VLSyncIsSyncing = "VLSyncIsSyncing";

class VLSync : public std::enable_shared_from_this<VLSync> {
  public:
    // Requests closer together than this make one post once they have been quiet this long.
    static constexpr double kUpdateNotificationInterval = 0.1;

    VLSync() = default;
    virtual ~VLSync();
    VLSync(const VLSync&) = delete;
    VLSync& operator=(const VLSync&) = delete;

    // Set by the engines from their own queues, read by the main thread; setting one does not
    // notify by itself: the engine calls scheduleUpdateNotification() after a change.
    bool isSyncing() const { return isSyncing_.load(); }
    void setIsSyncing(bool value) { isSyncing_.store(value); }
    uint32_t uploadCount() const { return uploadCount_.load(); }
    void setUploadCount(uint32_t value) { uploadCount_.store(value); }
    uint32_t downloadCount() const { return downloadCount_.load(); }
    void setDownloadCount(uint32_t value) { downloadCount_.store(value); }

    // The remote location shown to the user; each engine answers its own.
    virtual std::string remotePath() const;
    void setRemotePath(std::string path);

    // Main thread only.
    std::optional<pf::Date> lastUpdateNotification() const { return lastUpdateNotification_; }
    void setLastUpdateNotification(std::optional<pf::Date> date) { lastUpdateNotification_ = date; }

    // Asks for a notification; any thread, returns at once. The engine must be owned by a
    // shared_ptr: a pending post keeps it alive until it is made.
    void scheduleUpdateNotification();
    // Posts VLSyncUpdatedNotification with the current values on the calling thread.
    void sendUpdateNotification();
    // Tears the engine's work down; nothing to do in the base. The engines end by posting one
    // last notification with isSyncing NO, so that nobody waits for a sync that is gone.
    virtual void stopSync() {}

  private:
    void scheduleOnMainThread();

    std::atomic<bool> isSyncing_{false};
    std::atomic<uint32_t> uploadCount_{0};
    std::atomic<uint32_t> downloadCount_{0};
    mutable std::mutex remotePathMutex_;
    std::string remotePath_;
    // Main thread only.
    std::optional<pf::Date> lastUpdateNotification_;
    pf::Clock::TimerRef pendingUpdate_;
};
