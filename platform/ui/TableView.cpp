// Table views: data, geometry of sections and rows, and the tiling of visible cells.
#include "platform/ui/TableView.h"

#include <algorithm>

#include "platform/dispatch/Fatal.h"
#include "platform/ui/GestureRecognizers.h"

namespace pf::ui {

namespace {
constexpr double kGroupedHeaderWithTitle = 46;
// Serves as the default header and footer height of a group, as the padding above and below footer
// text, and as the extra space under the last group.
constexpr double kGroupedSpacing = 10;
const Color kGroupedBackground = Color::rgba(197 / 255.0, 204 / 255.0, 212 / 255.0);
const Color kGroupedSeparator = Color::white(171 / 255.0);
}  // namespace

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    alwaysBounceVertical = true;
    // The grouped look only changes the defaults of public fields, so a caller can still override
    // them after construction.
    if (style == TableViewStyle::Grouped) {
        setBackgroundColor(kGroupedBackground);
        separatorColor = kGroupedSeparator;
        sectionHeaderHeight = sectionFooterHeight = kGroupedSpacing;
    } else {
        setBackgroundColor(Color::whiteColor());
    }
    auto swipe = std::make_shared<SwipeGestureRecognizer>();
    swipe->direction = kSwipeLeft | kSwipeRight;
    // The location is taken in the table's own coordinates, which are those of the row geometry. A
    // swipe over a header, a footer or the section index finds no row and is ignored.
    swipe->addTarget(this, [this](GestureRecognizer& r) {
        if (auto path = indexPathForRowAtPoint(r.locationInView(this)))
            swipeAcrossRow(*path);
    });
    swipe_ = swipe;
    addGestureRecognizer(swipe_);
}

TableView::~TableView() = default;

// Nothing is asked of the data source here. Clearing loaded_ makes the next layout pass call
// reloadData, so several setters in a row cost one load.
void TableView::setDataSource(TableViewDataSource* dataSource) {
    dataSource_ = dataSource;
    loaded_ = false;
    setNeedsLayout();
}

// The scroll view gets the same object, so its scrolling calls arrive there too. Heights come from
// the delegate, so the geometry has to be built again.
void TableView::setDelegate(TableViewDelegate* delegate) {
    tableDelegate_ = delegate;
    ScrollView::setDelegate(delegate);
    loaded_ = false;
    setNeedsLayout();
}

// Answers from the geometry of the last rebuild, not from the data source, so it can lag behind
// the data until a reload or update.
size_t TableView::numberOfRowsInSection(size_t section) const {
    return section < sections_.size() ? sections_[section].rows() : 0;
}

double TableView::contentWidth() const {
    return bounds().width - (indexTitles_.empty() ? 0 : sectionIndexFrame().width);
}

// Takes the cell pooled last and resets it before handing it over. With null the caller has to
// make a cell itself.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& id) {
    auto it = reusePool_.find(id);
    if (it == reusePool_.end() || it->second.empty())
        return nullptr;
    auto cell = std::move(it->second.back());
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

size_t TableView::reusePoolSize(const std::string& id) const {
    auto it = reusePool_.find(id);
    return it == reusePool_.end() ? 0 : it->second.size();
}

