/*
 * Fills and lays out a row of one or two photo tiles and notes which tile a tap hit. Both tiles
 * are made once in the constructor and afterwards only hidden, shown or resized, so a reused row
 * makes no new views. setPicture decides which tiles show and asks for a layout; layoutSubviews
 * then works from the star flag and the right tile's hidden state. resetPictures and setPicture
 * both clear the awaiting-pair flag, so a caller must set it after them.
 */
#include "screens/browse/PhotoGridCell.h"

PhotoGridCell::PhotoGridCell(pf::ui::TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    selectionStyle = pf::ui::TableViewCellSelectionStyle::None;
    for (auto* tile : {&view1_, &view2_}) {
        *tile = std::make_shared<PhotoGridCellView>(pf::Rect{0, 0, kTileSide, kTileSide});
        (*tile)->setClipsToBounds(true);
        contentView().addSubview(*tile);
    }
    setBackgroundColor(pf::ui::Color::clear());
    contentView().setBackgroundColor(pf::ui::Color::clear());
}

void PhotoGridCell::resetPictures() {
    awaitingPair_ = false;
    view1_->setHidden(true);
    view2_->setHidden(true);
}

void PhotoGridCell::setPicture(std::shared_ptr<const pf::ui::Image> picture1,
                               std::optional<pf::Date> date1,
                               std::shared_ptr<const pf::ui::Image> picture2,
                               std::optional<pf::Date> date2, bool isStarred, bool withAnimation) {
    awaitingPair_ = false;
    isStarred_ = isStarred;
    if (picture1 && date1) {
        view1_->setEntryImage(std::move(picture1), *date1, withAnimation);
        view1_->setHidden(false);
    } else {
        view1_->setHidden(true);
    }
    if (isStarred || !picture2 || !date2) {
        view2_->setHidden(true);
    } else {
        view2_->setEntryImage(std::move(picture2), *date2, withAnimation);
        view2_->setHidden(false);
    }
    setNeedsLayout();
}

pf::Size PhotoGridCell::tileSize(bool starred, bool pair, double width, double height) {
    if (starred) {
        return {kStarredSide, kStarredSide};
    }
    return pair ? pf::Size{kTileSide, kTileSide} : pf::Size{width, height - 1};
}

void PhotoGridCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const pf::Rect bounds = this->bounds();
    contentView().setFrame(bounds);
    const bool pair = !isStarred_ && !view2_->isHidden();
    const pf::Size tile = tileSize(isStarred_, pair, bounds.width, bounds.height);
    view1_->setFrame({0, 0, tile.width, tile.height});
    if (pair) {
        // Placed from the right edge: on a 320-point row it starts at 160.5, which leaves one
        // point between the two 159.5-point tiles.
        view2_->setFrame({bounds.width - tile.width, 0, tile.width, tile.height});
    }
}

void PhotoGridCell::touchesEnded(const pf::ui::TouchSet& touches, const pf::ui::Event& event) {
    if (!touches.empty() && touches.front()->tapCount == 1) {
        // A pair whose photos are still on their way has its halves all the same.
        if (view2_->isHidden() && !awaitingPair_) {
            lastPicTouched_ = 0;
        } else {
            // In whole points, as the row was always measured: the right half from its middle.
            const int x = int(touches.front()->locationInView(this).x);
            const int w = int(contentView().frame().width);
            // With a width of 320, x 159 gives 0 and x 160 gives 1. A zero width gives 0 before
            // the remainder could divide by it.
            lastPicTouched_ = w > 0 && (x % w) >= int(w * 0.5) ? 1 : 0;
        }
    }
    // Called last, so that whatever the base class sets off for this tap finds lastPicTouched_
    // already up to date.
    TableViewCell::touchesEnded(touches, event);
}
