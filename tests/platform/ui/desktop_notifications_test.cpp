// Reminders in the desktop's notification display, over a private session bus (a dbus-daemon
// of the test's own) with a fake display on a connection of its own: the application never
// waits on it, so the fake answers from the same loop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/notifications/LocalNotification.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopNotifications.h"
#include "tests/support/ui/InterfaceTest.h"

// Starts one dbus-daemon for the suite, puts a fake notification server on it and drives
// DesktopNotifications with window events and bus signals. A reminder goes out as a Notify call,
// the fake records it and answers with an id, and the test sends that id back in a signal as a
// click or a close. Results are read from the recording delegate, the pending count and the
// Application singleton. The bus address must be in the environment before Qt first opens its
// session connection, and the singleton is reset around a test because its state outlives it.
extern char** environ;

using namespace pf::ui;

namespace {

// A session bus of this process's own, gone with it.
class PrivateBus {
  public:
    // Starts the daemon and blocks until it has printed its address on a pipe, so on true the bus
    // can be connected to. On false the environment is left as it was.
    bool start() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return false;
        }
        std::string print = "--print-address=" + std::to_string(fds[1]);
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", print.c_str(), nullptr};
        const pid_t parent = ::getpid();
        // Forked rather than spawned, so that the bus is told to end when this process does,
        // even by a crash: one left behind would hold the test's output open.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The death signal covers only a parent that dies after prctl. If it died between fork
            // and prctl, this child already has another parent, so it ends itself.
            if (::getppid() != parent) {
                ::_exit(1);
            }
            ::close(fds[0]);
            ::execvp("dbus-daemon", const_cast<char**>(argv));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            // A failed fork gives -1; 0 is the value that means no child to end.
            pid_ = 0;
            return false;
        }
        char c;
        // One byte at a time, so nothing past the newline is consumed. The loop also ends at end
        // of file, which can only come because the parent closed its own copy of the write end
        // above.
        while (::read(fds[0], &c, 1) == 1 && c != '\n') {
            address_ += c;
        }
        ::close(fds[0]);
        // Nothing was printed, as when execvp fails and the child exits with 127. pid_ stays
        // positive here, so the destructor still reaps that child.
        if (address_.empty()) {
            return false;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        return true;
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

  private:
    pid_t pid_ = 0;
    std::string address_;
};

// The parts of one Notify call that the tests compare.
struct Notified {
    QString body;
    QStringList actions;
    QVariantMap hints;
};

// The desktop's display: answers Notify with a fresh id and keeps what it was asked to show.
class FakeDisplay : public QDBusVirtualObject {
  public:
    // Returning false leaves the message to Qt, which answers it with an error; true means the
    // reply was sent here.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != "Notify" || message.arguments().size() != 8) {
            return false;
        }
        const QList<QVariant> args = message.arguments();
        Notified shown;
        shown.body = args[4].toString();
        shown.actions = args[5].toStringList();
        // A map inside a message arrives as a still marshalled QDBusArgument, so it needs
        // qdbus_cast where the body and the actions convert directly.
        shown.hints = qdbus_cast<QVariantMap>(args[6]);
        notified.push_back(shown);
        // The size is taken after the push, so the first notification gets 1 + 40 = 41, the id the
        // tests put in their signals.
        connection.send(message.createReply(QVariant::fromValue(uint(notified.size() + 40))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
    std::vector<Notified> notified;
};

class Recorder : public ApplicationDelegate {
  public:
    void didReceiveLocalNotification(const pf::Value& notification) override {
        // The state is noted during the call because the click goes on to activate the
        // application; read afterwards it would be Active whatever the order had been.
        activeWhenDelivered.push_back(Application::shared().applicationState() ==
                                      ApplicationState::Active);
        bodies.push_back(pf::LocalNotification::fromDictionary(notification)->alertBody);
    }
    void didEnterBackground() override { ++backgrounds; }
    void willEnterForeground() override { ++foregrounds; }
    std::vector<bool> activeWhenDelivered;
    std::vector<std::string> bodies;
    int backgrounds = 0;
    int foregrounds = 0;
};

class DesktopNotificationsTest : public vltest::ui::InterfaceTest {
  protected:
    static void SetUpTestSuite() {
        bus = new PrivateBus;
        // On failure the pointer goes back to null, which SetUp and TearDown read as no bus.
        if (!bus->start()) {
            delete bus;
            bus = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }
    void SetUp() override {
        if (!bus) {
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/bootstrap installs it)";
        }
        app.reset();
        app.setDelegate(&recorder);
        // A named connection has its own unique name on the bus, so the fake and the application
        // talk as two separate clients although they share a process.
        display = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), "display");
        ASSERT_TRUE(display.isConnected());
        ASSERT_TRUE(display.registerService(DesktopNotifications::kService));
        ASSERT_TRUE(display.registerVirtualObject(DesktopNotifications::kPath, &fake));
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp skipped, and then there is nothing to undo.
        if (!bus) {
            return;
        }
        display.unregisterObject(DesktopNotifications::kPath);
        display.unregisterService(DesktopNotifications::kService);
        // Without this the next SetUp would be handed the old connection, since Qt keeps
        // connections by name.
        QDBusConnection::disconnectFromBus("display");
        // The singleton outlives the recorder, so it must let go of the pointer before the fixture
        // is destroyed.
        app.setDelegate(nullptr);
        app.reset();
    }
    static pf::LocalNotification reminder(const std::string& body) {
        pf::LocalNotification notification;
        notification.fireDate = pf::Date::now();
        notification.alertBody = body;
        notification.soundName = "vorlin-reminder.wav";
        notification.applicationIconBadgeNumber = 1;
        return notification;
    }

    static inline PrivateBus* bus = nullptr;
    Application& app = Application::shared();
    Recorder recorder;
    // QDBusConnection has no default constructor; an empty name gives an unconnected one that
    // SetUp replaces.
    QDBusConnection display{QString()};
    FakeDisplay fake;
};

