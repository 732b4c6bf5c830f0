// The web view: loads, history, the delegate's calls, scripts and input.
#include "platform/ui/web/WebView.h"

#include <QWebEngineHistory>

#include <algorithm>
#include <cmath>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/URLError.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/web/WebPage.h"
#include "platform/ui/web/WebScrollView.h"
#include "platform/ui/web/WebSupport.h"
#include "platform/ui/web/WebViewEngine.h"

namespace pf::ui {

namespace {
// A finger that moves this far (points) scrolls instead of tapping.
constexpr double kTapSlop = 8;
// Whatever the window, the engine's drawing surface stays well within what it can draw at a
// ratio of 2.
constexpr double kMostPointsDrawnAtOnce = 4096;
}  // namespace

WebView::WebView(const Rect& frame) : View(frame) {
    ensureQtApplication();
    setBackgroundColor(Color::whiteColor());
    engine_ = std::make_unique<WebViewEngine>(this);
    followVisiblePart();
    scrollView_ = std::make_shared<WebScrollView>(Rect{0, 0, frame.width, frame.height});
    scrollView_->scrollPage_ = [this](Point offset) { engine_->setContentOffset(offset); };
    scrollView_->drawPage_ = [this](const Rect& rect) {
        // Drawn whenever what is seen of it changes: the engine's window follows.
        followVisiblePart();
        engine_->drawFrame(rect);
    };
    addSubview(scrollView_);
}

WebView::~WebView() {
    delegate = nullptr;
    // Gone from inside one of the engine's own calls (its delegate let go of it): the engine
    // finishes that call cut off from this view and goes afterwards.
    if (engine_->isBusy()) {
        engine_->orphan();
        engine_.release()->deleteLater();
        return;
    }
    engine_.reset();
}

void WebView::layoutSubviews() {
    followVisiblePart();
}

void WebView::followVisiblePart() {
    // What can be seen: the view's bounds inside every clipping view above it and the root.
    Rect visible = bounds();
    const View* root = this;
    for (const View* above = superview(); above; above = above->superview()) {
        root = above;
        if (above->clipsToBounds() || !above->superview())
            visible = visible.intersection(convertRectFromView(above->bounds(), above));
    }
    const double most =
        std::clamp(root->bounds().height * kWindowsDrawnAtOnce, 1.0, kMostPointsDrawnAtOnce);
    engine_->showPart({bounds().width, bounds().height}, visible, most);
}

void WebView::loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) {
    layoutSubviews();
    // Far beyond any page of the app: the engine could not take it in one message.
    static const size_t kMostPage = 32 * 1024 * 1024;
    if (html.size() > kMostPage) {
        loadFailed(urlError(kURLErrorDataLengthExceedsMaximum,
                            baseURL ? *baseURL : *URL::parse("about:blank")));
        return;
    }
    engine_->loadAppPage(QString::fromStdString(html),
                         baseURL && !baseURL->isEmpty() ? toQUrl(*baseURL) : QUrl());
}

void WebView::loadRequest(const URLRequest& request) {
    layoutSubviews();
    engine_->loadWebPage(toQUrl(request.url()));
}

URL WebView::mainDocumentURL() const {
    QUrl url = engine_->documentURL();
    return url.isEmpty() ? request_.url() : toURL(url);
}

bool WebView::canGoBack() const {
    return engine_->page().history()->canGoBack();
}

bool WebView::canGoForward() const {
    return engine_->page().history()->canGoForward();
}

void WebView::goBack() {
    if (canGoBack())
        engine_->page().triggerAction(QWebEnginePage::Back);
}

void WebView::goForward() {
    if (canGoForward())
        engine_->page().triggerAction(QWebEnginePage::Forward);
}

void WebView::reload() {
    engine_->page().triggerAction(QWebEnginePage::Reload);
}

void WebView::stopLoading() {
    if (!loading_)
        return;
    engine_->stop();
    loadFailed(urlError(kURLErrorCancelled, request_.url()));
}

void WebView::setScalesPageToFit(bool scales) {
    scalesPageToFit_ = scales;
    if (!scales)
        engine_->page().setZoomFactor(1);
}

// The app's scripts run in a script world of their own (the engine's application world): they
// share the page's document but not its script globals, so the page can neither see nor replace
// what they define; the in-page anchors and the snippet kit's script rely on that.
std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    // A delegate call made while the engine is answering gets nothing, not a second wait.
    if (evaluating_)
        return "";
    evaluating_ = true;
    layoutSubviews();
    std::string answer = engine_->evaluateAndWait(script);
    evaluating_ = false;
    deliverHeldSoon();
    return answer;
}

