// The engine's side of a web view: the off-screen engine widget, navigation decisions, load
// reports, scripts, frames and input.
#include "platform/ui/web/WebViewEngine.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <atomic>

#include "platform/net/URLError.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/web/WebFrameMark.h"
#include "platform/ui/web/WebPage.h"
#include "platform/ui/web/WebScrollView.h"
#include "platform/ui/web/WebSupport.h"
#include "platform/ui/web/WebView.h"

namespace pf::ui {

namespace {

// Clicks on in-page links of app pages come back through this scheme, so that the delegate
// is asked about them as about any other link.
const QString kAnchorScheme = QStringLiteral("x-vorlin-anchor");
const char* kAnchorScript = R"JS(
document.addEventListener('click', function (e) {
  var a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
  if (!a || e.defaultPrevented) return;
  var href = a.getAttribute('href');
  if (href.charAt(0) !== '#') return;
  e.preventDefault();
  location.href = 'x-vorlin-anchor:' + encodeURIComponent(href.substring(1));
}, true);
)JS";
// Once the page's first contentful paint has been presented (or after about two seconds of
// frames for a page with nothing to paint) the script says so on the console, which leaves
// the page's navigation alone. Its frames count only once the page has its view's size (%3
// by %4 points at zoom %5): until the engine has taken a new size in, its frames are of the
// old one. Some frames more give the engine's frame time to reach the widget: on a loaded
// machine the widget shows a frame several of the page's frames after the page drew it. A
// watch for a finished load counts only frames of the document that load made (%2): the size
// script marks that document in the app's own script world.
const QString kFrameMessage = QStringLiteral("x-vorlin-frame:");
const char* kFrameScript =
    "(function(){var load=%2;if(load>=0&&window.vorlinLoad!==load)return;"
    "var n=0,m=0,u=0;function sized(){return Math.abs(innerWidth*%5-%3)<=1&&"
    "Math.abs(innerHeight*%5-%4)<=1;}function f(){"
    "var p=performance.getEntriesByName('first-contentful-paint').length;"
    "if((sized()||++u>240)&&(p||++n>120)){"
    "if(++m>10){console.debug('x-vorlin-frame:%1:'+(p?'paint':'frames'));return;}}"
    "requestAnimationFrame(f);}requestAnimationFrame(f);})();";
// A page that zooms its root has the root's sizes given in its own zoomed pixels: a page that
// scrolls says its size by how far it scrolls, in the window's own pixels, which no style
// changes (it goes back in the same step, so no frame shows the scroll).
const char* kSizeScript =
    "(function(){window.vorlinLoad=%1;var e=document.documentElement;if(!e)return '';"
    "var x=scrollX,y=scrollY;scrollTo(1e9,1e9);var w=scrollX,h=scrollY;scrollTo(x,y);"
    "return (w>0?w+innerWidth:e.scrollWidth)+','+(h>0?h+innerHeight:e.scrollHeight);})()";
// The longest a synchronous script waits for the engine.
std::atomic<int> gScriptWaitMs{10000};

const QStringList& frameLoadableSchemes() {
    static const QStringList schemes = {"http", "https", "data", "about", "blob", "file"};
    return schemes;
}

WebViewNavigationType navigationType(int qtType) {
    switch (QWebEnginePage::NavigationType(qtType)) {
        case QWebEnginePage::NavigationTypeLinkClicked:
            return WebViewNavigationType::LinkClicked;
        case QWebEnginePage::NavigationTypeFormSubmitted:
            return WebViewNavigationType::FormSubmitted;
        case QWebEnginePage::NavigationTypeBackForward:
            return WebViewNavigationType::BackForward;
        case QWebEnginePage::NavigationTypeReload:
            return WebViewNavigationType::Reload;
        default:
            return WebViewNavigationType::Other;
    }
}

}  // namespace

WebViewEngine::WebViewEngine(WebView* owner)
    : owner_(owner), profile_(sharedWebProfile()), view_(std::make_unique<QWebEngineView>()) {
    page_ = new WebPage(profile_.get(), this);
    page_->setParent(view_.get());
    view_->setPage(page_);
    // The engine paints off screen; the web view draws its frames and hands it input.
    view_->setAttribute(Qt::WA_DontShowOnScreen);
    // The engine draws through OpenGL. A desktop window made for plain drawing is made again
    // for OpenGL on the page's first frame, and that second window is mapped on the desktop
    // whatever the attribute says; made for OpenGL from the start, it never is.
    view_->winId();
    view_->windowHandle()->setSurfaceType(QSurface::OpenGLSurface);
    view_->installEventFilter(this);
    view_->show();
    connectPage();
}

