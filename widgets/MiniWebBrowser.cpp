// The browser's views: toolbar, web view, modal title bar, title and the loading state.
#include "widgets/MiniWebBrowser.h"

#include "platform/net/URLError.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"

using namespace pf::ui;
using pf::Rect;

namespace {

// Builds the screen of an in-app browser when its view loads, then keeps it in step with the web
// view's callbacks. viewDidLoad makes the toolbar before the web view, since making the web view
// also starts the first load, whose callbacks use the spinner and the back and forward buttons.
// Load callbacks and history buttons meet in updateToolbarButtons, which asks the web view where
// it can go. titleLoad_ ties a page title asked for at the end of a load to that load. Bar styles
// changed on loading are replaced again when the view disappears.
constexpr double kTabBarHeight = 49;

std::optional<Color> toolbarTint(BarStyle style) {
    if (style == BarStyle::Black)
        return Color::white(0.12);
    return std::nullopt;
}

StatusBarStyle statusBarStyleFor(BarStyle style) {
    // The number carries over unchanged, so both enums have to keep matching values; one inserted
    // in either would silently pick another status bar look.
    return StatusBarStyle(int(style));
}

}  // namespace

MiniWebBrowser::MiniWebBrowser(pf::URL url) : urlToLoad(std::move(url)) {}

MiniWebBrowser::~MiniWebBrowser() {
    if (sheet_)
        sheet_->delegate = nullptr;
    if (webView) {
        // Cleared before stopLoading, so that whatever the stop reports does not reach a browser
        // already being destroyed.
        webView->delegate = nullptr;
        webView->stopLoading();
    }
    // The network indicator belongs to the whole application, and with the delegate cleared no
    // callback will turn it off. An animating spinner means a load of this browser turned it on;
    // the spinner is null if the view was never loaded.
    if (activityIndicator && activityIndicator->isAnimating())
        setNetworkActivity(false);
}

void MiniWebBrowser::setFixedTitleBarText(const std::string& text) {
    forcedTitleBarText = text;
    showPageTitleOnTitleBar = false;
    // Before the view exists there is no bar to write to; viewDidLoad applies the stored text
    // then.
    if (isViewLoaded())
        setTitleBarText(text);
}

void MiniWebBrowser::loadURL(const pf::URL& url) {
    // Asking for the view runs viewDidLoad if it has not run yet, which creates webView. In that
    // case urlToLoad has already been requested and this request follows it; urlToLoad itself
    // stays unchanged.
    view();
    webView->loadRequest(pf::URLRequest(url));
}

void MiniWebBrowser::viewDidLoad() {
    if (mode == kModeTabBar) {
        // The view is cut to the room above the tab bar before the parts below measure its bounds:
        // a 480 point screen with a 20 point status bar gives 480 - 49 - 20 = 411.
        Rect screen = Device::screenBounds();
        double height = screen.height - kTabBarHeight;
        if (!Device::statusBarHidden())
            height -= Device::statusBarFrame().height;
        view().setFrame({0, 0, screen.width, height});
    }
    // Read before initToolBar puts barStyle on the same bar; afterwards the old style would be
    // lost to viewWillDisappear.
    if (mode == kModeNavigation && navigationController())
        originalBarStyle = navigationController()->navigationBar().barStyle();
    initToolBar();
    initWebView();
    if (mode == kModeModal)
        initTitleBar();
    Device::setStatusBarStyle(statusBarStyleFor(barStyle));
    buttonGoBack->setEnabled(false);
    buttonGoForward->setEnabled(false);
    if (forcedTitleBarText)
        setTitleBarText(forcedTitleBarText);
}

