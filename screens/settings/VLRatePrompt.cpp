// The rating prompt: counting, conditions, the reachability check, the alert and its answers.
#include "screens/settings/VLRatePrompt.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/NetworkReachability.h"
#include "platform/ui/Application.h"

namespace {

// Counts app uses and significant events per app version and, when the stored conditions hold,
// asks for a rating. The entry points for launch, foreground and events count and check on a
// detached thread, then queue the alert on the main queue. The answer goes back into the same user
// defaults and steers later checks. The counters, dates and flags there are shared between
// threads, so they are read and written under countersLock.
double raterNowSince1970() {
    return pf::Date::now().unixTime();
}

// A missing key and a value that is not a string both give an empty string.
std::string raterInfoString(const char* key) {
    pf::Bundle bundle = pf::Bundle::main();
    const pf::Value* value = bundle.objectForInfoDictionaryKey(key);
    const std::string* text = value ? value->string() : nullptr;
    return text ? *text : std::string();
}

// The search resumes after the inserted text, so a replacement that contains the searched text
// cannot loop forever. In "x/APP_ID/APP_ID" with "42", the first match is at 2, the search resumes
// at 4 and finds the next at 5, giving "x/42/42". The searched text must not be empty, since an
// empty string matches at every position.
std::string raterReplacingAll(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

}  // namespace

// The lock covers whole read-then-write sequences; without it two threads could both read 4 and
// both store 5. The mutex is not recursive, and increment, ratingConditionsHaveBeenMet and rateApp
// take it themselves, so none of them may be called while it is held.
std::mutex& VLRatePrompt::countersLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<VLRatePrompt> VLRatePrompt::sharedInstance() {
    // Made once, under the lock of the static's initialisation, and kept past the exit of
    // the process's other statics (the notification center and the alert's window among them).
    static const std::shared_ptr<VLRatePrompt>* instance = [] {
        auto made = std::make_shared<VLRatePrompt>(Token{});
        made->resignObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
            pf::ui::kApplicationWillResignActiveNotification,
            [](const pf::Notification&) { VLRatePrompt::appWillResignActive(); });
        return new std::shared_ptr<VLRatePrompt>(std::move(made));
    }();
    return *instance;
}

VLRatePrompt::VLRatePrompt(Token) {}

VLRatePrompt::~VLRatePrompt() = default;

std::shared_ptr<pf::Thread> VLRatePrompt::startCheck(Counted what, bool canPrompt) {
    // Fetched on the calling thread, so the resign observer is registered before the check starts.
    std::shared_ptr<VLRatePrompt> rater = sharedInstance();
    return pf::Thread::detach(
        "VLRatePrompt", [rater, what, canPrompt] { rater->incrementAndRate(what, canPrompt); });
}

std::shared_ptr<pf::Thread> VLRatePrompt::appLaunched(bool canPrompt) {
    return startCheck(Counted::Use, canPrompt);
}

std::shared_ptr<pf::Thread> VLRatePrompt::appEnteredForeground(bool canPrompt) {
    return startCheck(Counted::Use, canPrompt);
}

std::shared_ptr<pf::Thread> VLRatePrompt::userDidSignificantEvent(bool canPrompt) {
    return startCheck(Counted::SignificantEvent, canPrompt);
}

void VLRatePrompt::appWillResignActive() {
    sharedInstance()->hideRatingAlert();
}

void VLRatePrompt::increment(Counted what) {
    std::lock_guard<std::mutex> hold(countersLock());
    std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::standard();
    std::string version = pf::Bundle::main().version();
    std::optional<std::string> tracked = defaults->stringForKey(kCurrentVersion);
    if (!tracked) {
        defaults->setObject(kCurrentVersion, version);
        // A first run is treated as an unchanged version, so it goes on to the branch that counts
        // up by one.
        tracked = version;
    }
    bool use = what == Counted::Use;
    if (*tracked == version) {
        if (defaults->doubleForKey(kFirstUseDate) == 0) {
            defaults->setDouble(kFirstUseDate, raterNowSince1970());
        }
        const char* counter = use ? kUseCount : kSignificantEventCount;
        defaults->setInteger(counter, defaults->integerForKey(counter) + 1);
    } else {
        // An update: everything starts over for the new version.
        defaults->setObject(kCurrentVersion, version);
        // With 1.9 tracked and 2.0 running, a use stores the current time and counts of 1 and 0. A
        // significant event stores counts of 0 and 1 with a zero date, which the next count under
        // 2.0 fills in.
        defaults->setDouble(kFirstUseDate, use ? raterNowSince1970() : 0);
        defaults->setInteger(kUseCount, use ? 1 : 0);
        defaults->setInteger(kSignificantEventCount, use ? 0 : 1);
        defaults->setBool(kRatedCurrentVersion, false);
        defaults->setBool(kDeclinedToRate, false);
        defaults->setDouble(kReminderRequestDate, 0);
    }
    defaults->synchronize();
}

void VLRatePrompt::incrementUseCount() {
    increment(Counted::Use);
}

void VLRatePrompt::incrementSignificantEventCount() {
    increment(Counted::SignificantEvent);
}

void VLRatePrompt::incrementAndRate(bool canPrompt) {
    incrementAndRate(Counted::Use, canPrompt);
}

void VLRatePrompt::incrementSignificantEventAndRate(bool canPrompt) {
    incrementAndRate(Counted::SignificantEvent, canPrompt);
}

