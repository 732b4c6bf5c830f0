// The writing graph drawn for real: its dots on the rules of their values, the lines under the
// dots, the flat case of a 5-point-high view, and colours that wait for the next redraw.
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/Device.h"
#include "platform/ui/View.h"
#include "screens/browse/WritingGraph.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

using vltest::ui::colorNear;

constexpr int kGraphSeries[] = {1, 0, 1, 3, 2, 5, 4};
const pf::Color kGraphDot{145, 148, 150, 255};
const pf::Color kGraphPaper{255, 255, 255, 255};
// Below a dot's centre, inside the dot and clear of the lines that meet at the centre (the
// next point's line starts there, over the dot).
constexpr double kInDot = 1.6;

class WritingGraphTest : public vltest::ui::InterfaceTest {
  protected:
    ~WritingGraphTest() override { pf::ui::Device::reset(); }

    // The graph on white, drawn at `scale`.
    std::shared_ptr<pf::Image> draw(double width, double height, const std::string& name,
                                    double scale = 2) {
        auto canvas = std::make_shared<pf::ui::View>(pf::Rect{0, 0, width, height});
        canvas->setBackgroundColor(pf::ui::Color::whiteColor());
        graph = std::make_shared<WritingGraph>(pf::Rect{0, 0, width, height});
        canvas->addSubview(graph);
        return picture(*canvas, name, scale);
    }
    std::shared_ptr<WritingGraph> graph;
};

TEST_F(WritingGraphTest, EachDotSitsOnTheRuleOfItsValue) {
    const double w = 120, h = 40;
    auto image = draw(w, h, "writing-graph");
    const double b = h - 5, f = w - 12 - 5;
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const double x = f / 6 * i + 6 + 2.5;
        const double y = b / 5 * (5 - kGraphSeries[i]) + 2.5;
        EXPECT_TRUE(colorNear(probe(*image, x, y + kInDot), kGraphDot, 12));
        // Its rule runs left of the first dot, darker than the paper.
        const pf::Color rule = probe(*image, 1.2, y);
        EXPECT_LT(rule.red, 250);
        EXPECT_EQ(rule.red, rule.blue);
    }
    // Between two rules only paper.
    EXPECT_TRUE(colorNear(probe(*image, 1.2, b / 5 + 2.5 + 3.5), kGraphPaper, 2));
    // The line joining the top dot (index 5) to its neighbour, midway, in the line colour.
    const pf::Point a{f / 6 * 4 + 8.5, b / 5 * 3 + 2.5}, c{f / 6 * 5 + 8.5, 2.5};
    const pf::Color mid = probe(*image, (a.x + c.x) / 2, (a.y + c.y) / 2);
    EXPECT_LT(mid.red, 200) << "the joining line passes there";
}

TEST_F(WritingGraphTest, AFivePointHighViewDrawsEverythingOnOneLine) {
    const double w = 120;
    auto image = draw(w, 5, "writing-graph-flat", 4);
    const double f = w - 17;
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(colorNear(probe(*image, f / 6 * i + 8.5, 2.5 + kInDot), kGraphDot, 12));
    }
}

TEST_F(WritingGraphTest, AColourTakesEffectAtTheNextRedrawOnly) {
    auto canvas = std::make_shared<pf::ui::View>(pf::Rect{0, 0, 120, 40});
    canvas->setBackgroundColor(pf::ui::Color::whiteColor());
    graph = std::make_shared<WritingGraph>(pf::Rect{0, 0, 120, 40});
    canvas->addSubview(graph);
    picture(*canvas, "writing-graph-before", 2);
    const bool before = graph->needsDisplay();
    graph->dotColor = pf::ui::Color::rgba(1, 0, 0);
    EXPECT_EQ(graph->needsDisplay(), before) << "setting a colour asks for no redraw";
    graph->setNeedsDisplay();
    auto image = picture(*canvas, "writing-graph-red", 2);
    const double x = (120.0 - 17) / 6 * 5 + 8.5;
    EXPECT_TRUE(colorNear(probe(*image, x, 2.5 + kInDot), {255, 0, 0, 255}, 12));
}

}  // namespace
