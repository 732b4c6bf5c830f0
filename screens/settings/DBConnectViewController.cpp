// The login page's views: background, spinner, web view and its fade, alerts and the stack.
#include "screens/settings/DBConnectViewController.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "dropbox/Classes/DBSession.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLError.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"

using namespace pf::ui;

namespace {

// How far above the exact centre the spinner sits; placeIndicator subtracts it from y.
constexpr double kIndicatorRise = 20;

// The failure without the failing URL's query, nor a text that quotes a token: a failed answer
// URL would carry the user's token into the controller's warning.
pf::Error withoutQueries(pf::Error error) {
    // The error was taken by value, so these edits touch a copy and the web view's own error stays
    // as it was.
    auto it = error.userInfo.find(pf::kURLErrorFailingURLStringKey);
    if (it != error.userInfo.end()) {
        const std::string* text = it->second.string();
        std::optional<pf::URL> url = text ? pf::URL::parse(*text) : std::nullopt;
        // Stays empty when the value is not a string or does not parse, so an address that cannot
        // be taken apart is dropped whole instead of being passed on.
        std::string kept;
        if (url) {
            kept = url->scheme() + "://" + url->host() + url->path();
        }
        it->second = pf::Value(kept);
    }
    for (std::string* text : {&error.localizedDescription, &error.failureReason}) {
        // A text that mentions "oauth" is cleared entirely; no attempt is made to cut out just the
        // token.
        if (text->find("oauth") != std::string::npos) {
            text->clear();
        }
    }
    // The nested error could quote the same address in its own fields, which the steps above do
    // not look at.
    error.underlyingError = nullptr;
    return error;
}

// The web engine reads the answer's numeric host "1" as an IPv4 address and reports it as
// "0.0.0.1"; the session only takes answers as the service wrote them.
pf::URL answerAsSent(const pf::URL& url, const DBConnectController& controller) {
    const std::shared_ptr<DBSession>& session = controller.session();
    if (!session || url.host() != "0.0.0.1") {
        return url;
    }
    std::string scheme = session->appScheme();
    std::string text = url.absoluteString();
    std::string rewritten = scheme + "://0.0.0.1/";
    // The length test has to come first: std::equal reads as many characters from text as
    // rewritten has. Case is ignored, so a scheme whose letters changed case on the way still
    // matches, and the result takes the session's spelling.
    if (text.size() < rewritten.size() ||
        !std::equal(rewritten.begin(), rewritten.end(), text.begin(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return url;
    }
    std::optional<pf::URL> sent = pf::URL::parse(scheme + "://1/" + text.substr(rewritten.size()));
    return sent ? *sent : url;
}

}  // namespace

DBConnectViewController::DBConnectViewController(std::shared_ptr<DBConnectController> controller)
    : controller_(std::move(controller)) {
    // Read through the member, because the parameter has already been moved from. The controller
    // must not be null.
    setTitle(controller_->title());
    if (controller_->showsCancelButton()) {
        // The button's action holds the controller weakly, so a button that lives longer does not
        // keep the login flow alive, and a late tap does nothing.
        std::weak_ptr<DBConnectController> weak = controller_;
        navigationItem().setRightBarButtonItem(
            BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, [weak](BarButtonItem&) {
                if (auto controller = weak.lock()) {
                    controller->cancel();
                }
            }));
    }
}

// Cuts each path by which the alert, the controller or the web view could still call this object
// through a raw pointer.
DBConnectViewController::~DBConnectViewController() {
    if (alert_) {
        alert_->delegate = nullptr;
    }
    controller_->setScreen(nullptr);
    detachWebView();
}

void DBConnectViewController::viewDidLoad() {
    View& root = view();
    root.setBackgroundColor(Color::rgba(241 / 255.0, 249 / 255.0, 1));
    root.setOpaque(true);
    pf::Rect bounds = root.bounds();

    indicator_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
    indicator_->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleRightMargin |
                                    kFlexibleTopMargin | kFlexibleBottomMargin);
    placeIndicator();
    indicator_->startAnimating();
    root.addSubview(indicator_);

