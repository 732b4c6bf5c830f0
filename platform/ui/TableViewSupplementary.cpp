// Table views: section headers and footers (floating in plain tables) and the section index.
#include <algorithm>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TableView.h"

namespace pf::ui {

namespace {
// Creates, places and draws the views around the rows. tileSupplementaryViews walks the sections
// in view, takes each header or footer from headerViewFor, which keeps them in headers_, and drops
// those no longer shown. updateSectionIndex loads the titles into indexTitles_; the index column
// draws them and passes touches to touchSectionIndexAt, which maps a height back to a section and
// scrolls there. Drawing and touch mapping share firstTop and the title spacing, so they must
// change together.
constexpr double kIndexWidth = 30;
constexpr double kIndexSpacing = 15;
const Color kGroupedTitle = Color::rgba(76 / 255.0, 86 / 255.0, 108 / 255.0);
const Color kIndexColor = Color::rgba(0.38, 0.43, 0.5);

// The platform's default header and footer looks.
class SectionTitleView : public View {
  public:
    SectionTitleView(std::string title, TableViewStyle style, bool footer)
        : title_(std::move(title)), style_(style), footer_(footer) {
        // Plain titles paint their whole rectangle; grouped ones draw text alone and let the
        // background show through.
        setOpaque(style == TableViewStyle::Plain);
        // Touches on a title pass to what lies beneath instead of stopping at this view.
        setUserInteractionEnabled(false);
    }
    void drawRect(const Rect& r) override {
        GraphicsContext* c = currentContext();
        if (!c)
            return;
        if (style_ == TableViewStyle::Plain)
            drawPlain(*c, r);
        else
            drawGrouped(*c, r);
    }

  private:
    void drawPlain(GraphicsContext& c, const Rect& r) {
        Color top = Color::rgba(144 / 255.0, 159 / 255.0, 177 / 255.0);
        Color bottom = Color::rgba(183 / 255.0, 192 / 255.0, 201 / 255.0);
        c.saveGState();
        // The clip holds the gradient inside r; restoring the state lifts it before the edge lines
        // are drawn.
        c.clipToRect(r);
        // The first colour stop sits at r.y, so the lighter of the two colours is at the top.
        c.drawLinearGradient({{bottom, top}, {0, 1}}, {0, r.y}, {0, r.maxY()}, 0);
        c.restoreGState();
        c.setFillColor(Color::rgba(113 / 255.0, 125 / 255.0, 138 / 255.0));
        // One-point lines along the top and bottom edges, painted over the gradient.
        c.fillRect({r.x, r.y, r.width, 1});
        c.fillRect({r.x, r.maxY() - 1, r.width, 1});
        Font font = Font::boldSystemFontOfSize(18);
        // Centred vertically and rounded down to a whole point: a height of 27 with a line height
        // of 22 gives an offset of 2, not 2.5.
        Rect text{r.x + 12, r.y + std::floor((r.height - font.lineHeight()) / 2), r.width - 24,
                  font.lineHeight()};
        // The dark copy goes one point lower and first, so the white text covers all but its lower
        // rim.
        c.setFillColor(Color::white(0, 0.44));
        c.drawText(title_, {text.x, text.y + 1, text.width, text.height}, font, TextAlignment::Left,
                   LineBreakMode::TailTruncation);
        c.setFillColor(Color::whiteColor());
        c.drawText(title_, text, font, TextAlignment::Left, LineBreakMode::TailTruncation);
    }
    void drawGrouped(GraphicsContext& c, const Rect& r) {
        Font font = footer_ ? Font::systemFontOfSize(15) : Font::boldSystemFontOfSize(17);
        // A footer wraps within 20 points at the sides and 6 above and below. A header is one line
        // resting 7 points above the bottom: in a height of 40 with a line height of 21 it starts
        // at 12.
        Rect text = footer_ ? Rect{r.x + 20, r.y + 6, r.width - 40, r.height - 12}
                            : Rect{r.x + 19, r.maxY() - font.lineHeight() - 7, r.width - 38,
                                   font.lineHeight()};
        auto align = footer_ ? TextAlignment::Center : TextAlignment::Left;
        auto mode = footer_ ? LineBreakMode::WordWrap : LineBreakMode::TailTruncation;
        c.setFillColor(Color::whiteColor());
        c.drawText(title_, {text.x, text.y + 1, text.width, text.height}, font, align, mode);
        c.setFillColor(kGroupedTitle);
        c.drawText(title_, text, font, align, mode);
    }
    std::string title_;
    TableViewStyle style_;
    bool footer_;
};

}  // namespace

// The column of index titles at the right edge of a plain table.
class SectionIndexView : public View {
  public:
    // A plain pointer, because the table holds this view through a shared one and owning it back
    // would form a cycle.
    explicit SectionIndexView(TableView* table) : table_(table) { setOpaque(false); }
    void drawRect(const Rect& r) override {
        GraphicsContext* c = currentContext();
        if (!c)
            return;
        Font font = Font::boldSystemFontOfSize(12);
        const auto& titles = table_->indexTitles_;
        double top = firstTop(r.height);
        c->setFillColor(kIndexColor);
        for (size_t i = 0; i < titles.size(); ++i)
            c->drawText(titles[i], {r.x, top + double(i) * kIndexSpacing, r.width, kIndexSpacing},
                        font, TextAlignment::Center, LineBreakMode::Clip);
    }
    // Centres the column: 10 titles in a height of 400 take 150 and start at 125. When they need
    // more than the height, the column starts at 0 and runs off the bottom.
    double firstTop(double height) const {
        return std::max(
            0.0, std::floor((height - double(table_->indexTitles_.size()) * kIndexSpacing) / 2));
    }
    void touchesBegan(const TouchSet& touches, const Event&) override {
        table_->touchSectionIndexAt(touches.front()->locationInView(this).y);
    }
    // Sliding along the column scrolls with the finger, so nothing is left to do when it lifts.
    void touchesMoved(const TouchSet& touches, const Event&) override {
        table_->touchSectionIndexAt(touches.front()->locationInView(this).y);
    }
    void touchesEnded(const TouchSet&, const Event&) override {}

