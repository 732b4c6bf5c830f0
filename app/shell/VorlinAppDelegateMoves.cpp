// Moving the journal into iCloud and back: tear the data model down, merge the package into
// its new place under the progress overlay, and set the data model up again. The merge never
// deletes, so a package the journal leaves is set aside: left where a package search finds it,
// a later move back would merge into it and bring back entries deleted meanwhile.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "VLCore/Model/JournalFileWrangler.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Sync/CloudUtils.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "widgets/BlockButtonItem.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMoveHUDImage = "hud-icon-icloud.png";
constexpr double kSecondsFrom1970To2001 = 978307200;
constexpr const char* kShowniCloudPrompt = "ShowniCloudPrompt";

// The format's one "%@" filled with the text.
std::string fillIn(std::string format, const std::string& text) {
    if (size_t at = format.find("%@"); at != std::string::npos) {
        format.replace(at, 2, text);
    }
    return format;
}

struct MoveTexts {
    const char* title;
    const char* doneTitle;
    const char* doneSubtitle;
    double doneDelay;
};

MoveTexts moveTexts(bool intoiCloud) {
    if (intoiCloud) {
        return {"Enabling iCloud", "iCloud Enabled", "Syncing in background", 2.25};
    }
    return {"Disabling iCloud", "iCloud Disabled", "", 2.0};
}

// "2026-12-14 08.30.05" in UTC, for the set-aside package's name.
std::string setAsideStamp() {
    auto seconds =
        std::time_t(pf::Date::now().timeIntervalSinceReferenceDate() + kSecondsFrom1970To2001);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &parts);
    return text;
}

}  // namespace

std::string VorlinAppDelegate::setAsideDirectory() const {
    return pf::Container::current()->applicationSupportPath() + "/Set Aside Journals";
}

bool VorlinAppDelegate::setPackageAside(const pf::URL& url) {
    std::error_code ec;
    if (!fs::exists(url.path(), ec)) {
        return true;
    }
    std::string folder = setAsideDirectory();
    fs::create_directories(folder, ec);
    std::string stem = fs::path(url.path()).stem().string();
    std::string base = folder + "/" + stem + " " + setAsideStamp();
    std::string aside = base + ".vorlin";
    for (int n = 2; fs::exists(aside, ec); ++n) {
        aside = base + " " + std::to_string(n) + ".vorlin";
    }
    fs::rename(url.path(), aside, ec);
    if (ec) {
        pf::log("Shell: the journal at %s could not be set aside: %s", url.path().c_str(),
                ec.message().c_str());
        return false;
    }
    pf::log("Shell: the journal the move left is set aside as %s", aside.c_str());
    return true;
}

std::string VorlinAppDelegate::moveProgressSubtitle(unsigned done, unsigned total) {
    if (done == total) {
        return "Finishing up...";
    }
    double fraction = total == 0 ? 0 : double(done) / double(total);
    char subtitle[48];
    std::snprintf(subtitle, sizeof subtitle, "%d%% complete", int(fraction * 100));
    return subtitle;
}

void VorlinAppDelegate::showMoveProgress(unsigned done, unsigned total) {
    if (!hudManager_) {
        return;
    }
    hudManager_->setTitle(std::nullopt, moveProgressSubtitle(done, total));
    if (done != total) {
        hudManager_->setProgress(total == 0 ? 0.0f : float(double(done) / double(total)));
        return;
    }
    hudManager_->setProgress(1.0f);
    // Drawn now: setting the data model up again keeps the main thread busy.
    if (window_) {
        window_->paintNow();
    }
}

void VorlinAppDelegate::moveJournalToiCloudWithCompletionHandler(MoveCompletionHandler handler) {
    moveJournal(true, std::move(handler));
}

void VorlinAppDelegate::moveJournalFromiCloudWithCompletionHandler(MoveCompletionHandler handler) {
    moveJournal(false, std::move(handler));
}

