// pf::MapView: a slippy map of our own. It shows a rect of the Web Mercator world in its bounds,
// drawn from tiles that a TileLoader brings from the installed template (a plain grid where a
// tile is missing, nothing requested when no template is set), with the tile source's credit in
// a corner, annotations with views from the delegate, and a callout for the selected one. It
// pans with a finger, zooms on a double tap or the wheel, and animates region changes on
// pf::Clock. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/map/AnnotationView.h"
#include "platform/map/CalloutView.h"
#include "platform/map/MapAnnotation.h"
#include "platform/map/MapGeometry.h"
#include "platform/map/TileLoader.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

namespace pf {

class MapView;

class MapViewDelegate : public virtual ui::DelegateLiveness {
  public:
    virtual ~MapViewDelegate() = default;
    // The view for an annotation; null takes the default (a pin with a callout).
    virtual std::shared_ptr<AnnotationView> viewForAnnotation(
        MapView&, const std::shared_ptr<MapAnnotation>&) {
        return nullptr;
    }
    virtual void regionWillChangeAnimated(MapView&, bool /*animated*/) {}
    virtual void regionDidChangeAnimated(MapView&, bool /*animated*/) {}
    virtual void didSelectAnnotationView(MapView&, AnnotationView&) {}
    virtual void didDeselectAnnotationView(MapView&, AnnotationView&) {}
    virtual void annotationViewDidChangeDragState(MapView&, AnnotationView&,
                                                  AnnotationViewDragState /*newState*/,
                                                  AnnotationViewDragState /*oldState*/) {}
    // Every tile the map shows now is drawn (or known to be missing).
    virtual void didFinishLoadingMap(MapView&) {}
};

class MapView : public ui::View {
  public:
    static constexpr double kTileSize = 256;  // points
    static constexpr int kMaximumZoom = 19;
    static constexpr double kAnimationDuration = 0.3;

    explicit MapView(const Rect& frame = {});
    ~MapView() override;

    ui::WeakDelegate<MapViewDelegate> delegate;

    // ---- what is shown ----
    // The rect shown now (the end of a running animation).
    const MapRect& visibleMapRect() const { return visibleMapRect_; }
    // Shows `rect`, widened on one axis to the view's proportions.
    void setVisibleMapRect(const MapRect& rect, bool animated);
    CoordinateRegion region() const;
    // Shows at least the region's span around its centre.
    void setRegion(const CoordinateRegion& region, bool animated);
    Coordinate centerCoordinate() const;
    void setCenterCoordinate(Coordinate center, bool animated);
    // The rect shown in this frame of an animation.
    const MapRect& presentedMapRect() const { return presentedMapRect_; }
    bool isAnimating() const { return animation_.has_value(); }

    // ---- conversions, in this view's coordinates ----
    Point convertMapPointToPoint(MapPoint point) const;
    MapPoint convertPointToMapPoint(Point point) const;
    Point convertCoordinateToPoint(Coordinate coordinate, const ui::View* toView = nullptr) const;
    Coordinate convertPointToCoordinate(Point point, const ui::View* fromView = nullptr) const;

    // ---- interaction ----
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    bool isZoomEnabled() const { return zoomEnabled_; }
    void setZoomEnabled(bool enabled);
    // A wheel turn over `at`: positive `notches` zoom out, negative in (40 points a notch).
    void scrollWheel(double deltaY, Point at);

