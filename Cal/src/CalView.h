// The month calendar's view: a header with year and month titles, their arrows and the weekday
// names; the sliding grid; the selected day's table below the grid.
#pragma once

#include <memory>

#include "Cal/src/CalGridView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

class CalView : public pf::ui::View, public CalViewDelegate {
  public:
    static constexpr double kHeaderHeight = 44;

    // Stops the process: a calendar view needs its delegate and logic.
    explicit CalView(const pf::Rect& frame);
    CalView(const pf::Rect& frame, CalViewDelegate* delegate, std::shared_ptr<CalLogic> logic);
    ~CalView() override;

    void slideDown() { grid_->slideDown(); }
    void slideUp() { grid_->slideUp(); }
    void jumpToSelectedMonth() { grid_->jumpToSelectedMonth(); }
    void redrawEntireMonth() { jumpToSelectedMonth(); }
    void selectDate(const CalDate& date) { grid_->selectDate(date); }
    bool isSliding() const { return grid_->isTransitioning(); }
    void markTilesForDates(const std::vector<CalDate>& dates) { grid_->markTilesForDates(dates); }
    std::optional<CalDate> selectedDate() const { return grid_->selectedDate(); }
    void setHeaderTitleText(const std::string& month, const std::string& year);

    // The arrows: passed on unless the grid is sliding.
    void showPreviousMonth() override;
    void showFollowingMonth() override;
    void showPreviousYear() override;
    void showFollowingYear() override;
    void didSelectDate(const CalDate& date) override;

    CalGridView& gridView() const { return *grid_; }
    pf::ui::TableView& tableView() const { return *table_; }
    const std::shared_ptr<pf::ui::TableView>& tablePointer() const { return table_; }
    pf::ui::Label& headerMonthLabel() const { return *monthLabel_; }
    pf::ui::Label& headerYearLabel() const { return *yearLabel_; }
    pf::ui::View& headerView() const { return *header_; }
    pf::ui::ImageView& shadowView() const { return *shadow_; }

  private:
    void addSubviewsToHeaderView(pf::ui::View& header);
    void addSubviewsToContentView(pf::ui::View& content);
    void gridFrameChanged();

    pf::ui::WeakDelegate<CalViewDelegate> delegate_;
    std::shared_ptr<CalLogic> logic_;
    std::shared_ptr<pf::ui::View> header_, content_;
    std::shared_ptr<pf::ui::Label> monthLabel_, yearLabel_;
    std::shared_ptr<CalGridView> grid_;
    std::shared_ptr<pf::ui::TableView> table_;
    std::shared_ptr<pf::ui::ImageView> shadow_;
    std::shared_ptr<void> titleObservation_;
};
