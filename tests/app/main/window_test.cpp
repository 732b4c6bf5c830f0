// A real window on a private X display (Qt's xcb platform): the main interface over the
// demonstration journal, a second copy of the executable handing its URL to this one, and the
// window closed by the user ending the run with status 0 after the delegate heard it terminate.
// Then the executable itself in each idiom, driven by real clicks: opening an entry shows no
// window but the application's, the tablet's window has the size its interface is laid out
// for, and the close button of a window manager ends the process and its demonstration folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QImage>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "app/main/ScreenBindings.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/InstanceChannel.h"
#include "platform/ui/Window.h"
#include "tests/support/TempContainer.h"
#include "tests/support/journal/DemoJournalFixture.h"
#include "tests/support/ui/XvfbDisplay.h"

// Last: Xlib's macros would rename words of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

// Qt's X platform and the libraries it loads keep allocations for the process's lifetime.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6Core.so\nleak:libQt6Gui.so\nleak:libqxcb.so\n"
           "leak:libQt6XcbQpa.so\nleak:libxcb\nleak:libX11\nleak:libglib-2.0.so\n"
           "leak:libdbus-1.so\nleak:libQt6WebEngineCore.so\n";
}

namespace {

class RecordingEditor : public pf::ui::ViewController, public ShellEntryEditor {
  public:
    void updateControllerWithEntryFile(std::shared_ptr<VLJournalEntryFile> file, bool,
                                       bool) override {
        if (file) {
            texts.push_back(file->string());
        }
    }
    static inline std::vector<std::string> texts;
};

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= paths.size()) {
        size_t end = paths.find(':', start);
        std::string dir = paths.substr(start, end == std::string::npos ? end : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

TEST(VorlinWindow, TheMainInterfaceShowsAndASecondCopyHandsItsURLOver) {
    if (!onPath("Xvfb")) {
        GTEST_SKIP()
            << "Xvfb is not installed (scripts/bootstrap installs it): no display to test on";
    }
    vltest::ui::XvfbDisplay display;
    ASSERT_TRUE(display.start(1280, 1024)) << "Xvfb did not start";
    vltest::TempContainer container;
    // A private runtime folder: the two copies meet on their own socket, not the user's.
    std::string runtime = container.rootPath() + "/runtime";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    {
        vltest::DemoJournalIndex journal(container);
        journal.write(30);
        journal.waitForIndexing();
    }

    auto shell = std::make_unique<VorlinAppDelegate>();
    ShellScreens::Bindings bindings = vlmain::screenBindings();
    bindings.entryEditor = [](const std::string&) -> ShellScreens::Controller {
        return std::make_shared<RecordingEditor>();
    };
    bindings.isEntryEditor = [](const pf::ui::ViewController& c) {
        return typeid(c) == typeid(RecordingEditor);
    };
    shell->screens().bind(bindings);
    pf::ui::Application& application = pf::ui::Application::shared();
    application.setDelegate(shell.get());
    pf::ui::InstanceChannel::setHandOverWaitLimit(300);
    bool terminated = false;
    auto observer = pf::NotificationCenter::defaultCenter().addObserver(
        pf::ui::kApplicationWillTerminateNotification,
        [&](const pf::Notification&) { terminated = true; });

    bool shown = false;
    int secondStatus = -1;
    pid_t second = -1;
    // Once the loop runs: look at the window, start the second copy, wait for it without
    // blocking this loop (it needs this loop to take its URL), then close the window.
    std::function<void()> waitForSecond, closeOnceHandled;
    waitForSecond = [&] {
        int status = 0;
        pid_t done = ::waitpid(second, &status, WNOHANG);
        if (done == 0) {
            pf::DispatchQueue::main()->after(0.05, waitForSecond);
            return;
        }
        secondStatus = done == second && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The URL reaches the editor on this loop after the copy was answered, once nothing
        // holds the URL queue; a copy that handed nothing over leaves nothing to wait for.
        closeOnceHandled();
    };
    closeOnceHandled = [&] {
        if (secondStatus == 0 && RecordingEditor::texts.empty()) {
            pf::DispatchQueue::main()->after(0.05, closeOnceHandled);
            return;
        }
        if (QWidget* widget = shell->window() ? shell->window()->desktopWidget() : nullptr) {
            widget->close();
        } else {
            application.quit(3);
        }
    };
    pf::DispatchQueue::main()->async([&] {
        QWidget* widget = shell->window() ? shell->window()->desktopWidget() : nullptr;
        shown = widget && widget->isVisible();
        // The same journal: only the copy open on it takes the URL.
        std::vector<std::string> argv = {VL_VORLIN_EXE, "--container", container.rootPath(),
                                         "vorlin://post?entry=Hello"};
        std::vector<char*> args;
        for (std::string& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        // As root the program refuses before it hands anything over unless the engine's
        // sandbox is off, as the harness has it for this copy.
        // It waits for this loop's answer as long as this process does: a loaded machine may
        // keep the loop from answering for longer than a person would be kept waiting.
        std::vector<std::string> env = {"QTWEBENGINE_DISABLE_SANDBOX=1",
                                        "VORLIN_HANDOVER_WAIT=300"};
        for (char** e = environ; *e; ++e) {
            const std::string_view variable(*e);
            if (variable.rfind("QTWEBENGINE_DISABLE_SANDBOX=", 0) != 0 &&
                variable.rfind("VORLIN_HANDOVER_WAIT=", 0) != 0) {
                env.emplace_back(*e);
            }
        }
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        if (posix_spawn(&second, argv[0].c_str(), nullptr, nullptr, args.data(), envp.data()) !=
            0) {
            application.quit(4);
            return;
        }
        waitForSecond();
    });
    int status = application.run({"vorlin"});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(shown) << "the window's desktop widget was not shown";
    EXPECT_EQ(secondStatus, 0) << "the second copy did not hand its URL over";
    EXPECT_TRUE(terminated);
    EXPECT_EQ(RecordingEditor::texts, std::vector<std::string>{"Hello"});
    ASSERT_TRUE(shell->journalIndex());
    EXPECT_TRUE(shell->navigationController());

    shell->tearDownDataModel();
    application.setDelegate(nullptr);
    pf::NotificationCenter::defaultCenter().removeObserver(observer);
    shell.reset();
}

// ---- the executable on the display, driven by real input ----

using SteadyClock = std::chrono::steady_clock;

// Bounds for a loaded two-core machine under the sanitizers; every wait ends at its event.
constexpr auto kStartLimit = std::chrono::seconds(240);
constexpr auto kStepLimit = std::chrono::seconds(90);
// How long a program with nothing to run leaves a click unanswered before it is made again.
constexpr auto kClickAgain = std::chrono::seconds(2);
// The run ends within a second of the close; the bound only stops a run that never ends on a
// starved machine (the time taken is printed).
constexpr auto kExitLimit = kStepLimit;
// Between looks at the display only; nothing is decided by it.
constexpr useconds_t kPoll = 100 * 1000;

int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;  // a window may go while it is looked at
}

// The test's own X client: the server's top-level windows, pictures of a window as the server
// holds it, clicks through the XTest extension and a window manager's close request.
class XClient {
  public:
    struct TopLevel {
        ::Window id = 0;
        bool viewable = false;
        int x = 0, y = 0, width = 0, height = 0;
        std::string name;
    };

    explicit XClient(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
        XSetErrorHandler(ignoreXErrors);
    }
    ~XClient() {
        if (display_) {
            XCloseDisplay(display_);
        }
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    bool isOpen() const { return display_ != nullptr; }

    std::vector<TopLevel> topLevels() {
        std::vector<TopLevel> out;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
            return out;
        }
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display_, children[i], &attributes)) {
                continue;
            }
            char* name = nullptr;
            XFetchName(display_, children[i], &name);
            out.push_back({children[i], attributes.map_state == IsViewable, attributes.x,
                           attributes.y, attributes.width, attributes.height, name ? name : ""});
            if (name) {
                XFree(name);
            }
        }
        if (children) {
            XFree(children);
        }
        return out;
    }

    std::vector<TopLevel> viewableTopLevels() {
        std::vector<TopLevel> out;
        for (const TopLevel& window : topLevels()) {
            if (window.viewable) {
                out.push_back(window);
            }
        }
        return out;
    }

    // What the server shows in the window's area (overlapping windows included).
    QImage grab(const TopLevel& window) {
        XImage* image = XGetImage(display_, window.id, 0, 0, unsigned(window.width),
                                  unsigned(window.height), AllPlanes, ZPixmap);
        if (!image) {
            return {};
        }
        QImage out(window.width, window.height, QImage::Format_RGB32);
        for (int y = 0; y < window.height; ++y) {
            for (int x = 0; x < window.width; ++x) {
                out.setPixel(x, y, 0xff000000u | (XGetPixel(image, x, y) & 0xffffffu));
            }
        }
        XDestroyImage(image);
        return out;
    }

    // A press and release of the first button at (x, y) of the screen.
    void click(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }

    // What a window manager sends when the user closes the window.
    void requestClose(const TopLevel& window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window.id;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window.id, False, NoEventMask, &event);
        XSync(display_, False);
    }

  private:
    Display* display_;
};