void VorlinAppDelegate::moveJournal(bool intoiCloud, MoveCompletionHandler handler) {
    auto refuse = [&](const std::string& why) {
        pf::log("Shell: the journal stays where it is: %s", why.c_str());
        pf::Error error(pf::kCocoaErrorDomain, pf::kFileWriteUnknownError, why);
        if (handler) {
            handler(&error);
        }
    };
    if (movingJournal_) {
        refuse("a move is already running");
        return;
    }
    std::optional<pf::URL> source = SettingsManager::journalPackageURL();
    if (!source && journalFile_) {
        source = journalFile_->packageURL();
    }
    std::optional<pf::URL> folder = intoiCloud
                                        ? ubiquityDocumentsDirectory()
                                        : pf::URL::fileURL(applicationDocumentsDirectory(), true);
    if (!source || !folder) {
        refuse(source ? "iCloud is not available" : "no journal is open");
        return;
    }
    pf::URL target =
        folder->appendingPathComponent(intoiCloud ? "Journal_vorlin" : "Journal.vorlin", true);
    if (target.path() == source->path()) {
        refuse("the journal already lives there");
        return;
    }

    // What the editors hold goes into the journal where it is now, before any screen that
    // holds it is replaced: a move that cannot keep it does not start.
    if (pf::Error unwritten; !writeShownEditors(&unwritten)) {
        refuse("an entry being written could not be saved");
        std::string cause = unwritten.localizedDescription;
        if (!unwritten.failureReason.empty()) {
            cause += " " + unwritten.failureReason;
        }
        tellMoveRefused(intoiCloud,
                        pf::Error(unwritten.domain, unwritten.code,
                                  "The entry being written could not be saved.", cause));
        return;
    }
    movedPaneEntry_ = paneEditorEntry();
    movingJournal_ = true;
    urlQueue_.hold();
    tearDownDataModel();
    const MoveTexts texts = moveTexts(intoiCloud);
    if (hudManager_) {
        // At once, without a fade: the tear-down just held the main thread, and the overlay
        // must cover the window before anything can reach the closed index.
        hudManager_->showDeterminateHudWithView(window_.get(), std::string(texts.title),
                                                std::string("Preparing..."), false);
        hudManager_->setProgress(0);
    }
    if (!intoiCloud && !setPackageAside(target)) {
        // Merging into a stale local copy would bring back what was deleted in iCloud.
        // Nothing was merged, so there is nothing to continue with: the journal stays.
        pf::Error error(pf::kCocoaErrorDomain, pf::kFileWriteUnknownError,
                        "The local journal could not be set aside.");
        if (hudManager_) {
            hudManager_->hideHudAfterDelay(0);
        }
        endMove(&error, handler);
        return;
    }
    // Held before the merge writes into it: a package another copy reaches at the new place
    // (a link, a bind mount) is that copy's, and one made there is this copy's from now on.
    // One that cannot be made is the merge's to tell, as any failure of it.
    std::error_code ec;
    if (!fs::exists(target.path(), ec)) {
        VLJournalPackageFile::initWithURL(target, true);
    }
    if (pf::Error held; !holdPackage(target, &held)) {
        pf::log("Shell: the journal stays where it is: %s",
                pf::escapeControlBytes(held.localizedDescription).c_str());
        if (hudManager_) {
            hudManager_->hideHudAfterDelay(0);
        }
        endMove(&held, handler);
        tellMoveRefused(intoiCloud, held);
        return;
    }
    std::weak_ptr<const void> alive = livenessToken();
    auto progress = [this, alive](unsigned done, unsigned total) {
        if (!alive.expired()) {
            showMoveProgress(done, total);
        }
    };
    pf::URL from = *source;
    JournalFileWrangler::mergeJournalAtURL(
        from, target, progress,
        [this, alive, intoiCloud, from, target, handler](const pf::Error* error) {
            if (!alive.expired()) {
                finishMove(intoiCloud, from, target, error, handler);
            }
        });
}

void VorlinAppDelegate::tellMoveRefused(bool intoiCloud, const pf::Error& error) {
    // Said, as a failed merge is: the switch that asked for the move only turns back.
    const pf::Bundle& bundle = pf::Bundle::main();
    std::string told = error.localizedDescription;
    if (!error.failureReason.empty()) {
        told += " " + error.failureReason;
    }
    presentErrorWithTitle(
        bundle.localizedString(intoiCloud ? "iCloud Enable Failed" : "iCloud Disable Failed"),
        fillIn(
            bundle.localizedString(
                intoiCloud ? "The journal could not be copied to iCloud because of this error: %@"
                           : "An error occurred copying the journal from iCloud: %@"),
            told));
}

void VorlinAppDelegate::finishMove(bool intoiCloud, const pf::URL& source, const pf::URL& target,
                                   const pf::Error* error, const MoveCompletionHandler& handler) {
    if (error) {
        pf::log("Shell: the journal could not be moved: %s", error->debugDescription().c_str());
        // Gone before the alert shows: nothing may stay drawn over the question.
        if (hudManager_) {
            if (std::shared_ptr<ProgressHUD> shown = hudManager_->HUD()) {
                shown->hide(false);
            }
            hudManager_->hideHudAfterDelay(0);
        }
        showMoveFailedAlert(intoiCloud, source, target, *error, handler);
        return;
    }
    SettingsManager::setJournalPackageURL(target);
    if (intoiCloud) {
        setPackageAside(source);
    }
    const MoveTexts texts = moveTexts(intoiCloud);
    endMove(nullptr, handler, [this, texts] {
        if (hudManager_) {
            hudManager_->showImageHudWithView(window_.get(), kMoveHUDImage, texts.doneDelay,
                                              std::string(texts.doneTitle),
                                              std::string(texts.doneSubtitle));
        }
    });
}

