// The in-app web browser: a web view under an optional modal title bar, a bottom toolbar with
// back, forward, spinner, reload and action buttons, the page title in the title bar, and an
// action sheet that hands the page to the desktop's browser.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WeakDelegate.h"
#include "platform/ui/web/WebView.h"

class MiniWebBrowserDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~MiniWebBrowserDelegate() = default;
    virtual void miniWebBrowserDidDismiss() {}
};

// Which links the browser hands to the system instead of loading.
struct MiniWebBrowserLinkPolicy {
    // URL prefixes handed to the system (besides "sms:"): the video site's embedded player and
    // the platform store's web hosts.
    std::vector<std::string> systemPrefixes = {
        "http://www.youtube.com/v/", "http://itunes.apple.com/", "http://phobos.apple.com/"};
    // The only schemes ever passed on to the system; links of other schemes are refused.
    std::set<std::string> openableSchemes = {"http", "https", "mailto", "vorlin"};
};

class MiniWebBrowser : public pf::ui::ViewController,
                       public pf::ui::WebViewDelegate,
                       public pf::ui::ActionSheetDelegate {
  public:
    enum Mode { kModeNavigation = 0, kModeModal = 1, kModeTabBar = 2 };
    static constexpr double kToolbarHeight = 44;

    // initWithUrl:
    explicit MiniWebBrowser(pf::URL url);
    ~MiniWebBrowser() override;

    pf::ui::WeakDelegate<MiniWebBrowserDelegate> delegate;  // not owned
    int mode = kModeNavigation;
    bool showURLStringOnActionSheetTitle = true;
    bool showPageTitleOnTitleBar = true;
    bool showReloadButton = true;
    bool showActionButton = true;
    pf::ui::BarStyle barStyle = pf::ui::BarStyle::Default;
    std::string modalDismissButtonTitle = "Done";
    pf::URL urlToLoad;
    std::optional<std::string> forcedTitleBarText;
    pf::ui::BarStyle originalBarStyle = pf::ui::BarStyle::Default;
    MiniWebBrowserLinkPolicy linkPolicy;

    // Built in viewDidLoad.
    std::shared_ptr<pf::ui::WebView> webView;
    std::shared_ptr<pf::ui::Toolbar> toolBar;
    std::shared_ptr<pf::ui::NavigationBar> navigationBarModal;
    std::shared_ptr<pf::ui::ActivityIndicatorView> activityIndicator;
    std::shared_ptr<pf::ui::BarButtonItem> buttonGoBack, buttonGoForward;

    // Stores the title and keeps page titles from replacing it.
    void setFixedTitleBarText(const std::string& text);
    void loadURL(const pf::URL& url);

    void backButtonTouchUp();
    void forwardButtonTouchUp();
    void reloadButtonTouchUp();
    void buttonActionTouchUp();
    void dismissController();

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    unsigned supportedInterfaceOrientations() override;

    // The web view's delegate.
    bool shouldStartLoadWithRequest(pf::ui::WebView&, const pf::URLRequest& request,
                                    pf::ui::WebViewNavigationType type) override;
    void webViewDidStartLoad(pf::ui::WebView&) override;
    void webViewDidFinishLoad(pf::ui::WebView&) override;
    void didFailLoadWithError(pf::ui::WebView&, const pf::Error& error) override;
    // The action sheet's delegate.
    void clickedButtonAtIndex(pf::ui::ActionSheet& sheet, long index) override;

    // The URL the action sheet acts on: the page's, or the first one when none has loaded.
    std::string actionURL() const;

  private:
    void initToolBar();
    void initWebView();
    void initTitleBar();
    void showActionSheet();
    void setTitleBarText(const std::optional<std::string>& text);
    void updateToolbarButtons();
    void setNetworkActivity(bool on);
    // Hands a link to the system when its scheme is one the app knows; true when it went.
    bool openInSystem(const std::string& url);
    // Hands a URL to the system when the desktop can open it; true when it went.
    bool handToSystem(const std::string& url);

    std::shared_ptr<pf::ui::ActionSheet> sheet_;
    bool chromeOffered_ = false;
    // Counts loads, so that a late title answer for an earlier page is dropped.
    unsigned titleLoad_ = 0;
};
