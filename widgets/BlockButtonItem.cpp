// The item arrays attached to alerts and sheets, and the delegate that runs the chosen block.
#include "widgets/BlockButtonItem.h"

#include <map>

using namespace pf::ui;

namespace {

// Stands in for the associated item array: it holds the items and the presentation itself
// until the dismissal has been handled.
class BlockDelegate : public AlertViewDelegate, public ActionSheetDelegate {
  public:
    // The position in this list is the button index that finish() looks up, so items must be added
    // in the same order as the buttons.
    BlockButtonItems items;
    // Together with the map entry this forms the chain of ownership: the map owns the delegate and
    // the delegate owns the presentation. Erasing the entry is what lets both go.
    std::shared_ptr<AlertPresentation> self;
    void didDismissWithButtonIndex(AlertView& alert, long index) override {
        finish(alert, index, true);
    }
    void didDismissWithButtonIndex(ActionSheet& sheet, long index) override {
        // An index of -1 runs no block, but finish() is still called so that the sheet is detached
        // and released.
        finish(sheet, index, index != -1);
    }

  private:
    void finish(AlertPresentation& presentation, long index, bool runAction);
};

// One entry per presentation that is still waiting for its dismissal, keyed by address. The entry
// owns the delegate.
std::map<const AlertPresentation*, std::shared_ptr<BlockDelegate>>& attached() {
    static std::map<const AlertPresentation*, std::shared_ptr<BlockDelegate>> map;
    return map;
}

void BlockDelegate::finish(AlertPresentation& presentation, long index, bool runAction) {
    // Detached first: the last references to this delegate and the presentation go when
    // `keep` does, after the block has run.
    auto it = attached().find(&presentation);
    // A second dismissal of the same presentation finds no entry and stops here, so a block runs
    // at most once.
    if (it == attached().end())
        return;
    auto keep = std::move(it->second);
    attached().erase(it);
    std::function<void()> action;
    // An index outside the list or a null item leaves the action empty; the presentation has been
    // detached all the same.
    if (runAction && index >= 0 && size_t(index) < keep->items.size() && keep->items[size_t(index)])
        action = keep->items[size_t(index)]->action;
    // The map entry is already gone and the iterator is no longer used, so a block may create
    // another alert or sheet, which adds to the map.
    if (action)
        action();
}

// The returned reference is owned by the map and stays valid until finish() has detached the
// presentation, so callers use it only while building.
BlockDelegate& attach(const std::shared_ptr<AlertPresentation>& presentation) {
    auto delegate = std::make_shared<BlockDelegate>();
    delegate->self = presentation;
    attached()[presentation.get()] = delegate;
    return *delegate;
}

}  // namespace

namespace AlertViewBlocks {

std::shared_ptr<AlertView> initWithTitle(const std::string& title, const std::string& message,
                                         std::shared_ptr<BlockButtonItem> cancelItem,
                                         const BlockButtonItems& otherItems) {
    auto alert =
        std::make_shared<AlertView>(title, message, nullptr, cancelItem ? cancelItem->label : "");
    BlockDelegate& delegate = attach(alert);
    alert->delegate = &delegate;
    // The cancel label went to the constructor, so its item must come first in the list. With a
    // cancel item and two others the items take 0, 1 and 2; without one, the first of the others
    // takes 0.
    if (cancelItem)
        delegate.items.push_back(cancelItem);
    for (auto& item : otherItems) {
        alert->addButtonWithTitle(item->label);
        delegate.items.push_back(item);
    }
    return alert;
}

long addButtonItem(AlertView& alert, std::shared_ptr<BlockButtonItem> item) {
    long index = alert.addButtonWithTitle(item->label);
    // An alert that was not made from items, or was already dismissed, still gets the button, but
    // the item is not kept and its block will not run.
    if (auto it = attached().find(&alert); it != attached().end())
        it->second->items.push_back(std::move(item));
    return index;
}

}  // namespace AlertViewBlocks

namespace ActionSheetBlocks {

std::shared_ptr<ActionSheet> initWithTitle(const std::string& title,
                                           std::shared_ptr<BlockButtonItem> cancelItem,
                                           std::shared_ptr<BlockButtonItem> destructiveItem,
                                           const BlockButtonItems& otherItems) {
    // Created with empty button titles: every button is then added through addButtonItem, which
    // keeps buttons and items in step.
    auto sheet = std::make_shared<ActionSheet>(title, nullptr, "", "");
    BlockDelegate& delegate = attach(sheet);
    sheet->delegate = &delegate;
    for (auto& item : otherItems)
        addButtonItem(*sheet, item);
    // The index is recorded from the value returned, since it depends on how many others came
    // before. With two others, destructive is 2 and cancel is 3; a null item shifts nothing but
    // what follows it.
    if (destructiveItem)
        sheet->destructiveButtonIndex = addButtonItem(*sheet, destructiveItem);
    if (cancelItem)
        sheet->cancelButtonIndex = addButtonItem(*sheet, cancelItem);
    return sheet;
}

long addButtonItem(ActionSheet& sheet, std::shared_ptr<BlockButtonItem> item) {
    long index = sheet.addButtonWithTitle(item->label);
    // As for alerts, the item is kept only while the sheet has an entry in the map.
    if (auto it = attached().find(&sheet); it != attached().end())
        it->second->items.push_back(std::move(item));
    return index;
}

}  // namespace ActionSheetBlocks

size_t blockPresentationsAlive() {
    return attached().size();
}
