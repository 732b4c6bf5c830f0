// One tile of the photo grid: the entry's photo filling the tile, with its weekday and long
// date, day of the month and time in white over the photo's lower right corner.
#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/Date.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "screens/browse/PhotoGridImageView.h"

class PhotoGridCellView : public pf::ui::View {
  public:
    static constexpr const char* kFadeInAnimation = "fade in";
    static constexpr double kFadeDuration = 0.2;

    explicit PhotoGridCellView(const pf::Rect& frame);

    // Sets the labels from `date` and the photo; with `animation` and an image the tile fades
    // in over 0.2 s.
    void setEntryImage(std::shared_ptr<const pf::ui::Image> image, pf::Date date, bool animation);

    PhotoGridImageView& imageView() const { return *imageView_; }
    pf::ui::Label& day() const { return *day_; }
    pf::ui::Label& time() const { return *time_; }
    pf::ui::Label& date() const { return *date_; }

    // Called after a layout that left the photo without a copy scaled for the tile (a new
    // photo, or the tile's size changed).
    void setWantsScaledImageHandler(std::function<void()> handler) {
        wantsScaledImage_ = std::move(handler);
    }

    void layoutSubviews() override;

  private:
    std::shared_ptr<PhotoGridImageView> imageView_;
    std::function<void()> wantsScaledImage_;
    std::shared_ptr<pf::ui::Label> day_, time_, date_;
};