// The caller takes the cell out of visible_ first. The delegate is told before the cell enters the
// pool, so it cannot dequeue that same cell during the call. A cell without an identifier is not
// pooled, and the table lets go of it.
void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell, IndexPath path) {
    cell->removeFromSuperview();
    if (tableDelegate_)
        tableDelegate_->didEndDisplayingCell(*this, *cell, path);
    if (!cell->reuseIdentifier().empty())
        reusePool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::discardVisibleCells() {
    // The map is emptied before the loop because enqueue calls the delegate, which may ask the
    // table for its visible cells. The clear is needed since a moved-from map has no guaranteed
    // content.
    auto cells = std::move(visible_);
    visible_.clear();
    for (auto& [path, cell] : cells)
        enqueue(cell, path);
    for (auto& [key, view] : headers_)
        view->removeFromSuperview();
    headers_.clear();
}

// Setting loaded_ first keeps a layout pass during the reload from starting another. Cells are
// discarded while their paths still match the old rows, and selection and highlight are dropped
// because those paths may now mean other rows. New cells are made in the next layout pass, not
// here.
void TableView::reloadData() {
    loaded_ = true;
    discardVisibleCells();
    hideDeleteConfirmation();
    selected_.reset();
    highlighted_.reset();
    rebuildGeometry();
    updateSectionIndex();
    setNeedsLayout();
}

// Any answer of zero or more from the delegate is final, so 0 hides the header even when it has a
// title. A negative answer falls back to the style: an untitled plain section gets no header,
// while an untitled group keeps its spacing.
double TableView::headerHeightFor(size_t section) {
    double h = tableDelegate_ ? tableDelegate_->heightForHeaderInSection(*this, section)
                              : kTableViewAutomaticDimension;
    if (h >= 0)
        return h;
    bool titled = dataSource_ && !dataSource_->titleForHeaderInSection(*this, section).empty();
    if (style_ == TableViewStyle::Grouped)
        return titled ? kGroupedHeaderWithTitle : sectionHeaderHeight;
    return titled ? sectionHeaderHeight : 0;
}

double TableView::footerHeightFor(size_t section) {
    double h = tableDelegate_ ? tableDelegate_->heightForFooterInSection(*this, section)
                              : kTableViewAutomaticDimension;
    if (h >= 0)
        return h;
    std::string title = dataSource_ ? dataSource_->titleForFooterInSection(*this, section) : "";
    if (style_ == TableViewStyle::Grouped) {
        if (title.empty())
            return sectionFooterHeight;
        // The height limit of 1e6 lets the text wrap over as many lines as it needs. Text measured
        // at 35.2 high gives 36 + 20 = 56.
        Size s = sizeWithFont(title, Font::systemFontOfSize(15), {contentWidth() - 40, 1e6});
        return std::ceil(s.height) + 2 * kGroupedSpacing;
    }
    return title.empty() ? 0 : sectionFooterHeight;
}

// Lays out everything from top to bottom with one running y, asking the height of every row up
// front, on screen or not. In a plain table without a table header, a section with a 22 header and
// two 44 rows gets rowTops 22, 66 and 110.
void TableView::rebuildGeometry() {
    size_t count = dataSource_ ? dataSource_->numberOfSectionsInTableView(*this) : 0;
    sections_.assign(count, {});
    sectionsTop_ = tableHeaderView_ ? tableHeaderView_->frame().height : 0;
    double y = sectionsTop_;
    for (size_t s = 0; s < count; ++s) {
        Section& sec = sections_[s];
        sec.top = y;
        sec.headerHeight = headerHeightFor(s);
        size_t rows = dataSource_->numberOfRowsInSection(*this, s);
        // The extra last entry lets a row's height be the difference of two neighbours, and keeps
        // rowTops.back() valid for a section without rows.
        sec.rowTops.resize(rows + 1);
        y += sec.headerHeight;
        for (size_t r = 0; r < rows; ++r) {
            sec.rowTops[r] = y;
            double h = tableDelegate_ ? tableDelegate_->heightForRowAtIndexPath(*this, {s, r})
                                      : kTableViewAutomaticDimension;
            y += h >= 0 ? h : rowHeight;
        }
        sec.rowTops[rows] = y;
        sec.footerHeight = footerHeightFor(s);
        y += sec.footerHeight;
    }
    if (style_ == TableViewStyle::Grouped && count > 0)
        y += kGroupedSpacing;
    double footer = tableFooterView_ ? tableFooterView_->frame().height : 0;
    // The content size must be set before the placing below, which works out the footer's position
    // from it.
    setContentSize({bounds().width, y + footer});
    placeTableHeaderAndFooter();
}

// The view's height shifts every row, so a loaded table reloads. Before the first load the coming
// layout pass will measure it anyway. The height is read from the view's frame at each rebuild, so
// a later change of the frame does not move the rows by itself.
void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (tableHeaderView_)
        tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_)
        addSubview(tableHeaderView_);
    if (loaded_)
        reloadData();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (tableFooterView_)
        tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_)
        addSubview(tableFooterView_);
    if (loaded_)
        reloadData();
}

// Keeps each view's own height but overrides its position and width. The footer is measured up
// from the end of the content.
void TableView::placeTableHeaderAndFooter() {
    double width = contentWidth();
    if (tableHeaderView_)
        tableHeaderView_->setFrame({0, 0, width, tableHeaderView_->frame().height});
    if (tableFooterView_) {
        double top = contentSize().height - tableFooterView_->frame().height;
        tableFooterView_->setFrame({0, top, width, tableFooterView_->frame().height});
    }
}