void WebViewEngine::orphan() {
    *alive_ = false;
    owner_ = nullptr;
    if (page_) {
        disconnect(page_, nullptr, this, nullptr);
        page_->triggerAction(QWebEnginePage::Stop);
    }
}

WebViewEngine::~WebViewEngine() {
    *alive_ = false;
    // The page's last signals come while it goes; the web view no longer hears them.
    if (page_)
        disconnect(page_, nullptr, this, nullptr);
    // Pages go before the profile they were made with.
    view_.reset();
    const QObjectList windows = children();
    qDeleteAll(windows);
    profile_.reset();
}

void WebViewEngine::connectPage() {
    connect(page_, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) { loadingChanged(info); });
    // This engine reports both in device pixels, not in the page's points.
    connect(page_, &QWebEnginePage::contentsSizeChanged, this, [this](const QSizeF& size) {
        const double ratio = view_->devicePixelRatioF();
        pageSize_ = {size.width() / ratio, size.height() / ratio};
        owner_->scrollView().pageSizeChanged(pageSize_);
    });
    connect(page_, &QWebEnginePage::scrollPositionChanged, this, [this](const QPointF& at) {
        const double ratio = view_->devicePixelRatioF();
        pageScrolled({at.x() / ratio, at.y() / ratio});
    });
    anchorScript_.setName("vorlin-anchors");
    anchorScript_.setSourceCode(kAnchorScript);
    anchorScript_.setWorldId(QWebEngineScript::ApplicationWorld);
    anchorScript_.setInjectionPoint(QWebEngineScript::DocumentReady);
    anchorScript_.setRunsOnSubFrames(false);
}

void WebViewEngine::resize(Size size) {
    // Qt's widget sizes are in points too (its device-independent pixels).
    QSize points(std::max(1, int(size.width)), std::max(1, int(size.height)));
    if (view_->size() == points)
        return;
    view_->resize(points);
    // The page is laid out and painted again at the new size: frames counted before, or by a
    // watch still under way, show the old size.
    if (watching_)
        watchForContentFrame(watchedLoad_);
}

void WebViewEngine::loadAppPage(const QString& html, const QUrl& baseURL) {
    QString root;
    if (baseURL.isLocalFile()) {
        QFileInfo base(baseURL.toLocalFile());
        QString folder =
            baseURL.path().endsWith('/') ? base.absoluteFilePath() : base.absolutePath();
        QFileInfo info(folder);
        root = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(folder);
    }
    page_->fileAccess().setRoot(root);
    usePageRules(true);
    baseURL_ = baseURL;
    programmaticLoad_ = true;
    bigPage_.clear();
    appPageHtml_ = html;
    // The engine takes a string only as a data URL, whose length it caps: a longer page goes
    // in as a small one of the same kind (its doctype sets how it is laid out), which takes
    // the whole document in before the load counts as finished.
    static const qsizetype kMaxEncodedPage = 2 * 1024 * 1024 - 64;
    if (html.toUtf8().toPercentEncoding().size() > kMaxEncodedPage) {
        bigPage_ = html;
        QString doctype;
        if (html.trimmed().startsWith(QStringLiteral("<!DOCTYPE"), Qt::CaseInsensitive)) {
            const QString trimmed = html.trimmed();
            doctype = trimmed.left(trimmed.indexOf('>') + 1);
        }
        appPageHtml_ = doctype + QStringLiteral("<html><head></head><body></body></html>");
    }
    page_->setHtml(numberedAppPage(), baseURL);
}

// The engine names a load only by its address, and reports the end of a load replaced by
// another in its own time: the same string loaded twice would make the first load's end look
// like the second's. A comment after the document makes every load's address its own and
// changes nothing on the page.
QString WebViewEngine::numberedAppPage() {
    return appPageHtml_ + QStringLiteral("<!--%1-->").arg(++appPageLoads_);
}

