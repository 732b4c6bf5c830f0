// Presented values of views: tracks from the old drawn value to the model value on pf::Clock,
// and the frame timer that keeps windows painting while any track runs.
#include "platform/ui/ViewAnimations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/LayerAnimation.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace pf::ui {

namespace {

using Values = std::array<double, 6>;
// Must equal the number of AnimatedProperty enumerators, because each enumerator's value is used
// as an index into tracks and kSizes. A new property needs both constants extended and a case in
// modelValues().
constexpr size_t kProperties = 5;
// How many of the six slots each property uses, in enum order: x and y for Center, four for
// Bounds, six for Transform, one for Alpha, four colour components. The remaining slots stay zero,
// so whole arrays can be compared.
constexpr int kSizes[kProperties] = {2, 4, 6, 1, 4};

struct Track {
    Values from{}, to{};
    double start = 0, duration = 0;
    TimingFunction curve;
};

// Bits 16 to 19 of the options pick the curve: 3 << 16 gives linear, while 0 and values without a
// case give ease-in-ease-out.
TimingFunction curveFor(unsigned options) {
    switch ((options >> 16) & 0xf) {
        case 1:
            return TimingFunction::named(kTimingFunctionEaseIn);
        case 2:
            return TimingFunction::named(kTimingFunctionEaseOut);
        case 3:
            return TimingFunction::named(kTimingFunctionLinear);
        default:
            return TimingFunction::named(kTimingFunctionEaseInEaseOut);
    }
}

// The open animation blocks, innermost last, so nested blocks each have their own timing.
std::vector<AnimationTiming>& blocks() {
    static std::vector<AnimationTiming> stack;
    return stack;
}

}  // namespace

// Made by startTrack() on a view's first animated change and owned by that view; the registry
// holds it weakly.
struct View::Presentation {
    View* owner = nullptr;
    std::array<std::optional<Track>, kProperties> tracks;
    // Where the view drew in its window at the last frame, painted again when it moves away.
    Rect lastDrawn;

    // Tracks waiting for a start in the future count as running too. The end is exclusive: at
    // start + duration the model value takes over.
    bool running(size_t property, double now) const {
        const auto& track = tracks[property];
        return track && now < track->start + track->duration;
    }
    // The drawn value of `property` at `now`, or nullopt for the model value.
    std::optional<Values> value(size_t property, double now) const {
        if (!running(property, now))
            return std::nullopt;
        const Track& track = *tracks[property];
        // Before the start the clamp holds t at 0, so the old value stays on screen. With start
        // 10, duration 0.5 and now 10.25, t is 0.5; on a linear curve a component going from 0 to
        // 100 is then drawn at 50.
        double t = std::clamp((now - track.start) / track.duration, 0.0, 1.0);
        double f = track.curve.evaluate(t);
        Values out{};
        for (int i = 0; i < kSizes[property]; ++i)
            out[size_t(i)] =
                track.from[size_t(i)] + (track.to[size_t(i)] - track.from[size_t(i)]) * f;
        return out;
    }
};

namespace {

// Shared by all views: one timer serves every running track. The weak pointers let a view and its
// tracks go away in mid-animation.
struct PresentationRegistry {
    std::vector<std::weak_ptr<View::Presentation>> animating;
    std::shared_ptr<RunLoopTimer> timer;
};

PresentationRegistry& presentationRegistry() {
    static PresentationRegistry r;
    return r;
}

}  // namespace

// The slot order here must match the order in which the presented...() getters read the values
// back.
std::array<double, 6> modelValues(const View& view, View::AnimatedProperty property) {
    switch (property) {
        case View::AnimatedProperty::Center:
            return {view.center().x, view.center().y};
        case View::AnimatedProperty::Bounds: {
            const Rect& b = view.bounds();
            return {b.x, b.y, b.width, b.height};
        }
        case View::AnimatedProperty::Transform: {
            const AffineTransform& t = view.transform();
            return {t.a, t.b, t.c, t.d, t.tx, t.ty};
        }
        case View::AnimatedProperty::Alpha:
            return {view.alpha()};
        case View::AnimatedProperty::BackgroundColor: {
            // No background colour is treated as clear, so going from none to clear is no change
            // and starts no track.
            auto c = view.backgroundColor().value_or(Color::clear());
            return {c.red, c.green, c.blue, c.alpha};
        }
    }
    return {};
}

std::array<double, 6> presentedValues(const View& view, View::AnimatedProperty property) {
    if (view.presentation_) {
        if (auto v = view.presentation_->value(size_t(property), Clock::uptime()))
            return *v;
    }
    return modelValues(view, property);
}

ViewAnimations::BlockScope::BlockScope(const AnimationTiming& timing) {
    blocks().push_back(timing);
}

