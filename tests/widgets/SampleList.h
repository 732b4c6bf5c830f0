// A journal-like list of entries with tag chips, for pictures of the widgets over real content.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace vltest::ui {

// Draws a fixed table of journal entries as one flat view, with no cells or subviews. drawRect
// goes down the rows at a constant height and paints date, title, excerpt, tag chips and a
// dividing line for each. chipRect works out where a chip lies for the drawing and for callers
// alike, so a position asked for from outside matches the picture. ListScreen fills its view with
// such a list when it loads.
class SampleList : public pf::ui::View {
  public:
    static constexpr double kRowHeight = 88, kChipHeight = 20;
    struct Row {
        // Plain pointers: the table points them at string literals, which live as long as the
        // program.
        const char* day;
        const char* month;
        const char* title;
        const char* excerpt;
        std::vector<const char*> tags;
    };

    explicit SampleList(const pf::Rect& frame) : View(frame) {
        setBackgroundColor(pf::ui::Color::white(1));
        setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    }

    static const std::vector<Row>& rows() {
        // Built on the first call and shared by all lists. The order is the order on screen, and a
        // row's index sets its position.
        static const std::vector<Row> all = {
            {"14",
             "MAR",
             "Morning at the harbour",
             "Fog over the water until nine, then sun.",
             {"walks", "sea"}},
            {"12", "MAR", "Reading week", "Finished the second book of the trilogy.", {"books"}},
            {"09",
             "MAR",
             "Dinner with Ana",
             "The new place on the corner: the soup was good.",
             {"friends", "food"}},
            {"05", "MAR", "First day of spring", "Crocuses along the park fence.", {"garden"}},
            {"01",
             "MAR",
             "Train to the mountains",
             "Snow from the second tunnel onwards.",
             {"travel", "winter"}},
            {"27", "FEB", "Quiet Sunday", "Letters, tea, a long nap.", {"home"}},
            {"22", "FEB", "Concert", "The cellist played the encore twice.", {"music"}},
            {"18", "FEB", "Market day", "Oranges, bread and a blue jug.", {"food"}},
            {"15",
             "FEB",
             "Old photographs",
             "Grandmother's album, the summer of the flood.",
             {"family"}},
            {"11", "FEB", "Snowed in", "The road closed at noon.", {"winter"}},
            {"08", "FEB", "Workshop", "Printed the first proofs.", {"work"}},
            {"03", "FEB", "Lighthouse", "Climbed all the stairs this time.", {"walks"}},
        };
        return all;
    }

    // The chip of a row's tag, in this view's coordinates.
    pf::Rect chipRect(size_t row, size_t tag) const {
        // Chips start at the title's left edge and follow one another with gaps of 6. If the first
        // is 46 wide, the second starts at 64 + 46 + 6 = 116. Both indexes must be in range.
        double x = 64;
        for (size_t i = 0; i < tag; ++i)
            x += chipWidth(rows()[row].tags[i]) + 6;
        // Row 2 has its chips at 2 * 88 + 60 = 236; they end at 256, 8 above the row's lower edge
        // at 264.
        return {x, row * kRowHeight + 60, chipWidth(rows()[row].tags[tag]), kChipHeight};
    }

    void drawRect(const pf::Rect&) override {
        using namespace pf::ui;
        // Needs a current graphics context, so it is to be called only while the view is being
        // rendered.
        GraphicsContext& c = *currentContext();
        // The rectangle passed in is ignored: each call paints all the rows, including those below
        // the view's bounds.
        for (size_t i = 0; i < rows().size(); ++i) {
            const Row& row = rows()[i];
            double y = i * kRowHeight;
            c.setFillColor(Color::rgba(0.24, 0.47, 0.78));
            c.drawText(row.day, {8, y + 12, 44, 28}, Font::fontWithName("HelveticaNeue-Bold", 24),
                       TextAlignment::Center);
            c.setFillColor(Color::white(0.55));
            c.drawText(row.month, {8, y + 40, 44, 14}, Font::fontWithName("HelveticaNeue", 11),
                       TextAlignment::Center);
            c.setFillColor(Color::white(0.13));
            // 76 is the left edge of 64 plus a right margin of 12. The width follows the bounds,
            // so a wider view cuts less text off.
            c.drawText(row.title, {64, y + 12, bounds().width - 76, 20},
                       Font::fontWithName("HelveticaNeue-Bold", 16), TextAlignment::Left,
                       LineBreakMode::TailTruncation);
            c.setFillColor(Color::white(0.42));
            c.drawText(row.excerpt, {64, y + 34, bounds().width - 76, 18},
                       Font::fontWithName("HelveticaNeue", 13), TextAlignment::Left,
                       LineBreakMode::TailTruncation);
            for (size_t t = 0; t < row.tags.size(); ++t)
                drawChip(c, chipRect(i, t), row.tags[t]);
            c.setFillColor(Color::white(0.86));
            // The line takes the last unit of the row, 87 to 88 in the first one, and runs from
            // the text's left edge to the view's right edge.
            c.fillRect({64, y + kRowHeight - 1, bounds().width - 64, 1});
        }
    }

  private:
    static pf::ui::Font chipFont() { return pf::ui::Font::fontWithName("HelveticaNeue", 12); }
    static double chipWidth(const char* tag) {
        // Measured in the font drawChip uses, plus 8 of room on each side; a change of font in
        // chipFont therefore moves chips and text together.
        return pf::ui::sizeWithFont(tag, chipFont()).width + 16;
    }
    static void drawChip(pf::ui::GraphicsContext& c, const pf::Rect& r, const char* tag) {
        using namespace pf::ui;
        c.setFillColor(Color::rgba(0.88, 0.92, 0.97));
        c.beginPath();
        // A radius of half the height makes the ends semicircles: 10 for a chip 20 high.
        c.addPath(BezierPath::roundedRect(r, r.height / 2));
        c.fillPath();
        c.setFillColor(Color::rgba(0.2, 0.38, 0.62));
        // The text box is lowered by 3 and shortened by as much, so it still ends at the chip's
        // lower edge.
        c.drawText(tag, {r.x, r.y + 3, r.width, r.height - 3}, chipFont(), TextAlignment::Center);
    }
};

// A screen holding a sample list.
class ListScreen : public pf::ui::ViewController {
  public:
    void loadView() override {
        // The base class goes first, because the list takes its frame from view().
        ViewController::loadView();
        list = std::make_shared<SampleList>(view().bounds());
        view().addSubview(list);
    }
    // Null until loadView has run.
    std::shared_ptr<SampleList> list;
};

}  // namespace vltest::ui
