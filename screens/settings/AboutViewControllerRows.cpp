// The about page's table: seven link rows and two credits rows, and what selecting each does.
#include <iterator>

#include "kits/analytics/TallyAnalytics.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "screens/settings/AboutSettings.h"
#include "screens/settings/AboutViewController.h"
#include "screens/settings/FoursquareSignIn.h"
#include "screens/settings/SettingsWebViewController.h"
#include "screens/settings/VLTellAFriend.h"

using pf::ui::IndexPath;
using pf::ui::TableView;
using pf::ui::TableViewCell;

namespace {

// Both sections share this one reuse identifier, so a cell built for a link row can come back for
// a credits row; that works because both kinds use the same style and accessory.
constexpr const char* kCellIdentifier = "CellSub";

// One table line. The detail is a function rather than a string, so its value is fetched when a
// cell is filled and not when these static tables are set up.
struct Row {
    const char* title;
    std::string (*detail)();
};

// Stands in for rows without a detail, so that the cell code can call through the pointer without
// testing it for null.
std::string none() {
    return "";
}

std::string websiteHost() {
    return AboutSettings::hostName(FoursquareSignIn::productWebSite());
}

std::string blogHost() {
    return AboutSettings::hostName(AboutSettings::blogURL());
}

// The order matters: cells take their text by position here, while didSelectRowAtIndexPath picks
// the action by the row constants. Moving an entry without its constant would make a row do
// another row's action.
const Row kLinkRows[] = {
    {"Website", websiteHost},
    {"Newsletter", none},
    {"Twitter", AboutSettings::twitterHandle},
    {"Facebook", AboutSettings::facebookPageName},
    {"Blog", blogHost},
    {"Rate on App Store", none},
    {"Tell A Friend", none},
};

// Position counts here too: it has to agree with kThanksRow and kLibrariesRow.
const Row kCreditsRows[] = {
    {"Special Thanks", none},
    {"Libraries", none},
};

}  // namespace

size_t AboutViewController::numberOfRowsInSection(TableView&, size_t section) {
    // Any section other than kLinksSection is counted as the credits section, the same choice that
    // cellForRowAtIndexPath makes for its array.
    return section == kLinksSection ? std::size(kLinkRows) : std::size(kCreditsRows);
}

std::shared_ptr<TableViewCell> AboutViewController::cellForRowAtIndexPath(TableView& table,
                                                                          IndexPath path) {
    std::shared_ptr<TableViewCell> cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = std::make_shared<TableViewCell>(pf::ui::TableViewCellStyle::Value1, kCellIdentifier);
        cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
    // The array and the count must come from the same section test, since the count is what bounds
    // the index into the array.
    const Row* rows = path.section == kLinksSection ? kLinkRows : kCreditsRows;
    size_t count = numberOfRowsInSection(table, path.section);
    // A row past the end still gets a cell back, but its labels are left untouched.
    if (path.row < count) {
        cell->textLabel().setText(rows[path.row].title);
        if (pf::ui::Label* detail = cell->detailTextLabel()) {
            // Set for each valid row, even one using none(), because a reused cell still carries
            // the detail of the row it showed before.
            detail->setText(rows[path.row].detail());
        }
    }
    return cell;
}

void AboutViewController::didSelectRowAtIndexPath(TableView& table, IndexPath path) {
    // The screen may go inside an action (a page pushed over it keeps it, a pop would not).
    auto keep = shared_from_this();
    if (path.section == kLinksSection) {
        switch (path.row) {
            case kWebsiteRow:
                showSafariURL(FoursquareSignIn::productWebSite() + "/", "the website");
                break;
            case kNewsletterRow:
                showNewsletterAlert();
                break;
            case kTwitterRow:
                openSocialPage("twitter:" + AboutSettings::twitterHandle(),
                               AboutSettings::twitterWebURL(), "Twitter");
                break;
            case kFacebookRow:
                // Without a page ID there is no app address to build, and the empty string makes
                // openSocialPage go straight to the web page.
                openSocialPage(AboutSettings::facebookPageID().empty()
                                   ? std::string()
                                   : "fb://profile/" + AboutSettings::facebookPageID(),
                               AboutSettings::facebookWebURL(), "Facebook");
                break;
            case kBlogRow:
                showSafariURL(AboutSettings::blogURL() + "/", "the blog");
                break;
            case kRateRow:
                rateOnAppStore();
                break;
            case kTellAFriendRow:
                tellAFriendTapped();
                break;
            default:
                break;
        }
    } else if (path.row == kThanksRow) {
        TallyAnalytics::logEvent("View Special Thanks");
        pushWebPage("Credits", "/ios/thanks.html");
    } else if (path.row == kLibrariesRow) {
        TallyAnalytics::logEvent("View Special Libs");
        pushWebPage("Libraries", "/ios/libraries.html");
    }
    // Reached after every action and also for rows that match nothing, so the highlight does not
    // stay on the row.
    table.deselectRowAtIndexPath(path, true);
}

void AboutViewController::openSocialPage(const std::string& appAddress,
                                         const std::string& webAddress,
                                         const std::string& pageName) {
    pf::ui::Application& application = pf::ui::Application::shared();
    // The app address is used only if something on the device can open it; otherwise control falls
    // through to the web address, so one of the two is tried on each call.
    if (!appAddress.empty() && application.canOpenURL(appAddress)) {
        application.openURL(appAddress);
        return;
    }
    showSafariURL(webAddress, pageName);
}

void AboutViewController::rateOnAppStore() {
    // Logged before the ID is checked, so a tap counts even when the user only gets the notice
    // that the store page is not set up.
    TallyAnalytics::logEvent("Tap \"Rate on App Store\"");
    std::optional<uint64_t> id = AboutSettings::appStoreID();
    if (!id) {
        showNotSetUp(AboutSettings::storePageNotSetUp());
        return;
    }
    pf::ui::Application::shared().openURL(AboutSettings::reviewPageAddress(*id));
}

void AboutViewController::tellAFriendTapped() {
    TallyAnalytics::logEvent("Tap \"Tell a Friend\"");
    if (!AboutSettings::appStoreID()) {
        showNotSetUp(AboutSettings::storePageNotSetUp());
        return;
    }
    // A missing helper, or one that cannot send now, ends the tap silently, unlike the missing
    // store ID above, which shows a notice.
    if (!tellAFriend || !tellAFriend->canTellAFriend()) {
        return;
    }
    pf::ui::NavigationController* navigation = navigationController();
    // Presents from the navigation controller when there is one, and from this screen otherwise;
    // the cast gives both branches of the conditional a common type.
    pf::ui::ViewController& presenter =
        navigation ? static_cast<pf::ui::ViewController&>(*navigation) : *this;
    presenter.presentViewController(tellAFriend->tellAFriendController(), true);
}

// The path is joined directly to the site address, so it has to begin with a slash, as both
// callers' paths do. Outside a navigation stack the call does nothing.
void AboutViewController::pushWebPage(const std::string& title, const std::string& path) {
    pf::ui::NavigationController* navigation = navigationController();
    if (!navigation) {
        return;
    }
    navigation->pushViewController(
        SettingsWebViewController::initWithTitle(title, FoursquareSignIn::productWebSite() + path,
                                                 this->title()),
        true);
}