Rect TableView::rectForSection(size_t s) const {
    if (s >= sections_.size())
        return {};
    return {0, sections_[s].top, contentWidth(), sections_[s].bottom() - sections_[s].top};
}

Rect TableView::rectForRowAtIndexPath(IndexPath p) const {
    if (p.section >= sections_.size() || p.row >= sections_[p.section].rows())
        return {};
    const auto& tops = sections_[p.section].rowTops;
    return {0, tops[p.row], contentWidth(), tops[p.row + 1] - tops[p.row]};
}

Rect TableView::rectForHeaderInSection(size_t s) const {
    if (s >= sections_.size())
        return {};
    return {0, sections_[s].top, contentWidth(), sections_[s].headerHeight};
}

// The footer begins where the rows end, which in an empty section is directly under the header.
Rect TableView::rectForFooterInSection(size_t s) const {
    if (s >= sections_.size())
        return {};
    return {0, sections_[s].rowTops.back(), contentWidth(), sections_[s].footerHeight};
}

// Finds rows that overlap the rectangle, where merely touching an edge does not count. With
// rowTops 22, 66 and 110, a rectangle from y 70 to 90 gives row 1 only.
std::vector<IndexPath> TableView::indexPathsForRowsInRect(const Rect& rect) const {
    std::vector<IndexPath> paths;
    // Sections are in order: find the first that ends below the rectangle's top.
    auto first = std::partition_point(sections_.begin(), sections_.end(),
                                      [&](const Section& s) { return s.bottom() <= rect.y; });
    for (auto it = first; it != sections_.end() && it->top < rect.maxY(); ++it) {
        const auto& tops = it->rowTops;
        if (it->rows() == 0)
            continue;
        size_t s = size_t(it - sections_.begin());
        // The search leaves out the extra last entry, so stepping back one lands on a real row:
        // the last that starts at or above rect.y. If none does, the rectangle begins above the
        // rows and row 0 is first.
        auto row = std::upper_bound(tops.begin(), tops.end() - 1, rect.y);
        size_t r = row == tops.begin() ? 0 : size_t(row - tops.begin()) - 1;
        // The inner test drops the starting row when the rectangle begins in the section's footer,
        // below that row's bottom.
        for (; r < it->rows() && tops[r] < rect.maxY(); ++r)
            if (tops[r + 1] > rect.y)
                paths.push_back({s, r});
    }
    return paths;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) const {
    if (point.x < 0 || point.x >= contentWidth())
        return std::nullopt;
    // A strip this thin stands in for a point. On the border between two rows it picks the lower
    // one, because the upper row's bottom is not below the point.
    auto paths = indexPathsForRowsInRect({point.x, point.y, 1, 0.001});
    if (paths.empty())
        return std::nullopt;
    return paths.front();
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> paths;
    for (auto& [path, cell] : visible_)
        paths.push_back(path);
    return paths;
}

// Walks visible_ just as indexPathsForVisibleRows does, so the two lists match entry by entry.
std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (auto& [path, cell] : visible_)
        cells.push_back(cell);
    return cells;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath path) const {
    auto it = visible_.find(path);
    return it == visible_.end() ? nullptr : it->second;
}

// Compares addresses, so a cell waiting in the pool has no path.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (auto& [path, c] : visible_)
        if (c.get() == &cell)
            return path;
    return std::nullopt;
}

void TableView::scrollToRowAtIndexPath(IndexPath path, TableViewScrollPosition position,
                                       bool animated) {
    // A row that does not exist, as in an empty section, scrolls to the section's header instead.
    Rect row = path.row < numberOfRowsInSection(path.section)
                   ? rectForRowAtIndexPath(path)
                   : rectForHeaderInSection(path.section);
    double visible = bounds().height - contentInset().top - contentInset().bottom;
    double y = contentOffset().y;
    switch (position) {
        case TableViewScrollPosition::Top:
            y = row.y - contentInset().top;
            break;
        case TableViewScrollPosition::Middle:
            // With 400 visible, no insets and a 44 high row at 1000, the offset is 1000 + 22 - 200
            // = 822.
            y = row.y + row.height / 2 - visible / 2 - contentInset().top;
            break;
        case TableViewScrollPosition::Bottom:
            y = row.maxY() - visible - contentInset().top;
            break;
        case TableViewScrollPosition::None:
            scrollRectToVisible(row, animated);
            return;
    }
    // Rows near either end cannot reach the wanted place, so the offset stops at the scroll
    // limits.
    Point min = minimumContentOffset(), max = maximumContentOffset();
    setContentOffset({contentOffset().x, std::clamp(y, min.y, max.y)}, animated);
}

