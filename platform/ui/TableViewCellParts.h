// Private to platform/ui: the small views a table cell draws itself: the standard accessories,
// the delete button and the editing control.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"

namespace pf::ui {

// A disclosure chevron, a detail-disclosure button or a check mark, sized to fit.
std::shared_ptr<View> makeStandardAccessory(TableViewCellAccessoryType type);
// The red confirmation button shown by a swipe or the editing control.
std::shared_ptr<View> makeDeleteButton(const std::string& title);
// The round red minus at the left of a row in editing mode.
std::shared_ptr<View> makeEditControl();
// A rounded or square group outline for a grouped table's cell at `position`.
void drawGroupShape(GraphicsContext& context, const Rect& rect, TableViewCellGroupPosition position,
                    const Color& fill);
// Clips to the inside of that outline.
void clipToGroupShape(GraphicsContext& context, const Rect& rect,
                      TableViewCellGroupPosition position);

}  // namespace pf::ui
