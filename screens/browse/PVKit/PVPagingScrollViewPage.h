// What a page of the paging view answers, and the plain page base class.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/View.h"
#include "screens/browse/PVKit/PVViewRecycler.h"

class PVPagingScrollViewPage {
  public:
    virtual ~PVPagingScrollViewPage() = default;
    virtual int pageIndex() const = 0;
    virtual void setPageIndex(int index) = 0;
    // Swiped out of the centre.
    virtual void pageDidDisappear() {}
    // Takes a new frame keeping what it shows; false when the page has no such way and wants a
    // plain frame change.
    virtual bool setFrameAndMaintainState(const pf::Rect&) { return false; }
};

// A view with a page index and a reuse identifier.
class PVPageView : public pf::ui::View, public PVPagingScrollViewPage, public PVRecyclableView {
  public:
    using pf::ui::View::View;
    int pageIndex() const override { return pageIndex_; }
    void setPageIndex(int index) override { pageIndex_ = index; }
    std::optional<std::string> reuseIdentifier() const override { return reuseIdentifier_; }
    void setReuseIdentifier(std::optional<std::string> identifier) override {
        reuseIdentifier_ = std::move(identifier);
    }

  private:
    int pageIndex_ = 0;
    std::optional<std::string> reuseIdentifier_;
};
