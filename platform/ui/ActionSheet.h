// Action sheets: a title and a column of buttons, the destructive one first and the cancel one
// last as on the platform; slid up from the bottom on a phone, in a box beside its anchor on a
// tablet (where the cancel button is left out and a tap outside cancels).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AlertPresentation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/WeakDelegate.h"

namespace pf::ui {

class ActionSheet;

class ActionSheetDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet&, long) {}
    virtual void willDismissWithButtonIndex(ActionSheet&, long) {}
    virtual void didDismissWithButtonIndex(ActionSheet&, long) {}
};

class ActionSheet : public AlertPresentation {
  public:
    ActionSheet(const std::string& title, ActionSheetDelegate* delegate,
                const std::string& cancelButtonTitle, const std::string& destructiveButtonTitle,
                const std::vector<std::string>& otherButtonTitles = {});

    std::string title;
    WeakDelegate<ActionSheetDelegate> delegate;  // not owned
    long destructiveButtonIndex = -1;

    void showInView(View& view);
    void showFromRect(const Rect& rect, View& inView, bool animated);
    void showFromBarButtonItem(BarButtonItem& item, bool animated);

  protected:
    void clicked(long index) override;
    void willDismiss(long index) override;
    void didDismiss(long index) override;
    void buildButtons() override;
    void drawRect(const Rect& rect) override;

  private:
    void show(std::optional<Rect> anchor);
    std::optional<Rect> anchor_;  // window coordinates; set on a tablet
    std::shared_ptr<Label> titleLabel_;
};

}  // namespace pf::ui
