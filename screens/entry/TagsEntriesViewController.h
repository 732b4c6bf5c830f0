// The tags screen: every canonical tag of the journal with its entry count, in alphabetical
// sections with an index bar or as one list by use. A row opens the entry list of its tag.
// While visible the screen follows every change of the index.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/ShellScreens.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/entry/IndexChangeFollower.h"
#include "screens/entry/TagSortView.h"

class NavButton;
class VLTag;

namespace pf {
class NotificationObserver;
}

class TagsEntriesViewController : public pf::ui::ViewController,
                                  public ShellTagsList,
                                  public pf::ui::TableViewDataSource,
                                  public pf::ui::TableViewDelegate,
                                  public pf::ui::AlertViewDelegate {
  public:
    using TagPtr = std::shared_ptr<VLTag>;
    static constexpr const char* kInstructions = "New tags can be added while editing an entry.";

    static std::shared_ptr<TagsEntriesViewController> init();
    ~TagsEntriesViewController() override;

    void loadData();
    // Pops back to this screen and opens the entry list of the tag's canonical spelling, or of
    // the name as given when no canonical tag has it.
    void showTagNamed(const std::string& name, bool animated) override;
    void pushTagName(const std::optional<std::string>& name, bool animated);
    std::optional<pf::ui::IndexPath> indexPathOfTag(const TagPtr& tag) const;
    void alphaSort();
    void freqSort();
    void enableEvents();
    void disableEvents();
    void handleBack();

    pf::ui::TableView& tagsTableView() const { return *tagsTableView_; }
    TagSortView& tagSortView() const { return *tagSortView_; }
    bool sortAlpha() const { return sortAlpha_; }
    // The flat list ("Most Used") or one list per collation section ("Alphabetical"); nothing
    // before the first load.
    bool isLoaded() const { return loaded_; }
    const std::vector<TagPtr>& flatItems() const { return flat_; }
    const std::vector<std::vector<TagPtr>>& sectionItems() const { return sections_; }
    // How many loads ran (each reloads the table).
    size_t loadCount() const { return loadCount_; }
    NavButton* backButton() const { return backButton_.get(); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation) override {
        return true;
    }

    size_t numberOfSectionsInTableView(pf::ui::TableView& table) override;
    size_t numberOfRowsInSection(pf::ui::TableView& table, size_t section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    std::vector<std::string> sectionIndexTitlesForTableView(pf::ui::TableView& table) override;
    size_t sectionForSectionIndexTitle(pf::ui::TableView& table, const std::string& title,
                                       size_t index) override;
    double heightForRowAtIndexPath(pf::ui::TableView&, pf::ui::IndexPath) override;
    double heightForHeaderInSection(pf::ui::TableView& table, size_t section) override;
    double heightForFooterInSection(pf::ui::TableView&, size_t) override { return 0; }
    std::shared_ptr<pf::ui::View> viewForHeaderInSection(pf::ui::TableView& table,
                                                         size_t section) override;
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;

  private:
    TagsEntriesViewController() = default;
    void build();
    TagPtr tagAtIndexPath(pf::ui::IndexPath path) const;

    std::shared_ptr<pf::ui::TableView> tagsTableView_;
    std::shared_ptr<TagSortView> tagSortView_;
    std::shared_ptr<NavButton> backButton_;
    IndexChangeFollower changes_;
    std::vector<TagPtr> flat_;
    std::vector<std::vector<TagPtr>> sections_;
    bool loaded_ = false;
    bool sortAlpha_ = false;
    size_t loadCount_ = 0;
};

// Binds the tags screen and the tag selection screen to the shell's factories.
void bindTagScreens(ShellScreens::Bindings& bindings);
