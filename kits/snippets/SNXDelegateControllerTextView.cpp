// The proxy in a text view: typed changes, the selection reports that keep or reset the key
// log, and the replacement setter with its undo step.
#include <cstdio>

#include "kits/snippets/SNXDelegateController.h"
#include "kits/snippets/SNXLogging.h"
#include "kits/snippets/SNXText.h"
#include "kits/snippets/SNXTypedChange.h"

namespace snx {

using pf::ui::TextView;

namespace {

std::string describe(pf::Range range) {
    char line[64];
    if (range.location == pf::Range::kNotFound) {
        std::snprintf(line, sizeof line, "{NSNotFound, %zu}", range.length);
    } else {
        std::snprintf(line, sizeof line, "{%zu, %zu}", range.location, range.length);
    }
    return line;
}

// Scrolling off for the moment of a change of the whole text, when it was on.
class ScrollingPause {
  public:
    explicit ScrollingPause(pf::ui::ScrollView& view) : view_(view), was_(view.isScrollEnabled()) {
        if (was_) {
            view_.setScrollEnabled(false);
        }
    }
    ~ScrollingPause() {
        if (was_) {
            view_.setScrollEnabled(true);
        }
    }
    ScrollingPause(const ScrollingPause&) = delete;
    ScrollingPause& operator=(const ScrollingPause&) = delete;

  private:
    pf::ui::ScrollView& view_;
    bool was_;
};

}  // namespace

bool SNXDelegateController::shouldChangeTextInRange(TextView& view, pf::Range range,
                                                    const std::string& replacement) {
    UndoRegistrationPause pause(provideUndoSupport ? view.undoManager() : nullptr);
    SNXLogging::logger().chatty("textView:shouldChangeTextInRange: " + describe(range) + " " +
                                describe(lastRange));
    expectedCaret_ = pf::Range::kNotFound;
    const std::u16string typed = text::u16(replacement);
    const bool logged = typed.size() < kBypassLength;
    if (logged) {
        Change change;
        // A change of more than one unit (a word or a selection deleted, a character of two
        // units): what the log holds no longer ends the text, so it starts again.
        if (range.length > 1) {
            clearKeyLog();
            change.cleared = true;
        }
        change.range = range;
        change.typed = typed;
        change.text = &view.editor().units();
        auto* next = nextTextViewDelegate();
        change.hasNext = next != nullptr;
        change.setWorking = [&view](const std::u16string& working) {
            ScrollingPause still(view);
            view.setText(text::u8(working));
        };
        change.askNext = [this, &view](pf::Range replaced, const std::string& expansion) {
            auto* next = nextTextViewDelegate();
            return !next || next->shouldChangeTextInRange(view, replaced, expansion);
        };
        change.refused = [this, &view, caret = range.location + typed.size()] {
            // The typed text stays, with the caret behind it, and the host hears of it.
            view.setSelectedRange({caret, 0});
            if (auto* next = nextTextViewDelegate()) {
                next->textViewDidChange(view);
            }
        };
        change.replace = [this, &view, &pause](std::u16string working, pf::Range oldRange,
                                               const std::u16string& oldText, pf::Range newRange,
                                               const std::u16string& newText) {
            ScrollingPause still(view);
            pause.resumeFor([&] {
                setTextView(view, std::move(working), oldRange, oldText, newRange, newText);
            });
        };
        change.place = [&view](size_t caret, long scrollTo) {
            view.setSelectedRange({caret, 0});
            if (scrollTo >= 0) {
                view.scrollRangeToVisible({size_t(scrollTo), 1});
            }
        };
        if (auto consumed = expandTyped(change)) {
            return *consumed;
        }
    }
    pause.end();
    auto* next = nextTextViewDelegate();
    if (!next) {
        expectedCaret_ = logged ? range.location + typed.size() : pf::Range::kNotFound;
        return true;
    }
    auto alive = livenessToken();
    const bool answer = next->shouldChangeTextInRange(view, range, replacement);
    if (!alive.expired()) {
        expectedCaret_ = answer && logged ? range.location + typed.size() : pf::Range::kNotFound;
    }
    return answer;
}

void SNXDelegateController::textViewDidChangeSelection(TextView& view) {
    // The caret's own advance behind a change let through keeps the log; any other move of the
    // selection starts it again.
    const pf::Range selected = view.selectedRange();
    if (expectedCaret_ == pf::Range::kNotFound || selected != pf::Range{expectedCaret_, 0}) {
        clearKeyLog();
    }
    expectedCaret_ = pf::Range::kNotFound;
    if (auto* next = nextTextViewDelegate()) {
        next->textViewDidChangeSelection(view);
    }
}

void SNXDelegateController::setTextView(TextView& view, std::u16string text, pf::Range oldRange,
                                        const std::u16string& oldText, pf::Range newRange,
                                        const std::u16string& newText) {
    if (oldRange.location > text.size() || oldRange.length > text.size() - oldRange.location) {
        return;
    }
    text.replace(oldRange.location, oldRange.length, newText);
    pf::ui::UndoManager* undo = provideUndoSupport ? view.undoManager() : nullptr;
    std::weak_ptr<pf::ui::View> weakView = view.weak_from_this();
    if (undo && !weakView.expired()) {
        undo->registerUndo(
            this, [this, alive = livenessToken(), weakView, oldRange, oldText, newRange, newText] {
                auto shown = weakView.lock();
                auto* textView = dynamic_cast<TextView*>(shown.get());
                if (alive.expired() || !textView) {
                    return;
                }
                // Only the text this step left behind can be put back.
                const std::u16string& now = textView->editor().units();
                if (newRange.location > now.size() ||
                    now.compare(newRange.location, newRange.length, newText) != 0) {
                    return;
                }
                setTextView(*textView, now, newRange, newText, oldRange, oldText);
            });
        undo->setActionName("SnipPad");
        undo->disableUndoRegistration();
    }
    view.setText(text::u8(text));
    view.setSelectedRange({oldRange.location + newText.size(), 0});
    if (undo && !weakView.expired()) {
        undo->enableUndoRegistration();
    }
    // Setting the text tells the host nothing; it must still hear of the change (its counts and
    // its saving follow the text).
    if (auto* next = nextTextViewDelegate()) {
        next->textViewDidChange(view);
    }
}

}  // namespace snx
