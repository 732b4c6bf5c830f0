// The editor's owner on the tablet (the detail pane): it is told which entry to read after
// "Done", that the edited entry went, and the title. Every call has an empty default.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/WeakDelegate.h"

class VLEntry;

class EntryEditDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~EntryEditDelegate() = default;
    // The saved entry's row, to read.
    virtual void displayEntry(std::shared_ptr<VLEntry> /*entry*/) {}
    // The edited entry was deleted; `adjEntry` is a neighbour to show, or null.
    virtual void deletedEntryWithAdjEntry(std::shared_ptr<VLEntry> /*adjEntry*/) {}
    virtual void updateEditTitle(const std::string& /*title*/) {}
};
