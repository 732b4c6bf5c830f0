// The map view: geometry, animation, tiles, drawing and interaction.
#include "platform/map/MapView.h"

#include <QPaintDevice>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include "platform/dispatch/MainTimer.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/map/MapSettings.h"
#include "platform/map/ReadyTileCache.h"
#include "platform/map/TileCache.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace pf {

namespace {

// Shows a part of the Mercator world with picture tiles, annotation views and a callout.
// visibleMapRect_ is where the map is headed and presentedMapRect_ what is on screen; they part
// only while an animation runs. The setters and zooming go through show, while a pan and a new
// layout write both rects themselves. requestTiles tells the loader what is in sight, a loaded
// tile invalidates its own square, and drawRect plans the tiles, then paints the grid, the tiles
// and the credit.
constexpr double kFrameInterval = 1.0 / 60;
// The smallest width shown: a few points of the world per point of the view.
constexpr double kMinimumMapWidth = 64;

bool pointInRect(const Rect& r, Point p) {
    return p.x >= r.x && p.x < r.maxX() && p.y >= r.y && p.y < r.maxY();
}

// Expects t from 0 to 1. Both halves meet at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875.
double easeInOut(double t) {
    return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
}

MapRect lerp(const MapRect& a, const MapRect& b, double t) {
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return {{mix(a.origin.x, b.origin.x), mix(a.origin.y, b.origin.y)},
            {mix(a.size.width, b.size.width), mix(a.size.height, b.size.height)}};
}

}  // namespace

// What drawing keeps: planTiles fills the plan, the transform and the uncovered region, and
// drawTiles and drawRect read them within the same draw. The ready pictures and lastSide matter
// from one draw to the next.
struct MapView::Drawing {
    explicit Drawing(std::function<void(const TileKey&)> made) : ready(std::move(made)) {}
    struct Tile {
        TileKey key;
        int up = 0;  // levels above `key` of the picture drawn
        std::shared_ptr<const ui::Image> image;
        // Null means drawTiles scales `image` itself.
        const QImage* ready = nullptr;  // drawn as it is at `at`, device pixels
        QPoint at;
    };
    ReadyTileCache ready;
    std::vector<Tile> plan;  // kept, so a frame of a pan allocates no room for it
    int lastSide = 0;        // the device side of a tile in the frame before
    bool deviceAligned = false;
    ui::AffineTransform device;  // points to device pixels
    QRegion uncovered;           // device pixels of the area drawn that no tile covers
};

MapView::MapView(const Rect& frame)
    : ui::View(frame), drawing_(std::make_unique<Drawing>([this](const TileKey& key) {
          // A tile scaled for the zoom shown: only its own square changes.
          if (key.z == zoomLevel())
              setNeedsDisplayInRect(areaForTile(key));
      })) {
    setClipsToBounds(true);
    setMultipleTouchEnabled(false);
    // Recorded here so that a first layout at this same size finds no change and leaves the
    // starting rect alone.
    laidOutSize_ = {frame.width, frame.height};
    // The whole world at first, as the platform's map starts.
    visibleMapRect_ = fitted({{0, 0}, {kMapWorldSize, kMapWorldSize}});
    presentedMapRect_ = visibleMapRect_;

    pan_ = std::make_shared<ui::PanGestureRecognizer>();
    pan_->addTarget(this, [this](ui::GestureRecognizer& r) { handlePan(r); });
    addGestureRecognizer(pan_);
    doubleTap_ = std::make_shared<ui::TapGestureRecognizer>();
    doubleTap_->numberOfTapsRequired = 2;
    doubleTap_->addTarget(this, [this](ui::GestureRecognizer& r) { handleDoubleTap(r); });
    addGestureRecognizer(doubleTap_);
    tap_ = std::make_shared<ui::TapGestureRecognizer>();
    tap_->cancelsTouchesInView = false;
    // A single tap waits for the double tap to fail, so zooming by double tap does not also change
    // the selection.
    tap_->requireGestureRecognizerToFail(doubleTap_.get());
    tap_->addTarget(this, [this](ui::GestureRecognizer& r) { handleTap(r); });
    addGestureRecognizer(tap_);

    reloadTileSource();
}

MapView::~MapView() {
    if (animation_ && animation_->timer)
        animation_->timer->cancel();
    // Others may hold these views by shared pointer, so their back pointer must not outlast the
    // map. Views waiting for reuse lost theirs in removeAnnotation.
    for (auto& [annotation, view] : views_)
        view->map_ = nullptr;
}

// ---- geometry ----

MapRect MapView::fitted(const MapRect& rect) const {
    Size size{bounds().width, bounds().height};
    MapRect r = rect;
    // Below, the side that is too short for the view's proportions grows and the other stays, so
    // all of `rect` remains in view: 100 by 100 in a view of 200 by 100 becomes 200 by 100.
    r.size.width = std::max(r.size.width, kMinimumMapWidth);
    r.size.height = std::max(r.size.height, kMinimumMapWidth);
    if (size.width > 0 && size.height > 0) {
        double aspect = size.width / size.height;
        if (r.size.width / r.size.height < aspect)
            r.size.width = r.size.height * aspect;
        else
            r.size.height = r.size.width / aspect;
    }
    // The middle is taken from `rect`, because r has its new size but still the old origin.
    r.origin = {rect.midX() - r.size.width / 2, rect.midY() - r.size.height / 2};
    return r;
}

