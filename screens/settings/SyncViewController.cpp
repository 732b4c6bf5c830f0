// The sync screen's construction, navigation, observation, alerts and appearing.
#include "screens/settings/SyncViewController.h"

#include "VLCore/Sync/DropboxAppFolderMigrator.h"
#include "VLCore/Sync/DropboxRegistration.h"
#include "VLCore/Sync/VLSync.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationController.h"
#include "screens/settings/DropboxLoginPresentation.h"
#include "screens/settings/SettingsLook.h"
#include "widgets/NavButton.h"
#include "widgets/VLNavigationController.h"

namespace {

// Runs the sync settings screen, whose two switches show what the application delegate reports and
// keep no link state of their own. construct readies the footer, switches and sync observer before
// a caller gets the screen. Each appearance then queues handleAppearance, which finishes a waiting
// Dropbox answer or, failing that, may offer a pending folder migration. A good answer with
// nothing to migrate becomes the shared session and restarts sync through the shell, and
// updateButtons then brings switches and table back in line. This flag sits outside the class, so
// a new screen still knows an offer was made.
bool offeredMigration = false;

std::string localized(const std::string& key) {
    return pf::Bundle::main().localizedString(key);
}

// Whether the session now holds the user and token the answer named.
bool answerLinked(DBSession& session, const pf::URL& answer) {
    // An answer without a query is parsed as an empty string. The lookup below gives "" both for a
    // key that is absent and for a value that is not a string, so neither needs a check of its
    // own.
    pf::Value::Dictionary params = DBSession::parseURLParams(answer.query().value_or(""));
    auto text = [&](const char* key) {
        auto it = params.find(key);
        const std::string* value = it == params.end() ? nullptr : it->second.string();
        return value ? *value : std::string();
    };
    std::string token = text("oauth_token");
    std::shared_ptr<DBSession::Store> store = session.credentialStoreForUserId(text("uid"));
    // For "uid=42&oauth_token=abc" the store of user 42 must hold the access token "abc". The
    // empty check matters when the answer names no token: a store whose own token is empty would
    // otherwise count as a match.
    return store && !token.empty() && store->accessToken() == token;
}

}  // namespace

bool SyncViewController::hasOfferedMigration() {
    return offeredMigration;
}

void SyncViewController::setHasOfferedMigration(bool offered) {
    offeredMigration = offered;
}

// construct cannot be part of the constructor: weak_from_this gives an empty pointer until
// make_shared has returned, and the switch actions and the observer would then never reach the
// screen.
std::shared_ptr<SyncViewController> SyncViewController::initWithStyle(
    pf::ui::TableViewStyle style) {
    auto screen = std::make_shared<SyncViewController>(Token{}, style);
    screen->construct();
    return screen;
}

// Public because make_shared has to call it; the private Token steers callers to initWithStyle,
// which also runs construct.
SyncViewController::SyncViewController(Token, pf::ui::TableViewStyle style)
    : pf::ui::TableViewController(style),
      syncFormat(pf::DateFormatter::Style::Medium, pf::DateFormatter::Style::Short) {}

// The observer's block holds only a weak pointer and could not reach a destroyed screen, but its
// registration would stay in the notification center.
SyncViewController::~SyncViewController() {
    stopObservingSyncUpdates();
}

void SyncViewController::construct() {
    setTitle("Sync");
    buildFooter();
    SettingsLook::applyToTable(tableView());
    // The screen owns the switches and they keep these actions, so a strong pointer here would
    // form a cycle and the screen would never be freed.
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    // Turns a member function into a control handler: it locks the weak pointer, calls the toggle
    // on the screen, and does nothing once the screen is gone.
    auto action = [weak](void (SyncViewController::*toggle)()) {
        return [weak, toggle](pf::ui::Control&, unsigned) {
            if (auto self = std::static_pointer_cast<SyncViewController>(weak.lock())) {
                ((*self).*toggle)();
            }
        };
    };
    iCloudSwitch_ = std::make_shared<pf::ui::Switch>(pf::Rect{});
    iCloudSwitch_->addTarget(this, action(&SyncViewController::toggleiCloud),
                             pf::ui::kControlEventValueChanged);
    dropboxSwitch_ = std::make_shared<pf::ui::Switch>(pf::Rect{});
    dropboxSwitch_->addTarget(this, action(&SyncViewController::toggleDropbox),
                              pf::ui::kControlEventValueChanged);
    // Has to follow the creation of both switches, which updateButtons dereferences without a
    // check.
    updateButtons();
    startObservingSyncUpdates();
}