    webView_ = std::make_shared<WebView>(bounds);
    webView_->delegate = this;
    webView_->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    webView_->setScalesPageToFit(true);
    // Hidden until webViewDidFinishLoad fades it in; since it is added above the spinner, it would
    // otherwise cover it with an empty page.
    webView_->setHidden(true);
    root.addSubview(webView_);

    // Comes last so that the controller meets a complete screen: loadRequest drops a request that
    // arrives while webView_ is still null.
    controller_->setScreen(this);
}

void DBConnectViewController::placeIndicator() {
    pf::Rect bounds = view().bounds();
    pf::Rect frame = indicator_->frame();
    frame.x = std::floor(bounds.x + bounds.width / 2 - frame.width / 2);
    // In a view of 320 by 460 with a 20 by 20 spinner, x is 160 - 10 = 150 and y is 230 - 10 - 20
    // = 200. Rounding down keeps the frame on whole coordinates.
    frame.y = std::floor(bounds.y + bounds.height / 2 - frame.height / 2 - kIndicatorRise);
    indicator_->setFrame(frame);
}

void DBConnectViewController::viewWillAppear(bool) {
    // The stack sizes the view after it loaded; flexible margins alone would leave the spinner
    // off the centre of a sheet.
    if (indicator_) {
        placeIndicator();
    }
}

// Undoes viewDidLoad. The controller is detached first, so it no longer calls a screen whose views
// are being taken apart.
void DBConnectViewController::viewDidUnload() {
    controller_->setScreen(nullptr);
    detachWebView();
    if (indicator_) {
        indicator_->stopAnimating();
    }
    indicator_ = nullptr;
    setView(nullptr);
}

// Can be called repeatedly, as both viewDidUnload and the destructor do. The delegate is cleared
// before the load is stopped, so that stopping it cannot report a failure back to this screen.
void DBConnectViewController::detachWebView() {
    if (!webView_) {
        return;
    }
    webView_->delegate = nullptr;
    if (webView_->isLoading()) {
        webView_->stopLoading();
    }
    webView_->removeFromSuperview();
    webView_ = nullptr;
}

unsigned DBConnectViewController::supportedInterfaceOrientations() {
    if (Device::isPad()) {
        return kOrientationMaskAll;
    }
    // On other devices the login page follows the screen that started the flow; a null root, or
    // one that is not a ViewController, falls back to the default.
    if (auto* root = dynamic_cast<ViewController*>(controller_->rootController())) {
        return root->supportedInterfaceOrientations();
    }
    return ViewController::supportedInterfaceOrientations();
}

void DBConnectViewController::loadRequest(const pf::URLRequest& request) {
    if (!webView_) {
        return;
    }
    requestLoaded_ = request;
    // Changed on the stored copy, so requestLoaded() reports the request as it was really sent.
    // Under this policy a cached answer is used whatever its age, and the network only when there
    // is none.
    requestLoaded_.setCachePolicy(pf::URLRequest::CachePolicy::ReturnCacheDataElseLoad);
    webView_->loadRequest(requestLoaded_);
}

bool DBConnectViewController::isLoading() const {
    return webView_ && webView_->isLoading();
}

void DBConnectViewController::stopLoading() {
    if (webView_) {
        webView_->stopLoading();
    }
}

void DBConnectViewController::showAlert(const DBConnectAlert& alert) {
    if (alert_) {
        // An earlier alert that is answered late must not be taken for an answer to the new one.
        alert_->delegate = nullptr;
    }
    // The first title goes to the alert's separate cancel argument and the rest go here:
    // {"Cancel", "Retry"} leaves {"Retry"}. The empty case is split off because begin() + 1 would
    // run past the end.
    std::vector<std::string> others(
        alert.buttons.empty() ? alert.buttons.begin() : alert.buttons.begin() + 1,
        alert.buttons.end());
    alert_ = std::make_shared<AlertView>(
        alert.title, alert.message, alert.answersToController ? this : nullptr,
        alert.buttons.empty() ? std::string() : alert.buttons.front(), others);
    alert_->show();
}

