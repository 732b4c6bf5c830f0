// Table views: batch updates, selection by touch, editing and swipe to delete.
#include <algorithm>

#include "platform/dispatch/Fatal.h"
#include "platform/ui/TableView.h"

namespace pf::ui {

// Turns batched row and section changes, touches and swipes into changes of the visible cells and
// the selection. The reload, insert and delete calls add to pending_ inside their own begin/end
// pair, and the outermost endUpdates checks the gathered edits against the data source before
// re-tiling. A touch highlights a row in touchesBegan and selects it in finishTouch, which also
// settles an open delete button. swiped_ names the one row showing that button;
// hideDeleteConfirmation clears it before a batch is applied and before editing mode changes.
void TableView::beginUpdates() {
    ++updateDepth_;
}

// The data source must already hold the new rows when the outermost call gets here, since their
// counts are read below.
void TableView::endUpdates() {
    // Two nested begins give depth 2: the first end leaves 1 and returns, the second reaches 0 and
    // applies the batch. An end without a begin is ignored.
    if (updateDepth_ == 0 || --updateDepth_ > 0)
        return;
    // Taken out before the data source is called, so edits made from inside those calls start a
    // new batch. A moved-from set has no guaranteed content, hence the explicit reset.
    TableUpdateSet update = std::move(pending_);
    pending_ = {};
    if (!loaded_) {  // nothing was shown yet: the next layout reads everything afresh
        reloadData();
        return;
    }
    // `before` comes from the geometry of the last layout, `after` from the data source as it is
    // now.
    std::vector<size_t> before, after;
    for (const Section& s : sections_)
        before.push_back(s.rows());
    // Without a data source the count is 0, so the loop never dereferences it.
    size_t count = dataSource_ ? dataSource_->numberOfSectionsInTableView(*this) : 0;
    for (size_t s = 0; s < count; ++s)
        after.push_back(dataSource_->numberOfRowsInSection(*this, s));
    if (auto message = validateTableUpdate(before, after, update))
        dispatchFatal("Invalid table update: " + *message);
    applyUpdate(update, after);
}

void TableView::applyUpdate(const TableUpdateSet& update, const std::vector<size_t>&) {
    // Comes first because swiped_ still names a row by its old path.
    hideDeleteConfirmation();
    // Cells are re-keyed from a separate map: with a row inserted at 2, old row 2 becomes 3 and
    // would overwrite old row 3 if this were done in place.
    auto old = std::move(visible_);
    visible_.clear();
    for (auto& [path, cell] : old) {
        if (auto now = rowAfterUpdate(path, update))
            visible_[*now] = cell;
        else
            enqueue(cell, path);
    }
    // The selection follows its row and becomes empty when the row is gone; no delegate call is
    // made for that.
    if (selected_)
        selected_ = rowAfterUpdate(*selected_, update);
    // A touch still down can no longer select, since finishTouch needs highlighted_ to match the
    // row under the finger.
    highlighted_.reset();
    // Headers are keyed by section number, which the update may have shifted.
    // tileSupplementaryViews asks for fresh ones.
    for (auto& [key, view] : headers_)
        view->removeFromSuperview();
    headers_.clear();
    rebuildGeometry();
    updateSectionIndex();
    // Content under a finger stays where the finger holds it (a pull past the top among it);
    // letting go brings it back into range.
    if (!isDragging())
        setContentOffset({contentOffset().x, std::clamp(contentOffset().y, minimumContentOffset().y,
                                                        maximumContentOffset().y)});
    tileRows();
    tileSupplementaryViews();
}

namespace {
// The sets merge duplicates, so a path named twice in one batch counts once.
template <typename T>
void addAll(std::set<T>& to, const std::vector<T>& items) {
    to.insert(items.begin(), items.end());
}
}  // namespace

// Outside a batch the depth goes 0, 1, 0 and the change applies at once; inside one it goes 1, 2,
// 1 and is only gathered. The animation argument has no effect here or in the five methods below.
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    beginUpdates();
    addAll(pending_.reloadRows, paths);
    endUpdates();
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    beginUpdates();
    addAll(pending_.insertRows, paths);
    endUpdates();
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    beginUpdates();
    addAll(pending_.deleteRows, paths);
    endUpdates();
}

