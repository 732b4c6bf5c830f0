/*
 * Builds the calendar's view tree and passes user actions outward. The constructor makes the
 * header, then the content area with grid, table and shadow, and last ties the titles to the month
 * held by the shared CalLogic. An arrow tap goes through this view to its delegate;
 * CalViewController then changes the logic and calls back to slide the grid, while the titles
 * follow the logic, not the tap. The grid's height drives the layout below it, as a change of its
 * frame moves the table and the shadow.
 */
#include "Cal/src/CalView.h"

#include <cctype>

#include "Cal/src/ViewCalAdditions.h"
#include "platform/dispatch/Fatal.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"

namespace {

std::shared_ptr<pf::ui::Button> arrowButton(const pf::Rect& frame, const char* image,
                                            std::function<void()> action) {
    auto button = std::make_shared<pf::ui::Button>(frame);
    button->setImage(pf::ui::Image::imageNamed(image));
    button->setAutoresizingMask(pf::ui::kFlexibleRightMargin);
    button->addTarget(
        button.get(), [action = std::move(action)](pf::ui::Control&, unsigned) { action(); },
        pf::ui::kControlEventTouchUpInside);
    return button;
}

std::shared_ptr<pf::ui::Label> headerTitleLabel(const pf::Rect& frame) {
    auto label = std::make_shared<pf::ui::Label>(frame);
    label->setBackgroundColor(pf::ui::Color::clear());
    label->setFont(pf::ui::Font::boldSystemFontOfSize(16));
    label->setTextAlignment(pf::ui::TextAlignment::Center);
    // Without the fill image the title falls back to a plain dark gray.
    auto fill = pf::ui::Image::imageNamed("Cal.bundle/kal_header_text_fill.png");
    label->setTextColor(fill ? pf::ui::Color::patternImage(fill) : pf::ui::Color::white(0.3));
    label->setShadowColor(pf::ui::Color::whiteColor());
    label->setShadowOffset({0, 1});
    label->setAutoresizingMask(pf::ui::kFlexibleRightMargin);
    return label;
}

// Changes ASCII letters only. Bytes from 0x80 up are parts of multi-byte UTF-8 characters and must
// stay as they are: "sáb" becomes "SáB".
std::string upperCased(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x80)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

[[noreturn]] static void stopIncompleteInitializer() {
    pf::dispatchFatal(
        "Incomplete initializer: CalView must be initialized with a delegate and a CalLogic. "
        "Use the initWithFrame:delegate:logic: method.");
}

CalView::CalView(const pf::Rect& frame) : View(frame) {
    stopIncompleteInitializer();
}

CalView::CalView(const pf::Rect& frame, CalViewDelegate* delegate, std::shared_ptr<CalLogic> logic)
    : View(frame), delegate_(delegate), logic_(std::move(logic)) {
    // Checked before any subview is made, because the grid and the titles need the logic. The test
    // reads logic_, as the parameter has been moved from.
    if (!delegate || !logic_)
        stopIncompleteInitializer();
    setAutoresizesSubviews(true);
    setContentMode(pf::ui::ContentMode::ScaleAspectFit);
    setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);

    header_ = std::make_shared<pf::ui::View>(pf::Rect{0, 0, frame.width, kHeaderHeight});
    header_->setClipsToBounds(true);
    header_->setBackgroundColor(pf::ui::Color::gray());
    addSubviewsToHeaderView(*header_);
    addSubview(header_);

    content_ = std::make_shared<pf::ui::View>(
        pf::Rect{0, kHeaderHeight, frame.width, frame.height - kHeaderHeight});
    content_->setAutoresizingMask(pf::ui::kFlexibleHeight);
    addSubviewsToContentView(*content_);
    addSubview(content_);

    // Month and year are read from the logic, not from the argument, since they go to separate
    // labels. The callback holds a bare this; its handle is the last member declared, so it is
    // released before the labels.
    titleObservation_ = logic_->observeSelectedMonthNameAndYear([this](const std::string&) {
        setHeaderTitleText(logic_->selectedMonthName(), logic_->selectedYear());
    });
    setHeaderTitleText(logic_->selectedMonthName(), logic_->selectedYear());
}

CalView::~CalView() = default;

