// EntryDisplayManagingController: the reader's screen. It holds two reading views, the one on
// screen and a spare that is filled with the neighbouring entry and slid in; carries the
// bottom toolbar, the previous and next buttons and the full-screen overlay; hands the entry
// to the editor and the share screen; and tells the screen below which entry was read last.
// On the tablet it lives in the detail pane, which is its delegate.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/ShellScreens.h"
#include "platform/ui/Button.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "screens/entry/EntryDisplayController.h"
#include "screens/entry/EntryDisplayDelegate.h"
#include "screens/entry/IndexChangeFollower.h"

class EntryDisplayManagingController : public pf::ui::ViewController,
                                       public EntryDisplayDelegate,
                                       public ShellEntryReader {
  public:
    static constexpr double kSlideDuration = 0.2;

    // initWithBackText: (nullopt shows "Back").
    explicit EntryDisplayManagingController(std::optional<std::string> backText);
    ~EntryDisplayManagingController() override;

    pf::ui::WeakDelegate<EntryDisplayManagerDelegate> delegate;  // the tablet's pane
    std::shared_ptr<VLEntry> initEntry;
    std::optional<std::string> backText;
    std::shared_ptr<EntryDisplayController> currentEntryController;
    std::shared_ptr<EntryDisplayController> nextEntryController;
    std::shared_ptr<pf::ui::Toolbar> toolBar;
    std::shared_ptr<pf::ui::Button> prevButton, nextButton;
    std::shared_ptr<pf::ui::Button> newEntryButton, shareButton, settingsButton, fullScreenButton;
    std::shared_ptr<pf::ui::View> fullOptView;
    std::shared_ptr<pf::ui::Button> fullOptModeToggle, fullOptCloseBtn;

    bool isFullMode() const { return fullMode_; }
    bool isAnimatingFrames() const { return animatingFrames_; }

    void updateControllerWithEntry(std::shared_ptr<VLEntry> entry) override;
    void setCurrentEntry(std::shared_ptr<VLEntry> entry);
    std::shared_ptr<VLEntry> getCurrentEntry() const;

    // Actions.
    void handleBack();
    // The settings, over whatever shows.
    void openSettings();
    void newEntry();
    void showEntryEdit();
    void openFullscreen();
    void closeFullscreen();
    void prevEntry();
    void nextEntry();
    void sendEntry();

    // The reading area: the bounds less the toolbar outside full screen.
    pf::Rect updateCurrentViewFrame();
    // Slides the newer (true) or older neighbour in.
    void showAdjEntry(bool next);

    // The reading view's owner.
    void updateViewTitle(const std::string& title) override;
    bool isFullScreen() override { return fullMode_; }
    void toggleFullScreen() override;
    void entryWasDeleted(const std::shared_ptr<VLEntry>& entry) override;
    void goPreviousEntry() override { prevEntry(); }
    void goNextEntry() override { nextEntry(); }
    bool hasPreviousEntry(const std::shared_ptr<VLEntry>& entry) override;
    bool hasNextEntry(const std::shared_ptr<VLEntry>& entry) override;
    void showFullMapView(const std::shared_ptr<VLEntry>& entry) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    unsigned supportedInterfaceOrientations() override;

  private:
    void buildChrome();
    void loadEntryEditController(const std::shared_ptr<pf::ui::ViewController>& editor);
    std::shared_ptr<VLEntry> adjacent(const std::shared_ptr<VLEntry>& entry, bool inFuture) const;
    // Each arrow is on exactly when `entry` has a neighbour that way.
    void updatePagingButtons(const std::shared_ptr<VLEntry>& entry);

    bool fullMode_ = false;
    bool animatingFrames_ = false;
    uint64_t slide_ = 0;
    // A row that comes or goes after the entry was set (a deleted neighbour leaves the index
    // a moment after the pane moved on) changes what the arrows can reach.
    IndexChangeFollower indexChanges_;
};

// Binds the shell's reader factory to this screen.
void bindEntryReader(ShellScreens::Bindings& bindings);
