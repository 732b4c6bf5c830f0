// Alerts: a title, a message, a cancel button and others, an optional text field, and a
// delegate that hears which button was pressed and, after the alert has gone, the dismissal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertPresentation.h"
#include "platform/ui/Label.h"
#include "platform/ui/WeakDelegate.h"

namespace pf::ui {

class AlertView;

class AlertViewDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView&, long) {}
    virtual void willDismissWithButtonIndex(AlertView&, long) {}
    virtual void didDismissWithButtonIndex(AlertView&, long) {}
};

enum class AlertViewStyle { Default = 0, SecureTextInput = 1, PlainTextInput = 2 };

// The alert's text field: takes typed text while it is first responder.
class AlertTextField : public View {
  public:
    explicit AlertTextField(bool secure);
    const std::string& text() const { return text_; }
    void setText(std::string text);
    bool canBecomeFirstResponder() const override { return true; }
    void insertText(const std::string& text) override;
    void drawRect(const Rect& rect) override;

  private:
    bool secure_;
    std::string text_;
};

class AlertView : public AlertPresentation {
  public:
    static constexpr double kWidth = 284;

    // The cancel button (when given) is button 0; the others follow in order.
    AlertView(const std::string& title, const std::string& message, AlertViewDelegate* delegate,
              const std::string& cancelButtonTitle,
              const std::vector<std::string>& otherButtonTitles = {});

    std::string title, message;
    WeakDelegate<AlertViewDelegate> delegate;  // not owned
    // The first button that is not the cancel button, or -1.
    long firstOtherButtonIndex() const;
    AlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(AlertViewStyle style);
    // The text field of the text-input styles, else null.
    AlertTextField* textField() const { return field_.get(); }

    void show();

  protected:
    void clicked(long index) override;
    void willDismiss(long index) override;
    void didDismiss(long index) override;
    void buildButtons() override;
    void drawRect(const Rect& rect) override;

  private:
    AlertViewStyle style_ = AlertViewStyle::Default;
    std::shared_ptr<AlertTextField> field_;
    std::shared_ptr<Label> titleLabel_, messageLabel_;
};

}  // namespace pf::ui
