// The engine's window onto a tall web view: the engine draws only about a window's height of
// the page (more fails on its drawing surface), the part around what can be seen, and the
// page is scrolled inside it to match.
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/Log.h"
#include "platform/ui/web/WebFrameMark.h"
#include "platform/ui/web/WebPage.h"
#include "platform/ui/web/WebScrollView.h"
#include "platform/ui/web/WebView.h"
#include "platform/ui/web/WebViewEngine.h"

namespace pf::ui {

namespace {
// The page's frames a move waits for its mark before its frame is taken without it. Every one
// of them goes to the widget behind the one before, so an ordinary page's mark comes long
// before: a page that hides the mark is the only one to go by all of them.
constexpr int kFramesWithoutMark = 30;
}  // namespace

void WebViewEngine::showPart(Size frame, const Rect& visible, double most) {
    viewHeight_ = frame.height;
    seen_ = visible;
    const bool tall = frame.height > most;
    windowHeight_ = tall ? most : frame.height;
    resize({frame.width, windowHeight_});
    if (!tall) {
        window_.moving = false;
        window_.pinned = false;
        if (tall_) {
            // The page scrolls itself again, from where its callers had it.
            tall_ = false;
            window_.top = 0;
            setContentOffset(window_.offset);
        }
        return;
    }
    if (!tall_) {
        tall_ = true;
        window_.offset = {window_.pageOffset.x, 0};
        window_.top = -1;
    }
    // A click waits for the window to reach its point.
    if (window_.pinned)
        return;
    const double top = windowTopFor(visible, window_.top);
    if (top != window_.top) {
        window_.top = top;
        scrollToWindow();
    }
}

double WebViewEngine::lowestWindowTop() const {
    double bottom = viewHeight_;
    // A view taller than its page: the page cannot be scrolled to show what lies below its end.
    if (pageSize_.height > 0)
        bottom = std::min(bottom, pageSize_.height - window_.offset.y);
    return std::max(0.0, bottom - windowHeight_);
}

double WebViewEngine::windowTopFor(const Rect& visible, double top) const {
    const double lowest = lowestWindowTop();
    if (!visible.isEmpty()) {
        // Kept while what is seen stays well inside: every move has the engine draw again.
        const double centred =
            std::clamp(visible.y + visible.height / 2 - windowHeight_ / 2, 0.0, lowest);
        const double slack = std::max(0.0, (windowHeight_ - visible.height) / 4);
        const bool inside = visible.y >= top && visible.maxY() <= top + windowHeight_;
        if (!inside || std::abs(centred - top) > slack)
            top = centred;
    }
    return std::clamp(top, 0.0, lowest);
}

bool WebViewEngine::pageReaches(Point point) const {
    if (point.y < 0 || point.y >= viewHeight_)
        return false;
    return pageSize_.height <= 0 || point.y < pageSize_.height - window_.offset.y;
}

void WebViewEngine::freshWindow() {
    window_ = EngineWindow{};
    if (!tall_) {
        window_.top = 0;
        return;
    }
    window_.top = windowTopFor(seen_, 0);
    // The page on screen goes there too, so that its frames match the fresh window should the
    // new page never come (a failed or stopped load); the new page's own move replaces this.
    scrollToWindow();
}

void WebViewEngine::setContentOffset(Point offset) {
    if (!tall_) {
        evaluate(
            "window.scrollTo(" + std::to_string(offset.x) + "," + std::to_string(offset.y) + ")",
            {});
        return;
    }
    const double lowest = std::max(0.0, pageSize_.height - viewHeight_);
    window_.offset = {std::max(0.0, offset.x), std::clamp(offset.y, 0.0, lowest)};
    owner_->scrollView().pageOffsetChanged(window_.offset);
    scrollToWindow();
}

// The page says where the scroll took it, and takes the move's mark in the same step, so that
// its first frame there shows both: the frame the widget paints with that mark is the one that
// shows the window's place. Until it comes, the frame on hand stays where it was drawn.
void WebViewEngine::scrollToWindow() {
    if (!tall_) {
        window_.moving = false;
        return;
    }
    window_.moving = true;
    window_.answered = false;
    window_.unmarked = false;
    const unsigned move = window_.move = ++moves_;
    marking_ = true;
    const std::string script =
        "window.scrollTo(" + std::to_string(window_.offset.x) + "," +
        std::to_string(window_.offset.y + window_.top) + ");[scrollX,scrollY," +
        frameMarkScript(move, kFramesWithoutMark).toStdString() + "].join(',')";
    evaluate(script, [this, move](const std::string& answer) { windowScrolled(move, answer); });
}

void WebViewEngine::windowScrolled(unsigned move, const std::string& answer) {
    if (move != window_.move || !window_.moving)
        return;
    double x = 0, y = 0;
    int marked = 0;
    // No document to scroll yet: the window is wherever the page puts it.
    if (std::sscanf(answer.c_str(), "%lf,%lf,%d", &x, &y, &marked) != 3 || !marked) {
        frameStale_ = true;
        settle();
        return;
    }
    window_.answered = true;
    window_.reached = {x, y};
    // The frame with the mark may have been painted before the answer came.
    windowPainted();
}

void WebViewEngine::windowUnmarked(unsigned move) {
    if (move != window_.move || !window_.moving || window_.unmarked)
        return;
    window_.unmarked = true;
    ++counts_.unmarkedMoves;
    if (unmarkedPageLogged_ != pageComing_) {
        unmarkedPageLogged_ = pageComing_;
        pf::log(
            "Web view: the page hides the window's mark; its frames are placed where it says "
            "it scrolled");
    }
    // The frame the engine presents next is taken.
    inputWidget()->update();
}

void WebViewEngine::windowPainted() {
    if (window_.moving && window_.answered)
        takeFrame();
}

bool WebViewEngine::takeFrame() {
    // While the window moves, only a frame with the move's mark shows its place, and that
    // place is known once the page says where the move took it. Later frames are newer still.
    const bool moving = tall_ && window_.moving;
    if (moving && !window_.answered)
        return false;
    grabbing_ = true;
    QImage frame = view_->grab().toImage();
    grabbing_ = false;
    if (moving && !window_.unmarked && !frameShowsMark(frame, window_.move)) {
        ++counts_.framesOfAnEarlierPlace;
        return false;
    }
    if (marking_)
        coverFrameMark(frame, window_.move);
    frame_ = std::move(frame);
    frameStale_ = false;
    frameTakenPage_ = pageOnScreen_;
    if (moving) {
        // The frame shows the page scrolled there, whatever the page's reports say.
        window_.pageOffset = window_.reached;
        // The page need not go on drawing for this move.
        if (!window_.unmarked)
            evaluate(frameMarkSeenScript(window_.move).toStdString(), {});
        settle();
    }
    frameTakenTop_ = frameTop();
    return true;
}

void WebViewEngine::pageScrolled(Point offset) {
    if (tall_ && window_.moving)
        return;
    frameStale_ = true;
    if (!tall_) {
        window_.pageOffset = offset;
        owner_->scrollView().pageOffsetChanged(offset);
        return;
    }
    // The page scrolled itself (a wheel, an in-page link): its callers see that within the
    // view's height, and the engine's window stays where the view is seen.
    const double lowest = std::max(0.0, pageSize_.height - viewHeight_);
    window_.offset = {offset.x, std::clamp(offset.y - window_.top, 0.0, lowest)};
    owner_->scrollView().pageOffsetChanged(window_.offset);
    // Scrolled where the window cannot follow, the page goes back; the frame on hand keeps the
    // place it was drawn at until the frame of the move comes.
    if (std::abs(window_.offset.y + window_.top - offset.y) >= 1) {
        scrollToWindow();
        return;
    }
    window_.pageOffset = offset;
}

void WebViewEngine::settle() {
    window_.moving = false;
    auto alive = alive_;
    QTimer::singleShot(0, this, [this, alive] {
        if (!*alive)
            return;
        owner_->frameChanged();
        if (*alive)
            deliverHeldInput();
    });
}

std::optional<QPointF> WebViewEngine::enginePoint(Point point) const {
    const double y = point.y - frameTop();
    if (tall_ && (y < 0 || y >= windowHeight_))
        return std::nullopt;
    return QPointF(point.x, y);
}

}  // namespace pf::ui
