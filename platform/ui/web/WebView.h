// The web view: pages from the network or HTML strings of the app, shown by a real browser
// engine. Every main-frame navigation is put to the delegate first; pages of the app never run
// script of their own, only what the app evaluates in them.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

namespace pf::ui {

class WebScrollView;
class WebView;
class WebViewEngine;

// The platform's values.
enum class WebViewNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

// The error domain of loads the view itself breaks off (a refused redirect).
inline constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";
inline constexpr int64_t kWebKitErrorFrameLoadInterrupted = 102;

class WebViewDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~WebViewDelegate() = default;
    // Asked before every main-frame navigation; false keeps the page as it is.
    virtual bool shouldStartLoadWithRequest(WebView&, const URLRequest&, WebViewNavigationType) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    // Code -999 of the URL error domain when the load was stopped or replaced.
    virtual void didFailLoadWithError(WebView&, const Error&) {}
};

class WebView : public View {
  public:
    explicit WebView(const Rect& frame = {0, 0, 320, 480});
    ~WebView() override;

    WeakDelegate<WebViewDelegate> delegate;  // not owned

    // An app page: it runs no script of its own and reaches local files only under the base
    // URL's folder (none without a base URL); remote embeds still load.
    void loadHTMLString(const std::string& html, const std::optional<URL>& baseURL);
    // A web page, with the page's own scripts.
    void loadRequest(const URLRequest& request);
    // The request of the page shown or being loaded ("about:blank" for an HTML string
    // without a base URL).
    const URLRequest& request() const { return request_; }
    URL mainDocumentURL() const;

    bool canGoBack() const;
    bool canGoForward() const;
    void goBack();
    void goForward();
    void reload();
    void stopLoading();
    bool isLoading() const { return loading_; }
    // Zooms pages wider than the view out until they fit its width.
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool scales);

    // Waits for the engine's answer (the main queue does not run meanwhile); "" for
    // undefined, objects, errors and a call made while another one waits.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    // How long the synchronous form waits for the engine before answering "" (10 s; tests on
    // loaded machines allow minutes).
    static void setSynchronousScriptLimit(double seconds);
    // The answer arrives later on the main thread; never after the view has gone.
    void evaluateJavaScript(const std::string& script,
                            std::function<void(const std::string& result)> completion);

    // The page's scroll view: its content size and offset.
    WebScrollView& scrollView() { return *scrollView_; }

    // A view of any height is drawn whole, but the engine draws at most this many of its
    // root's (the window's) heights at once: of a taller view, the part around what is seen.
    static constexpr double kWindowsDrawnAtOnce = 1.5;

    // The user agent of every web view of the process.
    static std::string userAgent();
    static void setUserAgent(const std::string& userAgent);

    // True once the finished page's content has reached a painted frame (pictures wait for
    // it); false again while a new load or a change of size is pending, or while the engine's
    // window onto a tall view moves to the part seen.
    bool hasPresentedFrame() const;
    // True once the page can take a tap or a key: the engine's own widget has presented a frame
    // of its content. A tap or text that comes before is held and reaches the page then.
    bool isReadyForInput() const;
    // What became of the loads and of the wait for the page's frame, for a test that waited
    // in vain.
    std::string loadDiagnostics() const;

    void layoutSubviews() override;
    bool canBecomeFirstResponder() const override { return true; }
    void insertText(const std::string& text) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

  private:
    friend class WebViewEngine;
    // From the engine.
    bool decideNavigation(const URL& url, WebViewNavigationType type, bool sameDocument);
    void loadFinished();
    void loadFailed(const Error& error);
    void frameChanged();
    // Tells the delegate now, or after the synchronous script wait in progress.
    void report(std::function<void(WebViewDelegate&)> call);
    // Has the engine draw the part of the view that can be seen.
    void followVisiblePart();
    void deliverHeldSoon();
    void deliverHeld();

    std::unique_ptr<WebViewEngine> engine_;
    std::shared_ptr<WebScrollView> scrollView_;
    URLRequest request_;
    bool loading_ = false;
    bool scalesPageToFit_ = false;
    bool evaluating_ = false;
    std::deque<std::function<void(WebViewDelegate&)>> held_;
    bool deliveryQueued_ = false;
    Point touchStart_;
    Point lastTouch_;
    bool dragging_ = false;
};

}  // namespace pf::ui