void WebViewEngine::fillBigPage(unsigned generation) {
    // The page's text goes in as a JSON string, never as code; a parsed document runs none of
    // its scripts, and app pages run none anyway.
    const QByteArray quoted = QJsonDocument(QJsonArray{bigPage_}).toJson(QJsonDocument::Compact);
    const QString script =
        "(function(h){var d=new DOMParser().parseFromString(h,'text/html');"
        "document.replaceChild(document.adoptNode(d.documentElement),document.documentElement);"
        "return 1;})(" +
        QString::fromUtf8(quoted) + "[0])";
    evaluate(script.toStdString(), [this, generation](const std::string&) {
        if (generation != generation_ || !owner_->isLoading())
            return;
        bigPage_.clear();
        finishWithSize();
    });
}

void WebViewEngine::loadWebPage(const QUrl& url) {
    QString root;
    if (url.isLocalFile()) {
        QFileInfo info(QFileInfo(url.toLocalFile()).absolutePath());
        root = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    }
    page_->fileAccess().setRoot(root);
    usePageRules(false);
    appPageHtml_.clear();
    bigPage_.clear();
    baseURL_ = QUrl();
    programmaticLoad_ = true;
    page_->load(url);
}

// App pages (HTML strings, which the engine carries as data URLs) run none of their own
// script but may embed remote frames; web pages run theirs.
void WebViewEngine::usePageRules(bool appPage) {
    appPage_ = appPage;
    auto* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, !appPage);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, appPage);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, appPage);
    if (!appPage)
        page_->scripts().remove(anchorScript_);
    else if (!page_->scripts().contains(anchorScript_))
        page_->scripts().insert(anchorScript_);
}

QUrl WebViewEngine::reportedURL(const QUrl& url) const {
    if (url.scheme() != "data")
        return url;
    return appPage_ && baseURL_.isValid() && !baseURL_.isEmpty() ? baseURL_ : QUrl("about:blank");
}

QUrl WebViewEngine::documentURL() const {
    QUrl url = page_->url();
    return url.isEmpty() ? url : reportedURL(url);
}

bool WebViewEngine::acceptNavigation(const QUrl& url, int qtType, bool isMainFrame) {
    if (!*alive_)
        return false;
    Busy busy(*this);
    // Frames load web content in place and never hand a link to the desktop (file URLs stay
    // under the page's file rule).
    if (!isMainFrame)
        return frameLoadableSchemes().contains(url.scheme().toLower());
    if (url.scheme() == kAnchorScheme) {
        followAnchor(QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8()));
        return false;
    }
    if (!preapproved_.isEmpty() && url == preapproved_) {
        preapproved_.clear();
        return true;
    }
    // The awaited app page handed again: a load of its own, awaited in place of the first.
    if (reissuePending_ && url.scheme() == "data") {
        reissuePending_ = false;
        currentLoad_ = lastAccepted_ = url;
        currentLoadAlternative_ = reportedURL(url);
        currentStarted_ = false;
        return true;
    }
    auto type = navigationType(qtType);
    if (programmaticLoad_) {
        programmaticLoad_ = false;
        type = WebViewNavigationType::Other;
    }
    return startNavigation(url, type, qtType == QWebEnginePage::NavigationTypeRedirect);
}

bool WebViewEngine::startNavigation(const QUrl& url, WebViewNavigationType type, bool redirect) {
    auto alive = alive_;
    QUrl previous = currentLoad_;
    currentLoad_ = url;
    currentLoadAlternative_ = reportedURL(url);
    bool accepted = owner_->decideNavigation(toURL(reportedURL(url)), type, false);
    if (!*alive)
        return false;
    if (!accepted) {
        currentLoad_ = previous;
        if (redirect)
            refusedRedirect_ = url;
        return false;
    }
    // The delegate may have stopped the load it was told of.
    if (!owner_->isLoading())
        return false;
    // The engine would hand other schemes to the desktop itself; only the app does that.
    static const QStringList loadable = {"http", "https", "file", "data", "about", "blob"};
    if (!loadable.contains(url.scheme())) {
        currentLoad_.clear();
        owner_->loadFailed(urlError(kURLErrorUnsupportedURL, toURL(url)));
        return false;
    }
    // Going back or forward may cross between app pages and web pages.
    bool appPage = url.scheme() == "data";
    if (appPage != appPage_)
        usePageRules(appPage);
    ++generation_;
    ++pageComing_;
    ++counts_.accepted;
    lastAccepted_ = url;
    reissuePending_ = false;
    if (!redirect) {
        currentStarted_ = false;
        reissued_ = false;
        // A new document starts at its top, in a window of its own.
        freshWindow();
    }
    // The page on its way is presented afresh; a word from the one before no longer counts.
    framesSinceLoad_ = 0;
    contentFramed_ = false;
    watching_ = false;
    ++frameToken_;
    return true;
}

