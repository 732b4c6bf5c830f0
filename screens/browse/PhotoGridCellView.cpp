#include "screens/browse/PhotoGridCellView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "screens/browse/PhotoGridTileLabel.h"

using pf::ui::Color;
using pf::ui::Font;
using pf::ui::Label;

namespace {

// Made once for the process: formatters are costly to make and every tile shares them.
struct TileFormatters {
    pf::DateFormatter weekday{"EEEE"};
    pf::DateFormatter longDate{pf::DateFormatter::Style::Long, pf::DateFormatter::Style::None};
    pf::DateFormatter shortTime{pf::DateFormatter::Style::None, pf::DateFormatter::Style::Short};
    pf::DateFormatter dayOfMonth{"dd"};
};

TileFormatters& tileFormatters() {
    static TileFormatters shared;
    return shared;
}

std::shared_ptr<PhotoGridTileLabel> makeTileLabel(const char* fontName, double size, double alpha,
                                                  bool sharesPictures = false) {
    auto label = std::make_shared<PhotoGridTileLabel>(sharesPictures);
    label->setFont(Font::fontWithName(fontName, size));
    label->setAlpha(alpha);
    label->setBackgroundColor(Color::clear());
    label->setOpaque(false);
    label->setTextAlignment(pf::ui::TextAlignment::Right);
    label->setTextColor(Color::whiteColor());
    // White over a white sky would vanish: a soft dark shadow keeps it legible.
    label->setShadowColor(Color::rgba(0, 0, 0, 0.55));
    label->setShadowOffset({0, 1});
    return label;
}

constexpr const char* kDayFont = "HelveticaNeue";
constexpr double kDayFontSize = 8.5;
// Small enough for the longest weekday and month beside a four-digit year on a half tile.
constexpr double kDayMinimumFontSize = 6.5;

// The date line keeps its size while it fits; a longer one (a long weekday and month in a
// wide font) shrinks to fit rather than lose its year.
Font dayFontFitting(const std::string& text, double width) {
    double size = kDayFontSize;
    while (size > kDayMinimumFontSize &&
           pf::ui::sizeWithFont(text, Font::fontWithName(kDayFont, size)).width > width) {
        size -= 0.25;
    }
    return Font::fontWithName(kDayFont, size);
}

}  // namespace

PhotoGridCellView::PhotoGridCellView(const pf::Rect& frame) : View(frame) {
    imageView_ = std::make_shared<PhotoGridImageView>();
    day_ = makeTileLabel(kDayFont, kDayFontSize, 0.7);
    time_ = makeTileLabel("HelveticaNeue", 8.5, 0.9);
    date_ = makeTileLabel("HelveticaNeue-Bold", 39, 0.8, true);
    addSubview(imageView_);
    addSubview(day_);
    addSubview(time_);
    addSubview(date_);
    setNeedsLayout();
}

void PhotoGridCellView::layoutSubviews() {
    const double w = bounds().width;
    const double h = bounds().height;
    imageView_->setFrame(bounds());
    time_->setFrame({9, h - 64, w - 18, 11});
    // The 39-point line is taller than its 32-point place: it stands centred on that place
    // and overflows it, rather than being cut at its foot.
    const double line = std::max(32.0, std::ceil(date_->font().lineHeight()));
    date_->setFrame({9, h - 50.5 + (32 - line) / 2, w - 18, line});
    day_->setFrame({9, h - 17, w - 18, 14});
    day_->setFont(dayFontFitting(day_->text(), w - 18));
    if (wantsScaledImage_ && !isHidden() &&
        imageView_->wantsScaledImage(pf::ui::Device::screenScale())) {
        wantsScaledImage_();
    }
}

void PhotoGridCellView::setEntryImage(std::shared_ptr<const pf::ui::Image> image, pf::Date date,
                                      bool animation) {
    TileFormatters& f = tileFormatters();
    day_->setText(pf::UTF16::uppercase(f.weekday.string(date) + ", " + f.longDate.string(date)));
    date_->setText(f.dayOfMonth.string(date));
    time_->setText(pf::UTF16::uppercase(f.shortTime.string(date)));
    // A new photo wants its copy scaled for the tile: the layout asks for it.
    setNeedsLayout();
    if (image && animation) {
        setAlpha(0);
        imageView_->setImage(std::move(image));
        pf::ui::Animation::beginAnimations(kFadeInAnimation);
        pf::ui::Animation::setAnimationDuration(kFadeDuration);
        setAlpha(1.0);
        pf::ui::Animation::commitAnimations();
        return;
    }
    imageView_->setImage(std::move(image));
}
