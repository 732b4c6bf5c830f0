// Annotations and interaction: pins placed on their coordinates, reuse, selection with a
// callout, dragging, panning and zooming with their switches, animated regions.
#include <cmath>

#include "MapScene.h"

using namespace pf;
using maptest::MapScene;

// Sends taps, drags, wheel notches and clock steps to a map view, then reads back its rect, its
// annotation views and what the recording delegate heard. A test makes its map through the
// fixture, sets a known region or tile rect, acts, and compares. In a 320 by 240 view the region's
// centre falls at (160, 120), which is where the expected positions come from. Animations move on
// with advance(), so a test steps the clock before it looks at their result.
class MapAnnotationsTest : public MapScene {
  protected:
    // Takes the pin's point as the middle of the frame's bottom edge, one point up: a frame at
    // (150, 90) of 20 by 31 gives (160, 120).
    Point tipOf(AnnotationView& view) {
        Rect f = view.frame();
        return {f.x + f.width / 2, f.y + f.height - 1};
    }
};

TEST_F(MapAnnotationsTest, PinsSitOnTheirCoordinatesAndAreReused) {
    MapView& m = makeMap({320, 240});
    m.setRegion({{48.8566, 2.3522}, {0.01, 0.01}}, false);
    auto here = std::make_shared<PointAnnotation>(Coordinate{48.8566, 2.3522}, "Here", "Paris");
    m.addAnnotation(here);
    AnnotationView* view = m.viewForAnnotation(here.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->reuseIdentifier(), "pin");
    // The region's centre is the view's centre; the pin's point is on it.
    Point tip = tipOf(*view);
    EXPECT_NEAR(tip.x, 160, 1);
    EXPECT_NEAR(tip.y, 120, 1);
    Coordinate back = m.convertPointToCoordinate({160, 120});
    EXPECT_NEAR(back.latitude, 48.8566, 1e-6);
    EXPECT_NEAR(back.longitude, 2.3522, 1e-6);

    // Holding the view keeps it alive after its annotation goes. Without this a new view could
    // land at the freed address, and the pointer comparison below would pass without any reuse.
    std::shared_ptr<AnnotationView> kept =
        std::static_pointer_cast<AnnotationView>(view->shared_from_this());
    m.removeAnnotation(here.get());
    EXPECT_TRUE(m.annotations().empty());
    EXPECT_EQ(kept->superview(), nullptr);
    auto other = std::make_shared<PointAnnotation>(Coordinate{48.857, 2.353}, "There");
    m.addAnnotation(other);
    EXPECT_EQ(m.viewForAnnotation(other.get()), kept.get());
    EXPECT_EQ(kept->annotation(), other);
    // A region around nowhere is refused, not shown at 0, 0.
    m.setRegion({{NAN, 2}, {0.01, 0.01}}, false);
    EXPECT_NEAR(m.centerCoordinate().latitude, 48.8566, 1e-3);
}

TEST_F(MapAnnotationsTest, SelectionShowsACalloutAndATapElsewhereClosesIt) {
    MapView& m = makeMap({320, 240});
    m.setRegion({{48.8566, 2.3522}, {0.01, 0.01}}, false);
    auto here = std::make_shared<PointAnnotation>(Coordinate{48.8566, 2.3522}, "Café de Flore",
                                                  "172 Boulevard Saint-Germain");
    m.addAnnotation(here);
    m.selectAnnotation(here.get(), false);
    ASSERT_NE(m.calloutView(), nullptr);
    EXPECT_EQ(m.calloutView()->title(), "Café de Flore");
    EXPECT_EQ(m.calloutView()->subtitle(), "172 Boulevard Saint-Germain");
    // y grows downwards, so a smaller maxY puts the whole callout above the pin's point.
    EXPECT_LT(m.calloutView()->frame().maxY(), tipOf(*m.viewForAnnotation(here.get())).y);
    // This is 120 points left of the pin's point and 80 below it, so the tap falls on the map and
    // not on the pin.
    tap(*window, {40, 200});
    advance(0.5);
    EXPECT_EQ(m.calloutView(), nullptr);
    EXPECT_TRUE(m.selectedAnnotations().empty());
    // A tap on the pin selects it again.
    Rect pin = m.viewForAnnotation(here.get())->frame();
    tap(*window, {pin.x + pin.width / 2, pin.y + 8});
    advance(0.5);
    EXPECT_EQ(m.selectedAnnotations().size(), 1u);
}

TEST_F(MapAnnotationsTest, ADraggablePinMovesItsAnnotationNotTheMap) {
    delegate.draggable = true;
    MapView& m = makeMap({320, 240});
    m.setRegion({{48.8566, 2.3522}, {0.01, 0.01}}, false);
    // Kept to show that the drag went to the pin: had the map panned as well, this rect would
    // differ afterwards.
    MapRect before = m.visibleMapRect();
    auto here = std::make_shared<PointAnnotation>(Coordinate{48.8566, 2.3522}, "Drag");
    m.addAnnotation(here);
    AnnotationView& view = *m.viewForAnnotation(here.get());
    Point grab{view.frame().x + view.frame().width / 2, view.frame().y + 8};
    drag(*window, {grab, {grab.x + 20, grab.y + 10}, {grab.x + 50, grab.y + 30}});
    // The number of states in the middle is left open; at least four also keeps the size() - 2
    // index below within the vector.
    ASSERT_GE(delegate.dragStates.size(), 4u);
    EXPECT_EQ(delegate.dragStates.front(), AnnotationViewDragState::Starting);
    EXPECT_EQ(delegate.dragStates[delegate.dragStates.size() - 2], AnnotationViewDragState::Ending);
    EXPECT_EQ(delegate.dragStates.back(), AnnotationViewDragState::None);
    EXPECT_EQ(m.visibleMapRect(), before);
    // The finger ends (50, 30) from where it took hold, so the pin's point goes from (160, 120) to
    // (210, 150). Grabbing near the top of the pin makes no difference: the distance moved counts,
    // not the finger's own position.
    Coordinate expected = m.convertPointToCoordinate({160 + 50, 120 + 30});
    EXPECT_NEAR(here->coordinate().latitude, expected.latitude, 1e-6);
    EXPECT_NEAR(here->coordinate().longitude, expected.longitude, 1e-6);
}

