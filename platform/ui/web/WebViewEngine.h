// Private to the web view: the engine's side of one web view. It keeps the engine's widget
// off screen, turns the page's signals into the web view's calls and its frames into pictures.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEngineScript>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/graphics/Geometry.h"

class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace pf::ui {

class WebPage;
class WebView;
enum class WebViewNavigationType;

class WebViewEngine : public QObject {
  public:
    explicit WebViewEngine(WebView* owner);
    ~WebViewEngine() override;

    WebPage& page() { return *page_; }
    // The view's frame size, the part of it that can be seen (view coordinates, empty when
    // none) and the most the engine draws at once (points). A view taller than that has the
    // engine draw only a window of it around the part seen, with the page scrolled to match.
    void showPart(Size frame, const Rect& visible, double most);
    // Scrolls the page as the view's callers know it: in a view taller than the engine's
    // window, the page scrolls within the view's own height.
    void setContentOffset(Point offset);

    // App pages run no script of their own and reach local files only under the base URL's
    // folder; web pages run theirs.
    void loadAppPage(const QString& html, const QUrl& baseURL);
    void loadWebPage(const QUrl& url);
    // Breaks off the load in progress; the engine's own report of it is not passed on.
    void stop();

    void evaluate(const std::string& script, std::function<void(std::string)> done);
    std::string evaluateAndWait(const std::string& script);
    static void setScriptWaitLimit(double seconds);

    // Asked by the page before every navigation.
    bool acceptNavigation(const QUrl& url, int qtType, bool isMainFrame);
    // What the page writes on its console.
    void consoleMessage(const QString& message);
    // A window a link asked for: its page loads here instead, as a clicked link.
    void openFromWindow(const QUrl& url);
    // The page's URL as the app knows it ("about:blank" for an HTML string without base).
    QUrl documentURL() const;

    bool hasPresentedFrame() const { return framesSinceLoad_ > 0 && !window_.moving; }
    // Draws the part `rect` of the page's last frame at `rect` of the current context.
    void drawFrame(const Rect& rect);

    // True once the page can take input: the engine's render widget has presented a frame
    // of the finished page's content. False again while a new page loads.
    bool isReadyForInput() const;
    // What became of the loads and of the frame watch, for a test that waited in vain.
    std::string diagnostics() const;
    // A mouse click, a wheel scroll and typed text, at view coordinates. What comes before the
    // page can take it is held, in order, and delivered once it can; what came while an
    // earlier page was on screen goes with that page, as it was meant for what the person saw.
    void click(Point point);
    void scroll(Point delta, Point at);
    void type(const QString& text);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // True while the engine is inside a call to its view (which may destroy the view).
    bool isBusy() const { return busy_ > 0; }
    // The view is going: the engine stops and never calls it again.
    void orphan();

  private:
    // Marks a call from the engine into the view.
    struct Busy {
        explicit Busy(WebViewEngine& engine) : engine_(engine) { ++engine_.busy_; }
        ~Busy() { --engine_.busy_; }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
        WebViewEngine& engine_;
    };

    void connectPage();
    void resize(Size size);
    // From the page: where it is scrolled to and how large it is.
    void pageScrolled(Point offset);
    // Scrolls the page so that the engine shows the window it should.
    void scrollToWindow();
    void windowScrolled(unsigned move, const std::string& answer);
    // The page's frames went by since it took the mark of `move`, and no frame showed it.
    void windowUnmarked(unsigned move);
    // The engine's widget painted: while the window moves, its frame may be the one that shows
    // the window's new place.
    void windowPainted();
    // Takes the engine's latest frame as the frame on hand if its place is known; false when
    // it is not, and the frame on hand stays where it was taken.
    bool takeFrame();
    void settle();
    // Where the top of the engine's last frame is, in view coordinates.
    double frameTop() const { return tall_ ? window_.pageOffset.y - window_.offset.y : 0; }
    // The lowest top the window can have: no lower than the page can be scrolled.
    double lowestWindowTop() const;
    // Where the window goes to show `visible`, from `top`.
    double windowTopFor(const Rect& visible, double top) const;
    // True when the page reaches view point `point`: it lies in the view and above the page's
    // end, so the window can go where the engine draws it.
    bool pageReaches(Point point) const;
    // A new page is on its way: a fresh window for it.
    void freshWindow();
    // The frame on hand shows a page no longer awaited (its content not yet presented).
    bool frameOfAnotherPage() const;
    // A big page goes in as a small one that takes the whole document once it has loaded.
    void fillBigPage(unsigned generation);
    QString numberedAppPage();
    void usePageRules(bool appPage);
    QUrl reportedURL(const QUrl& url) const;
    bool startNavigation(const QUrl& url, WebViewNavigationType type, bool redirect);
    void followAnchor(const QString& fragment);
    bool isCurrentLoad(const QUrl& url) const;
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void finishWithSize();
    void reissueIfDropped();
    // Counts frames again once the page's content has reached the screen: of the document
    // load `load` (a generation) made, or of whatever page a failed or stopped load leaves.
    void watchForContentFrame(int64_t load = -1);
    QWidget* inputWidget() const;
    // Tells the page's widget it has the focus, once, before the first click or key.
    void giveFocus(QWidget* target);
    // `send` answers false when it cannot be delivered yet; it is held and tried again.
    void deliverInput(std::function<bool()> send);
    // A view point in the engine widget's coordinates; nullopt when the engine does not draw
    // it now.
    std::optional<QPointF> enginePoint(Point point) const;
    void deliverHeldInput();
    // The content of the page on its way has reached the screen.
    void pagePresented();

