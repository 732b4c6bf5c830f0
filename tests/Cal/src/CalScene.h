// A month calendar on a phone window, fed by a data source that marks chosen days and records
// what the calendar asks of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Cal/src/CalViewController.h"
#include "platform/foundation/Calendar.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"

namespace calscene {

// Tests fill `marked`; the load calls turn it into `items`, the rows of the table, and log each
// requested range in `loads`.
struct RecordingCalSource : CalDataSource {
    std::vector<pf::Date> marked;
    std::vector<std::pair<pf::Date, pf::Date>> loads;
    std::vector<pf::Date> items;
    int presentings = 0;

    void presentingDatesFrom(pf::Date, pf::Date, CalDataSourceCallbacks* delegate) override {
        ++presentings;
        // Answers before returning, so the delegate hears of the loaded data within its own
        // request.
        if (delegate)
            delegate->loadedDataSource(*this);
    }
    // The range is half-open: a mark exactly at `to` belongs to the next range. Order and
    // duplicates in `marked` are kept.
    std::vector<pf::Date> markedDatesFrom(pf::Date from, pf::Date to) override {
        std::vector<pf::Date> in;
        for (pf::Date d : marked)
            if (d >= from && d < to)
                in.push_back(d);
        return in;
    }
    // Appends to `items`, so rows of an earlier load stay until removeAllItems. The range is
    // logged even when no mark falls in it.
    void loadItemsFromDate(pf::Date from, pf::Date to) override {
        loads.emplace_back(from, to);
        for (pf::Date d : marked)
            if (d >= from && d < to)
                items.push_back(d);
    }
    void removeAllItems() override { items.clear(); }
    size_t numberOfRowsInSection(pf::ui::TableView&, size_t) override { return items.size(); }
    std::shared_ptr<pf::ui::TableViewCell> cellForRowAtIndexPath(pf::ui::TableView&,
                                                                 pf::ui::IndexPath path) override {
        auto cell =
            std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, "Row");
        cell->textLabel().setText("Item " + std::to_string(path.row + 1));
        return cell;
    }
};

// `iso` must parse, since the result is dereferenced unchecked.
inline pf::Date utc(const char* iso) {
    return *pf::Date::parseISO8601(iso);
}

class CalScene : public vltest::ui::InterfaceTest {
  protected:
    // Today is 10 March 2015 in New York, Sunday first.
    CalScene() {
        // 15:00 UTC is 11:00 in New York. The clock must be set before today's date is cached, and
        // `settings` is already in force because members are built before this body.
        clock().setWallTime(utc("2015-03-10T15:00:00Z").timeIntervalSinceReferenceDate());
        CalDate::cacheTodaysDate();
    }
    ~CalScene() override {
        // The scene lets go of the controller and window while `source` and `settings` still
        // exist; members are destroyed after this body.
        controller.reset();
        window.reset();
        CalDate::cacheTodaysDate();
    }

    // Each call builds a new controller and window but keeps `source`, so its log carries over.
    // The source is attached before the window appears.
    void show(pf::Date selected = pf::Date::now()) {
        controller = std::make_shared<CalViewController>(selected);
        controller->setDataSource(&source);
        window = std::make_shared<pf::ui::Window>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        window->update();
        pump();
    }
    CalView& view() { return *controller->calendarView(); }
    CalGridView& grid() { return view().gridView(); }
    // The tile of the month on show that holds `date` (greyed or not).
    CalTileView& tile(const CalDate& date, bool adjacent = false) {
        // Both date and flag must match: 1 April 2015 is an adjacent tile under March but an
        // ordinary one under April.
        for (const auto& t : grid().frontMonthView().tiles())
            if (t->date() == date && t->belongsToAdjacentMonth() == adjacent)
                return *t;
        ADD_FAILURE() << "no tile for " << date.description();
        // A reference must be returned even on a miss, so the test is marked failed and goes on
        // with the first tile.
        return *grid().frontMonthView().tiles().front();
    }
    pf::Point centerInWindow(const pf::ui::View& v) {
        pf::Rect b = v.bounds();
        return v.convertPointToView({b.width / 2, b.height / 2}, nullptr);
    }
    void tapTile(const CalDate& date, bool adjacent = false) {
        tap(*window, centerInWindow(tile(date, adjacent)));
    }
    std::string selected() {
        auto d = grid().selectedDate();
        return d ? d->description() : "none";
    }

    // Declared first, so the locale and zone are set before the other members here and restored
    // after they are gone.
    pf::ScopedCalendarSettings settings{"en_US", "America/New_York"};
    RecordingCalSource source;
    std::shared_ptr<CalViewController> controller;
    std::shared_ptr<pf::ui::Window> window;
};

}  // namespace calscene
