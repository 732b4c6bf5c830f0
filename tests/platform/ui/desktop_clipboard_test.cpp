// The general pasteboard is the desktop's clipboard: under an X server of the program's own,
// what the application copies another program (xclip) pastes, and the reverse; a secure field
// copies nothing; the desktop window's keys and edit menu reach the field. The application's
// side runs on Qt's X11 platform, not the offscreen one.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/ui/GeneralPasteboard.h"
#include "platform/ui/KeyPress.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/RunLoopPump.h"

namespace {

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Starts an X server on a free display, ended with this process; the display's number, or
// nothing when it could not start.
std::optional<int> startXServer() {
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(fds[1], 3);
        int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten",
                 "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (number.empty())
        return std::nullopt;
    return std::stoi(number);
}

// Runs a program with `input` on its standard input while Qt's events are served (the
// application may be the clipboard's owner the program asks), and returns what it printed.
std::string runServingEvents(std::vector<std::string> args, const std::string& input = "") {
    int out[2], in[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    EXPECT_EQ(spawned, 0) << args[0];
    if (!input.empty()) {
        EXPECT_EQ(::write(in[1], input.data(), input.size()), ssize_t(input.size()));
    }
    ::close(in[1]);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string output;
    bool ended = spawned != 0;
    EXPECT_TRUE(vltest::pumpUntil([&] {
        QCoreApplication::processEvents();
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
            output.append(buffer, size_t(n));
        int status;
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid)
            ended = true;
        // A pasting xclip stays to serve what it copied, with its output closed.
        return ended || n == 0;
    })) << args[0];
    // What a copy wrote just before it ended is still in the pipe.
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, size_t(n));
    ::close(out[0]);
    if (!ended) {
        int status;
        // xclip -i forks to keep serving; the parent it leaves exits at once.
        ::waitpid(pid, &status, 0);
    }
    return output;
}

class DesktopClipboardTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!onPath("Xvfb") || !onPath("xclip"))
            return;
        display = startXServer();
        if (!display)
            return;
        ::setenv("DISPLAY", (":" + std::to_string(*display)).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        pf::ui::ensureQtApplication();
        vltest::setPumpPassHook([] { QCoreApplication::processEvents(); });
    }
    void SetUp() override {
        ASSERT_TRUE(onPath("Xvfb") && onPath("xclip"))
            << "the xvfb and xclip packages are needed (scripts/debian-packages.txt)";
        ASSERT_TRUE(display) << "the X server did not start";
    }

    static std::string xclipOut(const std::string& type = "") {
        std::vector<std::string> args{"xclip", "-selection", "clipboard", "-o"};
        if (!type.empty())
            args.insert(args.end(), {"-t", type});
        return runServingEvents(args);
    }
    static void xclipIn(const std::string& text) {
        runServingEvents({"xclip", "-selection", "clipboard", "-i"}, text);
    }

    static inline std::optional<int> display;
    pf::ui::DesktopPasteboard pasteboard;
};

TEST_F(DesktopClipboardTest, WhatTheApplicationCopiesAnotherProgramPastesAndTheReverse) {
    const std::string text = "Lake day \xE2\x80\x94 caf\xC3\xA9 \xF0\x9F\x90\x95";
    long before = pasteboard.changeCount();
    pasteboard.setString(text);
    EXPECT_EQ(xclipOut(), text);
    EXPECT_EQ(xclipOut("UTF8_STRING"), text);

    xclipIn("from another program \xC3\xA9");
    ASSERT_TRUE(vltest::pumpUntil([&] {
        return pasteboard.string() == std::optional<std::string>("from another program \xC3\xA9");
    }));
    // The other program's taking of the clipboard is announced apart from its contents.
    EXPECT_TRUE(vltest::pumpUntil([&] { return pasteboard.changeCount() >= before + 2; }))
        << "our copy and the other program's count";

    pasteboard.setURL("https://example.org/entry?id=7");
    EXPECT_EQ(xclipOut("text/uri-list"), "https://example.org/entry?id=7\r\n");  // a list of lines
    EXPECT_EQ(pasteboard.url(), "https://example.org/entry?id=7");
    xclipIn("vorlin://tags?name=lake");
    ASSERT_TRUE(vltest::pumpUntil([&] {
        return pasteboard.url() == std::optional<std::string>("vorlin://tags?name=lake");
    })) << "a link copied as text is a URL";
    // Our next copy is stamped with the last display time we have seen: until the news of the
    // other program's copy arrives, the display would refuse it as older than that copy.
    EXPECT_TRUE(vltest::pumpUntil([&] { return pasteboard.changeCount() >= before + 4; }))
        << "both programs' copies of the links";

    auto image = pf::Image::imageWithPixels(6, 4, pf::PixelFormat::RGB, [](int x, int) {
        return x < 3 ? pf::Color{255, 0, 0, 255} : pf::Color{0, 0, 255, 255};
    });
    pasteboard.setImage(image);
    std::string png = xclipOut("image/png");
    auto pasted =
        pf::Image::imageWithData({reinterpret_cast<const uint8_t*>(png.data()), png.size()});
    ASSERT_TRUE(pasted) << "the other program got a PNG";
    EXPECT_EQ(pasted->size().width, 6);
    EXPECT_EQ(pasted->size().height, 4);
    auto back = pasteboard.image();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size().width, 6);

    // The clipboard keeps its own pixels: an image let go once copied still pastes.
    auto translucent =
        pf::Image::imageWithPixels(5, 3, pf::PixelFormat::ARGBPremultiplied, [](int, int) {
            return pf::Color{0, 0, 255, 128};
        });
    pasteboard.setImage(translucent);
    translucent.reset();
    png = xclipOut("image/png");
    pasted = pf::Image::imageWithData({reinterpret_cast<const uint8_t*>(png.data()), png.size()});
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->size().width, 5);
    pf::Color middle = pasted->pixelAt(2, 1);
    EXPECT_NEAR(middle.blue, 255, 3);
    EXPECT_NEAR(middle.alpha, 128, 2);
}