TEST_F(MapAnnotationsTest, PanAndZoomFollowTheirSwitches) {
    MapView& m = makeMap({320, 240});
    // 2 by 1.5 tiles has the 4:3 shape of the 320 by 240 view, so one scale serves both axes.
    m.setVisibleMapRect(tileRect(2200, 1343, 2, 1.5), false);
    MapRect start = m.visibleMapRect();
    // Map points per view point, used to turn finger distances into map distances.
    double perPoint = start.size.width / 320;
    drag(*window, {{200, 150}, {180, 140}, {100, 100}});
    // The map follows the finger: moving it 100 points left and 50 up uncovers what lies right and
    // below, so the origin grows on both axes.
    EXPECT_NEAR(m.visibleMapRect().origin.x, start.origin.x + 100 * perPoint, 1e-6);
    EXPECT_NEAR(m.visibleMapRect().origin.y, start.origin.y + 50 * perPoint, 1e-6);

    // Back to the exact start, so that plain equality can show that nothing moved.
    m.setVisibleMapRect(start, false);
    m.setScrollEnabled(false);
    drag(*window, {{200, 150}, {180, 140}, {100, 100}});
    EXPECT_EQ(m.visibleMapRect(), start);

    // A double tap halves the width around the point tapped.
    MapPoint anchor = m.convertPointToMapPoint({80, 60});
    tap(*window, {80, 60});
    advance(0.1);
    tap(*window, {80, 60});
    advance(1);
    EXPECT_NEAR(m.visibleMapRect().size.width, start.size.width / 2, 1e-6);
    // The tapped spot must hold still. It lies a quarter of the way across, so when the width W
    // halves the origin has to move right by W / 8.
    MapPoint after = m.convertPointToMapPoint({80, 60});
    EXPECT_NEAR(after.x, anchor.x, 1e-6);
    EXPECT_NEAR(after.y, anchor.y, 1e-6);

    m.setVisibleMapRect(start, false);
    m.setZoomEnabled(false);
    tap(*window, {80, 60});
    advance(0.1);
    tap(*window, {80, 60});
    advance(1);
    // The wheel is tried with the switch off too, since it zooms by a different route from the
    // taps.
    m.scrollWheel(-120, {80, 60});
    EXPECT_EQ(m.visibleMapRect(), start);
    m.setZoomEnabled(true);
    m.scrollWheel(-120, {160, 120});  // one notch in: twice the scale
    EXPECT_NEAR(m.visibleMapRect().size.width, start.size.width / 2, 1e-6);
}

TEST_F(MapAnnotationsTest, AnimatedRegionsMoveOnTheClock) {
    MapView& m = makeMap({320, 240});
    m.setVisibleMapRect(tileRect(2200, 1343, 2, 1.5), false);
    MapRect start = m.visibleMapRect();
    // Drops whatever was recorded while the map was set up, leaving the animated change alone in
    // the list.
    delegate.regionChanges.clear();
    m.setVisibleMapRect(tileRect(2210, 1343, 2, 1.5), true);
    // visibleMapRect() gives the destination at once, while presentedMapRect() gives what is on
    // screen at this moment of the animation.
    EXPECT_EQ(m.visibleMapRect().origin.x, 2210 * maptest::kTileSpan12);
    EXPECT_EQ(m.presentedMapRect(), start);
    // 0.15 s has to fall inside the animation and 0.45 s past its end. The middle is checked by
    // bounds alone, so the easing curve may change without breaking this.
    advance(0.15);
    EXPECT_GT(m.presentedMapRect().origin.x, start.origin.x);
    EXPECT_LT(m.presentedMapRect().origin.x, m.visibleMapRect().origin.x);
    advance(0.3);
    EXPECT_EQ(m.presentedMapRect(), m.visibleMapRect());
    EXPECT_EQ(delegate.regionChanges, std::vector<bool>{true});
}

TEST_F(MapAnnotationsTest, PicturesOfPinsAndACallout) {
    for (bool pad : {false, true}) {
        ui::Device::setUserInterfaceIdiom(pad ? ui::UserInterfaceIdiom::Pad
                                              : ui::UserInterfaceIdiom::Phone);
        MapView& m = makeMap(pad ? Size{540, 320} : Size{320, 200});
        // The rect is cut to the view at 256 points a tile: 1.25 tiles make 320 points and 200 /
        // 256 of a tile makes 200, so the tiles appear at their own size.
        m.setVisibleMapRect(
            tileRect(2200.5, 1343.25, pad ? 540 / 256.0 : 1.25, pad ? 1.25 : 200 / 256.0), false);
        // The picture must not depend on which tiles happen to have arrived.
        ASSERT_TRUE(waitForTiles());
        Coordinate c = m.centerCoordinate();
        auto one = std::make_shared<PointAnnotation>(c, "Café de Flore", "Saint-Germain, Paris");
        auto two = std::make_shared<PointAnnotation>(m.convertPointToCoordinate({60, 150}), "Two");
        m.addAnnotations({one, two});
        m.selectAnnotation(one.get(), false);
        picture(m, pad ? "pins_callout_tablet" : "pins_callout_phone", 2);
    }
    ui::Device::setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
}
