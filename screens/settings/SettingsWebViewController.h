// SettingsWebViewController: one web page inside the settings (help and tips pages, the about
// pages, the venue service's sign-in). Every navigation passes its filter first: store links
// and mail addresses go to the desktop when it has a handler; the sign-in redirect, and only
// it when a page of the sign-in's own site leads there, hands over the user's token or closes a
// refused sign-in. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"
#include "platform/ui/web/WebView.h"

class NavButton;

class SettingsWebViewController : public pf::ui::ViewController, public pf::ui::WebViewDelegate {
    struct Token {};

  public:
    // The schemes the page may hand to the desktop; any other stays with the web view. A mail
    // address goes with only its recipients, subject and body.
    static constexpr const char* kOpenableSchemes[] = {"itms-apps", "mailto"};

    // A nil back title reads "Back".
    static std::shared_ptr<SettingsWebViewController> initWithTitle(
        const std::string& title, const std::string& url,
        const std::optional<std::string>& backText);
    SettingsWebViewController(Token, const std::string& title, std::string url,
                              std::optional<std::string> backText);
    ~SettingsWebViewController() override;

    const std::string& webUrl() const { return webUrl_; }
    const std::optional<std::string>& backText() const { return backText_; }
    // Built in viewDidLoad.
    const std::shared_ptr<pf::ui::WebView>& webView() const { return webView_; }
    const std::shared_ptr<NavButton>& backButton() const { return backButton_; }
    const std::shared_ptr<NavButton>& doneButton() const { return doneButton_; }

    void viewDidLoad() override;
    void handleBack();
    void handleDone();
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;
    unsigned supportedInterfaceOrientations() override;

    // WebViewDelegate
    bool shouldStartLoadWithRequest(pf::ui::WebView&, const pf::URLRequest& request,
                                    pf::ui::WebViewNavigationType) override;
    void webViewDidFinishLoad(pf::ui::WebView&) override {}
    // A page that could not be loaded (no network, no server) says so and why.
    void didFailLoadWithError(pf::ui::WebView&, const pf::Error& error) override;

  private:
    // Runs handleBack once the web view's callback has returned; the screen lives till then.
    void scheduleBack();

    std::string webUrl_;
    std::optional<std::string> backText_;
    std::shared_ptr<pf::ui::WebView> webView_;
    std::shared_ptr<NavButton> backButton_;
    std::shared_ptr<NavButton> doneButton_;
    bool closing_ = false;
};
