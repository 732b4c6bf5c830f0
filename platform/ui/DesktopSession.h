// Private to platform/ui: follows the desktop session for the application. Qt's application
// state is the focus; the main window's own state changes are minimising, restoring and
// closing; the screen saver on the session bus (its signals from the owner of its name only)
// is the screen locking.
#pragma once

#include <QObject>

class QEvent;
class QWidget;

namespace pf::ui {

class Application;

class DesktopSession : public QObject {
    Q_OBJECT

  public:
    explicit DesktopSession(Application& application);

    // Listens to Qt's application state, its quitting and the screen saver.
    void start();
    // Follows this window's minimising, restoring and closing.
    void watchWindow(QWidget* widget);

    bool eventFilter(QObject* watched, QEvent* event) override;

  public Q_SLOTS:
    void screenSaverActiveChanged(bool active);

  private:
    Application& application_;
    bool started_ = false;
};

}  // namespace pf::ui