void WebViewEngine::openFromWindow(const QUrl& url) {
    if (!*alive_)
        return;
    Busy busy(*this);
    if (startNavigation(url, WebViewNavigationType::LinkClicked, false)) {
        preapproved_ = url;
        page_->load(url);
    }
}

void WebViewEngine::followAnchor(const QString& fragment) {
    QUrl target = documentURL();
    target.setFragment(fragment);
    auto alive = alive_;
    if (!owner_->decideNavigation(toURL(target), WebViewNavigationType::LinkClicked, true) ||
        !*alive)
        return;
    // The fragment is the page's text: it goes in as a JSON string, never as code.
    QByteArray quoted = QJsonDocument(QJsonArray{fragment}).toJson(QJsonDocument::Compact);
    page_->runJavaScript("location.hash = " + QString::fromUtf8(quoted) + "[0];",
                         QWebEngineScript::ApplicationWorld);
}

bool WebViewEngine::isCurrentLoad(const QUrl& url) const {
    return !currentLoad_.isEmpty() && (url == currentLoad_ || (!currentLoadAlternative_.isEmpty() &&
                                                               url == currentLoadAlternative_));
}

void WebViewEngine::loadingChanged(const QWebEngineLoadingInfo& info) {
    if (!*alive_)
        return;
    Busy busy(*this);
    const QUrl url = info.url();
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        ++counts_.started;
        if (isCurrentLoad(url))
            currentStarted_ = true;
        return;
    }
    // The end of a load no longer awaited: a success of the latest accepted load lost here
    // would leave its page unsized and unseen.
    auto ignore = [&] {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && url == lastAccepted_)
            ++counts_.successesDropped;
        else
            ++counts_.reportsOfOtherLoads;
    };
    if (!owner_->isLoading()) {
        ignore();
        return;
    }
    if (!refusedRedirect_.isEmpty() && (url == refusedRedirect_ || isCurrentLoad(url))) {
        refusedRedirect_.clear();
        currentLoad_.clear();
        watchForContentFrame();
        owner_->loadFailed(
            Error(kWebKitErrorDomain, kWebKitErrorFrameLoadInterrupted, "Frame load interrupted"));
        return;
    }
    if (!isCurrentLoad(url)) {
        ignore();
        reissueIfDropped();
        return;
    }
    switch (info.status()) {
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            ++counts_.succeeded;
            if (!bigPage_.isEmpty() && appPage_) {
                fillBigPage(generation_);
                return;
            }
            finishWithSize();
            return;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // A page the server sent with an error status is still a page.
            if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
                ++counts_.succeeded;
                finishWithSize();
                return;
            }
            ++counts_.failed;
            currentLoad_.clear();
            watchForContentFrame();
            owner_->loadFailed(webLoadError(info.errorCode(), url));
            return;
        default:
            ++counts_.failed;
            currentLoad_.clear();
            watchForContentFrame();
            owner_->loadFailed(urlError(kURLErrorCancelled, toURL(reportedURL(url))));
            return;
    }
}

// An older load that ends while the awaited app page has not started may have put its own
// document on screen in place of the awaited one, which the engine then never starts: the page
// is handed to the engine once more, as a load of its own that stands in for the first, and the
// delegate hears nothing new.
void WebViewEngine::reissueIfDropped() {
    if (currentStarted_ || reissued_ || !appPage_ || appPageHtml_.isEmpty() ||
        currentLoad_.isEmpty())
        return;
    reissued_ = true;
    auto alive = alive_;
    const unsigned generation = generation_;
    QTimer::singleShot(0, this, [this, alive, generation] {
        if (!*alive || generation != generation_ || currentStarted_ || currentLoad_.isEmpty() ||
            !owner_->isLoading())
            return;
        ++counts_.reissued;
        // Until the engine asks for it, no report is of the awaited load: a late end of the
        // first hand-over is not this one's.
        reissuePending_ = true;
        currentLoad_ = QUrl(QStringLiteral("x-vorlin-handed-again:%1").arg(appPageLoads_ + 1));
        currentLoadAlternative_.clear();
        page_->setHtml(numberedAppPage(), baseURL_);
    });
}

