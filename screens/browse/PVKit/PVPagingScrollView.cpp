/*
 * Shows a row of pages in a paging scroll view while keeping just the centre page and its
 * neighbours loaded. Scrolling leads to updateVisiblePages, which hands pages out of range to the
 * recycler and asks the data source, through displayPage, for those that are lacking. Code that
 * moves or resizes the scroll view itself first sets isModifyingContentOffset_, so that the
 * resulting scroll callbacks do not load or drop pages halfway. Page frames and offsets derive
 * from the scroll view's bounds, so its size must be right before they are computed.
 */
#include "screens/browse/PVKit/PVPagingScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/DelayedPerform.h"
#include "screens/browse/PVKit/PVFunctions.h"

namespace {

// Sets a flag for a scope and puts back what it was.
class FlagScope {
  public:
    // Restoring the old value instead of false lets scopes nest: setFrame holds one while
    // layoutForNewSize opens and closes another, and a flag set by an animated move survives both.
    explicit FlagScope(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = was_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

  private:
    bool& flag_;
    bool was_;
};

PVPagingScrollViewPage* pageOf(pf::ui::View* view) {
    return dynamic_cast<PVPagingScrollViewPage*>(view);
}

}  // namespace

PVPagingScrollView::PVPagingScrollView(const pf::Rect& frame)
    : pf::ui::View(frame), viewRecycler_(std::make_unique<PVViewRecycler>()) {
    pagingScrollView_ = std::make_shared<pf::ui::ScrollView>(bounds());
    pagingScrollView_->pagingEnabled = true;
    pagingScrollView_->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    pagingScrollView_->setDelegate(this);
    pagingScrollView_->setBackgroundColor(pf::ui::Color::black());
    pagingScrollView_->showsHorizontalScrollIndicator = false;
    pagingScrollView_->showsVerticalScrollIndicator = false;
    addSubview(pagingScrollView_);
    laidOutSize_ = pf::Size{bounds().width, bounds().height};
}

PVPagingScrollView::~PVPagingScrollView() {
    // The delayed end of an animated move captures a bare this, so it must be cancelled before the
    // view goes. The scroll view is shared and may live longer, hence the cleared delegate.
    pf::ui::cancelPreviousPerformRequests(this);
    pagingScrollView_->setDelegate(nullptr);
}

pf::Rect PVPagingScrollView::frameForPagingScrollView() const {
    pf::Rect frame = bounds();
    // Wider than the view by a margin on both sides, so one paging step covers a page and its gap:
    // a 320 wide view with a margin of 10 gives a scroll view from -10 that is 340 wide.
    frame.x -= pageHorizontalMargin_;
    frame.width += 2 * pageHorizontalMargin_;
    return frame;
}

pf::Rect PVPagingScrollView::frameForPageAtIndex(int index) const {
    const pf::Rect& b = pagingScrollView_->bounds();
    // With a scroll view 340 wide and a margin of 10, page 2 starts at 690 and is 320 wide. Taking
    // the margin off again gives 680, exactly two steps, which is how the moving code gets its
    // offsets.
    return {b.width * index + pageHorizontalMargin_, b.y, b.width - 2 * pageHorizontalMargin_,
            b.height};
}

pf::Size PVPagingScrollView::contentSizeForPagingScrollView() const {
    const pf::Rect& b = pagingScrollView_->bounds();
    return {b.width * std::max(numberOfPages_, 0), b.height};
}

int PVPagingScrollView::currentPageIndex() const {
    double width = pagingScrollView_->bounds().width;
    if (width <= 0)
        return 0;
    // Half a width is added so the page covering the middle wins: at width 340, an offset of 500
    // gives page 1 and 510 gives page 2. The clamp keeps a pull past either end on a real page.
    double page = std::floor((pagingScrollView_->contentOffset().x + width / 2) / width);
    return clampInt(int(page), 0, numberOfPages_ - 1);
}

pf::ui::View* PVPagingScrollView::pageWithIndex(int index) const {
    for (const auto& view : visiblePages_) {
        // The cast needs no check, as displayPage lets only views that pass it into visiblePages_.
        if (pageOf(view.get())->pageIndex() == index)
            return view.get();
    }
    return nullptr;
}

void PVPagingScrollView::updateVisiblePages() {
    // Delegate and data source calls below may release the last outside reference to this view;
    // the local one keeps it alive until the end.
    auto keep = weak_from_this().lock();
    int first = 0, last = -1;  // no pages: an empty range
    if (numberOfPages_ > 0) {
        int current = currentPageIndex();
        first = clampInt(current - 1, 0, numberOfPages_ - 1);
        last = clampInt(current + 1, 0, numberOfPages_ - 1);
    }
    // Walks a copy because the loop erases from visiblePages_. Recycling comes before displaying,
    // so the data source can reuse these pages at once.
    for (const auto& view : std::vector(visiblePages_)) {
        int index = pageOf(view.get())->pageIndex();
        if (index >= first && index <= last)
            continue;
        viewRecycler_->recycleView(view);
        view->removeFromSuperview();
        didRecyclePage(*view);
        std::erase(visiblePages_, view);
    }
    int oldCenter = centerPageIndex_;
    if (numberOfPages_ <= 0) {
        centerPageIndex_ = -1;
    } else {
        centerPageIndex_ = currentPageIndex();
        // The centre page first: it is the one the user waits for.
        if (!pageWithIndex(centerPageIndex_))
            displayPage(centerPageIndex_);
        for (int i = first; i <= last; ++i) {
            if (!pageWithIndex(i))
                displayPage(i);
        }
    }
    // Told after the pages are in place, and only when the centre really changed, so small scrolls
    // within one page stay silent.
    if (centerPageIndex_ != oldCenter && delegate_)
        delegate_->pagingScrollViewDidChangePages(*this);
}

void PVPagingScrollView::displayPage(int index) {
    if (!dataSource_)
        return;
    std::shared_ptr<pf::ui::View> view = dataSource_->pageViewForIndex(*this, index);
    PVPagingScrollViewPage* page = pageOf(view.get());
    // A null view or one that is not a page is skipped, leaving that index empty until a later
    // update asks again.
    if (!page)
        return;
    // The index is set before willDisplayPage and before the page joins visiblePages_, since later
    // lookups and layout rely on it.
    page->setPageIndex(index);
    view->setFrame(frameForPageAtIndex(index));
    willDisplayPage(*view);
    pagingScrollView_->addSubview(view);
    visiblePages_.push_back(view);
}

void PVPagingScrollView::reloadData() {
    for (const auto& view : visiblePages_) {
        viewRecycler_->recycleView(view);
        view->removeFromSuperview();
    }
    visiblePages_.clear();
    if (!dataSource_) {
        FlagScope modifying(isModifyingContentOffset_);
        pagingScrollView_->setContentSize(pf::Size{bounds().width, bounds().height});
        pagingScrollView_->setContentOffset({0, 0});
        viewRecycler_->removeAllViews();
        return;
    }
    // The count comes first, as the content size and the clamp of the centre page depend on it. If
    // page 7 was in the centre and 5 pages remain, the view lands on page 4.
    numberOfPages_ = dataSource_->numberOfPagesInPagingScrollView(*this);
    {
        FlagScope modifying(isModifyingContentOffset_);
        pagingScrollView_->setFrame(frameForPagingScrollView());
        pagingScrollView_->setContentSize(contentSizeForPagingScrollView());
        if (centerPageIndex_ >= 0) {
            centerPageIndex_ = clampInt(centerPageIndex_, 0, numberOfPages_ - 1);
            pf::Rect frame = frameForPageAtIndex(centerPageIndex_);
            pagingScrollView_->setContentOffset({frame.x - pageHorizontalMargin_, frame.y});
        }
    }
    laidOutSize_ = pf::Size{bounds().width, bounds().height};
    updateVisiblePages();
}

std::shared_ptr<pf::ui::View> PVPagingScrollView::dequeueReusablePageWithIdentifier(
    const std::optional<std::string>& identifier) {
    if (!identifier)
        return nullptr;
    return viewRecycler_->dequeueReusableViewWithIdentifier(*identifier);
}

void PVPagingScrollView::moveToPageAtIndex(int index, bool animated) {
    // A request made during an animated move is dropped, not queued.
    if (isAnimatingToPage_)
        return;
    pf::Rect frame = frameForPageAtIndex(index);
    // Stays set until the move ends, so the pages are not updated on the way.
    isModifyingContentOffset_ = true;
    pagingScrollView_->setContentOffset({frame.x - pageHorizontalMargin_, frame.y}, animated);
    if (!animated) {
        didAnimateToPage(index);
        return;
    }
    isAnimatingToPage_ = true;
    pf::ui::cancelPreviousPerformRequests(this);
    // The move is closed by this timer rather than by the scroll view's end-of-animation callback,
    // which is just passed on.
    pf::ui::performAfterDelay(
        kPageMoveGuard, [this, index] { didAnimateToPage(index); }, this);
}

void PVPagingScrollView::didAnimateToPage(int index) {
    isAnimatingToPage_ = false;
    pf::Rect frame = frameForPageAtIndex(index);
    isModifyingContentOffset_ = true;
    // Set again without animation, so the view rests exactly on the page even if the animation
    // stopped short.
    pagingScrollView_->setContentOffset({frame.x - pageHorizontalMargin_, frame.y});
    isModifyingContentOffset_ = false;
    // Both flags are clear by now, so a delegate told of the new page may start another move from
    // its callback.
    updateVisiblePages();
}

void PVPagingScrollView::moveToNextAnimated(bool animated) {
    if (hasNext())
        moveToPageAtIndex(centerPageIndex_ + 1, animated);
}

void PVPagingScrollView::moveToPreviousAnimated(bool animated) {
    if (hasPrevious())
        moveToPageAtIndex(centerPageIndex_ - 1, animated);
}

void PVPagingScrollView::resetSurroundingPages() {
    // A copy, so that a page's handler may change visiblePages_ without upsetting the loop.
    for (const auto& view : std::vector(visiblePages_)) {
        PVPagingScrollViewPage* page = pageOf(view.get());
        if (page->pageIndex() != centerPageIndex_)
            page->pageDidDisappear();
    }
}

void PVPagingScrollView::scrollViewDidScroll(pf::ui::ScrollView& scrollView) {
    auto keep = weak_from_this().lock();
    // The view's own offset changes skip the page update, but the plain scroll callback below is
    // still passed on.
    if (!isModifyingContentOffset_) {
        updateVisiblePages();
        if (delegate_)
            delegate_->pagingScrollViewDidScroll(*this);
    }
    if (delegate_)
        delegate_->scrollViewDidScroll(scrollView);
}

void PVPagingScrollView::scrollViewWillBeginDragging(pf::ui::ScrollView& scrollView) {
    if (delegate_)
        delegate_->scrollViewWillBeginDragging(scrollView);
}

void PVPagingScrollView::scrollViewDidEndDragging(pf::ui::ScrollView& scrollView, bool decelerate) {
    auto keep = weak_from_this().lock();
    // Without deceleration this is where the scroll ends; otherwise scrollViewDidEndDecelerating
    // does the reset.
    if (!decelerate)
        resetSurroundingPages();
    if (delegate_)
        delegate_->scrollViewDidEndDragging(scrollView, decelerate);
}

void PVPagingScrollView::scrollViewDidEndDecelerating(pf::ui::ScrollView& scrollView) {
    auto keep = weak_from_this().lock();
    resetSurroundingPages();
    if (delegate_)
        delegate_->scrollViewDidEndDecelerating(scrollView);
}

void PVPagingScrollView::scrollViewDidEndScrollingAnimation(pf::ui::ScrollView& scrollView) {
    if (delegate_)
        delegate_->scrollViewDidEndScrollingAnimation(scrollView);
}

void PVPagingScrollView::layoutVisiblePages() {
    for (const auto& view : visiblePages_) {
        PVPagingScrollViewPage* page = pageOf(view.get());
        pf::Rect frame = frameForPageAtIndex(page->pageIndex());
        // A page that can keep its own state across the resize places itself and answers true; the
        // others simply get the frame.
        if (!page->setFrameAndMaintainState(frame))
            view->setFrame(frame);
    }
}

void PVPagingScrollView::layoutForNewSize() {
    FlagScope modifying(isModifyingContentOffset_);
    laidOutSize_ = pf::Size{bounds().width, bounds().height};
    pagingScrollView_->setContentSize(contentSizeForPagingScrollView());
    layoutVisiblePages();
}

void PVPagingScrollView::setFrame(const pf::Rect& frame) {
    // Set before the base call, because resizing the subviews can already make the scroll view
    // report scrolling.
    FlagScope modifying(isModifyingContentOffset_);
    pf::ui::View::setFrame(frame);
    layoutForNewSize();
}

void PVPagingScrollView::layoutSubviews() {
    // A superview's autoresizing changes the size without passing through setFrame.
    if (pf::Size{bounds().width, bounds().height} != laidOutSize_)
        layoutForNewSize();
}

void PVPagingScrollView::didMoveToSuperview() {
    // A superview without a colour would leave the gap between pages see-through.
    if (superview() && superview()->backgroundColor())
        pagingScrollView_->setBackgroundColor(superview()->backgroundColor());
}

void PVPagingScrollView::willRotateToInterfaceOrientation(pf::ui::InterfaceOrientation, double) {
    double x = pagingScrollView_->contentOffset().x;
    double width = pagingScrollView_->bounds().width;
    if (width <= 0)
        return;
    if (x >= 0) {
        // The position is kept as a page and a fraction, which survive a change of width: at width
        // 340, an offset of 510 is page 1 and 0.5.
        firstVisiblePageIndexBeforeRotation_ = int(std::floor(x / width));
        percentScrolledIntoFirstVisiblePage_ =
            (x - firstVisiblePageIndexBeforeRotation_ * width) / width;
    } else {
        firstVisiblePageIndexBeforeRotation_ = 0;
        // Pulled before the first page, the fraction is negative: -34 at width 340 gives page 0
        // and -0.1.
        percentScrolledIntoFirstVisiblePage_ = x / width;
    }
}

void PVPagingScrollView::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation,
                                                                   double) {
    FlagScope modifying(isModifyingContentOffset_);
    // Recording the size here keeps layoutSubviews from laying out a second time for the same
    // change.
    laidOutSize_ = pf::Size{bounds().width, bounds().height};
    pagingScrollView_->setContentSize(contentSizeForPagingScrollView());
    layoutVisiblePages();
    double width = pagingScrollView_->bounds().width;
    // Rebuilds the offset at the new width: page 1 and 0.5 at width 500 gives 500 + 250 = 750. The
    // content size is set before this, so that the offset falls within the new range.
    pagingScrollView_->setContentOffset({width * firstVisiblePageIndexBeforeRotation_ +
                                             width * percentScrolledIntoFirstVisiblePage_,
                                         0});
}
