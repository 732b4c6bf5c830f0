// The reporter core: report folder and session, enabling capture, custom keys, user fields,
// the ring log, and the periodic sampling of device facts into the crash-time state.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kits/crash/CRKPublishedTable.h"
#include "kits/crash/CRKRingLog.h"
#include "kits/crash/CrashWriterState.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"

namespace pf {
class Thread;
}

namespace crashkit {

class CRKSettings;

// What the application's bundle tells the reporter.
struct CRKBundleFacts {
    std::string identifier;
    std::string version;
    std::string shortVersion;
};

class CRKCrashReporter {
  public:
    static constexpr std::uint32_t kMaxValueCharacters = 1024;

    // Folders come from the current container; `state` is the process's writer state.
    CRKCrashReporter(CRKBundleFacts bundle,
                     clscrash_log_writer* state = clscrash_shared_log_writer());
    ~CRKCrashReporter();
    CRKCrashReporter(const CRKCrashReporter&) = delete;
    CRKCrashReporter& operator=(const CRKCrashReporter&) = delete;

    // Steps 1-4 of enabling: folder, crash-time paths, writer state, identifiers.
    bool prepareWriter(const std::string& apiKey, pf::Error* error = nullptr);
    // Everything: prepares, installs the handlers, starts sampling. Later calls answer true.
    bool enableCrashReporterEnableReraise(bool reraise, const std::string& apiKey,
                                          pf::Error* error = nullptr);
    bool enabled() const { return enabled_; }

    const std::string& sessionIdentifier() const { return sessionIdentifier_; }
    const std::string& crashReportDirectory() const { return directory_; }
    std::string fileName() const { return sessionIdentifier_ + ".cls"; }
    std::string crashReportPath() const { return directory_ + "/" + fileName(); }
    std::string lastCrashMarkerPath() const { return directory_ + "/crash_marker"; }
    std::string logFilePath() const { return directory_ + "/log"; }
    // Full paths of the reports left by earlier runs, oldest name first; empty when none.
    std::vector<std::string> pendingCrashReports() const;
    bool hasPendingCrashReport() const { return !pendingCrashReports().empty(); }
    // A report file's bytes; nullopt with `error` (the file system's) when it cannot be read.
    std::optional<std::string> loadPendingCrashReportDataAtPath(const std::string& path,
                                                                pf::Error* error = nullptr) const;
    // The service's settings reach the writer through setMaxKeyValuePairs and
    // setLogBufferSize; nothing else of them concerns it.
    void updateWriterWithSettings(const CRKSettings& settings);

    // A non-fatal exception: recorded for the next report; the next signal is not re-raised.
    void reportException(std::exception_ptr exception);

    void setUserIdentifier(const std::optional<std::string>& value);
    void setUserName(const std::optional<std::string>& value);
    void setUserEmail(const std::optional<std::string>& value);
    // From the service's settings; clamped to the 64 slots the writer reads.
    void setMaxKeyValuePairs(std::uint32_t count);
    void setLogBufferSize(std::uint32_t bytes);
    void addSessionCustomAttribute(const std::string& value, const std::string& key);
    std::vector<std::pair<std::string, std::string>> customAttributes() const;
    void clsLog(const std::string& message);

    void updateDeviceAttributes();
    void updateExternalData();  // on a new background thread, joined by the destructor
    void updateExternalDataInBackground();
    void updateRunningProcesses();
    void updateNetworkInterfaces();

    clscrash_log_writer* logWriter() const { return state_; }

  private:
    using KeyTable = CRKPublishedTable<clscrash_attribute, clscrash_attribute_table>;
    using ProcessTable = CRKPublishedTable<clscrash_process, clscrash_process_table>;
    using InterfaceTable = CRKPublishedTable<clscrash_interface, clscrash_interface_table>;

    void publishKeysLocked();
    void publishUserLocked();
    void setUserField(std::string* field, const std::optional<std::string>& value);
    void startSampling();
    void scheduleDeviceSampling();
    void scheduleExternalSampling();
    void joinSamplers();

    CRKBundleFacts bundle_;
    clscrash_log_writer* state_;
    std::string sessionIdentifier_;
    std::string directory_;
    double startUptime_;
    bool enabled_ = false;

    mutable std::mutex mutex_;  // keys, user fields, maxima, ring log
    std::vector<std::pair<std::string, std::string>> keys_;
    std::uint32_t overwriteIndex_ = 0;
    std::uint32_t maxKeys_ = 0;
    KeyTable keyTable_;
    std::string userIdentifier_, userName_, userEmail_;
    bool userSet_[3] = {false, false, false};
    struct UserVersion;
    std::unique_ptr<UserVersion> user_, retiredUser_;
    std::unique_ptr<CRKRingLog> ringLog_;
    std::uint32_t logSize_ = 0;

    std::mutex tablesMutex_;  // serialises the background table rebuilds
    ProcessTable processTable_;
    InterfaceTable interfaceTable_;

    std::mutex samplersMutex_;
    std::vector<std::shared_ptr<pf::Thread>> samplers_;  // the external-data threads

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    pf::Clock::TimerRef deviceTimer_, externalTimer_;
    std::shared_ptr<pf::NotificationObserver> backgroundObserver_, foregroundObserver_;
};

}  // namespace crashkit
