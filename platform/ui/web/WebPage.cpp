// The web view's page: navigation requests, windows opened by links, local file access.
#include "platform/ui/web/WebPage.h"

#include <QDir>
#include <QFileInfo>
#include <QWebEngineSettings>

#include "platform/ui/web/WebViewEngine.h"

namespace pf::ui {

bool FileAccessInterceptor::allows(const QUrl& url) const {
    if (!url.isLocalFile())
        return url.scheme() != "file";
    if (root_.isEmpty())
        return false;
    // Links are followed, so a link inside the folder cannot lead out of it.
    QFileInfo target(url.toLocalFile());
    QString path =
        target.exists() ? target.canonicalFilePath() : QDir::cleanPath(target.absoluteFilePath());
    return path == root_ || path.startsWith(root_ + "/");
}

void FileAccessInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (!allows(info.requestUrl()))
        info.block(true);
}

WebPage::WebPage(QWebEngineProfile* profile, WebViewEngine* engine)
    : QWebEnginePage(profile), engine_(engine), interceptor_(new FileAccessInterceptor(this)) {
    setUrlRequestInterceptor(interceptor_);
    auto* s = settings();
    // A failed load leaves the last page on screen, as the delegate is told of the failure.
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    refuseUnknownSchemes(*this);
}

void refuseUnknownSchemes(QWebEnginePage& page) {
    // The engine hands a clicked link of a scheme it cannot load to the desktop once the
    // page's navigation request accepts it; that request is where the delegate is asked, and
    // it never accepts such a scheme. Links without a user's click are refused outright, and
    // refusing the clicked ones here too would keep the delegate from hearing of "sms:" or
    // "mailto:" links, which it hands on itself.
    page.settings()->setUnknownUrlSchemePolicy(
        QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    return engine_->acceptNavigation(url, int(type), isMainFrame);
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                       const QString&) {
    engine_->consoleMessage(message);
}

QWebEnginePage* WebPage::createWindow(WebWindowType) {
    return new WindowRequestPage(profile(), engine_);
}

WindowRequestPage::WindowRequestPage(QWebEngineProfile* profile, WebViewEngine* engine)
    : QWebEnginePage(profile, engine), engine_(engine) {
    refuseUnknownSchemes(*this);
}

bool WindowRequestPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool main) {
    if (!main || handed_)
        return false;
    handed_ = true;
    if (engine_)
        engine_->openFromWindow(url);
    deleteLater();
    return false;
}

}  // namespace pf::ui
