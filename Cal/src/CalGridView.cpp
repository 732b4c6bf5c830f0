/*
 * Shows one month while a second view waits hidden. A slide fills the waiting view from CalLogic,
 * moves both, and swaps their roles, so the logic must already be on the new month when a slide
 * starts. Touches are resolved to tiles of the front month: its own days are selected at once,
 * while an adjacent day is only highlighted until release, when the delegate is asked to change
 * the month. The selected and highlighted tiles are plain pointers into these views and are
 * dropped at each slide.
 */
#include "Cal/src/CalGridView.h"

#include "Cal/src/CalAdditions.h"
#include "Cal/src/ViewCalAdditions.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

CalGridView::CalGridView(const pf::Rect& frame, std::shared_ptr<CalLogic> logic,
                         CalViewDelegate* delegate)
    : View(pf::Rect{frame.x, frame.y, kWidth, frame.height}),
      logic_(std::move(logic)),
      delegate_(delegate) {
    // The incoming month starts above or below the grid and must not show there.
    setClipsToBounds(true);
    pf::Rect monthFrame{0, 0, kWidth, frame.height};
    front_ = std::make_shared<CalMonthView>(monthFrame);
    back_ = std::make_shared<CalMonthView>(monthFrame);
    back_->setHidden(true);
    addSubview(back_);
    addSubview(front_);
    // Fills the first month and selects its day 1, so a delegate can get didSelectDate before this
    // constructor returns.
    jumpToSelectedMonth();
}

CalGridView::~CalGridView() = default;

void CalGridView::setGridHeight(double height) {
    CalAdditions::setHeight(*this, height);
    // During a slide this runs inside the animation block, so frame changes the observer makes
    // belong to the same animation.
    if (frameObserver_)
        frameObserver_();
}

void CalGridView::sizeToFitMonth() {
    setGridHeight(CalAdditions::height(*front_));
}

void CalGridView::drawRect(const pf::Rect& rect) {
    pf::ui::GraphicsContext* context = pf::ui::currentContext();
    if (!context)
        return;
    if (auto background = pf::ui::Image::imageNamed("Cal.bundle/kal_grid_background.png"))
        background->drawInRect(*context, rect);
    context->setFillColor(pf::ui::Color::rgba(0.63, 0.65, 0.68));
    context->fillRect({0, bounds().height - 1, bounds().width, 1});
}

void CalGridView::slide(Direction direction) {
    transitioning_ = true;
    back_->showDates(logic_->daysInSelectedMonth(), logic_->daysInFinalWeekOfPreviousMonth(),
                     logic_->daysInFirstWeekOfFollowingMonth());
    // The week both months share stays where it is.
    bool keepOneRow =
        direction == Direction::Down ? !logic_->daysInFirstWeekOfFollowingMonth().empty()
        : direction == Direction::Up ? !logic_->daysInFinalWeekOfPreviousMonth().empty()
                                     : false;
    swapMonthsAndSlide(direction, keepOneRow);
    // The old month's tiles are gone from view: forget them before selecting day 1.
    selected_ = nullptr;
    highlighted_ = nullptr;
    // Reports day 1 to the delegate on each month change, jumps included.
    setSelectedTile(front_->firstTileOfMonth());
}

void CalGridView::swapMonthsAndSlide(Direction direction, bool keepOneRow) {
    back_->setHidden(false);
    double row = CalTileView::kHeight;
    // The starting top of the incoming month. Down with five weeks and a shared one gives (1 - 5)
    // rows, so its last row covers the old month's first. Up starts at the old month's bottom, one
    // row higher when a week is shared. None starts in place.
    double backTop = 0;
    if (direction == Direction::Down)
        backTop = ((keepOneRow ? 1.0 : 0.0) - back_->numWeeks()) * row;
    else if (direction == Direction::Up)
        backTop = CalAdditions::bottom(*front_) - (keepOneRow ? row : 0);
    // Set before the animation block opens, so that this is where the movement starts.
    CalAdditions::setTop(*back_, backTop);

    // A slide can begin before the last one's stop handler has run. The number lets the older
    // handler see that it is outdated, so it doesn't hide a view the newer slide is using.
    unsigned generation = ++slideGeneration_;
    bool animated = direction != Direction::None;
    bool wereEnabled = pf::ui::Animation::areAnimationsEnabled();
    if (!animated)
        pf::ui::Animation::setAnimationsEnabled(false);
    pf::ui::Animation::beginAnimations("CalSwitchMonths");
    pf::ui::Animation::setAnimationDuration(kSlideDuration);
    // The handler may outlive the grid, so it tests this before touching any member.
    std::weak_ptr<bool> alive = alive_;
    pf::ui::Animation::setAnimationDidStop([this, alive, generation](const std::string&, bool) {
        if (alive.expired() || generation != slideGeneration_)
            return;
        transitioning_ = false;
        back_->setHidden(true);
    });
    // The old month travels as far as the new one, which keeps a shared week aligned.
    CalAdditions::setTop(*front_, -backTop);
    CalAdditions::setTop(*back_, 0);
    front_->setAlpha(0);
    // Undoes the fade this view got when it was last the outgoing month.
    back_->setAlpha(1);
    // Must come before the swap, while back_ is still the incoming month.
    setGridHeight(CalAdditions::height(*back_));
    // From here on back_ is the outgoing month, the one the stop handler and the branch below
    // hide.
    swapMonthViews();
    pf::ui::Animation::commitAnimations();
    // Restores the earlier setting rather than turning animations on, as the caller may have them
    // off.
    pf::ui::Animation::setAnimationsEnabled(wereEnabled);
    if (!animated) {
        // Nothing moves: done now rather than when the main queue next turns.
        transitioning_ = false;
        back_->setHidden(true);
    }
}

