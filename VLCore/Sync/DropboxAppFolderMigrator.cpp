// The app-folder migration: the launch probe, its settings and the migration screen's decisions.
#include "VLCore/Sync/DropboxAppFolderMigrator.h"

#include "VLCore/Sync/DropboxRegistration.h"
#include "dropbox/Classes/DBKeychain.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/foundation/UserDefaults.h"

namespace {

bool hasString(const pf::Value& dictionary, const char* key) {
    return dictionary[key].string() != nullptr;
}

// Both halves of the pair are needed; a token without its secret does not count as linked.
bool hasTokens(const pf::Value& dictionary) {
    return hasString(dictionary, kOAuthKitCredentialAccessToken) &&
           hasString(dictionary, kOAuthKitCredentialAccessTokenSecret);
}

// Whether a list of user dictionaries holds one the session would take.
bool hasUser(const pf::Value& users) {
    const pf::Value::Array* list = users.array();
    if (!list) {
        return false;
    }
    for (const pf::Value& user : *list) {
        // One complete user is enough; incomplete entries before it are passed over.
        if (hasString(user, "kDBDropboxUserId") && hasTokens(user)) {
            return true;
        }
    }
    return false;
}

// Ties saved credentials to one registration, so those stored for a different app key do not pass
// as legacy ones.
bool forKey(const pf::Value& dictionary, const std::string& appKey) {
    const std::string* key = dictionary[kOAuthKitCredentialConsumerKey].string();
    return key && *key == appKey;
}

}  // namespace

// Checks two user-defaults entries and then the keychain, stopping at the first that holds usable
// tokens for the legacy app key. A defaults entry that does not fit only moves the search on,
// while the keychain's answer is final. Credentials are only read here, not changed.
bool DropboxAppFolderMigrator::legacyRegistrationIsLinked() {
    const std::string appKey = DropboxRegistration::legacy().appKey;
    auto defaults = pf::UserDefaults::standard();
    // This entry has its tokens at the top level; the next one has them inside a list of users.
    if (auto saved = defaults->object("kDBDropboxSavedCredentialsKey");
        saved && forKey(*saved, appKey) && hasTokens(*saved)) {
        return true;
    }
    if (auto saved = defaults->object("kDBDropboxSavedCredentials");
        saved && forKey(*saved, appKey) && hasUser((*saved)["kDBDropboxUserCredentials"])) {
        return true;
    }
    std::optional<pf::Value::Dictionary> stored = DBKeychain::credentials();
    if (!stored) {
        return false;
    }
    pf::Value credentials(std::move(*stored));
    if (!forKey(credentials, appKey)) {
        return false;
    }
    // Version 1 credentials carry a single token pair at the top level; others are searched as a
    // user list.
    if (credentials["DBCredentialVersion"].integer() == 1) {
        return hasTokens(credentials);
    }
    return hasUser(credentials["kDBDropboxUserCredentials"]);
}

// Probes once and stores the answer, yes or no, for later launches. The probe sees the credentials
// as they are at that moment, so it has to come before code that could change them.
void DropboxAppFolderMigrator::doImportantStuffBeforeOtherDropboxCodeRuns() {
    auto defaults = pf::UserDefaults::standard();
    // Tests for presence, not for true: a stored false means the question is already settled.
    if (defaults->contains(kNeedsDropboxAppFolderMigration)) {
        return;
    }
    defaults->setBool(kNeedsDropboxAppFolderMigration, legacyRegistrationIsLinked());
    defaults->synchronize();
}

bool DropboxAppFolderMigrator::needsMigration() {
    return pf::UserDefaults::standard()->boolForKey(kNeedsDropboxAppFolderMigration);
}

void DropboxAppFolderMigrator::clearMigrationSettings() {
    auto defaults = pf::UserDefaults::standard();
    defaults->removeObject("remoteEntriesPath");
    defaults->removeObject("DropboxFullAccessTokens");
    defaults->removeObject("DropboxAppFolderAccessTokens");
    // Set to false, not removed: with the key gone, the next launch would probe again and could
    // ask for the migration anew if legacy credentials are still stored.
    defaults->setBool(kNeedsDropboxAppFolderMigration, false);
    defaults->synchronize();
}

DropboxAppFolderMigrator::DropboxAppFolderMigrator(std::string nibName,
                                                   std::function<void()> completionHandler)
    : nibName_(std::move(nibName)), completionHandler_(std::move(completionHandler)) {}

void DropboxAppFolderMigrator::viewDidLoad() {
    showView(0);
    // An app folder that is already linked needs no tap from the user: startMigration() goes
    // straight to the success view.
    if (appFolderSession()->isLinked()) {
        startMigration();
    }
}

std::shared_ptr<DBSession> DropboxAppFolderMigrator::appFolderSession() const {
    return DropboxRegistration::appFolder().makeSession();
}

void DropboxAppFolderMigrator::startMigration() {
    auto session = appFolderSession();
    if (session->isLinked()) {
        handleCompletion();
        return;
    }
    // Shared before linking begins, so code that asks for the shared session meanwhile gets the
    // one being linked.
    DBSession::setSharedSession(session);
    session->linkFromController(screen_);
}

// Unlike startMigration(), this starts linking without first asking whether the session is linked.
void DropboxAppFolderMigrator::link() {
    auto session = appFolderSession();
    DBSession::setSharedSession(session);
    session->linkFromController(screen_);
}

// The migration flag stays set, so needsMigration() goes on answering as before.
void DropboxAppFolderMigrator::later() {
    if (screen_) {
        screen_->showAlert("Dropbox sync disabled",
                           "We can't sync with Dropbox until your journal is moved. Enable "
                           "Dropbox sync in Settings when you are ready to move it.",
                           "Ok");
    }
    dismissAndComplete();
}

void DropboxAppFolderMigrator::close() {
    dismissAndComplete();
}

void DropboxAppFolderMigrator::dismissAndComplete() {
    // Copied and captured by value, so the dismissal callback does not depend on this object still
    // existing.
    auto completion = completionHandler_;
    // With no screen there is nothing to wait for, and the completion runs at once.
    if (!screen_) {
        if (completion) {
            completion();
        }
        return;
    }
    screen_->dismiss([completion] {
        if (completion) {
            completion();
        }
    });
}

// Only records success and shows it; the completion handler waits until the screen is dismissed,
// as in close().
void DropboxAppFolderMigrator::handleCompletion() {
    DBSession::setSharedSession(appFolderSession());
    clearMigrationSettings();
    showView(2);
}

// The settings are left alone, so the migration remains due after an error.
void DropboxAppFolderMigrator::handleDropboxError(const pf::Error& error) {
    if (screen_) {
        screen_->setErrorText("Error code:" + std::to_string(error.code) + "\n" +
                              error.localizedDescription);
    }
    showView(1);
}

// 0 is the introduction, 1 the error and 2 the success view, which the cast below needs the View
// enumerators to match. All three are hidden first so that one at most is visible; a number
// outside 0 to 2 leaves them all hidden.
void DropboxAppFolderMigrator::showView(int view) {
    if (!screen_) {
        return;
    }
    screen_->hideProgressOverlay();
    using View = DropboxMigratorScreen::View;
    for (View v : {View::Introduction, View::Error, View::Success}) {
        screen_->setViewHidden(v, true);
    }
    if (view >= 0 && view <= 2) {
        screen_->setViewHidden(static_cast<View>(view), false);
    }
}
