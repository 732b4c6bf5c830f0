// The row of the menu-like lists (home menu, years, tags, tag picker, tag completion): an icon
// on the left, a bold title, a rounded count badge and a chevron on the right. The active look
// recolours the title and swaps the icon.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"

class RootMenuCell;

// Fills the content view behind the row's subviews.
class RootMenuCellBackgroundView : public pf::ui::View {
  public:
    using View::View;
    RootMenuCell* cell = nullptr;  // not owned
};

class RootMenuCell : public pf::ui::TableViewCell {
  public:
    static constexpr int kMargin = 10;
    static constexpr int kBadgeExtraWidth = 14;
    static constexpr int kMinimumBadgeWidth = 30;
    // Between the title's end and the badge.
    static constexpr int kTitleGap = 8;

    RootMenuCell(pf::ui::TableViewCellStyle style, std::string reuseIdentifier);

    pf::ui::Label& label() const { return *label_; }
    pf::ui::Label& count() const { return *count_; }
    pf::ui::ImageView& icon() const { return *icon_; }
    pf::ui::ImageView& chev() const { return *chev_; }
    const std::shared_ptr<const pf::ui::Image>& iconDefault() const { return iconDefault_; }
    void setIconDefault(std::shared_ptr<const pf::ui::Image> image);
    const std::shared_ptr<const pf::ui::Image>& iconActive() const { return iconActive_; }
    void setIconActive(std::shared_ptr<const pf::ui::Image> image);
    bool active() const { return active_; }
    void setActive(bool active);
    double menuCellHeight() const { return menuCellHeight_; }
    RootMenuCellBackgroundView& backgroundFill() const { return *background_; }

    // Applies `active` to the title colours and the icon.
    void updateActiveState();
    void layoutSubviews() override;

  private:
    std::shared_ptr<pf::ui::Label> label_, count_;
    std::shared_ptr<pf::ui::ImageView> icon_, chev_;
    std::shared_ptr<const pf::ui::Image> iconDefault_, iconActive_;
    std::shared_ptr<RootMenuCellBackgroundView> background_;
    bool active_ = false;
    double menuCellHeight_ = 48;
};