void SyncViewController::buildFooter() {
    pf::ui::Font font = pf::ui::Font::fontWithName("HelveticaNeue", 14);
    // Measured at the label's own width of 280, so the text wraps here as it will on screen; the
    // height of 1e6 is in effect no limit.
    double height = pf::ui::sizeWithFont(kFooterMessage, font, {280, 1e6},
                                         pf::ui::LineBreakMode::TailTruncation)
                        .height;
    syncMessage = std::make_shared<pf::ui::Label>(pf::Rect{20, 10, 280, height});
    syncMessage->setText(kFooterMessage);
    syncMessage->setFont(font);
    syncMessage->setBackgroundColor(pf::ui::Color::clear());
    // Zero lifts the limit on lines; with the default of one line the message would be cut short.
    syncMessage->setNumberOfLines(0);
    syncMessage->setTextColor(pf::ui::Color::white(73 / 255.0));
    syncMessage->setShadowColor(pf::ui::Color::whiteColor());
    syncMessage->setShadowOffset({0, 1});
    syncMessage->setTextAlignment(pf::ui::TextAlignment::Center);
    syncMessage->setAutoresizingMask(pf::ui::kFlexibleWidth);
    // Leaves 10 points above and below the label: a text 34 high gives a footer of 54. The width
    // is the label's 280 plus 20 on either side.
    auto footer = std::make_shared<pf::ui::View>(pf::Rect{0, 10, 320, height + 20});
    footer->setAutoresizingMask(pf::ui::kFlexibleWidth);
    footer->addSubview(syncMessage);
    tableView().setTableFooterView(footer);
}

void SyncViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    backButton_ = SettingsLook::addBackButton(*this, "Settings", SettingsLook::BackSound::Play);
    doneButton_ = SettingsLook::addDoneButton(*this);
}

void SyncViewController::handleBack() {
    SettingsLook::popScreen(*this, SettingsLook::BackSound::Play);
}

void SyncViewController::handleDone() {
    SettingsLook::closeSettings();
}

void SyncViewController::startObservingSyncUpdates() {
    // A second registration would overwrite the first observer, which could then no longer be
    // removed.
    if (syncObserver_) {
        return;
    }
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    syncObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        VLSyncUpdatedNotification, nullptr, nullptr, [weak](const pf::Notification&) {
            if (auto self = std::static_pointer_cast<SyncViewController>(weak.lock())) {
                self->syncUpdateNotification();
            }
        });
}

void SyncViewController::stopObservingSyncUpdates() {
    if (syncObserver_) {
        pf::NotificationCenter::defaultCenter().removeObserver(syncObserver_);
        // Clearing the pointer makes a repeated stop harmless, such as the destructor's after an
        // explicit one, and lets observation start again.
        syncObserver_.reset();
    }
}

// Reloading is enough for rows and footers, since the table callbacks ask the shell afresh. The
// switches are not moved here; that takes updateButtons.
void SyncViewController::syncUpdateNotification() {
    tableView().reloadData();
}

bool SyncViewController::linkedToiCloud() const {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    return shell && shell->ubiquitySync();
}

bool SyncViewController::linkedToDropbox() const {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    return shell && shell->dropboxSync();
}

// Call after any change of link state. The order of linkItems matters: cellForRowAtIndexPath takes
// entry 0 for the iCloud row and entry 1 for the Dropbox row.
void SyncViewController::updateButtons() {
    dropboxSwitch_->setOn(linkedToDropbox());
    iCloudSwitch_->setOn(linkedToiCloud());
    linkItems = {"iCloud", "Dropbox"};
    tableView().reloadData();
}

// Only the button text is localized here, so callers pass a title and message that already are.
// With no delegate, nothing is told when the alert closes.
void SyncViewController::showAlertWithTitle(const std::string& title, const std::string& message) {
    std::make_shared<pf::ui::AlertView>(title, message, nullptr, localized("OK"))->show();
}

void SyncViewController::showiCloudNotSupported() {
    showAlertWithTitle(localized("iCloud Not Supported"),
                       localized("To use iCloud you must upgrade to iOS 5.0 or higher."));
}

