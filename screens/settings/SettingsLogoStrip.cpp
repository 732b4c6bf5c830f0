/*
 * Gives a table two views of one height: an empty footer that reserves scroll room and a strip
 * laid over it as an ordinary subview. The constructor fixes that height and builds both. place
 * stores the resting position computed from the table's content, and track then uses it as a floor
 * while scrolling, so place has to run first.
 */
#include "screens/settings/SettingsLogoStrip.h"

#include <algorithm>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"

SettingsLogoStrip::SettingsLogoStrip(pf::ui::TableView& table, bool hidden) {
    std::shared_ptr<pf::ui::Image> logo = pf::ui::Image::imageNamed(kImage);
    // Without the image the strip is just kMargin high; an image 40 high gives 50.
    logoHeight_ = (logo ? logo->size().height : 0) + kMargin;
    double width = table.bounds().width;
    auto footer = std::make_shared<pf::ui::View>(pf::Rect{0, 0, width, logoHeight_});
    footer->setAutoresizingMask(pf::ui::kFlexibleWidth);
    table.setTableFooterView(footer);
    logoView_ = std::make_shared<pf::ui::View>(pf::Rect{0, 0, width, logoHeight_});
    logoView_->setAutoresizingMask(pf::ui::kFlexibleWidth);
    if (logo) {
        auto image = std::make_shared<pf::ui::ImageView>(logo);
        image->setAutoresizingMask(pf::ui::kFlexibleLeftMargin | pf::ui::kFlexibleRightMargin);
        pf::Size size = logo->size();
        image->setFrame({width / 2 - size.width / 2, 0, size.width, size.height});
        logoView_->addSubview(image);
    }
    table.addSubview(logoView_);
    logoView_->setHidden(hidden);
}

void SettingsLogoStrip::place(pf::ui::TableView& table) {
    logoView_->setHidden(false);
    // The content height includes the footer, so this is the footer's top: content 900 and strip
    // 50 give 850.
    double content = table.contentSize().height - logoHeight_;
    double frame = table.frame().height - logoHeight_;
    logoStartY_ = content > frame ? content : frame;
    pf::Rect rect = logoView_->frame();
    rect.y = logoStartY_;
    logoView_->setFrame(rect);
}

void SettingsLogoStrip::track(pf::ui::TableView& table) {
    pf::Rect rect = logoView_->frame();
    // Resting at 850 in a frame of 480, offset 460 gives 890, and offset 100 stays at 850.
    rect.y = std::max(logoStartY_, table.contentOffset().y + table.frame().height - logoHeight_);
    logoView_->setFrame(rect);
}
