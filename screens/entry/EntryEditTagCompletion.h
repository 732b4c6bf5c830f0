// The completion table's rows for the editor: one section of the tags that begin with what was
// typed, each a menu row with the tag's name; picking one hands it back to the editor.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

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

    // Whether "#" and the name scan as one hashtag; a name's answer never changes, so each is
    // worked out once (a keystroke may filter hundreds of tags).
    bool isValidHashtagName(const std::string& name);

  private:
    EntryEditController& editor_;  // owns this
    std::unordered_map<std::string, bool> validNames_;
};
