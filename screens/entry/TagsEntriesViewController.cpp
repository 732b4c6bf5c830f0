/*
 * Builds the tags screen's table and sort buttons, fills them from the journal's index and opens
 * the entry list of a chosen tag. The selected sort button decides the mode: loadData() copies it
 * into sortAlpha_, fetches the tags and files them in sections_ or flat_, and the table callbacks
 * then read only that snapshot. A sort handler must therefore switch the buttons before it loads.
 * Change events run from viewWillAppear() to viewDidDisappear(), and each one repeats the whole
 * load.
 */
#include "screens/entry/TagsEntriesViewController.h"

#include <cinttypes>

#include "VLCore/CoreData/VLTag.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/IndexedCollation.h"
#include "platform/ui/NavigationController.h"
#include "screens/entry/TagSelectionViewController.h"
#include "screens/entry/TagTableChrome.h"
#include "widgets/NavButton.h"
#include "widgets/RootMenuCell.h"

using pf::ui::IndexPath;
using pf::ui::TableView;

namespace {

// Looked up anew at each use and not kept, as the shell owns the index. Null when there is no
// shell; loadData() then shows an empty table and showTagNamed() uses the name as given.
VLJournalIndex* journalIndex() {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    return shell ? shell->journalIndex().get() : nullptr;
}

}  // namespace

// The constructor is private, which rules out make_shared, hence the plain new. build() runs once
// the shared_ptr owns the screen, so weak_from_this() already works by then.
std::shared_ptr<TagsEntriesViewController> TagsEntriesViewController::init() {
    std::shared_ptr<TagsEntriesViewController> screen(new TagsEntriesViewController());
    screen->build();
    return screen;
}

void TagsEntriesViewController::build() {
    setTitle("Tags");
    TagTableChrome::Parts parts =
        TagTableChrome::build(*this, pf::ui::ContentMode::Top, this, this);
    tagsTableView_ = parts.table;
    tagSortView_ = parts.sortView;
    tagSortView_->alphaButton().addTarget(
        this, [this](pf::ui::Control&, unsigned) { alphaSort(); },
        pf::ui::kControlEventTouchUpInside);
    tagSortView_->freqButton().addTarget(
        this, [this](pf::ui::Control&, unsigned) { freqSort(); },
        pf::ui::kControlEventTouchUpInside);
}

// The table is held by shared_ptr and can outlive the screen, so its plain pointers back to this
// object are cleared here. Events stop first, so that no change starts a load during the teardown.
TagsEntriesViewController::~TagsEntriesViewController() {
    disableEvents();
    if (tagsTableView_) {
        tagsTableView_->setDelegate(nullptr);
        tagsTableView_->setDataSource(nullptr);
    }
}

void TagsEntriesViewController::viewDidLoad() {
    if (tagsTableView_) {
        TagTableChrome::setPlainFooter(*tagsTableView_);
    }
    backButton_ = NavButton::createNavButtonForLeftNavItem(navigationItem());
    backButton_->setTitle("  Menu");
    backButton_->setIsBack(true);
    backButton_->setBtnTarget(this);
    backButton_->setBtnAction([this] { handleBack(); }, &backButton_);
}

void TagsEntriesViewController::viewWillAppear(bool animated) {
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, animated);
    }
    // Following starts before the load, so a change made in between is not missed. The load also
    // catches up with whatever changed while the screen was hidden and not following.
    enableEvents();
    loadData();
}

// Shows the hint about adding tags once: the flag is saved as soon as the alert is up, whatever
// the user answers, and later appearances return early.
void TagsEntriesViewController::viewDidAppear(bool) {
    if (SettingsManager::haveShownTagInstructions()) {
        return;
    }
    std::make_shared<pf::ui::AlertView>(
        std::string(), pf::Bundle::main().localizedString(kInstructions), this, "OK")
        ->show();
    SettingsManager::setHaveShownTagInstructions(true);
}

void TagsEntriesViewController::viewDidDisappear(bool) {
    disableEvents();
}

void TagsEntriesViewController::enableEvents() {
    // The callback is stored in changes_, a member of this screen, so a shared_ptr captured in it
    // would keep the screen alive for good. The weak one lets a late call find nothing and do
    // nothing.
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    changes_.follow(journalIndex(), [weak] {
        if (auto self = std::static_pointer_cast<TagsEntriesViewController>(weak.lock())) {
            self->loadData();
        }
    });
}

void TagsEntriesViewController::disableEvents() {
    changes_.stop();
}

