/*
 * Lets the user tick tags on a private copy of an entry and merges the outcome into the stored
 * entry on leaving. loadData() splits the index's tags into two lists by what the copy holds, and
 * the table callbacks read those lists. A row tap edits the copy and the visible cell but not the
 * lists, so a ticked row stays where it is until the next loadData(). handleBack() passes the copy
 * to saveEntryFile(), which hands applyTicks() the tags as opened and as ticked.
 */
#include "screens/entry/TagSelectionViewController.h"

#include <cmath>

#include "VLCore/CoreData/VLTag.h"
#include "VLCore/Model/VLEntryFileUpdate.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "screens/entry/CaseInsensitiveStrings.h"
#include "screens/entry/TagTableChrome.h"
#include "widgets/NavButton.h"
#include "widgets/RootMenuCell.h"

using pf::ui::IndexPath;
using pf::ui::TableView;

std::shared_ptr<TagSelectionViewController> TagSelectionViewController::initWithEntryFile(
    std::shared_ptr<VLJournalEntryFile> entryFile) {
    std::shared_ptr<TagSelectionViewController> screen(new TagSelectionViewController());
    // A copy of its own: the ticks change it, and "Done" writes only them onto the entry as it
    // is on disk then. The file handed in (maybe the editor's) is not changed.
    if (entryFile) {
        screen->entryFile_ = std::make_shared<VLJournalEntryFile>(*entryFile);
        screen->openedTags_ = entryFile->tags().value_or(std::vector<std::string>{});
    }
    screen->build();
    return screen;
}

void TagSelectionViewController::build() {
    setTitle("Tags");
    tagsChanged_ = false;
    TagTableChrome::Parts parts =
        TagTableChrome::build(*this, pf::ui::ContentMode::ScaleToFill, this, this);
    tagsTableView_ = parts.table;
    tagSortView_ = parts.sortView;
    tagSortView_->alphaButton().addTarget(
        this, [this](pf::ui::Control&, unsigned) { alphaSort(); },
        pf::ui::kControlEventTouchUpInside);
    tagSortView_->freqButton().addTarget(
        this, [this](pf::ui::Control&, unsigned) { freqSort(); },
        pf::ui::kControlEventTouchUpInside);
}

TagSelectionViewController::~TagSelectionViewController() {
    // build() gave the table plain pointers to this screen, and another owner may keep the table
    // longer, so they are cleared here.
    if (tagsTableView_) {
        tagsTableView_->setDelegate(nullptr);
        tagsTableView_->setDataSource(nullptr);
    }
}

const pf::NumberFormatter& TagSelectionViewController::countFormatter() {
    // Made on first use and not freed, so the reference holds even while statics are being
    // destroyed at exit.
    static const pf::NumberFormatter* formatter = new pf::NumberFormatter();
    return *formatter;
}

void TagSelectionViewController::viewDidLoad() {
    // Null during the first load, which build() sets off before it stores the table; the picture
    // footer stays then. A later load finds the table and swaps in the plain footer.
    if (tagsTableView_) {
        TagTableChrome::setPlainFooter(*tagsTableView_);
    }
    doneButton_ = NavButton::createNavButtonForRightNavItem(navigationItem());
    doneButton_->setTitle("Done");
    doneButton_->setIsFeatured(true);
    doneButton_->setBtnTarget(this);
    doneButton_->setBtnAction([this] { handleBack(); }, &doneButton_);
}

void TagSelectionViewController::viewWillAppear(bool animated) {
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, animated);
    }
    loadData();
}

bool TagSelectionViewController::entryHasTag(const TagPtr& tag) const {
    const auto& tags = entryFile_ ? entryFile_->tags() : std::nullopt;
    // Compared without case, so an entry's "work" ticks the journal's "Work".
    return tags && indexOfCaseInsensitiveString(*tags, TagTableChrome::tagName(tag)).has_value();
}

void TagSelectionViewController::loadData() {
    std::vector<TagPtr> tags;
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    if (auto index = shell ? shell->journalIndex() : nullptr) {
        pf::Error error;
        if (auto fetched = index->tagsWithEntriesSortedByFrequency(
                tagSortView_->freqButton().isSelected(), &error)) {
            tags = std::move(*fetched);
        } else {
            pf::log("Tags: %s", error.debugDescription().c_str());
        }
    }
    // A failed fetch leaves `tags` empty, so both sections come out empty instead of showing the
    // earlier rows. Membership is read from the edited copy, so unsaved ticks survive a change of
    // sort and their rows move to the matching section, in the index's order.
    selectedTags_.clear();
    unselectedTags_.clear();
    for (const TagPtr& tag : tags) {
        (entryHasTag(tag) ? selectedTags_ : unselectedTags_).push_back(tag);
    }
    ++loadCount_;
    tagsTableView_->reloadData();
}

