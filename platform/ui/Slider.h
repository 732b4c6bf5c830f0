// Sliders: a value between a minimum and a maximum, set by dragging the thumb along the track.
#pragma once

#include "platform/ui/Control.h"

namespace pf::ui {

class Slider : public Control {
  public:
    static constexpr double kThumbSize = 23;
    explicit Slider(const Rect& frame = {});

    double value() const { return value_; }
    // Clamped to the range.
    void setValue(double value, bool animated = false);
    double minimumValue() const { return minimum_; }
    void setMinimumValue(double value);
    double maximumValue() const { return maximum_; }
    void setMaximumValue(double value);
    // Sends value-changed during the drag, else once when the finger lifts.
    bool continuous = true;
    Color minimumTrackTintColor = Color::rgba(40 / 255.0, 120 / 255.0, 230 / 255.0);

    Rect thumbRect() const;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void drawRect(const Rect& rect) override;

  private:
    double valueAt(double x) const;
    double minimum_ = 0, maximum_ = 1, value_ = 0;
    bool dragging_ = false, changed_ = false;
    double grab_ = 0;  // where in the thumb the finger holds it
};

}  // namespace pf::ui
