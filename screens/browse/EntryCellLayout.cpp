// The entry row's layout: panels and buttons, the text column, the meta line of place, weather
// and tags, the date column and the thumbnail; then the tag chips.
#include <algorithm>
#include <cmath>

#include "VLCore/CoreData/VLTag.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/Device.h"
#include "screens/browse/EntryCellMetrics.h"
#include "screens/browse/EntryCellStyle.h"
#include "screens/browse/EntryCellView.h"
#include "widgets/AttributedStringConstructors.h"

using pf::Rect;
using pf::ui::Image;
using pf::ui::ImageView;
using pf::ui::Label;

namespace {

constexpr double kUnbounded = 100000;

// Measures one short sample word, so the result is the height of a single line of the font, not of
// the text the row will show.
double textHeight(const std::string& sample, const pf::ui::Font& font, double width,
                  pf::ui::LineBreakMode mode = pf::ui::LineBreakMode::WordWrap) {
    return entrycell::measuredSize(sample, font, {width, kUnbounded}, mode).height;
}

}  // namespace

// What the steps of the meta line share.
struct EntryCellView::MetaLayout {
    // W is the row's width, L and K the left edge and width of the text column, T the top of the
    // meta line.
    double W, L, K, T, metaHeight;
    // fullText is also true for a row with no words, so !fullText alone means a short text that is
    // not empty.
    bool hasPicture, hasTags, hasWeather, noText, fullText, landscape;
    double tagX, tagWidth;
};

// Gathers what the row shows, sizes the text column from it, then shares out the meta line between
// place, weather and tags. Frames are worked out afresh from the present contents, so it can run
// repeatedly.
void EntryCellView::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const Rect bounds = this->bounds();
    const double W = bounds.width;
    const double H = kRowHeight;
    contentView().setFrame(bounds);
    // A revealed panel stays on the side it went to.
    double frontX = 0;
    if (revealing_) {
        // For a width of 320 the panel sits at 320 or -320, so its centre is at 480 or -160, the
        // same places slideOut animates to.
        frontX = currentDirection_ == kDirectionRight ? W : -W;
    }
    panel1_->setFrame({frontX, 0, W, H});
    panel2_->setFrame({0, 0, W, H});
    panel1bg_->setFrame({0, 0, W, H});
    panel2bg_->setFrame({0, 0, W, H});
    pf::ui::Button* buttons[] = {starBtn_.get(), tagsBtn_.get(), editBtn_.get(), deleteBtn_.get(),
                                 sendBtn_.get()};
    for (size_t i = 0; i < std::size(buttons); ++i) {
        buttons[i]->setFrame({W / 5 * double(i), 0, W / 5, H});
    }

    MetaLayout meta{};
    meta.W = W;
    meta.hasPicture = pic_->image() != nullptr;
    meta.hasTags = !tagsList_.empty();
    bool hasPlace = !locationText_->text().empty();
    meta.hasWeather = !shownWeather_.empty();
    size_t textLength =
        entryText_->attributedText() ? entryText_->attributedText()->length() : size_t(0);
    size_t boldLength = pf::UTF16::length(boldText_->text());
    meta.noText = textLength == 0 && boldLength == 0;
    meta.fullText = meta.noText || textLength + boldLength >= 90;
    meta.landscape = pf::ui::Device::isLandscape();

    // The text column.
    meta.L = meta.hasPicture ? 91 : 10;
    // The date column keeps 75 points on the right: at a width of 320 the text gets 235 without a
    // picture and 154 with one.
    meta.K = W - meta.L - 75;
    double M = meta.K;
    if (!meta.fullText && hasPlace && meta.hasWeather && !meta.hasPicture) {
        M = 159.5;  // leaves room for the weather symbol beside a short text
    }
    const double boldHeight =
        textHeight("Bold", entrycell::boldFont(13), M, pf::ui::LineBreakMode::TailTruncation);
    const double lineHeight = textHeight("Entry", entrycell::regularFont(13), M);
    meta.metaHeight = textHeight("Location", entrycell::boldFont(9), meta.K);
    double measured = 0;
    if (const auto& attributed = entryText_->attributedText()) {
        measured =
            AttributedStringConstructors::sizeConstrainedToSize(&*attributed, {M, kUnbounded})
                .height;
    }
    double space = H;
    if (bolded_) {
        space -= boldHeight;
    }
    if (meta.hasTags || hasPlace) {
        space -= meta.metaHeight;
    }
    // Only whole lines show.
    const int V = int(space - 10);
    // At least 1, as the next line divides by it.
    const int line = std::max(1, int(lineHeight));
    // With V of 50 and lines of 15, 50 - 50 % 15 gives 45, three whole lines; a shorter text keeps
    // its own height.
    const double shownHeight = std::min(int(measured), V - V % line);
    const double textTop = bolded_ ? 5 + boldHeight : 5;
    boldText_->setHidden(!bolded_);
    boldText_->setFrame({meta.L, 5, M, boldHeight});
    entryText_->setFrame({meta.L, textTop, M, std::max(0.0, shownHeight)});
    // Counts the full V, not the height shown, so the meta line stays at the row's foot under a
    // short text too.
    meta.T = 5 + V + (bolded_ ? boldHeight : 0);
    meta.tagX = meta.L;
    meta.tagWidth = meta.K + 5;

    if (!hasPlace) {
        // Weather shows only beside a place.
        for (pf::ui::View* view : {static_cast<pf::ui::View*>(locationText_.get()),
                                   static_cast<pf::ui::View*>(locIcon_.get()),
                                   static_cast<pf::ui::View*>(weatherText_.get()),
                                   static_cast<pf::ui::View*>(weatherIcon_.get())}) {
            view->setHidden(true);
        }
    } else {
        layoutMeta(meta);
    }

    tagsWrapper_->setHidden(!meta.hasTags);
    // The frame comes before renderTags, which reads the strip's width to decide how many chips
    // fit.
    tagsWrapper_->setFrame({meta.tagX, meta.T - 2, std::max(0.0, meta.tagWidth), 15});
    renderTags();
    updateTagsBtn();

    const double column = W - 75;
    time_->setFrame({column, 7, 63, textHeight("Date", time_->font(), 63)});
    date_->setFrame({column, 14, 64, textHeight("Date", date_->font(), 64)});
    day_->setFrame({column, 59, 64, textHeight("Date", day_->font(), 64)});

    pic_->setHidden(!meta.hasPicture);
    // 71 wide beside words, which start 10 points after it at 91; without words the picture
    // spreads to 159.5.
    pic_->setFrame({10, 3.5, meta.noText ? 159.5 : 71, 71});
}

