// BKMultipleChoiceView: row sizes, cells, and the looks of a chosen row.
#include "libBetaKit/BKMultipleChoiceView.h"

#include <algorithm>

#include "libBetaKit/BKKitImages.h"

using pf::Rect;
using namespace pf::ui;

namespace {

// Tags well away from the cell's own parts.
constexpr long kCheckBoxTag = 0x424B01;
// Has to differ from kCheckBoxTag, because viewWithTag tells the two parts of a cell apart by tag
// alone.
constexpr long kAnswerTag = 0x424B02;

}  // namespace

// Gives null when the cell has no view with the tag or the view is of another kind, so callers
// test the pointer before using it.
ImageView* BKMultipleChoiceView::checkBoxOf(TableViewCell& cell) {
    return dynamic_cast<ImageView*>(cell.contentView().viewWithTag(kCheckBoxTag));
}

TextView* BKMultipleChoiceView::answerTextOf(TableViewCell& cell) {
    return dynamic_cast<TextView*>(cell.contentView().viewWithTag(kAnswerTag));
}

// The base constructor comes first, since contentView and labelHeight are needed here for the
// table's place and size.
BKMultipleChoiceView::BKMultipleChoiceView(const Rect& frame,
                                           const std::optional<std::string>& prompt,
                                           const std::vector<std::string>& possibleAnswers,
                                           const std::optional<std::string>& previousAnswer)
    : BKCommonView(frame, prompt) {
    answers = possibleAnswers;
    // The parameter hides the member of the same name, hence this->; further down, previousAnswer
    // means the parameter.
    this->previousAnswer = previousAnswer;
    checkBoxSelected_ = BKKitImage("checkbox_selected", "png");
    checkBoxUnselected_ = BKKitImage("checkbox_unselected", "png");
    double cardWidth = contentView->frame().width;
    double height = 0;
    // The table does not scroll, so its frame must hold the sum of the row heights.
    for (const auto& answer : answers)
        height += rowHeightFor(answer);
    tableView_ =
        std::make_shared<TableView>(Rect{0, labelHeight, cardWidth, height}, TableViewStyle::Plain);
    tableView_->setScrollEnabled(false);
    tableView_->setBackgroundColor(Color::clear());
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    contentView->addSubview(tableView_);
    addSubmitButton(labelHeight + height);
    // Laid out before a previous answer is selected, because didSelectRowAtIndexPath paints the
    // row only if the table hands it a cell.
    tableView_->layoutIfNeeded();
    // The test of previousAnswer itself keeps "no previous answer" from matching a row. Among
    // equal answers the first one is selected.
    auto found = std::find(answers.begin(), answers.end(), previousAnswer.value_or(""));
    if (previousAnswer && found != answers.end()) {
        IndexPath path = IndexPath::forRow(size_t(found - answers.begin()), 0);
        tableView_->selectRowAtIndexPath(path, true, TableViewScrollPosition::Bottom);
        // Called directly because selectedInstance_, which getAnswer reads, gets its value only
        // there.
        didSelectRowAtIndexPath(*tableView_, path);
    }
}

BKMultipleChoiceView::~BKMultipleChoiceView() {
    // The delayed scroll holds a bare this, so it must not outlive the view.
    cancelPreviousPerformRequests(this);
}

// The text is measured at the card's width less 132, with 1e7 as a practically unlimited height.
// On a card 300 wide it wraps at 168, and text measured 32 high gives a row of 56.
double BKMultipleChoiceView::rowHeightFor(const std::string& answer) const {
    if (answer.empty())
        return 24;
    double width = contentView->frame().width - 132;
    return sizeWithFont(answer, Font::fontWithName("Helvetica", 13), {width, 1e7}).height + 24;
}

double BKMultipleChoiceView::heightForRowAtIndexPath(TableView&, IndexPath path) {
    return path.row < answers.size() ? rowHeightFor(answers[path.row]) : 24;
}

std::shared_ptr<TableViewCell> BKMultipleChoiceView::cellForRowAtIndexPath(TableView& table,
                                                                           IndexPath path) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "answerCell");
    cell->selectionStyle = TableViewCellSelectionStyle::None;
    double height = heightForRowAtIndexPath(table, path);
    cell->setFrame({0, 0, contentView->frame().width, height});
    // Centres the 16-point box: in a row 56 high it starts at 20 and ends at 36.
    auto box = std::make_shared<ImageView>(Rect{16, height / 2 - 8, 17, 16});
    box->setTag(kCheckBoxTag);
    cell->contentView().addSubview(box);

    auto text = std::make_shared<TextView>(Rect{41, 0, cell->frame().width - 91, height});
    text->setTag(kAnswerTag);
    text->setEditable(false);
    text->setUserInteractionEnabled(false);
    text->setFont(Font::fontWithName("Helvetica", 13));
    // Needs path.row below answers.size(), the row count that numberOfRowsInSection reports.
    text->setText(answers[path.row]);
    text->setContentInset({-TextView::kTextPadding, -TextView::kTextPadding, 0, 0});
    text->layoutSubviews();
    // Half the unused height becomes a negative offset, which centres the text: 56 of height with
    // 32 of content leaves 24, so the offset is -12. The max keeps text taller than its row at the
    // top.
    double free = text->bounds().height - text->contentSize().height * text->zoomScale();
    text->setContentOffset({0, -std::max(0.0, free) / 2});
    cell->contentView().addSubview(text);
    // A cell built after the choice was made still comes out highlighted.
    paintRow(*cell, path.row, selectedInstance_ && selectedInstance_->row == path.row);
    return cell;
}

void BKMultipleChoiceView::paintRow(TableViewCell& cell, size_t row, bool chosen) {
    // The highlight wins over the stripes; row 0 counts as even.
    Color background = chosen ? kHighlightColor : row % 2 ? kOddRowColor : kEvenRowColor;
    cell.contentView().setBackgroundColor(background);
    if (auto* text = answerTextOf(cell)) {
        text->setBackgroundColor(background);
        text->setTextColor(chosen ? Color::whiteColor() : textColor);
    }
    if (auto* box = checkBoxOf(cell))
        box->setImage(chosen ? checkBoxSelected_ : checkBoxUnselected_);
}

void BKMultipleChoiceView::didSelectRowAtIndexPath(TableView& table, IndexPath path) {
    // Stored before the table is asked for the cell, so that a cell built during that call is
    // already painted as chosen.
    selectedInstance_ = path;
    if (auto cell = table.cellForRowAtIndexPath(path))
        paintRow(*cell, path.row, true);
    // Reveals the submit button at the end of the content (a corner at the view's own size
    // would move it by a single point). The destructor cancels the request.
    performAfterDelay(
        kScrollDelay,
        [this] {
            // Read when the delay ends, so layout changes made meanwhile count. Content of 320 by
            // 600 gives the one-point square at 319, 599.
            pf::Size content = contentSize();
            scrollRectToVisible({content.width - 1, content.height - 1, 1, 1}, true);
        },
        this);
}

void BKMultipleChoiceView::didDeselectRowAtIndexPath(TableView& table, IndexPath path) {
    // Clears the choice whatever the path is, so the old row's deselection has to arrive before
    // the new row's selection.
    selectedInstance_.reset();
    if (auto cell = table.cellForRowAtIndexPath(path))
        paintRow(*cell, path.row, false);
}

std::optional<std::string> BKMultipleChoiceView::getAnswer() const {
    if (!selectedInstance_ || selectedInstance_->row >= answers.size())
        return std::nullopt;
    return answers[selectedInstance_->row];
}
