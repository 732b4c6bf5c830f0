// Table views: rows in sections, plain (floating headers, separators, a section index) or
// grouped (rounded groups on a background). Cells come from a data source and are asked for
// only while their row is on screen; cells that leave the screen wait in a reuse pool by
// identifier. Batch updates are checked against the data source's new counts.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableUpdateSet.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/WeakDelegate.h"

namespace pf::ui {

class TableView;

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle };
// What a height call answers to mean "the table's own default".
inline constexpr double kTableViewAutomaticDimension = -1;

class TableViewDataSource : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~TableViewDataSource() = default;
    virtual size_t numberOfSectionsInTableView(TableView&) { return 1; }
    virtual size_t numberOfRowsInSection(TableView&, size_t section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath) = 0;
    virtual std::string titleForHeaderInSection(TableView&, size_t) { return {}; }
    virtual std::string titleForFooterInSection(TableView&, size_t) { return {}; }
    virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
    virtual size_t sectionForSectionIndexTitle(TableView&, const std::string&, size_t index) {
        return index;
    }
    virtual bool canEditRowAtIndexPath(TableView&, IndexPath) { return true; }
};

// What a data source adds when its screen deletes rows on a commit. Only such a data source is
// offered the delete button (from a swipe across a row or the editing control); the rows of any
// other table keep their swipes to themselves.
class TableViewCommittingDataSource {
  public:
    virtual ~TableViewCommittingDataSource() = default;
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, IndexPath) = 0;
};

// Every call is optional.
class TableViewDelegate : public ScrollViewDelegate {
  public:
    virtual double heightForRowAtIndexPath(TableView&, IndexPath) {
        return kTableViewAutomaticDimension;
    }
    virtual double heightForHeaderInSection(TableView&, size_t) {
        return kTableViewAutomaticDimension;
    }
    virtual double heightForFooterInSection(TableView&, size_t) {
        return kTableViewAutomaticDimension;
    }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, size_t) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView&, size_t) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    virtual void didEndDisplayingCell(TableView&, TableViewCell&, IndexPath) {}
    virtual bool shouldHighlightRowAtIndexPath(TableView&, IndexPath) { return true; }
    virtual void didHighlightRowAtIndexPath(TableView&, IndexPath) {}
    virtual void didUnhighlightRowAtIndexPath(TableView&, IndexPath) {}
    // Answers the row to select instead, or nullopt for none.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath path) {
        return path;
    }
    virtual void didSelectRowAtIndexPath(TableView&, IndexPath) {}
    virtual std::optional<IndexPath> willDeselectRowAtIndexPath(TableView&, IndexPath path) {
        return path;
    }
    virtual void didDeselectRowAtIndexPath(TableView&, IndexPath) {}
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView&, IndexPath) {}
    virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, IndexPath) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, IndexPath) {
        return "Delete";
    }
    virtual void willBeginEditingRowAtIndexPath(TableView&, IndexPath) {}
    virtual void didEndEditingRowAtIndexPath(TableView&, IndexPath) {}
};

class TableView : public ScrollView {
  public:
    TableView(const Rect& frame, TableViewStyle style);
    ~TableView() override;