// Places the line from left to right: place, weather, tags, with 2 points between them. What the
// place and the weather use is taken from the tag strip in meta, which layoutSubviews applies
// afterwards. It must be called only for a row with a place.
void EntryCellView::layoutMeta(MetaLayout& meta) {
    const double T = meta.T;
    const bool overlay = meta.noText && meta.hasPicture;
    locationText_->setHidden(false);
    double placeRight = 0;
    if (overlay) {
        // Over a photo without words: translucent white on the picture.
        locationText_->setTextColor(pf::ui::Color::white(1, 0.75));
        // Light text over a light photo needs an edge to stay legible.
        locationText_->setShadowColor(pf::ui::Color::white(0, 0.6));
        locationText_->setShadowOffset({0, 1});
        locationText_->setFrame({17, T, 152.5, meta.metaHeight});
        locIcon_->setHidden(true);
        placeRight = 179.5 - 2;
    } else {
        // A reused row may still carry the white and the shadow of the overlay case, so both are
        // put back.
        locationText_->setTextColor(entrycell::accentBlue());
        locationText_->setShadowColor(std::nullopt);
        // The icon starts at L - 3, so a text moved by the icon's width less 3 begins right where
        // the icon ends.
        const double E = locIcon_->image() ? locIcon_->image()->size().width - 3 : 0;
        double limit = meta.K - E;
        if (meta.hasWeather) {
            // 20 is kept where the weather will be the temperature alone, as in portrait beside a
            // picture.
            limit -= (!meta.landscape && meta.hasPicture) ? 20 : 70;
        }
        if (meta.hasTags) {
            // Tags replace the limit worked out so far: a place measuring 90 is cut to 65 in
            // portrait and keeps its 90 in landscape.
            limit = meta.landscape ? 135 : 65;
        }
        double measured =
            entrycell::measuredSize(locationText_->text(), locationText_->font(),
                                    {meta.K, kUnbounded}, pf::ui::LineBreakMode::TailTruncation)
                .width;
        double width = std::max(0.0, std::min(limit, measured));
        locationText_->setFrame({meta.L + E, T, width, meta.metaHeight});
        pf::Size icon = pf::ui::sizeOf(locIcon_->image());
        locIcon_->setHidden(false);
        locIcon_->setFrame({meta.L - 3, T - 2, icon.width, icon.height});
        placeRight = locationText_->frame().maxX();
    }
    if (meta.hasTags) {
        // Left edge and width change by the same amount, so the right edge holds: a strip at 10
        // and 240 wide, with the place ending at 80, becomes 82 and 168, still ending at 250.
        double moved = placeRight + 2 - meta.tagX;
        meta.tagX += moved;
        meta.tagWidth -= moved;
    }

    if (!meta.hasWeather) {
        weatherText_->setHidden(true);
        weatherIcon_->setHidden(true);
        return;
    }
    // The wording depends on orientation, picture and tags, so it is chosen at layout. Tags are
    // tested last and win: beside them it is the temperature.
    std::string weather = shownWeather_;
    if (!meta.noText && meta.hasPicture) {
        weather = meta.landscape ? weatherString_ : tempString_;
    }
    if (meta.hasTags) {
        weather = tempString_;
    }
    weatherText_->setText(weather);
    weatherText_->setHidden(false);
    const double x = placeRight + 2;
    const double width = meta.hasTags ? 20 : meta.W - 70 - x;
    weatherText_->setFrame({x, T, std::max(0.0, width), meta.metaHeight});
    bool showIcon = meta.noText || (!meta.fullText && !meta.hasPicture);
    weatherIcon_->setHidden(!showIcon);
    if (showIcon) {
        // Centres the symbol of 40 points between 3.5 and T: for T of 61.5 the sum is 12.5,
        // floored to 12.
        weatherIcon_->setFrame({194, std::floor((T - 3.5) * 0.5 - 20 + 3.5), 40, 40});
    }
    if (meta.hasTags) {
        double moved = weatherText_->frame().maxX() + 2 - meta.tagX;
        meta.tagX += moved;
        meta.tagWidth -= moved;
    }
}