void MapView::setVisibleMapRect(const MapRect& rect, bool animated) {
    show(fitted(rect), animated);
}

CoordinateRegion MapView::region() const {
    return coordinateRegionForMapRect(visibleMapRect_);
}

void MapView::setRegion(const CoordinateRegion& region, bool animated) {
    if (!isValidCoordinate(region.center))
        return;  // a region around nowhere is refused rather than shown at 0, 0
    show(fitted(mapRectForCoordinateRegion(region)), animated);
}

Coordinate MapView::centerCoordinate() const {
    return coordinateForMapPoint({visibleMapRect_.midX(), visibleMapRect_.midY()});
}

void MapView::setCenterCoordinate(Coordinate center, bool animated) {
    if (!isValidCoordinate(center))
        return;
    MapPoint p = mapPointForCoordinate(center);
    // The size is that of a running animation's target, not of the frame on screen, so recentring
    // in mid-zoom still ends at the intended scale.
    MapRect r = visibleMapRect_;
    r.origin = {p.x - r.size.width / 2, p.y - r.size.height / 2};
    show(r, animated);
}

// Expects a rect that already has the view's proportions, since the conversions scale both axes by
// the width. The delegate is told first, while the old rect is still in place.
void MapView::show(const MapRect& rect, bool animated) {
    if (auto d = delegate.get())
        d->regionWillChangeAnimated(*this, animated);
    if (animation_) {
        if (animation_->timer)
            animation_->timer->cancel();
        animation_.reset();
    }
    // The target counts at once, even if the picture takes time to get there: region and
    // centerCoordinate answer with it from here on.
    visibleMapRect_ = rect;
    // Without a window there is nothing to watch, so an animated request jumps straight to its end
    // and is reported as not animated.
    if (animated && window()) {
        // Starts from what is on screen, so a move that interrupts another goes on from there
        // without a jump.
        animation_ = Animation{presentedMapRect_, rect, Clock::uptime(), nullptr};
        scheduleAnimationFrame();
        return;
    }
    presentedMapRect_ = rect;
    presentedChanged();
    requestTiles();
    if (auto d = delegate.get())
        d->regionDidChangeAnimated(*this, false);
}

// Books a single frame; animationFrame books the next one until its time is up. animation_ must be
// set.
void MapView::scheduleAnimationFrame() {
    // On the main thread, and only while the map lives: frames draw and call the delegate.
    animation_->timer = afterOnMain(kFrameInterval, weak_from_this(), [](ui::View& view) {
        static_cast<MapView&>(view).animationFrame();
    });
}

void MapView::animationFrame() {
    if (!animation_)
        return;
    // Progress follows the clock and not the number of frames, so late frames make the motion
    // coarser but not longer.
    double t = std::clamp((Clock::uptime() - animation_->start) / kAnimationDuration, 0.0, 1.0);
    presentedMapRect_ = lerp(animation_->from, animation_->to, easeInOut(t));
    presentedChanged();
    if (t < 1) {
        scheduleAnimationFrame();
        return;
    }
    // Cleared before requestTiles, because checkFinishedLoading reports nothing while an animation
    // exists. The exact target then replaces the interpolated rect, which may be off by rounding.
    animation_.reset();
    presentedMapRect_ = visibleMapRect_;
    requestTiles();
    if (auto d = delegate.get())
        d->regionDidChangeAnimated(*this, true);
}

// Every tile moves with the rect, so the whole view is redrawn. Annotation views are subviews and
// have to be moved separately.
void MapView::presentedChanged() {
    setNeedsDisplay();
    placeAnnotationViews();
}

Point MapView::convertMapPointToPoint(MapPoint point) const {
    const MapRect& r = presentedMapRect_;
    // One scale from the widths serves both axes. In a view 320 wide over 640 map points, a map
    // point 64 to the right of the origin lands at x = 32.
    double scale = bounds().width / r.size.width;
    return {(point.x - r.origin.x) * scale, (point.y - r.origin.y) * scale};
}

MapPoint MapView::convertPointToMapPoint(Point point) const {
    const MapRect& r = presentedMapRect_;
    // The lower bound keeps a view of zero width from dividing by zero.
    double scale = r.size.width / std::max(bounds().width, 1e-9);
    return {r.origin.x + point.x * scale, r.origin.y + point.y * scale};
}

// A null `toView` means the map's own points.
Point MapView::convertCoordinateToPoint(Coordinate coordinate, const ui::View* toView) const {
    Point p = convertMapPointToPoint(mapPointForCoordinate(coordinate));
    return toView ? convertPointToView(p, toView) : p;
}

Coordinate MapView::convertPointToCoordinate(Point point, const ui::View* fromView) const {
    Point p = fromView ? convertPointFromView(point, fromView) : point;
    return coordinateForMapPoint(convertPointToMapPoint(p));
}

// ---- interaction ----

void MapView::setScrollEnabled(bool enabled) {
    // Kept apart from the recognizer's own state: a pin drag switches the recognizer off and
    // restores it from this flag.
    scrollEnabled_ = enabled;
    pan_->setEnabled(enabled);
}