// Rebuilds the lists from scratch and reloads the table. The alphabetical button alone decides the
// mode: when it is not selected, the list is by frequency. If the fetch fails, the error is logged
// and the table is emptied, not left with the old rows.
void TagsEntriesViewController::loadData() {
    sortAlpha_ = tagSortView_->alphaButton().isSelected();
    std::vector<TagPtr> tags;
    if (VLJournalIndex* index = journalIndex()) {
        pf::Error error;
        if (auto fetched = index->tagsWithEntriesSortedByFrequency(!sortAlpha_, &error)) {
            tags = std::move(*fetched);
        } else {
            pf::log("Tags: %s", error.debugDescription().c_str());
        }
    }
    // Both lists are cleared whatever the mode, so the one not in use is empty and holds no tags
    // from an earlier load.
    flat_.clear();
    sections_.clear();
    if (sortAlpha_) {
        const pf::ui::IndexedCollation& collation = pf::ui::IndexedCollation::currentCollation();
        const std::function<std::string(const TagPtr&)> key = &TagTableChrome::tagName;
        // One list per collation title, including those that stay empty, so that a section number
        // means the same in sections_, the titles and the index bar.
        sections_.resize(collation.sectionTitles().size());
        for (const TagPtr& tag : tags) {
            size_t section = collation.sectionForObject(tag, key);
            // A section number past the last title would write outside the vector, so such a tag
            // is left out of the alphabetical list.
            if (section < sections_.size()) {
                sections_[section].push_back(tag);
            }
        }
        // Tags were filed in fetch order; each section is now sorted by the same name key that
        // chose the section.
        for (auto& section : sections_) {
            section = collation.sortedArrayFromArray(std::move(section), key);
        }
    } else {
        flat_ = std::move(tags);
    }
    loaded_ = true;
    ++loadCount_;
    // Comes last because the table asks its data source again, and by then sortAlpha_ and the
    // lists must agree.
    tagsTableView_->reloadData();
}

// Works from any depth of the navigation stack: it returns here without animation, scrolls to the
// tag's row, then pushes the entry list, so that going back shows the tag at the top.
void TagsEntriesViewController::showTagNamed(const std::string& name, bool animated) {
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->popToViewController(this, false);
    }
    // The screen may be asked for a tag before it has ever appeared; without a load there would be
    // no row to scroll to. Lists already loaded are used as they are.
    if (!loaded_) {
        loadData();
    }
    std::string pushed = name;
    if (VLJournalIndex* index = journalIndex()) {
        if (TagPtr tag = index->canonicalTagWithName(name)) {
            pushed = TagTableChrome::tagName(tag);
            if (std::optional<IndexPath> path = indexPathOfTag(tag)) {
                tagsTableView_->scrollToRowAtIndexPath(*path, pf::ui::TableViewScrollPosition::Top,
                                                       false);
            }
        }
    }
    pushTagName(pushed, animated);
}

// Does nothing without a name, a shell or a navigation controller, or when the factory returns no
// list.
void TagsEntriesViewController::pushTagName(const std::optional<std::string>& name, bool animated) {
    if (!name) {
        return;
    }
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    pf::ui::NavigationController* navigation = navigationController();
    if (!shell || !navigation) {
        return;
    }
    if (auto list = shell->screens().makeEntriesList(std::nullopt, *name, false)) {
        navigation->pushViewController(list, animated);
    }
}

// Finds the row by comparing pointers, not names, so the tag must be the very object the last load
// stored. With sections of 2, 0 and 3 tags, the last tag is at section 2, row 2. By frequency the
// section is always 0.
std::optional<IndexPath> TagsEntriesViewController::indexPathOfTag(const TagPtr& tag) const {
    if (!tag) {
        return std::nullopt;
    }
    if (sortAlpha_) {
        for (size_t s = 0; s < sections_.size(); ++s) {
            for (size_t r = 0; r < sections_[s].size(); ++r) {
                if (sections_[s][r] == tag) {
                    return IndexPath{s, r};
                }
            }
        }
        return std::nullopt;
    }
    for (size_t r = 0; r < flat_.size(); ++r) {
        if (flat_[r] == tag) {
            return IndexPath{0, r};
        }
    }
    return std::nullopt;
}

void TagsEntriesViewController::alphaSort() {
    // Tapping the active order again neither saves nor reloads.
    if (tagSortView_->alphaButton().isSelected()) {
        return;
    }
    // The selection changes before loadData(), which reads the mode from the button; loading first
    // would repeat the old order.
    tagSortView_->freqButton().setSelected(false);
    tagSortView_->alphaButton().setSelected(true);
    SettingsManager::setShouldSortTagsAlpha(true);
    loadData();
}

