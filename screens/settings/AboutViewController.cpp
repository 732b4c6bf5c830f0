// The about page's construction, navigation, alerts and the newsletter sign-up.
#include "screens/settings/AboutViewController.h"

#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"
#include "screens/settings/NewsletterSignUp.h"
#include "screens/settings/SettingsLook.h"
#include "screens/settings/VLTellAFriend.h"
#include "widgets/NavButton.h"

// make_shared needs a public constructor; the private Token type marks it as reserved for this
// function. construct() runs after the shared_ptr exists.
std::shared_ptr<AboutViewController> AboutViewController::initWithStyle(
    pf::ui::TableViewStyle style) {
    auto screen = std::make_shared<AboutViewController>(Token{}, style);
    screen->construct();
    return screen;
}

AboutViewController::AboutViewController(Token, pf::ui::TableViewStyle style)
    : pf::ui::TableViewController(style), tellAFriend(VLTellAFriend::sharedInstance()) {}

AboutViewController::~AboutViewController() = default;

void AboutViewController::construct() {
    setTitle("About");
    buildHeader();
    logoStrip_ = std::make_unique<SettingsLogoStrip>(tableView(), false);
    SettingsLook::applyToTable(tableView());
}

// Stacks the icon above the version line. With an icon 57 high and text 15 high, the icon covers
// 16 to 73, the label starts at 57 + 21 = 78, and the header is 15 + 57 + 21 = 93 high. Without
// the image the icon's size is zero and only the label takes space.
void AboutViewController::buildHeader() {
    std::shared_ptr<pf::ui::Image> icon = pf::ui::Image::imageNamed(kIconImage);
    pf::Size iconSize = icon ? icon->size() : pf::Size{};
    auto iconView = std::make_shared<pf::ui::ImageView>(icon);
    iconView->setAutoresizingMask(pf::ui::kFlexibleLeftMargin | pf::ui::kFlexibleRightMargin);

    std::string text = "Version " + pf::Bundle::main().shortVersionString();
    pf::ui::Font font = pf::ui::Font::fontWithName("HelveticaNeue", 12);
    // Measured at the label's own width of 280, with a height limit too large to matter, so the
    // result is the height the text needs in that label.
    double height =
        pf::ui::sizeWithFont(text, font, {280, 1e6}, pf::ui::LineBreakMode::TailTruncation).height;
    versionLabel_ =
        std::make_shared<pf::ui::Label>(pf::Rect{20, iconSize.height + 21, 280, height});
    versionLabel_->setText(text);
    versionLabel_->setFont(font);
    versionLabel_->setBackgroundColor(pf::ui::Color::clear());
    versionLabel_->setNumberOfLines(1);
    versionLabel_->setTextColor(pf::ui::Color::white(73 / 255.0));
    versionLabel_->setTextAlignment(pf::ui::TextAlignment::Center);
    versionLabel_->setAutoresizingMask(pf::ui::kFlexibleWidth);

    auto header =
        std::make_shared<pf::ui::View>(pf::Rect{0, 0, 320, height + iconSize.height + 21});
    header->setAutoresizingMask(pf::ui::kFlexibleWidth);
    header->addSubview(iconView);
    header->addSubview(versionLabel_);
    // Centres the icon in the header's starting width: 320 / 2 - 57 / 2 = 131.5 for an icon 57
    // wide. The flexible margins set above keep it centred when the header grows wider.
    iconView->setFrame(
        {header->bounds().width / 2 - iconSize.width / 2, 16, iconSize.width, iconSize.height});
    tableView().setTableHeaderView(header);
}

void AboutViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    TallyAnalytics::logEvent("View About Page");
    backButton_ = SettingsLook::addBackButton(*this, "Settings", SettingsLook::BackSound::Play);
    doneButton_ = SettingsLook::addDoneButton(*this);
}

void AboutViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    logoStrip_->place(tableView());
}

void AboutViewController::scrollViewDidScroll(pf::ui::ScrollView&) {
    // A scroll can be reported before construct() has made the strip, so this checks for it;
    // viewWillAppear() runs later and does not need to.
    if (logoStrip_) {
        logoStrip_->track(tableView());
    }
}