void EntryCellView::renderTags() {
    // Walks a copy, because removing a chip changes the list being walked.
    for (auto chip : std::vector<std::shared_ptr<pf::ui::View>>(tagsWrapper_->subviews())) {
        chip->removeFromSuperview();
    }
    if (tagsList_.empty()) {
        return;
    }
    const double area = tagsWrapper_->bounds().width;
    const double room = area - 23.5;  // the "more" mark (21) and its spacing
    const pf::ui::Font font = entrycell::boldFont(9);
    double x = 0;
    double previousRight = 0;
    // With an area of 100, room is 76.5. Chips of 40 and 30 end at 40 and 72.5; a third of 30
    // would start at 75 and pass room, so the cases below settle the end of the strip and the loop
    // stops.
    for (size_t i = 0; i < tagsList_.size(); ++i) {
        std::string name = tagsList_[i]->name().value_or(std::string());
        // The 10 added is the margin of 5 that createTagLabel leaves on both sides of the name.
        double width = entrycell::measuredSize(name, font, {std::max(0.0, room), 1500},
                                               pf::ui::LineBreakMode::TailTruncation)
                           .width +
                       10;
        x = i == 0 ? 0 : previousRight + 2.5;
        if (x + width <= room) {
            tagsWrapper_->addSubview(createTagLabel({x, 0, width, 15}, name));
            previousRight = x + width;
            continue;
        }
        // The last tag needs no mark after it, so it may use the whole area. If it does not fit it
        // is cut short, or replaced by the mark when it is wider than 25 and less than 25 is left.
        if (i + 1 == tagsList_.size()) {
            if (width < area - x) {
                tagsWrapper_->addSubview(createTagLabel({x, 0, width, 15}, name));
            } else if (area - x < 25 && width > 25) {
                tagsWrapper_->addSubview(createMoreTag({x, 0, 21, 15}));
            } else {
                tagsWrapper_->addSubview(createTagLabel({x, 0, area - x, 15}, name));
            }
        } else if (room - x >= 25) {
            // The cut chip ends at room, and the mark, 2.5 further on, ends exactly at area.
            tagsWrapper_->addSubview(createTagLabel({x, 0, room - x, 15}, name));
            tagsWrapper_->addSubview(createMoreTag({room + 2.5, 0, 21, 15}));
        } else {
            tagsWrapper_->addSubview(createMoreTag({x, 0, 21, 15}));
        }
        break;
    }
}

std::shared_ptr<pf::ui::View> EntryCellView::createTagLabel(const Rect& frame,
                                                            const std::string& text) {
    auto chip = std::make_shared<pf::ui::View>(frame);
    chip->setBackgroundColor(std::nullopt);
    chip->setOpaque(false);
    std::shared_ptr<const Image> background;
    if (auto image = Image::imageNamed(entrycell::kTagBackground)) {
        background = image->resizableImage({7, 10, 7, 10});
    }
    auto backgroundView = std::make_shared<ImageView>(background);
    backgroundView->setFrame({0, 0, frame.width, frame.height});
    chip->addSubview(backgroundView);
    auto label = std::make_shared<Label>(Rect{5, 0, std::max(0.0, frame.width - 10), frame.height});
    label->setFont(entrycell::boldFont(9));
    label->setTextColor(entrycell::accentBlue());
    label->setNumberOfLines(1);
    label->setTextAlignment(pf::ui::TextAlignment::Left);
    label->setBackgroundColor(std::nullopt);
    label->setOpaque(false);
    label->setText(text);
    chip->addSubview(label);
    return chip;
}

std::shared_ptr<pf::ui::View> EntryCellView::createMoreTag(const Rect& frame) {
    auto more = std::make_shared<ImageView>(Image::imageNamed(entrycell::kMoreTag));
    more->setFrame({frame.x, frame.y, 21, 15});
    return more;
}
