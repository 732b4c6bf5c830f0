// A map in a window over a fresh container, with its tiles from the fake tile server.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/map/MapSettings.h"
#include "platform/map/MapView.h"
#include "platform/map/TileCache.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "tests/fakes/TileServer.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/InterfaceTest.h"

namespace maptest {

class TestMapSettings : public pf::MapSettings {
  public:
    std::string tileURLTemplate() const override { return tileTemplate; }
    std::string attribution() const override { return credit; }
    std::string tileTemplate;
    std::string credit = "Tiles: test server";
};

class RecordingMapDelegate : public pf::MapViewDelegate {
  public:
    std::shared_ptr<pf::AnnotationView> viewForAnnotation(
        pf::MapView& map, const std::shared_ptr<pf::MapAnnotation>& annotation) override {
        if (!makePins)
            return nullptr;
        auto view = map.dequeueReusableAnnotationView("pin");
        if (!view)
            view = std::make_shared<pf::PinAnnotationView>(annotation, "pin");
        view->draggable = draggable;
        view->canShowCallout = true;
        return view;
    }
    void regionDidChangeAnimated(pf::MapView&, bool animated) override {
        regionChanges.push_back(animated);
    }
    void annotationViewDidChangeDragState(pf::MapView&, pf::AnnotationView&,
                                          pf::AnnotationViewDragState state,
                                          pf::AnnotationViewDragState) override {
        dragStates.push_back(state);
    }
    void didFinishLoadingMap(pf::MapView&) override { ++finishedLoading; }

    bool makePins = true;
    bool draggable = false;
    std::vector<bool> regionChanges;
    std::vector<pf::AnnotationViewDragState> dragStates;
    int finishedLoading = 0;
};

// Zoom 12 shows tiles at their own size when 2^16 map points take 256 points.
inline constexpr double kTileSpan12 = 65536;

class MapScene : public vltest::ui::InterfaceTest {
  protected:
    MapScene() {
        pf::TileMemoryCache::shared().removeAll();
        settings.tileTemplate = tiles.tileTemplate();
        pf::MapSettings::install(&settings);
    }
    ~MapScene() override {
        map.reset();
        window.reset();
        pf::MapSettings::install(nullptr);
        pf::TileMemoryCache::shared().removeAll();
    }

    pf::MapView& makeMap(pf::Size size) {
        if (map)
            map->removeFromSuperview();
        window = std::make_shared<pf::ui::Window>(pf::Rect{0, 0, size.width, size.height});
        window->makeKeyAndVisible();
        map = std::make_shared<pf::MapView>(pf::Rect{0, 0, size.width, size.height});
        map->delegate = &delegate;
        // Shown first where the tests look, not on the whole world: tiles a first layout asks
        // for would reach the fake or not depending on how fast the region change follows.
        map->setVisibleMapRect(tileRect(2200.5, 1343.25, 2, 1.5), false);
        window->addSubview(map);
        pump();
        return *map;
    }

    // A rect in tiles of zoom 12 (origin and size in tile units).
    static pf::MapRect tileRect(double x, double y, double width, double height) {
        return {{x * kTileSpan12, y * kTileSpan12}, {width * kTileSpan12, height * kTileSpan12}};
    }

    ::testing::AssertionResult waitForTiles() {
        return pumpUntilEvent(
            [&] { return map->tilesPending() == 0 && map->tileLoader()->tilesOutstanding() == 0; },
            [&] { return std::to_string(map->tilesPending()) + " tiles pending"; });
    }

    vltest::TempContainer container;
    vltest::HttpFixture http;
    vltest::TileServer tiles{http};
    TestMapSettings settings;
    RecordingMapDelegate delegate;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::MapView> map;
};

}  // namespace maptest