// The executable with its output in a file; killed if a test leaves it running.
class VorlinProcess {
  public:
    ~VorlinProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool start(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const std::string& logPath) {
        log_ = logPath;
        std::vector<std::string> argv = {VL_VORLIN_EXE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env(environment);
        // The reader's web engine refuses its sandbox as root, as on CI; the harness turns it off.
        if (::geteuid() == 0) {
            env.emplace_back("QTWEBENGINE_DISABLE_SANDBOX=1");
        }
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string key = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& own : environment) {
                replaced = replaced || own.compare(0, key.size() + 1, key + "=") == 0;
            }
            if (!replaced) {
                env.push_back(entry);
            }
        }
        std::vector<char*> args, envp;
        for (std::string& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int failed =
            posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed) {
            pid_ = -1;
        }
        return !failed;
    }

    // The exit status once the process has ended (-1 for a signal); nothing while it runs.
    std::optional<int> exitStatus() {
        if (pid_ <= 0) {
            return status_;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) {
            return std::nullopt;
        }
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }

    // Whether a thread of the process or of any process below it is running or waits for a
    // processor (or for the disk): the program is still at work, however slowly it is served.
    bool hasWorkToRun() const {
        if (pid_ <= 0) {
            return false;
        }
        std::vector<pid_t> tree = {pid_};
        std::vector<std::pair<pid_t, pid_t>> parents;  // (process, its parent)
        for (const auto& item : std::filesystem::directory_iterator("/proc")) {
            std::string name = item.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            pid_t parent = stateAndParent(item.path() / "stat").second;
            if (parent > 0) {
                parents.emplace_back(pid_t(std::stol(name)), parent);
            }
        }
        for (size_t i = 0; i < tree.size(); ++i) {
            for (const auto& [child, parent] : parents) {
                if (parent == tree[i]) {
                    tree.push_back(child);
                }
            }
        }
        for (pid_t process : tree) {
            std::error_code gone;
            std::filesystem::directory_iterator tasks("/proc/" + std::to_string(process) + "/task",
                                                      gone);
            for (; !gone && tasks != std::filesystem::directory_iterator(); tasks.increment(gone)) {
                char state = stateAndParent(tasks->path() / "stat").first;
                if (state == 'R' || state == 'D') {
                    return true;
                }
            }
        }
        return false;
    }

    std::string logTail() const {
        std::ifstream in(log_);
        std::stringstream all;
        all << in.rdbuf();
        std::string text = all.str();
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }

  private:
    // The state letter and parent of a /proc stat file; the name before them may hold spaces
    // and brackets, so they are read after its last ')'.
    static std::pair<char, pid_t> stateAndParent(const std::filesystem::path& stat) {
        // Read with the system's calls: a process that ends while it is read fails the read,
        // which a stream would throw for.
        std::string text;
        int fd = ::open(stat.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buffer[1024];
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                text.assign(buffer, size_t(n));
            }
            ::close(fd);
        }
        auto nameEnd = text.rfind(')');
        if (nameEnd == std::string::npos) {
            return {'?', 0};
        }
        std::istringstream fields(text.substr(nameEnd + 1));
        char state = '?';
        long parent = 0;
        fields >> state >> parent;
        return {state, pid_t(parent)};
    }

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string log_;
};