void MapView::setZoomEnabled(bool enabled) {
    // scrollWheel does not go through the recognizer and checks this flag itself.
    zoomEnabled_ = enabled;
    doubleTap_->setEnabled(enabled);
}

void MapView::handlePan(ui::GestureRecognizer& recognizer) {
    auto& pan = static_cast<ui::PanGestureRecognizer&>(recognizer);
    if (pan.state() == ui::GestureState::Began) {
        // The whole pan is measured from this one rect, so rounding does not add up from move to
        // move. It is the rect on screen, so catching a running animation causes no jump.
        panStart_ = presentedMapRect_;
        if (auto d = delegate.get())
            d->regionWillChangeAnimated(*this, false);
        // Comes after the delegate call, so an animation the delegate starts there is stopped too
        // and the finger keeps control.
        if (animation_) {
            if (animation_->timer)
                animation_->timer->cancel();
            animation_.reset();
        }
    }
    Point moved = pan.translationInView(this);
    double scale = panStart_.size.width / std::max(bounds().width, 1e-9);
    MapRect r = panStart_;
    // The content follows the finger, hence the minus: 10 points to the right at 2 map points each
    // takes 20 off x.
    r.origin.x -= moved.x * scale;
    r.origin.y -= moved.y * scale;
    visibleMapRect_ = presentedMapRect_ = r;
    presentedChanged();
    // Tiles follow the finger: those that scroll off are let go at once.
    requestTiles();
    if (pan.state() == ui::GestureState::Ended || pan.state() == ui::GestureState::Cancelled) {
        if (auto d = delegate.get())
            d->regionDidChangeAnimated(*this, false);
    }
}

// Keeps the map point under `at` in its place on a map at rest by scaling its distance to each
// edge by k. With the origin at 0, a width of 1000 and the anchor at 250, factor 2 gives k = 0.5,
// origin 125 and width 500: the anchor is still a quarter of the way across. k comes from the
// clamped width, so at a limit the height stops along with it.
void MapView::zoomBy(double factor, Point at, bool animated) {
    MapPoint anchor = convertPointToMapPoint(at);
    const MapRect& r = visibleMapRect_;
    double width = std::clamp(r.size.width / factor, kMinimumMapWidth, kMapWorldSize * 2);
    double k = width / r.size.width;
    MapRect next{{anchor.x - (anchor.x - r.origin.x) * k, anchor.y - (anchor.y - r.origin.y) * k},
                 {width, r.size.height * k}};
    show(next, animated);
}

void MapView::handleDoubleTap(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() == ui::kGestureRecognized && zoomEnabled_)
        zoomBy(2, recognizer.locationInView(this), true);
}

void MapView::scrollWheel(double deltaY, Point at) {
    if (!zoomEnabled_ || deltaY == 0)
        return;
    // A delta of -120 gives factor 2 and zooms in, 120 gives 0.5 and zooms out; smaller deltas
    // give the steps between.
    zoomBy(std::pow(2, -deltaY / 120), at, false);
}

// A tap on the selected pin changes nothing. The callout is not an annotation view, so a tap on it
// with no pin underneath counts as a tap beside the pins and deselects.
void MapView::handleTap(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::kGestureRecognized)
        return;
    if (AnnotationView* view = annotationViewAt(recognizer.locationInView(this)))
        selectAnnotation(view->annotation().get(), true);
    else if (selected_)
        deselectAnnotation(selected_.get(), true);
}

// Searches from the last subview to the first, so where frames overlap the one in front wins.
// Hidden and disabled views let the point through to those behind them.
AnnotationView* MapView::annotationViewAt(Point point) const {
    for (auto it = subviews().rbegin(); it != subviews().rend(); ++it) {
        auto* view = dynamic_cast<AnnotationView*>(it->get());
        if (view && !view->isHidden() && view->isUserInteractionEnabled() &&
            pointInRect(view->frame(), point))
            return view;
    }
    return nullptr;
}

// Carries out one step of a pin's drag. Canceling writes no coordinate, so the pin stays where the
// last Dragging step put it.
void MapView::dragAnnotationView(AnnotationView& view, Point point, AnnotationViewDragState state) {
    AnnotationViewDragState old = view.dragState();
    if (state == AnnotationViewDragState::Starting) {
        pan_->setEnabled(false);  // the finger moves the pin, not the map
    } else if (state == AnnotationViewDragState::Ending ||
               state == AnnotationViewDragState::Canceling) {
        pan_->setEnabled(scrollEnabled_);
    }
    if (state == AnnotationViewDragState::Dragging || state == AnnotationViewDragState::Ending) {
        // The reverse of placeAnnotationViews: finger minus grab is the view's corner, half the
        // size leads to its centre, and taking off centerOffset gives the coordinate's point. A
        // finger at x = 100 that took a view 32 wide at 10, with offset 0, gives 106.
        Point tip{point.x - view.grab_.x + view.bounds().width / 2 - view.centerOffset.x,
                  point.y - view.grab_.y + view.bounds().height / 2 - view.centerOffset.y};
        view.annotation()->setCoordinate(convertPointToCoordinate(tip));
        // Reads the coordinate back, so the pin of an annotation that ignores setCoordinate does
        // not follow the finger.
        placeAnnotationViews();
    }
    // Stored before the delegate hears of it: the view already shows the new state, and the old
    // one is passed along.
    view.dragState_ = state;
    if (auto d = delegate.get())
        d->annotationViewDidChangeDragState(*this, view, state, old);
}

