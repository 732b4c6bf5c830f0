// The desktop session's events in the application's terms.
#include "platform/ui/DesktopSession.h"

#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"

namespace pf::ui {

DesktopSession::DesktopSession(Application& application) : application_(application) {}

void DesktopSession::start() {
    if (started_) {
        return;
    }
    started_ = true;
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) {
                    application_.windowEvent(WindowEvent::FocusGained);
                } else if (state == Qt::ApplicationInactive) {
                    application_.windowEvent(WindowEvent::FocusLost);
                } else {
                    application_.windowEvent(WindowEvent::Minimised);
                }
            });
    connect(qApp, &QCoreApplication::aboutToQuit, this,
            [this] { application_.windowEvent(WindowEvent::Closed); });
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        log("No session bus: a locked screen is not noticed");
        return;
    }
    // The freedesktop name and the one some desktops still use; either may be missing. Only
    // the owner of the name is heard: any other program on the bus could send the signal.
    bus.connect("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                "org.freedesktop.ScreenSaver", "ActiveChanged", this,
                SLOT(screenSaverActiveChanged(bool)));
    bus.connect("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver",
                "ActiveChanged", this, SLOT(screenSaverActiveChanged(bool)));
}

void DesktopSession::watchWindow(QWidget* widget) {
    if (widget) {
        widget->installEventFilter(this);
    }
}

bool DesktopSession::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        // On X11 a minimised window is not reported as a hidden application: its own state
        // tells.
        auto* widget = static_cast<QWidget*>(watched);
        auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool was = change->oldState() & Qt::WindowMinimized;
        const bool is = widget->windowState() & Qt::WindowMinimized;
        if (is && !was) {
            application_.windowEvent(WindowEvent::Minimised);
        } else if (was && !is) {
            application_.windowEvent(WindowEvent::Restored);
        }
    } else if (event->type() == QEvent::Close) {
        if (!application_.windowShouldClose()) {
            // Kept open while the application asks the person; it closes itself afterwards.
            event->ignore();
            return true;
        }
        application_.windowEvent(WindowEvent::Closed);
    }
    return false;
}

void DesktopSession::screenSaverActiveChanged(bool active) {
    application_.windowEvent(active ? WindowEvent::ScreenLocked : WindowEvent::ScreenUnlocked);
}

}  // namespace pf::ui
