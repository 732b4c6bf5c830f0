// DropboxAppFolderMigrator: learns once whether the user was linked through the legacy
// full-access registration, and leads such a user through linking the application-folder
// registration. The screen's views, alert and interface files belong to the interface layer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dropbox/Classes/DBConnectController.h"
#include "platform/foundation/Error.h"

class DBSession;

// What the migration screen's views do; links start from it.
class DropboxMigratorScreen : public DBLinkPresenter {
  public:
    enum class View { Introduction = 0, Error = 1, Success = 2 };
    virtual void hideProgressOverlay() = 0;
    virtual void setViewHidden(View view, bool hidden) = 0;
    virtual void setErrorText(const std::string& text) = 0;
    virtual void showAlert(const std::string& title, const std::string& message,
                           const std::string& button) = 0;
    // Dismisses the screen, animated, then runs `completion`.
    virtual void dismiss(std::function<void()> completion) = 0;
};

inline constexpr const char* kNeedsDropboxAppFolderMigration = "NeedsDropboxAppFolderMigration";

class DropboxAppFolderMigrator {
  public:
    // Stores, the first time only, whether the legacy registration is linked.
    static void doImportantStuffBeforeOtherDropboxCodeRuns();
    static bool needsMigration();
    static void clearMigrationSettings();
    // Reads the stored credentials only: making a legacy session would delete the
    // application-folder tokens.
    static bool legacyRegistrationIsLinked();

    DropboxAppFolderMigrator(std::string nibName, std::function<void()> completionHandler);

    const std::string& nibName() const { return nibName_; }
    // Not owned.
    void setScreen(DropboxMigratorScreen* screen) { screen_ = screen; }

    void viewDidLoad();
    // A new session of the application-folder registration.
    std::shared_ptr<DBSession> appFolderSession() const;
    void startMigration();
    // Button actions.
    void link();
    void later();
    void close();
    // The application-folder link exists: switch to it and forget the legacy settings.
    void handleCompletion();
    void handleDropboxError(const pf::Error& error);
    // 0 introduction, 1 error, 2 success; anything else hides all three.
    void showView(int view);

  private:
    void dismissAndComplete();

    std::string nibName_;
    std::function<void()> completionHandler_;
    DropboxMigratorScreen* screen_ = nullptr;
};
