/*
 * Ties a popover to one chip: showing it selects the chip, a choice passes the chip's title to the
 * host, and dismissal clears the delegate and unselects whatever chip selectedChip() then returns.
 * The popover is held weakly, so this class does not keep it open.
 */
#include "screens/entry/TagChipMenu.h"

TagChipMenu::~TagChipMenu() {
    // Another delegate set meanwhile is left alone.
    if (auto open = popover_.lock(); open && open->delegate() == this) {
        open->setDelegate(nullptr);
    }
}

void TagChipMenu::showChipMenu(pf::ui::View& view, pf::ui::Button& chip, pf::Point point) {
    static const PointerPopover::Strings titles{"Tagged Entries", "Remove Tag"};
    chip.setSelected(true);
    popover_ = PointerPopover::showPopoverWithButtonTitleArray(point, view, titles, this);
}

void TagChipMenu::popoverViewDidSelectItemAtIndex(PointerPopover& popover, long index) {
    // The menu outlives the host's answer, which may let this list go: nothing of the list is
    // touched after it.
    auto bubble = popover.weak_from_this().lock();
    pf::ui::Button* chip = selectedChip();
    // Copied out because the host may destroy the chip while it answers.
    std::string title = chip ? chip->currentTitle() : std::string();
    if (!title.empty() && (index == 0 || index == 1)) {
        chipMenuChose(title, index);
    }
    popover.dismiss();
}

void TagChipMenu::popoverViewDidDismiss(PointerPopover& popover) {
    popover.setDelegate(nullptr);
    if (pf::ui::Button* chip = selectedChip()) {
        chip->setSelected(false);
    }
}
