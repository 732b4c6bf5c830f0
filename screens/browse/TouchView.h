// A plain view that turns touches into taps for its delegate: a touch starting, cancelled, a
// single tap (held back 0.3 s so that a second tap can cancel it), a double tap, and a touch
// that ends with any other tap count. The home screen lays one over its header.
#pragma once

#include <map>
#include <string>

#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

// All optional; each with the touch's location in the touch view.
class TouchDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~TouchDelegate() = default;
    virtual void startTapOnView(pf::Point) {}
    virtual void cancelTapOnView(pf::Point) {}
    virtual void singleTapOnView(pf::Point) {}
    virtual void doubleTapOnView(pf::Point) {}
    virtual void endTapOnView(pf::Point) {}
};

class TouchView : public pf::ui::View {
  public:
    static constexpr double kSingleTapDelay = 0.3;
    using View::View;
    ~TouchView() override;

    TouchDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(TouchDelegate* delegate) { delegate_ = delegate; }

    void touchesBegan(const pf::ui::TouchSet& touches, const pf::ui::Event& event) override;
    void touchesMoved(const pf::ui::TouchSet& touches, const pf::ui::Event& event) override;
    void touchesCancelled(const pf::ui::TouchSet& touches, const pf::ui::Event& event) override;
    void touchesEnded(const pf::ui::TouchSet& touches, const pf::ui::Event& event) override;
    void handleSingleTap(const std::map<std::string, pf::Point>& info);

  private:
    pf::ui::WeakDelegate<TouchDelegate> delegate_;
};
