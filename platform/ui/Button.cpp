// Button state lookup, layout of image and title, and the background.
#include "platform/ui/Button.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"

namespace pf::ui {

// Builds a button from a label and an image view and keeps both matched to the control state.
// Titles, title colours, images and background images sit in maps keyed by state bits, and lookup
// picks the entry for the current state. The setters here and the state changes end in refresh,
// which pushes the chosen title, colour and image into the two subviews and asks for layout and
// drawing. layoutSubviews then centres image and title as one group, while drawRect paints just
// the background.
Button::Button(const Rect& frame, ButtonType type)
    : Control(frame),
      type_(type),
      titleLabel_(std::make_shared<Label>()),
      imageView_(std::make_shared<ImageView>()) {
    // Parts of the bounds can stay unpainted, such as the corners of the rounded shape or a custom
    // button without a background image.
    setOpaque(false);
    titleLabel_->setFont(Font::boldSystemFontOfSize(15));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleColors_[kControlStateNormal] =
        type == ButtonType::RoundedRect ? Color::rgba(0.196, 0.310, 0.522) : Color::whiteColor();
    titleColors_[kControlStateHighlighted] = Color::whiteColor();
    addSubview(imageView_);
    addSubview(titleLabel_);
}

// Tries the exact combination first, then the single bits in the order highlighted, selected,
// disabled, then normal. With entries for 0 and 4, state 5 (highlighted and selected) misses 5 and
// 1 and returns the entry for 4.
template <typename T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& table, unsigned state) {
    if (auto it = table.find(state); it != table.end())
        return it->second;
    // Highlighted-and-selected falls back to the single states before normal.
    for (unsigned bit : {kControlStateHighlighted, kControlStateSelected, kControlStateDisabled}) {
        if ((state & bit) && table.count(bit))
            return table.at(bit);
    }
    if (auto it = table.find(kControlStateNormal); it != table.end())
        return it->second;
    // Nothing set even for normal: the caller supplies its own default, such as an empty title, a
    // null image or white.
    return std::nullopt;
}

void Button::setTitle(const std::string& title, unsigned s) {
    titles_[s] = title;
    refresh();
}
void Button::setTitleColor(const Color& color, unsigned s) {
    titleColors_[s] = color;
    refresh();
}
void Button::setImage(std::shared_ptr<const Image> image, unsigned s) {
    images_[s] = std::move(image);
    refresh();
}
void Button::setBackgroundImage(std::shared_ptr<const Image> image, unsigned s) {
    backgrounds_[s] = std::move(image);
    refresh();
}

std::string Button::currentTitle() const {
    return lookup(titles_, state()).value_or("");
}
std::shared_ptr<const Image> Button::currentImage() const {
    return lookup(images_, state()).value_or(nullptr);
}
std::shared_ptr<const Image> Button::currentBackgroundImage() const {
    return lookup(backgrounds_, state()).value_or(nullptr);
}

// Takes the table as a parameter so that image and background are judged separately: one can have
// a disabled version while the other is faded.
bool Button::dimsWhenDisabled(const std::map<unsigned, std::shared_ptr<const Image>>& table) const {
    return !isEnabled() && adjustsImageWhenDisabled_ && !table.count(kControlStateDisabled);
}

// Must run after a change to the tables, the tint or the state, because the subviews hold copies
// of the result and do not look it up themselves.
void Button::refresh() {
    titleLabel_->setText(currentTitle());
    Color title =
        tint_ ? Color::whiteColor() : lookup(titleColors_, state()).value_or(Color::whiteColor());
    // A disabled button without a colour of its own for the state shows its title faded.
    if (!isEnabled() && (tint_ || !titleColors_.count(kControlStateDisabled)))
        title = title.withAlpha(title.alpha * kDisabledAlpha);
    titleLabel_->setTextColor(title);
    imageView_->setImage(currentImage());
    // Without an image of its own for the state, a pressed image is drawn darker and a
    // disabled one fainter.
    bool dim = isHighlighted() && adjustsImage_ && !images_.count(kControlStateHighlighted);
    // Pressed wins over disabled: a button that is both, with just a normal image, gets 0.6 and
    // not 0.4.
    imageView_->setAlpha(dim ? 0.6 : dimsWhenDisabled(images_) ? kDisabledAlpha : 1);
    // A new title or image can have another size, so the centring has to be worked out again.
    setNeedsLayout();
    setNeedsDisplay();
}

