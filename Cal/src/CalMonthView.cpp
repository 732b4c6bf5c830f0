/*
 * Makes its tiles once and reuses them for each month it shows. showDates hands out the dates in
 * tile order and then sets the height to the weeks in use; the rows below stay in place but are
 * clipped. Finding and marking read the dates back from the tiles, so both depend on the last
 * showDates.
 */
#include "Cal/src/CalMonthView.h"

#include <algorithm>

#include "Cal/src/ViewCalAdditions.h"
#include "platform/dispatch/Fatal.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

CalMonthView::CalMonthView(const pf::Rect& frame) : View(frame) {
    setOpaque(false);
    // This is what hides the unused rows, as their tiles are never removed or hidden.
    setClipsToBounds(true);
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 7; ++column) {
            auto tile = std::make_shared<CalTileView>(
                pf::Rect{CalTileView::kWidth * column, CalTileView::kHeight * row,
                         CalTileView::kWidth, CalTileView::kHeight});
            addSubview(tile);
            // Row by row, so the tile at index 7 * row + column matches the order in which dates
            // are handed out.
            tiles_.push_back(std::move(tile));
        }
    }
}

void CalMonthView::showDates(const std::vector<CalDate>& mainDates,
                             const std::vector<CalDate>& leadingAdjacentDates,
                             const std::vector<CalDate>& trailingAdjacentDates) {
    size_t index = 0;
    auto give = [&](const std::vector<CalDate>& dates, bool adjacent) {
        for (const CalDate& date : dates) {
            // Dates past the last tile are dropped. A month needs at most 6 leading days and 31 of
            // its own, 37 in all, which whole weeks round up to 42.
            if (index >= tiles_.size())
                return;
            CalTileView& tile = *tiles_[index++];
            // Clears the selection, highlight, mark and type left from the month shown before.
            // Marks therefore have to be set again after each showDates.
            tile.resetState();
            tile.setDate(date);
            // Adjacent is tested first, so today gets no special look while it shows as a greyed
            // day.
            tile.setType(adjacent         ? CalTileView::Type::AdjacentMonth
                         : date.isToday() ? CalTileView::Type::Today
                                          : CalTileView::Type::Regular);
        }
    };
    give(leadingAdjacentDates, true);
    give(mainDates, false);
    give(trailingAdjacentDates, true);
    size_t count = leadingAdjacentDates.size() + mainDates.size() + trailingAdjacentDates.size();
    // Rounds up to whole weeks: 35 days give 41 / 7 = 5, and 36 give 42 / 7 = 6.
    numWeeks_ = unsigned((count + 6) / 7);
    sizeToFitWeeks();
    setNeedsDisplay();
}

void CalMonthView::sizeToFitWeeks() {
    CalAdditions::setHeight(*this, numWeeks_ * CalTileView::kHeight + 1);
}

CalTileView* CalMonthView::firstTileOfMonth() const {
    for (const auto& tile : tiles_) {
        // Passes over the leading days of the previous month. Before the first showDates no tile
        // has a date, and the result is null.
        if (tile->date() && !tile->belongsToAdjacentMonth())
            return tile.get();
    }
    return nullptr;
}

CalTileView& CalMonthView::tileForDate(const CalDate& date) const {
    // Only the tiles of the shown weeks count: those past them keep stale dates.
    size_t shown = std::min(tiles_.size(), size_t(numWeeks_) * 7);
    for (size_t i = 0; i < shown; ++i) {
        if (tiles_[i]->date() == date)
            return *tiles_[i];
    }
    pf::dispatchFatal("Failed to find corresponding tile for date " + date.description());
}

void CalMonthView::markTilesForDates(const std::vector<CalDate>& dates) {
    for (const auto& tile : tiles_) {
        // A tile without a date is never marked, and an empty list clears all marks.
        bool marked =
            tile->date() && std::find(dates.begin(), dates.end(), *tile->date()) != dates.end();
        tile->setMarked(marked);
    }
}

void CalMonthView::drawRect(const pf::Rect& rect) {
    pf::ui::GraphicsContext* context = pf::ui::currentContext();
    auto tile = pf::ui::Image::imageNamed("Cal.bundle/kal_tile.png");
    if (!context || !tile)
        return;
    // Starts from the view's origin, not the rect's, so the artwork lines up with the tiles when
    // only a part is redrawn.
    for (double y = 0; y < rect.maxY(); y += CalTileView::kHeight) {
        for (double x = 0; x < rect.maxX(); x += CalTileView::kWidth)
            tile->drawInRect(*context, {x, y, CalTileView::kWidth, CalTileView::kHeight});
    }
}
