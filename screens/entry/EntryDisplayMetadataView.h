// EntryDisplayMetadataView: the background of the reader's metadata strip. It draws the
// separator lines between the rows its delegate reports and passes single taps to it.
#pragma once

#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

class EntryMetadataViewDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~EntryMetadataViewDelegate() = default;
    virtual bool isLocationDisplayed() = 0;
    virtual double getLocationHeight() = 0;
    virtual bool isTagDisplayed() = 0;
    virtual double getTagHeight() = 0;
    virtual void viewTapped(pf::Point /*point*/, const pf::ui::Event& /*event*/) {}
};

class EntryDisplayMetadataView : public pf::ui::View {
  public:
    static constexpr double kFirstRowHeight = 30;
    static constexpr double kLineWidth = 0.5;

    explicit EntryDisplayMetadataView(const pf::Rect& frame);

    pf::ui::WeakDelegate<EntryMetadataViewDelegate> delegate;

    // The y of each separator line, top to bottom.
    std::vector<double> lineOffsets();

    void drawRect(const pf::Rect& rect) override;
    void touchesEnded(const pf::ui::TouchSet& touches, const pf::ui::Event& event) override;
};
