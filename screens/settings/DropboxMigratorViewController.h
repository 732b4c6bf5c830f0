// DropboxMigratorViewController: the screen that moves a user of the old full-access
// registration to the app-folder one: an introduction with "Link Dropbox" and "Later", an
// error text, and a success view with "Close". Its completion runs once when it goes, however
// it goes (its own buttons, or a presenter dismissing it).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "VLCore/Sync/DropboxAppFolderMigrator.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

class DropboxMigratorViewController : public pf::ui::ViewController, public DropboxMigratorScreen {
  public:
    static constexpr const char* kPhoneLayout = "DropboxMigratorView";
    static constexpr const char* kPadLayout = "DropboxMigratorViewPad";

    // `nibName` names the layout (kPhoneLayout or kPadLayout).
    DropboxMigratorViewController(const std::string& nibName,
                                  std::function<void()> completionHandler);
    ~DropboxMigratorViewController() override;

    DropboxAppFolderMigrator& migrator() { return *migrator_; }

    // The outlets, built in viewDidLoad.
    std::shared_ptr<pf::ui::View> introductionView, errorView, successView;
    std::shared_ptr<pf::ui::TextView> errorText;
    std::shared_ptr<pf::ui::Button> linkButton, laterButton, closeButton;

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    void viewDidUnload();
    unsigned supportedInterfaceOrientations() override;

    // DropboxMigratorScreen
    void presentLoginController(std::shared_ptr<DBConnectController> login,
                                bool formSheet) override;
    void hideProgressOverlay() override;
    void setViewHidden(View view, bool hidden) override;
    void setErrorText(const std::string& text) override;
    void showAlert(const std::string& title, const std::string& message,
                   const std::string& button) override;
    void dismiss(std::function<void()> completion) override;

  private:
    struct Once;
    void buildIntroduction(bool pad);
    void buildError(bool pad);
    void buildSuccess(bool pad);

    std::shared_ptr<Once> completion_;
    std::unique_ptr<DropboxAppFolderMigrator> migrator_;
};
