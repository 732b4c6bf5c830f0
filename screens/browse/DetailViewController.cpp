#include "screens/browse/DetailViewController.h"

#include <utility>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "screens/entry/EntryDisplayManagingController.h"
#include "screens/entry/EntryEditController.h"
#include "widgets/NavButton.h"

using pf::ui::BarButtonItem;

namespace {

constexpr double kDateButtonWidth = 260;

VorlinAppDelegate* paneShell() {
    return VorlinAppDelegate::shared();
}

void hideHud() {
    if (auto* shell = paneShell(); shell && shell->hudManager()) {
        shell->hudManager()->hideHudAfterDelay(0.0);
    }
}

}  // namespace

DetailViewController::DetailViewController() = default;

DetailViewController::~DetailViewController() {
    if (displayController_) {
        displayController_->delegate = nullptr;
    }
    if (editController_) {
        editController_->delegate = nullptr;
    }
}

// ---- views ----

void DetailViewController::loadView() {
    const pf::Rect app = pf::ui::Device::applicationFrame();
    auto root = std::make_shared<pf::ui::View>(pf::Rect{0, 0, app.width, app.height});
    root->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    root->setBackgroundColor(ColorAdditions::backgroundTextureColor());
    setView(root);

    toolbar = std::make_shared<VLTopToolbar>(pf::Rect{0, 0, app.width, pf::ui::Toolbar::kHeight});
    toolbar->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleBottomMargin);
    dateButton = std::make_shared<pf::ui::Button>(
        pf::Rect{0, 0, kDateButtonWidth, pf::ui::Toolbar::kHeight}, pf::ui::ButtonType::Custom);
    dateButton->titleLabel().setFont(pf::ui::Font::boldSystemFontOfSize(18));
    // Dark on the pane's light header, with a light edge below as pressed into it.
    dateButton->setTitleColor(pf::ui::Color::rgba(0.27, 0.29, 0.31));
    dateButton->titleLabel().setShadowColor(pf::ui::Color::white(1, 0.8));
    dateButton->titleLabel().setShadowOffset({0, 1});
    dateButton->setUserInteractionEnabled(false);
    toolbar->setItems({BarButtonItem::flexibleSpace(), BarButtonItem::withCustomView(dateButton),
                       BarButtonItem::flexibleSpace()});
    root->addSubview(toolbar);
}

pf::Rect DetailViewController::displayRect() {
    const pf::Rect bounds = view().bounds();
    const pf::Rect bar = toolbar->frame();
    return {bounds.x + kChildInset, bar.y + bar.height, bounds.width - 2 * kChildInset,
            bounds.height - bar.height - kChildInset};
}

void DetailViewController::embed(const std::shared_ptr<pf::ui::ViewController>& child) {
    addChildViewController(child);
    pf::ui::View& shown = child->view();
    shown.setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    shown.setFrame(displayRect());
    view().insertSubview(child->viewPointer(), 0);
    shown.setHidden(true);
    // A child added while the pane is on screen is on screen with it from now on.
    if (isOnScreen()) {
        child->beginAppearanceTransition(true, false);
        child->endAppearanceTransition();
    }
    child->didMoveToParentViewController(this);
}

EntryDisplayManagingController& DetailViewController::displayController() {
    if (!displayController_) {
        displayController_ = std::make_shared<EntryDisplayManagingController>(std::nullopt);
        displayController_->delegate = this;
        embed(displayController_);
    }
    return *displayController_;
}

EntryEditController& DetailViewController::editController() {
    if (!editController_) {
        editController_ = std::make_shared<EntryEditController>(std::nullopt);
        editController_->delegate = this;
        embed(editController_);
    }
    return *editController_;
}

bool DetailViewController::isReading() const {
    return displayController_ && displayController_->isViewLoaded() &&
           !displayController_->view().isHidden();
}

bool DetailViewController::isEditing() const {
    return editController_ && editController_->isViewLoaded() &&
           !editController_->view().isHidden();
}

void DetailViewController::showChild(bool reading) {
    displayController().view().setHidden(!reading);
    editController().view().setHidden(reading);
    showTitle();
}

void DetailViewController::showTitle() {
    if (!isViewLoaded()) {
        return;
    }
    // The header names what the pane shows; a hidden child's title waits until it shows.
    if (isEditing()) {
        dateButton->setTitle(editTitle_, pf::ui::kControlStateNormal);
    } else if (isReading()) {
        dateButton->setTitle(displayTitle_, pf::ui::kControlStateNormal);
    }
}

NavButton* DetailViewController::navButtonAt(size_t index) const {
    if (!toolbar || index >= toolbar->items().size()) {
        return nullptr;
    }
    return dynamic_cast<NavButton*>(toolbar->items()[index]->customView().get());
}

void DetailViewController::removeRightNavButton() {
    if (!toolbar || toolbar->items().empty() || !navButtonAt(toolbar->items().size() - 1)) {
        return;
    }
    auto items = toolbar->items();
    items.pop_back();
    toolbar->setItems(std::move(items), false);
}