void TagSelectionViewController::handleBack() {
    SoundsManager::playBackView();
    // The sheet goes whether or not the save worked; a failure has shown its alert.
    auto keep = shared_from_this();
    // A tick added and then taken back still counts as a change here; for an entry already saved,
    // applyTicks() then finds nothing to set.
    if (tagsChanged_ && entryFile_) {
        saveEntryFile(*entryFile_);
    }
    dismissViewController(true);
}

// Saves in one of two ways. An entry with no lastSaveJournalFile() is written whole; any other is
// changed through updateEntryFile(), so that just the tag differences are applied to it. A closed
// journal or an error from either way falls through to the alert at the end, while success and a
// deleted entry return early.
void TagSelectionViewController::saveEntryFile(VLJournalEntryFile& file) {
    const std::shared_ptr<VLJournalEntryFile> held = entryFile_;  // `file` may be it
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    auto index = shell ? shell->journalIndex() : nullptr;
    pf::Error error;
    if (!index) {
        error = pf::Error("VLJournalIndex", 1, "The entry could not be saved.",
                          "The journal is closed.");
    } else if (!file.lastSaveJournalFile()) {
        // Never written: no other writer can have it yet.
        if (index->saveEntryFile(file, &error)) {
            return;
        }
    } else {
        const std::vector<std::string> opened = openedTags_;
        const std::vector<std::string> ticked = file.tags().value_or(std::vector<std::string>{});
        VLEntryUpdate update = updateEntryFile(
            *index, file.uuid(),
            [&](VLJournalEntryFile& current) { applyTicks(opened, ticked, current); }, &error);
        if (update.file) {
            // The updated file becomes the new working copy and baseline, so a second save
            // compares with it and does not repeat these ticks.
            entryFile_ = std::move(update.file);
            openedTags_ = entryFile_->tags().value_or(std::vector<std::string>{});
            return;
        }
        if (update.gone) {
            return;  // deleted meanwhile: it stays deleted
        }
    }
    if (shell) {
        shell->displayErrorAlert(error);
    }
}

// A three-way merge: what changed between `opened` and `ticked` is replayed on `current`. With
// opened {Home, Work}, ticked {Home, Trip} and current {Work, home, Blue}, the first loop drops
// Work, the second adds Trip, and the result is {home, Blue, Trip}. Home is in both lists, so the
// entry's own spelling stays.
void TagSelectionViewController::applyTicks(const std::vector<std::string>& opened,
                                            const std::vector<std::string>& ticked,
                                            VLJournalEntryFile& current) {
    std::vector<std::string> tags = current.tags().value_or(std::vector<std::string>{});
    // An exact comparison: the same names in another order or case take the merge below.
    if (tags == opened) {
        // Nobody else changed them: the list as ticked, in its order (a name ticked again goes
        // last).
        if (ticked != opened) {
            // Having no tags is stored as nullopt, not as an empty list, here and in
            // removeTagNamed().
            current.setTags(ticked.empty() ? std::nullopt : std::optional(ticked));
        }
        return;
    }
    bool changed = false;
    for (const std::string& name : opened) {
        if (!indexOfCaseInsensitiveString(ticked, name) &&
            indexOfCaseInsensitiveString(tags, name)) {
            removeCaseInsensitiveString(tags, name);
            changed = true;
        }
    }
    for (const std::string& name : ticked) {
        // The second test prevents a duplicate when another writer has added the same name.
        if (!indexOfCaseInsensitiveString(opened, name) &&
            !indexOfCaseInsensitiveString(tags, name)) {
            tags.push_back(name);
            changed = true;
        }
    }
    if (changed) {
        current.setTags(tags.empty() ? std::nullopt : std::optional(std::move(tags)));
    }
}

void TagSelectionViewController::addTagNamed(const std::string& name) {
    // Needs an entry file, which didSelectRowAtIndexPath() checks for first. It does not look for
    // a duplicate and so relies on being called for an unticked row.
    std::vector<std::string> tags = entryFile_->tags().value_or(std::vector<std::string>());
    tags.push_back(name);
    entryFile_->setTags(std::move(tags));
}

