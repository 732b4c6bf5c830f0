// The entry list's table: a plain table view of its own class.
#pragma once

#include "platform/ui/TableView.h"

class EntriesTableView : public pf::ui::TableView {
  public:
    explicit EntriesTableView(const pf::Rect& frame)
        : pf::ui::TableView(frame, pf::ui::TableViewStyle::Plain) {}
};
