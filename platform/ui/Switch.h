// Switches: an on/off control that flips on a tap and sends value-changed.
#pragma once

#include "platform/ui/Control.h"

namespace pf::ui {

class Switch : public Control {
  public:
    static constexpr double kWidth = 79, kHeight = 27;
    // Always the switch's own size at the frame's origin.
    explicit Switch(const Rect& frame = {});

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    Color onTintColor = Color::rgba(0, 127 / 255.0, 234 / 255.0);

    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void drawRect(const Rect& rect) override;
    Size sizeThatFits(Size) const override { return {kWidth, kHeight}; }

  private:
    bool on_ = false;
};

}  // namespace pf::ui