    TableViewStyle style() const { return style_; }
    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* dataSource);
    TableViewDelegate* tableDelegate() const { return tableDelegate_; }
    // Also the scroll view's delegate.
    void setDelegate(TableViewDelegate* delegate);

    double rowHeight = 44;
    double sectionHeaderHeight = 22;
    double sectionFooterHeight = 22;
    std::optional<Color> separatorColor = Color::white(224 / 255.0);
    bool allowsSelection = true;
    bool allowsSelectionDuringEditing = false;

    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
    void setTableFooterView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
    // Fills the visible area behind every row, header and footer; null: none.
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }

    // Reusable cells.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& id);
    size_t reusePoolSize(const std::string& id) const;

    void reloadData();
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation);
    void reloadSections(const std::set<size_t>& sections, TableViewRowAnimation);
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation);
    void insertSections(const std::set<size_t>& sections, TableViewRowAnimation);
    void deleteSections(const std::set<size_t>& sections, TableViewRowAnimation);
    void beginUpdates();
    // Checks the changes against the data source's counts; a set that does not add up stops
    // the process with the platform's message.
    void endUpdates();

    size_t numberOfSections() const { return sections_.size(); }
    size_t numberOfRowsInSection(size_t section) const;
    Rect rectForSection(size_t section) const;
    Rect rectForRowAtIndexPath(IndexPath path) const;
    Rect rectForHeaderInSection(size_t section) const;
    Rect rectForFooterInSection(size_t section) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;
    std::vector<IndexPath> indexPathsForRowsInRect(const Rect& rect) const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    // The cell on screen for the row; null when the row is not visible.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath path) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    void scrollToRowAtIndexPath(IndexPath path, TableViewScrollPosition position, bool animated);

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRowAtIndexPath(std::optional<IndexPath> path, bool animated,
                              TableViewScrollPosition position);
    void deselectRowAtIndexPath(IndexPath path, bool animated);

    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated);
    // The row showing its delete button after a swipe, if any. Only a committing data source's
    // rows show one.
    std::optional<IndexPath> rowShowingDeleteConfirmation() const { return swiped_; }
    // The swipe across a row, as the swipe recogniser reports it; for tests as well.
    void swipeAcrossRow(IndexPath path);

    // Where the section index sits (empty without one), in the table's coordinates.
    Rect sectionIndexFrame() const;
    // A touch on the index at `y` (in the index's own coordinates) jumps to its section.
    void touchSectionIndexAt(double y);

    void layoutSubviews() override;
    void drawRect(const Rect& rect) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

  private:
    struct Section {
        double top = 0, headerHeight = 0, footerHeight = 0;
        std::vector<double> rowTops;  // one more than rows: the last is the rows' bottom
        size_t rows() const { return rowTops.empty() ? 0 : rowTops.size() - 1; }
        double rowsTop() const { return rowTops.empty() ? top + headerHeight : rowTops.front(); }
        double bottom() const { return rowTops.back() + footerHeight; }
    };
    friend class SectionIndexView;

    void rebuildGeometry();
    double headerHeightFor(size_t section);
    double footerHeightFor(size_t section);
    double contentWidth() const;
    void tileRows();
    void tileSupplementaryViews();
    std::shared_ptr<View> headerViewFor(size_t section, bool footer);
    void placeTableHeaderAndFooter();
    void enqueue(const std::shared_ptr<TableViewCell>& cell, IndexPath path);
    void configureCell(TableViewCell& cell, IndexPath path);
    void discardVisibleCells();
    void applyUpdate(const TableUpdateSet& update, const std::vector<size_t>& newCounts);
    void finishTouch(Point point);
    void hideDeleteConfirmation();
    // The data source, when it deletes rows on a commit.
    TableViewCommittingDataSource* committingDataSource() const;
    void userSelect(IndexPath path);
    void updateSectionIndex();

    TableViewStyle style_;
    WeakDelegate<TableViewDataSource> dataSource_;
    WeakDelegate<TableViewDelegate> tableDelegate_;
    std::vector<Section> sections_;
    double sectionsTop_ = 0;
    std::shared_ptr<View> tableHeaderView_, tableFooterView_;
    std::shared_ptr<View> backgroundView_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusePool_;
    std::map<std::pair<size_t, bool>, std::shared_ptr<View>> headers_;
    std::optional<IndexPath> selected_, highlighted_, swiped_;
    bool editing_ = false;
    int updateDepth_ = 0;
    TableUpdateSet pending_;
    std::vector<std::string> indexTitles_;
    std::shared_ptr<View> indexView_;
    std::shared_ptr<GestureRecognizer> swipe_;
    bool loaded_ = false;
};

}  // namespace pf::ui