void MiniWebBrowser::initToolBar() {
    if (mode == kModeNavigation && navigationController())
        navigationController()->navigationBar().setBarStyle(barStyle);
    Rect bounds = view().bounds();
    // In tab bar mode the toolbar lies at the top and spans -1 to 43, where the web view begins;
    // otherwise it takes the last 44 points.
    double y = mode == kModeTabBar ? -1 : bounds.height - kToolbarHeight;
    toolBar = std::make_shared<Toolbar>(Rect{0, y, bounds.width, kToolbarHeight});
    toolBar->setAutoresizingMask(kFlexibleWidth | kFlexibleTopMargin);
    toolBar->tintColor = toolbarTint(barStyle);

    // The toolbar keeps these handlers and the browser keeps the toolbar, so a strong pointer here
    // would hold the browser in a cycle.
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto on = [weak](void (MiniWebBrowser::*action)()) {
        return [weak, action](BarButtonItem&) {
            if (auto self = std::static_pointer_cast<MiniWebBrowser>(weak.lock()))
                ((*self).*action)();
        };
    };
    buttonGoBack =
        BarButtonItem::withImage(Image::imageNamed("back_icon.png"), BarButtonItemStyle::Plain,
                                 on(&MiniWebBrowser::backButtonTouchUp));
    buttonGoForward =
        BarButtonItem::withImage(Image::imageNamed("forward_icon.png"), BarButtonItemStyle::Plain,
                                 on(&MiniWebBrowser::forwardButtonTouchUp));
    activityIndicator = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::White);
    activityIndicator->setFrame({11, 7, 20, 20});
    auto spinnerHolder = std::make_shared<View>(Rect{0, 0, 43, 33});
    spinnerHolder->setBackgroundColor(std::nullopt);
    spinnerHolder->setOpaque(false);
    spinnerHolder->addSubview(activityIndicator);

    std::vector<std::shared_ptr<BarButtonItem>> items = {
        buttonGoBack, BarButtonItem::fixedSpace(30), buttonGoForward,
        BarButtonItem::flexibleSpace(), BarButtonItem::withCustomView(spinnerHolder)};
    if (showReloadButton) {
        items.push_back(BarButtonItem::withImage(Image::imageNamed("reload_icon.png"),
                                                 BarButtonItemStyle::Plain,
                                                 on(&MiniWebBrowser::reloadButtonTouchUp)));
    }
    if (showActionButton) {
        items.push_back(BarButtonItem::fixedSpace(20));
        // The system's action item, with artwork of ours.
        items.push_back(BarButtonItem::withImage(Image::imageNamed("action_icon.png"),
                                                 BarButtonItemStyle::Plain,
                                                 on(&MiniWebBrowser::buttonActionTouchUp)));
    }
    toolBar->setItems(items);
    view().addSubview(toolBar);
}

void MiniWebBrowser::initWebView() {
    Rect b = view().bounds();
    Rect frame{0, 0, b.width, b.height - kToolbarHeight};
    // Modal mode leaves 44 points for each of the two bars: of 460 points the page gets 372.
    if (mode == kModeModal)
        frame = {0, 44, b.width, b.height - 88};
    else if (mode == kModeTabBar)
        frame = {0, 43, b.width, b.height - 43};
    webView = std::make_shared<WebView>(frame);
    webView->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    webView->setScalesPageToFit(true);
    // Set before the request below, so that the first load's callbacks reach the browser.
    webView->delegate = this;
    view().addSubview(webView);
    webView->loadRequest(pf::URLRequest(urlToLoad));
}

void MiniWebBrowser::initTitleBar() {
    navigationBarModal = std::make_shared<NavigationBar>(Rect{0, 0, view().bounds().width, 44});
    navigationBarModal->setAutoresizingMask(kFlexibleWidth);
    navigationBarModal->setBarStyle(barStyle);
    auto item = std::make_shared<NavigationItem>("");
    std::weak_ptr<ViewController> weak = weak_from_this();
    item->setLeftBarButtonItem(BarButtonItem::withTitle(
        modalDismissButtonTitle, BarButtonItemStyle::Bordered, [weak](BarButtonItem&) {
            if (auto self = std::static_pointer_cast<MiniWebBrowser>(weak.lock()))
                self->dismissController();
        }));
    navigationBarModal->pushNavigationItem(item, false);
    view().addSubview(navigationBarModal);
}

