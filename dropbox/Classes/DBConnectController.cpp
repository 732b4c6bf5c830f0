// The web login page's decisions: navigation, failures, answers and the end of the flow.
#include "dropbox/Classes/DBConnectController.h"

#include <algorithm>

#include "dropbox/Classes/DBClientLog.h"
#include "dropbox/Classes/DBRequest.h"
#include "dropbox/Classes/DBRestClient.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/net/URLError.h"
#include "platform/ui/Application.h"

namespace {

constexpr double kLoadTimeout = 20;
// Answers handed over by the login page come in as if from the service's own application.
constexpr const char* kServiceAppBundleIdentifier = "com.dropbox.mobile";
constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";
constexpr int kWebKitFrameLoadInterrupted = 102;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Pages leave the device's trust only over https; plain http is for this machine's fakes.
bool isSecurePage(const pf::URL& url) {
    if (url.scheme() == "https") {
        return true;
    }
    std::string host = url.host();
    return url.scheme() == "http" && (host == "127.0.0.1" || host == "localhost" || host == "::1");
}

int effectivePort(const pf::URL& url) {
    if (std::optional<int> port = url.port()) {
        return *port;
    }
    std::string scheme = lowered(url.scheme());
    return scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
}

bool sameOrigin(const pf::URL& a, const pf::URL& b) {
    return lowered(a.scheme()) == lowered(b.scheme()) && lowered(a.host()) == lowered(b.host()) &&
           effectivePort(a) == effectivePort(b);
}

// The delegate is optional, and without one nothing is counted. webViewDidStartLoad calls this,
// and the finish and failure messages each call networkStopped, which keeps starts and stops
// paired.
void networkStarted() {
    if (auto* delegate = DBRequest::networkRequestDelegate()) {
        delegate->networkRequestStarted();
    }
}

void networkStopped() {
    if (auto* delegate = DBRequest::networkRequestDelegate()) {
        delegate->networkRequestStopped();
    }
}

}  // namespace

std::vector<std::string> dbPathComponents(const pf::URL& url) {
    return url.pathComponents();
}

std::shared_ptr<DBConnectController> DBConnectController::initWithUrl(
    pf::URL url, DBLinkPresenter* rootController, std::shared_ptr<DBSession> session) {
    return std::shared_ptr<DBConnectController>(
        new DBConnectController(std::move(url), rootController, std::move(session)));
}

std::shared_ptr<DBConnectController> DBConnectController::initWithUrl(
    pf::URL url, DBLinkPresenter* rootController) {
    return initWithUrl(std::move(url), rootController, DBSession::sharedSession());
}

DBConnectController::DBConnectController(pf::URL url, DBLinkPresenter* rootController,
                                         std::shared_ptr<DBSession> session)
    : url_(std::move(url)), rootController_(rootController), session_(std::move(session)) {}

DBConnectController::~DBConnectController() = default;

// The order of the tests matters. The application's own scheme and the store scheme are neither
// https nor http, so isSecurePage would refuse them if it ran first.
DBConnectController::Navigation DBConnectController::navigationFor(const pf::URL& request,
                                                                   const pf::URL& page,
                                                                   const std::string& appScheme) {
    std::string scheme = lowered(request.scheme());
    // An empty appScheme means there is no session or no scheme to match; without this test a
    // request with an empty scheme would count as an answer.
    if (!appScheme.empty() && scheme == lowered(appScheme)) {
        return Navigation::Answer;
    }
    if (scheme == "itms-apps") {
        return Navigation::OpenOutside;
    }
    if (!isSecurePage(request)) {
        return Navigation::Refuse;
    }
    // In place only on the page's own site: what a view shows stays where its page came from.
    if (sameOrigin(request, page) && dbPathComponents(request) == dbPathComponents(page)) {
        return Navigation::LoadInPlace;
    }
    // Reached by secure pages on another origin or another path. Only path components are compared
    // above, so from /login a request for /login?x=1 loads in place, while /help on the same host
    // gets its own screen.
    return Navigation::PushPage;
}

