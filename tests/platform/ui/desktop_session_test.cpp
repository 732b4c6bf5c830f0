// The main window's own events (minimised, restored, closed) and the session's focus and
// screen lock reach the application's delegate as its lifecycle.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "tests/support/ui/InterfaceTest.h"

using namespace pf::ui;

namespace {

// Keeps the callbacks as words in the order they came, so that a test can compare a whole sequence
// at once.
class LifecycleRecorder : public ApplicationDelegate {
  public:
    void didBecomeActive() override { heard.push_back("active"); }
    void willResignActive() override { heard.push_back("resign"); }
    void didEnterBackground() override { heard.push_back("background"); }
    void willEnterForeground() override { heard.push_back("foreground"); }
    void willTerminate() override { heard.push_back("terminate"); }
    // What was heard since the last call.
    std::vector<std::string> take() { return std::exchange(heard, {}); }
    std::vector<std::string> heard;
};

// The application is a singleton, so each test resets it on both sides; otherwise the state left
// by one test would decide which callbacks the next one hears.
class DesktopSessionTest : public vltest::ui::InterfaceTest {
  protected:
    DesktopSessionTest() {
        app.reset();
        app.setDelegate(&recorder);
    }
    ~DesktopSessionTest() override {
        // The destructor's body runs before the members are destroyed, so the recorder is still
        // alive while the delegate is cleared.
        app.setDelegate(nullptr);
        app.reset();
    }
    Application& app = Application::shared();
    LifecycleRecorder recorder;
};

using Heard = std::vector<std::string>;

// The window carries the journal's own artwork, and the desktop ties it to our entry.
TEST_F(DesktopSessionTest, TheWindowShowsTheJournalsIconAndNamesItsDesktopEntry) {
    QWidget widget;
    widget.show();
    pump();
    // No icon is set on this widget, so Qt returns the one set for the whole application.
    QImage icon = widget.windowIcon().pixmap(64, 64).toImage();
    ASSERT_FALSE(icon.isNull());
    // The artwork's teal square fills the middle of its left edge.
    QColor edge = icon.pixelColor(8, 32);
    EXPECT_GT(edge.alpha(), 200);
    EXPECT_GT(edge.green(), edge.red() + 40);
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("vorlin"));
}

TEST_F(DesktopSessionTest, TheWindowsStateChangesAreTheBackgroundAndTheForeground) {
    QWidget widget;
    // Watching starts before the window is shown; from here its own state changes reach the
    // application as window events.
    app.watchDesktopWindow(&widget);
    widget.show();
    pump();
    app.windowEvent(WindowEvent::FocusGained);
    EXPECT_EQ(recorder.take(), (Heard{"active"}));

    widget.setWindowState(Qt::WindowMinimized);
    pump();
    // Focus is given up before the background is entered, and no separate focus event is needed
    // for that.
    EXPECT_EQ(recorder.take(), (Heard{"resign", "background"}));
    EXPECT_EQ(app.applicationState(), ApplicationState::Background);
    widget.setWindowState(Qt::WindowNoState);
    pump();
    // Back in front: active in the same step, then inactive until the focus comes.
    EXPECT_EQ(recorder.take(), (Heard{"foreground", "active", "resign"}));
    app.windowEvent(WindowEvent::FocusGained);
    EXPECT_EQ(recorder.take(), (Heard{"active"}));

    // Only minimising counts: a maximised window is still in front.
    widget.setWindowState(Qt::WindowMaximized);
    pump();
    EXPECT_TRUE(recorder.take().empty());

    // Closing an active window passes through the background before it terminates.
    widget.close();
    pump();
    EXPECT_EQ(recorder.take(), (Heard{"resign", "background", "terminate"}));
}

// One run of events from the active state, with the callbacks expected in order and the state at
// the end.
struct SessionCase {
    const char* name;
    std::vector<WindowEvent> events;
    Heard heard;
    ApplicationState state;
};

// Being minimised and being locked are separate reasons for the background. With locked,
// minimised, restored, the first event gives "resign" and "background", and the other two give
// nothing because the lock still holds. Gaining the focus clears both reasons at once, and a
// second close does not terminate again.
TEST_F(DesktopSessionTest, FocusIsActiveOnlyAndTheForegroundWaitsForEveryReasonToGo) {
    const std::vector<SessionCase> cases = {
        {"focus away and back",
         {WindowEvent::FocusLost, WindowEvent::FocusGained},
         {"resign", "active"},
         ApplicationState::Active},
        {"screen locked and unlocked",
         {WindowEvent::ScreenLocked, WindowEvent::ScreenUnlocked},
         {"resign", "background", "foreground", "active", "resign"},
         ApplicationState::Inactive},
        {"unlocked while still minimised",
         {WindowEvent::Minimised, WindowEvent::ScreenLocked, WindowEvent::ScreenUnlocked},
         {"resign", "background"},
         ApplicationState::Background},
        {"restored while the screen is locked",
         {WindowEvent::ScreenLocked, WindowEvent::Minimised, WindowEvent::Restored},
         {"resign", "background"},
         ApplicationState::Background},
        {"the focus back ends every absence",
         {WindowEvent::Minimised, WindowEvent::ScreenLocked, WindowEvent::FocusGained},
         {"resign", "background", "foreground", "active"},
         ApplicationState::Active},
        {"closed",
         {WindowEvent::Closed, WindowEvent::Closed},
         {"resign", "background", "terminate"},
         ApplicationState::Background},
    };
    for (const SessionCase& c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        // Each case starts active, which is why each expected list begins with "resign".
        app.windowEvent(WindowEvent::FocusGained);
        // Drops the "active" heard while setting up, so that only the case's own events are
        // compared.
        recorder.take();
        for (WindowEvent event : c.events) {
            app.windowEvent(event);
        }
        EXPECT_EQ(recorder.take(), c.heard);
        EXPECT_EQ(app.applicationState(), c.state);
    }
}

}  // namespace