void TagsEntriesViewController::freqSort() {
    if (tagSortView_->freqButton().isSelected()) {
        return;
    }
    tagSortView_->alphaButton().setSelected(false);
    tagSortView_->freqButton().setSelected(true);
    SettingsManager::setShouldSortTagsAlpha(false);
    loadData();
}

void TagsEntriesViewController::handleBack() {
    SoundsManager::playBackView();
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->popViewController(true);
    }
}

// Gives null for a path outside the current lists, so callers must check the result before they
// use the tag.
TagsEntriesViewController::TagPtr TagsEntriesViewController::tagAtIndexPath(IndexPath path) const {
    if (sortAlpha_) {
        if (path.section < sections_.size() && path.row < sections_[path.section].size()) {
            return sections_[path.section][path.row];
        }
        return nullptr;
    }
    return path.row < flat_.size() ? flat_[path.row] : nullptr;
}

size_t TagsEntriesViewController::numberOfSectionsInTableView(TableView&) {
    return sortAlpha_ ? pf::ui::IndexedCollation::currentCollation().sectionTitles().size() : 1;
}

// Before the first load sortAlpha_ is false and flat_ is empty, so the table sees one section
// without rows.
size_t TagsEntriesViewController::numberOfRowsInSection(TableView&, size_t section) {
    if (sortAlpha_) {
        return section < sections_.size() ? sections_[section].size() : 0;
    }
    return flat_.size();
}

std::vector<std::string> TagsEntriesViewController::sectionIndexTitlesForTableView(TableView&) {
    if (!sortAlpha_) {
        return {};
    }
    return pf::ui::IndexedCollation::currentCollation().sectionIndexTitles();
}

// The index bar has its own title list, separate from the section titles, so a position in the bar
// is mapped to a section by the collation and not used directly.
size_t TagsEntriesViewController::sectionForSectionIndexTitle(TableView&, const std::string&,
                                                              size_t index) {
    return sortAlpha_
               ? pf::ui::IndexedCollation::currentCollation().sectionForSectionIndexTitleAtIndex(
                     index)
               : 0;
}

double TagsEntriesViewController::heightForRowAtIndexPath(TableView&, IndexPath) {
    return TagTableChrome::kRowHeight;
}

// Sections without tags stay in the table to keep the numbering, but get height 0 here and no view
// from viewForHeaderInSection(), so they take no space. Both methods must test the same condition.
double TagsEntriesViewController::heightForHeaderInSection(TableView&, size_t section) {
    if (sortAlpha_ && section < sections_.size() && !sections_[section].empty()) {
        return TagTableChrome::kHeaderHeight;
    }
    return 0;
}

std::shared_ptr<pf::ui::View> TagsEntriesViewController::viewForHeaderInSection(TableView& table,
                                                                                size_t section) {
    if (!sortAlpha_ || section >= sections_.size() || sections_[section].empty()) {
        return nullptr;
    }
    const auto& titles = pf::ui::IndexedCollation::currentCollation().sectionTitles();
    return TagTableChrome::sectionHeader(table.bounds().width,
                                         section < titles.size() ? titles[section] : "", true);
}

std::shared_ptr<pf::ui::TableViewCell> TagsEntriesViewController::cellForRowAtIndexPath(
    TableView& table, IndexPath path) {
    std::shared_ptr<RootMenuCell> cell = TagTableChrome::dequeueCell(table);
    TagPtr tag = tagAtIndexPath(path);
    cell->label().setText(TagTableChrome::tagName(tag));
    // The largest 64-bit number has 20 digits, so 32 characters leave room for it and the
    // terminator. A missing tag counts as 0.
    char count[32];
    std::snprintf(count, sizeof count, "%llu",
                  static_cast<unsigned long long>(tag ? tag->normalizedEntryCountValue() : 0));
    cell->count().setText(count);
    return cell;
}

void TagsEntriesViewController::didSelectRowAtIndexPath(TableView&, IndexPath path) {
    if (TagPtr tag = tagAtIndexPath(path)) {
        pushTagName(TagTableChrome::tagName(tag), true);
    }
}

// Each call of a factory makes a new screen. The entry file is moved on to the selection screen,
// not copied.
void bindTagScreens(ShellScreens::Bindings& bindings) {
    bindings.tagsList = []() -> ShellScreens::Controller {
        return TagsEntriesViewController::init();
    };
    bindings.tagSelection = [](ShellScreens::EntryFile file) -> ShellScreens::Controller {
        return TagSelectionViewController::initWithEntryFile(std::move(file));
    };
}