std::optional<DBConnectAlert> DBConnectController::alertForError(const pf::Error& error,
                                                                 bool hasLoaded) {
    // An interrupted or cancelled load is not a failure the user needs to hear about. Such
    // interruptions are expected here, since shouldStartLoadWithRequest turns many navigations
    // down and dismissAnimated stops a running load.
    if (error.is(kWebKitErrorDomain, kWebKitFrameLoadInterrupted) ||
        error.is(pf::kURLErrorDomain, pf::kURLErrorCancelled)) {
        return std::nullopt;
    }
    DBConnectAlert alert;
    if (error.is(pf::kURLErrorDomain, pf::kURLErrorNotConnectedToInternet)) {
        alert.title = "No internet connection";
        alert.message = "Try again once you have an internet connection.";
    } else if (error.is(pf::kURLErrorDomain, pf::kURLErrorTimedOut) ||
               error.is(pf::kURLErrorDomain, pf::kURLErrorCannotConnectToHost)) {
        alert.title = "Internet connection lost";
        alert.message = "Please try again.";
    } else {
        alert.title = "Unknown Error Occurred";
        alert.message = "There was an error loading Dropbox. Please try again.";
    }
    // Once a page has loaded, the user can still read it, so the alert only informs. Before that
    // the screen is empty, and the button order matters: alertAnswered takes index 0 as Cancel and
    // any other index as Retry.
    if (hasLoaded) {
        alert.buttons = {"OK"};
    } else {
        alert.buttons = {"Cancel", "Retry"};
        alert.answersToController = true;
    }
    return alert;
}

// Passing nullptr detaches the page. The methods that use screen_ test it first, so late web view
// messages and alert answers still work without a screen.
void DBConnectController::setScreen(DBConnectScreen* screen) {
    screen_ = screen;
    if (screen_) {
        loadRequest();
    }
}

// Loads the page's own url_, so a retry starts again from the address this controller was made
// with, not from the request that failed.
void DBConnectController::loadRequest() {
    if (screen_) {
        screen_->loadRequest(pf::URLRequest(url_, kLoadTimeout));
    }
}

void DBConnectController::webViewDidStartLoad() {
    networkStarted();
}

// hasLoaded_ stays true from here on, so a later failure on this page shows the plain "OK" alert.
void DBConnectController::webViewDidFinishLoad() {
    hasLoaded_ = true;
    networkStopped();
}

void DBConnectController::webViewDidFailLoadWithError(const pf::Error& error) {
    // Comes before the early return below, so that a cancelled load, which shows no alert, still
    // ends the network activity its start began.
    networkStopped();
    std::optional<DBConnectAlert> alert = alertForError(error, hasLoaded_);
    if (!alert) {
        return;
    }
    DBClientLogWarning("dropbox client: error loading DBConnectController - %s",
                       error.debugDescription().c_str());
    // Stored before it is shown, because alertAnswered reads alertView_ to decide whether the tap
    // has any effect.
    alertView_ = std::move(alert);
    if (screen_) {
        screen_->showAlert(*alertView_);
    }
}

void DBConnectController::alertAnswered(size_t index) {
    // Closing or popping the screen may release the last outside reference to this controller;
    // keep holds it alive until alertView_ is reset at the end.
    auto keep = shared_from_this();
    bool answered = alertView_ && alertView_->answersToController;
    if (answered && index == 0) {
        // At depth 1 this is the root page with nothing beneath it, so Cancel closes the whole
        // flow. From depth 2 up only this page is popped and the previous one shows again.
        if (!screen_ || screen_->navigationDepth() < 2) {
            dismiss();
        } else {
            screen_->popController(true);
        }
    } else if (answered) {
        loadRequest();
    }
    alertView_.reset();
}

