// The settings root's construction, appearing, logo strip and binding.
#include "screens/settings/SettingsViewController.h"

#include <algorithm>
#include <cstdio>

#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/URL.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "screens/settings/Appirater.h"
#include "screens/settings/FoursquareSignIn.h"
#include "screens/settings/SettingsLook.h"
#include "widgets/NavButton.h"

#include "capture/CaptureSettings.h"

std::shared_ptr<SettingsViewController> SettingsViewController::initWithStyle(
    pf::ui::TableViewStyle style) {
    auto screen = std::make_shared<SettingsViewController>(Token{}, style);
    screen->construct();
    return screen;
}

SettingsViewController::SettingsViewController(Token, pf::ui::TableViewStyle style)
    : pf::ui::TableViewController(style) {}

SettingsViewController::~SettingsViewController() = default;

std::shared_ptr<pf::ui::Switch> SettingsViewController::makeSwitch(
    void (SettingsViewController::*action)()) {
    auto control = std::make_shared<pf::ui::Switch>(pf::Rect{});
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    control->addTarget(
        this,
        [weak, action](pf::ui::Control&, unsigned) {
            if (auto self = std::static_pointer_cast<SettingsViewController>(weak.lock())) {
                ((*self).*action)();
            }
        },
        pf::ui::kControlEventValueChanged);
    return control;
}

void SettingsViewController::construct() {
    setTitle(kTitle);
    SettingsLook::applyToTable(tableView());
    passcodeToggle_ = makeSwitch(&SettingsViewController::updatePasscodeSet);
    geotagToggle_ = makeSwitch(&SettingsViewController::updateGeotagSet);
    showTempAsTypeToggle_ = makeSwitch(&SettingsViewController::updateShowTempSet);
    markdownToggle_ = makeSwitch(&SettingsViewController::updateMarkdownSet);
    soundsToggle_ = makeSwitch(&SettingsViewController::updateSoundSet);
    autoboldToggle_ = makeSwitch(&SettingsViewController::updateAutoBoldSet);
    autoEmbedToggle_ = makeSwitch(&SettingsViewController::updateAutoEmbedSet);
    autoTwitterToggle_ = makeSwitch(&SettingsViewController::updateAutoTwitterSet);
    browserToggle_ = makeSwitch(&SettingsViewController::updateBrowserSet);
    buildLogo();
}

void SettingsViewController::buildLogo() {
    pf::ui::TableView& table = tableView();
    std::shared_ptr<pf::ui::Image> logo = pf::ui::Image::imageNamed(kLogoImage);
    logoHeight = logo ? logo->size().height + 10 : 10;
    pf::Rect strip{0, 0, table.frame().width, logoHeight};
    // An empty footer keeps room for the logo at the end of the content.
    auto footer = std::make_shared<pf::ui::View>(strip);
    footer->setAutoresizingMask(pf::ui::kFlexibleWidth);
    table.setTableFooterView(footer);
    logoView = std::make_shared<pf::ui::View>(strip);
    logoView->setAutoresizingMask(pf::ui::kFlexibleWidth);
    logoView->setOpaque(false);
    if (logo) {
        auto image = std::make_shared<pf::ui::ImageView>(logo);
        pf::Size size = logo->size();
        image->setFrame({strip.width / 2 - size.width / 2, 0, size.width, size.height});
        image->setAutoresizingMask(pf::ui::kFlexibleLeftMargin | pf::ui::kFlexibleRightMargin);
        logoView->addSubview(image);
    }
    table.addSubview(logoView);
    logoView->setHidden(true);
}

void SettingsViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    doneButton_ = NavButton::createNavButtonForRightNavItem(navigationItem());
    doneButton_->setIsLight(true);
    doneButton_->setBtnTarget(this);
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    doneButton_->setBtnAction(
        [weak] {
            if (auto self = std::static_pointer_cast<SettingsViewController>(weak.lock())) {
                self->handleBack();
            }
        },
        this);
}

void SettingsViewController::handleBack() {
    SettingsLook::closeSettings();
}

void SettingsViewController::refreshSyncRow() {
    syncType = "Off";
    syncImage = nullptr;
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (shell && shell->dropboxSync()) {
        syncType = "Dropbox";
        syncImage = pf::ui::Image::imageNamed("icon-dropbox-small.png");
    } else if (shell && shell->ubiquitySync()) {
        syncType = pf::Bundle::main().localizedString("iCloud");
        syncImage = pf::ui::Image::imageNamed("icon-icloud-small.png");
    }
}

void SettingsViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    refreshSyncRow();
    pf::ui::TableView& table = tableView();
    table.reloadData();
    logoView->setHidden(false);
    placeLogo();
}

void SettingsViewController::placeLogo() {
    pf::ui::TableView& table = tableView();
    double content = table.contentSize().height - logoHeight;
    double frame = table.frame().height - logoHeight;
    logoStartY = content > frame ? content : frame;
    pf::Rect strip = logoView->frame();
    strip.y = logoStartY;
    logoView->setFrame(strip);
}

void SettingsViewController::scrollViewDidScroll(pf::ui::ScrollView& scroll) {
    if (!logoView) {
        return;
    }
    pf::Rect strip = logoView->frame();
    strip.y = std::max(logoStartY, scroll.contentOffset().y + scroll.frame().height - logoHeight);
    logoView->setFrame(strip);
}

std::string SettingsViewController::lockDelayText(int64_t seconds) {
    if (seconds <= 0) {
        return "Immediately";
    }
    double minutes = double(seconds) / 60;
    char text[48];
    std::snprintf(text, sizeof text, minutes == 1 ? "After %.0f min" : "After %.0f mins", minutes);
    return text;
}

std::optional<std::string> SettingsViewController::foursquareSignInAddress() {
    return FoursquareSignIn::signInAddress();
}

void bindSettingsRoot(ShellScreens::Bindings& bindings) {
    bindings.settings = [](pf::ui::TableViewStyle style) -> ShellScreens::Controller {
        return SettingsViewController::initWithStyle(style);
    };
    bindings.ratingPromptLaunched = [](bool canPrompt) { Appirater::appLaunched(canPrompt); };
    bindings.ratingPromptEnteredForeground = [](bool canPrompt) {
        Appirater::appEnteredForeground(canPrompt);
    };
}
