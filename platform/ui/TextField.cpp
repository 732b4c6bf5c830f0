// Text fields: delegate calls and control events around edits and focus, drawing.
#include "platform/ui/TextField.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/CaretBlink.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextInputFocus.h"

namespace pf::ui {

namespace {
// The margin at both ends of a bordered field, and also the gap between the clear button and the
// field's right edge.
constexpr double kInset = 7;
constexpr double kClearButtonSize = 19;
constexpr double kLeftViewInset = 6;
}  // namespace

TextField::TextField(const Rect& frame) : Control(frame) {
    setOpaque(false);
    relayout();
}

// Bypasses the field's own resignFirstResponder(), so a field destroyed while editing asks its
// delegate nothing and sends no end-of-editing events; only the focus itself is released.
TextField::~TextField() {
    if (isFirstResponder()) {
        Responder::resignFirstResponder();
        textInputResigned();
    }
}

// Turns line feeds into spaces to keep the text on one line. The core makes no host call for this,
// so the layout is refreshed here, and neither the delegate nor the editing-changed event hears of
// it.
void TextField::setText(const std::string& text) {
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    core_.setText(line);
    relayout();
}

void TextField::setSelectedRange(Range range) {
    core_.setSelectedRange(range);
    relayout();
}

void TextField::setPlaceholder(std::string placeholder) {
    placeholder_ = std::move(placeholder);
    setNeedsDisplay();
}

void TextField::setFont(const Font& font) {
    font_ = font;
    relayout();
}

void TextField::setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle style) {
    borderStyle_ = style;
    setNeedsDisplay();
}

void TextField::setLeftView(std::shared_ptr<View> view) {
    // Setting the same view again must stop here, or it would be removed and added back for
    // nothing.
    if (leftView_ == view)
        return;
    if (leftView_)
        leftView_->removeFromSuperview();
    leftView_ = std::move(view);
    if (leftView_)
        addSubview(leftView_);
    setNeedsLayout();
    // The text starts after the view, so a new view moves the text rectangle and may change the
    // scroll as well.
    relayout();
}

void TextField::setBackground(std::shared_ptr<const Image> image) {
    background_ = std::move(image);
    setNeedsDisplay();
}

void TextField::layoutSubviews() {
    if (!leftView_)
        return;
    const Rect& b = bounds();
    const Rect& own = leftView_->frame();
    // Rounding down keeps the offset whole: a view 20 high in a field 31 high sits 5 down, not
    // 5.5. The view's own size is left as it is.
    leftView_->setFrame({b.x + kLeftViewInset, b.y + std::floor((b.height - own.height) / 2),
                         own.width, own.height});
}

bool TextField::clearButtonShown() const {
    // Empty text hides the button in every mode, even Always. Marked text does not count, as
    // units() holds only what is committed.
    if (core_.units().empty())
        return false;
    switch (clearButtonMode) {
        case TextFieldViewMode::Always:
            return true;
        case TextFieldViewMode::WhileEditing:
            return isEditing();
        case TextFieldViewMode::UnlessEditing:
            return !isEditing();
        case TextFieldViewMode::Never:
            break;
    }
    return false;
}

Rect TextField::clearButtonRect() const {
    // The empty rectangle also makes the hit tests in the touch methods fail, since no point is
    // both at or past its left edge and before its right one.
    if (!clearButtonShown())
        return {};
    const Rect& b = bounds();
    return {b.maxX() - kInset - kClearButtonSize, b.y + (b.height - kClearButtonSize) / 2,
            kClearButtonSize, kClearButtonSize};
}

Rect TextField::textRect() const {
    const Rect& b = bounds();
    double inset = borderStyle_ == TextBorderStyle::None ? 0 : kInset;
    // With a rounded border, no left view and the button shown, a field 200 wide gives the text
    // 200 - 7 - 7 - 26 = 160. A left view 20 wide moves the start to 30 and leaves 137.
    double right = clearButtonShown() ? kClearButtonSize + kInset : 0;
    double left = inset;
    if (leftView_)
        left = kLeftViewInset + leftView_->frame().width + 4;
    double h = std::ceil(font_.lineHeight());
    return {b.x + left, b.y + std::floor((b.height - h) / 2),
            std::max(0.0, b.width - left - inset - right), h};
}

void TextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    relayout();
}

