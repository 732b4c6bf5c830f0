// The table screen's base: its table, first load, selection on return and editing.
#include "platform/ui/TableViewController.h"

#include "platform/ui/Device.h"

namespace pf::ui {

// Runs a table screen in which the table is the controller's own view. loadView and outside
// callers both hand tables to setTableView, which wires them up; the first appearance loads the
// rows and later ones only clear the selection. The editing flag is kept here, so a table or
// button made later starts in the right state.
TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

TableViewController::~TableViewController() = default;

void TableViewController::loadView() {
    Rect frame = Device::applicationFrame();
    auto table = std::make_shared<TableView>(Rect{0, 0, frame.width, frame.height}, style_);
    table->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    setTableView(std::move(table));
}

TableView& TableViewController::tableView() {
    return *tableViewPointer();
}

std::shared_ptr<TableView> TableViewController::tableViewPointer() {
    // The cast is unchecked: the view must be a TableView, so replace it through setTableView.
    return std::static_pointer_cast<TableView>(viewPointer());
}

void TableViewController::setTableView(std::shared_ptr<TableView> table) {
    if (!table)
        return;
    // Wired up before setView, because the pointer is moved away there.
    table->setDataSource(this);
    table->setDelegate(this);
    table->setEditing(editing_, false);
    setView(std::move(table));
}

void TableViewController::viewWillAppear(bool animated) {
    TableView& table = tableView();
    if (!loadedOnce_) {
        loadedOnce_ = true;
        table.reloadData();
    } else if (clearsSelectionOnViewWillAppear) {
        if (auto selected = table.indexPathForSelectedRow())
            table.deselectRowAtIndexPath(*selected, animated);
    }
}

void TableViewController::setEditing(bool editing, bool animated) {
    editing_ = editing;
    // Avoids creating the table just to set a flag; setTableView passes the flag on later.
    if (isViewLoaded())
        tableView().setEditing(editing, animated);
    if (editButton_) {
        editButton_->setTitle(editing ? "Done" : "Edit");
        editButton_->style = editing ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered;
    }
}

std::shared_ptr<BarButtonItem> TableViewController::editButtonItem() {
    if (!editButton_) {
        // The controller owns the button and the button its handler, so a strong pointer here
        // would keep all of them alive for good.
        std::weak_ptr<ViewController> weak = weak_from_this();
        editButton_ = BarButtonItem::withTitle(
            editing_ ? "Done" : "Edit",
            editing_ ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered,
            [weak](BarButtonItem&) {
                if (auto self = std::static_pointer_cast<TableViewController>(weak.lock()))
                    self->setEditing(!self->isEditing(), true);
            });
    }
    return editButton_;
}

bool TableViewController::scrollToTop() {
    return tableView().scrollToTop();
}

std::shared_ptr<TableViewCell> TableViewController::cellForRowAtIndexPath(TableView&, IndexPath) {
    return nullptr;
}

}  // namespace pf::ui