void DetailViewController::appendRightNavButton(const std::string& title, bool featured,
                                                void (DetailViewController::*action)()) {
    std::shared_ptr<NavButton> button = NavButton::createNavButton();
    button->setTitle(title);
    button->setIsFeatured(featured);
    button->setMinWidth(kRightButtonMinWidth);
    button->btn().setTitleColor(pf::ui::Color::gray(), pf::ui::kControlStateDisabled);
    button->setBtnTarget(this);
    std::weak_ptr<const void> alive = livenessToken();
    button->setBtnAction(
        [this, alive, action] {
            if (!alive.expired()) {
                (this->*action)();
            }
        },
        this);
    auto items = toolbar->items();
    items.push_back(BarButtonItem::withCustomView(button));
    toolbar->setItems(std::move(items), false);
}

// ---- reading ----

void DetailViewController::setEntry(std::shared_ptr<VLEntry> entry) {
    dismissPopover(false);
    leaveEditedEntryFor(entry ? entry->uuid().value_or("") : "");
    pendingEntry_ = std::move(entry);
    readEditedEntry_ = false;
    setDisplayMode();
}

void DetailViewController::setDisplayMode() {
    EntryEditController& editor = editController();
    if (savingForDisplay_) {
        // The running save shows the entry asked for last when it ends.
        displayAskedAfterEdit_ = editedDuringSave_;
        return;
    }
    // A new entry the person gave nothing is dropped, not written as an empty file, whether
    // "Done" or another entry leaves it; anything they gave it (a star alone) is written.
    editor.dropUntouchedNewEntry();
    savingForDisplay_ = true;
    std::weak_ptr<const void> alive = livenessToken();
    editor.saveEntryWithDeleteCheck(false, true, [this, alive](const pf::Error* error) {
        if (alive.expired()) {
            return;
        }
        savingForDisplay_ = false;
        if (editedDuringSave_) {
            // The save was of the entry the editor held before; what it holds now is saved
            // by the next switch to reading, if one was asked for since.
            editedDuringSave_ = false;
            if (error) {
                if (auto* shell = paneShell()) {
                    shell->displayErrorAlert(*error);
                }
            }
            if (std::exchange(displayAskedAfterEdit_, false)) {
                setDisplayMode();
            }
            return;
        }
        if (error) {
            readEditedEntry_ = false;
            if (auto* shell = paneShell()) {
                shell->displayErrorAlert(*error);
            }
            // The row tapped for another entry looks chosen: the lists go back to this one.
            announceShownEntry();
            return;
        }
        finishDisplayMode();
    });
}

void DetailViewController::finishDisplayMode() {
    std::shared_ptr<VLEntry> entry = std::move(pendingEntry_);
    pendingEntry_ = nullptr;
    if (readEditedEntry_) {
        // A new entry has its row only once it is stored.
        readEditedEntry_ = false;
        auto* shell = paneShell();
        std::shared_ptr<VLJournalIndex> index = shell ? shell->journalIndex() : nullptr;
        const auto& file = editController().getJournalEntryFile();
        if (!entry && index && file) {
            entry = index->entryForFile(*file);
        }
    }
    if (!entry && (std::exchange(readerEntryGone_, false) || !readerEntryStillThere())) {
        // Nothing to read (the entry the reader held went while the editor was shown, or a
        // blank entry was left with nothing read before it): the latest takes its place.
        std::shared_ptr<VLJournalIndex> index = paneShell() ? paneShell()->journalIndex() : nullptr;
        std::optional<std::vector<std::shared_ptr<VLEntry>>> entries =
            index ? index->allEntries() : std::nullopt;
        if (!entries || entries->empty()) {
            addEntryFile(nullptr, true, false);
            return;
        }
        entry = entries->front();
    }
    if (entry || !hasDisplayController()) {
        readerEntryGone_ = false;
        displayController().updateControllerWithEntry(std::move(entry));
    }
    hideHud();
    showChild(true);
    if (editController_->entryField) {
        editController_->entryField->resignFirstResponder();
    }
    removeRightNavButton();
    appendRightNavButton("Edit", false, &DetailViewController::startEditing);
    if (auto* shell = paneShell()) {
        shell->resumeHandedInURLs();  // the entry left may have held links back
    }
}

std::shared_ptr<VLEntry> DetailViewController::shownEntry() const {
    auto* shell = paneShell();
    std::shared_ptr<VLJournalIndex> index = shell ? shell->journalIndex() : nullptr;
    if (isEditing()) {
        // An entry never stored has no row: none is announced, and no row is selected.
        const auto& file = editController_->getJournalEntryFile();
        return index && file ? index->entryForFile(*file) : nullptr;
    }
    return hasDisplayController() ? displayController_->getCurrentEntry() : nullptr;
}