// Removes the last entry, so scopes must end in the reverse order of their creation, as local
// variables do.
ViewAnimations::BlockScope::~BlockScope() {
    blocks().pop_back();
}

// Only the innermost block counts: a block with duration 0 inside an animated one makes its
// changes happen at once. The pointer leads into the stack's storage, so use it before another
// block opens or closes.
const AnimationTiming* ViewAnimations::current() {
    if (blocks().empty() || !Animation::areAnimationsEnabled() || blocks().back().duration <= 0)
        return nullptr;
    return &blocks().back();
}

void ViewAnimations::started(View& view) {
    PresentationRegistry& r = presentationRegistry();
    auto& presentation = view.presentation_;
    // One entry per view, however many of its properties move; a second entry would make tick()
    // handle the view twice in a frame.
    if (std::none_of(r.animating.begin(), r.animating.end(),
                     [&](const auto& p) { return p.lock() == presentation; }))
        r.animating.push_back(presentation);
    if (!r.timer)
        r.timer = RunLoop::main()->scheduleTimer(kFrameInterval, true, [] { tick(); });
}

void ViewAnimations::tick() {
    PresentationRegistry& r = presentationRegistry();
    double now = Clock::uptime();
    auto animating = r.animating;  // views may go while they are told
    for (auto& weak : animating) {
        auto presentation = weak.lock();
        if (!presentation)
            continue;
        View& view = *presentation->owner;
        bool any = false;
        // Ended tracks are dropped before the area is measured below, so the last frame is
        // measured and painted at the model values.
        for (size_t i = 0; i < kProperties; ++i) {
            if (presentation->running(i, now))
                any = true;
            else
                presentation->tracks[i].reset();
        }
        // Both areas are needed: the old one to erase the view where it was, the new one to paint
        // it where it is now.
        if (Window* window = view.window()) {
            window->invalidateRect(presentation->lastDrawn);
            presentation->lastDrawn = drawnAreaInWindow(view);
            window->invalidateRect(presentation->lastDrawn);
        }
        // A subclass may run code of its own here; the locked pointer keeps the presentation alive
        // for the lines after it.
        view.presentationChanged();
        if (!any)
            std::erase_if(r.animating, [&](const auto& p) { return p.lock() == presentation; });
    }
    std::erase_if(r.animating, [](const auto& p) { return p.expired(); });
    // With nothing left to move the timer is released, and the empty pointer tells started() to
    // schedule a new one.
    if (r.animating.empty() && r.timer) {
        r.timer->invalidate();
        r.timer.reset();
    }
}

// With a duration of 0, a track whose start has passed no longer counts as running, so the tick()
// below drops it, repaints its view and stops the timer if nothing remains.
void ViewAnimations::finishAll() {
    for (auto& weak : presentationRegistry().animating) {
        if (auto presentation = weak.lock()) {
            for (auto& track : presentation->tracks) {
                if (track)
                    track->duration = 0;
            }
        }
    }
    tick();
}

// Call it after the model value is set, with the value drawn before the change in `from`: the
// target is read from the model here.
void View::startTrack(AnimatedProperty property, std::array<double, 6> from) {
    const AnimationTiming* timing = ViewAnimations::current();
    size_t index = size_t(property);
    Values to = modelValues(*this, property);
    if (!timing || from == to) {
        // An older track would keep moving towards its old target, so it is dropped and the model
        // value shows at once.
        if (presentation_)
            presentation_->tracks[index].reset();
        return;
    }
    if (!presentation_) {
        presentation_ = std::make_shared<Presentation>();
        presentation_->owner = this;
    }
    if (property == AnimatedProperty::BackgroundColor) {
        // A colour appearing or going keeps its hue while its alpha moves.
        Values& clear = from[3] == 0 ? from : to;
        const Values& other = from[3] == 0 ? to : from;
        // From clear {0,0,0,0} to red {1,0,0,1}, `from` becomes {1,0,0,0}, so halfway shows red at
        // half alpha instead of a darker red. When neither end is clear nothing is copied.
        if (clear[3] == 0)
            std::copy(other.begin(), other.begin() + 3, clear.begin());
    }
    // Replaces a running track of this property only; the other properties keep their own timing.
    presentation_->tracks[index] =
        Track{from, to, timing->start, timing->duration, curveFor(timing->options)};
    // Measured after the track is stored, because the area is computed from presented values: this
    // records where the view is still drawn, not its new model position.
    presentation_->lastDrawn = drawnAreaInWindow(*this);
    ViewAnimations::started(*this);
}