// ---- annotations ----

std::shared_ptr<AnnotationView> MapView::makeView(
    const std::shared_ptr<MapAnnotation>& annotation) {
    std::shared_ptr<AnnotationView> view;
    if (auto d = delegate.get())
        view = d->viewForAnnotation(*this, annotation);
    if (!view) {
        // Used when there is no delegate or it returns null. The empty identifier keeps this pin
        // out of reusable_ when it is removed.
        view = std::make_shared<PinAnnotationView>(annotation, "");
        view->canShowCallout = true;
    }
    // Also for the delegate's views: one taken from reusable_ had its annotation set to null on
    // removal.
    view->setAnnotation(annotation);
    view->map_ = this;
    return view;
}

void MapView::addAnnotation(std::shared_ptr<MapAnnotation> annotation) {
    // An annotation that already has a view is skipped, so it gets one entry in annotations_ and
    // one in views_.
    if (!annotation || views_.count(annotation.get()))
        return;
    annotations_.push_back(annotation);
    // The delegate may run in here, when the annotation is already in annotations_ but
    // viewForAnnotation still finds nothing for it.
    auto view = makeView(annotation);
    views_[annotation.get()] = view;
    addSubview(view);
    placeAnnotationViews();
}

void MapView::addAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& annotations) {
    for (const auto& a : annotations)
        addAnnotation(a);
}

void MapView::removeAnnotation(const MapAnnotation* annotation) {
    auto found = views_.find(annotation);
    if (found == views_.end())
        return;
    // Must come before the erase below, because deselectAnnotation finds the view through views_
    // to tell the delegate.
    if (selected_.get() == annotation)
        deselectAnnotation(annotation, false);
    // A pointer of our own keeps the view alive once its entry is gone.
    std::shared_ptr<AnnotationView> view = found->second;
    views_.erase(found);
    view->removeFromSuperview();
    // A drag had switched panning off; a pin removed in the middle of one has to give it back.
    if (view->dragState() != AnnotationViewDragState::None)
        pan_->setEnabled(scrollEnabled_);
    view->map_ = nullptr;
    view->dragState_ = AnnotationViewDragState::None;
    view->setAnnotation(nullptr);
    if (!view->reuseIdentifier().empty())
        reusable_[view->reuseIdentifier()].push_back(std::move(view));
    // Last, because this list may hold the final reference to the annotation the caller named by
    // bare pointer.
    std::erase_if(annotations_, [&](const auto& a) { return a.get() == annotation; });
}

void MapView::removeAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& annotations) {
    for (const auto& a : annotations)
        removeAnnotation(a.get());
}

void MapView::removeAllAnnotations() {
    // A copy, since every removal erases from annotations_ while the loop in removeAnnotations is
    // still running.
    auto all = annotations_;
    removeAnnotations(all);
}

AnnotationView* MapView::viewForAnnotation(const MapAnnotation* annotation) const {
    auto found = views_.find(annotation);
    return found == views_.end() ? nullptr : found->second.get();
}

std::shared_ptr<AnnotationView> MapView::dequeueReusableAnnotationView(
    const std::string& identifier) {
    auto found = reusable_.find(identifier);
    if (found == reusable_.end() || found->second.empty())
        return nullptr;
    // The view leaves the pool entirely, so it cannot be handed out twice. It belongs to no map
    // until makeView ties it to one.
    std::shared_ptr<AnnotationView> view = std::move(found->second.back());
    found->second.pop_back();
    view->prepareForReuse();
    return view;
}

const std::vector<std::shared_ptr<MapAnnotation>> MapView::selectedAnnotations() const {
    if (!selected_)
        return {};
    return {selected_};
}

// The flag is ignored here and in deselectAnnotation. Any earlier selection is dropped first, so
// at most one annotation is selected.
void MapView::selectAnnotation(const MapAnnotation* annotation, bool) {
    auto found = views_.find(annotation);
    if (found == views_.end())
        return;
    if (selected_.get() == annotation)
        return;
    if (selected_)
        deselectAnnotation(selected_.get(), false);
    // The caller gives a bare pointer; the list supplies the shared one, which selected_ then
    // holds.
    for (const auto& a : annotations_) {
        if (a.get() == annotation)
            selected_ = a;
    }
    AnnotationView& view = *found->second;
    view.selected_ = true;
    // With neither a title nor a subtitle no bubble appears, even if the view allows one. The
    // bubble keeps the texts of this moment, so a later change of title does not reach it.
    if (view.canShowCallout && !(annotation->title().empty() && annotation->subtitle().empty())) {
        callout_ = std::make_shared<CalloutView>(annotation->title(), annotation->subtitle());
        addSubview(callout_);
        placeCallout();
    }
    if (auto d = delegate.get())
        d->didSelectAnnotationView(*this, view);
}

