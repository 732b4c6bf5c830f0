// Starting Qt for the interface: platform choice, font configuration, the main-loop bridge.
#include "platform/ui/QtRuntime.h"

#include <cstdlib>
#include <mutex>
#include <set>

#include <QApplication>
#include <QIcon>

#include "platform/dispatch/Fatal.h"
#include "platform/dispatch/Thread.h"
#include "platform/ui/MainLoopBridge.h"

namespace pf::ui {

namespace {

bool hasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// QApplication keeps references to these for its lifetime. The web engine gets no flags of
// ours: the one that had it draw only frames with every tile painted also kept its compositors
// asking for frames for as long as any web view lived, a tenth of a core spent with nothing on
// screen changing. Pictures of a page wait for frames of its content at its size, several of
// them after its first paint.
char gProgramName[] = "vorlin";
char* gArgv[] = {gProgramName, nullptr};
int gArgc = 1;

QApplication* gApplication = nullptr;
MainLoopBridge* gBridge = nullptr;

QtMessageHandler gNextHandler = nullptr;

// Qt warns each time it shapes a run of a script in a face without tables for that script (it
// tries several faces before the one that draws it): hundreds of lines for a screen of text in
// the scripts of India, about nothing anyone can mend. Said once per face.
void sayFontWarningsOnce(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
    if (type == QtWarningMsg && message.contains(u"OpenType support missing for")) {
        // Kept past the statics' end: Qt may still warn while the process exits.
        static auto* mutex = new std::mutex;
        static auto* said = new std::set<QString>;
        std::lock_guard lock(*mutex);
        if (!said->insert(message.section(u'"', 1, 1)).second)
            return;
    }
    gNextHandler(type, context, message);
}

}  // namespace

std::string resourceDirectory() {
    const char* configured = std::getenv("VL_RESOURCE_DIR");
    return configured && *configured ? configured : VL_DEFAULT_RESOURCE_DIR;
}

void useRepositoryFontConfiguration() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Our fonts only, so that text measures the same on every machine.
        const std::string fonts = resourceDirectory() + "/fonts/fonts.conf";
        ::setenv("FONTCONFIG_FILE", fonts.c_str(), 1);
    });
}

bool qtApplicationExists() {
    return gApplication != nullptr;
}

void ensureQtApplication() {
    if (gApplication) {
        return;
    }
    if (!pf::isMainThread()) {
        pf::dispatchFatal("The interface must be started on the main thread");
    }
    useRepositoryFontConfiguration();
    if (!hasDisplay() && !std::getenv("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // Device pixels are ours to choose (scale 1 or 2), not the desktop's.
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    gNextHandler = qInstallMessageHandler(sayFontWarningsOnce);
    gApplication = new QApplication(gArgc, gArgv);
    QApplication::setQuitOnLastWindowClosed(true);
    // The same artwork and name as the desktop entry, so that the desktop shows our icon and
    // ties the window to the entry.
    QApplication::setWindowIcon(
        QIcon(QString::fromStdString(resourceDirectory() + "/images/Vorlin-icon-only.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("vorlin"));
    gBridge = new MainLoopBridge();
}

}  // namespace pf::ui
