// The alert's box: title, message, text field and buttons side by side (two short ones) or
// stacked.
#include "platform/ui/AlertView.h"

#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Window.h"

namespace pf::ui {

namespace {
// Lays out and paints an alert box and passes its button events to the delegate. show() hands a
// dimmed backdrop to present(), which calls buildButtons() to place the labels, field and buttons
// from top to bottom and to size the box from the total. drawRect() then paints the box and a pill
// behind each button, using the frames set during layout. Taps come back through clicked(),
// willDismiss() and didDismiss().
constexpr double kAlertPad = 12, kAlertButtonHeight = 43, kAlertGap = 8;
}

AlertTextField::AlertTextField(bool secure) : View(Rect{0, 0, 260, 29}), secure_(secure) {
    setOpaque(false);
}

void AlertTextField::setText(std::string text) {
    text_ = std::move(text);
    setNeedsDisplay();
}

// Typed text goes on the end; there is no caret position.
void AlertTextField::insertText(const std::string& text) {
    setText(text_ + text);
}

void AlertTextField::drawRect(const Rect&) {
    GraphicsContext* c = currentContext();
    c->setFillColor(Color::whiteColor());
    c->addPath(BezierPath::roundedRect(bounds().insetBy(0.5, 0.5), 4));
    c->fillPath();
    std::string shown = text_;
    if (secure_) {
        // One bullet per character, not per byte.
        shown.clear();
        // UTF-8 continuation bytes have 10 as their top two bits and are skipped. A two-byte
        // character such as C3 A9 counts once, for C3.
        for (unsigned char ch : text_)
            if ((ch & 0xC0) != 0x80)
                shown += "\u2022";
    }
    c->setFillColor(Color::black());
    c->drawText(shown, bounds().insetBy(6, 5), Font::systemFontOfSize(16));
}

AlertView::AlertView(const std::string& t, const std::string& m, AlertViewDelegate* d,
                     const std::string& cancel, const std::vector<std::string>& others)
    : title(t), message(m), delegate(d) {
    // With an empty cancel title no such button is added, cancelButtonIndex stays -1 and the other
    // buttons start at 0.
    if (!cancel.empty())
        cancelButtonIndex = addButtonWithTitle(cancel);
    for (auto& other : others)
        addButtonWithTitle(other);
}

// With a cancel button at 0 and one other this gives 1; with the cancel button alone it gives -1.
long AlertView::firstOtherButtonIndex() const {
    for (long i = 0; i < numberOfButtons(); ++i) {
        if (i != cancelButtonIndex)
            return i;
    }
    return -1;
}

// Each call makes a new field or none, so typed text is not carried over and a pointer from
// textField() must be fetched again. Set the style before show(), since the field is placed during
// layout.
void AlertView::setAlertViewStyle(AlertViewStyle style) {
    style_ = style;
    field_ = style == AlertViewStyle::Default
                 ? nullptr
                 : std::make_shared<AlertTextField>(style == AlertViewStyle::SecureTextInput);
}

void AlertView::show() {
    auto backdrop = std::make_shared<View>();
    backdrop->setOpaque(false);
    backdrop->setBackgroundColor(Color::white(0, 0.45));
    present(backdrop);
    // This has to follow present(), which is what puts the field into the view tree.
    if (field_)
        field_->becomeFirstResponder();
}

void AlertView::buildButtons() {
    // The labels are made anew for each showing, and the old ones are removed first so that copies
    // do not pile up.
    for (auto* label : {&titleLabel_, &messageLabel_}) {
        if (*label)
            (*label)->removeFromSuperview();
        *label = std::make_shared<Label>();
        (*label)->setTextColor(Color::whiteColor());
        (*label)->setTextAlignment(TextAlignment::Center);
        (*label)->setNumberOfLines(0);
        (*label)->setShadowColor(Color::white(0, 0.5));
        addSubview(*label);
    }
    // y is the running top edge of the next item. The inner width is 284 - 24 = 260, and y starts
    // at 18.
    double inner = kWidth - 2 * kAlertPad, y = kAlertPad + 6;
    titleLabel_->setFont(Font::boldSystemFontOfSize(18));
    titleLabel_->setText(title);
    Size ts = sizeWithFont(title, titleLabel_->font(), {inner, 200});
    titleLabel_->setFrame({kAlertPad, y, inner, ts.height});
    // An empty title or message adds no gap, so the next item moves up.
    y += ts.height + (title.empty() ? 0 : kAlertGap);
    messageLabel_->setFont(Font::systemFontOfSize(16));
    messageLabel_->setText(message);
    Size ms = sizeWithFont(message, messageLabel_->font(), {inner, 400});
    messageLabel_->setFrame({kAlertPad, y, inner, ms.height});
    y += ms.height + (message.empty() ? 0 : kAlertGap + 4);
    if (field_) {
        field_->setFrame({kAlertPad, y, inner, 29});
        addSubview(field_);
        y += 29 + kAlertGap + 4;
    }
    // Half is (260 - 8) / 2 = 126, so a title may be at most 126 - 16 = 110 points wide to sit
    // side by side.
    double half = (inner - kAlertGap) / 2;
    std::vector<std::shared_ptr<Button>> made;
    // Two buttons sit side by side when both titles show whole there; otherwise, and when
    // there are more, they are stacked with the cancel button last.
    bool sideBySide = numberOfButtons() == 2;
    for (long i = 0; i < numberOfButtons(); ++i) {
        made.push_back(makeButton(i));
        // The huge limit yields the title's natural width, uncut and unwrapped. One title that is
        // too wide stacks both buttons.
        const Size title = made.back()->titleLabel().sizeThatFits({1e6, 1e6});
        sideBySide = sideBySide && title.width + 2 * kAlertGap <= half;
    }
    for (long i = 0; i < numberOfButtons(); ++i) {
        const std::shared_ptr<Button>& b = made[size_t(i)];
        // With three buttons and cancel at 0, cancel takes slot 2 while buttons 1 and 2 take slots
        // 0 and 1. Side by side, both share slot 0 and the index sets x, giving 12 and 146.
        long slot = sideBySide               ? 0
                    : cancelButtonIndex < 0  ? i
                    : i == cancelButtonIndex ? numberOfButtons() - 1
                                             : i - (i > cancelButtonIndex ? 1 : 0);
        double x = sideBySide ? kAlertPad + i * (half + kAlertGap) : kAlertPad;
        b->setFrame({x, y + slot * (kAlertButtonHeight + kAlertGap), sideBySide ? half : inner,
                     kAlertButtonHeight});
    }
    long rows = sideBySide ? 1 : numberOfButtons();
    // Each row counts a gap below it, so the last one is taken off again. That leaves 12 + 4 = 16
    // points under the bottom button.
    double height = y + rows * (kAlertButtonHeight + kAlertGap) + kAlertPad - kAlertGap + 4;
    Rect screen = Device::applicationFrame();
    // Rounding down keeps the origin on whole points; a 320-point screen gives x = 18. With a text
    // field the box sits 60 points above the middle.
    setFrame({std::floor((screen.width - kWidth) / 2),
              std::floor(screen.y + (screen.height - height) / 2 - (field_ ? 60 : 0)), kWidth,
              height});
}

void AlertView::drawRect(const Rect&) {
    GraphicsContext* c = currentContext();
    Rect box = bounds().insetBy(2, 2);
    BezierPath shape = BezierPath::roundedRect(box, 10);
    // The saved state confines the shadow to this fill; otherwise the gradient and outlines below
    // would cast it too.
    c->saveGState();
    c->setShadow({0, 4}, 14, Color::white(0, 0.6));
    c->setFillColor(Color::rgba(0.05, 0.11, 0.28, 0.92));
    c->addPath(shape);
    c->fillPath();
    c->restoreGState();
    // The clip keeps the top sheen inside the rounded corners and must be undone before the
    // outline, whose outer half lies beyond the shape.
    c->saveGState();
    c->addPath(shape);
    c->clip();
    c->drawLinearGradient({{Color::white(1, 0.28), Color::white(1, 0.06)}, {0, 1}}, {0, box.y},
                          {0, box.y + 26}, 0);
    c->restoreGState();
    c->setStrokeColor(Color::white(1, 0.85));
    c->setLineWidth(2);
    c->addPath(shape);
    c->strokePath();
    // The pills are drawn by the box in its own coordinates, which are also those of the button
    // frames.
    for (auto& b : buttons_) {
        Rect f = b->frame();
        BezierPath pill = BezierPath::roundedRect(f.insetBy(0.5, 0.5), 6);
        bool cancel = b->tag() == cancelButtonIndex;
        c->saveGState();
        c->addPath(pill);
        c->clip();
        Color top = cancel ? Color::white(1, 0.18) : Color::white(1, 0.32);
        c->drawLinearGradient({{top, Color::white(1, 0.08)}, {0, 1}}, {0, f.y}, {0, f.maxY()}, 0);
        if (b->isHighlighted()) {
            c->setFillColor(Color::white(0, 0.3));
            c->fillRect(f);
        }
        c->restoreGState();
        c->setStrokeColor(Color::white(0, 0.6));
        c->setLineWidth(1);
        c->addPath(pill);
        c->strokePath();
    }
}

void AlertView::clicked(long index) {
    if (delegate)
        delegate->clickedButtonAtIndex(*this, index);
}

void AlertView::willDismiss(long index) {
    // The field gives up first responder before the delegate hears of the dismissal. It stays in
    // field_, so its text can still be read in this call and in didDismiss().
    if (field_ && field_->isFirstResponder())
        field_->resignFirstResponder();
    if (delegate)
        delegate->willDismissWithButtonIndex(*this, index);
}

void AlertView::didDismiss(long index) {
    if (delegate)
        delegate->didDismissWithButtonIndex(*this, index);
}

}  // namespace pf::ui
