// The reading view's owner (the pager), and the tablet pane's side of the pager. Every call
// has an empty default.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/WeakDelegate.h"

class VLEntry;
class VLJournalEntryFile;

class EntryDisplayDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~EntryDisplayDelegate() = default;
    virtual void updateViewTitle(const std::string& /*title*/) {}
    virtual bool isFullScreen() { return false; }
    virtual void toggleFullScreen() {}
    virtual void entryWasDeleted(const std::shared_ptr<VLEntry>& /*entry*/) {}
    virtual void goPreviousEntry() {}
    virtual void goNextEntry() {}
    virtual bool hasPreviousEntry(const std::shared_ptr<VLEntry>& /*entry*/) { return false; }
    virtual bool hasNextEntry(const std::shared_ptr<VLEntry>& /*entry*/) { return false; }
    virtual void showFullMapView(const std::shared_ptr<VLEntry>& /*entry*/) {}
};

// The tablet's detail pane, which owns the pager there.
class EntryDisplayManagerDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~EntryDisplayManagerDelegate() = default;
    virtual void showLatestEntry(bool /*animated*/) {}
    virtual void updateDisplayTitle(const std::string& /*title*/) {}
    virtual void editEntryFile(std::shared_ptr<VLJournalEntryFile> /*file*/) {}
    virtual void newEntryFile() {}
};
