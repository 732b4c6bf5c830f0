// Moving the journal into iCloud and back: tear the data model down, merge the package into
// its new place under the progress overlay, and set the data model up again. The merge never
// deletes, so a package the journal leaves is set aside: left where a package search finds it,
// a later move back would merge into it and bring back entries deleted meanwhile.
#include <ctime>
#include <filesystem>
#include <system_error>

#include "VLCore/Model/JournalFileWrangler.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMoveHUDImage = "hud-icon-icloud.png";
constexpr double kSecondsFrom1970To2001 = 978307200;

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
    std::optional<pf::URL> source = SettingsManager::packageURL();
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

    movingJournal_ = true;
    urlQueue_.hold();
    tearDownDataModel();
    const MoveTexts texts = moveTexts(intoiCloud);
    if (hudManager_) {
        hudManager_->showDeterminateHudWithView(window_.get(), std::string(texts.title),
                                                std::string("Preparing..."));
        hudManager_->setProgress(0);
    }
    if (!intoiCloud && !setPackageAside(target)) {
        // Merging into a stale local copy would bring back what was deleted in iCloud.
        pf::Error error(pf::kCocoaErrorDomain, pf::kFileWriteUnknownError,
                        "The local journal could not be set aside.");
        finishMove(intoiCloud, *source, target, &error, handler);
        return;
    }
    std::weak_ptr<const void> alive = livenessToken();
    auto progress = [this, alive](unsigned done, unsigned total) {
        if (alive.expired() || !hudManager_) {
            return;
        }
        if (done == total) {
            hudManager_->setTitle(std::nullopt, std::string("Finishing up..."));
            hudManager_->setProgress(1.0f);
            return;
        }
        double fraction = total == 0 ? 0 : double(done) / double(total);
        char subtitle[48];
        std::snprintf(subtitle, sizeof subtitle, "%d%% complete", int(fraction * 100));
        hudManager_->setTitle(std::nullopt, std::string(subtitle));
        hudManager_->setProgress(float(fraction));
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

void VorlinAppDelegate::finishMove(bool intoiCloud, const pf::URL& source, const pf::URL& target,
                                   const pf::Error* error, const MoveCompletionHandler& handler) {
    const MoveTexts texts = moveTexts(intoiCloud);
    if (error) {
        pf::log("Shell: the journal could not be moved: %s", error->debugDescription().c_str());
        if (hudManager_) {
            hudManager_->hideHudAfterDelay(0);
        }
        // The remembered package is still the old one.
        setupDataModel();
    } else {
        SettingsManager::setPackageURL(target);
        if (intoiCloud) {
            setPackageAside(source);
        }
        setupDataModel();
        if (hudManager_) {
            hudManager_->showImageHudWithView(window_.get(), kMoveHUDImage, texts.doneDelay,
                                              std::string(texts.doneTitle),
                                              std::string(texts.doneSubtitle));
        }
    }
    movingJournal_ = false;
    urlQueue_.release();
    if (handler) {
        handler(error);
    }
}