void VLRatePrompt::incrementAndRate(Counted what, bool canPrompt) {
    // Counting happens even when canPrompt is false. It also comes before the conditions are read,
    // so the use or event being reported can be the one that meets a limit.
    increment(what);
    // No store page of its own, nothing to rate: the prompt never shows.
    if (canPrompt && reviewURL() && ratingConditionsHaveBeenMet() && connectedToNetwork()) {
        std::weak_ptr<VLRatePrompt> weak = weak_from_this();
        // This usually runs on the detached thread, and alert work belongs on the main queue.
        pf::DispatchQueue::main()->async([weak] {
            if (auto self = weak.lock()) {
                self->showRatingAlert();
            }
        });
    }
}

// All six conditions must hold together. The two time limits are compared with differences in
// seconds. Without a reminder request the stored date reads 0, so the last difference is the whole
// time since 1970.
bool VLRatePrompt::ratingConditionsHaveBeenMet() {
    std::lock_guard<std::mutex> hold(countersLock());
    std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::standard();
    double now = raterNowSince1970();
    // Stored dates are seconds since 1970, so an absent one counts as long ago.
    return now - defaults->doubleForKey(kFirstUseDate) >= kDaysUntilPrompt &&
           defaults->integerForKey(kUseCount) >= kUsesUntilPrompt &&
           defaults->integerForKey(kSignificantEventCount) >= kSignificantEventsUntilPrompt &&
           !defaults->boolForKey(kDeclinedToRate) && !defaults->boolForKey(kRatedCurrentVersion) &&
           now - defaults->doubleForKey(kReminderRequestDate) >= kTimeBeforeReminding;
}

bool VLRatePrompt::connectedToNetwork() {
    // The zero address stands for any route out; nothing is sent anywhere to find out.
    pf::IPAddress zero;
    zero.family = AF_INET;
    std::shared_ptr<pf::NetworkReachability> reachability =
        pf::NetworkReachability::withAddress(zero);
    pf::ReachabilityFlags flags = 0;
    // A failed query counts as offline, so no prompt is shown on this check.
    if (!reachability || !reachability->getFlags(&flags)) {
        pf::log("Error. Could not recover network reachability flags");
        return false;
    }
    bool reachable = (flags & pf::kReachabilityFlagsReachable) != 0;
    bool needsConnection = (flags & pf::kReachabilityFlagsConnectionRequired) != 0;
    bool transient = (flags & pf::kReachabilityFlagsTransientConnection) != 0;
    // Reachable with a connection still required gives false, unless the transient flag is set,
    // which is enough by itself.
    return (reachable && !needsConnection) || transient;
}

void VLRatePrompt::showRatingAlert() {
    // Two checks can each queue an alert before the first is answered; the second stops here.
    if (ratingAlert_ && ratingAlert_->isVisible()) {
        return;
    }
    std::string name = raterInfoString("CFBundleName");
    // The button order fixes the indexes that clickedButtonAtIndex switches on: the cancel button
    // is 0, rating is 1 and the reminder is 2.
    ratingAlert_ = std::make_shared<pf::ui::AlertView>(
        "Rate " + name,
        "If you enjoy using " + name +
            ", would you mind taking a moment to rate it? Thanks for your support!",
        this, "No, Thanks", std::vector<std::string>{"Rate " + name, "Remind me later"});
    ratingAlert_->show();
}

void VLRatePrompt::hideRatingAlert() {
    if (ratingAlert_ && ratingAlert_->isVisible()) {
        // No button has index -1, so if it reaches clickedButtonAtIndex it takes the default case
        // and records no answer.
        ratingAlert_->dismissWithClickedButtonIndex(-1, false);
    }
}

std::optional<std::string> VLRatePrompt::reviewURL() {
    // The identifier goes into the address as a decimal number, nothing else.
    std::optional<uint64_t> storeID = AboutSettings::appStoreID();
    if (!storeID) {
        return std::nullopt;
    }
    std::optional<std::string> configured =
        pf::UserDefaults::standard()->stringForKey(kReviewURLTemplateKey);
    // An empty template is treated like an absent one and falls back to the standard review page.
    if (!configured || configured->empty()) {
        return AboutSettings::reviewPageAddress(*storeID);
    }
    return AboutSettings::secureAddress(
        raterReplacingAll(*configured, "APP_ID", std::to_string(*storeID)));
}

bool VLRatePrompt::rateApp() {
    std::optional<std::string> address = reviewURL();
    pf::ui::Application& application = pf::ui::Application::shared();
    // The chain stops at the first failure, so a missing address is not dereferenced. The lock is
    // taken only afterwards, so that opening the page does not hold up a thread that is counting.
    bool opened = address && application.canOpenURL(*address) && application.openURL(*address);
    if (!opened) {
        pf::log("VLRatePrompt: nothing opened the store's review page");
    }
    std::lock_guard<std::mutex> hold(countersLock());
    std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::standard();
    if (opened) {
        defaults->setBool(kRatedCurrentVersion, true);
    } else {
        // A page that did not open is stored as a reminder request, so the prompt stays quiet for
        // kTimeBeforeReminding and can then return.
        defaults->setDouble(kReminderRequestDate, raterNowSince1970());
    }
    defaults->synchronize();
    return opened;
}

void VLRatePrompt::clickedButtonAtIndex(pf::ui::AlertView&, long index) {
    switch (index) {
        case 0: {
            std::lock_guard<std::mutex> hold(countersLock());
            std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::standard();
            // This holds until increment meets a different app version and clears the flag.
            defaults->setBool(kDeclinedToRate, true);
            defaults->synchronize();
            break;
        }
        case 1:
            // Called without the lock, because rateApp takes it.
            rateApp();
            break;
        case 2: {
            std::lock_guard<std::mutex> hold(countersLock());
            std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::standard();
            defaults->setDouble(kReminderRequestDate, raterNowSince1970());
            defaults->synchronize();
            break;
        }
        default:
            break;
    }
}