void MapView::deselectAnnotation(const MapAnnotation* annotation, bool) {
    if (!selected_ || selected_.get() != annotation)
        return;
    selected_.reset();
    if (callout_) {
        callout_->removeFromSuperview();
        callout_.reset();
    }
    auto found = views_.find(annotation);
    if (found == views_.end())
        return;
    // The delegate may remove this annotation during the call below; the shared pointer keeps the
    // view valid until it returns.
    std::shared_ptr<AnnotationView> view = found->second;
    view->selected_ = false;
    if (auto d = delegate.get())
        d->didDeselectAnnotationView(*this, *view);
}

void MapView::placeAnnotationViews() {
    for (auto& [annotation, view] : views_) {
        Point p = convertCoordinateToPoint(annotation->coordinate());
        // For a picture 40 high with its tip at the bottom, a centerOffset.y of -20 puts the tip
        // on the coordinate.
        view->setCenter({p.x + view->centerOffset.x, p.y + view->centerOffset.y});
    }
    placeCallout();
}

void MapView::placeCallout() {
    if (!callout_ || !selected_)
        return;
    AnnotationView* view = viewForAnnotation(selected_.get());
    if (!view)
        return;
    // Leaves 8 points free at either side of the map, though the limit does not fall below 80 on a
    // narrow one.
    Size size = callout_->fittingSize(std::max(80.0, bounds().width - 16));
    Rect pin = view->frame();
    // Centred over the pin, with the arrow's tip 2 points inside the top of the pin's frame.
    callout_->setFrame(
        {pin.x + pin.width / 2 - size.width / 2, pin.y - size.height + 2, size.width, size.height});
    // Repeated at every placement, because a pin added later would otherwise lie over the bubble.
    bringSubviewToFront(callout_.get());
}

// ---- tiles ----

int MapView::zoomLevel() const {
    // A view 1024 wide over 4096 map points has 0.25 points for each; log2 of that is -2, so the
    // level is 18 before the clamp. Rounding takes the nearest level, so between the limits a tile
    // is drawn about 181 to 362 points wide.
    double pointsPerMapPoint = bounds().width / presentedMapRect_.size.width;
    // Negated so that NaN, from zero divided by zero, ends here as well.
    if (!(pointsPerMapPoint > 0))
        return 0;
    // Zoom 20 draws a tile at its own size; each level down halves it.
    long z = std::lround(20 + std::log2(pointsPerMapPoint));
    return int(std::clamp<long>(z, 0, kMaximumZoom));
}

// Returns a copy, because currentTiles overwrites its one vector when the map moves.
std::vector<TileKey> MapView::visibleTiles() const {
    return currentTiles();
}

// Works the list out again only when the rect or the view's size has changed. The reference is to
// tiles_ itself, so its contents change at the next call after a move.
const std::vector<TileKey>& MapView::currentTiles() const {
    const MapRect& r = presentedMapRect_;
    Size size{bounds().width, bounds().height};
    if (r == tilesFor_ && size == tilesSize_)
        return tiles_;
    tilesFor_ = r;
    tilesSize_ = size;
    std::vector<TileKey>& tiles = tiles_;
    tiles.clear();
    if (r.isEmpty() || bounds().width <= 0 || bounds().height <= 0)
        return tiles;
    int z = zoomLevel();
    int count = 1 << z;
    double span = kMapWorldSize / count;
    int x0 = std::max(0, int(std::floor(r.minX() / span)));
    // The tile that merely begins at the right edge is left out: with a span of 100, maxX 300
    // gives a last column of 2, and 301 gives 3.
    int x1 = std::min(count - 1, int(std::ceil(r.maxX() / span)) - 1);
    int y0 = std::max(0, int(std::floor(r.minY() / span)));
    int y1 = std::min(count - 1, int(std::ceil(r.maxY() / span)) - 1);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x)
            tiles.push_back({z, x, y});
    }
    // The centre in units of tiles, to compare with a tile's own middle at x + 0.5, y + 0.5.
    double cx = r.midX() / span, cy = r.midY() / span;
    // Nearest the centre first, rows in order among equals.
    std::sort(tiles.begin(), tiles.end(), [&](const TileKey& a, const TileKey& b) {
        auto d = [&](const TileKey& k) { return std::hypot(k.x + 0.5 - cx, k.y + 0.5 - cy); };
        double da = d(a), db = d(b);
        if (da != db)
            return da < db;
        return std::tie(a.y, a.x) < std::tie(b.y, b.x);
    });
    return tiles;
}

Rect MapView::rectForTile(const TileKey& key) const {
    double span = kMapWorldSize / double(1 << key.z);
    Point a = convertMapPointToPoint({key.x * span, key.y * span});
    Point b = convertMapPointToPoint({(key.x + 1) * span, (key.y + 1) * span});
    return {a.x, a.y, b.x - a.x, b.y - a.y};
}

Rect MapView::areaForTile(const TileKey& key) const {
    // Drawn scaled, a tile reaches into the whole points around it.
    Rect r = rectForTile(key);
    return {r.x - 1, r.y - 1, r.width + 2, r.height + 2};
}

std::string MapView::tileSource() const {
    return loader_ ? loader_->source().text() : "";
}