TEST_F(DesktopNotificationsTest, ShownOnlyWhileNotActiveAndAClickOpensItInTheRestoredWindow) {
    DesktopNotifications notifications;
    app.windowEvent(WindowEvent::FocusGained);
    // Starting from 0 shows that the 1 expected below was set by a reminder.
    app.setApplicationIconBadgeNumber(0);
    notifications.presentLocalNotification(reminder("While active"));

    app.windowEvent(WindowEvent::Minimised);
    notifications.presentLocalNotification(reminder("Time to write"));
    // The fake can answer only while the loop runs, so the count is waited for rather than read
    // straight after presenting.
    ASSERT_TRUE(pumpUntilEvent([&] { return notifications.pendingCount() == 1; }));
    // Only the one due while minimised was shown.
    ASSERT_EQ(fake.notified.size(), 1u);
    const Notified& shown = fake.notified[0];
    EXPECT_EQ(shown.body, "Time to write");
    // Actions travel as a flat list of key and label pairs; "default" is the key that the click
    // below sends back.
    EXPECT_EQ(shown.actions, (QStringList{"default", DesktopNotifications::kDefaultActionLabel}));
    EXPECT_TRUE(shown.hints.value("sound-file").toString().endsWith("/vorlin-reminder.wav"));
    EXPECT_EQ(app.applicationIconBadgeNumber(), 1);
    EXPECT_TRUE(recorder.bodies.empty());

    QDBusMessage clicked = QDBusMessage::createSignal(
        DesktopNotifications::kPath, DesktopNotifications::kInterface, "ActionInvoked");
    // 41 is the id the fake gave to its first notification.
    clicked << uint(41) << QString("default");
    ASSERT_TRUE(display.send(clicked));
    ASSERT_TRUE(pumpUntilEvent([&] { return !recorder.bodies.empty(); }));
    EXPECT_EQ(recorder.bodies, std::vector<std::string>{"Time to write"});
    // False here and Active on the next line fix the order: the delegate hears of the reminder
    // first, and the application becomes active after it.
    EXPECT_EQ(recorder.activeWhenDelivered, std::vector<bool>{false});
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    EXPECT_EQ(recorder.foregrounds, 1);
    EXPECT_EQ(notifications.pendingCount(), 0u);
}

TEST_F(DesktopNotificationsTest, AnActionLabelIsTheDefaultActionAndAClosedOneIsForgotten) {
    DesktopNotifications notifications;
    // Losing the focus is enough for a reminder to be shown; the window need not be minimised.
    app.windowEvent(WindowEvent::FocusLost);
    pf::LocalNotification labelled = reminder("Labelled");
    labelled.alertAction = "Write";
    labelled.soundName.reset();
    notifications.presentLocalNotification(labelled);
    ASSERT_TRUE(pumpUntilEvent([&] { return notifications.pendingCount() == 1; }));
    EXPECT_EQ(fake.notified[0].actions, (QStringList{"default", "Write"}));
    EXPECT_FALSE(fake.notified[0].hints.contains("sound-file"));

    QDBusMessage closed = QDBusMessage::createSignal(
        DesktopNotifications::kPath, DesktopNotifications::kInterface, "NotificationClosed");
    // The id comes first, then the reason for closing. The entry is dropped without the delegate
    // hearing of it.
    closed << uint(41) << uint(2);
    ASSERT_TRUE(display.send(closed));
    ASSERT_TRUE(pumpUntilEvent([&] { return notifications.pendingCount() == 0; }));
    EXPECT_TRUE(recorder.bodies.empty());
}

TEST_F(DesktopNotificationsTest, TheScreenSaverIsTheBackgroundWhenTheScreenSaverSaysSo) {
    app.followDesktopSession();
    app.windowEvent(WindowEvent::FocusGained);
    auto activeChanged = [](bool active) {
        QDBusMessage changed = QDBusMessage::createSignal(
            "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged");
        changed << active;
        return changed;
    };
    // Any program on the bus can send the signal; one that does not own the screen saver's
    // name is not heard. A call on the same connection behind it, once answered and the loop
    // run, shows that the signal had its turn.
    ASSERT_TRUE(display.send(activeChanged(true)));
    QDBusMessage ping = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
                                                       "/", "org.freedesktop.DBus.Peer", "Ping");
    QDBusPendingCall answer = display.asyncCall(ping);
    ASSERT_TRUE(pumpUntilEvent([&] { return answer.isFinished(); }));
    // The answer may be in before the signal has been dispatched in this loop, so one more run is
    // needed before the counts below prove anything.
    pump();
    EXPECT_EQ(recorder.backgrounds, 0);
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);

    // The same connection now owns the name, so the same signal is heard.
    ASSERT_TRUE(display.registerService("org.freedesktop.ScreenSaver"));
    // The order matters: true must first bring the background, or false would have nothing to
    // return from.
    for (bool active : {true, false}) {
        ASSERT_TRUE(display.send(activeChanged(active)));
        ASSERT_TRUE(pumpUntilEvent(
            [&] { return active ? recorder.backgrounds == 1 : recorder.foregrounds == 1; }));
    }
    EXPECT_NE(app.applicationState(), ApplicationState::Background);
    // TearDown gives back only the notification service's name, so this one is released here.
    display.unregisterService("org.freedesktop.ScreenSaver");
}

}  // namespace
