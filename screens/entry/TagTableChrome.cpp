/*
 * Assembles the shared look of the tag screens. build() stacks a background, a table and the
 * table's header, footer and overhead picture into the controller's view, and returns the table
 * and sort view for the caller to keep. The section header and row functions serve the caller's
 * table callbacks. Apart from the one cached header band, nothing is kept here between calls.
 */
#include "screens/entry/TagTableChrome.h"

#include <cmath>

#include "VLCore/CoreData/VLTag.h"
#include "app/settings/SettingsManager.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "widgets/RootMenuCell.h"
#include "widgets/VLNavigationController.h"

using pf::ui::Image;

namespace TagTableChrome {

namespace {

constexpr unsigned kFlexibleSize = pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight;

std::shared_ptr<pf::ui::ImageView> imageView(const char* name) {
    return std::make_shared<pf::ui::ImageView>(Image::imageNamed(name));
}

}  // namespace

Parts build(pf::ui::ViewController& controller, pf::ui::ContentMode backgroundMode,
            pf::ui::TableViewDataSource* dataSource, pf::ui::TableViewDelegate* delegate) {
    Parts parts;
    pf::ui::View& root = controller.view();
    auto background = imageView(pf::ui::Device::isPad() ? "background-ipad.png" : "background.png");
    background->setFrame(root.bounds());
    background->setContentMode(backgroundMode);
    background->setAutoresizingMask(kFlexibleSize);
    background->setClipsToBounds(true);
    // Index 0 puts it behind views that viewDidLoad may already have added.
    root.insertSubview(background, 0);

    pf::Rect bounds = root.bounds();
    parts.table = std::make_shared<pf::ui::TableView>(pf::Rect{0, 0, bounds.width, bounds.height},
                                                      pf::ui::TableViewStyle::Plain);
    pf::ui::TableView& table = *parts.table;
    table.setAutoresizingMask(kFlexibleSize);
    table.setContentInset({0, 0, 0, 0});
    table.rowHeight = kRowHeight;
    table.separatorColor = std::nullopt;
    table.setBackgroundColor(ColorAdditions::VLTableBackgroundColor());
    // Plain pointers, so the caller must clear them before it goes, as
    // TagSelectionViewController's destructor does.
    table.setDelegate(delegate);
    table.setDataSource(dataSource);
    auto footer = imageView("list-footer-year.png");
    footer->setContentMode(pf::ui::ContentMode::Center);
    table.setTableFooterView(footer);
    root.addSubview(parts.table);

    parts.sortView =
        std::make_shared<TagSortView>(pf::Rect{0, 0, table.bounds().width, kSortHeight});
    table.setTableHeaderView(parts.sortView);
    const bool alpha = SettingsManager::shouldSortTagsAlpha();
    // Opposite values leave exactly one button selected, the state that
    // TagSelectionViewController::loadData() reads as the sort order.
    parts.sortView->alphaButton().setSelected(alpha);
    parts.sortView->freqButton().setSelected(!alpha);

    if (auto header = Image::imageNamed("list-header.png")) {
        auto picture = std::make_shared<pf::ui::ImageView>(header);
        pf::Size size = header->size();
        // Centred and wholly above the table's origin, so it comes into view when the list is
        // pulled down. With a table 320 wide and a picture 100 by 60, the frame is {110, -60, 100,
        // 60}.
        picture->setFrame(
            {table.bounds().width / 2 - size.width / 2, -size.height, size.width, size.height});
        picture->setAutoresizingMask(pf::ui::kFlexibleLeftMargin | pf::ui::kFlexibleRightMargin);
        table.insertSubview(picture, 0);
    }
    return parts;
}

std::string tagName(const std::shared_ptr<VLTag>& tag) {
    return tag ? tag->name().value_or(std::string()) : std::string();
}

void setPlainFooter(pf::ui::TableView& table) {
    auto footer = std::make_shared<pf::ui::View>(pf::Rect{0, 0, 320, 1});
    footer->setBackgroundColor(pf::ui::Color::whiteColor());
    table.setTableFooterView(footer);
}

std::shared_ptr<pf::ui::View> sectionHeader(double width, const std::string& title,
                                            bool leftAligned) {
    // One stretched band for every header of the process.
    static const std::shared_ptr<Image> band = [] {
        auto image = Image::imageNamed("list-month-bg.png");
        return image ? image->stretchableImage(2, 0) : nullptr;
    }();
    // The band is looked up once, so an image not found then leaves it null for the whole process;
    // headers have no band in that case and are kHeaderHeight tall.
    const double height = band ? band->size().height : kHeaderHeight;
    auto header = std::make_shared<pf::ui::View>(pf::Rect{0, 0, width, height});
    header->setAutoresizesSubviews(true);
    if (band) {
        auto background = std::make_shared<pf::ui::ImageView>(band);
        background->setFrame({0, 0, width, height});
        background->setAutoresizingMask(pf::ui::kFlexibleWidth);
        header->addSubview(background);
    }
    // For a width of 320 the left-aligned label spans 20 to 300 and the centred one 10 to 310. The
    // floor keeps the centred label's width whole: 320.5 gives 300, not 300.5.
    pf::Rect frame = leftAligned ? pf::Rect{20, 0, width - 40, height}
                                 : pf::Rect{10, 0, std::floor(width - 20), height};
    auto label = std::make_shared<pf::ui::Label>(frame);
    label->setBackgroundColor(pf::ui::Color::clear());
    label->setFont(pf::ui::Font::fontWithName("HelveticaNeue-Bold", 16));
    label->setTextColor(pf::ui::Color::rgba(78 / 255.0, 170 / 255.0, 192 / 255.0));
    label->setShadowColor(pf::ui::Color::whiteColor());
    label->setShadowOffset({0, 0.5});
    label->setTextAlignment(leftAligned ? pf::ui::TextAlignment::Left
                                        : pf::ui::TextAlignment::Center);
    label->setAutoresizingMask(pf::ui::kFlexibleWidth);
    label->setText(title);
    header->addSubview(label);
    return header;
}

std::shared_ptr<RootMenuCell> dequeueCell(pf::ui::TableView& table, bool* isNew) {
    // The cast also gives null for a pooled cell of another type, so a new cell is made in its
    // place.
    auto cell = std::dynamic_pointer_cast<RootMenuCell>(
        table.dequeueReusableCellWithIdentifier(kCellIdentifier));
    // A true value tells the caller to set the parts that stay the same for the cell's life, as
    // cellForRowAtIndexPath() does with the icons.
    if (isNew) {
        *isNew = !cell;
    }
    if (!cell) {
        cell = std::make_shared<RootMenuCell>(pf::ui::TableViewCellStyle::Default, kCellIdentifier);
    }
    // Recycled cells get fresh background views as well, whatever they had before.
    cell->setBackgroundView(imageView("list-cell-short-standard.png"));
    cell->setSelectedBackgroundView(imageView("list-cell-short-selected.png"));
    return cell;
}

}  // namespace TagTableChrome
