// The colours of the selection and the caret, shared by the text field and the text view.
#pragma once

#include <QColor>

namespace pf::ui {

inline const QColor kTextSelectionColor(176, 203, 241);
inline const QColor kTextCaretColor(66, 107, 242);

}  // namespace pf::ui
