// A horizontally paging view: one data-source page a screen wide, with only the centre page
// and its two neighbours alive and page views recycled. A margin on each side of a page lies
// outside the screen, so a swipe shows a dark gap between pages.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Device.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"
#include "screens/browse/PVKit/PVPagingScrollViewPage.h"
#include "screens/browse/PVKit/PVViewRecycler.h"

class PVPagingScrollView;

class PVPagingScrollViewDataSource : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~PVPagingScrollViewDataSource() = default;
    virtual int numberOfPagesInPagingScrollView(PVPagingScrollView& view) = 0;
    // A view that is a PVPagingScrollViewPage; anything else is ignored.
    virtual std::shared_ptr<pf::ui::View> pageViewForIndex(PVPagingScrollView& view, int index) = 0;
};

// Every call is optional; the inner scroll view's calls are passed on as well.
class PVPagingScrollViewDelegate : public pf::ui::ScrollViewDelegate {
  public:
    virtual void pagingScrollViewDidScroll(PVPagingScrollView&) {}
    virtual void pagingScrollViewDidChangePages(PVPagingScrollView&) {}
};

class PVPagingScrollView : public pf::ui::View, public pf::ui::ScrollViewDelegate {
  public:
    static constexpr double kPageMoveGuard = 0.4;

    explicit PVPagingScrollView(const pf::Rect& frame = {});
    ~PVPagingScrollView() override;

    pf::ui::ScrollView& pagingScrollView() const { return *pagingScrollView_; }
    const std::vector<std::shared_ptr<pf::ui::View>>& visiblePages() const { return visiblePages_; }
    PVViewRecycler& viewRecycler() const { return *viewRecycler_; }
    double pageHorizontalMargin() const { return pageHorizontalMargin_; }
    void setPageHorizontalMargin(double margin) { pageHorizontalMargin_ = margin; }
    int centerPageIndex() const { return centerPageIndex_; }
    void setCenterPageIndex(int index) { moveToPageAtIndex(index, false); }
    void setCenterPageIndex(int index, bool animated) { moveToPageAtIndex(index, animated); }
    int numberOfPages() const { return numberOfPages_; }

    // Not owned.
    PVPagingScrollViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(PVPagingScrollViewDataSource* dataSource) { dataSource_ = dataSource; }
    PVPagingScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(PVPagingScrollViewDelegate* delegate) { delegate_ = delegate; }

    void reloadData();
    // Null for no identifier or an empty pool.
    std::shared_ptr<pf::ui::View> dequeueReusablePageWithIdentifier(
        const std::optional<std::string>& identifier);
    // Ignored while an animated move runs (0.4 s on pf::Clock).
    void moveToPageAtIndex(int index, bool animated);
    void moveToNextAnimated(bool animated);
    void moveToPreviousAnimated(bool animated);
    bool hasNext() const { return centerPageIndex_ < numberOfPages_ - 1; }
    bool hasPrevious() const { return centerPageIndex_ > 0; }
    // The shown page with `index`, or null.
    pf::ui::View* pageWithIndex(int index) const;

    // Forwarded by the owning controller.
    void willRotateToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                          double duration);
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration);

    // A frame change lays the pages out again, each keeping its state when it can.
    void setFrame(const pf::Rect& frame);
    pf::Rect frameForPageAtIndex(int index) const;

    void scrollViewDidScroll(pf::ui::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(pf::ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(pf::ui::ScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(pf::ui::ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(pf::ui::ScrollView& scrollView) override;

    void layoutSubviews() override;
    void didMoveToSuperview() override;

  protected:
    // Hooks for subclasses.
    virtual void willDisplayPage(pf::ui::View&) {}
    virtual void didRecyclePage(pf::ui::View&) {}

  private:
    pf::Rect frameForPagingScrollView() const;
    pf::Size contentSizeForPagingScrollView() const;
    int currentPageIndex() const;
    void updateVisiblePages();
    void displayPage(int index);
    void didAnimateToPage(int index);
    void resetSurroundingPages();
    void layoutVisiblePages();
    void layoutForNewSize();

    std::shared_ptr<pf::ui::ScrollView> pagingScrollView_;
    std::vector<std::shared_ptr<pf::ui::View>> visiblePages_;
    std::unique_ptr<PVViewRecycler> viewRecycler_;
    double pageHorizontalMargin_ = 10.0;
    int firstVisiblePageIndexBeforeRotation_ = -1;
    double percentScrolledIntoFirstVisiblePage_ = -1.0;
    bool isModifyingContentOffset_ = false;
    bool isAnimatingToPage_ = false;
    int centerPageIndex_ = -1;
    int numberOfPages_ = -1;
    pf::Size laidOutSize_;
    pf::ui::WeakDelegate<PVPagingScrollViewDataSource> dataSource_;
    pf::ui::WeakDelegate<PVPagingScrollViewDelegate> delegate_;
};
