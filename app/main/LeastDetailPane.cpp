/*
 * Fills the pane with one screen at a time, replacing the whole stack on each change. Requests for
 * an entry or an entry file get a reader or editor from the shell, hand it the model through its
 * role and pass it to show(), which clears showsNothing_. While that flag is still set, each
 * appearance queues an attempt to show the latest entry.
 */
#include "app/main/LeastDetailPane.h"

#include "VLCore/Model/VLJournalIndex.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SplitViewController.h"

namespace vlmain {

std::shared_ptr<LeastDetailPane> LeastDetailPane::make() {
    auto pane = std::make_shared<LeastDetailPane>();
    // The blank controller bypasses show(), so showsNothing_ stays true and the first appearance
    // still looks for an entry.
    pane->setViewControllers({std::make_shared<pf::ui::ViewController>()}, false);
    return pane;
}

void LeastDetailPane::show(std::shared_ptr<pf::ui::ViewController> screen) {
    if (screen) {
        showsNothing_ = false;
        setViewControllers({std::move(screen)}, false);
    }
}

void LeastDetailPane::setEntry(std::shared_ptr<VLEntry> entry) {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (!shell || !entry) {
        return;
    }
    std::shared_ptr<pf::ui::ViewController> reader = shell->screens().makeEntryReader("");
    // The role pointer borrows from reader, so the entry is handed over before reader is moved
    // away. Without a role the current screen stays.
    if (auto* role = ShellScreens::role<ShellEntryReader>(reader.get(), "setEntry")) {
        role->updateControllerWithEntry(std::move(entry));
        show(std::move(reader));
    }
}

void LeastDetailPane::addEntryFile(std::shared_ptr<VLJournalEntryFile> file, bool isNew,
                                   bool checkPhotoLocation) {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (!shell) {
        return;
    }
    std::shared_ptr<pf::ui::ViewController> editor = shell->screens().makeEntryEditor("");
    if (auto* role = ShellScreens::role<ShellEntryEditor>(editor.get(), "addEntryFile")) {
        role->updateControllerWithEntryFile(std::move(file), isNew, checkPhotoLocation);
        show(std::move(editor));
    }
}

void LeastDetailPane::viewDidAppear(bool animated) {
    VLNavigationController::viewDidAppear(animated);
    if (!showsNothing_) {
        return;
    }
    // Not inside the appearance itself: the stack changes once it has finished.
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    pf::DispatchQueue::main()->async([weak] {
        // The block holds only a weak reference, since the pane may be gone when it runs. The flag
        // is read again because a screen may have been shown in the meantime.
        if (auto self = std::dynamic_pointer_cast<LeastDetailPane>(weak.lock())) {
            if (self->showsNothing_) {
                self->showLatestEntry(false);
            }
        }
    });
}

void LeastDetailPane::showLatestEntry(bool /*animated*/) {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<VLJournalIndex> index = shell ? shell->journalIndex() : nullptr;
    if (!index) {
        return;
    }
    // With no entries the blank screen and the flag stay as they are, so the next appearance tries
    // again.
    if (auto entries = index->entriesForYear(std::nullopt, false); entries && !entries->empty()) {
        setEntry(entries->front());
    }
}

void LeastDetailPane::showTimelinePopover() {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<pf::ui::SplitViewController> split =
        shell ? shell->splitViewController() : nullptr;
    // With the master beside the pane there is nothing to pop over.
    if (!split || !split->isMasterHidden() || !split->masterBarButtonItem()) {
        return;
    }
    split->masterPopover().presentFromBarButtonItem(*split->masterBarButtonItem(), ~0u, true);
}

}  // namespace vlmain