void MapView::reloadTileSource() {
    const MapSettings* settings = MapSettings::installed();
    std::string text = settings ? settings->tileURLTemplate() : "";
    // Set ahead of the early return, so a new credit is taken over even if the template is the
    // same.
    attribution_ = settings ? settings->attribution() : "";
    if (loader_ && loader_->source().text() == text)
        return;
    loader_.reset();
    // These failures belong to the old source; kept, they would make tilesPending count the new
    // source's tiles as settled.
    missing_.clear();
    loggedFailure_ = false;
    std::string reason;
    std::optional<TileTemplate> source = TileTemplate::parse(text, &reason);
    if (!source) {
        // An empty template is a choice and not an error, so it is not logged. Either way there is
        // no loader now, and the grid shows alone.
        if (!text.empty())
            pf::log("Map tiles: template refused: %s", reason.c_str());
        setNeedsDisplay();
        return;
    }
    TileLoader::Callbacks callbacks;
    callbacks.loaded = [this](const TileKey& key) { tileLoaded(key); };
    callbacks.failed = [this](const TileKey& key, const std::string& why) { tileFailed(key, why); };
    loader_ = std::make_unique<TileLoader>(std::move(*source), Container::current()->cachesPath(),
                                           std::move(callbacks));
    // During construction the map has no window, so this asks for nothing; didMoveToWindow asks
    // again.
    requestTiles();
    setNeedsDisplay();
}

void MapView::requestTiles() {
    if (!loader_)
        return;
    // Each new request may be reported as finished once more.
    finishedReported_ = false;
    // A named empty list lets the choice below bind a reference and not copy the tiles.
    static const std::vector<TileKey> none;
    const std::vector<TileKey>& tiles = window() && !isHidden() ? currentTiles() : none;
    loader_->setWanted(tiles);
    drawing_->ready.keepOnly(tiles);
    checkFinishedLoading();
}

size_t MapView::tilesPending() const {
    if (!loader_)
        return 0;
    size_t pending = 0;
    for (const TileKey& key : currentTiles()) {
        // Failed tiles count as settled, so a server that does not answer cannot hold back
        // didFinishLoadingMap for good.
        if (!missing_.count(key) && !TileMemoryCache::shared().tile(loader_->source().text(), key))
            ++pending;
    }
    return pending;
}

size_t MapView::tilesReadyToDraw() const {
    return drawing_->ready.readyCount();
}

void MapView::tileLoaded(const TileKey& key) {
    missing_.erase(key);
    if (key.z == zoomLevel())
        setNeedsDisplayInRect(areaForTile(key));
    checkFinishedLoading();
}

void MapView::tileFailed(const TileKey& key, const std::string& reason) {
    // Noted before the check at the end, which would otherwise still count this tile as pending.
    missing_[key] = true;
    if (!loggedFailure_) {
        // Once per map: a dead server would otherwise write a line for every tile.
        loggedFailure_ = true;
        pf::log("Map tiles: %s failed: %s",
                loader_->source().urlForTile(key).absoluteString().c_str(), reason.c_str());
    }
    checkFinishedLoading();
}

void MapView::checkFinishedLoading() {
    if (finishedReported_ || animation_ || tilesPending() > 0)
        return;
    // Set before the delegate is called, so a check that comes back here from there does not
    // report again unless a new request has cleared it.
    finishedReported_ = true;
    if (auto d = delegate.get())
        d->didFinishLoadingMap(*this);
}

// ---- view ----

void MapView::layoutSubviews() {
    Size size{bounds().width, bounds().height};
    if (size.width != laidOutSize_.width || size.height != laidOutSize_.height) {
        // Keep the centre and the scale across the new proportions.
        double scale = laidOutSize_.width > 0
                           ? visibleMapRect_.size.width / laidOutSize_.width
                           : visibleMapRect_.size.width / std::max(1.0, size.width);
        // 640 map points over a width of 320 are a scale of 2, so a new size of 400 by 300 shows
        // 800 by 600 around the same centre. Coming from zero width there is no scale to keep, and
        // the rect's width is kept instead.
        MapRect r{{}, {size.width * scale, size.height * scale}};
        r.origin = {visibleMapRect_.midX() - r.size.width / 2,
                    visibleMapRect_.midY() - r.size.height / 2};
        laidOutSize_ = size;
        if (!animation_) {
            visibleMapRect_ = presentedMapRect_ = r;
            requestTiles();
        }
        setNeedsDisplay();
    }
    placeAnnotationViews();
}

void MapView::didMoveToWindow() {
    // A map kept for reuse may come back after the settings changed.
    if (window())
        reloadTileSource();
    // Also runs when the map leaves its window: the wanted list is then empty, which tells the
    // loader that nothing is needed.
    requestTiles();
}