    // ---- annotations ----
    const std::vector<std::shared_ptr<MapAnnotation>>& annotations() const { return annotations_; }
    void addAnnotation(std::shared_ptr<MapAnnotation> annotation);
    void addAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& annotations);
    void removeAnnotation(const MapAnnotation* annotation);
    void removeAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& annotations);
    void removeAllAnnotations();
    // The view shown for an annotation, or null.
    AnnotationView* viewForAnnotation(const MapAnnotation* annotation) const;
    // A view put aside under that identifier when its annotation went, or null.
    std::shared_ptr<AnnotationView> dequeueReusableAnnotationView(const std::string& identifier);
    const std::vector<std::shared_ptr<MapAnnotation>> selectedAnnotations() const;
    void selectAnnotation(const MapAnnotation* annotation, bool animated);
    void deselectAnnotation(const MapAnnotation* annotation, bool animated);
    // The callout shown now, or null.
    CalloutView* calloutView() const { return callout_.get(); }

    // ---- tiles ----
    // The zoom level whose tiles are drawn for the rect shown.
    int zoomLevel() const;
    // The tiles that cover the rect shown, nearest the centre first.
    std::vector<TileKey> visibleTiles() const;
    // Tiles shown now that are not drawn yet (neither in memory nor known to be missing).
    size_t tilesPending() const;
    // Tiles shown now that are ready to be copied as they are: scaled, off the main thread, to
    // the device pixels they cover at the zoom and scale last drawn.
    size_t tilesReadyToDraw() const;
    // The template in use (after checking), empty when none.
    std::string tileSource() const;
    // Reads the installed settings again (template and credit).
    void reloadTileSource();
    const TileLoader* tileLoader() const { return loader_.get(); }

    // ---- view ----
    void layoutSubviews() override;
    void didMoveToWindow() override;
    void drawRect(const Rect& rect) override;

  private:
    friend class AnnotationView;
    struct Animation {
        MapRect from, to;
        double start = 0;
        Clock::TimerRef timer;
    };
    // What frames keep between them: tiles ready to draw and the plan of a frame.
    struct Drawing;

    MapRect fitted(const MapRect& rect) const;
    void show(const MapRect& rect, bool animated);
    void scheduleAnimationFrame();
    void animationFrame();
    void presentedChanged();
    void requestTiles();
    // The tiles that cover the rect shown, kept until it or the bounds change.
    const std::vector<TileKey>& currentTiles() const;
    Rect rectForTile(const TileKey& key) const;
    // What to paint again when the tile changes.
    Rect areaForTile(const TileKey& key) const;
    void tileLoaded(const TileKey& key);
    void tileFailed(const TileKey& key, const std::string& reason);
    void checkFinishedLoading();
    void placeAnnotationViews();
    void placeCallout();
    std::shared_ptr<AnnotationView> makeView(const std::shared_ptr<MapAnnotation>& annotation);
    AnnotationView* annotationViewAt(Point point) const;
    void handlePan(ui::GestureRecognizer& recognizer);
    void handleDoubleTap(ui::GestureRecognizer& recognizer);
    void handleTap(ui::GestureRecognizer& recognizer);
    void zoomBy(double factor, Point at, bool animated);
    // Drags from an annotation view, in this view's coordinates.
    void dragAnnotationView(AnnotationView& view, Point point, AnnotationViewDragState state);
    void drawGrid(ui::GraphicsContext& context, const Rect& rect) const;
    void planTiles(ui::GraphicsContext& context, const Rect& rect);
    void drawTiles(ui::GraphicsContext& context);
    void drawAttribution(ui::GraphicsContext& context) const;

    MapRect visibleMapRect_;
    MapRect presentedMapRect_;
    std::optional<Animation> animation_;
    bool scrollEnabled_ = true;
    bool zoomEnabled_ = true;
    MapRect panStart_;
    Size laidOutSize_;

    std::shared_ptr<ui::PanGestureRecognizer> pan_;
    std::shared_ptr<ui::TapGestureRecognizer> doubleTap_;
    std::shared_ptr<ui::TapGestureRecognizer> tap_;

    std::vector<std::shared_ptr<MapAnnotation>> annotations_;
    std::map<const MapAnnotation*, std::shared_ptr<AnnotationView>> views_;
    std::map<std::string, std::vector<std::shared_ptr<AnnotationView>>> reusable_;
    std::shared_ptr<MapAnnotation> selected_;
    std::shared_ptr<CalloutView> callout_;

    std::unique_ptr<TileLoader> loader_;
    std::unique_ptr<Drawing> drawing_;
    mutable std::vector<TileKey> tiles_;  // currentTiles(), for tilesFor_ and tilesSize_
    mutable MapRect tilesFor_;
    mutable Size tilesSize_;
    std::string attribution_;
    std::map<TileKey, bool> missing_;  // tiles that failed, for the finished-loading check
    bool loggedFailure_ = false;
    bool finishedReported_ = false;
};

}  // namespace pf
