// The completion table's rows for the editor: one section of the tags that begin with what was
// typed, each a menu row with the tag's name; picking one hands it back to the editor.
#pragma once

#include <memory>

#include "platform/ui/TableView.h"

class EntryEditController;

class EntryEditTagCompletion : public pf::ui::TableViewDataSource,
                               public pf::ui::TableViewDelegate {
  public:
    static constexpr const char* kCellIdentifier = "AutoCompleteCell";
    static constexpr double kRowHeight = 48;

    explicit EntryEditTagCompletion(EntryEditController& editor) : editor_(editor) {}

    size_t numberOfRowsInSection(pf::ui::TableView& table, size_t section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;

  private:
    EntryEditController& editor_;  // owns this
};
