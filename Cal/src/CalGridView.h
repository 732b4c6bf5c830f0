// The grid of day tiles: two month views, one shown and one waiting, that slide past each other
// when the month changes. Touches select days; a touch on a greyed day changes the month.
#pragma once

#include <functional>
#include <memory>

#include "Cal/src/CalDataSource.h"
#include "Cal/src/CalLogic.h"
#include "Cal/src/CalMonthView.h"
#include "platform/ui/WeakDelegate.h"

class CalGridView : public pf::ui::View {
  public:
    // The constructor uses this width whatever the width of the frame it is given.
    static constexpr double kWidth = 322;
    static constexpr double kSlideDuration = 0.5;

    CalGridView(const pf::Rect& frame, std::shared_ptr<CalLogic> logic, CalViewDelegate* delegate);
    ~CalGridView() override;

    // The new delegate isn't told of the day already selected; it hears of the next change.
    void setDelegate(CalViewDelegate* delegate) { delegate_ = delegate; }
    // Told whenever the grid's own frame changes (the calendar view lays out below it).
    void setFrameObserver(std::function<void()> observer) { frameObserver_ = std::move(observer); }

    // Up brings the new month in from below, Down from above, and a jump swaps without movement.
    // None of them moves CalLogic, so the caller must do that first.
    void slideUp() { slide(Direction::Up); }
    void slideDown() { slide(Direction::Down); }
    void jumpToSelectedMonth() { slide(Direction::None); }
    void selectDate(const CalDate& date);
    void markTilesForDates(const std::vector<CalDate>& dates);
    void sizeToFitMonth();
    // True from the start of a slide until the latest slide's animation stops. A jump has already
    // cleared it on return.
    bool isTransitioning() const { return transitioning_; }
    std::optional<CalDate> selectedDate() const;

    CalMonthView& frontMonthView() const { return *front_; }
    CalMonthView& backMonthView() const { return *back_; }
    CalTileView* selectedTile() const { return selected_; }
    CalTileView* highlightedTile() const { return highlighted_; }
    void setSelectedTile(CalTileView* tile);
    void setHighlightedTile(CalTileView* tile);

    void drawRect(const pf::Rect& rect) override;
    void touchesBegan(const pf::ui::TouchSet& touches, const pf::ui::Event& event) override;
    void touchesMoved(const pf::ui::TouchSet& touches, const pf::ui::Event& event) override;
    void touchesEnded(const pf::ui::TouchSet& touches, const pf::ui::Event& event) override;
    void touchesCancelled(const pf::ui::TouchSet& touches, const pf::ui::Event& event) override;

  private:
    enum class Direction { None = 0, Up = 1, Down = 2 };
    void slide(Direction direction);
    void swapMonthsAndSlide(Direction direction, bool keepOneRow);
    void swapMonthViews();
    void setGridHeight(double height);
    // Looks at the first touch only. Null when it is on no tile, on the outgoing month or on a
    // tile without a date.
    CalTileView* tileAt(const pf::ui::TouchSet& touches);
    void trackTouch(const pf::ui::TouchSet& touches);

    std::shared_ptr<CalLogic> logic_;
    pf::ui::WeakDelegate<CalViewDelegate> delegate_;
    // The two swap roles at each slide, so a reference from frontMonthView() means the other month
    // afterwards.
    std::shared_ptr<CalMonthView> front_, back_;
    // Not owned: points to a tile of the month views, which keep their tiles for life. Null when
    // nothing is selected.
    CalTileView* selected_ = nullptr;
    CalTileView* highlighted_ = nullptr;
    bool transitioning_ = false;
    unsigned slideGeneration_ = 0;
    std::function<void()> frameObserver_;
    // Held strongly here alone, so weak copies expire with the grid.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