void AboutViewController::handleBack() {
    SettingsLook::popScreen(*this, SettingsLook::BackSound::Play);
}

void AboutViewController::handleDone() {
    SettingsLook::closeSettings();
}

void AboutViewController::showSafariURL(const std::string& address, const std::string& pageName) {
    // Asking first would lead nowhere: the answer could open nothing.
    if (!pf::ui::Application::shared().canOpenURL(address)) {
        showNoBrowser(pageName);
        return;
    }
    // Kept in members because the answer arrives later, in clickedButtonAtIndex(), which gets just
    // the alert and a button index. A new question overwrites both.
    urlToOpenAfterAlert = address;
    pageToOpenAfterAlert = pageName;
    std::make_shared<pf::ui::AlertView>(kOpenSafari,
                                        "Vorlin will now launch Safari to view this page", this,
                                        "Cancel", std::vector<std::string>{kOpenSafari})
        ->show();
}

void AboutViewController::showNotSetUp(const std::string& sentence) {
    // No delegate is passed, as the answer to this notice changes nothing.
    std::make_shared<pf::ui::AlertView>(kNotSetUp, sentence, nullptr, "OK")->show();
}

void AboutViewController::showNoBrowser(const std::string& pageName) {
    showNotSetUp("No web browser is set up to open " + pageName + ".");
}

void AboutViewController::showNewsletterAlert() {
    // Checked before the question, so that nobody types an address that could not be sent.
    if (!NewsletterSignUp::isSetUp()) {
        showNotSetUp(NewsletterSignUp::notSetUpMessage());
        return;
    }
    auto alert = std::make_shared<pf::ui::AlertView>(
        "Newsletter Signup", "Fill in your email to get the Vorlin Newsletter", this, "Cancel",
        std::vector<std::string>{kSignUp});
    alert->setAlertViewStyle(pf::ui::AlertViewStyle::PlainTextInput);
    alert->show();
}

// Serves several alerts and tells them apart by the title of the button pressed, not by the alert.
// A new button that needs an action must therefore have a title of its own; "Cancel" and "Ok"
// match neither branch and just close the alert.
void AboutViewController::clickedButtonAtIndex(pf::ui::AlertView& alert, long index) {
    std::string title = alert.buttonTitleAtIndex(index);
    if (title == kOpenSafari) {
        // The browser may have gone while the question was open.
        if (urlToOpenAfterAlert && !pf::ui::Application::shared().openURL(*urlToOpenAfterAlert)) {
            showNoBrowser(pageToOpenAfterAlert);
        }
    } else if (title == kSignUp) {
        // An alert without a text field is passed on as no address, which leads to the same notice
        // as an empty one.
        pf::ui::AlertTextField* field = alert.textField();
        submitNewsletterEmail(field ? std::optional<std::string>(field->text()) : std::nullopt);
    }
}

// Refuses a missing or empty address, then sends the request, behind a progress display if the
// shell has one.
void AboutViewController::submitNewsletterEmail(const std::optional<std::string>& email) {
    if (!email || email->empty()) {
        std::make_shared<pf::ui::AlertView>("Email blank", "Please enter your email address", this,
                                            "Ok")
            ->show();
        return;
    }
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<HUDManager> hud = shell ? shell->hudManager() : nullptr;
    std::shared_ptr<pf::ui::Window> window = shell ? shell->window() : nullptr;
    // The lambda owns a copy of the text, because `email` may refer to a temporary of the caller
    // that is gone when the progress display runs it. It does not capture the screen, so the
    // request does not depend on the screen staying open.
    std::string address = *email;
    auto send = [address] { NewsletterSignUp::post(address, NewsletterSignUp::showOutcome); };
    // Without a progress display the request is still sent, at once.
    if (!hud) {
        send();
        return;
    }
    // Drawn before the request is built, without turning the run loop inside the alert's call.
    hud->showThen(window ? window.get() : &view(), std::string(NewsletterSignUp::kSigningUp),
                  std::string(), send);
}