void TagSelectionViewController::removeTagNamed(const std::string& name) {
    std::vector<std::string> tags = entryFile_->tags().value_or(std::vector<std::string>());
    removeCaseInsensitiveString(tags, name);
    if (tags.empty()) {
        entryFile_->setTags(std::nullopt);
    } else {
        entryFile_->setTags(std::move(tags));
    }
}

TagSelectionViewController::TagPtr TagSelectionViewController::tagAtIndexPath(
    IndexPath path) const {
    // A section other than 0 reads the unselected list. A row past the end gives null, which both
    // table callbacks that call this handle.
    const std::vector<TagPtr>& list = path.section == 0 ? selectedTags_ : unselectedTags_;
    return path.row < list.size() ? list[path.row] : nullptr;
}

void TagSelectionViewController::alphaSort() {
    // The buttons are switched before loadData(), which takes its order from freqButton(). The
    // stored setting is what TagTableChrome::build() starts the next screen with.
    tagSortView_->alphaButton().setSelected(true);
    tagSortView_->freqButton().setSelected(false);
    SettingsManager::setShouldSortTagsAlpha(true);
    loadData();
}

void TagSelectionViewController::freqSort() {
    tagSortView_->alphaButton().setSelected(false);
    tagSortView_->freqButton().setSelected(true);
    SettingsManager::setShouldSortTagsAlpha(false);
    loadData();
}

size_t TagSelectionViewController::numberOfRowsInSection(TableView&, size_t section) {
    return section == 0 ? selectedTags_.size() : unselectedTags_.size();
}

double TagSelectionViewController::heightForRowAtIndexPath(TableView&, IndexPath) {
    return TagTableChrome::kRowHeight;
}

double TagSelectionViewController::heightForHeaderInSection(TableView&, size_t) {
    // Headers take up room just when both sections have rows; with 3 selected and 0 unselected the
    // height is 0. viewForHeaderInSection() makes the same test, and the two must agree.
    return !selectedTags_.empty() && !unselectedTags_.empty() ? TagTableChrome::kHeaderHeight : 0;
}

std::shared_ptr<pf::ui::View> TagSelectionViewController::viewForHeaderInSection(TableView& table,
                                                                                 size_t section) {
    if (selectedTags_.empty() || unselectedTags_.empty()) {
        return nullptr;
    }
    return TagTableChrome::sectionHeader(table.bounds().width,
                                         section == 0 ? "Selected" : "Unselected", false);
}

std::shared_ptr<pf::ui::TableViewCell> TagSelectionViewController::cellForRowAtIndexPath(
    TableView& table, IndexPath path) {
    bool isNew = false;
    std::shared_ptr<RootMenuCell> cell = TagTableChrome::dequeueCell(table, &isNew);
    // The chevron and icons are the same for every row, so they are set once per cell. Text, count
    // and tick are set each time, since a recycled cell still carries another tag's.
    if (isNew) {
        cell->chev().setHidden(true);
        cell->setIconDefault(pf::ui::Image::imageNamed("edit-tags.png"));
        cell->setIconActive(pf::ui::Image::imageNamed("edit-tags-selected.png"));
    }
    TagPtr tag = tagAtIndexPath(path);
    cell->label().setText(TagTableChrome::tagName(tag));
    char count[32];
    std::snprintf(count, sizeof count, "%lld",
                  static_cast<long long>(tag ? tag->normalizedEntryCountValue() : 0));
    cell->count().setText(count);
    cell->setActive(entryHasTag(tag));
    return cell;
}

void TagSelectionViewController::didSelectRowAtIndexPath(TableView& table, IndexPath path) {
    TagPtr tag = tagAtIndexPath(path);
    auto cell = std::dynamic_pointer_cast<RootMenuCell>(table.cellForRowAtIndexPath(path));
    if (!tag || !cell || !entryFile_) {
        return;
    }
    tagsChanged_ = true;
    // The shown count, not the index's: the index learns of the change only on "Done".
    double shown = countFormatter().number(cell->count().text()).value_or(0);
    // A count shown as "5" becomes 4 on an untick and 6 on a tick; text that is no number counts
    // as 0.
    unsigned long long count = shown > 0 ? static_cast<unsigned long long>(std::llround(shown)) : 0;
    if (cell->active()) {
        removeTagNamed(TagTableChrome::tagName(tag));
        // A shown 0 stays 0 rather than wrapping round.
        count = count > 0 ? count - 1 : 0;
    } else {
        addTagNamed(TagTableChrome::tagName(tag));
        count += 1;
    }
    cell->count().setText(std::to_string(count));
    cell->setActive(!cell->active());
    cell->setNeedsLayout();
    table.deselectRowAtIndexPath(path, false);
}