// Rebuilds the layout from the core and then corrects the scroll. Anything that changes the text,
// selection, font, focus or text rectangle has to end up here, or drawing and hit testing would
// use stale positions.
void TextField::relayout() {
    // One bullet a unit, so that indices in the layout stay those of the text.
    std::u16string shown =
        secure_ ? std::u16string(core_.units().size(), u'\u2022') : core_.units();
    layout_.update(shown, font_, 0, false, core_.selectedRange().location, core_.markedText());
    // Keep the caret inside the text rectangle.
    Rect area = textRect();
    Rect caret = layout_.caretRect(core_.selectedRange().location);
    // Scrolls just far enough, leaving 2 units for the caret itself: with the caret at 250 in an
    // area 160 wide, scroll_ becomes 92 and the caret shows at 158.
    if (caret.x - scroll_ > area.width - 2)
        scroll_ = caret.x - area.width + 2;
    if (caret.x - scroll_ < 0)
        scroll_ = caret.x;
    // After a deletion this pulls the text back so that no needless gap stays at the right. The
    // outer max comes last because the upper limit is negative when the text is shorter than the
    // area.
    scroll_ = std::max(0.0, std::min(scroll_, layout_.size().width - area.width + 2));
    setNeedsDisplay();
}

// Converts from layout to field coordinates by adding the text origin and taking off the scroll;
// indexAt() does the reverse horizontally.
Rect TextField::caretRectForPosition(size_t index) {
    Rect area = textRect();
    Rect r = layout_.caretRect(index);
    return {area.x + r.x - scroll_, area.y + r.y, r.width, r.height};
}

void TextField::drawRect(const Rect&) {
    GraphicsContext* c = currentContext();
    if (!c)
        return;
    const Rect& b = bounds();
    if (background_) {
        background_->drawInRect(*c, b);
    } else if (borderStyle_ == TextBorderStyle::RoundedRect) {
        c->setFillColor(Color::whiteColor());
        c->beginPath();
        c->addPath(BezierPath::roundedRect(b.insetBy(0.5, 0.5), 6));
        c->fillPath();
        c->setStrokeColor(Color::white(0.6));
        c->setLineWidth(1);
        c->beginPath();
        c->addPath(BezierPath::roundedRect(b.insetBy(0.5, 0.5), 6));
        c->strokePath();
    } else if (borderStyle_ != TextBorderStyle::None) {
        // Half a unit of inset keeps the one-unit stroke wholly within the bounds.
        c->setStrokeColor(Color::white(0.3));
        c->setLineWidth(1);
        c->strokeRect(b.insetBy(0.5, 0.5));
    }
    Rect area = textRect();
    // A composition in progress hides the placeholder too, although the text itself is still
    // empty.
    if (core_.units().empty() && core_.markedText().empty() && !placeholder_.empty()) {
        c->setFillColor(Color::white(0.7));
        c->drawText(placeholder_, area, font_, TextAlignment::Left, LineBreakMode::TailTruncation);
    }
    c->saveGState();
    // Scrolled text is cut off at the sides of the text rectangle, so it cannot run under the left
    // view or the clear button; vertically the whole field stays open.
    c->clipToRect({area.x, b.y, area.width, b.height});
    bool caret = isEditing() &&
                 CaretBlink::shown(*this, caretRectForPosition(core_.selectedRange().location));
    layout_.draw(*c, {area.x - scroll_, area.y}, textColor_, core_.selectedRange(), caret);
    c->restoreGState();
    if (clearButtonShown()) {
        Rect cb = clearButtonRect();
        c->setFillColor(Color::white(0.7));
        c->fillEllipseInRect(cb);
        c->setStrokeColor(Color::whiteColor());
        c->setLineWidth(2);
        c->beginPath();
        c->moveTo(cb.x + 6, cb.y + 6);
        c->addLineTo(cb.maxX() - 6, cb.maxY() - 6);
        c->moveTo(cb.maxX() - 6, cb.y + 6);
        c->addLineTo(cb.x + 6, cb.maxY() - 6);
        c->strokePath();
    }
}

// Asks the delegate before taking focus, and reports the beginning only once focus is really held.
// A field that already has it returns true without any delegate call.
bool TextField::becomeFirstResponder() {
    if (isFirstResponder())
        return true;
    if (!isEnabled() || (delegate_ && !delegate_->textFieldShouldBeginEditing(*this)))
        return false;
    if (!becomeTextInputResponder([this] { return Responder::becomeFirstResponder(); }))
        return false;
    // Focus can show or hide the clear button, which changes the text's width, so this comes
    // before the delegate is told.
    relayout();
    if (delegate_)
        delegate_->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(kControlEventEditingDidBegin);
    return true;
}

// A refusal by the delegate leaves focus and composition untouched. Otherwise the composition is
// committed first, while the field is still editing, so any change event it causes comes before
// the end-of-editing ones.
bool TextField::resignFirstResponder() {
    if (!isFirstResponder())
        return true;
    if (delegate_ && !delegate_->textFieldShouldEndEditing(*this))
        return false;
    if (!core_.markedText().empty())  // a composition in progress is kept, not lost
        core_.insertText(core_.markedText());
    Responder::resignFirstResponder();
    textInputResigned();
    relayout();
    if (delegate_)
        delegate_->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(kControlEventEditingDidEnd);
    return true;
}