TEST_F(DesktopClipboardTest, CtrlCInAFieldCopiesForOtherProgramsButASecureFieldNever) {
    pf::ui::GeneralPasteboard::install(nullptr);  // the desktop one
    auto window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 320, 480});
    auto field = std::make_shared<pf::ui::TextField>(pf::Rect{0, 0, 320, 31});
    window->addSubview(field);
    field->setText("open text");
    ASSERT_TRUE(field->becomeFirstResponder());
    pf::ui::deliverKeyPress({pf::ui::Key::Character, pf::ui::kKeyModifierControl, "a"});
    pf::ui::deliverKeyPress({pf::ui::Key::Character, pf::ui::kKeyModifierControl, "c"});
    EXPECT_EQ(xclipOut(), "open text");
    field->setSecureTextEntry(true);
    field->setText("passcode 4711");
    pf::ui::deliverKeyPress({pf::ui::Key::Character, pf::ui::kKeyModifierControl, "a"});
    pf::ui::deliverKeyPress({pf::ui::Key::Character, pf::ui::kKeyModifierControl, "c"});
    pf::ui::deliverKeyPress({pf::ui::Key::Character, pf::ui::kKeyModifierControl, "x"});
    EXPECT_EQ(xclipOut(), "open text");
    EXPECT_EQ(field->text(), "passcode 4711");
    // What another program copied pastes into the field.
    xclipIn("pasted");
    field->setSecureTextEntry(false);
    field->setText("");
    ASSERT_TRUE(vltest::pumpUntil([&] {
        return pf::ui::GeneralPasteboard::shared()->string() ==
               std::optional<std::string>("pasted");
    }));
    pf::ui::deliverKeyPress({pf::ui::Key::Character, pf::ui::kKeyModifierControl, "v"});
    EXPECT_EQ(field->text(), "pasted");
    field->resignFirstResponder();
}

TEST_F(DesktopClipboardTest, TheWindowsKeysAndEditMenuReachTheField) {
    pf::ui::GeneralPasteboard::install(nullptr);
    auto window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 320, 480});
    auto first = std::make_shared<pf::ui::TextField>(pf::Rect{0, 0, 320, 31});
    auto second = std::make_shared<pf::ui::TextField>(pf::Rect{0, 40, 320, 31});
    window->addSubview(first);
    window->addSubview(second);
    window->makeKeyAndVisible();
    QWidget* widget = window->desktopWidget();
    ASSERT_NE(widget, nullptr);
    first->setText("hello world");
    ASSERT_TRUE(first->becomeFirstResponder());
    auto key = [&](int code, Qt::KeyboardModifiers mods, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, code, mods, text);
        QApplication::sendEvent(widget, &press);
    };
    key(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(first->selectedRange(), (pf::Range{6, 5}));
    key(Qt::Key_C, Qt::ControlModifier, QString(QChar(3)));  // Qt types a control character
    EXPECT_EQ(xclipOut(), "world");
    key(Qt::Key_Backspace, Qt::NoModifier);
    key(Qt::Key_Z, Qt::NoModifier, "Z");
    EXPECT_EQ(first->text(), "hello Z");
    key(Qt::Key_Z, Qt::ControlModifier, QString(QChar(26)));
    EXPECT_EQ(first->text(), "hello world") << "deleting and typing on were one step";
    EXPECT_EQ(first->selectedRange(), (pf::Range{6, 5}));
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QString(QChar(26)));
    EXPECT_EQ(first->text(), "hello Z");
    key(Qt::Key_Tab, Qt::NoModifier, "\t");
    EXPECT_TRUE(second->isFirstResponder()) << "Tab is the views' key, not Qt's focus chain";
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(first->isFirstResponder());

    // The edit menu pops up without waiting; its Copy and Paste work like the keys.
    first->setSelectedRange({0, 5});
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(20, 15),
                                widget->mapToGlobal(QPoint(20, 15)));
    QApplication::sendEvent(widget, &menuEvent);
    auto* menu = widget->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text() + (action->isEnabled() ? "+" : "-");
    EXPECT_EQ(titles.join(" ").toStdString(), "Cut+ Copy+ Paste+ Select All+");
    menu->actions()[1]->trigger();
    EXPECT_EQ(xclipOut(), "hello");
    menu->close();
    first->resignFirstResponder();
}

}  // namespace
