// Text views: delegate calls around edits and focus, layout, drawing and caret placement.
#include "platform/ui/TextView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/CaretBlink.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextInputFocus.h"

namespace pf::ui {

// Turns touches, keys and input-method events into edits on core_, and shows the result through
// layout_. core_ holds the text, selection and marked text, and reports changes through the Host
// methods, which call relayout() to mark the layout stale. layoutSubviews() brings it up to date,
// so methods that read layout_ call it first. layout_ measures from the text's own corner:
// kTextPadding is added to what it returns and taken off points passed to it. While the view is
// editing, a press selects; otherwise touches go to the scroll view until a tap gives focus.
TextView::TextView(const Rect& frame) : ScrollView(frame) {
    setBackgroundColor(Color::whiteColor());
    alwaysBounceVertical = true;
}

// Goes to Responder directly rather than through resignFirstResponder(), so the delegate is
// neither asked nor told and cannot refuse while the view is being destroyed.
TextView::~TextView() {
    if (isFirstResponder()) {
        Responder::resignFirstResponder();
        textInputResigned();
    }
}

void TextView::setDelegate(TextViewDelegate* delegate) {
    // Kept here as well under its full type, since the scroll view knows only the scrolling calls.
    textDelegate_ = delegate;
    ScrollView::setDelegate(delegate);
}

void TextView::setText(const std::string& text) {
    core_.setText(text);
    relayout();
}

void TextView::setSelectedRange(Range range) {
    core_.setSelectedRange(range);
    setNeedsDisplay();
}

void TextView::setFont(const Font& font) {
    font_ = font;
    relayout();
}

void TextView::setTextColor(const Color& color) {
    textColor_ = color;
    // The colour is passed in at each draw and does not affect line breaks, so the layout stays
    // valid.
    setNeedsDisplay();
}

void TextView::setEditable(bool editable) {
    editable_ = editable;
    // The delegate may refuse to end editing; the view then keeps focus, but the editing methods
    // below still check editable_.
    if (!editable && isFirstResponder())
        resignFirstResponder();
}

// Only marks the work, so several changes before the next layout cost a single update.
void TextView::relayout() {
    layoutValid_ = false;
    setNeedsLayout();
    setNeedsDisplay();
}

void TextView::layoutSubviews() {
    if (layoutValid_)
        return;
    // Set before the work, so a call that comes back here from setContentSize() returns at once.
    layoutValid_ = true;
    // A view 320 wide leaves 304 for the text, and text 40 high makes the content 56 high.
    double width = bounds().width - 2 * kTextPadding;
    // Marked text is not part of units() yet; the layout shows it at the selection's start.
    layout_.update(core_.units(), font_, width, core_.selectedRange().location, core_.markedText());
    setContentSize({bounds().width, layout_.size().height + 2 * kTextPadding});
}

Rect TextView::caretRectForPosition(size_t index) {
    layoutSubviews();
    Rect r = layout_.caretRect(index, core_.caretUpstream(index));
    return {r.x + kTextPadding, r.y + kTextPadding, r.width, r.height};
}

void TextView::scrollRangeToVisible(Range range) {
    // The bottom inset is the view's foot that something laid over it may hide (a bar): the
    // caret's line stays above it.
    Rect caret = caretRectForPosition(range.end());
    // A caret from 200 to 220 with a bottom inset of 50 asks for 200 to 270 to be visible.
    caret.height += contentInset().bottom;
    scrollRectToVisible(caret, false);
}

void TextView::drawRect(const Rect& rect) {
    GraphicsContext* context = currentContext();
    if (!context)
        return;
    layoutSubviews();
    bool caret = isFirstResponder() &&
                 CaretBlink::shown(*this, caretRectForPosition(core_.selectedRange().location));
    const Range selected = core_.selectedRange();
    // The dirty rectangle is shifted by the same padding as the origin, because the layout
    // compares it with its own paragraph positions to skip those outside.
    layout_.draw(*context, {kTextPadding, kTextPadding}, textColor_, selected, caret,
                 core_.caretUpstream(selected.location),
                 {rect.x - kTextPadding, rect.y - kTextPadding, rect.width, rect.height});
}

bool TextView::becomeFirstResponder() {
    if (isFirstResponder())
        return true;
    // Asked before anything changes, so a refusal leaves no state to undo.
    if (!editable_ || (textDelegate_ && !textDelegate_->textViewShouldBeginEditing(*this)))
        return false;
    // The focus change is handed over as a callback for the helper to run; if it fails, the pan
    // recognizer stays on and the delegate hears nothing.
    if (!becomeTextInputResponder([this] { return Responder::becomeFirstResponder(); }))
        return false;
    setNeedsDisplay();
    panGestureRecognizer().setEnabled(false);  // a drag selects while editing; the wheel scrolls
    if (textDelegate_)
        textDelegate_->textViewDidBeginEditing(*this);
    return true;
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder())
        return true;
    if (textDelegate_ && !textDelegate_->textViewShouldEndEditing(*this))
        return false;
    // Comes after the delegate's consent, so a refusal leaves the composition alone. It calls
    // core_ directly because insertText() does nothing once setEditable(false) has cleared
    // editable_.
    if (!core_.markedText().empty())  // a composition in progress is kept, not lost
        core_.insertText(core_.markedText());
    Responder::resignFirstResponder();
    textInputResigned();
    setNeedsDisplay();
    panGestureRecognizer().setEnabled(true);
    if (textDelegate_)
        textDelegate_->textViewDidEndEditing(*this);
    return true;
}

