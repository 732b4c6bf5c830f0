// Private to platform/ui: the blinking caret of the text input being edited in a desktop
// window. It blinks on pf::Clock only while that input draws its caret, and each blink asks for
// the caret's rectangle alone to be painted again.
#pragma once

#include "platform/graphics/Geometry.h"

namespace pf::ui {

class View;

class CaretBlink {
  public:
    // Called by a text input while it draws, with its caret (bounds coordinates): whether the
    // caret shows now. A caret that moved shows at once and blinks again from there.
    static bool shown(View& input, const Rect& caret);

    static constexpr double kInterval = 0.5;
};

}  // namespace pf::ui
