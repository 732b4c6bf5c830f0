// The tile's large day of the month. Qt draws glyphs above 64 device pixels as outlines, which
// at scale 2 made this label alone cost about a millisecond per tile and frame. The label is
// drawn once per day, size and scale into a picture that later draws are copies of.
#pragma once

#include "platform/ui/Label.h"

class PhotoGridDateLabel : public pf::ui::Label {
  public:
    void drawRect(const pf::Rect& rect) override;
};
