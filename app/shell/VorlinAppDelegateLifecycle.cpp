// Becoming active, the background and the foreground, termination and reminders: the passcode
// gate, the start screen after a long absence, the welcome slides and the per-activation
// actions, and the bookkeeping of the last version that ran.
#include <algorithm>
#include <cmath>

#include "VLCore/Sync/DropboxAppFolderMigrator.h"
#include "VLCore/Sync/VLDropboxSync.h"
#include "app/settings/SettingsManager.h"
#include "app/settings/VorlinLocalNotification.h"
#include "app/shell/PasscodeViewController.h"
#include "app/shell/SplashView.h"
#include "app/shell/VorlinAppDelegate.h"
#include "app/shell/WelcomeViewController.h"
#include "capture/LocationManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/notifications/LocalNotificationScheduler.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "widgets/VLNavigationController.h"

namespace {

constexpr const char* kPreviousBundleVersion = "PreviousBundleVersion";
constexpr const char* kPreviousBundleString = "PreviousBundleString";
constexpr const char* kPrevStartupVersions = "prevStartupVersions";
// The older bookkeeping's entry for version 1.8.
constexpr const char* kLegacyVersion18 = "32";

std::vector<std::string> components(const std::string& version) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = version.find('.', start);
        parts.push_back(version.substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

bool isActive() {
    return pf::ui::Application::shared().applicationState() == pf::ui::ApplicationState::Active;
}

// Takes away what `presenter` shows, at once.
void dismissPresented(pf::ui::ViewController* presenter) {
    if (presenter && presenter->presentedViewController()) {
        presenter->dismissViewController(false);
    }
}

}  // namespace

// ---- becoming active ----

void VorlinAppDelegate::didBecomeActive() {
    if (gatePending_) {
        gatePending_ = false;
        settingsManager_ = std::make_shared<SettingsManager>();
        // An entry another program sent, still waiting in the editor for the person, is what
        // they come back to, as after a link that came while they were away.
        if (SettingsManager::isStartPageNeeded() && !launchedFromURL && !handedInEntryWaits()) {
            resetToStartScreen();
        }
        if (settingsManager_->isPasscodeRequired()) {
            holdURLsForPasscode();
            auto passcode = std::make_shared<PasscodeViewController>();
            passcode->setUnlockPasscode();
            if (pf::ui::ViewController* root = rootPresenter()) {
                // Over whatever is up, so that nothing of the journal shows around it; the
                // background's cover, kept while the passcode was due, makes way in this same
                // step, before anything is drawn.
                pf::ui::ViewController* top = root;
                while (top->presentedViewController()) {
                    top = top->presentedViewController();
                }
                if (dynamic_cast<SplashView*>(top) && top->presentingViewController()) {
                    pf::ui::ViewController* below = top->presentingViewController();
                    below->dismissViewController(false);
                    top = below;
                }
                top->presentViewController(passcode, false);
            }
            return;
        }
        releaseURLsAfterPasscode();
    }
    if (passcodeHoldsURLs_) {
        // The focus came back to the unlock screen: the gate is not passed yet.
        return;
    }
    checkNewVersionInstall(false);
}

void VorlinAppDelegate::resetToStartScreen() {
    std::shared_ptr<pf::ui::NavigationController> navigation = navigationController_;
    if (!navigation) {
        return;
    }
    if (pf::Error unwritten; !writeShownEditors(&unwritten)) {
        // The start screen would take the editor and the text it could not write with it.
        pf::log("Shell: the editor stays instead of the start screen: %s",
                unwritten.debugDescription().c_str());
        return;
    }
    navigation->popToRootViewController(false);
    if (auto* home = dynamic_cast<ShellHomeScreen*>(navigation->topViewController())) {
        home->setStartupScreen();
    }
}

void VorlinAppDelegate::holdURLsWhilePasscodeDue() {
    if (SettingsManager().isPasscodeRequired()) {
        holdURLsForPasscode();
    }
}

void VorlinAppDelegate::holdURLsForPasscode() {
    if (!passcodeHoldsURLs_) {
        passcodeHoldsURLs_ = true;
        urlQueue_.hold();
    }
}

void VorlinAppDelegate::releaseURLsAfterPasscode() {
    if (passcodeHoldsURLs_) {
        passcodeHoldsURLs_ = false;
        // What waited runs now, in order; a move of the journal may still hold the queue.
        urlQueue_.release();
    }
}

void VorlinAppDelegate::checkNewVersionInstall(bool dismiss) {
    // Called with dismiss by a right passcode only: the unlock screen goes.
    const bool unlocking = dismiss && passcodeHoldsURLs_;
    if (dismiss) {
        dismissPresented(rootPresenter());
    }
    if (unlocking) {
        passcodeHoldsURLs_ = false;
    }
    if (shouldShowWelcomeScreen()) {
        showWelcomeScreensWithAnimation(false, true);
    } else {
        finishLaunchBehavior();
    }
    if (unlocking) {
        // What waited runs now, in order, after the activation's own screens.
        urlQueue_.release();
    }
}

// ---- welcome slides ----

void VorlinAppDelegate::showWelcomeScreensWithAnimation(bool animated, bool slide) {
    const bool pad = pf::ui::Device::isPad();
    pf::ui::ViewController* root = rootPresenter();
    if (!root) {
        return;
    }
    pf::ui::ViewController* presented = root->presentedViewController();
    // Never a second set of slides over the first.
    if (pad) {
        auto* wrapped = dynamic_cast<VLNavigationController*>(presented);
        if (wrapped && dynamic_cast<WelcomeViewController*>(wrapped->topViewController())) {
            return;
        }
    } else if (dynamic_cast<WelcomeViewController*>(presented)) {
        return;
    }
    auto welcome = std::make_shared<WelcomeViewController>(pad ? false : slide);
    std::weak_ptr<const void> alive = livenessToken();
    welcome->setFinishAction([this, alive] {
        if (!alive.expired()) {
            finishLaunchBehavior();
        }
    });
    std::shared_ptr<pf::ui::ViewController> shown = welcome;
    if (pad) {
        // The bar is hidden before the slides go in, so that they are laid out without it.
        auto navigation = std::make_shared<VLNavigationController>();
        navigation->setNavigationBarHidden(true, false);
        navigation->pushViewController(welcome, false);
        navigation->modalPresentationStyle = pf::ui::ModalPresentationStyle::FormSheet;
        navigation->modalTransitionStyle = pf::ui::ModalTransitionStyle::CoverVertical;
        shown = navigation;
    }
    (presented ? presented : root)->presentViewController(shown, animated);
}

// ---- the per-activation actions ----

void VorlinAppDelegate::finishLaunchBehavior() {
    pf::ui::Application::shared().setApplicationIconBadgeNumber(0);
    if (launchedFromNotification) {
        // Acted on once: a later activation without a new reminder opens nothing.
        launchedFromNotification = false;
        addEntry(std::nullopt);
    } else {
        showLatestEntryOnTablet();
    }
    if (isFirstLaunchWithiCloudSupport()) {
        handleFirstiCloudLaunch();
    }
    if (isInitialLaunch && SettingsManager::shouldAutoGeoTag()) {
        LocationManager::sharedManager().start();
    }
    invokeFirstLaunchMethod();
    if (isInitialLaunch && DropboxAppFolderMigrator::needsMigration()) {
        loadSyncSettings();
    }
    isInitialLaunch = false;
}

// ---- version bookkeeping ----

bool VorlinAppDelegate::isNewInstall() const {
    auto defaults = pf::UserDefaults::standard();
    return !defaults->contains(kPreviousBundleVersion) &&
           !defaults->contains(kPreviousBundleString) && !defaults->contains(kPrevStartupVersions);
}

bool VorlinAppDelegate::isNewVersion() const {
    std::optional<std::string> previous =
        pf::UserDefaults::standard()->stringForKey(kPreviousBundleVersion);
    return !previous || *previous != pf::Bundle::main().version();
}

bool VorlinAppDelegate::isNewMajorVersion() const {
    auto defaults = pf::UserDefaults::standard();
    std::optional<std::string> previous = defaults->stringForKey(kPreviousBundleString);
    if (!previous) {
        std::optional<std::vector<std::string>> older =
            defaults->stringArrayForKey(kPrevStartupVersions);
        if (!older || std::find(older->begin(), older->end(), kLegacyVersion18) == older->end()) {
            return true;
        }
        previous = "1.8";
    }
    std::string current = pf::Bundle::main().shortVersionString();
    if (current.empty()) {
        return true;
    }
    std::vector<std::string> was = components(*previous);
    std::vector<std::string> now = components(current);
    if (was.size() < 2 || now.size() < 2) {
        return true;
    }
    return was[0] != now[0] || was[1] != now[1];
}

void VorlinAppDelegate::updatePreviousVersion() {
    auto defaults = pf::UserDefaults::standard();
    defaults->setObject(kPreviousBundleVersion, pf::Value(pf::Bundle::main().version()));
    defaults->setObject(kPreviousBundleString, pf::Value(pf::Bundle::main().shortVersionString()));
    defaults->removeObject(kPrevStartupVersions);
}

void VorlinAppDelegate::invokeFirstLaunchMethod() {
    if (isNewInstall()) {
        double minutes = std::round(pf::Date::now().timeIntervalSinceReferenceDate() / 60);
        pf::Date at(minutes * 60);
        if (!SettingsManager::setLocalNotifications(
                {VorlinLocalNotification(at, pf::kCalendarUnitWeek)})) {
            pf::log("Shell: the first reminder could not be scheduled");
        }
    }
    updatePreviousVersion();
    pf::Error error;
    if (!pf::UserDefaults::standard()->synchronize(&error)) {
        pf::log("Shell: the settings were not written: %s", error.debugDescription().c_str());
    }
}

// ---- the background, the foreground and the end ----

void VorlinAppDelegate::didEnterBackground() {
    launchedFromNotification = false;
    launchedFromURL = false;
    if (settingsManager_) {
        settingsManager_->setExitTime();
    }
    settingsManager_ = nullptr;
    gatePending_ = true;
    if (!SettingsManager::isPasscodeSet()) {
        return;
    }
    // From now on the passcode may fall due: what arrives waits for the next activation.
    holdURLsForPasscode();
    if (pf::ui::ViewController* root = rootPresenter()) {
        dismissPresented(root);
        root->presentViewController(std::make_shared<SplashView>(), false);
    }
}

void VorlinAppDelegate::willEnterForeground() {
    // The cover and any open sheet go; the gate decides what comes next. While a passcode is
    // due the cover stays until the passcode screen takes its place.
    if (!SettingsManager().isPasscodeRequired()) {
        dismissPresented(navigationController_.get());
        if (pf::ui::Device::isPad()) {
            dismissPresented(splitViewController_.get());
        }
    }
    if (screens_.bindings().ratingPromptEnteredForeground) {
        screens_.bindings().ratingPromptEnteredForeground(true);
    }
    if (std::shared_ptr<VLDropboxSync> dropbox = dropboxSync_) {
        dropbox->performSync();
    }
}

void VorlinAppDelegate::willTerminate() {
    if (settingsManager_) {
        settingsManager_->setExitTime();
    }
}

// ---- reminders ----

void VorlinAppDelegate::didReceiveLocalNotification(const pf::Value& /*notification*/) {
    launchedFromNotification = !isActive();
    pf::ui::Application::shared().setApplicationIconBadgeNumber(0);
}

void VorlinAppDelegate::didReceiveLocalNotification(const pf::LocalNotification& notification) {
    if (isActive()) {
        pf::ui::Application::shared().deliverLocalNotification(
            pf::Value(notification.dictionary()));
    }
}

void VorlinAppDelegate::listenForReminders() {
    std::shared_ptr<pf::LocalNotificationScheduler> scheduler =
        pf::LocalNotificationScheduler::shared();
    if (std::shared_ptr<pf::LocalNotificationScheduler> before = reminderScheduler_.lock();
        before && before != scheduler) {
        before->setReceiver(nullptr);
    }
    scheduler->setReceiver(this);
    reminderScheduler_ = scheduler;
}
