// The engine's window onto a tall web view: the engine draws only about a window's height of
// the page (more fails on its drawing surface), the part around what can be seen, and the
// page is scrolled inside it to match.
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ui/web/WebPage.h"
#include "platform/ui/web/WebScrollView.h"
#include "platform/ui/web/WebView.h"
#include "platform/ui/web/WebViewEngine.h"

namespace pf::ui {

void WebViewEngine::showPart(Size frame, const Rect& visible, double most) {
    viewHeight_ = frame.height;
    const bool tall = frame.height > most;
    windowHeight_ = tall ? most : frame.height;
    resize({frame.width, windowHeight_});
    if (!tall) {
        moving_ = false;
        pinned_ = false;
        if (tall_) {
            // The page scrolls itself again, from where its callers had it.
            tall_ = false;
            windowTop_ = 0;
            setContentOffset(offset_);
        }
        return;
    }
    const double lowest = frame.height - windowHeight_;
    if (!tall_) {
        tall_ = true;
        offset_ = {pageOffset_.x, 0};
        windowTop_ = -1;
    }
    // A click waits for the window to reach its point.
    if (pinned_)
        return;
    double top = windowTop_;
    if (!visible.isEmpty()) {
        // Kept while what is seen stays well inside: every move has the engine draw again.
        const double centred =
            std::clamp(visible.y + visible.height / 2 - windowHeight_ / 2, 0.0, lowest);
        const double slack = std::max(0.0, (windowHeight_ - visible.height) / 4);
        const bool inside = visible.y >= windowTop_ && visible.maxY() <= windowTop_ + windowHeight_;
        if (!inside || std::abs(centred - windowTop_) > slack)
            top = centred;
    }
    top = std::clamp(top, 0.0, lowest);
    if (top != windowTop_) {
        windowTop_ = top;
        scrollToWindow();
    }
}

void WebViewEngine::setContentOffset(Point offset) {
    if (!tall_) {
        evaluate(
            "window.scrollTo(" + std::to_string(offset.x) + "," + std::to_string(offset.y) + ")",
            {});
        return;
    }
    const double lowest = std::max(0.0, pageSize_.height - viewHeight_);
    offset_ = {std::max(0.0, offset.x), std::clamp(offset.y, 0.0, lowest)};
    owner_->scrollView().pageOffsetChanged(offset_);
    scrollToWindow();
}

// The page says where the scroll took it, and some of its frames later that those frames have
// had time to reach the engine's widget (as the frame watch does): the frame the widget paints
// after that shows the window's place.
void WebViewEngine::scrollToWindow() {
    if (!tall_) {
        moving_ = false;
        return;
    }
    moving_ = true;
    moveAnswered_ = false;
    windowFramed_ = false;
    const unsigned move = ++moveToken_;
    const std::string script = "window.scrollTo(" + std::to_string(offset_.x) + "," +
                               std::to_string(offset_.y + windowTop_) +
                               ");(function(){var n=0;function f(){if(++n>10){console.debug('" +
                               std::string(kWindowMessage) + std::to_string(move) +
                               "');return;}requestAnimationFrame(f);}requestAnimationFrame(f);})();"
                               "scrollX+','+scrollY";
    evaluate(script, [this, move](const std::string& answer) { windowScrolled(move, answer); });
}

void WebViewEngine::windowScrolled(unsigned move, const std::string& answer) {
    if (move != moveToken_ || !moving_)
        return;
    double x = 0, y = 0;
    // No document to scroll yet: the window is wherever the page puts it.
    if (std::sscanf(answer.c_str(), "%lf,%lf", &x, &y) != 2) {
        settle();
        return;
    }
    moveAnswered_ = true;
    moveReached_ = {x, y};
    if (windowFramed_)
        inputWidget()->update();
}

void WebViewEngine::windowFramed(const QString& token) {
    if (!moving_ || token != QString::number(moveToken_))
        return;
    windowFramed_ = true;
    inputWidget()->update();
}

void WebViewEngine::windowPainted() {
    if (!moving_ || !windowFramed_ || !moveAnswered_)
        return;
    // The frame just painted is of the page scrolled there, whatever the page's reports say.
    pageOffset_ = moveReached_;
    settle();
}

void WebViewEngine::pageScrolled(Point offset) {
    if (tall_ && moving_)
        return;
    pageOffset_ = offset;
    frameStale_ = true;
    if (!tall_) {
        owner_->scrollView().pageOffsetChanged(offset);
        return;
    }
    // The page scrolled itself (a wheel, an in-page link): its callers see that within the
    // view's height, and the engine's window stays where the view is seen.
    const double lowest = std::max(0.0, pageSize_.height - viewHeight_);
    offset_ = {offset.x, std::clamp(offset.y - windowTop_, 0.0, lowest)};
    owner_->scrollView().pageOffsetChanged(offset_);
    if (std::abs(offset_.y + windowTop_ - offset.y) >= 1)
        scrollToWindow();
}

void WebViewEngine::settle() {
    moving_ = false;
    frameStale_ = true;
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
