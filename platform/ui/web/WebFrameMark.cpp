// The window's mark: a move's number in eight levels per colour channel, far enough apart
// that the engine's rounding never takes one level for another.
#include "platform/ui/web/WebFrameMark.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace pf::ui {

namespace {

constexpr int kLevels = 8;
constexpr int kStep = 30;
constexpr int kLowest = 24;
constexpr int kTolerance = 8;
// The mark spans this many device pixels each way; the cover goes one further, over any
// edge the engine blended.
constexpr int kMarkPixels = 2;
constexpr int kCoverPixels = kMarkPixels + 1;

// Moves far enough apart to share a mark never both wait for a frame.
std::array<int, 3> markColour(unsigned move) {
    const unsigned n = move % (kLevels * kLevels * kLevels);
    return {kLowest + kStep * int(n % kLevels), kLowest + kStep * int(n / kLevels % kLevels),
            kLowest + kStep * int(n / (kLevels * kLevels))};
}

}  // namespace

QString frameMarkScript(unsigned move) {
    const auto [red, green, blue] = markColour(move);
    return QStringLiteral(
               "(function(){var d=document.documentElement;if(!d)return 0;"
               "var m=window.vorlinMark;if(!m||m.ownerDocument!==document)"
               "m=window.vorlinMark=document.createElement('x-vorlin-mark');"
               "if(m.parentNode!==d)d.appendChild(m);"
               "var s=%1/devicePixelRatio+'px!important;';"
               "m.setAttribute('aria-hidden','true');"
               "m.style.cssText='all:initial!important;display:block!important;"
               "position:fixed!important;right:0!important;bottom:0!important;"
               "z-index:2147483647!important;pointer-events:none!important;"
               "background:rgb(%2,%3,%4)!important;width:'+s+'height:'+s;return 1;})()")
        .arg(kMarkPixels)
        .arg(red)
        .arg(green)
        .arg(blue);
}

bool frameShowsMark(const QImage& frame, unsigned move) {
    if (frame.isNull())
        return false;
    // Too small to carry the mark: taken as it is.
    if (frame.width() < kCoverPixels + 1 || frame.height() < kCoverPixels)
        return true;
    const QColor seen = frame.pixelColor(frame.width() - 1, frame.height() - 1);
    const auto [red, green, blue] = markColour(move);
    return std::abs(seen.red() - red) <= kTolerance &&
           std::abs(seen.green() - green) <= kTolerance &&
           std::abs(seen.blue() - blue) <= kTolerance;
}

void coverFrameMark(QImage& frame) {
    const int width = frame.width();
    if (width < kCoverPixels + 1)
        return;
    for (int y = std::max(0, frame.height() - kCoverPixels); y < frame.height(); ++y) {
        const QColor beside = frame.pixelColor(width - kCoverPixels - 1, y);
        for (int x = width - kCoverPixels; x < width; ++x)
            frame.setPixelColor(x, y, beside);
    }
}

}  // namespace pf::ui