// Without a text, navigation mode keeps the title it has while modal mode blanks it. Tab bar mode
// has no title to set, and a modal bar not yet built is passed over.
void MiniWebBrowser::setTitleBarText(const std::optional<std::string>& text) {
    if (mode == kModeNavigation) {
        if (text)
            navigationItem().setTitle(*text);
    } else if (mode == kModeModal && navigationBarModal && navigationBarModal->topItem()) {
        navigationBarModal->topItem()->setTitle(text.value_or(""));
    }
}

void MiniWebBrowser::updateToolbarButtons() {
    buttonGoBack->setEnabled(webView->canGoBack());
    buttonGoForward->setEnabled(webView->canGoForward());
}

void MiniWebBrowser::setNetworkActivity(bool on) {
    Application::shared().setNetworkActivityIndicatorVisible(on);
}

void MiniWebBrowser::backButtonTouchUp() {
    webView->goBack();
    updateToolbarButtons();
}

void MiniWebBrowser::forwardButtonTouchUp() {
    webView->goForward();
    updateToolbarButtons();
}

void MiniWebBrowser::reloadButtonTouchUp() {
    webView->reload();
    updateToolbarButtons();
}

void MiniWebBrowser::buttonActionTouchUp() {
    showActionSheet();
}

void MiniWebBrowser::dismissController() {
    // Dismissal may release the last owner; this reference keeps the members usable until the
    // delegate has been told.
    auto keep = shared_from_this();
    if (webView && webView->isLoading())
        webView->stopLoading();
    dismissViewController(true);
    if (delegate)
        delegate->miniWebBrowserDidDismiss();
}

void MiniWebBrowser::viewWillDisappear(bool) {
    if (mode == kModeNavigation && navigationController())
        navigationController()->navigationBar().setBarStyle(originalBarStyle);
    Device::setStatusBarStyle(statusBarStyleFor(originalBarStyle));
}

unsigned MiniWebBrowser::supportedInterfaceOrientations() {
    return kOrientationMaskAllButUpsideDown;
}

void MiniWebBrowser::webViewDidStartLoad(WebView&) {
    // Makes a title answer still on its way for the previous page stale.
    ++titleLoad_;
    updateToolbarButtons();
    activityIndicator->startAnimating();
    setNetworkActivity(true);
}

void MiniWebBrowser::webViewDidFinishLoad(WebView& web) {
    if (showPageTitleOnTitleBar) {
        // Asked without waiting, so that a busy engine neither stalls the screen nor leaves a
        // blank title; an answer for a page already left is dropped.
        unsigned load = ++titleLoad_;
        std::weak_ptr<ViewController> weak = weak_from_this();
        web.evaluateJavaScript("document.title", [weak, load](const std::string& title) {
            auto self = std::static_pointer_cast<MiniWebBrowser>(weak.lock());
            // The flag is asked again because setFixedTitleBarText may have been called while the
            // answer was on its way.
            if (self && self->titleLoad_ == load && self->showPageTitleOnTitleBar)
                self->setTitleBarText(title);
        });
    }
    activityIndicator->stopAnimating();
    setNetworkActivity(false);
    updateToolbarButtons();
}

void MiniWebBrowser::didFailLoadWithError(WebView&, const pf::Error& error) {
    // Done before the error code is looked at, so that a cancelled load stops the spinner too.
    activityIndicator->stopAnimating();
    setNetworkActivity(false);
    updateToolbarButtons();
    // A load broken off by another one or by the user is no failure to show.
    if (error.code == pf::kURLErrorCancelled)
        return;
    auto alert = std::make_shared<AlertView>("Could not load page", error.localizedDescription,
                                             nullptr, "OK");
    alert->show();
}
