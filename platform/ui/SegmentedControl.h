// Segmented controls: a row of titled segments of which one is selected; a tap selects a
// segment and sends value-changed.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace pf::ui {

enum class SegmentedControlStyle { Plain = 0, Bordered = 1, Bar = 2, Bezeled = 3 };

class SegmentedControl : public Control {
  public:
    static constexpr long kNoSegment = -1;
    explicit SegmentedControl(std::vector<std::string> items, const Rect& frame = {});

    size_t numberOfSegments() const { return items_.size(); }
    const std::string& titleForSegmentAtIndex(size_t index) const { return items_.at(index); }
    void setTitle(const std::string& title, size_t index);
    void insertSegmentWithTitle(const std::string& title, size_t index);
    void removeSegmentAtIndex(size_t index);
    using Control::setEnabled;
    void setEnabled(bool enabled, size_t segment);
    bool isEnabledForSegmentAtIndex(size_t index) const;

    long selectedSegmentIndex() const { return selected_; }
    // Out of range means none; sends nothing.
    void setSelectedSegmentIndex(long index);
    // A momentary control shows the tapped segment only while the finger is down.
    bool momentary = false;
    SegmentedControlStyle segmentedControlStyle = SegmentedControlStyle::Bordered;
    Color tintColor = Color::rgba(40 / 255.0, 110 / 255.0, 220 / 255.0);

    Rect segmentRect(size_t index) const;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void drawRect(const Rect& rect) override;
    Size sizeThatFits(Size size) const override;

  private:
    long segmentAt(Point p) const;
    std::vector<std::string> items_;
    std::vector<bool> disabled_;
    long selected_ = kNoSegment;
    long pressed_ = kNoSegment;
};

}  // namespace pf::ui
