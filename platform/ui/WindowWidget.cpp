// Painting a window's views on the desktop and taking the mouse as a finger.
#include "platform/ui/WindowWidget.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>
#include <optional>

#include "platform/dispatch/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/FontQt.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/KeyPressQt.h"
#include "platform/ui/ModalLayers.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace pf::ui {

WindowWidget::WindowWidget(Window* window, QWidget* over) : window_(window), over_(over) {
    setWindowTitle("Vorlin");
    followWindowSize();
    if (over) {
        // No Qt parent: the owner's widget may go first, and this one is owned by its Window.
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_TranslucentBackground);
        move(over->mapToGlobal(QPoint(0, 0)));
    }
    // paintEvent sets every pixel it is asked for, so Qt need not clear them first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
}

void WindowWidget::followWindowSize() {
    // The device's screen has one size: the user does not resize it, the interface turns it.
    Rect frame = window_->frame();
    QSize size(int(std::lround(frame.width)), int(std::lround(frame.height)));
    if (size != minimumSize() || size != maximumSize())
        setFixedSize(size);
}

void WindowWidget::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The main window closed is the run's end, whatever other windows the toolkit keeps.
    if (!over_ && event->isAccepted())
        Application::shared().quit(0);
}

void WindowWidget::invalidate(const std::vector<Rect>& areas) {
    QRegion region;
    for (const Rect& area : areas)
        region += toQt(area).toAlignedRect();
    update(region);
}

void WindowWidget::paintEvent(QPaintEvent* event) {
    ++paints_;
    // A synchronous repaint may come before the queued layout.
    window_->layoutIfNeeded();
    // Drawn at the desktop's own pixels per point, so that the copy below is pixel for pixel
    // (QT_SCALE_FACTOR or a high-resolution screen), whatever scale the device's artwork has.
    double scale = devicePixelRatioF();
    const Rect& bounds = window_->bounds();
    QSize pixels(int(std::ceil(bounds.width * scale)), int(std::ceil(bounds.height * scale)));
    QRegion region = event->region();
    if (buffer_.size() != pixels || bufferScale_ != scale) {
        buffer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        setLogicalResolution(buffer_);
        bufferScale_ = scale;
        region = QRegion(rect());
    }
    {
        QPainter painter(&buffer_);
        painter.scale(scale, scale);
        painter.setClipRegion(region);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(region.boundingRect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        GraphicsContext context(&painter, scale);
        QRect box = region.boundingRect();
        paintWindowArea(
            *window_, context,
            {box.x() * scale, box.y() * scale, box.width() * scale, box.height() * scale});
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    lastPaintedArea_ = 0;
    for (const QRect& r : region) {
        lastPaintedArea_ += double(r.width()) * r.height();
        QRectF source(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale);
        painter.drawImage(QRectF(r), buffer_, source);
    }
}

void WindowWidget::mousePressEvent(QMouseEvent* event) {
    window_->sendTouch(TouchPhase::Began, {event->position().x(), event->position().y()},
                       Clock::uptime());
}

void WindowWidget::mouseMoveEvent(QMouseEvent* event) {
    window_->sendTouch(TouchPhase::Moved, {event->position().x(), event->position().y()},
                       Clock::uptime());
}

void WindowWidget::mouseReleaseEvent(QMouseEvent* event) {
    window_->sendTouch(TouchPhase::Ended, {event->position().x(), event->position().y()},
                       Clock::uptime());
}

namespace {

// The scroll view that paging keys move: the focused one, else the innermost under the pointer.
// Text inputs keep their keys.
ScrollView* keyScrollTarget(Window& window, QWidget& widget) {
    auto* responder = inputResponder();
    if (dynamic_cast<TextView*>(responder) || dynamic_cast<TextField*>(responder))
        return nullptr;
    if (auto* focused = dynamic_cast<ScrollView*>(responder))
        return focused;
    QPoint at = widget.mapFromGlobal(QCursor::pos());
    for (View* view = window.hitTest({double(at.x()), double(at.y())}); view;
         view = view->superview()) {
        if (auto* scroll = dynamic_cast<ScrollView*>(view))
            return scroll;
    }
    return nullptr;
}

}  // namespace

bool WindowWidget::scrollForKey(QKeyEvent* event) {
    using Key = ScrollView::KeyScroll;
    std::optional<Key> key;
    bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
        case Qt::Key_PageUp:
            key = Key::PageUp;
            break;
        case Qt::Key_PageDown:
            key = Key::PageDown;
            break;
        case Qt::Key_Space:
            key = shift ? Key::PageUp : Key::PageDown;
            break;
        case Qt::Key_Home:
            key = Key::Top;
            break;
        case Qt::Key_End:
            key = Key::Bottom;
            break;
        default:
            return false;
    }
    ScrollView* scroll = keyScrollTarget(*window_, *this);
    if (!scroll)
        return false;
    scroll->scrollForKey(*key);
    return true;
}

void WindowWidget::keyPressEvent(QKeyEvent* event) {
    // Text inputs, alerts and popovers take their keys first; paging keys then scroll.
    if (deliverKeyPress(keyPressFromQt(*event))) {
        update();
        return;
    }
    if (scrollForKey(event)) {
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
            return;
        }
    }
}

void WindowWidget::inputMethodEvent(QInputMethodEvent* event) {
    auto commit = event->commitString().toStdString();
    auto preedit = event->preeditString().toStdString();
    auto* responder = inputResponder();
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
    auto* responder = inputResponder();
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
