/*
 * Builds a chip's whole look in the constructor from one of two Style records, then leaves just
 * the title's shadow to follow the state. Both state setters pass the flag to Button first and end
 * in updateShadow(), which reads the flags back from the base class. The class keeps no state of
 * its own.
 */
#include "screens/entry/TagChipButton.h"

#include "platform/ui/Image.h"

using pf::ui::Color;

namespace {

std::shared_ptr<const pf::ui::Image> chipBackground(const char* name,
                                                    const pf::ui::EdgeInsets& caps) {
    // The caps keep the rounded ends unstretched while the middle grows with the chip. With no
    // image the result is null, and the chip gets a null background.
    auto image = pf::ui::Image::imageNamed(name);
    return image ? image->resizableImage(caps) : nullptr;
}

}  // namespace

const TagChipButton::Style& TagChipButton::editStyle() {
    static const Style style{12, "edit-tags-bg.png", "edit-tags-bg-selected.png",
                             pf::ui::EdgeInsets{12, 15, 12, 15}, pf::ui::EdgeInsets{0, 0, 0, 0}};
    return style;
}

const TagChipButton::Style& TagChipButton::readStyle() {
    static const Style style{10, "read-tags-bg.png", "read-tags-bg-selected.png",
                             pf::ui::EdgeInsets{10, 15, 10, 15}, pf::ui::EdgeInsets{1, 0, 0, 0}};
    return style;
}

TagChipButton::TagChipButton(const pf::Rect& frame, const std::string& title, const Style& style)
    : Button(frame, pf::ui::ButtonType::Custom) {
    titleLabel().setFont(pf::ui::Font::fontWithName("HelveticaNeue", style.fontSize));
    titleLabel().setTextAlignment(pf::ui::TextAlignment::Center);
    titleLabel().setShadowOffset({0, 1});
    setTitleEdgeInsets(style.titleInsets);
    setTitle(title);
    setTitleColor(Color::rgba(84 / 255.0, 95 / 255.0, 103 / 255.0));
    setTitleColor(Color::whiteColor(), pf::ui::kControlStateHighlighted);
    setTitleColor(Color::whiteColor(), pf::ui::kControlStateSelected);
    auto normal = chipBackground(style.background, style.capInsets);
    auto selected = chipBackground(style.selectedBackground, style.capInsets);
    setBackgroundImage(normal);
    setBackgroundImage(selected, pf::ui::kControlStateHighlighted);
    setBackgroundImage(selected, pf::ui::kControlStateSelected);
    // Neither setter has run yet, so the first shadow colour is set here.
    updateShadow();
}

void TagChipButton::setHighlighted(bool highlighted) {
    Button::setHighlighted(highlighted);
    updateShadow();
}

void TagChipButton::setSelected(bool selected) {
    Button::setSelected(selected);
    updateShadow();
}

void TagChipButton::updateShadow() {
    // Either flag is enough: a selected chip whose touch ends stays without the white shadow,
    // which suits the dark title and not the white one.
    titleLabel().setShadowColor(isHighlighted() || isSelected() ? Color::clear()
                                                                : Color::whiteColor());
}
