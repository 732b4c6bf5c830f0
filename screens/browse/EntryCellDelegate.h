// What an entry row asks of its list: the delete confirmation (the list shows the sheet),
// whether a row may reveal its action panel, and news of a pan beginning and of a reveal, so
// that the list keeps at most one row revealed.
#pragma once

#include "platform/ui/WeakDelegate.h"

namespace pf::ui {
class Button;
}

class EntryCellView;

class EntryCellDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~EntryCellDelegate() = default;
    // The list shows EntryCellView::deleteConfirmationSheet from `button`.
    virtual void showDeleteConfirmationForCell(EntryCellView& cell, pf::ui::Button& button) = 0;
    virtual bool cellShouldReveal(EntryCellView&) { return true; }
    virtual void cellDidBeginPan(EntryCellView&) {}
    virtual void cellDidReveal(EntryCellView&) {}
};