    WebView* owner_;
    int busy_ = 0;
    std::shared_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<QWebEngineView> view_;
    QPointer<WebPage> page_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QWebEngineScript anchorScript_;
    // Whether the view is taller than the engine draws at once, the view's height, the
    // window's height, the part of the view seen last, and the page's content size as the
    // engine reports it.
    bool tall_ = false;
    double viewHeight_ = 0, windowHeight_ = 0;
    Rect seen_;
    Size pageSize_;
    // The engine's window onto the page, as one page has it: a new page replaces it whole, so
    // nothing of the page before (its offset, a move under way, a click waiting) carries over.
    struct EngineWindow {
        // The window's top in view coordinates (-1: not placed yet), the page's offset as the
        // view's callers know it, and the page's own offset as the engine last drew it.
        double top = -1;
        Point offset, pageOffset;
        // A scroll of the page to the window's place is under way (`move` names the latest);
        // where it ended, once the page says (with the move's mark taken).
        bool moving = false, answered = false;
        unsigned move = 0;
        // The move's mark never showed: its page hides that corner (a style of its own), and
        // the next frame is taken at the place the page reported.
        bool unmarked = false;
        Point reached;
        // A click waits for the window to reach its point.
        bool pinned = false;
    } window_;
    // Numbers every move of every window, so that a late answer matches no later move.
    unsigned moves_ = 0;
    // The top, in view coordinates, of the frame on hand when it was taken, and the page on
    // screen then.
    double frameTakenTop_ = 0;
    unsigned frameTakenPage_ = 0;
    // Some page of this view has had a window's mark, which frames then show in their corner.
    bool marking_ = false;
    // The last page said to hide the mark, so that it is said once per page.
    unsigned unmarkedPageLogged_ = 0;
    // The engine's widget paints for a grab of ours too: that is no frame of the engine's.
    bool grabbing_ = false;
    // The HTML of an app page too long for the engine's one-string load, while it waits for the
    // small page that takes it.
    QString bigPage_;
    // Set while a load the app started waits for its first navigation request.
    bool programmaticLoad_ = false;
    bool appPage_ = false;
    QUrl baseURL_;
    // The load the delegate was told of, as the engine names it (and as the app does).
    QUrl currentLoad_, currentLoadAlternative_;
    // A navigation already allowed (a window's page loading here).
    QUrl preapproved_;
    // A refused redirect breaks off the load in progress.
    QUrl refusedRedirect_;
    // Bumped by every accepted navigation and stop, so answers for an older load are dropped.
    unsigned generation_ = 0;
    unsigned appPageLoads_ = 0;
    // The app page last handed to the engine, without its load number (for a big page, the
    // small one that takes it); whether the awaited load has started, and whether it was handed
    // again (and that handing awaits its navigation).
    QString appPageHtml_;
    bool currentStarted_ = false, reissued_ = false, reissuePending_ = false;
    QUrl lastAccepted_;
    struct Counts {
        unsigned accepted = 0, started = 0, succeeded = 0, failed = 0;
        unsigned reportsOfOtherLoads = 0, successesDropped = 0, sizeAnswersDropped = 0;
        unsigned frameWatches = 0, frameMessages = 0, staleFrameMessages = 0;
        unsigned framesWithoutPaint = 0, reissued = 0;
        unsigned framesOfAnEarlierPlace = 0, unmarkedMoves = 0;
    } counts_;
    // Frames painted since the finished page's content reached the screen.
    int framesSinceLoad_ = 0;
    bool contentFramed_ = false;
    // A watch for the page's frames is under way or done, for this load (-1: for whatever the
    // view shows).
    bool watching_ = false;
    int64_t watchedLoad_ = -1;
    unsigned frameToken_ = 0;
    bool frameStale_ = true;
    QImage frame_;
    QPointer<QWidget> focusGiven_;
    // Pages are numbered by the navigations accepted; 0 is before the view's first page.
    unsigned pageComing_ = 0, pageOnScreen_ = 0;
    struct HeldInput {
        unsigned page;  // the page on screen when the input came
        std::function<bool()> send;
    };
    std::deque<HeldInput> heldInput_;
};

}  // namespace pf::ui
