// The window's mark: a move's number in eight levels per colour channel, far enough apart
// that the engine's rounding never takes one level for another.
#include "platform/ui/web/WebFrameMark.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace pf::ui {

const QString kUnmarkedMessage = QStringLiteral("x-vorlin-unmarked:");

namespace {

constexpr int kLevels = 8;
constexpr int kStep = 30;
constexpr int kLowest = 24;
constexpr int kTolerance = 8;
// The mark spans this many device pixels each way; the cover goes one further, over any
// edge the engine blended.
constexpr int kMarkPixels = 2;
constexpr int kCoverPixels = kMarkPixels + 1;
// The page's zoom is undone on the mark; should it be drawn larger all the same, its colour is
// followed this far from the corner, and no further over a page that shares it.
constexpr int kLargestMark = 64;

// Moves far enough apart to share a mark never both wait for a frame.
std::array<int, 3> markColour(unsigned move) {
    const unsigned n = move % (kLevels * kLevels * kLevels);
    return {kLowest + kStep * int(n % kLevels), kLowest + kStep * int(n / kLevels % kLevels),
            kLowest + kStep * int(n / (kLevels * kLevels))};
}

}  // namespace

QString frameMarkScript(unsigned move, int frames) {
    const auto [red, green, blue] = markColour(move);
    // Each of the page's frames while the move waits changes the mark a little (well within
    // the tolerance), so that the page keeps sending frames to the widget, each behind the
    // last: once `frames` of them have gone by, the widget has long had the move's first one.
    return QStringLiteral(
               "(function(){var d=document.documentElement;if(!d)return 0;"
               "var m=window.vorlinMark;if(!m||m.ownerDocument!==document)"
               "m=window.vorlinMark=document.createElement('x-vorlin-mark');"
               "if(m.parentNode!==d)d.appendChild(m);"
               "var s=%1/devicePixelRatio+'px!important;',"
               "z=1/(parseFloat(getComputedStyle(d).zoom)||1);"
               "m.setAttribute('aria-hidden','true');"
               "m.style.cssText='all:initial!important;display:block!important;"
               "position:fixed!important;right:0!important;bottom:0!important;"
               "z-index:2147483647!important;pointer-events:none!important;"
               "background:rgb(%2,%3,%4)!important;zoom:'+z+'!important;width:'+s+'height:'+s;"
               "var move=%5,n=0;window.vorlinMove=move;function f(){"
               "if(window.vorlinMove!==move)return;if(++n>%6){"
               "console.debug('%7'+move);return;}"
               "m.style.setProperty('opacity',n&1?'0.99':'1','important');"
               "requestAnimationFrame(f);}requestAnimationFrame(f);return 1;})()")
        .arg(kMarkPixels)
        .arg(red)
        .arg(green)
        .arg(blue)
        .arg(move)
        .arg(frames)
        .arg(kUnmarkedMessage);
}

QString frameMarkSeenScript(unsigned move) {
    return QStringLiteral("if(window.vorlinMove===%1)window.vorlinMove=0").arg(move);
}

namespace {

bool showsColour(const QImage& frame, int x, int y, const std::array<int, 3>& colour) {
    const QColor seen = frame.pixelColor(x, y);
    return std::abs(seen.red() - colour[0]) <= kTolerance &&
           std::abs(seen.green() - colour[1]) <= kTolerance &&
           std::abs(seen.blue() - colour[2]) <= kTolerance;
}

}  // namespace

bool frameShowsMark(const QImage& frame, unsigned move) {
    if (frame.isNull())
        return false;
    // Too small to carry the mark: taken as it is.
    if (frame.width() < kCoverPixels + 1 || frame.height() < kCoverPixels)
        return true;
    return showsColour(frame, frame.width() - 1, frame.height() - 1, markColour(move));
}

void coverFrameMark(QImage& frame, unsigned move) {
    const int width = frame.width(), height = frame.height();
    if (width < kCoverPixels + 1)
        return;
    // A page's zoom makes the mark larger: it is covered as far as it reaches from the corner,
    // and always over its own size.
    int across = kCoverPixels, up = kCoverPixels;
    const auto colour = markColour(move);
    if (height > 0 && showsColour(frame, width - 1, height - 1, colour)) {
        int x = width - 1, y = height - 1;
        while (x > std::max(0, width - kLargestMark) &&
               showsColour(frame, x - 1, height - 1, colour))
            --x;
        while (y > std::max(0, height - kLargestMark) &&
               showsColour(frame, width - 1, y - 1, colour))
            --y;
        across = std::max(across, width - x + 1);
        up = std::max(up, height - y + 1);
    }
    across = std::min(across, width - 1);
    for (int y = std::max(0, height - up); y < height; ++y) {
        const QColor beside = frame.pixelColor(width - across - 1, y);
        for (int x = width - across; x < width; ++x)
            frame.setPixelColor(x, y, beside);
    }
}

}  // namespace pf::ui