void VorlinAppDelegate::showMoveFailedAlert(bool intoiCloud, const pf::URL& source,
                                            const pf::URL& target, const pf::Error& error,
                                            const MoveCompletionHandler& handler) {
    const pf::Bundle& bundle = pf::Bundle::main();
    std::string title =
        bundle.localizedString(intoiCloud ? "iCloud Enable Failed" : "iCloud Disable Failed");
    std::string format = bundle.localizedString(
        intoiCloud ? "The journal could not be copied to iCloud because of this error: %@"
                   : "An error occurred copying the journal from iCloud: %@");
    std::string message = fillIn(format, error.localizedDescription);

    std::weak_ptr<const void> alive = livenessToken();
    auto cancel = BlockButtonItem::itemWithLabel("Cancel");
    cancel->action = [this, alive, error, handler] {
        if (!alive.expired()) {
            endMove(&error, handler);
        }
    };
    auto proceed = BlockButtonItem::itemWithLabel("Continue Anyway");
    proceed->action = [this, alive, intoiCloud, source, target, handler] {
        if (alive.expired()) {
            return;
        }
        // Whatever reached the new place is now the journal: the old one is set aside as
        // after a merge that went well, so that no later move merges into it.
        SettingsManager::setJournalPackageURL(target);
        if (intoiCloud) {
            setPackageAside(source);
        }
        endMove(nullptr, handler);
    };
    AlertViewBlocks::initWithTitle(title, message, cancel, {proceed})->show();
}

void VorlinAppDelegate::endMove(const pf::Error* error, const MoveCompletionHandler& handler,
                                const std::function<void()>& afterSetUp) {
    setupDataModel();
    // Typed while the journal moved: written where the journal is now, before the screens go.
    if (pf::Error unwritten; !writeShownEditors(&unwritten)) {
        displayErrorAlert(unwritten);
    }
    // An entry handed in by a link and not yet acted on is written by no move: it waits again,
    // in an editor over the renewed screens, for the person to keep it where the journal is now.
    std::shared_ptr<VLJournalEntryFile> waiting = waitingEditorEntry();
    renewMainScreens();
    movedPaneEntry_.clear();
    if (waiting && journalIndex_) {
        if (pf::ui::Device::isPad()) {
            openOnTablet(waiting, true, false);
        } else {
            openOnPhone(waiting, std::nullopt, true, false);
        }
    }
    if (afterSetUp) {
        afterSetUp();
    }
    movingJournal_ = false;
    // Kept copies: the handler may start the next move, and URLs run below may too.
    MoveCompletionHandler done = handler;
    std::optional<pf::Error> why = error ? std::optional<pf::Error>(*error) : std::nullopt;
    urlQueue_.release();
    if (done) {
        done(why ? &*why : nullptr);
    }
}

void VorlinAppDelegate::renewMainScreens() {
    if (navigationController_) {
        if (std::shared_ptr<pf::ui::ViewController> home = screens_.makeHomeScreen()) {
            navigationController_->setViewControllers({home}, false);
        }
    }
    if (splitViewController_ && navigationController_) {
        if (std::shared_ptr<pf::ui::ViewController> pane = screens_.makeDetailPane()) {
            splitViewController_->setViewControllers({navigationController_, pane});
            if (auto* role = ShellScreens::role<ShellDetailPane>(pane.get(), "showLatestEntry")) {
                if (std::shared_ptr<VLEntry> edited =
                        rowForMovedEntry(std::exchange(movedPaneEntry_, {}))) {
                    role->setEntry(std::move(edited));
                } else {
                    role->showLatestEntry(false);
                }
            }
        }
    }
}

// ---- the first launch with iCloud support ----

bool VorlinAppDelegate::isFirstLaunchWithiCloudSupport() {
    if (!CloudUtils::iCloudIsSupported()) {
        return false;
    }
    std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::standard();
    if (defaults->boolForKey(kShowniCloudPrompt)) {
        return false;
    }
    defaults->setBool(kShowniCloudPrompt, true);
    return true;
}

void VorlinAppDelegate::handleFirstiCloudLaunch() {
    if ((journalFile_ && journalFile_->isUbiquitous()) || dropboxSync_) {
        return;
    }
    if (CloudUtils::iCloudIsEnabled()) {
        std::weak_ptr<const void> alive = livenessToken();
        pf::DispatchQueue::main()->after(0, [this, alive] {
            if (!alive.expired()) {
                useiCloudForFirstTime();
            }
        });
        return;
    }
    const pf::Bundle& bundle = pf::Bundle::main();
    std::make_shared<pf::ui::AlertView>(
        bundle.localizedString("iCloud Not Enabled"),
        bundle.localizedString("Vorlin now supports iCloud!\n\nEnable iCloud and Documents and "
                               "Data storage in your Settings to gain access to this feature."),
        nullptr, bundle.localizedString("OK"))
        ->show();
}

void VorlinAppDelegate::useiCloudForFirstTime() {
    moveJournalToiCloudWithCompletionHandler(nullptr);
}

void VorlinAppDelegate::showMovetoiCloudFailed(const std::string& errorText) {
    const pf::Bundle& bundle = pf::Bundle::main();
    presentErrorWithTitle(
        bundle.localizedString("Move to iCloud Failed"),
        fillIn(bundle.localizedString(
                   "The journal could not be moved to iCloud because of this error: %@"),
               errorText));
}