void TableView::reloadSections(const std::set<size_t>& sections, TableViewRowAnimation) {
    beginUpdates();
    pending_.reloadSections.insert(sections.begin(), sections.end());
    endUpdates();
}

void TableView::insertSections(const std::set<size_t>& sections, TableViewRowAnimation) {
    beginUpdates();
    pending_.insertSections.insert(sections.begin(), sections.end());
    endUpdates();
}

void TableView::deleteSections(const std::set<size_t>& sections, TableViewRowAnimation) {
    beginUpdates();
    pending_.deleteSections.insert(sections.begin(), sections.end());
    endUpdates();
}

// Selection from code: unlike userSelect it makes no delegate call of its own. A null path clears
// the selection.
void TableView::selectRowAtIndexPath(std::optional<IndexPath> path, bool animated,
                                     TableViewScrollPosition position) {
    if (selected_ && selected_ != path) {
        if (auto cell = cellForRowAtIndexPath(*selected_))
            cell->setSelected(false, animated);
    }
    // Recorded even when the row has no cell at the moment; the cell is updated only if there is
    // one.
    selected_ = path;
    if (!path)
        return;
    if (auto cell = cellForRowAtIndexPath(*path))
        cell->setSelected(true, animated);
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath(*path, position, animated);
}

// The cell is unselected in any case, but selected_ is cleared only if it names this very row.
void TableView::deselectRowAtIndexPath(IndexPath path, bool animated) {
    if (auto cell = cellForRowAtIndexPath(path))
        cell->setSelected(false, animated);
    if (selected_ == path)
        selected_.reset();
}

// Selection by the user, with the delegate asked first. Its answer may redirect the tap (row 5
// tapped, row 6 returned: row 6 is selected) or veto it with null.
void TableView::userSelect(IndexPath path) {
    std::optional<IndexPath> target = path;
    if (tableDelegate_)
        target = tableDelegate_->willSelectRowAtIndexPath(*this, path);
    if (!target)
        return;
    // Tapping the selected row again skips this half, yet didSelectRowAtIndexPath is still called
    // below.
    if (selected_ && selected_ != target) {
        std::optional<IndexPath> old = selected_;
        if (tableDelegate_)
            old = tableDelegate_->willDeselectRowAtIndexPath(*this, *old);
        if (old) {
            deselectRowAtIndexPath(*old, false);
            if (tableDelegate_)
                tableDelegate_->didDeselectRowAtIndexPath(*this, *old);
        }
    }
    selectRowAtIndexPath(target, false, TableViewScrollPosition::None);
    if (tableDelegate_)
        tableDelegate_->didSelectRowAtIndexPath(*this, *target);
}

void TableView::touchesBegan(const TouchSet& touches, const Event&) {
    auto keep = weak_from_this().lock();  // the delegate may let go of this table
    Point p = touches.front()->locationInView(this);
    if (swiped_)
        return;  // the touch only closes the delete button, or presses it
    auto path = indexPathForRowAtPoint(p);
    bool selectable = editing_ ? allowsSelectionDuringEditing : allowsSelection;
    if (!path || !selectable)
        return;
    // Refusing the highlight also refuses the selection, because finishTouch selects only a
    // highlighted row.
    if (tableDelegate_ && !tableDelegate_->shouldHighlightRowAtIndexPath(*this, *path))
        return;
    highlighted_ = path;
    if (auto cell = cellForRowAtIndexPath(*path))
        cell->setHighlighted(true, false);
    if (tableDelegate_)
        tableDelegate_->didHighlightRowAtIndexPath(*this, *path);
}

void TableView::touchesMoved(const TouchSet&, const Event&) {}

// Also the normal end of a touch, and called by swipeAcrossRow with empty arguments, so it must
// not read them.
void TableView::touchesCancelled(const TouchSet&, const Event&) {
    auto keep = weak_from_this().lock();
    if (!highlighted_)
        return;
    IndexPath path = *highlighted_;
    // Cleared before the delegate is told, so a nested call finds nothing left to do.
    highlighted_.reset();
    if (auto cell = cellForRowAtIndexPath(path))
        cell->setHighlighted(false, false);
    if (tableDelegate_)
        tableDelegate_->didUnhighlightRowAtIndexPath(*this, path);
}

