// One tag chip of the tag lists: a stretchable rounded background, a small centred title with a
// white shadow that goes when the chip is highlighted or selected.
#pragma once

#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/EdgeInsets.h"

class TagChipButton : public pf::ui::Button {
  public:
    struct Style {
        double fontSize;
        const char* background;
        const char* selectedBackground;
        pf::ui::EdgeInsets capInsets;
        pf::ui::EdgeInsets titleInsets;
    };
    // The editable list's chips and the read-only list's.
    static const Style& editStyle();
    static const Style& readStyle();

    TagChipButton(const pf::Rect& frame, const std::string& title, const Style& style);

    void setHighlighted(bool highlighted) override;
    void setSelected(bool selected) override;

  private:
    void updateShadow();
};
