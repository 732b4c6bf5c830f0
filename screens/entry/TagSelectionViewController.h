// The tag selection screen: every canonical tag of the journal, the entry's own ("Selected")
// above the rest ("Unselected"), each with its entry count. A tap ticks or unticks the tag in
// the screen's copy of the entry file at once; "Done", when anything changed, writes the ticks
// and unticks onto the entry as it is on disk then (nothing when it is gone) and closes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NumberFormatter.h"
#include "platform/ui/TableView.h"
#include "screens/entry/NotifyingViewController.h"
#include "screens/entry/TagSortView.h"

class NavButton;
class VLJournalEntryFile;
class VLTag;

class TagSelectionViewController : public NotifyingViewController,
                                   public pf::ui::TableViewDataSource,
                                   public pf::ui::TableViewDelegate {
  public:
    using TagPtr = std::shared_ptr<VLTag>;

    static std::shared_ptr<TagSelectionViewController> initWithEntryFile(
        std::shared_ptr<VLJournalEntryFile> entryFile);
    ~TagSelectionViewController() override;

    // The one decimal formatter that reads a shown count back, for the whole process.
    static const pf::NumberFormatter& countFormatter();

    void loadData();
    void handleBack();
    void saveEntryFile(VLJournalEntryFile& file);
    // Onto `current`: the names unticked since `opened` leave it, the names ticked join it,
    // both without regard to case; its other tags stay.
    static void applyTicks(const std::vector<std::string>& opened,
                           const std::vector<std::string>& ticked, VLJournalEntryFile& current);
    void addTagNamed(const std::string& name);
    void removeTagNamed(const std::string& name);
    TagPtr tagAtIndexPath(pf::ui::IndexPath path) const;
    void alphaSort();
    void freqSort();

    const std::shared_ptr<VLJournalEntryFile>& entryFile() const { return entryFile_; }
    const std::vector<TagPtr>& selectedTags() const { return selectedTags_; }
    const std::vector<TagPtr>& unselectedTags() const { return unselectedTags_; }
    pf::ui::TableView& tagsTableView() const { return *tagsTableView_; }
    TagSortView& tagSortView() const { return *tagSortView_; }
    bool tagsChanged() const { return tagsChanged_; }
    size_t loadCount() const { return loadCount_; }
    NavButton* doneButton() const { return doneButton_.get(); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation) override {
        return true;
    }

    size_t numberOfSectionsInTableView(pf::ui::TableView&) override { return 2; }
    size_t numberOfRowsInSection(pf::ui::TableView& table, size_t section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    double heightForRowAtIndexPath(pf::ui::TableView&, pf::ui::IndexPath) override;
    double heightForHeaderInSection(pf::ui::TableView& table, size_t section) override;
    double heightForFooterInSection(pf::ui::TableView&, size_t) override { return 0; }
    std::shared_ptr<pf::ui::View> viewForHeaderInSection(pf::ui::TableView& table,
                                                         size_t section) override;
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;

  private:
    TagSelectionViewController() = default;
    void build();
    bool entryHasTag(const TagPtr& tag) const;

    std::shared_ptr<VLJournalEntryFile> entryFile_;
    std::vector<std::string> openedTags_;  // the entry's tags when the screen took it
    std::vector<TagPtr> selectedTags_, unselectedTags_;
    std::shared_ptr<pf::ui::TableView> tagsTableView_;
    std::shared_ptr<TagSortView> tagSortView_;
    std::shared_ptr<NavButton> doneButton_;
    bool tagsChanged_ = false;
    size_t loadCount_ = 0;
};
