// VLRatePrompt: asks, at most once per application version and only after real use, whether the
// user would rate the application in the store. Uses of the version are counted in the user
// defaults on a thread of their own per call; on a launch or a return to the foreground the
// counters, the elapsed days, the user's earlier answers and the reachability of the internet
// decide whether the three-button alert shows on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "screens/settings/AboutSettings.h"

namespace pf {
class Thread;
}

class VLRatePrompt : public pf::ui::AlertViewDelegate,
                     public std::enable_shared_from_this<VLRatePrompt> {
    struct Token {};

  public:
    static constexpr const char* kCurrentVersion = "kVLRatePromptCurrentVersion";
    static constexpr const char* kFirstUseDate = "kVLRatePromptFirstUseDate";
    static constexpr const char* kUseCount = "kVLRatePromptUseCount";
    static constexpr const char* kSignificantEventCount = "kVLRatePromptSignificantEventCount";
    static constexpr const char* kRatedCurrentVersion = "kVLRatePromptRatedCurrentVersion";
    static constexpr const char* kDeclinedToRate = "kVLRatePromptDeclinedToRate";
    static constexpr const char* kReminderRequestDate = "kVLRatePromptReminderRequestDate";

    static constexpr double kDaysUntilPrompt = 21 * 86400.0;
    static constexpr int64_t kUsesUntilPrompt = 21;
    static constexpr int64_t kSignificantEventsUntilPrompt = 0;
    static constexpr double kTimeBeforeReminding = 3 * 86400.0;

    // Where the review page is: "APP_ID" in the template becomes the store identifier. Without
    // a template it is the about page's review page. Plain http is raised to https, except to
    // this machine.
    static constexpr const char* kReviewURLTemplateKey = "VLRatingReviewURLTemplate";
    // The about page's store identifier: without it the prompt never shows.
    static constexpr const char* kAppStoreIDKey = AboutSettings::kAppStoreIDKey;

    // The one instance; made on first use, when it starts hiding its alert whenever the
    // application resigns active.
    static std::shared_ptr<VLRatePrompt> sharedInstance();
    explicit VLRatePrompt(Token);
    ~VLRatePrompt() override;

    // Each counts a use (or an event) on a new thread, which then shows the alert when
    // `canPrompt` and the conditions hold. The thread is returned for those who wait for it.
    static std::shared_ptr<pf::Thread> appLaunched(bool canPrompt = true);
    static std::shared_ptr<pf::Thread> appEnteredForeground(bool canPrompt);
    static std::shared_ptr<pf::Thread> userDidSignificantEvent(bool canPrompt);
    static void appWillResignActive();
    // Opens the review page; the version counts as rated only when something opened it, else
    // the prompt comes back as after "Remind me later".
    static bool rateApp();
    // The review page's address, or none without a store identifier.
    static std::optional<std::string> reviewURL();

    void incrementUseCount();
    void incrementSignificantEventCount();
    void incrementAndRate(bool canPrompt);
    void incrementSignificantEventAndRate(bool canPrompt);
    bool ratingConditionsHaveBeenMet();
    // Whether the zero address is reachable without a connection to set up first.
    bool connectedToNetwork();
    void showRatingAlert();
    void hideRatingAlert();
    const std::shared_ptr<pf::ui::AlertView>& ratingAlert() const { return ratingAlert_; }

    void clickedButtonAtIndex(pf::ui::AlertView& alert, long index) override;

  private:
    enum class Counted { Use, SignificantEvent };
    void increment(Counted what);
    void incrementAndRate(Counted what, bool canPrompt);
    static std::shared_ptr<pf::Thread> startCheck(Counted what, bool canPrompt);
    // The counters and answers change together under this lock, whichever thread counts.
    static std::mutex& countersLock();

    std::shared_ptr<pf::ui::AlertView> ratingAlert_;
    std::shared_ptr<pf::NotificationObserver> resignObserver_;
};
