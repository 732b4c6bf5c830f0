// Animated region changes with a clock that fires on a thread of its own, as the real one
// does: every frame and the delegate's answer come on the main thread, and a map let go in
// the middle of an animation hears no more frames.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "MapScene.h"
#include "platform/dispatch/Thread.h"

using maptest::MapScene;
using pf::MapRect;
using pf::MapView;

namespace {

class ThreadRecordingDelegate : public maptest::RecordingMapDelegate {
  public:
    void regionDidChangeAnimated(pf::MapView& map, bool animated) override {
        if (!pf::isMainThread())
            ++offMainCalls;
        RecordingMapDelegate::regionDidChangeAnimated(map, animated);
    }
    std::atomic<int> offMainCalls{0};
};

class MapAnimationThreadTest : public MapScene {
  protected:
    MapAnimationThreadTest() { clock().setFiresOnOwnThread(true); }
    ~MapAnimationThreadTest() override { clock().setFiresOnOwnThread(false); }

    ThreadRecordingDelegate threadDelegate;
};

TEST_F(MapAnimationThreadTest, FramesAndTheDelegateComeOnTheMainThread) {
    MapView& m = makeMap({320, 240});
    m.delegate = &threadDelegate;
    MapRect start = m.visibleMapRect();
    m.setVisibleMapRect(tileRect(2210, 1343, 2, 1.5), true);
    EXPECT_EQ(m.presentedMapRect(), start);
    advance(0.15);
    EXPECT_GT(m.presentedMapRect().origin.x, start.origin.x);
    EXPECT_LT(m.presentedMapRect().origin.x, m.visibleMapRect().origin.x);
    advance(0.3);
    EXPECT_EQ(m.presentedMapRect(), m.visibleMapRect());
    EXPECT_EQ(threadDelegate.regionChanges, std::vector<bool>{true});
    EXPECT_EQ(threadDelegate.offMainCalls, 0);
    ASSERT_TRUE(waitForTiles());
}

TEST_F(MapAnimationThreadTest, AMapLetGoMidAnimationHearsNoMoreFrames) {
    struct Case {
        const char* name;
        bool frameQueued;  // the clock fired the next frame before the map went
    };
    for (const Case& c : {Case{"frame not yet due", false}, Case{"frame queued", true}}) {
        SCOPED_TRACE(c.name);
        MapView& m = makeMap({320, 240});
        m.delegate = &threadDelegate;
        threadDelegate.regionChanges.clear();
        m.setVisibleMapRect(tileRect(2210, 1343, 2, 1.5), true);
        advance(0.1);
        ASSERT_TRUE(m.isAnimating());
        if (c.frameQueued)
            clock().advance(0.05);
        map->removeFromSuperview();
        map.reset();
        advance(1);
        EXPECT_TRUE(threadDelegate.regionChanges.empty());
    }
}

}  // namespace
