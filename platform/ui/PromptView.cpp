// The prompt screen's bar and text, laid out for its size.
#include "platform/ui/PromptView.h"

namespace pf::ui {

namespace {
// Builds a view with a one-item navigation bar above a wrapped label, both placed by
// layoutSubviews, which uses them unchecked and so is first called once the constructor has made
// them.
constexpr double kPromptMargin = 20;
}

PromptView::PromptView(const Rect& frame, std::shared_ptr<NavigationItem> item,
                       const std::string& text)
    : View(frame) {
    setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    setBackgroundColor(Color::white(0.96));
    bar_ = std::make_shared<NavigationBar>(Rect{0, 0, frame.width, NavigationBar::kHeight});
    bar_->setItems({std::move(item)}, false);
    addSubview(bar_);
    label_ = std::make_shared<Label>();
    label_->setNumberOfLines(0);
    label_->setFont(Font::systemFontOfSize(15));
    label_->setTextColor(Color::white(0.3));
    label_->setBackgroundColor(Color::clear());
    label_->setText(text);
    addSubview(label_);
    layoutSubviews();
}

void PromptView::layoutSubviews() {
    Rect b = bounds();
    bar_->setFrame({0, 0, b.width, NavigationBar::kHeight});
    // A 320-point view leaves 280 for the text; a 30-point one gives 0 rather than -10.
    double width = std::max(0.0, b.width - 2 * kPromptMargin);
    // The large height lets the text wrap freely, and the measured height sizes the label.
    Size size = sizeWithFont(label_->text(), label_->font(), {width, 10000});
    label_->setFrame({kPromptMargin, NavigationBar::kHeight + kPromptMargin, width, size.height});
}

}  // namespace pf::ui