void Button::setTintColor(std::optional<Color> color) {
    tint_ = std::move(color);
    refresh();
}

// The base class stores the flag first, since refresh reads it back through state(). The two
// setters below depend on the same order.
void Button::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    refresh();
}
void Button::setSelected(bool selected) {
    Control::setSelected(selected);
    refresh();
}
void Button::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    refresh();
}

// The image keeps its full width and the title gets what is left, never less than zero. In a
// content width of 100, a 20 wide image and a 50 wide title make 70, so the image starts 15 in and
// the title 35 in. Title and image insets are applied last and shift or shrink the frames without
// moving the other one.
void Button::layoutSubviews() {
    Rect content = contentInsets_.inset(bounds());
    Size imageSize = sizeOf(currentImage());
    Size titleSize = titleLabel_->sizeThatFits({content.width - imageSize.width, content.height});
    titleSize.width = std::min(titleSize.width, std::max(0.0, content.width - imageSize.width));
    double total = imageSize.width + titleSize.width;
    double x = content.x + (content.width - total) / 2;
    imageView_->setFrame(imageInsets_.inset({x, content.y + (content.height - imageSize.height) / 2,
                                             imageSize.width, imageSize.height}));
    titleLabel_->setFrame(titleInsets_.inset({x + imageSize.width,
                                              content.y + (content.height - titleSize.height) / 2,
                                              titleSize.width, titleSize.height}));
}

// Measures the title against a practically unlimited size. A 60 by 18 title, a 20 by 20 image and
// content insets of 10 at the sides and 5 above and below give 100 by 30; a 120 by 25 background
// raises that to 120 by 30.
Size Button::sizeThatFits(Size) const {
    Size title = titleLabel_->sizeThatFits({1e6, 1e6});
    Size image = sizeOf(currentImage());
    Size background = sizeOf(currentBackgroundImage());
    double width = title.width + image.width + contentInsets_.left + contentInsets_.right;
    double height =
        std::max(title.height, image.height) + contentInsets_.top + contentInsets_.bottom;
    return {std::max(width, background.width), std::max(height, background.height)};
}

void Button::drawRect(const Rect&) {
    GraphicsContext* context = currentContext();
    if (!context)
        return;
    // A background image replaces the rounded shape, so the tint then has no effect on the
    // background.
    if (auto background = currentBackgroundImage()) {
        bool faded = dimsWhenDisabled(backgrounds_);
        if (faded) {
            // The alpha is confined to the background image by the saved state; the restore below
            // has to use the same condition.
            context->saveGState();
            context->setAlpha(kDisabledAlpha);
        }
        background->drawInRect(*context, bounds());
        if (faded)
            context->restoreGState();
    } else if (type_ == ButtonType::RoundedRect) {
        auto shape = BezierPath::roundedRect(bounds().insetBy(0.5, 0.5), 8);
        Color fill = tint_.value_or(Color::whiteColor());
        if (isHighlighted())
            fill = tint_ ? Color::rgba(tint_->red * 0.7, tint_->green * 0.7, tint_->blue * 0.7)
                         : Color::rgba(0.2, 0.4, 0.9);
        context->setFillColor(fill);
        context->addPath(shape);
        context->fillPath();
        context->setStrokeColor(Color::white(0.6));
        context->addPath(shape);
        context->strokePath();
    }
}

}  // namespace pf::ui
