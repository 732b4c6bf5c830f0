// SyncViewController: where the journal stays in step: nowhere, in the storage service's app
// folder, or in iCloud. One switch per service; turning one on while the other is on is
// refused; the storage-service link starts here and finishes when its answer comes back; a
// pending app-folder migration goes to the migration screen; iCloud moves go through the
// shell. Live counts, the sync folder and the last sync time follow the engines. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/ShellScreens.h"
#include "dropbox/Classes/DBConnectController.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewController.h"

class DropboxMigratorViewController;
class NavButton;
class VLNavigationController;

class SyncViewController : public pf::ui::TableViewController,
                           public ShellSyncSettings,
                           public DBLinkPresenter {
    struct Token {};

  public:
    static constexpr const char* kFooterMessage =
        "Vorlin for Mac is available for purchase on the Mac App Store.";
    static constexpr const char* kHUDImage = "hud-icon-dropbox.png";
    // After a link starts, the switch goes back off until the answer is handled.
    static constexpr double kLinkSwitchBackDelay = 1.0;
    static constexpr double kEnabledHUDDelay = 2.25;
    static constexpr double kDisabledHUDDelay = 0.75;
    enum Section : size_t { kiCloudSection = 0, kDropboxSection = 1 };

    // The screen, observing sync updates until it goes.
    static std::shared_ptr<SyncViewController> initWithStyle(pf::ui::TableViewStyle style);
    SyncViewController(Token, pf::ui::TableViewStyle style);
    ~SyncViewController() override;

    // Set once the screen offered a pending migration by itself, or a login answer failed:
    // from then on, for the whole process, it no longer offers the migration on appearing.
    static bool hasOfferedMigration();
    static void setHasOfferedMigration(bool offered);

    std::vector<std::string> linkItems;
    pf::DateFormatter syncFormat;
    std::shared_ptr<pf::ui::Label> syncMessage;
    // A login answer waiting for the screen to appear.
    std::optional<pf::URL> dropboxOpenURL;
    const std::shared_ptr<pf::ui::Switch>& iCloudSwitch() const { return iCloudSwitch_; }
    const std::shared_ptr<pf::ui::Switch>& dropboxSwitch() const { return dropboxSwitch_; }
    const std::shared_ptr<NavButton>& backButton() const { return backButton_; }
    const std::shared_ptr<NavButton>& doneButton() const { return doneButton_; }
    // The migration screen this screen presented last, while it lives.
    std::shared_ptr<DropboxMigratorViewController> presentedMigrator() const {
        return migrator_.lock();
    }
    // The login stack this screen presented last, while it lives.
    std::shared_ptr<VLNavigationController> presentedLogin() const { return login_.lock(); }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void handleBack();
    void handleDone();
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation) override {
        return true;
    }

    // The switches' value-changed actions.
    void toggleiCloud();
    void toggleDropbox();
    void enableDropbox();
    void disableDropbox();
    void enableiCloud();
    void disableiCloud();

    // Read from the application delegate each time.
    bool linkedToiCloud() const;
    bool linkedToDropbox() const;
    void updateButtons();

    void startObservingSyncUpdates();
    void stopObservingSyncUpdates();
    void syncUpdateNotification();

    void showAlertWithTitle(const std::string& title, const std::string& message);
    void showiCloudNotSupported();
    void showiCloudNotEnabled();
    void showDisableDropboxFirst();
    void showDisableiCloudFirst();

    // ShellSyncSettings
    void setDropboxOpenURL(const pf::URL& url) override { dropboxOpenURL = url; }
    // DBLinkPresenter
    void presentLoginController(std::shared_ptr<DBConnectController> login,
                                bool formSheet) override;

    // Table (SyncViewControllerRows.cpp).
    size_t numberOfSectionsInTableView(pf::ui::TableView&) override { return 2; }
    size_t numberOfRowsInSection(pf::ui::TableView&, size_t section) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, size_t section) override;
    std::string titleForFooterInSection(pf::ui::TableView&, size_t section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    void configureICloudOptionCell(pf::ui::TableViewCell& cell, pf::ui::IndexPath path);
    void configureDropBoxOptionCell(pf::ui::TableViewCell& cell, pf::ui::IndexPath path);
    // "Sync Now" takes no touch while the engine syncs.
    bool shouldHighlightRowAtIndexPath(pf::ui::TableView&, pf::ui::IndexPath path) override;
    std::optional<pf::ui::IndexPath> willSelectRowAtIndexPath(pf::ui::TableView&,
                                                              pf::ui::IndexPath path) override;
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;

  private:
    void construct();
    bool acceptsTouches(pf::ui::IndexPath path) const;
    void buildFooter();
    // What appearing does: finish a waiting login or offer a pending migration.
    void handleAppearance();
    void finishDropboxLogin(const pf::URL& answer);
    void presentMigrator();
    void showHUD(const std::string& title, double delay);

    std::shared_ptr<pf::ui::Switch> iCloudSwitch_, dropboxSwitch_;
    std::shared_ptr<NavButton> backButton_, doneButton_;
    std::shared_ptr<pf::NotificationObserver> syncObserver_;
    std::weak_ptr<DropboxMigratorViewController> migrator_;
    std::weak_ptr<VLNavigationController> login_;
};

// Binds the sync settings screen to the shell's factory.
void bindSyncSettings(ShellScreens::Bindings& bindings);
