// DBConnectViewController: the storage service's login page as a screen. A web view over a
// light-blue background with a spinner until the page first loads; the page's decisions (which
// navigations load, which failures alert, how the flow ends) are its DBConnectController's.
#pragma once

#include <memory>

#include "dropbox/Classes/DBConnectController.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/web/WebView.h"

class DBConnectViewController : public pf::ui::ViewController,
                                public DBConnectScreen,
                                public pf::ui::WebViewDelegate,
                                public pf::ui::AlertViewDelegate {
  public:
    static constexpr double kFadeDuration = 0.25;

    explicit DBConnectViewController(std::shared_ptr<DBConnectController> controller);
    ~DBConnectViewController() override;

    const std::shared_ptr<DBConnectController>& controller() const { return controller_; }
    // Built in viewDidLoad; null again once the view is unloaded.
    const std::shared_ptr<pf::ui::WebView>& webView() const { return webView_; }
    const std::shared_ptr<pf::ui::ActivityIndicatorView>& activityIndicator() const {
        return indicator_;
    }
    // The last request given to the web view.
    const pf::URLRequest& requestLoaded() const { return requestLoaded_; }
    // The alert shown now, if any.
    const std::shared_ptr<pf::ui::AlertView>& alertView() const { return alert_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Stops a running load and lets the web view go; the next view loads the page again.
    void viewDidUnload();
    unsigned supportedInterfaceOrientations() override;

    // DBConnectScreen
    void loadRequest(const pf::URLRequest& request) override;
    bool isLoading() const override;
    void stopLoading() override;
    void showAlert(const DBConnectAlert& alert) override;
    size_t navigationDepth() const override;
    void pushController(std::shared_ptr<DBConnectController> page, bool animated) override;
    void popController(bool animated) override;
    void dismissFlow(bool animated) override;

    // WebViewDelegate
    bool shouldStartLoadWithRequest(pf::ui::WebView&, const pf::URLRequest& request,
                                    pf::ui::WebViewNavigationType) override;
    void webViewDidStartLoad(pf::ui::WebView&) override;
    void webViewDidFinishLoad(pf::ui::WebView&) override;
    void didFailLoadWithError(pf::ui::WebView&, const pf::Error& error) override;

    // AlertViewDelegate
    void clickedButtonAtIndex(pf::ui::AlertView&, long index) override;

  private:
    void detachWebView();
    void placeIndicator();

    std::shared_ptr<DBConnectController> controller_;
    std::shared_ptr<pf::ui::WebView> webView_;
    std::shared_ptr<pf::ui::ActivityIndicatorView> indicator_;
    std::shared_ptr<pf::ui::AlertView> alert_;
    pf::URLRequest requestLoaded_;
};