  private:
    TableView* table_;
};

// Grouped tables get no index. The titles and indexView_ are kept in step: when the titles are
// non-empty, the view exists.
void TableView::updateSectionIndex() {
    indexTitles_ = dataSource_ && style_ == TableViewStyle::Plain
                       ? dataSource_->sectionIndexTitlesForTableView(*this)
                       : std::vector<std::string>{};
    if (indexTitles_.empty()) {
        if (indexView_)
            indexView_->removeFromSuperview();
        indexView_.reset();
        return;
    }
    if (!indexView_) {
        indexView_ = std::make_shared<SectionIndexView>(this);
        addSubview(indexView_);
    }
    // A view kept from before still shows the old titles until it is redrawn.
    indexView_->setNeedsDisplay();
}

// In content coordinates, so it moves with the offset and looks fixed on screen: width 320, height
// 480 and offset (0, 100) give x 290, y 100, 30 wide and 480 high.
Rect TableView::sectionIndexFrame() const {
    if (indexTitles_.empty())
        return {};
    Point o = contentOffset();
    return {o.x + bounds().width - kIndexWidth, o.y, kIndexWidth, bounds().height};
}

void TableView::touchSectionIndexAt(double y) {
    if (indexTitles_.empty() || !dataSource_)
        return;
    // The cast holds because updateSectionIndex stores nothing but a SectionIndexView here, and
    // the titles were just found non-empty.
    double top = static_cast<SectionIndexView*>(indexView_.get())->firstTop(bounds().height);
    // With the column starting at 125, y = 160 gives floor(35 / 15) = 2, the third title. Signed,
    // so a touch above the column turns negative and is clamped to the first title; one below goes
    // to the last.
    long i = long(std::floor((y - top) / kIndexSpacing));
    size_t index = size_t(std::clamp(i, 0L, long(indexTitles_.size()) - 1));
    size_t section = dataSource_->sectionForSectionIndexTitle(*this, indexTitles_[index], index);
    // The data source picks the section, so an answer beyond the known sections is ignored.
    if (section >= sections_.size())
        return;
    // The section's header comes to the top, with its first row below it.
    double sectionTop = rectForSection(section).y - contentInset().top;
    // Clamped, so a short last section does not scroll past the end of the content.
    setContentOffset({contentOffset().x,
                      std::clamp(sectionTop, minimumContentOffset().y, maximumContentOffset().y)});
}

// Looks in headers_ first, then asks the delegate for a view, then the data source for a title. A
// null result is not kept, so the question is put again at the next tiling.
std::shared_ptr<View> TableView::headerViewFor(size_t section, bool footer) {
    auto key = std::make_pair(section, footer);
    if (auto it = headers_.find(key); it != headers_.end())
        return it->second;
    std::shared_ptr<View> view;
    if (tableDelegate_)
        view = footer ? tableDelegate_->viewForFooterInSection(*this, section)
                      : tableDelegate_->viewForHeaderInSection(*this, section);
    if (!view && dataSource_) {
        std::string title = footer ? dataSource_->titleForFooterInSection(*this, section)
                                   : dataSource_->titleForHeaderInSection(*this, section);
        if (!title.empty())
            view = std::make_shared<SectionTitleView>(title, style_, footer);
    }
    if (view) {
        headers_[key] = view;
        addSubview(view);
    }
    return view;
}

void TableView::tileSupplementaryViews() {
    const Rect& b = bounds();
    // The top of the visible area, below whatever the inset covers.
    double top = b.y + contentInset().top;
    std::set<std::pair<size_t, bool>> shown;
    for (size_t s = 0; s < sections_.size(); ++s) {
        const Section& sec = sections_[s];
        // A section that merely touches an edge of the bounds counts as out of view.
        if (sec.bottom() <= b.y || sec.top >= b.maxY())
            continue;
        for (bool footer : {false, true}) {
            Rect r = footer ? rectForFooterInSection(s) : rectForHeaderInSection(s);
            if (r.height <= 0)
                continue;
            if (!footer && style_ == TableViewStyle::Plain) {  // floats while its rows show
                // For a 22-point header at 100 whose rows end at 500: a top of 50 leaves it at
                // 100, 300 puts it at 300, and 490 stops it at 478, so it slides out with its last
                // row. The inner max keeps the upper limit from falling below r.y, which
                // std::clamp requires.
                r.y = std::clamp(top, r.y, std::max(r.y, sec.rowTops.back() - r.height));
                r.width = b.width;  // under the section index
            }
            if (auto view = headerViewFor(s, footer)) {
                view->setFrame(r);
                shown.insert({s, footer});
            }
        }
    }
    // Views used in this pass are raised above the cells; the others leave the table and the map.
    // erase returns the next iterator, so only the first branch advances.
    for (auto it = headers_.begin(); it != headers_.end();) {
        if (shown.count(it->first)) {
            bringSubviewToFront(it->second.get());
            ++it;
        } else {
            it->second->removeFromSuperview();
            it = headers_.erase(it);
        }
    }
    if (indexView_) {
        indexView_->setFrame(sectionIndexFrame());
        // Raised last, so the index lies over the headers, which span the full width.
        bringSubviewToFront(indexView_.get());
    }
}

void TableView::drawRect(const Rect&) {}

}  // namespace pf::ui
