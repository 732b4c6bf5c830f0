// A controller whose view is a table, plain or grouped, that is its own data source and
// delegate: the base of every list screen. Subclasses give the rows. The table loads its rows
// when the screen first appears; each appearance after that clears the selection (unless
// turned off), so a row chosen before a push is no longer lit on the way back. Editing follows
// the controller's, and the table takes part in the status bar's scroll-to-top.
#pragma once

#include <memory>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace pf::ui {

class TableViewController : public ViewController,
                            public TableViewDataSource,
                            public TableViewDelegate {
  public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);
    ~TableViewController() override;

    TableViewStyle style() const { return style_; }
    // The controller's view (made on first access).
    TableView& tableView();
    std::shared_ptr<TableView> tableViewPointer();
    // Replaces the table; it becomes the view, with this controller as source and delegate.
    void setTableView(std::shared_ptr<TableView> table);

    bool clearsSelectionOnViewWillAppear = true;

    bool isEditing() const { return editing_; }
    // The table's rows show their editing controls (or stop) with the controller.
    virtual void setEditing(bool editing, bool animated);
    // "Edit" while not editing, "Done" while editing; a tap toggles editing.
    std::shared_ptr<BarButtonItem> editButtonItem();

    // Back to the first row, as a tap on the status bar does; false when the table or this
    // delegate does not allow it.
    bool scrollToTop();

    void loadView() override;
    void viewWillAppear(bool animated) override;

    // No rows unless a subclass says otherwise.
    size_t numberOfRowsInSection(TableView&, size_t) override { return 0; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath) override;

  private:
    TableViewStyle style_;
    bool editing_ = false;
    bool loadedOnce_ = false;
    std::shared_ptr<BarButtonItem> editButton_;
};

}  // namespace pf::ui
