// The menu a tag chip opens in both tag lists: "Tagged Entries" or "Remove Tag" for the chip,
// which stays selected while the menu shows.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "widgets/PointerPopover.h"

class TagChipMenu : public PointerPopoverDelegate {
  public:
    // The menu open now, if any.
    std::shared_ptr<PointerPopover> popover() const { return popover_.lock(); }

    void popoverViewDidSelectItemAtIndex(PointerPopover& popover, long index) override;
    void popoverViewDidDismiss(PointerPopover& popover) override;

  protected:
    ~TagChipMenu() override;
    // Selects the chip and opens the menu at `point` in `view`.
    void showChipMenu(pf::ui::View& view, pf::ui::Button& chip, pf::Point point);
    virtual pf::ui::Button* selectedChip() const = 0;
    // Hands the chosen item for the tag to the host: 0 its entries, 1 its removal. The host may
    // rebuild the chips or let the list go while it answers.
    virtual void chipMenuChose(const std::string& tag, long index) = 0;

  private:
    std::weak_ptr<PointerPopover> popover_;
};
