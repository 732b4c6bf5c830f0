// Layer animations: timing curves, interpolation between values, and the record for tests.
#include "platform/ui/LayerAnimation.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace pf::ui {

namespace {

// Computes the value an animation shows at a moment and keeps the list of recorded animations.
// valueAt turns clock time into a fraction of the duration, lets the fill mode decide what happens
// outside the run, bends the fraction through the timing curve and blends the two values around
// it. Blending works on each component separately. The recorded list is shared by the whole
// program, and an atomic flag decides whether add stores anything.
double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

Transform3D lerp(const Transform3D& a, const Transform3D& b, double t) {
    // The matrix is walked as 16 doubles in a row from m11, so the element order and layout of
    // Transform3D matter here. Elements are blended, not angles: halfway to a half turn about z,
    // m11 has gone from 1 to 0 and the layer is flat. A rotation key path blends the angle
    // instead.
    const double* pa = &a.m11;
    const double* pb = &b.m11;
    Transform3D r;
    double* pr = &r.m11;
    for (int i = 0; i < 16; ++i)
        pr[i] = lerp(pa[i], pb[i], t);
    return r;
}

// Values of different kinds do not mix: the first one holds until the end.
AnimationValue interpolate(const AnimationValue& a, const AnimationValue& b, double t) {
    // This check must come first, since std::get below throws when the second value holds another
    // kind.
    if (a.index() != b.index())
        return t < 1 ? a : b;
    return std::visit(
        [&](const auto& from) -> AnimationValue {
            using T = std::decay_t<decltype(from)>;
            const T& to = std::get<T>(b);
            if constexpr (std::is_same_v<T, double>)
                return lerp(from, to, t);
            else if constexpr (std::is_same_v<T, Point>)
                return Point{lerp(from.x, to.x, t), lerp(from.y, to.y, t)};
            else if constexpr (std::is_same_v<T, Size>)
                return Size{lerp(from.width, to.width, t), lerp(from.height, to.height, t)};
            else if constexpr (std::is_same_v<T, Rect>)
                return Rect{lerp(from.x, to.x, t), lerp(from.y, to.y, t),
                            lerp(from.width, to.width, t), lerp(from.height, to.height, t)};
            else
                return lerp(from, to, t);
        },
        a);
}

std::vector<LayerAnimationRecord>& log() {
    static std::vector<LayerAnimationRecord> records;
    return records;
}

}  // namespace

TimingFunction TimingFunction::named(const std::string& name) {
    if (name == kTimingFunctionLinear)
        return {name, 0, 0, 1, 1};
    if (name == kTimingFunctionEaseIn)
        return {name, 0.42, 0, 1, 1};
    if (name == kTimingFunctionEaseOut)
        return {name, 0, 0, 0.58, 1};
    if (name == kTimingFunctionEaseInEaseOut)
        return {name, 0.42, 0, 0.58, 1};
    // The curve carries the default name rather than the unknown one asked for, and records show
    // it that way.
    return {kTimingFunctionDefault, 0.25, 0.1, 0.25, 1};
}

double TimingFunction::evaluate(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    auto bezier = [](double p1, double p2, double u) {
        double v = 1 - u;
        // The end points 0 and 1 are built in: the term for 0 vanishes and the last term is the
        // one for 1.
        return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
    };
    // x(u) rises monotonically on 0..1, so bisection finds the parameter for the time.
    double lo = 0, hi = 1, u = t;
    // Sixty halvings exhaust the precision of a double at a fixed cost. For easeIn at t = 0.5, u
    // settles near 0.37 and the output is about 0.32.
    for (int i = 0; i < 60; ++i) {
        u = (lo + hi) / 2;
        if (bezier(c1x, c2x, u) < t)
            lo = u;
        else
            hi = u;
    }
    return bezier(c1y, c2y, u);
}

LayerAnimation LayerAnimation::basic(std::string keyPath) {
    LayerAnimation a;
    a.keyPath = std::move(keyPath);
    return a;
}

LayerAnimation LayerAnimation::keyframe(std::string keyPath) {
    LayerAnimation a = basic(std::move(keyPath));
    a.isKeyframe = true;
    return a;
}

std::optional<AnimationValue> LayerAnimation::valueAt(double time,
                                                      const AnimationValue& model) const {
    // Started at 10 with duration 2, time 10.5 gives 0.25. Without a duration the animation counts
    // as finished.
    double local = duration > 0 ? (time - startTime) / duration : 1;
    if (local < 0) {
        if (fillMode != FillMode::Backwards && fillMode != FillMode::Both)
            return std::nullopt;
        local = 0;
    } else if (local >= 1) {
        // Removal on completion outranks the fill mode, so holding the last value needs both a
        // forward fill and removedOnCompletion off.
        if (removedOnCompletion || (fillMode != FillMode::Forwards && fillMode != FillMode::Both))
            return std::nullopt;
        local = 1;
    }
    double t = timingFunction ? timingFunction->evaluate(local) : local;
    // A missing end is taken from the model; with both missing, the result is the model value
    // throughout.
    if (!isKeyframe)
        return interpolate(fromValue.value_or(model), toValue.value_or(model), t);
    if (values.empty())
        return std::nullopt;
    size_t n = values.size();
    if (n == 1)
        return values.front();
    auto timeOf = [&](size_t i) {
        // Key times are used only when there is one for each value. Otherwise five values fall at
        // 0, 0.25, 0.5, 0.75 and 1.
        return keyTimes.size() == n ? keyTimes[i] : double(i) / double(n - 1);
    };
    size_t i = 0;
    // The search stops at the last pair, so i + 1 stays in range. With three evenly spaced values
    // and t = 0.75, i becomes 1 and the blend is 0.5.
    while (i + 2 < n && t >= timeOf(i + 1))
        ++i;
    double span = timeOf(i + 1) - timeOf(i);
    // Two equal key times make a jump straight to the later value.
    double within = span > 0 ? std::clamp((t - timeOf(i)) / span, 0.0, 1.0) : 1;
    return interpolate(values[i], values[i + 1], within);
}

const std::vector<LayerAnimationRecord>& LayerAnimationLog::records() {
    return log();
}

void LayerAnimationLog::clearRecords() {
    log().clear();
}

namespace {
std::atomic<bool> gLayerRecording{false};
}

void LayerAnimationLog::add(LayerAnimationRecord record) {
    if (gLayerRecording)
        log().push_back(std::move(record));
}

bool LayerAnimationLog::isRecording() {
    return gLayerRecording;
}

void LayerAnimationLog::setRecording(bool recording) {
    gLayerRecording = recording;
    if (!recording)
        clearRecords();
}

std::optional<double> animationNumber(const AnimationValue& value) {
    if (auto* d = std::get_if<double>(&value))
        return *d;
    return std::nullopt;
}

}  // namespace pf::ui
