/*
 * Lays out two buttons side by side, each drawing its icon and title from the left. The
 * constructor builds and styles them; layoutSubviews() halves the width between them, and
 * LeftAlignedButton places the contents inside each half. The images follow the buttons' selected
 * state, which the code here does not change, so the owner has to handle the taps.
 */
#include "screens/entry/TagSortView.h"

#include <algorithm>

#include "platform/ui/Image.h"

using pf::ui::Image;

namespace {

constexpr pf::ui::EdgeInsets kImageInsets{1, 20, 0, 0}, kTitleInsets{1, 28, 0, 0};

// A button whose image and title start at its left edge instead of its centre.
class LeftAlignedButton : public pf::ui::Button {
  public:
    LeftAlignedButton() : Button(pf::Rect{}, pf::ui::ButtonType::Custom) {}
    // The insets move the image and the title from the left edge; the title keeps its width.
    void layoutSubviews() override {
        // The base layout goes first so that the frames set below are the ones that stand.
        Button::layoutSubviews();
        pf::Rect b = bounds();
        pf::Size size = currentImage() ? currentImage()->size() : pf::Size{};
        pf::Rect image{kImageInsets.left, (b.height - size.height) / 2 + kImageInsets.top,
                       size.width, size.height};
        imageView().setFrame(image);
        pf::Size title = titleLabel().sizeThatFits({b.width, b.height});
        // With an image 16 wide, the image covers 20 to 36 and the title starts at 44. A button
        // 160 wide then leaves the title at most 116, and one narrower than 44 gives it 0 instead
        // of a negative width. With no image the title starts at 28.
        double x = image.width + kTitleInsets.left;
        titleLabel().setFrame({x, (b.height - title.height) / 2 + kTitleInsets.top,
                               std::max(0.0, std::min(title.width, b.width - x)), title.height});
    }
};

}  // namespace

TagSortView::TagSortView(const pf::Rect& frame) : View(frame) {
    background_ = std::make_shared<pf::ui::ImageView>(Image::imageNamed("tags-toggle-bg.png"));
    background_->setFrame(bounds());
    background_->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    addSubview(background_);

    alphaButton_ = std::make_shared<LeftAlignedButton>();
    freqButton_ = std::make_shared<LeftAlignedButton>();
    configureButton(*alphaButton_);
    configureButton(*freqButton_);
    alphaButton_->setTitle("Alphabetical");
    alphaButton_->setImage(Image::imageNamed("tags-sort-alpha.png"));
    alphaButton_->setImage(Image::imageNamed("tags-sort-alpha-active.png"),
                           pf::ui::kControlStateSelected);
    freqButton_->setTitle("Most Used");
    freqButton_->setImage(Image::imageNamed("tags-sort-numerical.png"));
    freqButton_->setImage(Image::imageNamed("tags-sort-numerical-active.png"),
                          pf::ui::kControlStateSelected);
    addSubview(alphaButton_);
    addSubview(freqButton_);
    // The buttons were made with empty frames; this places them without waiting for a layout pass.
    layoutSubviews();
}

void TagSortView::configureButton(pf::ui::Button& button) {
    button.setTitleColor(pf::ui::Color::rgba(176 / 255.0, 176 / 255.0, 176 / 255.0));
    button.titleLabel().setFont(pf::ui::Font::fontWithName("HelveticaNeue", 14));
    // Content aligned left: the buttons are made as LeftAlignedButton.
    button.setImageEdgeInsets(kImageInsets);
    button.setTitleEdgeInsets(kTitleInsets);
}

void TagSortView::layoutSubviews() {
    pf::Rect b = bounds();
    alphaButton_->setFrame({0, 0, b.width / 2, b.height});
    freqButton_->setFrame({b.width / 2, 0, b.width / 2, b.height});
}