// May be called for several separate pieces of one frame. The lines are anchored to the map and
// not to `rect`, so the pieces join up.
void MapView::drawGrid(ui::GraphicsContext& c, const Rect& rect) const {
    c.setFillColor(ui::Color::rgba(0.93, 0.92, 0.89));
    c.fillRect(rect);
    // Lines every 32 points of the map, moving with it, so a missing tile still shows motion.
    const MapRect& r = presentedMapRect_;
    double scale = bounds().width / r.size.width;
    double step = 32;
    auto first = [step](double offset, double from) {
        // The first line at or before `from`, on the lattice through `offset`.
        return offset + std::floor((from - offset) / step) * step;
    };
    // If the map's left edge lies 100 points into the world, the remainder is -4 and lines fall at
    // -4, 28, 60; a rect from x = 50 starts with 28.
    double startX = first(std::fmod(-r.origin.x * scale, step), std::max(0.0, rect.x));
    double startY = first(std::fmod(-r.origin.y * scale, step), std::max(0.0, rect.y));
    double endX = std::min(bounds().width, rect.maxX());
    double endY = std::min(bounds().height, rect.maxY());
    c.setStrokeColor(ui::Color::rgba(0.84, 0.83, 0.80));
    c.setLineWidth(1);
    c.beginPath();
    for (double x = startX; x < endX; x += step) {
        if (x < 0)
            continue;
        // The half point puts a line one point wide onto a single column and not across two.
        c.moveTo(std::floor(x) + 0.5, std::max(0.0, rect.y));
        c.addLineTo(std::floor(x) + 0.5, endY);
    }
    for (double y = startY; y < endY; y += step) {
        if (y < 0)
            continue;
        c.moveTo(std::max(0.0, rect.x), std::floor(y) + 0.5);
        c.addLineTo(endX, std::floor(y) + 0.5);
    }
    c.strokePath();
}