bool DBConnectController::shouldStartLoadWithRequest(const pf::URL& request) {
    auto keep = shared_from_this();
    // Without a session the scheme is empty, so navigationFor cannot return Answer. That is why
    // answer() may use session_ without a null test.
    std::string appScheme = session_ ? session_->appScheme() : std::string();
    switch (navigationFor(request, url_, appScheme)) {
        case Navigation::Answer:
            if (!isOnLoginHost()) {
                // Any page can name the scheme: only the service's own login answers.
                DBClientLogWarning(
                    "dropbox client: ignoring a link answer from a page off the login host");
                return false;
            }
            answer(request);
            dismiss();
            return false;
        case Navigation::OpenOutside:
            pf::ui::Application::shared().openURL(request.absoluteString());
            // The store opens outside the application, so the login flow closes at once without
            // animation and the link ends as cancelled.
            cancelAnimated(false);
            return false;
        case Navigation::LoadInPlace:
            return true;
        case Navigation::PushPage:
            // The request gets a controller and web view of its own, so this view is told not to
            // load it. That keeps url_ true to the site this view shows, which isOnLoginHost
            // relies on.
            pushPage(request);
            return false;
        case Navigation::Refuse:
            DBClientLogWarning("dropbox client: not loading a %s page in the login screen",
                               request.scheme().c_str());
            return false;
    }
    return false;
}

void DBConnectController::pushPage(const pf::URL& request) {
    auto page = initWithUrl(request, rootController_);
    // The new page inherits this page's title unless the query names one. The first embed_title
    // wins: ?embed_title=Terms titles the page "Terms".
    page->title_ = title_;
    for (const auto& [name, value] : request.queryItems()) {
        if (name == "embed_title") {
            page->title_ = value;
            break;
        }
    }
    page->showsCancelButton_ = false;
    if (screen_) {
        screen_->pushController(std::move(page), true);
    }
}

// Compares the page's own url_, not the request, since the request carries the application's
// scheme. If the configured web address does not parse, the result is false and no answer is
// accepted.
bool DBConnectController::isOnLoginHost() const {
    std::optional<pf::URL> login = pf::URL::parse(DBRestClient::Endpoints::fromSettings().web);
    return login && sameOrigin(url_, *login);
}

void DBConnectController::answer(const pf::URL& request) {
    std::string url = request.absoluteString();
    std::vector<std::string> path = dbPathComponents(request);
    if (path.size() >= 2 && path[1] == "cancel") {
        // The application may never pass the cancel answer on; the link ends here.
        session_->cancelLink();
        handOver(url);
        return;
    }
    // The marker lets the answer link however late the application completes it; an answer
    // with no link pending goes unmarked, and the session refuses it.
    std::optional<std::string> marked = session_->markedLinkAnswer(url);
    // Three outcomes: nullopt when there is no delegate, which handOver has already logged, false
    // when the delegate declined, and true when it took the answer. Only the last two can count as
    // dropped.
    std::optional<bool> taken = handOver(marked.value_or(url));
    // Still pending means the application keeps the answer for later: it has not failed yet.
    bool dropped = taken && (!*taken || (!session_->isLinked() && !session_->isLinkPending()));
    if (dropped) {
        DBClientLogError(
            "dropbox client: credentials not saved. Make sure you call -[DBSession "
            "handleOpenUrl:] in your app delegate's "
            "application:openURL:sourceApplication:annotation: method");
    }
}

std::optional<bool> DBConnectController::handOver(const std::string& url) {
    pf::ui::Application& application = pf::ui::Application::shared();
    if (!application.delegate()) {
        DBClientLogError(
            "dropbox client: app delegate does not implement "
            "application:openURL:sourceApplication:annotation:");
        return std::nullopt;
    }
    return application.handleOpenURL(url, kServiceAppBundleIdentifier);
}

bool DBConnectController::openUrl(const std::string& url) {
    return handOver(url).has_value();
}

// The screen closes first, and the cancel answer goes to the application afterwards. Without a
// session there is no link to end and no scheme to build the answer from, so only the closing
// happens.
void DBConnectController::cancelAnimated(bool animated) {
    // The controller must outlive dismissAnimated, as session_ is read after the presentation, and
    // perhaps its last owner, is gone.
    auto keep = shared_from_this();
    dismissAnimated(animated);
    if (session_) {
        // The application may never pass the cancel answer on; the link ends here.
        session_->cancelLink();
        openUrl(session_->appScheme() + "://1/cancel");
    }
}

void DBConnectController::dismissAnimated(bool animated) {
    auto keep = shared_from_this();
    if (!screen_) {
        return;
    }
    // The load is stopped while the screen is still presented, so the web view does not go on
    // loading for a flow that has closed.
    if (screen_->isLoading()) {
        screen_->stopLoading();
    }
    screen_->dismissFlow(animated);
}