// Rows or columns of nothing but black: a part of the window the interface does not reach.
std::string blackBands(const QImage& image) {
    auto black = [&](int x, int y) { return (image.pixel(x, y) & 0xffffffu) == 0; };
    int rows = 0, firstRow = -1, columns = 0, firstColumn = -1;
    for (int y = 0; y < image.height(); ++y) {
        bool all = true;
        for (int x = 0; x < image.width() && all; ++x) {
            all = black(x, y);
        }
        if (all) {
            firstRow = firstRow < 0 ? y : firstRow;
            ++rows;
        }
    }
    for (int x = 0; x < image.width(); ++x) {
        bool all = true;
        for (int y = 0; y < image.height() && all; ++y) {
            all = black(x, y);
        }
        if (all) {
            firstColumn = firstColumn < 0 ? x : firstColumn;
            ++columns;
        }
    }
    if (!rows && !columns) {
        return "";
    }
    return std::to_string(rows) + " black rows from " + std::to_string(firstRow) + ", " +
           std::to_string(columns) + " black columns from " + std::to_string(firstColumn);
}

std::string describe(const std::vector<XClient::TopLevel>& windows) {
    std::string out;
    for (const auto& w : windows) {
        out += " [\"" + w.name + "\" " + std::to_string(w.width) + "x" + std::to_string(w.height) +
               "+" + std::to_string(w.x) + "+" + std::to_string(w.y) + " id " +
               std::to_string(w.id) + (w.viewable ? "" : ", not viewable") + "]";
    }
    return out;
}