namespace {
// Gives nullopt both for a view that never animated and for a property without a running track;
// the getters below then return the model value.
std::optional<Values> presented(const std::shared_ptr<View::Presentation>& presentation,
                                View::AnimatedProperty property) {
    return presentation ? presentation->value(size_t(property), Clock::uptime()) : std::nullopt;
}
}  // namespace

Point View::presentedCenter() const {
    if (auto v = presented(presentation_, AnimatedProperty::Center))
        return {(*v)[0], (*v)[1]};
    return center_;
}

Rect View::presentedBounds() const {
    if (auto v = presented(presentation_, AnimatedProperty::Bounds))
        return {(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
    return bounds_;
}

AffineTransform View::presentedTransform() const {
    if (auto v = presented(presentation_, AnimatedProperty::Transform))
        return {(*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4], (*v)[5]};
    return transform_;
}

double View::presentedAlpha() const {
    if (auto v = presented(presentation_, AnimatedProperty::Alpha))
        return std::clamp((*v)[0], 0.0, 1.0);
    return alpha_;
}

// While a colour fades out to none this returns it with falling alpha; nullopt comes back only
// when the track has ended.
std::optional<Color> View::presentedBackgroundColor() const {
    if (auto v = presented(presentation_, AnimatedProperty::BackgroundColor))
        return Color::rgba((*v)[0], (*v)[1], (*v)[2], std::clamp((*v)[3], 0.0, 1.0));
    return backgroundColor_;
}

Rect View::presentedFrame() const {
    Rect b = presentedBounds();
    Point c = presentedCenter();
    AffineTransform t = presentedTransform();
    // Centred on the origin so that the transform turns and scales about the view's centre. Bounds
    // of 100 by 50 at centre (200, 100) give the frame (150, 75, 100, 50); doubled in scale, (100,
    // 50, 200, 100).
    Rect local{-b.width / 2, -b.height / 2, b.width, b.height};
    Rect r = t.isIdentity() ? local : t.applyToRect(local);
    return {c.x + r.x, c.y + r.y, r.width, r.height};
}

// Goes by the clock, so a track that has ended but not yet been dropped by tick() does not count.
bool View::hasRunningAnimations() const {
    if (!presentation_)
        return false;
    double now = Clock::uptime();
    for (size_t i = 0; i < kProperties; ++i) {
        if (presentation_->running(i, now))
            return true;
    }
    return false;
}

namespace {

// Empty rectangles are left out, as their position would otherwise stretch the result.
Rect unite(const Rect& a, const Rect& b) {
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    double left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    return {left, top, std::max(a.maxX(), b.maxX()) - left, std::max(a.maxY(), b.maxY()) - top};
}

// From a view's bounds coordinates to its superview's, as drawn now.
Rect toSuperview(const View& view, const Rect& rect) {
    // Moves the bounds centre to the origin, transforms, then moves to the centre in the
    // superview. With bounds (0, 50, 100, 100), centre (50, 50) and no transform, the point (0,
    // 50) lands on (0, 0).
    Rect b = view.presentedBounds();
    Point c = view.presentedCenter();
    AffineTransform t = AffineTransform::translation(-(b.x + b.width / 2), -(b.y + b.height / 2))
                            .concat(view.presentedTransform())
                            .concat(AffineTransform::translation(c.x, c.y));
    return t.applyToRect(rect);
}

// The result is in the view's own bounds coordinates. Subviews can reach outside those bounds, so
// they are joined in recursively unless the view clips.
Rect drawnArea(const View& view) {
    Rect area = view.presentedBounds();
    if (view.clipsToBounds())
        return area;
    for (const auto& sub : view.subviews()) {
        if (!sub->isHidden())
            area = unite(area, toSuperview(*sub, drawnArea(*sub)));
    }
    return area;
}

}  // namespace

Rect drawnAreaInWindow(const View& view) {
    return view.window() ? rectInWindow(view, drawnArea(view)) : Rect{};
}

Rect rectInWindow(const View& view, Rect area) {
    const View* v = &view;
    // Climbs one superview at a time, converting the area and cutting it by each clipping
    // ancestor. A hidden view on the way means nothing is drawn.
    for (; v->superview(); v = v->superview()) {
        if (v->isHidden())
            return {};
        area = toSuperview(*v, area);
        if (v->superview()->clipsToBounds())
            area = area.intersection(v->superview()->presentedBounds());
        if (area.isEmpty())
            return {};
    }
    // The root has no superview to convert to, so only its bounds origin is taken off.
    Rect b = v->bounds();
    area.x -= b.x;
    area.y -= b.y;
    // An empty area is returned unpadded, since padding would turn it into a real one. Otherwise
    // {10, 10, 20, 20} grows to {8, 8, 24, 24}.
    return area.isEmpty() ? area : area.insetBy(-2, -2).integral();
}

}  // namespace pf::ui
