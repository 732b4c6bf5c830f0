// What the tags screen and the tag selection screen share: the background, the table with its
// footer and sort header, the picture above the list, the section headers and the rows' look.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/entry/TagSortView.h"

class RootMenuCell;
class VLTag;

namespace TagTableChrome {

inline constexpr const char* kCellIdentifier = "MainMenuCell";
inline constexpr double kRowHeight = 48, kSortHeight = 44, kHeaderHeight = 22;

struct Parts {
    std::shared_ptr<pf::ui::TableView> table;
    std::shared_ptr<TagSortView> sortView;
};

// Builds the screen into `controller`'s view (loading it, so viewDidLoad runs first, before
// the table exists); the sort buttons start from the stored mode.
Parts build(pf::ui::ViewController& controller, pf::ui::ContentMode backgroundMode,
            pf::ui::TableViewDataSource* dataSource, pf::ui::TableViewDelegate* delegate);

// A tag row's display name; empty for none.
std::string tagName(const std::shared_ptr<VLTag>& tag);

// The white hairline footer a reloaded view gets.
void setPlainFooter(pf::ui::TableView& table);

// A section header: the stretched band and the title in the list's teal. `leftAligned` puts
// the title at 20 from the left, else it is centred between 10 and width - 10.
std::shared_ptr<pf::ui::View> sectionHeader(double width, const std::string& title,
                                            bool leftAligned);

// A menu row from the table's pool, or a new one; with the short list backgrounds.
std::shared_ptr<RootMenuCell> dequeueCell(pf::ui::TableView& table, bool* isNew = nullptr);

}  // namespace TagTableChrome
