// The proxy in a search bar: typed changes as in a text field, the resets of emptied search
// text and of the bar's buttons, and the replacement setter with its undo step.
#include "kits/snippets/SNXDelegateController.h"
#include "kits/snippets/SNXText.h"
#include "kits/snippets/SNXTypedChange.h"

namespace snx {

using pf::ui::SearchBar;

bool SNXDelegateController::shouldChangeTextInRange(SearchBar& bar, pf::Range range,
                                                    const std::string& replacement) {
    UndoRegistrationPause pause(provideUndoSupport ? bar.undoManager() : nullptr);
    const std::u16string typed = text::u16(replacement);
    if (typed.size() < kBypassLength) {
        Change change;
        if (lastRange.location != pf::Range::kNotFound && range.location < lastRange.location) {
            clearKeyLog();
            change.cleared = true;
        }
        if (range.length > 1) {
            clearKeyLog();
            change.cleared = true;
        }
        change.range = range;
        change.typed = typed;
        change.text = &bar.searchField().editor().units();
        change.hasNext = nextSearchBarDelegate() != nullptr;
        change.setWorking = [&bar](const std::u16string& working) {
            bar.setText(text::u8(working));
        };
        change.askNext = [this, &bar](pf::Range replaced, const std::string& expansion) {
            auto* next = nextSearchBarDelegate();
            return !next || next->shouldChangeTextInRange(bar, replaced, expansion);
        };
        change.refused = [] {};
        change.replace = [this, &bar, &pause](std::u16string working, pf::Range oldRange,
                                              const std::u16string& oldText, pf::Range newRange,
                                              const std::u16string& newText) {
            pause.resumeFor([&] {
                setSearchBar(bar, std::move(working), oldRange, oldText, newRange, newText);
            });
        };
        if (auto consumed = expandTyped(change)) {
            return *consumed;
        }
    }
    pause.end();
    auto* next = nextSearchBarDelegate();
    return next ? next->shouldChangeTextInRange(bar, range, replacement) : true;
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
    if (oldRange.location > text.size() || oldRange.length > text.size() - oldRange.location) {
        return;
    }
    text.replace(oldRange.location, oldRange.length, newText);
    pf::ui::UndoManager* undo = provideUndoSupport ? bar.undoManager() : nullptr;
    std::weak_ptr<pf::ui::View> weakBar = bar.weak_from_this();
    if (undo && !weakBar.expired()) {
        undo->registerUndo(
            this, [this, alive = livenessToken(), weakBar, oldRange, oldText, newRange, newText] {
                auto shown = weakBar.lock();
                auto* searchBar = dynamic_cast<SearchBar*>(shown.get());
                if (alive.expired() || !searchBar) {
                    return;
                }
                const std::u16string& now = searchBar->searchField().editor().units();
                if (newRange.location > now.size() ||
                    now.compare(newRange.location, newRange.length, newText) != 0) {
                    return;
                }
                setSearchBar(*searchBar, now, newRange, newText, oldRange, oldText);
            });
        undo->setActionName("SnipPad");
        undo->disableUndoRegistration();
    }
    // The bar tells its delegate of the new text, as typing would.
    bar.setText(text::u8(text));
    if (undo && !weakBar.expired()) {
        undo->enableUndoRegistration();
    }
}

}  // namespace snx