void TextField::insertText(const std::string& text) {
    // Only a break on its own is the return key, and it inserts nothing. Longer text keeps its
    // content with line feeds as spaces: "a\nb" goes in as "a b".
    if (text == "\n" || text == "\r") {
        if (!delegate_ || delegate_->textFieldShouldReturn(*this))
            sendActionsForControlEvents(kControlEventEditingDidEndOnExit);
        return;
    }
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    core_.insertText(line);
}

void TextField::deleteBackward() {
    core_.deleteBackward();
}

void TextField::applyInputMethod(const std::string& commit, const std::string& preedit,
                                 long replaceFrom, size_t replaceLength) {
    core_.applyInputMethod(commit, preedit, replaceFrom, replaceLength);
}

void TextField::clear() {
    if (delegate_ && !delegate_->textFieldShouldClear(*this))
        return;
    core_.setText("");
    // setText() on the core tells the host nothing, so the change is announced by hand. The
    // delegate has been asked about clearing, not about a character change.
    textDidChange();
}

bool TextField::shouldChangeText(Range range, const std::string& replacement) {
    return !delegate_ || delegate_->shouldChangeCharactersInRange(*this, range, replacement);
}

void TextField::selectionDidChange() {
    relayout();
}

// The layout is brought up to date first, so that handlers of the event and the notification can
// ask for caret positions in the new text.
void TextField::textDidChange() {
    relayout();
    sendActionsForControlEvents(kControlEventEditingChanged);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
}

void TextField::markedTextDidChange() {
    relayout();
}

size_t TextField::indexAt(Point p) const {
    Rect area = textRect();
    // With a single line the height of the point does not matter, so a touch above or below the
    // text still finds an index.
    return layout_.indexAtPoint({p.x - area.x + scroll_, 0});
}

bool TextField::keyPressed(const KeyPress& press) {
    // The text commands see the key first; the control gets only what they leave unhandled.
    return textInputKeyPressed(*this, core_, traits(), press) || Control::keyPressed(press);
}

void TextField::cut() {
    cutSelection(core_, traits());
}

void TextField::copy() {
    copySelection(core_, traits());
}

void TextField::paste() {
    pasteText(core_, traits());
}

void TextField::selectAll() {
    core_.selectAll();
}

std::vector<EditMenuItem> TextField::editMenuItems() {
    // The qualified name is needed: unqualified, it would find this member, which takes no
    // arguments.
    return pf::ui::editMenuItems(core_, traits());
}

void TextField::touchesBegan(const TouchSet& touches, const Event& event) {
    Control::touchesBegan(touches, event);
    const auto& touch = *touches.front();
    Point p = touch.locationInView(this);
    Rect cb = clearButtonRect();
    bool onClear = p.x >= cb.x && p.x < cb.maxX() && p.y >= cb.y && p.y < cb.maxY();
    // Only a field already editing selects with the press; the first tap gives it focus.
    pressing_ = isFirstResponder() && !onClear;
    // The tap count selects by character, word or paragraph, and the place pressed is what
    // touchesMoved() then extends from.
    if (pressing_)
        core_.selectAt(indexAt(p), touch.tapCount);
}

void TextField::touchesMoved(const TouchSet& touches, const Event& event) {
    Control::touchesMoved(touches, event);
    if (pressing_)
        core_.dragTo(indexAt(touches.front()->locationInView(this)));
}

void TextField::touchesEnded(const TouchSet& touches, const Event& event) {
    // The selection was already made by the press and drag. Going on would collapse it to a caret
    // at the release point.
    if (pressing_) {
        pressing_ = false;
        Control::touchesEnded(touches, event);
        return;
    }
    Point p = touches.front()->locationInView(this);
    // Tested before focus is taken, because focus can change whether the button is shown. In
    // UnlessEditing mode the button goes away on focus, yet the tap on it still clears.
    Rect cb = clearButtonRect();
    bool onClear = p.x >= cb.x && p.x < cb.maxX() && p.y >= cb.y && p.y < cb.maxY();
    Control::touchesEnded(touches, event);
    if (!isFirstResponder() && !becomeFirstResponder())
        return;
    if (onClear) {
        clear();
        return;
    }
    // The index is looked up only now, as becoming first responder may have changed the text
    // rectangle and scroll.
    core_.setSelectedRange({indexAt(p), 0});
    relayout();
}

}  // namespace pf::ui
