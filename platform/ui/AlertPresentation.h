// What alerts and action sheets share: a list of buttons, showing over the key window while
// the presentation keeps itself alive, dismissal on the clock, and the registry of what is
// shown, which tests answer by button title or index.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace pf::ui {

class AlertPresentation : public View {
  public:
    static constexpr double kDismissDuration = 0.2;
    ~AlertPresentation() override;

    long addButtonWithTitle(const std::string& title);
    std::string buttonTitleAtIndex(long index) const;
    long numberOfButtons() const { return long(titles_.size()); }
    long cancelButtonIndex = -1;
    bool isVisible() const { return visible_; }

    // The user's tap on button `index`: the delegate hears of the click, then of the dismissal.
    void tapButton(long index);
    // Dismissal by code: the delegate hears only of the dismissal (will at once, did after the
    // animation).
    void dismissWithClickedButtonIndex(long index, bool animated);
    // The on-screen button for `index`, while shown.
    Button* buttonView(long index) const;

    // The presentations shown now, oldest first.
    static std::vector<std::shared_ptr<AlertPresentation>> shown();
    // Taps the button titled `title` (or at `index`) on the newest presentation; false when
    // nothing is shown or it has no such button.
    static bool answer(const std::string& title);
    static bool answer(long index);

  protected:
    AlertPresentation();
    // Adds this over the key window (a dimmed backdrop holding this view) and registers it.
    void present(const std::shared_ptr<View>& backdrop);
    virtual void clicked(long) {}
    virtual void willDismiss(long) {}
    virtual void didDismiss(long) {}
    virtual void buildButtons() = 0;
    std::shared_ptr<Button> makeButton(long index);
    std::vector<std::string> titles_;
    std::vector<std::shared_ptr<Button>> buttons_;

  private:
    bool visible_ = false;
    bool dismissing_ = false;
    std::shared_ptr<View> backdrop_;
};

}  // namespace pf::ui
