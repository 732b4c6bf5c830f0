// BKLabel: a one-line label whose text is centred on its frame even where the frame is lower
// than the line, as the kit's 10-point captions in 10-point-high frames are; nothing of the
// line is cut.
#pragma once

#include "platform/ui/Label.h"

class BKLabel : public pf::ui::Label {
  public:
    using Label::Label;
    void drawRect(const pf::Rect& rect) override;
};
