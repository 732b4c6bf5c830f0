// Root menu cell: construction, the active look and the layout of title, badge, chevron and
// icon.
#include "widgets/RootMenuCell.h"

#include <algorithm>
#include <cfloat>

using namespace pf::ui;
using pf::Rect;
using pf::Size;

namespace {
// Builds a list row and keeps its look and geometry in step with its state. The icon setters and
// setActive() store their value and go through updateActiveState(), which picks colour and image,
// refits the icon and asks for a layout. layoutSubviews() then places the parts from the sizes
// they have at that moment. The background view holds a plain pointer back to the row and does not
// own it.
const Color kActiveTitle = Color::rgba(98 / 255.0, 190 / 255.0, 216 / 255.0, 1);
const Color kInactiveTitle = Color::white(0.2, 1);
}  // namespace

RootMenuCell::RootMenuCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    label_ = std::make_shared<Label>();
    label_->setBackgroundColor(Color::clear());
    label_->setFont(Font::fontWithName("HelveticaNeue-Bold", 18));
    count_ = std::make_shared<Label>();
    count_->setFont(Font::fontWithName("HelveticaNeue-Bold", 14));
    count_->setTextColor(Color::whiteColor());
    count_->setHighlightedTextColor(Color::white(153 / 255.0));
    count_->setTextAlignment(TextAlignment::Center);
    count_->setBackgroundColor(Color::white(208 / 255.0));
    count_->setCornerRadius(9);
    chev_ = std::make_shared<ImageView>(Image::imageNamed("arrow-right.png"));
    icon_ = std::make_shared<ImageView>();

    View& content = contentView();
    background_ = std::make_shared<RootMenuCellBackgroundView>(content.bounds());
    background_->cell = this;
    background_->setBackgroundColor(Color::clear());
    background_->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    content.insertSubview(background_, 0);  // behind the base cell's own labels too
    content.addSubview(label_);
    content.addSubview(count_);
    content.addSubview(icon_);
    content.addSubview(chev_);
    content.setClipsToBounds(true);
    // Comes last because updateActiveState() uses the label and icon made above.
    setActive(false);
}

void RootMenuCell::setIconDefault(std::shared_ptr<const Image> image) {
    iconDefault_ = std::move(image);
    updateActiveState();
}

void RootMenuCell::setIconActive(std::shared_ptr<const Image> image) {
    iconActive_ = std::move(image);
    updateActiveState();
}

void RootMenuCell::setActive(bool active) {
    active_ = active;
    updateActiveState();
}

void RootMenuCell::updateActiveState() {
    const Color& colour = active_ ? kActiveTitle : kInactiveTitle;
    label_->setTextColor(colour);
    // The same colour as the normal one, so the title does not change while the row is
    // highlighted.
    label_->setHighlightedTextColor(colour);
    // An active row without an active icon keeps the default one. The refit below matters because
    // layoutSubviews() reads the icon's size from its frame.
    icon_->setImage(active_ && iconActive_ ? iconActive_ : iconDefault_);
    icon_->sizeToFit();
    setNeedsLayout();
}

void RootMenuCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const Rect& content = contentView().bounds();
    double wc = content.width, hc = content.height;
    int p = kMargin;
    int avail = int(wc - 2 * p);
    Size text = sizeWithFont(count_->text(), count_->font(), {double(avail), FLT_MAX},
                             LineBreakMode::TailTruncation);
    int th = int(text.height);
    // A count 8 wide gives 22 and is raised to 30; one 24 wide gives 38.
    int bw = std::max(int(text.width + kBadgeExtraWidth), kMinimumBadgeWidth);
    double iconWidth = icon_->frame().width, iconHeight = icon_->frame().height;
    Rect chevron = chev_->frame();
    double middle = menuCellHeight_ * 0.5;
    // In a content 320 wide with a chevron 10 wide, avail is 300 and a badge 30 wide starts at
    // 260. It ends at 290, kMargin before the chevron at 300.
    double badgeX = double(avail - bw) - chevron.width;
    // A long title ends in its ellipsis a gap before the badge, never under it.
    double titleX = 2.0 * p + iconWidth;
    // With that badge and an icon 24 wide, the title starts at 44 and is 208 wide. The floor of 0
    // covers rows too narrow for a title.
    label_->setFrame({titleX, 1, std::max(0.0, badgeX - kTitleGap - titleX), hc - 2});
    count_->setFrame({badgeX, middle - th / 2, double(bw), double(th)});
    chev_->setFrame(
        {wc - chevron.width - p, middle - chevron.height * 0.5, chevron.width, chevron.height});
    icon_->setFrame({double(p), middle - iconHeight * 0.5, iconWidth, iconHeight});
}
