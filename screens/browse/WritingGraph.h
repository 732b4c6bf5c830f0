// A small line chart on a ruled background: a fixed series of seven points on a scale of 0
// to 5, drawn as a decoration in the home screen's header. Colour changes show at the next
// redraw; the view does not redraw itself when one is set.
#pragma once

#include <array>

#include "platform/ui/Color.h"
#include "platform/ui/View.h"

class WritingGraph : public pf::ui::View {
  public:
    static constexpr std::array<int, 7> kSeries{1, 0, 1, 3, 2, 5, 4};
    static constexpr int kMaxValue = 5;
    static constexpr double kDotSize = 5;

    explicit WritingGraph(const pf::Rect& frame);

    pf::ui::Color barColor = pf::ui::Color::rgba(0, 0, 0, 0.2);
    pf::ui::Color dotColor = pf::ui::Color::rgba(145 / 255.0, 148 / 255.0, 150 / 255.0);
    pf::ui::Color connectColor = pf::ui::Color::rgba(68 / 255.0, 72 / 255.0, 75 / 255.0);

    // The y of the rule of `value` and the centre of point `index`, in the view.
    static double ruleY(double height, int value);
    static pf::Point dotCentre(pf::Size size, size_t index);

    void drawRect(const pf::Rect& rect) override;
};
