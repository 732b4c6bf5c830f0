// DetailViewController: the tablet's right pane. It shows one entry at a time, read by its own
// reader or written in its own editor (one of each for the whole run, made on first use),
// under a toolbar with the entry's date and an "Edit" or "Done" button. In portrait the split
// view hides the master; the pane then offers it in a popover behind a "Timeline" button.
//
// Files: DetailViewController.cpp (children, reading and editing, delegate answers),
// DetailViewControllerSplit.cpp (the master's side: portrait, landscape, the popover).
#pragma once

#include <memory>
#include <string>

#include "app/shell/ShellScreens.h"
#include "platform/ui/Button.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/ViewController.h"
#include "screens/entry/EntryDisplayDelegate.h"
#include "screens/entry/EntryEditDelegate.h"
#include "widgets/VLNavigationController.h"

class EntryDisplayManagingController;
class EntryEditController;
class NavButton;

class DetailViewController : public pf::ui::ViewController,
                             public ShellDetailPane,
                             public EntryDisplayManagerDelegate,
                             public EntryEditDelegate,
                             public pf::ui::SplitViewControllerDelegate {
  public:
    static constexpr double kRightButtonMinWidth = 53;
    static constexpr double kChildInset = 7;

    DetailViewController();
    ~DetailViewController() override;

    std::shared_ptr<VLTopToolbar> toolbar;
    std::shared_ptr<pf::ui::Button> dateButton;
    std::shared_ptr<pf::ui::ViewController> leftViewController;
    // The split view's popover for the master, once the master was hidden; the split view owns
    // it, so it is null once the split view is gone.
    pf::ui::PopoverController* popoverController() const;

    // The children, made on first use.
    EntryDisplayManagingController& displayController();
    EntryEditController& editController();
    bool hasDisplayController() const { return bool(displayController_); }
    bool hasEditController() const { return bool(editController_); }
    // Where the children go: under the toolbar, inset from the sides and the bottom.
    pf::Rect displayRect();
    // Reading or editing; neither until an entry is shown.
    bool isReading() const;
    bool isEditing() const;
    // The row of the entry read or edited; null for none, or for a new entry not stored yet.
    std::shared_ptr<VLEntry> shownEntry() const;

    // ---- showing ----
    void setEntry(std::shared_ptr<VLEntry> entry) override;
    void addEntryFile(std::shared_ptr<VLJournalEntryFile> file, bool isNew,
                      bool checkPhotoLocation) override;
    ShellEntryEditor* shownEditor() override;
    // Also the reader's answer when its entry went away (then forced); while the editor is
    // shown, that waits until the pane reads again.
    void showLatestEntry(bool force) override;
    // Saves what the editor holds, then reads the entry `setEntry` was given.
    void setDisplayMode();
    void setEditMode();
    void startEditing();
    void doneEditing();
    void removeRightNavButton();

    // ---- the reader's delegate ----
    void updateDisplayTitle(const std::string& title) override;
    void editEntryFile(std::shared_ptr<VLJournalEntryFile> file) override;
    void newEntryFile() override;

    // ---- the editor's delegate ----
    void displayEntry(std::shared_ptr<VLEntry> entry) override;
    void deletedEntryWithAdjEntry(std::shared_ptr<VLEntry> adjEntry) override;
    void updateEditTitle(const std::string& title) override;

    // ---- the master's side ----
    void toggleTimelinePopover();
    void showTimelinePopover() override;
    void checkPortrait(std::shared_ptr<pf::ui::BarButtonItem> item);
    void checkLandscape();
    void willHideViewController(pf::ui::SplitViewController& split, pf::ui::ViewController& master,
                                std::shared_ptr<pf::ui::BarButtonItem> item,
                                pf::ui::PopoverController& popover) override;
    void willShowViewController(pf::ui::SplitViewController& split, pf::ui::ViewController& master,
                                std::shared_ptr<pf::ui::BarButtonItem> item) override;
    // The toolbar's NavButton at `index`, or null.
    NavButton* navButtonAt(size_t index) const;

    // ---- view controller ----
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;
    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation) override {
        return true;
    }
    // Becomes the split view's delegate as it joins one.
    void willMoveToParentViewController(pf::ui::ViewController* parent) override;

  private:
    // Going on to an entry other than `uuid` (empty: a new one) is acting on the one edited,
    // as Back is on the phone: an entry another program sent is written, not dropped.
    void leaveEditedEntryFor(const std::string& uuid);
    // Adds a made child under the toolbar, hidden.
    void embed(const std::shared_ptr<pf::ui::ViewController>& child);
    void showChild(bool reading);
    // The header's title: that of the child shown.
    void showTitle();
    void appendRightNavButton(const std::string& title, bool featured,
                              void (DetailViewController::*action)());
    // Shows the pending entry once the editor's entry is stored.
    void finishDisplayMode();
    // Tells the lists the entry the pane shows, after it refused to show another.
    void announceShownEntry();
    // The reader holds an entry that the index still has.
    bool readerEntryStillThere() const;
    void setLeftNavigationTexture(bool on);
    void dismissPopover(bool animated);

    std::shared_ptr<EntryDisplayManagingController> displayController_;
    std::shared_ptr<EntryEditController> editController_;
    // The entry `setEntry` asked for, shown after the save.
    std::shared_ptr<VLEntry> pendingEntry_;
    // "Done" asked for reading the edited entry itself.
    bool readEditedEntry_ = false;
    // A save for reading is running (the hashtag alert may hold it open).
    bool savingForDisplay_ = false;
    // An entry went into the editor while that save ran: the editor is the latest ask, and the
    // save ends without reading, unless reading was asked for again after it.
    bool editedDuringSave_ = false;
    bool displayAskedAfterEdit_ = false;
    // The reader's entry was deleted while the editor hid it.
    bool readerEntryGone_ = false;
    // The children's last titles, each shown while its child shows.
    std::string displayTitle_, editTitle_;
    std::weak_ptr<pf::ui::ViewController> split_;
};
