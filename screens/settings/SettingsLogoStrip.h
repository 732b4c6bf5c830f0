// SettingsLogoStrip: the maker's logo floating at the bottom of a settings table. An empty
// footer of the strip's height keeps room for it after the last section; the strip rests there,
// or at the bottom of a table shorter than its frame, and stays at the visible bottom edge when
// the content is pulled up past its end.
#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace pf::ui {
class TableView;
}

class SettingsLogoStrip {
  public:
    static constexpr const char* kImage = "corvel-logo.png";
    // Room below the logo image (the whole height without it).
    static constexpr double kMargin = 10;

    // Sets `table`'s footer and adds the strip to it, hidden or not.
    SettingsLogoStrip(pf::ui::TableView& table, bool hidden);

    double logoHeight() const { return logoHeight_; }
    double logoStartY() const { return logoStartY_; }
    const std::shared_ptr<pf::ui::View>& logoView() const { return logoView_; }

    // On appearing: shows the strip at rest at the end of the content.
    void place(pf::ui::TableView& table);
    // On scrolling: the resting place, or the visible bottom edge when that is lower.
    void track(pf::ui::TableView& table);

  private:
    double logoHeight_ = kMargin;
    double logoStartY_ = 0;
    std::shared_ptr<pf::ui::View> logoView_;
};