void TableView::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_)
        backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        insertSubview(backgroundView_, 0);
    }
}

// The first load happens here, once a data source is set. It has to come before the tiling, which
// reads the geometry it builds.
void TableView::layoutSubviews() {
    if (!loaded_ && dataSource_)
        reloadData();
    tileRows();
    tileSupplementaryViews();
    if (backgroundView_) {
        // It stays where the table is looking, behind everything, rows put in first included.
        backgroundView_->setFrame(bounds());
        sendSubviewToBack(backgroundView_.get());
    }
}

// Called for new cells and, on every layout pass, for those already on screen, so that frame,
// group position, separator and editing state follow changes in the table.
void TableView::configureCell(TableViewCell& cell, IndexPath path) {
    Rect r = rectForRowAtIndexPath(path);
    cell.setFrame(r);
    if (style_ == TableViewStyle::Grouped) {
        // The single-row case is tested first, because such a row is both first and last and would
        // otherwise get only the top shape.
        size_t rows = sections_[path.section].rows();
        cell.setGroupPosition(rows == 1              ? TableViewCellGroupPosition::Single
                              : path.row == 0        ? TableViewCellGroupPosition::Top
                              : path.row == rows - 1 ? TableViewCellGroupPosition::Bottom
                                                     : TableViewCellGroupPosition::Middle);
    }
    cell.setSeparatorColor(separatorColor);
    cell.setEditing(editing_, false);
}

// Brings visible_ in line with the rows in view: work out the wanted rows, retire the others, then
// fill the empty places. Cells already on screen are kept and only configured again.
void TableView::tileRows() {
    if (!dataSource_)
        return;
    auto wanted = indexPathsForRowsInRect(bounds());
    if (Rect shown = presentedBounds(); shown != bounds()) {
        // While an animated scroll moves what is drawn, the rows it passes are there too.
        for (const IndexPath& path : indexPathsForRowsInRect(shown)) {
            if (std::find(wanted.begin(), wanted.end(), path) == wanted.end())
                wanted.push_back(path);
        }
    }
    std::set<IndexPath> keep(wanted.begin(), wanted.end());
    // Retiring comes before asking for new cells, so the data source can dequeue in this same pass
    // the cells that have just left the screen.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (keep.count(it->first)) {
            ++it;
            continue;
        }
        // Erasing first moves the iterator on and takes the row out of visible_ before the
        // delegate hears of it. The copied pointer keeps the cell alive meanwhile.
        auto cell = it->second;
        IndexPath path = it->first;
        it = visible_.erase(it);
        enqueue(cell, path);
    }
    for (const IndexPath& path : wanted) {
        // Creates an empty entry for a row not yet shown. The reference stays valid if other
        // entries are added, since a std::map does not move its elements.
        auto& slot = visible_[path];
        if (!slot) {
            slot = dataSource_->cellForRowAtIndexPath(*this, path);
            if (!slot)
                dispatchFatal(
                    "UITableView dataSource must return a cell from "
                    "tableView:cellForRowAtIndexPath:");
            configureCell(*slot, path);
            // A reused cell may have belonged to another row, so its selected state is set from
            // the table's own record.
            slot->setSelected(selected_ == path, false);
            // Index 0 puts the row behind the subviews already there, so headers stay on top of
            // it.
            insertSubview(slot, 0);
            // Told last, when the cell is configured and in the table, so the delegate can still
            // adjust it. A frame, separator or editing state set there lasts only until the next
            // layout pass configures the cell again.
            if (tableDelegate_)
                tableDelegate_->willDisplayCell(*this, *slot, path);
        } else {
            configureCell(*slot, path);
        }
    }
}

}  // namespace pf::ui
