// One row of the photo grid: a starred entry alone on a square tile, or one or two entries on
// half-width tiles. Remembers which tile the last single tap hit, and which row it shows now,
// so that a photo loaded late lands only on the row it was loaded for.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/TableViewCell.h"
#include "screens/browse/PhotoGridCellView.h"

class PhotoGridCell : public pf::ui::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "PhotoGridCell";
    static constexpr double kTileSide = 159.5;
    static constexpr double kStarredSide = 320;

    PhotoGridCell(pf::ui::TableViewCellStyle style, std::string reuseIdentifier);

    // The size of a tile on a row `width` x `height`: a starred row's square, a lone tile's
    // whole row but its last line, a pair's halves.
    static pf::Size tileSize(bool starred, bool pair, double width, double height);

    PhotoGridCellView& view1() const { return *view1_; }
    PhotoGridCellView& view2() const { return *view2_; }
    bool isStarred() const { return isStarred_; }
    // 0: the left (or only) tile; 1: the right one.
    int lastPicTouched() const { return lastPicTouched_; }

    // Both tiles hidden.
    void resetPictures();
    // A tile is shown only with both its image and date; the right one never on a starred row.
    void setPicture(std::shared_ptr<const pf::ui::Image> picture1, std::optional<pf::Date> date1,
                    std::shared_ptr<const pf::ui::Image> picture2, std::optional<pf::Date> date2,
                    bool isStarred, bool withAnimation);

    // The row this cell was last configured for (the screen's "imageAssociationKey").
    const std::optional<pf::ui::IndexPath>& imageAssociation() const { return imageAssociation_; }
    void setImageAssociation(std::optional<pf::ui::IndexPath> path) { imageAssociation_ = path; }

    // The row is a pair whose photos are loading: both tiles hidden, yet a tap on the right
    // half means the right entry.
    void setAwaitingPair(bool awaiting) { awaitingPair_ = awaiting; }
    bool isAwaitingPair() const { return awaitingPair_; }

    // The grid draws no highlight or selection of its own.
    void setSelected(bool, bool) override {}
    void setHighlighted(bool, bool) override {}
    void layoutSubviews() override;
    void touchesEnded(const pf::ui::TouchSet& touches, const pf::ui::Event& event) override;

  private:
    std::shared_ptr<PhotoGridCellView> view1_, view2_;
    bool isStarred_ = false;
    int lastPicTouched_ = 0;
    bool awaitingPair_ = false;
    std::optional<pf::ui::IndexPath> imageAssociation_;
};
