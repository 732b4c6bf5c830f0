// Private to platform/ui: the desktop's key events and edit menu in the interface's terms.
#pragma once

#include "platform/ui/KeyPress.h"

class QKeyEvent;
class QPoint;
class QWidget;

namespace pf::ui {

KeyPress keyPressFromQt(const QKeyEvent& event);
// Shows the first responder's edit menu (Cut, Copy, Paste, Select All) at `at` in `over`
// without waiting for a choice; false when the first responder has none.
bool showEditMenu(QWidget& over, const QPoint& at);

}  // namespace pf::ui
