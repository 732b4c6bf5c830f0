// Private to the web view: the engine's page with the view's rules: navigations go to the web
// view first, pages' dialogs and file pickers stay closed, windows a page opens load in place,
// and local files are reachable only under the folder the app allowed.
#pragma once

#include <QPointer>
#include <QString>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

namespace pf::ui {

class WebViewEngine;

// Lets file URLs through only under one folder (none when the folder is empty).
class FileAccessInterceptor : public QWebEngineUrlRequestInterceptor {
  public:
    explicit FileAccessInterceptor(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {}
    void setRoot(const QString& folder) { root_ = folder; }
    // True when `url` is not a file URL or lies inside the root after links are followed.
    bool allows(const QUrl& url) const;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  private:
    QString root_;
};

// Links of schemes the engine cannot load reach the desktop only through the page's navigation
// request, which never lets them through.
void refuseUnknownSchemes(QWebEnginePage& page);

class WebPage : public QWebEnginePage {
  public:
    WebPage(QWebEngineProfile* profile, WebViewEngine* engine);
    FileAccessInterceptor& fileAccess() { return *interceptor_; }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override;
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override {
        return {};
    }

  private:
    WebViewEngine* engine_;
    FileAccessInterceptor* interceptor_;
};

// A page opened by a link with a target: it only hands its first navigation to the opener's
// page as a link click, then goes.
class WindowRequestPage : public QWebEnginePage {
  public:
    WindowRequestPage(QWebEngineProfile* profile, WebViewEngine* engine);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

  private:
    QPointer<WebViewEngine> engine_;
    bool handed_ = false;
};

}  // namespace pf::ui
