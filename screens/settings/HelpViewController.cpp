// The help screen: its rows, the pages it opens and the mail to support.
#include "screens/settings/HelpViewController.h"

#include <iterator>
#include <vector>

#include "app/shell/VorlinAppDelegate.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "screens/settings/FoursquareSignIn.h"
#include "screens/settings/SettingsLook.h"
#include "screens/settings/SettingsWebViewController.h"
#include "widgets/NavButton.h"

using pf::ui::IndexPath;
using pf::ui::TableView;
using pf::ui::TableViewCell;

namespace {

// One row of the pages section: title labels both the row and the web screen, path is appended to
// the product web site, and event is what the analytics log when the row is chosen.
struct HelpPage {
    const char* title;
    const char* path;
    const char* event;
};

// Array order is row order, and the row count comes from std::size, so a new entry becomes a
// working row with no other change. Each path must start with "/", as the site's address ends
// without one.
constexpr HelpPage kHelpPages[] = {
    {"FAQ", HelpViewController::kFAQPath, "View FAQ Page"},
    {"Instructions", HelpViewController::kInstructionsPath, "View Instructions Page"},
};

}  // namespace

// The buttons and the table look are added by construct() after make_shared, because the screen
// must already be shared when a button takes hold of it.
std::shared_ptr<HelpViewController> HelpViewController::initWithStyle(
    pf::ui::TableViewStyle style) {
    auto screen = std::make_shared<HelpViewController>(Token{}, style);
    screen->construct();
    return screen;
}

HelpViewController::HelpViewController(Token, pf::ui::TableViewStyle style)
    : pf::ui::TableViewController(style) {}

void HelpViewController::construct() {
    setTitle("Help");
    backButton_ = SettingsLook::addBackButton(*this, "Settings", SettingsLook::BackSound::Play);
    doneButton_ = SettingsLook::addDoneButton(*this);
    SettingsLook::applyToTable(tableView());
}

// An empty setting is treated like a missing one, so the mail always has a recipient to start
// from.
std::string HelpViewController::supportAddress() {
    std::optional<std::string> address =
        pf::UserDefaults::standard()->stringForKey(kSupportAddressKey);
    return address && !address->empty() ? *address : kDefaultSupportAddress;
}

// Logged when the view loads, not when it appears: coming back from a help page to the loaded view
// doesn't count again.
void HelpViewController::viewDidLoad() {
    pf::ui::TableViewController::viewDidLoad();
    TallyAnalytics::logEvent("View Help Page");
}

// Back leaves only this screen, while Done below closes the settings altogether.
void HelpViewController::handleBack() {
    SettingsLook::popScreen(*this, SettingsLook::BackSound::Play);
}

void HelpViewController::handleDone() {
    SettingsLook::closeSettings();
}

// This and supportedInterfaceOrientations() state the same rule in two forms, everything but
// upside-down portrait, and have to be changed together.
bool HelpViewController::shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) {
    return o != pf::ui::InterfaceOrientation::PortraitUpsideDown;
}

unsigned HelpViewController::supportedInterfaceOrientations() {
    return pf::ui::kOrientationMaskAllButUpsideDown;
}

// Any section other than the pages gets one row, which is the email row.
size_t HelpViewController::numberOfRowsInSection(TableView&, size_t section) {
    return section == kPagesSection ? std::size(kHelpPages) : 1;
}

std::shared_ptr<TableViewCell> HelpViewController::cellForRowAtIndexPath(TableView& table,
                                                                         IndexPath path) {
    std::shared_ptr<TableViewCell> cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = std::make_shared<TableViewCell>(pf::ui::TableViewCellStyle::Value1, kCellIdentifier);
    }
    // Decides the whole look of the cell: a row that isn't in the page table is drawn as the email
    // row.
    const bool page = path.section == kPagesSection && path.row < std::size(kHelpPages);
    cell->textLabel().setText(page ? kHelpPages[path.row].title : "Email");
    // Both kinds of row share one reuse identifier, so page rows clear the detail text; otherwise
    // a cell that last showed the support address would keep it. The label is a pointer and is
    // checked for null first.
    if (pf::ui::Label* detail = cell->detailTextLabel()) {
        detail->setText(page ? "" : supportAddress());
    }
    cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void HelpViewController::didSelectRowAtIndexPath(TableView&, IndexPath path) {
    if (path.section == kEmailSection) {
        showEmailModalView();
        return;
    }
    // Guards the array access below; a row past the table is ignored.
    if (path.row >= std::size(kHelpPages)) {
        return;
    }
    // The event is logged before the push, so a choice counts even if there is no navigation
    // controller to show the page. For "FAQ" the address is the product web site followed by
    // "/ios/faq.html".
    const HelpPage& page = kHelpPages[path.row];
    TallyAnalytics::logEvent(page.event);
    auto web = SettingsWebViewController::initWithTitle(
        page.title, FoursquareSignIn::productWebSite() + page.path, title());
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->pushViewController(web, true);
    }
}

// The address is read once and used on both routes, so the composer and the "mailto:" link write
// to the same recipient with the same subject and an empty body.
void HelpViewController::showEmailModalView() {
    const std::vector<std::string> recipients{supportAddress()};
    const std::string body;
    if (!pf::ui::MailComposeViewController::canSendMail()) {
        // No mail program takes messages: the desktop's mail handler gets the address.
        pf::ui::Application::shared().openURL(pf::ui::mailtoURL(recipients, kSubject, body));
        return;
    }
    auto composer = std::make_shared<pf::ui::MailComposeViewController>();
    // The result comes back to mailComposeControllerDidFinish(), which is also what takes the
    // composer off the screen.
    composer->mailComposeDelegate = this;
    composer->navigationBarStyle = pf::ui::BarStyle::Black;
    composer->setToRecipients(recipients);
    composer->setSubject(kSubject);
    composer->setMessageBody(body, false);
    // The navigation controller presents when there is one, else this screen does. The finish
    // handler asks the composer who presented it, so it needn't know which case applied.
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->presentViewController(composer, true);
    } else {
        presentViewController(composer, true);
    }
}

// Only a failed send raises an alert; every other result just closes the composer. Dismissal is
// outside that test so that the composer goes away after a failure too.
void HelpViewController::mailComposeControllerDidFinish(pf::ui::MailComposeViewController& composer,
                                                        int result, const pf::Error*) {
    if (result == pf::ui::kMailComposeResultFailed) {
        // The alert belongs to the application's shell; without one the failure passes silently.
        if (VorlinAppDelegate* shell = VorlinAppDelegate::shared()) {
            shell->displayErrorAlert(
                pf::Error("", 0, "Sending Failed",
                          "Unable to send email, please check your network connection."));
        }
    }
    if (pf::ui::ViewController* presenting = composer.presentingViewController()) {
        presenting->dismissViewController(true);
    }
}
