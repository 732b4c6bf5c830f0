// Painting a window's views on the desktop and taking the mouse as a finger.
#include "platform/ui/WindowWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/dispatch/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/QtBridge.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"

namespace pf::ui {

WindowWidget::WindowWidget(Window* window) : window_(window) {
    setWindowTitle("Vorlin");
    Rect frame = window->frame();
    setFixedSize(int(frame.width), int(frame.height));
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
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
    if (auto* responder = Responder::firstResponder(); responder && !event->text().isEmpty()) {
        responder->insertText(event->text().toStdString());
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace pf::ui