void DetailViewController::announceShownEntry() {
    pf::Notification note;
    note.name = kEntryDidDisplayiPadNotification;
    note.sender = this;
    note.payload = shownEntry();
    pf::NotificationCenter::defaultCenter().post(std::move(note));
}

bool DetailViewController::readerEntryStillThere() const {
    std::shared_ptr<VLEntry> shown =
        hasDisplayController() ? displayController_->getCurrentEntry() : nullptr;
    auto* shell = paneShell();
    std::shared_ptr<VLJournalIndex> index = shell ? shell->journalIndex() : nullptr;
    return shown && shown->uuid() && index && index->entryWithUuid(*shown->uuid());
}

// ---- editing ----

void DetailViewController::addEntryFile(std::shared_ptr<VLJournalEntryFile> file, bool isNew,
                                        bool checkPhotoLocation) {
    dismissPopover(false);
    if (savingForDisplay_) {
        editedDuringSave_ = true;
        displayAskedAfterEdit_ = false;
        pendingEntry_ = nullptr;
        readEditedEntry_ = false;
    }
    // The editor counts going on to another entry as acting on the one it shows.
    editController().updateControllerWithEntryFile(std::move(file), isNew, checkPhotoLocation);
    setEditMode();
    // The lists mark what the pane edits now: a new entry, with no row yet, leaves none marked.
    announceShownEntry();
    if (auto* shell = paneShell()) {
        shell->resumeHandedInURLs();
    }
}

ShellEntryEditor* DetailViewController::shownEditor() {
    return isEditing() ? editController_.get() : nullptr;
}

void DetailViewController::leaveEditedEntryFor(const std::string& uuid) {
    if (!isEditing()) {
        return;
    }
    const std::string edited = editController_->unwrittenEntryUuid();
    if (!edited.empty() && edited != uuid) {
        editController_->noteUserAction();
    }
}

void DetailViewController::setEditMode() {
    hideHud();
    showChild(false);
    editController().viewShownOnPad();
    removeRightNavButton();
    appendRightNavButton("Done", true, &DetailViewController::doneEditing);
}

void DetailViewController::startEditing() {
    auto* shell = paneShell();
    std::shared_ptr<VLJournalIndex> index = shell ? shell->journalIndex() : nullptr;
    std::shared_ptr<VLEntry> entry =
        hasDisplayController() ? displayController_->getCurrentEntry() : nullptr;
    if (!index || !entry) {
        return;
    }
    pf::Error error;
    std::shared_ptr<VLJournalEntryFile> file = index->fileForEntry(*entry, &error);
    if (!file) {
        // No blank editor over an entry that could not be read.
        shell->displayErrorAlert(error);
        return;
    }
    addEntryFile(std::move(file), false, false);
}

void DetailViewController::doneEditing() {
    auto* shell = paneShell();
    std::shared_ptr<VLJournalIndex> index = shell ? shell->journalIndex() : nullptr;
    const auto& file = editController().getJournalEntryFile();
    std::shared_ptr<VLEntry> row = index && file ? index->entryForFile(*file) : nullptr;
    dismissPopover(false);
    // "Done" keeps what the editor holds, a new entry handed in by a link included.
    editController().noteUserAction();
    pendingEntry_ = std::move(row);
    readEditedEntry_ = true;
    setDisplayMode();
}

// ---- latest entry ----

void DetailViewController::showLatestEntry(bool force) {
    if (hasDisplayController() && !force) {
        return;
    }
    if (force && isEditing()) {
        // The reader's entry went while it is hidden behind the editor (the editor itself
        // dropped a blank entry it went on from): the pane stays with the editor, and reads the
        // latest entry when it reads again with no entry of its own.
        readerEntryGone_ = true;
        return;
    }
    auto* shell = paneShell();
    std::shared_ptr<VLJournalIndex> index = shell ? shell->journalIndex() : nullptr;
    if (!index) {
        return;
    }
    std::optional<std::vector<std::shared_ptr<VLEntry>>> entries = index->allEntries();
    if (entries && !entries->empty()) {
        setEntry(entries->front());
    } else {
        addEntryFile(nullptr, true, false);
    }
}

// ---- delegate answers ----

void DetailViewController::updateDisplayTitle(const std::string& title) {
    displayTitle_ = title;
    showTitle();
}

void DetailViewController::updateEditTitle(const std::string& title) {
    editTitle_ = title;
    showTitle();
}

void DetailViewController::editEntryFile(std::shared_ptr<VLJournalEntryFile> file) {
    addEntryFile(std::move(file), false, false);
}

void DetailViewController::newEntryFile() {
    addEntryFile(nullptr, true, false);
}

void DetailViewController::displayEntry(std::shared_ptr<VLEntry> entry) {
    setEntry(std::move(entry));
}

void DetailViewController::deletedEntryWithAdjEntry(std::shared_ptr<VLEntry> adjEntry) {
    if (adjEntry) {
        setEntry(std::move(adjEntry));
    } else {
        addEntryFile(nullptr, true, false);
    }
}
