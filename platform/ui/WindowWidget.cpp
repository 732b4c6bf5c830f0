// Painting a window's views on the desktop and taking the mouse as a finger.
#include "platform/ui/WindowWidget.h"

#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "platform/dispatch/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/KeyPressQt.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace pf::ui {

WindowWidget::WindowWidget(Window* window, QWidget* over) : window_(window) {
    setWindowTitle("Vorlin");
    Rect frame = window->frame();
    setFixedSize(int(frame.width), int(frame.height));
    if (over) {
        // No Qt parent: the owner's widget may go first, and this one is owned by its Window.
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_TranslucentBackground);
        move(over->mapToGlobal(QPoint(0, 0)));
    }
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
}

void WindowWidget::paintEvent(QPaintEvent*) {
    auto image = renderView(*window_, Device::screenScale());
    QPainter painter(this);
    QImage pixels = toQImage(*image);
    painter.drawImage(QRectF(rect()), pixels);
}

void WindowWidget::mousePressEvent(QMouseEvent* event) {
    window_->sendTouch(TouchPhase::Began, {event->position().x(), event->position().y()},
                       Clock::uptime());
    update();
}

void WindowWidget::mouseMoveEvent(QMouseEvent* event) {
    window_->sendTouch(TouchPhase::Moved, {event->position().x(), event->position().y()},
                       Clock::uptime());
    update();
}

void WindowWidget::mouseReleaseEvent(QMouseEvent* event) {
    window_->sendTouch(TouchPhase::Ended, {event->position().x(), event->position().y()},
                       Clock::uptime());
    update();
}

void WindowWidget::keyPressEvent(QKeyEvent* event) {
    if (deliverKeyPress(keyPressFromQt(*event))) {
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool WindowWidget::focusNextPrevChild(bool) {
    return false;  // Tab is the views' key: it moves between fields or types a tab
}

void WindowWidget::contextMenuEvent(QContextMenuEvent* event) {
    if (!showEditMenu(*this, event->pos()))
        QWidget::contextMenuEvent(event);
}

void WindowWidget::wheelEvent(QWheelEvent* event) {
    // The innermost scroll view under the pointer takes the turn; a notch is 40 points.
    QPoint pixels = event->pixelDelta();
    QPointF delta = pixels.isNull() ? QPointF(event->angleDelta()) / 3.0 : QPointF(pixels);
    View* view = window_->hitTest({event->position().x(), event->position().y()});
    for (; view; view = view->superview()) {
        if (auto* scroll = dynamic_cast<ScrollView*>(view)) {
            scroll->scrollByWheel({-delta.x(), -delta.y()});
            update();
            return;
        }
    }
}

void WindowWidget::inputMethodEvent(QInputMethodEvent* event) {
    auto commit = event->commitString().toStdString();
    auto preedit = event->preeditString().toStdString();
    auto* responder = Responder::firstResponder();
    if (auto* view = dynamic_cast<TextView*>(responder))
        view->applyInputMethod(commit, preedit, event->replacementStart(),
                               size_t(std::max(0, event->replacementLength())));
    else if (auto* field = dynamic_cast<TextField*>(responder))
        field->applyInputMethod(commit, preedit, event->replacementStart(),
                                size_t(std::max(0, event->replacementLength())));
    else if (responder && !commit.empty())
        responder->insertText(commit);
    update();
}

QVariant WindowWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
    auto* responder = Responder::firstResponder();
    Rect caret;
    if (auto* view = dynamic_cast<TextView*>(responder))
        caret = view->convertRectToView(view->caretRectForPosition(view->selectedRange().location),
                                        nullptr);
    else if (auto* field = dynamic_cast<TextField*>(responder))
        caret = field->convertRectToView(
            field->caretRectForPosition(field->selectedRange().location), nullptr);
    else
        return QWidget::inputMethodQuery(query);
    if (query == Qt::ImEnabled)
        return true;
    if (query == Qt::ImCursorRectangle)
        return QRectF(caret.x, caret.y, caret.width, caret.height);
    return QWidget::inputMethodQuery(query);
}

}  // namespace pf::ui
