// One tile of the photo grid: the entry's photo filling the tile, with its weekday and long
// date, day of the month and time in white over the photo's lower right corner.
#pragma once

#include <memory>

#include "platform/foundation/Date.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class PhotoGridCellView : public pf::ui::View {
  public:
    static constexpr const char* kFadeInAnimation = "fade in";
    static constexpr double kFadeDuration = 0.2;

    explicit PhotoGridCellView(const pf::Rect& frame);

    // Sets the labels from `date` and the photo; with `animation` and an image the tile fades
    // in over 0.2 s.
    void setEntryImage(std::shared_ptr<const pf::ui::Image> image, pf::Date date, bool animation);

    pf::ui::ImageView& imageView() const { return *imageView_; }
    pf::ui::Label& day() const { return *day_; }
    pf::ui::Label& time() const { return *time_; }
    pf::ui::Label& date() const { return *date_; }

    void layoutSubviews() override;

  private:
    std::shared_ptr<pf::ui::ImageView> imageView_;
    std::shared_ptr<pf::ui::Label> day_, time_, date_;
};
