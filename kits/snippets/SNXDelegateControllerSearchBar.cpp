// The proxy in a search bar: typed changes as in a text field, the resets of emptied search
// text and of the bar's buttons, and the replacement setter with its undo step.
#include "kits/snippets/SNXLineControl.h"

namespace snx {

using pf::ui::SearchBar;

bool SNXDelegateController::shouldChangeTextInRange(SearchBar& bar, pf::Range range,
                                                    const std::string& replacement) {
    return shouldChangeLine(bar, range, replacement);
}

void SNXDelegateController::searchBarTextDidChange(SearchBar& bar, const std::string& text) {
    if (text.empty()) {
        clearKeyLog();
    }
    if (auto* next = nextSearchBarDelegate()) {
        next->searchBarTextDidChange(bar, text);
    }
}

void SNXDelegateController::searchBarSearchButtonClicked(SearchBar& bar) {
    clearKeyLog();
    if (auto* next = nextSearchBarDelegate()) {
        next->searchBarSearchButtonClicked(bar);
    }
}

void SNXDelegateController::searchBarCancelButtonClicked(SearchBar& bar) {
    clearKeyLog();
    if (auto* next = nextSearchBarDelegate()) {
        next->searchBarCancelButtonClicked(bar);
    }
}

void SNXDelegateController::setSearchBar(SearchBar& bar, std::u16string text, pf::Range oldRange,
                                         const std::u16string& oldText, pf::Range newRange,
                                         const std::u16string& newText) {
    setLine(bar, std::move(text), oldRange, oldText, newRange, newText);
}

}  // namespace snx
