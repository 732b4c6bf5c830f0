// Text fields: one line of editable text in a border, with a placeholder and a clear button,
// the platform's delegate calls and the editing control events. Ranges are in UTF-16 units.
#pragma once

#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextEditingCore.h"
#include "platform/ui/TextInputCommands.h"
#include "platform/ui/TextInputLayout.h"
#include "platform/ui/WeakDelegate.h"

namespace pf::ui {

class TextField;

inline constexpr const char* kTextFieldTextDidChangeNotification =
    "UITextFieldTextDidChangeNotification";

enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };

// Every call is optional.
class TextFieldDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    virtual bool shouldChangeCharactersInRange(TextField&, Range, const std::string&) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

class TextField : public Control, private TextEditingCore::Host {
  public:
    explicit TextField(const Rect& frame = {});
    ~TextField() override;

    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }

    std::string text() const { return core_.text(); }
    void setText(const std::string& text);
    Range selectedRange() const { return core_.selectedRange(); }
    void setSelectedRange(Range range);
    const std::string& markedText() const { return core_.markedText(); }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style);
    TextFieldViewMode clearButtonMode = TextFieldViewMode::Never;
    // A view at the field's left end (a search field's magnifying glass); the text starts
    // after it. Centred vertically at its own size.
    const std::shared_ptr<View>& leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<View> view);
    // Drawn over the bounds instead of the border when set.
    const std::shared_ptr<const Image>& background() const { return background_; }
    void setBackground(std::shared_ptr<const Image> image);
    // Shown as bullets, and never copied or cut.
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    bool isEditing() const { return isFirstResponder(); }

    // The caret before UTF-16 index `index`, in the field's coordinates.
    Rect caretRectForPosition(size_t index);
    Rect textRect() const;
    // Where the clear button is drawn; empty when it is not shown.
    Rect clearButtonRect() const;

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // A line break typed into a field is the return key.
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void applyInputMethod(const std::string& commit, const std::string& preedit,
                          long replaceFrom = 0, size_t replaceLength = 0);
    // What a tap on the clear button does.
    void clear();
    TextEditingCore& editor() { return core_; }
    bool keyPressed(const KeyPress& press) override;
    // The edit menu's commands.
    void cut();
    void copy();
    void paste();
    void selectAll();
    std::vector<EditMenuItem> editMenuItems();

    void layoutSubviews() override;
    void drawRect(const Rect& rect) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;

  private:
    bool shouldChangeText(Range range, const std::string& replacement) override;
    void selectionDidChange() override;
    void textDidChange() override;
    void markedTextDidChange() override;
    UndoManager* editUndoManager() override { return undoManager(); }
    TextInputTraits traits() const { return {false, secure_, true}; }
    size_t indexAt(Point p) const;
    void relayout();
    bool clearButtonShown() const;

    WeakDelegate<TextFieldDelegate> delegate_;
    TextEditingCore core_{*this};
    TextInputLayout layout_;
    std::string placeholder_;
    Font font_ = Font::systemFontOfSize(17);
    Color textColor_ = Color::black();
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    std::shared_ptr<View> leftView_;
    std::shared_ptr<const Image> background_;
    double scroll_ = 0;  // how far long text is moved left to keep the caret in view
    bool secure_ = false;
    bool pressing_ = false;  // a press that selects while the field is editing
};

}  // namespace pf::ui