// Splits the width into a year half and a month half, each an arrow, a title and an arrow. With w
// = 320 the year has arrows at 0 and 120 and its title from 40 to 120; the month has arrows at 160
// and 280 and its title from 200 to 280.
void CalView::addSubviewsToHeaderView(pf::ui::View& header) {
    double w = bounds().width;
    auto background = std::make_shared<pf::ui::ImageView>(
        pf::ui::Image::imageNamed("Cal.bundle/kal_grid_background.png"));
    background->setFrame({0, 0, header.bounds().width, header.bounds().height});
    header.addSubview(background);

    auto button = [&](pf::Rect frame, const char* image, void (CalView::*step)()) {
        auto made = arrowButton(frame, image, [this, step] { (this->*step)(); });
        header.addSubview(made);
        return made;
    };
    button({0, 3, 40, 30}, "Cal.bundle/kal_left_arrow.png", &CalView::showPreviousYear);
    yearLabel_ = headerTitleLabel({40, 10, w * 0.5 - 80, 17});
    header.addSubview(yearLabel_);
    button({w - 40 - w * 0.5, 3, 40, 30}, "Cal.bundle/kal_right_arrow.png",
           &CalView::showFollowingYear);
    button({w * 0.5, 3, 40, 30}, "Cal.bundle/kal_left_arrow.png", &CalView::showPreviousMonth);
    monthLabel_ = headerTitleLabel({w * 0.5 + 40, 10, w * 0.5 - 80, 17});
    header.addSubview(monthLabel_);
    auto following =
        button({w - 40, 3, 40, 30}, "Cal.bundle/kal_right_arrow.png", &CalView::showFollowingMonth);
    following->setAutoresizingMask(pf::ui::kAutoresizingNone);

    // Weekday names from the calendar's first weekday on.
    std::vector<std::string> symbols = pf::DateFormatter().shortWeekdaySymbols();
    // firstWeekday counts from 1, the symbols from 0. With firstWeekday 2 the labels take symbols
    // 1 to 6 and then 0, as i = 7 wraps round.
    int first = pf::Calendar::current().firstWeekday() - 1;
    int i = first;
    // One label per tile width, so that the names stand over the grid's columns: at width 320, x
    // runs from 0 to 276 in steps of 46, which gives seven labels. An empty symbol list ends the
    // loop before the modulo by its size.
    for (double x = 0; x < header.bounds().width && !symbols.empty();
         x += CalTileView::kWidth, ++i) {
        auto label = std::make_shared<pf::ui::Label>(pf::Rect{x, 30, CalTileView::kWidth, 15});
        label->setBackgroundColor(pf::ui::Color::clear());
        label->setFont(pf::ui::Font::systemFontOfSize(8));
        label->setTextAlignment(pf::ui::TextAlignment::Center);
        label->setTextColor(pf::ui::Color::white(0.3, 0.7));
        label->setShadowColor(pf::ui::Color::whiteColor());
        label->setShadowOffset({0, 1});
        label->setText(upperCased(symbols[size_t(i % 7) % symbols.size()]));
        header.addSubview(label);
    }
}

// The grid gets this view as its delegate. Later subviews lie over earlier ones, so the shadow
// falls on the table.
void CalView::addSubviewsToContentView(pf::ui::View& content) {
    grid_ = std::make_shared<CalGridView>(pf::Rect{0, 0, CalGridView::kWidth, 0}, logic_, this);
    content.addSubview(grid_);
    table_ = std::make_shared<pf::ui::TableView>(content.bounds(), pf::ui::TableViewStyle::Plain);
    table_->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    table_->separatorColor = std::nullopt;
    table_->setBackgroundColor(pf::ui::Color::whiteColor());
    content.addSubview(table_);
    auto shadowImage = pf::ui::Image::imageNamed("Cal.bundle/kal_grid_shadow.png");
    shadow_ = std::make_shared<pf::ui::ImageView>(shadowImage);
    shadow_->setFrame({0, 0, content.bounds().width, pf::ui::sizeOf(shadowImage).height});
    content.addSubview(shadow_);
    // Observed only once the table and shadow exist, so that a frame change made by sizeToFitMonth
    // can already place them.
    grid_->setFrameObserver([this] { gridFrameChanged(); });
    grid_->sizeToFitMonth();
}

// Gives the table the height that the grid leaves. With content 416 high and a grid of 264 from
// the top, the table starts at 264 and is 152 high, and the shadow's top is at 264.
void CalView::gridFrameChanged() {
    if (!table_ || !shadow_ || !content_)
        return;
    pf::Rect gridFrame = grid_->frame();
    double gridBottom = gridFrame.maxY();
    pf::Rect tableFrame = table_->frame();
    table_->setFrame({tableFrame.x, gridFrame.y + gridFrame.height, tableFrame.width,
                      content_->bounds().height - gridBottom});
    CalAdditions::setTop(*shadow_, gridBottom);
}

void CalView::setHeaderTitleText(const std::string& month, const std::string& year) {
    monthLabel_->setText(month);
    yearLabel_->setText(year);
}

// A tap during a slide is dropped, not queued, so the logic does not run ahead of the month the
// grid is moving to. The delegate is held weakly; once it is gone, nothing happens.
void CalView::showPreviousMonth() {
    if (!grid_->isTransitioning())
        if (auto* delegate = delegate_.get())
            delegate->showPreviousMonth();
}

void CalView::showFollowingMonth() {
    if (!grid_->isTransitioning())
        if (auto* delegate = delegate_.get())
            delegate->showFollowingMonth();
}

void CalView::showPreviousYear() {
    if (!grid_->isTransitioning())
        if (auto* delegate = delegate_.get())
            delegate->showPreviousYear();
}

void CalView::showFollowingYear() {
    if (!grid_->isTransitioning())
        if (auto* delegate = delegate_.get())
            delegate->showFollowingYear();
}

void CalView::didSelectDate(const CalDate& date) {
    if (auto* delegate = delegate_.get())
        delegate->didSelectDate(date);
}