// Chooses a picture for each tile that meets `rect` and works out which device pixels still need
// the grid. It paints nothing itself: the grid lies beneath the tiles, so what they cover must be
// known first.
void MapView::planTiles(ui::GraphicsContext& c, const Rect& rect) {
    Drawing& d = *drawing_;
    d.plan.clear();
    // Ready tiles need whole device pixels: no turn, one scale, a painter without its own.
    ui::AffineTransform m = c.getCTM();
    double s = m.a;
    d.device = m;
    d.deviceAligned =
        m.b == 0 && m.c == 0 && s > 0 && m.d == s && c.painter().device()->devicePixelRatio() == 1;
    if (d.deviceAligned) {
        // Rounded outward, so a pixel touched only in part still gets its grid. `inside` below
        // rounds inward for the same reason: a pixel covered in part is not taken as covered.
        auto x0 = std::floor(m.tx + rect.x * s), y0 = std::floor(m.ty + rect.y * s);
        auto x1 = std::ceil(m.tx + rect.maxX() * s), y1 = std::ceil(m.ty + rect.maxY() * s);
        d.uncovered = QRegion(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
    }
    // With no source the plan stays empty and the uncovered region whole, so only the grid
    // appears.
    if (!loader_)
        return;
    const std::string& source = loader_->source().text();
    int z = zoomLevel();
    double span = kMapWorldSize / double(1 << z);
    double exact = span * (bounds().width / presentedMapRect_.size.width) * s;
    // A side of 256.0004 is taken as 256, since such a remainder is only rounding, while 256.3
    // becomes 257. Above kMaximumSide the side is 0, and all tiles are drawn scaled.
    double whole = std::round(exact);
    // A tile's side on the device; a fraction rounds up, so neighbours overlap by a pixel at
    // most rather than leave a seam.
    int side = exact > ReadyTileCache::kMaximumSide ? 0
               : std::abs(exact - whole) < 1e-3     ? int(whole)
                                                    : int(std::ceil(exact));
    // An animation (ours, or of a transform around the map) changes the side each frame: then
    // only tiles ready at that side are copied, none are made until the side holds.
    bool start = !animation_ && side > 0 && (side == d.lastSide || d.ready.side() == 0);
    // Remembered after `start` has been decided, so the next draw can tell whether the side has
    // held.
    d.lastSide = side;
    // Device pixels inside a rect in points, for what covers the grid.
    auto inside = [&](const Rect& r) {
        int x0 = int(std::ceil(m.tx + r.x * s)), y0 = int(std::ceil(m.ty + r.y * s));
        int x1 = int(std::floor(m.tx + r.maxX() * s)), y1 = int(std::floor(m.ty + r.maxY() * s));
        return QRect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    };
    for (const TileKey& key : currentTiles()) {
        Rect area = rectForTile(key);
        if (!(area.x < rect.maxX() && rect.x < area.maxX() && area.y < rect.maxY() &&
              rect.y < area.maxY()))
            continue;
        // A missing tile may still be covered by its parent at a lower zoom, scaled up.
        for (int up = 0; up <= std::min(z, 3); ++up) {
            // Each level up halves the column and row: for tile 5, 7 the parent is 2, 3 and the
            // one above it 1, 1. The search ends three levels up or at level 0.
            TileKey k{key.z - up, key.x >> up, key.y >> up};
            std::shared_ptr<const ui::Image> image = TileMemoryCache::shared().tile(source, k);
            if (!image)
                continue;
            Drawing::Tile& t = d.plan.emplace_back();
            // The key stays that of the square to fill, and `up` says how much coarser its picture
            // is; drawTiles needs both.
            t.key = key;
            t.up = up;
            t.image = std::move(image);
            // Only a tile's own picture can be copied as it is; a parent's has to be enlarged and
            // clipped.
            if (up == 0 && d.deviceAligned && side > 0)
                t.ready = d.ready.tile(key, t.image, side, start);
            // Without whole device pixels drawRect paints the grid everywhere, so there is no
            // cover to keep account of.
            if (!d.deviceAligned)
                break;
            if (t.ready) {
                t.at = QPoint(int(std::lround(m.tx + area.x * s)),
                              int(std::lround(m.ty + area.y * s)));
                // Under a picture with an alpha channel the grid must stay, as it may show
                // through.
                if (!t.ready->hasAlphaChannel())
                    d.uncovered -= QRect(t.at, t.ready->size());
            } else if (t.image->bitmap()->pixelFormat() == PixelFormat::RGB) {
                // Drawn scaled over whole points, as drawTiles does.
                Rect points{std::floor(area.x), std::floor(area.y),
                            std::ceil(area.maxX()) - std::floor(area.x),
                            std::ceil(area.maxY()) - std::floor(area.y)};
                d.uncovered -= inside(points);
            }
            // The sharpest picture found is enough; coarser ones are not looked at.
            break;
        }
    }
}

// Draws the scaled tiles first through the context, then copies the ready ones in a second pass,
// so the ready pixels lie over the overlap of scaled neighbours.
void MapView::drawTiles(ui::GraphicsContext& c) {
    Drawing& d = *drawing_;
    bool anyReady = false;
    int z = zoomLevel();
    double span = kMapWorldSize / double(1 << z);
    for (const Drawing::Tile& t : d.plan) {
        if (t.ready) {
            anyReady = true;
            continue;
        }
        const TileKey& key = t.key;
        TileKey k{key.z - t.up, key.x >> t.up, key.y >> t.up};
        // The picture's own square: two levels up it is four tiles wide and four high.
        double parentSpan = span * (1 << t.up);
        Point a = convertMapPointToPoint({k.x * parentSpan, k.y * parentSpan});
        Point b = convertMapPointToPoint({(k.x + 1) * parentSpan, (k.y + 1) * parentSpan});
        // Whole points, a pixel of overlap, so no seam shows between tiles.
        Rect dest{std::floor(a.x), std::floor(a.y), std::ceil(b.x) - std::floor(a.x) + 0.5,
                  std::ceil(b.y) - std::floor(a.y) + 0.5};
        if (t.up == 0) {
            c.drawBitmap(dest, *t.image);
        } else {
            c.saveGState();
            // Clipped to the one tile it stands in for; unclipped, the enlarged parent would paint
            // over neighbours that have a picture of their own.
            Point ka = convertMapPointToPoint({key.x * span, key.y * span});
            Point kb = convertMapPointToPoint({(key.x + 1) * span, (key.y + 1) * span});
            c.clipToRect({std::floor(ka.x), std::floor(ka.y), std::ceil(kb.x) - std::floor(ka.x),
                          std::ceil(kb.y) - std::floor(ka.y)});
            c.drawBitmap(dest, *t.image);
            c.restoreGState();
        }
    }
    if (!anyReady)
        return;
    // Pixels as they are: the painter only copies them.
    c.drawWithPainter([&](QPainter& p) {
        // t.at is already in device pixels, so the transform from points must not be applied
        // again.
        p.resetTransform();
        for (const Drawing::Tile& t : d.plan) {
            if (t.ready)
                p.drawImage(t.at, *t.ready);
        }
    });
}

void MapView::drawAttribution(ui::GraphicsContext& c) const {
    if (attribution_.empty())
        return;
    ui::Font font = ui::Font::systemFontOfSize(9);
    Size text = ui::sizeWithFont(attribution_, font);
    // Four points of margin on either side of the text. A credit wider than the map is held to the
    // map's width and loses its tail.
    double width = std::min(text.width + 8, bounds().width);
    Rect box{bounds().width - width, bounds().height - text.height - 2, width, text.height + 2};
    c.setFillColor(ui::Color::white(1, 0.7));
    c.fillRect(box);
    c.setFillColor(ui::Color::white(0.25));
    c.drawText(attribution_, {box.x + 4, box.y + 1, box.width - 8, text.height}, font,
               ui::TextAlignment::Right, ui::LineBreakMode::TailTruncation);
}

void MapView::drawRect(const Rect& rect) {
    ui::GraphicsContext& c = *ui::currentContext();
    c.saveGState();
    // Has to run first: the branches below and drawTiles read what it leaves in drawing_.
    planTiles(c, rect);
    Drawing& d = *drawing_;
    if (!d.deviceAligned) {
        drawGrid(c, rect);
    } else {
        // The grid only where no tile covers it.
        double s = d.device.a;
        for (const QRect& area : d.uncovered) {
            // Device pixels back to points by undoing the shift and then the scale: x = 30 with tx
            // = 10 and s = 2 gives 10.
            Rect points{(area.x() - d.device.tx) / s, (area.y() - d.device.ty) / s,
                        area.width() / s, area.height() / s};
            c.saveGState();
            c.clipToRect(points);
            drawGrid(c, points);
            c.restoreGState();
        }
    }
    drawTiles(c);
    // Painted after the tiles, so none of them covers the credit.
    drawAttribution(c);
    c.restoreGState();
}

}  // namespace pf
