// Box-blurred alpha masks for shadows.
#include "platform/ui/ShadowImage.h"

#include <cmath>
#include <vector>

namespace pf::ui {

namespace {

// One running-sum box blur of `half` pixels each side along a line of `count` values.
void boxBlurLine(std::vector<float>& line, std::vector<float>& scratch, int half) {
    // Values outside the line count as 0, so the first window sums just the entries from 0 to
    // `half` that exist.
    int count = static_cast<int>(line.size());
    float window = 0;
    for (int i = -half; i <= half; ++i) {
        if (i >= 0 && i < count)
            window += line[i];
    }
    // The divisor stays the full window width even near the ends, so a line fades towards its
    // edges. With `half` 1, {0, 0, 255, 0, 0} becomes {0, 85, 85, 85, 0}.
    float norm = 1.0f / float(2 * half + 1);
    for (int i = 0; i < count; ++i) {
        scratch[i] = window * norm;
        int out = i - half, in = i + half + 1;
        if (out >= 0)
            window -= line[out];
        if (in < count)
            window += line[in];
    }
    // The result is built in `scratch` because `line[out]` must still be the unblurred value when
    // it leaves the window. Both vectors need the same size.
    line.swap(scratch);
}

// Blurs rows, then columns, three times in place, so a value spreads up to 3 * `half` pixels each
// way.
void blurAlpha(std::vector<float>& alpha, int width, int height, int half) {
    std::vector<float> line, scratch;
    for (int pass = 0; pass < 3; ++pass) {
        line.resize(width);
        scratch.resize(width);
        for (int y = 0; y < height; ++y) {
            std::copy_n(alpha.begin() + y * width, width, line.begin());
            boxBlurLine(line, scratch, half);
            std::copy_n(line.begin(), width, alpha.begin() + y * width);
        }
        line.resize(height);
        scratch.resize(height);
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y)
                line[y] = alpha[y * width + x];
            boxBlurLine(line, scratch, half);
            for (int y = 0; y < height; ++y)
                alpha[y * width + x] = line[y];
        }
    }
}

}  // namespace

QImage shadowImage(const QImage& source, const QColor& color, double radius) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int width = image.width(), height = image.height();
    std::vector<float> alpha(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[y * width + x] = float(qAlpha(row[x]));
    }
    // Halves round away from zero: radius 5 gives 3, a window of 7 pixels, and a radius below 1
    // gives 0 and no blur.
    int half = static_cast<int>(std::lround(radius / 2));
    if (half > 0) {
        blurAlpha(alpha, width, height, half);
    }
    // The shadow keeps the source's pixel size, so blur that would pass the edge is cut off.
    QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
    double a = color.alphaF();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            double coverage = alpha[y * width + x] / 255.0 * a;
            // Premultiplied pixels need colour scaled by coverage: full alpha under a
            // half-transparent colour with red 200 stores red 100.
            auto c = [&](int v) { return int(std::lround(v * coverage)); };
            row[x] = qRgba(c(color.red()), c(color.green()), c(color.blue()),
                           int(std::lround(255 * coverage)));
        }
    }
    shadow.setDevicePixelRatio(source.devicePixelRatio());
    return shadow;
}

}  // namespace pf::ui
