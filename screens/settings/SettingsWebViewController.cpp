// The settings web page: its views, buttons and navigation filter.
#include "screens/settings/SettingsWebViewController.h"

#include <algorithm>

#include "app/settings/SettingsManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLError.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/MailComposeViewController.h"
#include "screens/settings/FoursquareSignIn.h"
#include "screens/settings/SettingsLook.h"
#include "widgets/NavButton.h"

using namespace pf::ui;

namespace {

// The text after the last "=" of the whole address.
std::string lastPiece(const std::string& text) {
    return text.substr(text.rfind('=') + 1);
}

// "The page could not be loaded. <Reason>."
std::string notLoadedMessage(std::string reason) {
    std::string message = "The page could not be loaded.";
    if (reason.empty()) {
        return message;
    }
    if (reason.front() >= 'a' && reason.front() <= 'z') {
        reason.front() = char(reason.front() - 'a' + 'A');
    }
    if (reason.back() != '.') {
        reason += '.';
    }
    return message + " " + reason;
}

}  // namespace

std::shared_ptr<SettingsWebViewController> SettingsWebViewController::initWithTitle(
    const std::string& title, const std::string& url, const std::optional<std::string>& backText) {
    return std::make_shared<SettingsWebViewController>(Token{}, title, url, backText);
}

SettingsWebViewController::SettingsWebViewController(Token, const std::string& title,
                                                     std::string url,
                                                     std::optional<std::string> backText)
    : webUrl_(std::move(url)), backText_(std::move(backText)) {
    setTitle(title);
}

SettingsWebViewController::~SettingsWebViewController() {
    if (webView_) {
        webView_->delegate = nullptr;
        webView_->stopLoading();
    }
}

void SettingsWebViewController::viewDidLoad() {
    View& root = view();
    webView_ = std::make_shared<WebView>(root.bounds());
    webView_->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    webView_->setScalesPageToFit(true);
    webView_->delegate = this;
    root.addSubview(webView_);
    if (std::optional<pf::URL> url = pf::URL::parse(webUrl_)) {
        // The engine never asks about a first address it cannot load itself (a store link),
        // so the filter sees it here first.
        pf::URLRequest request(*url);
        if (shouldStartLoadWithRequest(*webView_, request, WebViewNavigationType::Other)) {
            webView_->loadRequest(request);
        }
    } else {
        pf::log("Settings page: not an address, nothing loaded");
    }
    if (!backText_) {
        backText_ = "Back";
    }
    backButton_ = SettingsLook::addBackButton(*this, *backText_, SettingsLook::BackSound::Play);
    doneButton_ = SettingsLook::addDoneButton(*this);
}

void SettingsWebViewController::didFailLoadWithError(WebView&, const pf::Error& error) {
    // A load stopped or replaced, one the filter above refused, or a link to a scheme nothing
    // here opens leaves the page as it was: no failure to tell of.
    const bool url = error.domain == pf::kURLErrorDomain;
    const bool stopped = url && error.code == pf::kURLErrorCancelled;
    const bool unopenable = url && error.code == pf::kURLErrorUnsupportedURL;
    const bool refused = error.domain == pf::ui::kWebKitErrorDomain &&
                         error.code == pf::ui::kWebKitErrorFrameLoadInterrupted;
    if (stopped || unopenable || refused || closing_) {
        return;
    }
    std::make_shared<AlertView>("Page Not Loaded", notLoadedMessage(error.localizedDescription),
                                nullptr, "OK")
        ->show();
}

void SettingsWebViewController::handleBack() {
    SettingsLook::popScreen(*this, SettingsLook::BackSound::Play);
}

void SettingsWebViewController::handleDone() {
    SettingsLook::closeSettings();
}

bool SettingsWebViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    return Device::isPad() || o == InterfaceOrientation::Portrait;
}

unsigned SettingsWebViewController::supportedInterfaceOrientations() {
    return Device::isPad() ? kOrientationMaskAll : kOrientationMaskPortrait;
}

void SettingsWebViewController::scheduleBack() {
    // A second redirect before the first close has run must not pop the screen below.
    if (closing_) {
        return;
    }
    closing_ = true;
    std::shared_ptr<ViewController> self = shared_from_this();
    pf::DispatchQueue::main()->async(
        [self] { static_cast<SettingsWebViewController&>(*self).handleBack(); });
}

bool SettingsWebViewController::shouldStartLoadWithRequest(WebView& web,
                                                           const pf::URLRequest& request,
                                                           WebViewNavigationType) {
    const pf::URL& url = request.url();
    const std::string scheme = pf::urlScheme(url.absoluteString());
    if (std::find(std::begin(kOpenableSchemes), std::end(kOpenableSchemes), scheme) !=
        std::end(kOpenableSchemes)) {
        // Handed over only when the desktop has a program for it; the page stays either way.
        // A mail link fills in a message, never attaches a file or hides a recipient.
        std::string text = url.absoluteString();
        if (std::optional<std::string> mail = limitedMailtoURL(text)) {
            text = *mail;
        }
        if (Application::shared().canOpenURL(text)) {
            Application::shared().openURL(text);
        }
        return false;
    }
    std::string text = url.absoluteString();
    if (text.empty()) {
        return true;
    }
    // Only the sign-in's own redirect speaks for the user, and only when the sign-in page leads
    // to it: any page can send the view there with a token of its own. Both the load under way
    // and the document shown must be the sign-in page's. Anything else is an ordinary load.
    const bool redirect = FoursquareSignIn::isRedirect(url) &&
                          FoursquareSignIn::isOnAuthorizeHost(web.request().url()) &&
                          FoursquareSignIn::isOnAuthorizeHost(web.mainDocumentURL());
    if (text.find("access_token=") != std::string::npos) {
        if (!redirect) {
            return true;
        }
        SettingsManager::setFoursquareAccessToken(lastPiece(text));
        scheduleBack();
        return false;
    }
    if (text.find("error=") != std::string::npos && redirect &&
        lastPiece(text) == "access_denied") {
        scheduleBack();
        return false;
    }
    return true;
}
