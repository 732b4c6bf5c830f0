// Alert and sheet buttons paired with blocks: the code that asks the question states, in place,
// what each answer does. An alert or sheet made from items is its own delegate and keeps itself
// and its items alive until it is dismissed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"

class BlockButtonItem {
  public:
    static std::shared_ptr<BlockButtonItem> item() { return std::make_shared<BlockButtonItem>(); }
    static std::shared_ptr<BlockButtonItem> itemWithLabel(const std::string& label) {
        auto made = item();
        made->label = label;
        return made;
    }
    std::string label;
    std::function<void()> action;
};

using BlockButtonItems = std::vector<std::shared_ptr<BlockButtonItem>>;

namespace AlertViewBlocks {
// The cancel item (may be null) is button 0, the others follow.
std::shared_ptr<pf::ui::AlertView> initWithTitle(const std::string& title,
                                                 const std::string& message,
                                                 std::shared_ptr<BlockButtonItem> cancelItem,
                                                 const BlockButtonItems& otherItems);
long addButtonItem(pf::ui::AlertView& alert, std::shared_ptr<BlockButtonItem> item);
}  // namespace AlertViewBlocks

namespace ActionSheetBlocks {
// Buttons in this order: the others, the destructive item, the cancel item.
std::shared_ptr<pf::ui::ActionSheet> initWithTitle(const std::string& title,
                                                   std::shared_ptr<BlockButtonItem> cancelItem,
                                                   std::shared_ptr<BlockButtonItem> destructiveItem,
                                                   const BlockButtonItems& otherItems);
long addButtonItem(pf::ui::ActionSheet& sheet, std::shared_ptr<BlockButtonItem> item);
}  // namespace ActionSheetBlocks

// How many alerts and sheets made from items are still kept alive (tests).
size_t blockPresentationsAlive();