void TextView::insertText(const std::string& text) {
    if (editable_)
        core_.insertText(text);
}

void TextView::deleteBackward() {
    if (editable_)
        core_.deleteBackward();
}

void TextView::applyInputMethod(const std::string& commit, const std::string& preedit,
                                long replaceFrom, size_t replaceLength) {
    if (editable_)
        core_.applyInputMethod(commit, preedit, replaceFrom, replaceLength);
}

bool TextView::shouldChangeText(Range range, const std::string& replacement) {
    return !textDelegate_ || textDelegate_->shouldChangeTextInRange(*this, range, replacement);
}

void TextView::selectionDidChange() {
    // A full relayout rather than a redraw, since marked text is laid out at the selection and
    // moves with it.
    relayout();
    if (textDelegate_)
        textDelegate_->textViewDidChangeSelection(*this);
}

void TextView::textDidChange() {
    // Must come before the scroll, which measures the caret: with the layout still marked valid it
    // would use the old text.
    relayout();
    scrollRangeToVisible(core_.selectedRange());
    if (textDelegate_)
        textDelegate_->textViewDidChange(*this);
    NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, this);
}

void TextView::markedTextDidChange() {
    relayout();
}

size_t TextView::indexAt(Point p, bool& upstream) {
    layoutSubviews();
    return layout_.indexAtPoint({p.x - kTextPadding, p.y - kTextPadding}, &upstream);
}

Range TextView::lineAt(size_t index, bool upstream) {
    layoutSubviews();
    return layout_.lineRange(index, upstream);
}

bool TextView::rightToLeftAt(size_t index) {
    // As the paragraph is drawn.
    layoutSubviews();
    return layout_.rightToLeftAt(index);
}

size_t TextView::indexOnLine(size_t index, int lines, bool& upstream) {
    layoutSubviews();
    const Rect caret = layout_.caretRect(index, upstream);
    // Cleared after the caret is measured, so the early returns at either end of the text report a
    // caret that is not upstream.
    upstream = false;
    // A line at a time: lines in other scripts may be taller than the caret's.
    Rect line = caret;
    for (; lines > 0; --lines) {
        if (line.maxY() >= layout_.size().height)
            return core_.units().size();
        line = layout_.lineBox(line.maxY());
    }
    for (; lines < 0; ++lines) {
        if (line.y <= 0)
            return 0;
        line = layout_.lineBox(line.y - 0.5);
    }
    // Aims at the middle of the target line, at the x the caret started from.
    return layout_.indexAtPoint({caret.x, line.y + line.height / 2}, &upstream);
}

bool TextView::keyPressed(const KeyPress& press) {
    if (!textInputKeyPressed(*this, core_, traits(), press))
        return ScrollView::keyPressed(press);
    scrollRangeToVisible(core_.selectedRange());
    return true;
}

void TextView::cut() {
    cutSelection(core_, traits());
}

void TextView::copy() {
    copySelection(core_, traits());
}

void TextView::paste() {
    pasteText(core_, traits());
}

void TextView::selectAll() {
    core_.selectAll();
}

std::vector<EditMenuItem> TextView::editMenuItems() {
    // Qualified because this method's own name hides the free function.
    return pf::ui::editMenuItems(core_, traits());
}

void TextView::touchesBegan(const TouchSet& touches, const Event& event) {
    // Only a view already editing selects with the press; the first tap gives it focus.
    pressing_ = editable_ && isFirstResponder();
    if (!pressing_) {
        ScrollView::touchesBegan(touches, event);
        return;
    }
    const auto& touch = *touches.front();
    bool upstream = false;
    const size_t index = indexAt(touch.locationInView(this), upstream);
    core_.selectAt(index, touch.tapCount, false, upstream);
}

void TextView::touchesMoved(const TouchSet& touches, const Event& event) {
    // The choice made when the touch began holds for the whole gesture.
    if (!pressing_) {
        ScrollView::touchesMoved(touches, event);
        return;
    }
    bool upstream = false;
    const size_t index = indexAt(touches.front()->locationInView(this), upstream);
    core_.dragTo(index, upstream);
}

void TextView::touchesEnded(const TouchSet& touches, const Event&) {
    // The selection was already made as the press began and moved, so the end only clears the
    // flag.
    if (pressing_) {
        pressing_ = false;
        return;
    }
    if (!editable_)
        return;
    // The tap that gives focus also places the caret, unless the view or its delegate refuses
    // focus.
    if (!isFirstResponder() && !becomeFirstResponder())
        return;
    bool upstream = false;
    const size_t index = indexAt(touches.front()->locationInView(this), upstream);
    core_.selectAt(index, 1, false, upstream);
}

}  // namespace pf::ui