size_t DBConnectViewController::navigationDepth() const {
    NavigationController* navigation = navigationController();
    // Outside a navigation stack the screen counts as a stack of one.
    return navigation ? navigation->viewControllers().size() : 1;
}

// Wraps the next page's controller in a screen of its own; without a navigation stack the page is
// simply released.
void DBConnectViewController::pushController(std::shared_ptr<DBConnectController> page,
                                             bool animated) {
    if (NavigationController* navigation = navigationController()) {
        navigation->pushViewController(std::make_shared<DBConnectViewController>(std::move(page)),
                                       animated);
    }
}

void DBConnectViewController::popController(bool animated) {
    if (NavigationController* navigation = navigationController()) {
        navigation->popViewController(animated);
    }
}

void DBConnectViewController::dismissFlow(bool animated) {
    // The whole stack goes, from whoever presented it.
    ViewController* shown = navigationController();
    (shown ? shown : this)->dismissViewController(animated);
}

bool DBConnectViewController::shouldStartLoadWithRequest(WebView&, const pf::URLRequest& request,
                                                         WebViewNavigationType) {
    // The controller may end the flow during this call, which can release the screen and its
    // reference to the controller; the two locals keep both alive until the call returns.
    auto keepScreen = shared_from_this();
    auto keep = controller_;
    return keep->shouldStartLoadWithRequest(answerAsSent(request.url(), *keep));
}

void DBConnectViewController::webViewDidStartLoad(WebView&) {
    auto keep = controller_;
    keep->webViewDidStartLoad();
}

void DBConnectViewController::webViewDidFinishLoad(WebView& web) {
    auto keepScreen = shared_from_this();
    // No callout or selection on long presses, as in the service's own app.
    web.evaluateJavaScript("document.documentElement.style.webkitTouchCallout = \"none\";",
                           [](const std::string&) {});
    web.evaluateJavaScript("document.documentElement.style.webkitUserSelect = \"none\";",
                           [](const std::string&) {});
    web.setFrame(view().bounds());
    // True only for the first finished page of this web view; later pages appear without a fade.
    // Alpha goes to 0 before unhiding so that the page does not flash at full strength.
    if (web.isHidden()) {
        web.setAlpha(0);
        web.setHidden(false);
        std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(web.shared_from_this());
        Animation::animate(kFadeDuration, 0, kAnimationOptionCurveEaseIn, [weak] {
            if (auto shown = weak.lock()) {
                shown->setAlpha(1);
            }
        });
    }
    if (indicator_) {
        indicator_->stopAnimating();
        indicator_->setHidden(true);
    }
    // Told last, when the page and spinner are settled, because the controller may react by
    // closing the screen.
    auto keep = controller_;
    keep->webViewDidFinishLoad();
}

void DBConnectViewController::didFailLoadWithError(WebView&, const pf::Error& error) {
    auto keepScreen = shared_from_this();
    auto keep = controller_;
    // The controller receives only the stripped copy, since its warning may show or record what
    // the error says.
    keep->webViewDidFailLoadWithError(withoutQueries(error));
}

void DBConnectViewController::clickedButtonAtIndex(AlertView& alert, long index) {
    auto keepScreen = shared_from_this();
    // Forgets the alert before the controller hears the answer: if the answer leads to a new
    // showAlert, clearing alert_ afterwards would drop the new alert. An alert that was already
    // replaced leaves the current one alone.
    if (&alert == alert_.get()) {
        alert_->delegate = nullptr;
        alert_ = nullptr;
    }
    auto keep = controller_;
    // A negative index, such as -1 for an alert closed without a button, counts as 0, the first
    // button; 1 stays 1.
    keep->alertAnswered(index < 0 ? 0 : size_t(index));
}
