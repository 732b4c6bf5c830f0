// TallyAnalytics: the analytics kit's only face. Class functions that start the kit once per
// process, hand options to every session, pass events, errors, page views and the position to
// the current session, and follow the application's lifecycle. Called on the main thread;
// every call is cheap and never throws.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "kits/analytics/TallyEvent.h"
#include "platform/foundation/Error.h"

class TallyPageViewDelegate;
namespace pf::ui {
class ViewController;
}

class TallyAnalytics {
  public:
    // Settings (pf::UserDefaults): the master switch, and the collection service's host
    // (with ":port" when needed).
    static constexpr const char* kSendUsageInfoKey = "TallySendUsageInfo";
    // The application's key; no default: without it the kit stays off.
    static constexpr const char* kAPIKeySetting = "TallyAnalyticsAPIKey";
    static constexpr const char* kCollectionHostKey = "TallyCollectionHost";
    static constexpr const char* kDefaultCollectionHost = "analytics.vorlin.net";
    static constexpr const char* kCollectionPath = "/aas.do";
    using BackgroundTask = uint64_t;
    static constexpr BackgroundTask kBackgroundTaskInvalid = 0;

    // The setting's value; empty when it is not set.
    static std::string configuredAPIKey();
    // A key that is empty once its blanks are gone starts nothing (one log line): no session,
    // no thread, no upload, and a later start with a key still counts as the first.
    static void startSession(const std::string& apiKey);
    static void createAndSendSession();
    static void endSession();
    static void pauseSession();
    static void resumeSession();
    static void stopBackgroundTask();

    static void logEvent(const std::string& name);
    static void logEvent(const std::string& name, const TallyEvent::Parameters& parameters);
    static void logEvent(const std::string& name, bool timed);
    static void logEvent(const std::string& name, const TallyEvent::Parameters& parameters,
                         bool timed);
    static void endTimedEvent(const std::string& name, const TallyEvent::Parameters& parameters);
    static void logError(const std::string& errorID, const std::string& message,
                         const std::exception* exception);
    static void logError(const std::string& errorID, const std::string& message,
                         const pf::Error& error);
    static void logPageView();
    // Counts the page views of a navigation or tab-bar controller; nullptr for others.
    static std::shared_ptr<TallyPageViewDelegate> logAllPageViews(
        pf::ui::ViewController* controller);
    static void setLatitude(double latitude, double longitude, float horizontalAccuracy,
                            float verticalAccuracy);

    static void setAppVersion(const std::string& version);
    static void setUserID(const std::string& userID);
    static void setGender(const std::string& gender);
    static void setAge(int32_t age);
    static void setEventLoggingEnabled(bool enabled);
    static void setSessionReportsOnCloseEnabled(bool enabled);
    static void setSessionReportsOnPauseEnabled(bool enabled);
    static void setSessionContinueSeconds(int32_t seconds);
    static void setMaxSessionsSaved(int32_t count);
    static void setServerURL(const std::string& url);
    // The https collection URL when on, the plain one when off (which pf::net sends only to
    // loopback).
    static void setSecureTransportEnabled(bool enabled);
    static void setSavedResponseURL(const std::string& url);
    static void setAppCircleEnabled(bool enabled);
    static void setVideoAdsEnabled(bool enabled);
    static void setAppSpotEnabled(bool enabled);
    static void setReEngageEnabled(bool enabled);
    static void setShowErrorInLogEnabled(bool enabled);
    static void setDebugLogEnabled(bool enabled);

    static std::string getTallyAgentVersion();
    static bool appCircleEnabled();
    static bool videoAdsEnabled();
    static bool appSpotEnabled();
    static bool reEngageEnabled();
    static bool udidEnabled();
    static std::string serverURL();
    static std::optional<std::string> savedResponseURL();
    static std::optional<std::string> appVersion();
    // The master switch: the setting, YES unless set otherwise.
    static bool sendUsageInfo();

    // The pause upload's background task while it runs, else kBackgroundTaskInvalid.
    static BackgroundTask backgroundTask();
    // Waits for the uploads started so far (each runs on its own thread).
    static void joinUploads();
    // Forgets everything the kit keeps for the process, as a new process starts (tests).
    static void reset();

  private:
    static void startKit(const std::string& apiKey);
    static void newSession();
    static void applyOptions();
    static void pushSenderSettings();
};