void SyncViewController::showiCloudNotEnabled() {
    showAlertWithTitle(localized("iCloud Not Enabled"),
                       localized("Enable iCloud and Documents and Data storage in your Settings."));
}

void SyncViewController::showDisableDropboxFirst() {
    showAlertWithTitle(localized("iCloud"),
                       localized("To enable iCloud, you must first disable Dropbox."));
}

void SyncViewController::showDisableiCloudFirst() {
    showAlertWithTitle(localized("Dropbox"),
                       localized("To enable Dropbox, you must first disable iCloud."));
}

void SyncViewController::presentLoginController(std::shared_ptr<DBConnectController> login,
                                                bool formSheet) {
    // login_ is a weak pointer, so keeping the result does not prolong the life of the login
    // stack.
    login_ = presentDropboxLogin(*this, std::move(login), formSheet);
}

void SyncViewController::showHUD(const std::string& title, double delay) {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<HUDManager> hud = shell ? shell->hudManager() : nullptr;
    if (!hud) {
        return;
    }
    pf::ui::NavigationController* navigation = navigationController();
    // Prefers the navigation controller's view as host, so the HUD is placed over the whole stack
    // and not just this screen's table.
    pf::ui::View& host = navigation ? navigation->view() : view();
    hud->showImageHudWithView(&host, kHUDImage, delay, title, std::nullopt);
}

void SyncViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    // A presentation without animation appears inside the call that presents it, before the
    // shell hands over the answer it opened this screen for: look once that call is done.
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    // Queued on every appearance, also when a screen presented over this one closes. If this
    // screen is gone before the block runs, nothing happens.
    pf::DispatchQueue::main()->async([weak] {
        if (auto self = std::static_pointer_cast<SyncViewController>(weak.lock())) {
            self->handleAppearance();
        }
    });
}

void SyncViewController::handleAppearance() {
    if (dropboxOpenURL) {
        pf::URL answer = *dropboxOpenURL;
        // Cleared before it is handled, so a later appearance cannot process the same answer
        // twice.
        dropboxOpenURL.reset();
        finishDropboxLogin(answer);
        return;
    }
    if (!hasOfferedMigration() && DropboxAppFolderMigrator::needsMigration()) {
        // Set before enableDropbox, so that coming back from whatever it presents does not make
        // the offer again.
        setHasOfferedMigration(true);
        enableDropbox();
    }
}

// Ends in one of three ways: linked and ready, linked with a migration still pending, or failed.
// The result of handleOpenURL is not used; the session's state afterwards decides.
void SyncViewController::finishDropboxLogin(const pf::URL& answer) {
    // A fresh session of the app-folder registration: it links only when a link started from
    // this screen is still pending for that app key.
    std::shared_ptr<DBSession> session = DropboxRegistration::appFolder().makeSession();
    session->handleOpenURL(answer.absoluteString());
    // Credentials kept from an earlier link would make a refused answer look like a success.
    const bool linked = session->isLinked() && answerLinked(*session, answer);
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (linked && !DropboxAppFolderMigrator::needsMigration()) {
        // Replaces the shared session before the restart, so whatever startSync reads from it is
        // already the new link.
        DBSession::setSharedSession(session);
        if (shell) {
            shell->stopSync();
            shell->startSync();
        }
        showHUD("Enabled", kEnabledHUDDelay);
    } else if (linked) {
        // The link is good but the folder must migrate first, so this takes the same route as the
        // offer in handleAppearance. The session is not made the shared one here, and sync is not
        // restarted.
        enableDropbox();
    } else {
        // Without this, a pending migration would call enableDropbox on the next appearance,
        // straight after the failure.
        setHasOfferedMigration(true);
        showHUD("Authentication failed", kEnabledHUDDelay);
    }
    // Needed after all three outcomes: after a failure too, the switches must show what the shell
    // really runs.
    updateButtons();
}

// Each call of the binding builds a fresh screen; what carries over from an earlier one is the
// process-wide migration flag.
void bindSyncSettings(ShellScreens::Bindings& bindings) {
    bindings.syncSettings = [](pf::ui::TableViewStyle style) -> ShellScreens::Controller {
        return SyncViewController::initWithStyle(style);
    };
}
