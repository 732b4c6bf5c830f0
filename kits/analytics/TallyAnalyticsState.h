// The analytics facade's process-wide state, under one mutex, and the gate and guard every
// facade call runs through.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kits/analytics/TallyAnalytics.h"
#include "kits/analytics/TallySessionSender.h"
#include "kits/analytics/TallySessionStore.h"
#include "kits/analytics/TallyUtil.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/NotificationCenter.h"

struct TallyAnalyticsFields {
    bool started = false;
    std::string apiKey;
    std::optional<std::string> appVersion;
    std::optional<std::string> userID;
    std::optional<std::string> gender;
    int32_t age = -1;
    int32_t sessionContinueSeconds = 10;
    bool sessionReportsOnClose = true;
    bool sessionReportsOnPause = true;
    bool eventLogging = true;
    std::optional<std::string> serverURL;  // the https collection URL until set
    std::optional<std::string> savedResponseURL;
    TallySessionSender::Flags flags;
    std::optional<pf::Date> pauseDate;
    TallyAnalytics::BackgroundTask backgroundTask = TallyAnalytics::kBackgroundTaskInvalid;
    TallyAnalytics::BackgroundTask lastBackgroundTask = 0;
    std::shared_ptr<TallySessionStore> store;
    std::shared_ptr<TallySessionSender> sender;
    std::vector<std::shared_ptr<pf::NotificationObserver>> observers;
    std::vector<std::shared_ptr<pf::Thread>> uploads;
};

struct TallyAnalyticsState : TallyAnalyticsFields {
    std::mutex mutex;
};

TallyAnalyticsState& tallyAnalyticsState();

// The collection URL on the configured host, with "https" or "http".
std::string tallyCollectionURL(bool secure);

// Runs `body` when the master switch is on, else writes `refusal` (debug only).
template <typename Body>
void tallyGated(const char* refusal, Body&& body) {
    if (!TallyAnalytics::sendUsageInfo()) {
        TallyUtil::log("%s", refusal);
        return;
    }
    body();
}

// The same, with every exception of `body` handed to the kit's handler.
template <typename Body>
void tallyGuarded(const char* refusal, Body&& body) {
    tallyGated(refusal, [&] {
        try {
            body();
        } catch (...) {
            TallyUtil::handleException(std::current_exception());
        }
    });
}