void WebView::report(std::function<void(WebViewDelegate&)> call) {
    // The engine's loop turns while a script is awaited; what the delegate would hear then is
    // held, so that it never hears of a load inside its own call, and later reports queue
    // behind it to keep their order.
    if (evaluating_ || !held_.empty()) {
        held_.push_back(std::move(call));
        if (!evaluating_)
            deliverHeldSoon();
        return;
    }
    if (WebViewDelegate* d = delegate)
        call(*d);
}

void WebView::deliverHeldSoon() {
    if (held_.empty() || deliveryQueued_)
        return;
    deliveryQueued_ = true;
    std::weak_ptr<View> weak = weak_from_this();
    DispatchQueue::main()->async([weak] {
        if (auto self = std::static_pointer_cast<WebView>(weak.lock()))
            self->deliverHeld();
    });
}

void WebView::deliverHeld() {
    deliveryQueued_ = false;
    auto keep = weak_from_this().lock();
    // A delivered call that waits on a script of its own leaves the rest for after it.
    while (!held_.empty() && !evaluating_) {
        auto call = std::move(held_.front());
        held_.pop_front();
        if (WebViewDelegate* d = delegate)
            call(*d);
    }
}

void WebView::setSynchronousScriptLimit(double seconds) {
    WebViewEngine::setScriptWaitLimit(seconds);
}

void WebView::evaluateJavaScript(const std::string& script,
                                 std::function<void(const std::string&)> completion) {
    engine_->evaluate(script, [completion = std::move(completion)](const std::string& answer) {
        if (completion)
            completion(answer);
    });
}

std::string WebView::userAgent() {
    return configuredUserAgent();
}

void WebView::setUserAgent(const std::string& userAgent) {
    configureUserAgent(userAgent);
}

bool WebView::hasPresentedFrame() const {
    return engine_->hasPresentedFrame();
}

bool WebView::isReadyForInput() const {
    return engine_->isReadyForInput();
}

std::string WebView::loadDiagnostics() const {
    return std::string(loading_ ? "loading" : "not loading") + "; " + engine_->diagnostics();
}

bool WebView::decideNavigation(const URL& url, WebViewNavigationType type, bool sameDocument) {
    auto keep = weak_from_this().lock();
    URLRequest request(url);
    if (delegate && !delegate->shouldStartLoadWithRequest(*this, request, type))
        return false;
    if (sameDocument)
        return true;
    // The load this one replaces is reported as cancelled first.
    if (loading_)
        loadFailed(urlError(kURLErrorCancelled, request_.url()));
    request_ = request;
    loading_ = true;
    report([this](WebViewDelegate& d) { d.webViewDidStartLoad(*this); });
    return true;
}

void WebView::loadFinished() {
    auto keep = weak_from_this().lock();
    loading_ = false;
    report([this](WebViewDelegate& d) { d.webViewDidFinishLoad(*this); });
}

void WebView::loadFailed(const Error& error) {
    auto keep = weak_from_this().lock();
    loading_ = false;
    report([this, error](WebViewDelegate& d) { d.didFailLoadWithError(*this, error); });
}

void WebView::frameChanged() {
    scrollView_->setNeedsDisplay();
}

void WebView::insertText(const std::string& text) {
    engine_->type(QString::fromStdString(text));
}

void WebView::touchesBegan(const TouchSet& touches, const Event&) {
    touchStart_ = lastTouch_ = touches.front()->locationInView(this);
    dragging_ = false;
}

void WebView::touchesMoved(const TouchSet& touches, const Event&) {
    Point at = touches.front()->locationInView(this);
    if (!dragging_ && std::hypot(at.x - touchStart_.x, at.y - touchStart_.y) > kTapSlop)
        dragging_ = true;
    if (dragging_)
        engine_->scroll({lastTouch_.x - at.x, lastTouch_.y - at.y}, at);
    lastTouch_ = at;
}

void WebView::touchesEnded(const TouchSet& touches, const Event&) {
    if (!dragging_) {
        becomeFirstResponder();
        engine_->click(touches.front()->locationInView(this));
    }
    dragging_ = false;
}

void WebView::touchesCancelled(const TouchSet&, const Event&) {
    dragging_ = false;
}

}  // namespace pf::ui
