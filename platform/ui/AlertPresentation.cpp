// Showing, answering and dismissing alerts and sheets, and the registry that keeps them alive.
#include "platform/ui/AlertPresentation.h"

#include <algorithm>

#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalLayers.h"
#include "platform/ui/Window.h"

namespace pf::ui {

namespace {
// Keeps a list of shown presentations that owns them until their dismissal is complete. present()
// builds the buttons, puts the view in its backdrop and registers it; a tap or a call from code
// then leads to dismissWithClickedButtonIndex(), which tells the subclass through its hooks and
// unregisters it. The flags visible_ and dismissing_ let one dismissal run at a time.
std::vector<std::shared_ptr<AlertPresentation>>& registry() {
    static std::vector<std::shared_ptr<AlertPresentation>> shownNow;
    return shownNow;
}
}  // namespace

AlertPresentation::AlertPresentation() {
    setOpaque(false);
}

AlertPresentation::~AlertPresentation() = default;

// The returned index is the title's position, and the same number later serves as the button's
// tag.
long AlertPresentation::addButtonWithTitle(const std::string& title) {
    titles_.push_back(title);
    return long(titles_.size()) - 1;
}

std::string AlertPresentation::buttonTitleAtIndex(long index) const {
    return index >= 0 && index < numberOfButtons() ? titles_[size_t(index)] : "";
}

Button* AlertPresentation::buttonView(long index) const {
    for (auto& b : buttons_) {
        if (b->tag() == index)
            return b.get();
    }
    return nullptr;
}

std::shared_ptr<Button> AlertPresentation::makeButton(long index) {
    auto button = std::make_shared<Button>();
    button->setTitle(buttonTitleAtIndex(index));
    button->setTag(index);
    // The handler captures a raw this because buttons_ owns the button; a shared pointer here
    // would make a cycle.
    button->addTarget(
        this, [this, index](Control&, unsigned) { tapButton(index); }, kControlEventTouchUpInside);
    buttons_.push_back(button);
    addSubview(button);
    return button;
}

void AlertPresentation::present(const std::shared_ptr<View>& backdrop) {
    if (visible_)
        return;
    Window* window = Application::shared().keyWindow();
    backdrop_ = backdrop;
    // Buttons of an earlier showing are dropped and rebuilt from titles_, so tags stay unique and
    // titles added since then appear.
    for (auto& b : buttons_)
        b->removeFromSuperview();
    buttons_.clear();
    buildButtons();
    backdrop_->addSubview(shared_from_this());
    // Without a key window the presentation still counts as visible and is registered, so it can
    // be answered though it is not on screen.
    if (window) {
        addModalLayer(backdrop_);
        backdrop_->setFrame(window->bounds());
        window->addSubview(backdrop_);
    }
    visible_ = true;
    registry().push_back(std::static_pointer_cast<AlertPresentation>(shared_from_this()));
}

void AlertPresentation::tapButton(long index) {
    if (!visible_ || dismissing_)
        return;
    // clicked() may dismiss without animation, which takes this out of the registry. The extra
    // reference keeps the object alive for the next call, which then returns at once.
    auto keep = shared_from_this();
    clicked(index);
    dismissWithClickedButtonIndex(index, true);
}

void AlertPresentation::dismissWithClickedButtonIndex(long index, bool animated) {
    if (!visible_ || dismissing_)
        return;
    // Set before willDismiss(), so a handler that dismisses again is turned away by the check
    // above.
    dismissing_ = true;
    willDismiss(index);
    // The closure shares ownership, so the object outlives the fade even if its other owners let
    // go.
    auto self = std::static_pointer_cast<AlertPresentation>(shared_from_this());
    auto finish = [self, index] {
        if (self->backdrop_)
            self->backdrop_->removeFromSuperview();
        self->removeFromSuperview();
        self->backdrop_ = nullptr;
        self->visible_ = false;
        self->dismissing_ = false;
        // Told after the presentation has left the screen; the registry lets go last.
        self->didDismiss(index);
        std::erase(registry(), self);
    };
    if (!animated) {
        finish();
        return;
    }
    Animation::animate(
        kDismissDuration,
        [self] {
            if (self->backdrop_)
                self->backdrop_->setAlpha(0);
        },
        [finish](bool) { finish(); });
}

// Returns a copy, so a caller can dismiss presentations while going through the list.
std::vector<std::shared_ptr<AlertPresentation>> AlertPresentation::shown() {
    return registry();
}

bool AlertPresentation::answer(const std::string& title) {
    if (registry().empty())
        return false;
    auto top = registry().back();
    auto& titles = top->titles_;
    // When two buttons share a title, the one with the lower index is tapped.
    auto it = std::find(titles.begin(), titles.end(), title);
    if (it == titles.end())
        return false;
    top->tapButton(long(it - titles.begin()));
    return true;
}

bool AlertPresentation::answer(long index) {
    if (registry().empty() || index < 0 || index >= registry().back()->numberOfButtons())
        return false;
    registry().back()->tapButton(index);
    return true;
}

}  // namespace pf::ui