// One start of the executable in an idiom on the display, its window, and what it shows.
class DesktopRun {
  public:
    DesktopRun(XClient& x, VorlinProcess& process) : x_(x), process_(process) {}

    // Waits for the application's window; false when the process ends first or none comes.
    bool waitForWindow() {
        auto end = SteadyClock::now() + kStartLimit;
        while (SteadyClock::now() < end && !process_.exitStatus()) {
            for (const auto& window : x_.viewableTopLevels()) {
                if (window.name == "Vorlin") {
                    window_ = window;
                    return true;
                }
            }
            ::usleep(kPoll);
        }
        return false;
    }

    // Waits until the window shows a picture that is not one flat colour and has stayed the same
    // for a second in which no thread of the program (or of the processes it started) was ever
    // seen with work to run: a starved program is not taken for a finished one.
    ::testing::AssertionResult settle() {
        auto end = SteadyClock::now() + kStepLimit;
        QImage last = x_.grab(window_);
        auto stillSince = SteadyClock::now();
        while (SteadyClock::now() < end) {
            ::usleep(kPoll * 2);
            QImage now = x_.grab(window_);
            if (now != last || process_.hasWorkToRun()) {
                last = now;
                stillSince = SteadyClock::now();
            } else if (SteadyClock::now() - stillSince >= std::chrono::seconds(1) && !isFlat(now)) {
                picture_ = now;
                return ::testing::AssertionSuccess();
            }
        }
        return stalled("the window did not settle");
    }

    // Clicks at (x, y) of the window, waits for the window to answer and settle. A click the
    // program has taken in and left unanswered (it came as the screen went by) is made again, as
    // a person would; one still waiting in a starved program is not.
    ::testing::AssertionResult tap(int x, int y, const char* what) {
        QImage before = x_.grab(window_);
        x_.click(window_.x + x, window_.y + y);
        auto end = SteadyClock::now() + kStepLimit;
        auto idleSince = SteadyClock::now();
        while (x_.grab(window_) == before) {
            if (SteadyClock::now() > end) {
                return stalled(std::string("nothing answered the tap on ") + what);
            }
            if (process_.hasWorkToRun()) {
                idleSince = SteadyClock::now();
            } else if (SteadyClock::now() - idleSince > kClickAgain) {
                x_.click(window_.x + x, window_.y + y);
                idleSince = SteadyClock::now();
            }
            ::usleep(kPoll);
        }
        auto settled = settle();
        if (!settled) {
            settled << " after the tap on " << what;
        }
        return settled;
    }

    const XClient::TopLevel& window() const { return window_; }
    const QImage& picture() const { return picture_; }

  private:
    // A failed step: what the display held, and the window's last picture kept beside the others.
    ::testing::AssertionResult stalled(const std::string& what) {
        QImage now = x_.grab(window_);
        if (!now.isNull()) {
            now.save(QString::fromStdString(std::string(VL_PICTURES_DIR) + "/desktop-stalled-" +
                                            std::to_string(window_.width) + ".png"));
        }
        return ::testing::AssertionFailure()
               << what << (now.isNull() ? "; the window's picture could not be read" : "")
               << "; windows on the display:" << describe(x_.topLevels());
    }