void TableView::touchesEnded(const TouchSet& touches, const Event& event) {
    // A selection may end the screen that owns this table; it finishes the touch first.
    auto keep = weak_from_this().lock();
    finishTouch(touches.front()->locationInView(this));
    // Must follow finishTouch, which still reads highlighted_.
    touchesCancelled(touches, event);
}

void TableView::finishTouch(Point point) {
    if (swiped_) {
        // A copy, as hideDeleteConfirmation resets swiped_ before the path is used for the commit.
        IndexPath path = *swiped_;
        auto cell = cellForRowAtIndexPath(path);
        bool pressed = false;
        if (cell) {
            Point inCell = cell->convertPointFromView(point, this);
            Rect button = cell->deleteConfirmationFrame();
            // Left and top edges count as inside, right and bottom as outside. A row without a
            // cell cannot be pressed.
            pressed = inCell.x >= button.x && inCell.x < button.maxX() && inCell.y >= button.y &&
                      inCell.y < button.maxY();
        }
        // Closed before committing, so the data source may change the table from
        // commitEditingStyle with no button open. A touch elsewhere just closes it and selects
        // nothing.
        hideDeleteConfirmation();
        if (auto* committing = committingDataSource(); pressed && committing)
            committing->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, path);
        return;
    }
    auto path = indexPathForRowAtPoint(point);
    if (editing_ && path) {
        auto cell = cellForRowAtIndexPath(*path);
        // The control takes the cell's first 42 points: x = 41 asks for the button, x = 42 goes on
        // to selection.
        if (cell && cell->convertPointFromView(point, this).x < 42) {
            swipeAcrossRow(*path);  // the editing control asks for the delete button
            return;
        }
    }
    // The finger must lift over the row it highlighted; sliding to another row selects nothing.
    if (path && highlighted_ == path)
        userSelect(*path);
}

void TableView::hideDeleteConfirmation() {
    if (!swiped_)
        return;
    IndexPath path = *swiped_;
    swiped_.reset();
    if (auto cell = cellForRowAtIndexPath(path))
        cell->showDeleteConfirmation(false);
    // Mirrors the condition for willBeginEditingRowAtIndexPath in swipeAcrossRow: neither is sent
    // in editing mode.
    if (tableDelegate_ && !editing_)
        tableDelegate_->didEndEditingRowAtIndexPath(*this, path);
}

// Null when there is no data source or it does not implement the committing interface; rows then
// get no delete button.
TableViewCommittingDataSource* TableView::committingDataSource() const {
    return dynamic_cast<TableViewCommittingDataSource*>(dataSource_.get());
}

void TableView::swipeAcrossRow(IndexPath path) {
    auto keep = weak_from_this().lock();
    // The order matters: a committing data source implies dataSource_ is set, so the last test may
    // dereference it.
    if (!committingDataSource() || swiped_ || !dataSource_->canEditRowAtIndexPath(*this, path))
        return;
    auto style = tableDelegate_ ? tableDelegate_->editingStyleForRowAtIndexPath(*this, path)
                                : TableViewCellEditingStyle::Delete;
    if (style != TableViewCellEditingStyle::Delete)
        return;
    auto cell = cellForRowAtIndexPath(path);
    if (!cell)
        return;
    if (tableDelegate_ && !editing_)
        tableDelegate_->willBeginEditingRowAtIndexPath(*this, path);
    std::string title =
        tableDelegate_
            ? tableDelegate_->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, path)
            : "Delete";
    swiped_ = path;
    // Drops the highlight, so lifting the finger that swiped does not select the row.
    touchesCancelled({}, {});
    cell->showDeleteConfirmation(true, title);
}

void TableView::setEditing(bool editing, bool animated) {
    if (editing_ == editing)
        return;
    // Runs before editing_ flips, so a button opened by a swipe outside editing mode still gets
    // its didEndEditingRowAtIndexPath.
    hideDeleteConfirmation();
    editing_ = editing;
    for (auto& [path, cell] : visible_)
        cell->setEditing(editing, animated);
}

}  // namespace pf::ui
