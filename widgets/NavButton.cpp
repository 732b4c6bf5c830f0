// The bar button's width rule, background choice and single target-action.
#include "widgets/NavButton.h"

#include <algorithm>

using namespace pf::ui;

namespace {
Font captionFont() {
    static const Font font = Font::fontWithName("HelveticaNeue-Bold", 12);
    return font;
}
}  // namespace

NavButton::NavButton(const pf::Rect& frame)
    : View(frame), btn_(std::make_shared<Button>(pf::Rect{}, ButtonType::Custom)) {
    setOpaque(false);
    btn_->titleLabel().setFont(captionFont());
    // A caption longer than the widest button ends in "…" rather than being cut at both ends.
    btn_->titleLabel().setLineBreakMode(LineBreakMode::TailTruncation);
    btn_->setClipsToBounds(true);
    addSubview(btn_);
    setTitle("Done");
    setIsBack(false);
}

std::shared_ptr<NavButton> NavButton::createNavButton() {
    return std::make_shared<NavButton>();
}

std::shared_ptr<NavButton> NavButton::createNavButtonForNavItem(NavigationItem& item,
                                                                bool onLeftSide) {
    auto button = createNavButton();
    auto barItem = BarButtonItem::withCustomView(button);
    if (onLeftSide)
        item.setLeftBarButtonItem(barItem, false);
    else
        item.setRightBarButtonItem(barItem, false);
    return button;
}

void NavButton::setTitle(const std::string& title) {
    title_ = title;
    btn_->setTitle(title_);
    btn_->setImage(nullptr);
    updateButtonFrame();
}

void NavButton::setImage(std::shared_ptr<const Image> image) {
    image_ = std::move(image);
    btn_->setImage(image_);
    btn_->setTitle("");
    updateButtonFrame();
}

void NavButton::setIsBack(bool value) {
    isBack_ = value;
    // The caption keeps clear of the rounded ends and of the back arrow's slanted edge (the
    // artwork's point reaches the full height 12 points in). A caption that fits stays about
    // where it was, centred in the button; a cut one ends in its "…" inside these bounds.
    btn_->setContentEdgeInsets({0, isBack_ ? kBackArrowWidth : kEndInset, 0, kEndInset});
    updateBackgroundImage();
}

void NavButton::setIsLight(bool value) {
    isLight_ = value;
    updateBackgroundImage();
}

void NavButton::setIsFeatured(bool value) {
    isFeatured_ = value;
    updateBackgroundImage();
}

void NavButton::setMinWidth(double value) {
    minWidth_ = value;
    updateButtonFrame();
}

void NavButton::setBtnTarget(const void* target) {
    btnTarget_ = target;
    updateButtonTarget();
}

void NavButton::setBtnAction(Action action, const void* actionId) {
    // Only a different action counts as a change.
    if (actionId && actionId == btnActionId_)
        return;
    btnAction_ = std::move(action);
    btnActionId_ = actionId;
    updateButtonTarget();
}

void NavButton::updateButtonFrame() {
    if (!btn_)
        return;
    // The image wins even when the title was set after it.
    double content = image_            ? image_->size().width
                     : !title_.empty() ? sizeWithFont(title_, captionFont()).width
                                       : 0;
    double width = content + kPadding;
    if (width < minWidth_)
        width = minWidth_;
    if (width > kMaxWidth)
        width = kMaxWidth;
    btn_->setFrame({0, 0, width, kHeight});
    pf::Rect f = frame();
    setFrame({f.x, f.y, width, kHeight});
    // The bar holding the button places it again for its new width.
    if (superview())
        superview()->setNeedsLayout();
}

std::string NavButton::backgroundImageName() const {
    if (isBack_)
        return isLight_ ? "nav-bar-button-white-back.png" : "nav-bar-button-dark-back.png";
    if (isFeatured_)
        return "nav-bar-button-blue.png";
    return isLight_ ? "nav-bar-button-white.png" : "nav-bar-button-dark.png";
}

void NavButton::updateBackgroundImage() {
    auto image = Image::imageNamed(backgroundImageName());
    btn_->setBackgroundImage(image ? image->stretchableImage(20, isBack_ ? 17 : 10) : nullptr);
    btn_->setTitleColor(Color::rgba(1, 1, 1, 1));
}

void NavButton::updateButtonTarget() {
    if (!btn_ || !btnTarget_ || !btnAction_)
        return;
    btn_->removeTarget(nullptr, kControlEventTouchUpInside);
    btn_->addTarget(
        btnTarget_, [action = btnAction_](Control&, unsigned) { action(); },
        kControlEventTouchUpInside);
}
