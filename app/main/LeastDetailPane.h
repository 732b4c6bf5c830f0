// The tablet's right pane until its own screen is built: a navigation of one screen, the reader
// for a chosen entry or the editor for a new or edited one.
#pragma once

#include <memory>

#include "app/shell/ShellScreens.h"
#include "widgets/VLNavigationController.h"

namespace vlmain {

class LeastDetailPane : public VLNavigationController, public ShellDetailPane {
  public:
    static std::shared_ptr<LeastDetailPane> make();

    void showLatestEntry(bool animated) override;
    void addEntryFile(std::shared_ptr<VLJournalEntryFile> file, bool isNew,
                      bool checkPhotoLocation) override;
    void showTimelinePopover() override;
    void setEntry(std::shared_ptr<VLEntry> entry) override;
    // Nothing chosen yet: the newest entry, as a person opening the journal expects.
    void viewDidAppear(bool animated) override;

  private:
    bool showsNothing_ = true;
    void show(std::shared_ptr<pf::ui::ViewController> screen);
};

}  // namespace vlmain