    static bool isFlat(const QImage& image) {
        QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height(); y += 4) {
            for (int x = 0; x < image.width(); x += 4) {
                if (image.pixel(x, y) != first) {
                    return false;
                }
            }
        }
        return true;
    }

    XClient& x_;
    VorlinProcess& process_;
    XClient::TopLevel window_;
    QImage picture_;
};

TEST(VorlinDesktop, AnEntryOpensInTheOneWindowAndClosingItEndsTheRunInEachIdiom) {
    if (!onPath("Xvfb")) {
        GTEST_SKIP() << "Xvfb is not installed (scripts/bootstrap installs it)";
    }
    vltest::ui::XvfbDisplay display;
    ASSERT_TRUE(display.start(1280, 1024)) << "Xvfb did not start";
    XClient x(display.name());
    ASSERT_TRUE(x.isOpen());

    struct Case {
        const char* idiom;
        // The screen the interface is laid out for: the phone upright, the tablet sideways.
        int width, height;
    } cases[] = {{"phone", 320, 480}, {"tablet", 1024, 768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idiom);
        char pattern[] = "/tmp/vorlin-window-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        std::string base = pattern;
        std::string runtime = base + "/runtime";
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        VorlinProcess process;
        // The leak scan at exit stops every thread of the web engine with ptrace; under load its
        // own tracer has crashed there, failing a run the program had ended well. The program's
        // leaks are looked for by the tests that run its code in process.
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::string noLeakScan =
            "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0";
        ASSERT_TRUE(process.start({"--demo", "--idiom", c.idiom},
                                  {"TMPDIR=" + base, "XDG_RUNTIME_DIR=" + runtime, noLeakScan},
                                  base + "/vorlin.log"));
        DesktopRun run(x, process);
        ASSERT_TRUE(run.waitForWindow()) << "no window; the run said:\n" << process.logTail();
        EXPECT_EQ(run.window().width, c.width) << "the window's width";
        EXPECT_EQ(run.window().height, c.height) << "the window's height";

        // The welcome slides (a tap on the right goes on), the iCloud notice, the timeline and
        // its second entry, which the reader shows.
        ASSERT_TRUE(run.settle()) << process.logTail();
        for (int slide = 0; slide < 4; ++slide) {
            ASSERT_TRUE(run.tap(c.width / 2 + 90, c.height / 2, "a welcome slide"))
                << process.logTail();
        }
        ASSERT_TRUE(run.tap(c.width / 2, c.height / 2 + 96, "the notice's OK"))
            << process.logTail();
        ASSERT_TRUE(run.tap(100, 168, "Timeline")) << process.logTail();
        ASSERT_TRUE(run.tap(160, 240, "an entry")) << process.logTail();
        run.picture().save(QString::fromStdString(std::string(VL_PICTURES_DIR) +
                                                  "/desktop-reader-" + c.idiom + ".png"));

        auto shown = x.viewableTopLevels();
        ASSERT_EQ(shown.size(), 1u) << "windows on the display:" << describe(shown);
        EXPECT_EQ(shown[0].id, run.window().id);
        EXPECT_EQ(shown[0].width, c.width);
        EXPECT_EQ(shown[0].height, c.height);
        EXPECT_EQ(blackBands(run.picture()), "");

        x.requestClose(run.window());
        auto closed = SteadyClock::now();
        std::optional<int> status;
        while (!(status = process.exitStatus()) && SteadyClock::now() - closed < kExitLimit) {
            ::usleep(kPoll / 10);
        }
        double seconds = std::chrono::duration<double>(SteadyClock::now() - closed).count();
        ASSERT_TRUE(status) << "still running " << seconds << " s after the close";
        std::printf("[ %s ] ended %.2f s after the close\n", c.idiom, seconds);
        EXPECT_EQ(*status, 0) << process.logTail();
        std::string demos = base + "/vorlin-demos-" + std::to_string(::getuid());
        std::vector<std::string> left;
        if (std::filesystem::exists(demos)) {
            // The parent keeps a lock file of its own; each run's folder is a folder in it.
            for (const auto& item : std::filesystem::directory_iterator(demos)) {
                if (item.is_directory()) {
                    left.push_back(item.path().filename().string());
                }
            }
        }
        EXPECT_TRUE(left.empty()) << "a demonstration folder outlived its run: " << left.front();
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }
}

}  // namespace
