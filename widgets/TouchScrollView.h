// A scroll view that also reports single and double taps, with their location, to its
// delegate. A single tap is held back for 0.3 seconds so that a second tap can cancel it and
// report a double tap instead.
#pragma once

#include <map>
#include <string>

#include "platform/ui/ScrollView.h"

// Both optional.
class TouchScrollDelegate : public pf::ui::ScrollViewDelegate {
  public:
    virtual void singleTapOnScrollView(pf::Point) {}
    virtual void doubleTapOnScrollView(pf::Point) {}
};

class TouchScrollView : public pf::ui::ScrollView {
  public:
    static constexpr double kSingleTapDelay = 0.3;
    using ScrollView::ScrollView;
    ~TouchScrollView() override;

    // The scroll view's own delegate, when it also takes taps; null otherwise.
    TouchScrollDelegate* delegate() const;

    void touchesBegan(const pf::ui::TouchSet& touches, const pf::ui::Event& event) override;
    void touchesEnded(const pf::ui::TouchSet& touches, const pf::ui::Event& event) override;
    void handleSingleTap(const std::map<std::string, pf::Point>& info);
};
