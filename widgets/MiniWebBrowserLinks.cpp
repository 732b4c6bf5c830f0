// The browser's link policy and its action sheet: what goes to the system instead of loading,
// and handing the page to the desktop's browser.
#include "platform/ui/Application.h"
#include "platform/ui/MailComposeViewController.h"
#include "widgets/MiniWebBrowser.h"

using namespace pf::ui;

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Schemes the page itself loads; links of any other scheme belong to the system.
bool isWebScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data";
}

}  // namespace

bool MiniWebBrowser::openInSystem(const std::string& url) {
    // Only schemes the app knows leave it; anything else (an "sms:" link included) stays.
    if (!linkPolicy.openableSchemes.count(pf::urlScheme(url)))
        return false;
    return handToSystem(url);
}

bool MiniWebBrowser::handToSystem(const std::string& url) {
    auto& app = Application::shared();
    // A page's mail link fills in a message, never attaches a file or hides a recipient.
    std::optional<std::string> mail = limitedMailtoURL(url);
    const std::string& handed = mail ? *mail : url;
    return app.canOpenURL(handed) && app.openURL(handed);
}

bool MiniWebBrowser::shouldStartLoadWithRequest(WebView&, const pf::URLRequest& request,
                                                WebViewNavigationType) {
    std::string url = request.url().absoluteString();
    bool toSystem = startsWith(url, "sms:") || !isWebScheme(pf::urlScheme(url));
    for (const auto& prefix : linkPolicy.systemPrefixes)
        toSystem = toSystem || startsWith(url, prefix);
    if (!toSystem)
        return true;
    openInSystem(url);
    return false;
}

std::string MiniWebBrowser::actionURL() const {
    // An empty URL still spells ":"; it is no page.
    if (!webView || webView->request().url().isEmpty())
        return urlToLoad.absoluteString();
    return webView->request().url().absoluteString();
}

void MiniWebBrowser::showActionSheet() {
    std::string title;
    if (showURLStringOnActionSheetTitle && webView && !webView->request().url().isEmpty())
        title = webView->request().url().absoluteString();
    std::vector<std::string> others = {"Open in Safari"};
    chromeOffered_ = Application::shared().canOpenURL("googlechrome://");
    if (chromeOffered_)
        others.push_back("Open in Chrome");
    if (sheet_)
        sheet_->delegate = nullptr;
    sheet_ = std::make_shared<ActionSheet>(title, this, "Cancel", "", others);
    // No tab bar holds the browser here, so the sheet always comes up over its view.
    sheet_->showInView(view());
}

void MiniWebBrowser::clickedButtonAtIndex(ActionSheet& sheet, long index) {
    if (index == sheet.cancelButtonIndex)
        return;
    // The page goes to a browser only as a web address: the fallback to the first URL may be
    // anything that was asked to load (a refused file URL, say).
    std::string url = actionURL();
    std::string scheme = pf::urlScheme(url);
    if (scheme != "http" && scheme != "https")
        return;
    if (index == 0) {
        handToSystem(url);
        return;
    }
    if (index != 1 || !chromeOffered_)
        return;
    handToSystem((scheme == "http" ? "googlechrome" : "googlechromes") + url.substr(url.find(':')));
}
