// The crash kit's face to the application: one call at launch captures every later fatal
// signal and uncaught exception into a report, and starts the pass that sends old ones.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <set>
#include <vector>

#include "kits/crash/CRKCrashReporter.h"
#include "kits/crash/CRKSessionReport.h"
#include "kits/crash/CRKSettings.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/ui/AlertView.h"

namespace crashkit {

class CrashKit;

// What the delegate learns about a report of the previous run.
struct CRKCrashReportBridge {
    std::string identifier;
    pf::Value::Dictionary customKeys;
};

// Optional news that the previous run crashed, delivered on the main queue.
class CrashKitDelegate {
  public:
    virtual ~CrashKitDelegate() = default;
    virtual void crashkitDidDetectCrashDuringPreviousExecution(CrashKit&) {}
    virtual void crashkitDidDetectCrashDuringPreviousExecution(CrashKit&,
                                                               const CRKCrashReportBridge&) {}
};

// The application's bundle, as the kit reads it.
struct CrashKitBundle {
    pf::Value::Dictionary
        info;  // "CFBundleIdentifier", "CFBundleVersion", "CrashKitAPIEndpoint", ...
};

class CrashKit : public pf::ui::AlertViewDelegate {
  public:
    static constexpr const char* kVersion = "1.2.2";
    static constexpr double kDefaultDelay = 1.0;
    // Waits before the passes that follow failed sendings, by retry index.
    static constexpr double kRetryDelays[] = {10, 20, 30, 60, 120, 300};
    // Hosts besides the endpoint's that may take reports (a string array setting).
    static constexpr const char* kSubmissionHostsKey = "CrashKitSubmissionHosts";

    // The application's setting for the API key; it has no default, and without it the kit
    // stays off.
    static constexpr const char* kAPIKeySetting = "CrashKitAPIKey";

    static CrashKit& sharedInstance();
    // The setting's value; empty when it is not set.
    static std::string configuredAPIKey();
    // The bundle the kit describes; set before the start (the application's main bundle).
    static void setMainBundle(CrashKitBundle bundle);

    // An empty key starts nothing: one log line, no handler, no thread, no request.
    static void startWithAPIKey(const std::string& apiKey, CrashKitDelegate* delegate = nullptr,
                                double delay = kDefaultDelay);

    // Info "CrashKitAPIEndpoint", else the environment's, else the default (a setting).
    // https only; plain http only to this machine. Nullopt when none is acceptable.
    static std::optional<std::string> APIEndpoint();
    static bool isAcceptableEndpoint(const std::string& url);
    // An acceptable endpoint on the endpoint's host or a host of the setting.
    static bool isAcceptableSubmissionURL(const std::string& url);

    static bool debugMode();
    static void setDebugMode(bool on);
    std::string version() const { return kVersion; }

    void setObjectValue(const pf::Value& value, const std::string& key);
    void setIntValue(int value, const std::string& key);
    void setBoolValue(bool value, const std::string& key);
    void setFloatValue(float value, const std::string& key);
    void setUserIdentifier(const std::optional<std::string>& value);
    void setUserName(const std::optional<std::string>& value);
    void setUserEmail(const std::optional<std::string>& value);
    // Records a caught exception for the next report; the next signal is then not re-raised.
    void reportException(std::exception_ptr exception);
    bool reportedException() const { return reportedException_.load(); }
    void crash();

    std::string bundleIdentifier() const;
    std::string bundleVersion() const;
    std::optional<std::string> shortBundleVersion() const;
    std::string applicationName() const;
    std::string dataDirectory() const;
    std::optional<std::string> hostInfoPlistValueForKey(const std::string& key) const;

    void setDelegate(CrashKitDelegate* delegate) { delegate_ = delegate; }
    CrashKitDelegate* delegate() const { return delegate_; }
    const std::string& apiKey() const { return apiKey_; }
    bool installed() const { return installed_; }
    CRKCrashReporter& reporter();

    // Removes the crash marker; when it was there and reports wait, tells the delegate.
    void removeMarkerFile();
    // Runs after every processing pass (tests watch the passes with it).
    void setProcessingHook(std::function<void(CrashKit&)> hook);
    int processingPassCount() const { return passes_.load(); }

    // The parts of a processing pass. The prompt runs on the main queue, the rest on the
    // pass's own threads.
    // True when the pass now waits for the user's answer.
    bool detectNewCrashReports();
    void sendReportsWithUserApproval();
    void sendReportsWithApplicationApproval();
    void ignoreReports();
    void retryProcessingCrashesAfterDelay(double delay);
    void clickedButtonAtIndex(pf::ui::AlertView& alert, long index) override;
    std::uint16_t retryIndex() const;
    std::size_t pendingReportCount() const;

  private:
    CrashKit() = default;
    void initializeWithAPIKey(const std::string& apiKey);
    void startCrashDetector();
    void processCrashesAfterDelay(double delay);
    void processCrashes();
    // The pass up to the prompt or the sending; false when the pass ended there.
    bool runPass();
    void endPass();
    CRKSettings* settings() const;
    void recordValue(const std::string& value, const std::string& key);

    mutable std::mutex mutex_;
    std::string apiKey_;
    CrashKitDelegate* delegate_ = nullptr;
    bool installed_ = false;
    std::unique_ptr<CRKCrashReporter> reporter_;
    std::function<void(CrashKit&)> hook_;
    std::atomic<int> passes_{0};
    std::atomic<bool> reportedException_{false};

    mutable std::mutex stateMutex_;  // what the pass's threads and the prompt share
    std::unique_ptr<CRKSettings> settings_;
    std::vector<std::shared_ptr<CRKSessionReport>> pending_;
    std::set<std::string> delivered_;  // report files sent by this process
    std::uint16_t retryIndex_ = 0;
    bool sendFailed_ = false;
    bool passRunning_ = false;
    bool passRequested_ = false;
    long sendButtonIndex_ = -1;
    long alwaysSendButtonIndex_ = -1337;
    std::shared_ptr<pf::ui::AlertView> alert_;
};

}  // namespace crashkit