void CalGridView::swapMonthViews() {
    std::swap(front_, back_);
    bringSubviewToFront(front_.get());
}

// The date must be in the shown weeks, since tileForDate stops the process otherwise. Move the
// month first.
void CalGridView::selectDate(const CalDate& date) {
    setSelectedTile(&front_->tileForDate(date));
}

void CalGridView::markTilesForDates(const std::vector<CalDate>& dates) {
    front_->markTilesForDates(dates);
}

std::optional<CalDate> CalGridView::selectedDate() const {
    return selected_ ? selected_->date() : std::nullopt;
}

void CalGridView::setSelectedTile(CalTileView* tile) {
    // A finger moving within one tile ends here, so the delegate hears of a day once.
    if (tile == selected_)
        return;
    if (selected_)
        selected_->setSelected(false);
    selected_ = tile;
    if (!tile)
        return;
    tile->setSelected(true);
    // Told last, so a delegate that asks for selectedDate gets the new day.
    if (auto* delegate = delegate_.get(); delegate && tile->date())
        delegate->didSelectDate(*tile->date());
}

void CalGridView::setHighlightedTile(CalTileView* tile) {
    if (tile == highlighted_)
        return;
    if (highlighted_)
        highlighted_->setHighlighted(false);
    highlighted_ = tile;
    if (tile) {
        tile->setHighlighted(true);
        tile->setNeedsDisplay();
    }
}

CalTileView* CalGridView::tileAt(const pf::ui::TouchSet& touches) {
    if (touches.empty())
        return nullptr;
    pf::Point point = touches.front()->locationInView(this);
    auto* tile = dynamic_cast<CalTileView*>(hitTest(point));
    // Only the month on show answers: the other may still be fading out.
    return tile && tile->superview() == front_.get() && tile->date() ? tile : nullptr;
}

// A touch that is on no usable tile leaves selection and highlight as they were.
void CalGridView::trackTouch(const pf::ui::TouchSet& touches) {
    CalTileView* tile = tileAt(touches);
    if (!tile)
        return;
    if (tile->belongsToAdjacentMonth()) {
        setHighlightedTile(tile);
    } else {
        setHighlightedTile(nullptr);
        setSelectedTile(tile);
    }
}

void CalGridView::touchesBegan(const pf::ui::TouchSet& touches, const pf::ui::Event&) {
    trackTouch(touches);
}

void CalGridView::touchesMoved(const pf::ui::TouchSet& touches, const pf::ui::Event&) {
    trackTouch(touches);
}

void CalGridView::touchesEnded(const pf::ui::TouchSet& touches, const pf::ui::Event&) {
    // The delegate calls below may destroy the grid.
    std::weak_ptr<bool> alive = alive_;
    CalTileView* tile = tileAt(touches);
    if (tile && tile->belongsToAdjacentMonth()) {
        // Copied, because a month change may refill the tiles and `tile` can't be relied on
        // afterwards.
        CalDate date = *tile->date();
        CalDate base = CalDate::dateFromNSDate(logic_->baseDate());
        if (auto* delegate = delegate_.get()) {
            // The base date is day 1 of the shown month. With 1 May, a greyed 29 April compares
            // lower and goes back, while 2 June goes forward.
            if (date.compare(base) <= 0)
                delegate->showPreviousMonth();
            else
                delegate->showFollowingMonth();
        }
        if (alive.expired())
            return;
        // Unless the month change was refused (a slide still running), the day is on show now.
        for (const auto& candidate : front_->tiles()) {
            if (candidate->date() == date && !candidate->belongsToAdjacentMonth()) {
                setSelectedTile(candidate.get());
                break;
            }
        }
    } else if (tile) {
        setSelectedTile(tile);
    }
    // Tested again because selecting a tile also calls the delegate.
    if (!alive.expired())
        setHighlightedTile(nullptr);
}

// Drops the highlight without changing the month. A day already selected by the touch stays
// selected.
void CalGridView::touchesCancelled(const pf::ui::TouchSet&, const pf::ui::Event&) {
    setHighlightedTile(nullptr);
}
