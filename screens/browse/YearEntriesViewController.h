// The years list: every year with entries, newest first, each with its number of entries; a
// row opens that year's entry list, "+" a new entry. While visible it follows every change of
// the journal index.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/entry/IndexChangeFollower.h"

// A declaration is enough here, as the header only holds and returns pointers to it.
class NavButton;

namespace pf {
class NotificationObserver;
}

// Serves its own table as both data source and delegate.
class YearEntriesViewController : public pf::ui::ViewController,
                                  public pf::ui::TableViewDataSource,
                                  public pf::ui::TableViewDelegate {
  public:
    // The reuse key of the cells, which cellForRowAtIndexPath expects to be of type RootMenuCell.
    static constexpr const char* kCellIdentifier = "MainMenuCell";
    // Handed to the app delegate's addEntry when "+" is tapped.
    static constexpr const char* kBackText = "By Year";
    // Reaches the table in two ways, as its rowHeight and through heightForRowAtIndexPath, which
    // must agree.
    static constexpr double kRowHeight = 48;

    // The only way to make this screen from outside, since the constructor is private.
    static std::shared_ptr<YearEntriesViewController> init();
    ~YearEntriesViewController() override;

    // Needs the table, so it may be called only once build has run.
    void loadData();
    void enableEvents();
    void disableEvents();
    // "+": a new entry, drawn under the overlay first.
    void addEntry();
    void handleBack();

    // Dereferences without a check, which holds for any screen obtained from init.
    pf::ui::TableView& yearsTableView() const { return *yearsTableView_; }
    // Element n is the year of row n; the contents are replaced at each loadData, so don't keep
    // iterators into it.
    const std::vector<int>& menuItems() const { return menuItems_; }
    // Set by viewDidLoad, which init has already brought about; the screen keeps ownership.
    NavButton* backButton() const { return backButton_.get(); }
    NavButton* addButton() const { return addButton_.get(); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation) override {
        return true;
    }

    size_t numberOfSectionsInTableView(pf::ui::TableView&) override { return 1; }
    size_t numberOfRowsInSection(pf::ui::TableView&, size_t) override { return menuItems_.size(); }
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView& table,
                                                                 pf::ui::IndexPath path) override;
    double heightForRowAtIndexPath(pf::ui::TableView&, pf::ui::IndexPath) override {
        return kRowHeight;
    }
    void didSelectRowAtIndexPath(pf::ui::TableView& table, pf::ui::IndexPath path) override;

  private:
    YearEntriesViewController() = default;
    void build();

    std::shared_ptr<pf::ui::TableView> yearsTableView_;
    std::shared_ptr<NavButton> backButton_, addButton_;
    // Its callback runs loadData; it is started by enableEvents and stopped by disableEvents.
    IndexChangeFollower changes_;
    std::vector<int> menuItems_;
};
