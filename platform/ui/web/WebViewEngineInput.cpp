// The engine's side of input: clicks, wheel scrolls and keys, held until the page can take them.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWebEngineView>
#include <QWheelEvent>

#include <algorithm>

#include "platform/ui/web/WebPage.h"
#include "platform/ui/web/WebViewEngine.h"

namespace pf::ui {

QWidget* WebViewEngine::inputWidget() const {
    QWidget* proxy = view_->focusProxy();
    return proxy ? proxy : view_.get();
}

// The engine drops what reaches a page before its first frame is presented, and on a loaded
// machine that may come well after the load has finished.
bool WebViewEngine::isReadyForInput() const {
    return view_->focusProxy() != nullptr && hasPresentedFrame();
}

void WebViewEngine::deliverInput(std::function<bool()> send) {
    if (!*alive_)
        return;
    if (isReadyForInput() && heldInput_.empty() && send())
        return;
    heldInput_.push_back({pageOnScreen_, std::move(send)});
}

// A second tap of a double tap on a link, or a key typed while the link's page loads, was
// meant for the page that went, not for one the person has not seen yet. What came before the
// view showed any page waits for the first one.
void WebViewEngine::pagePresented() {
    if (pageOnScreen_ == pageComing_)
        return;
    pageOnScreen_ = pageComing_;
    std::erase_if(heldInput_, [this](const HeldInput& held) {
        return held.page != 0 && held.page != pageOnScreen_;
    });
}

void WebViewEngine::deliverHeldInput() {
    while (*alive_ && isReadyForInput() && !heldInput_.empty()) {
        HeldInput held = std::move(heldInput_.front());
        heldInput_.pop_front();
        if (!held.send()) {
            heldInput_.push_front(std::move(held));
            return;
        }
    }
}

void WebViewEngine::click(Point point) {
    bool windowMoved = false;
    deliverInput([this, point, windowMoved]() mutable {
        std::optional<QPointF> at = enginePoint(point);
        if (!at) {
            // Not drawn by the engine now. A point the page does not reach (below its end), or
            // one the window went to and still does not draw, is dropped: held, it would keep
            // every later tap and key waiting for a move that cannot end.
            if (windowMoved || !pageReaches(point)) {
                window_.pinned = false;
                return true;
            }
            // The window goes there first, and stays until the click is delivered.
            windowMoved = true;
            window_.pinned = true;
            window_.top = std::clamp(point.y - windowHeight_ / 2, 0.0, lowestWindowTop());
            scrollToWindow();
            return false;
        }
        window_.pinned = false;
        QWidget* target = inputWidget();
        giveFocus(target);
        QPointF local = *at;
        QPointF global = target->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
        return true;
    });
}

void WebViewEngine::giveFocus(QWidget* target) {
    // The engine's widget is kept off screen and never has the desktop's focus; without it the
    // page would take no focus from a click and no keys.
    if (target->hasFocus() || focusGiven_ == target)
        return;
    focusGiven_ = target;
    QFocusEvent focus(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(target, &focus);
}

void WebViewEngine::scroll(Point delta, Point at) {
    deliverInput([this, delta, at] {
        QWidget* target = inputWidget();
        QPointF local = enginePoint(at).value_or(QPointF(at.x, windowHeight_ / 2));
        QPoint step(int(-delta.x), int(-delta.y));
        QWheelEvent wheel(local, target->mapToGlobal(local), step, step, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &wheel);
        return true;
    });
}

void WebViewEngine::type(const QString& text) {
    deliverInput([this, text] {
        QWidget* target = inputWidget();
        giveFocus(target);
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(target, &press);
            QCoreApplication::sendEvent(target, &release);
        }
        return true;
    });
}

}  // namespace pf::ui
