// Segmented control: segments, selection by tap, drawing.
#include "platform/ui/SegmentedControl.h"

#include <algorithm>

#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"

namespace pf::ui {

// Draws a row of equally wide titled segments and turns taps into a selection. items_ and
// disabled_ run in parallel, one entry per segment, so inserting and removing must change both.
// selected_ and pressed_ hold an index or kNoSegment. A touch sets pressed_ when it begins and, if
// it ends on the same segment, moves selected_ and sends the value-changed event; changes made by
// code send none. segmentRect is the one source of geometry for both hit testing and drawing.
SegmentedControl::SegmentedControl(std::vector<std::string> items, const Rect& frame)
    : Control(frame), items_(std::move(items)), disabled_(items_.size(), false) {
    setOpaque(false);
    if (frame.width <= 0)
        sizeToFit();
}

void SegmentedControl::setTitle(const std::string& title, size_t index) {
    if (index < items_.size())
        items_[index] = title;
    setNeedsDisplay();
}

void SegmentedControl::insertSegmentWithTitle(const std::string& title, size_t index) {
    index = std::min(index, items_.size());
    items_.insert(items_.begin() + long(index), title);
    disabled_.insert(disabled_.begin() + long(index), false);
    // Keeps the same segment selected: with 1 selected, inserting at 0 or 1 makes it 2. This
    // relies on kNoSegment being negative, or an insertion would alter it.
    if (selected_ >= long(index))
        ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeSegmentAtIndex(size_t index) {
    if (index >= items_.size())
        return;
    items_.erase(items_.begin() + long(index));
    disabled_.erase(disabled_.begin() + long(index));
    // Removing the selected segment leaves none selected. With 2 selected, removing 0 makes it 1,
    // which is the same segment.
    if (selected_ == long(index))
        selected_ = kNoSegment;
    else if (selected_ > long(index))
        --selected_;
    setNeedsDisplay();
}

void SegmentedControl::setEnabled(bool enabled, size_t segment) {
    if (segment < disabled_.size())
        disabled_[segment] = !enabled;
    setNeedsDisplay();
}

bool SegmentedControl::isEnabledForSegmentAtIndex(size_t index) const {
    return index < disabled_.size() && !disabled_[index];
}

// An index outside the segments clears the selection. A disabled segment can still be selected
// from code; being disabled blocks taps.
void SegmentedControl::setSelectedSegmentIndex(long index) {
    selected_ = index >= 0 && size_t(index) < items_.size() ? index : kNoSegment;
    setNeedsDisplay();
}

// Rounds the edges, not the widths, so neighbours share an edge and no gap or overlap appears.
// Three segments over 100 points have edges at 0, 33, 67 and 100, so widths of 33, 34 and 33.
Rect SegmentedControl::segmentRect(size_t index) const {
    const Rect& b = bounds();
    double w = items_.empty() ? 0 : b.width / double(items_.size());
    return {b.x + std::round(w * double(index)), b.y,
            std::round(w * double(index + 1)) - std::round(w * double(index)), b.height};
}

long SegmentedControl::segmentAt(Point p) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        Rect r = segmentRect(i);
        // The far edges are left out, so a point on a shared edge belongs to the segment on its
        // right.
        if (p.x >= r.x && p.x < r.maxX() && p.y >= r.y && p.y < r.maxY())
            return long(i);
    }
    return kNoSegment;
}

void SegmentedControl::touchesBegan(const TouchSet& touches, const Event& event) {
    Control::touchesBegan(touches, event);
    long at = segmentAt(touches.front()->locationInView(this));
    // The test for kNoSegment must come before the lookup in disabled_, which needs a real index.
    pressed_ = isEnabled() && at != kNoSegment && !disabled_[size_t(at)] ? at : kNoSegment;
    setNeedsDisplay();
}

void SegmentedControl::touchesEnded(const TouchSet& touches, const Event& event) {
    Control::touchesEnded(touches, event);
    long at = segmentAt(touches.front()->locationInView(this));
    long pressed = pressed_;
    // Cleared before the event is sent, so the handler runs with no press pending.
    pressed_ = kNoSegment;
    setNeedsDisplay();
    if (pressed == kNoSegment || at != pressed)
        return;
    // A momentary control reports each completed tap and leaves selected_ alone. Otherwise a tap
    // on the selected segment reports nothing, and selected_ is updated first so the handler reads
    // the new index.
    if (momentary || at != selected_) {
        if (!momentary)
            selected_ = at;
        sendActionsForControlEvents(kControlEventValueChanged);
    }
}

void SegmentedControl::touchesCancelled(const TouchSet& touches, const Event& event) {
    Control::touchesCancelled(touches, event);
    pressed_ = kNoSegment;
    setNeedsDisplay();
}

// Segments are equally wide, so the widest title sets them all: a widest of 40 with three items
// gives (40 + 24) * 3 = 192. With no items the width is that of one untitled segment, 24.
Size SegmentedControl::sizeThatFits(Size) const {
    double widest = 0;
    for (const auto& item : items_)
        widest = std::max(widest, sizeWithFont(item, Font::boldSystemFontOfSize(13)).width);
    return {std::ceil((widest + 24) * double(std::max<size_t>(1, items_.size()))), 30};
}

void SegmentedControl::drawRect(const Rect&) {
    GraphicsContext* c = currentContext();
    if (!c)
        return;
    // Half a point in, so the 1-point outline lies wholly inside the bounds.
    Rect outline = bounds().insetBy(0.5, 0.5);
    c->saveGState();
    c->beginPath();
    c->addPath(BezierPath::roundedRect(outline, 5));
    c->clip();
    Font font = Font::boldSystemFontOfSize(13);
    for (size_t i = 0; i < items_.size(); ++i) {
        Rect r = segmentRect(i);
        // A press takes over the highlight, so the selected segment looks unselected until the
        // touch ends or is cancelled.
        bool on = long(i) == (pressed_ != kNoSegment ? pressed_ : selected_);
        if (momentary && pressed_ == kNoSegment)
            on = false;
        Color top = on ? tintColor : Color::white(1), bottom = on ? tintColor : Color::white(0.88);
        if (on)
            top = Color::rgba(std::min(1.0, top.red + 0.15), std::min(1.0, top.green + 0.15),
                              std::min(1.0, top.blue + 0.1));
        c->saveGState();
        c->clipToRect(r);  // a gradient paints the whole band across the clip
        c->drawLinearGradient({{top, bottom}, {0, 1}}, {0, r.y}, {0, r.maxY()}, 0);
        c->restoreGState();
        c->setFillColor(on             ? Color::whiteColor()
                        : disabled_[i] ? Color::white(0.7)
                                       : Color::white(0.35));
        Rect text{r.x + 4, r.y + (r.height - font.lineHeight()) / 2, r.width - 8,
                  font.lineHeight()};
        c->drawText(items_[i], text, font, TextAlignment::Center, LineBreakMode::TailTruncation);
        // A divider on the left edge of each segment but the first, drawn after the gradient that
        // would cover it.
        if (i > 0) {
            c->setFillColor(Color::white(0.55));
            c->fillRect({r.x, r.y, 1, r.height});
        }
    }
    c->restoreGState();
    // Stroked after the rounded clip is dropped, since that clip would cut off the outer half of
    // the line.
    c->setStrokeColor(Color::white(0.55));
    c->setLineWidth(1);
    c->beginPath();
    c->addPath(BezierPath::roundedRect(outline, 5));
    c->strokePath();
}

}  // namespace pf::ui