// The delegate hears of the finished load once the scroll view knows the page's size.
void WebViewEngine::finishWithSize() {
    currentLoad_.clear();
    unsigned generation = generation_;
    evaluate(QString(kSizeScript).arg(generation).toStdString(),
             [this, generation](const std::string& answer) {
                 if (generation != generation_ || !owner_->isLoading()) {
                     ++counts_.sizeAnswersDropped;
                     return;
                 }
                 auto comma = answer.find(',');
                 if (comma != std::string::npos) {
                     double width = std::atof(answer.substr(0, comma).c_str());
                     double height = std::atof(answer.substr(comma + 1).c_str());
                     double zoom = 1;
                     double viewWidth = view_->width();
                     if (owner_->scalesPageToFit() && width > viewWidth && width > 0)
                         zoom = std::max(0.25, viewWidth / width);
                     page_->setZoomFactor(zoom);
                     pageSize_ = {width * zoom, height * zoom};
                     owner_->scrollView().pageSizeChanged(pageSize_);
                 }
                 watchForContentFrame(int64_t(generation));
                 // The new document is at its top: the engine's window goes where it should,
                 // within what this page can show.
                 if (tall_)
                     window_.top = windowTopFor(seen_, window_.top);
                 scrollToWindow();
                 owner_->loadFinished();
             });
}

void WebViewEngine::stop() {
    currentLoad_.clear();
    refusedRedirect_.clear();
    ++generation_;
    page_->triggerAction(QWebEnginePage::Stop);
    // What stays on screen takes input again once it is presented.
    watchForContentFrame();
}

void WebViewEngine::evaluate(const std::string& script, std::function<void(std::string)> done) {
    auto alive = alive_;
    page_->runJavaScript(QString::fromStdString(script), QWebEngineScript::ApplicationWorld,
                         [this, alive, done = std::move(done)](const QVariant& value) {
                             if (!*alive || !done)
                                 return;
                             // Out of the engine's answer, which cannot deliver another one
                             // meanwhile, so that the receiver may wait on scripts of its own.
                             QTimer::singleShot(
                                 0, this, [this, alive, done, answer = scriptResultString(value)] {
                                     if (!*alive)
                                         return;
                                     Busy busy(*this);
                                     done(answer);
                                 });
                         });
}

void WebViewEngine::setScriptWaitLimit(double seconds) {
    gScriptWaitMs = int(std::clamp(seconds, 0.0, 3600.0) * 1000);
}

std::string WebViewEngine::evaluateAndWait(const std::string& script) {
    struct Wait {
        bool done = false;
        std::string result;
        QEventLoop* loop = nullptr;
    };
    auto wait = std::make_shared<Wait>();
    page_->runJavaScript(QString::fromStdString(script), QWebEngineScript::ApplicationWorld,
                         [wait](const QVariant& value) {
                             wait->result = scriptResultString(value);
                             wait->done = true;
                             if (wait->loop)
                                 wait->loop->quit();
                         });
    if (!wait->done) {
        QEventLoop loop;
        wait->loop = &loop;
        QTimer::singleShot(gScriptWaitMs.load(), &loop, &QEventLoop::quit);
        // Input and the main queue wait, so nothing of the app runs inside this call.
        loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
        wait->loop = nullptr;
    }
    return wait->done ? wait->result : std::string();
}

void WebViewEngine::watchForContentFrame(int64_t load) {
    watching_ = true;
    watchedLoad_ = load;
    contentFramed_ = false;
    framesSinceLoad_ = 0;
    ++frameToken_;
    ++counts_.frameWatches;
    evaluate(QString(kFrameScript)
                 .arg(frameToken_)
                 .arg(load)
                 .arg(view_->width())
                 .arg(view_->height())
                 .arg(page_->zoomFactor())
                 .toStdString(),
             {});
}

