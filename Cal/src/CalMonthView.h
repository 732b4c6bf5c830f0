// One month of the grid: 42 tiles in six rows, of which the month's weeks show.
#pragma once

#include <memory>
#include <vector>

#include "Cal/src/CalTileView.h"

class CalMonthView : public pf::ui::View {
  public:
    explicit CalMonthView(const pf::Rect& frame);

    // Leading days, the month, trailing days, in tile order.
    void showDates(const std::vector<CalDate>& mainDates,
                   const std::vector<CalDate>& leadingAdjacentDates,
                   const std::vector<CalDate>& trailingAdjacentDates);
    CalTileView* firstTileOfMonth() const;
    // Stops the process when no tile shows `date`.
    CalTileView& tileForDate(const CalDate& date) const;
    // A tile is marked exactly when its date is among `dates`.
    void markTilesForDates(const std::vector<CalDate>& dates);
    unsigned numWeeks() const { return numWeeks_; }
    const std::vector<std::shared_ptr<CalTileView>>& tiles() const { return tiles_; }
    // numWeeks rows and the line below them.
    void sizeToFitWeeks();
    void drawRect(const pf::Rect& rect) override;

  private:
    std::vector<std::shared_ptr<CalTileView>> tiles_;
    unsigned numWeeks_ = 0;
};