std::string WebViewEngine::diagnostics() const {
    const Counts& c = counts_;
    return "navigations accepted " + std::to_string(c.accepted) + ", started " +
           std::to_string(c.started) + ", succeeded " + std::to_string(c.succeeded) + ", failed " +
           std::to_string(c.failed) + ", reports of other loads " +
           std::to_string(c.reportsOfOtherLoads) + ", successes dropped " +
           std::to_string(c.successesDropped) + ", size answers dropped " +
           std::to_string(c.sizeAnswersDropped) + "; frame watches " +
           std::to_string(c.frameWatches) + ", frame messages " + std::to_string(c.frameMessages) +
           " (" + std::to_string(c.staleFrameMessages) + " stale, " +
           std::to_string(c.framesWithoutPaint) + " without a contentful paint), content framed " +
           (contentFramed_ ? "yes" : "no") + ", frames since " + std::to_string(framesSinceLoad_) +
           (currentLoad_.isEmpty() ? ""
            : currentStarted_      ? ", a load awaited, started"
                                   : ", a load awaited, not started") +
           (c.reissued ? ", handed again " + std::to_string(c.reissued) : "") +
           (tall_ ? "; engine window at " + std::to_string(window_.top) + " of " +
                        std::to_string(viewHeight_) + ", page at " +
                        std::to_string(window_.pageOffset.y) + ", move " +
                        std::to_string(window_.move) + (window_.moving ? " under way" : "") +
                        (window_.moving && window_.answered
                             ? " (page there at " + std::to_string(window_.reached.y) + ")"
                             : "") +
                        ", frames of an earlier place " + std::to_string(c.framesOfAnEarlierPlace) +
                        ", moves without the mark " + std::to_string(c.unmarkedMoves) +
                        (window_.pinned ? ", pinned" : "")
                  : "");
}

void WebViewEngine::consoleMessage(const QString& message) {
    if (!*alive_)
        return;
    if (message.startsWith(kUnmarkedMessage)) {
        windowUnmarked(message.mid(kUnmarkedMessage.size()).toUInt());
        return;
    }
    if (!message.startsWith(kFrameMessage))
        return;
    ++counts_.frameMessages;
    const QStringList parts = message.mid(kFrameMessage.size()).split(':');
    if (parts.value(0) != QString::number(frameToken_)) {
        ++counts_.staleFrameMessages;
        return;
    }
    if (parts.value(1) != "paint")
        ++counts_.framesWithoutPaint;
    contentFramed_ = true;
    if (QWidget* widget = inputWidget())
        widget->update();
}

bool WebViewEngine::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_.get() && event->type() == QEvent::ChildAdded) {
        if (auto* widget = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            widget->installEventFilter(this);
    } else if (watched != view_.get() && event->type() == QEvent::Paint && !grabbing_) {
        if (contentFramed_ && framesSinceLoad_++ == 0)
            pagePresented();
        frameStale_ = true;
        auto alive = alive_;
        // After the paint, so that the frame taken is the one just presented and input held
        // for it reaches the page outside the engine's paint.
        QTimer::singleShot(0, this, [this, alive] {
            if (!*alive)
                return;
            windowPainted();
            owner_->frameChanged();
            if (*alive)
                deliverHeldInput();
        });
    }
    return false;
}

bool WebViewEngine::frameOfAnotherPage() const {
    // The app page has loaded but its content has not reached the screen: the frame on hand
    // is of the page before (another entry's text, as like as not). Nothing is drawn instead.
    return appPage_ && pageOnScreen_ != pageComing_ && owner_ && !owner_->isLoading();
}

void WebViewEngine::drawFrame(const Rect& rect) {
    if (frameOfAnotherPage())
        return;
    // Until a new page reaches the screen, the engine shows the page before, which the fresh
    // window's figures do not place: the frame on hand stays where it was taken.
    const bool keepFrame = tall_ && pageOnScreen_ != pageComing_ && !frame_.isNull();
    // Once the new page is on screen, a frame of the page before has no place in its window:
    // nothing is drawn until a frame at the window's place comes.
    if (!keepFrame && tall_ && frameTakenPage_ != pageOnScreen_)
        frame_ = QImage();
    if ((frameStale_ || frame_.isNull()) && !keepFrame)
        takeFrame();
    if (frame_.isNull())
        return;
    // The grab is in device pixels, `rect` in points: at a ratio above 1 the frame has more
    // pixels than the view has points. It shows the part of the view from its top down.
    const double ratio = frame_.devicePixelRatio();
    const Rect shown{0, keepFrame ? frameTakenTop_ : frameTop(), frame_.width() / ratio,
                     frame_.height() / ratio};
    const Rect part = rect.intersection(shown);
    if (part.isEmpty())
        return;
    if (auto* context = currentContext())
        context->painter().drawImage(toQt(part), frame_,
                                     QRectF(part.x * ratio, (part.y - shown.y) * ratio,
                                            part.width * ratio, part.height * ratio));
}

}  // namespace pf::ui
