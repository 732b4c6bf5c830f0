// Text views: scrolling, editable multi-line text with a selection, typed through the
// keyboard or the desktop's input methods, with the platform's delegate calls. Ranges are in
// UTF-16 units.
#pragma once

#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextEditingCore.h"
#include "platform/ui/TextInputCommands.h"
#include "platform/ui/TextViewLayout.h"

namespace pf::ui {

class TextView;

inline constexpr const char* kTextViewTextDidChangeNotification =
    "UITextViewTextDidChangeNotification";

// Every call is optional.
class TextViewDelegate : public ScrollViewDelegate {
  public:
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool shouldChangeTextInRange(TextView&, Range, const std::string&) { return true; }
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidChangeSelection(TextView&) {}
};

class TextView : public ScrollView, private TextEditingCore::Host {
  public:
    explicit TextView(const Rect& frame = {});
    ~TextView() override;

    TextViewDelegate* textDelegate() const { return textDelegate_; }
    // Also the scroll view's delegate.
    void setDelegate(TextViewDelegate* delegate);

    std::string text() const { return core_.text(); }
    void setText(const std::string& text);
    bool hasText() const { return !core_.units().empty(); }
    Range selectedRange() const { return core_.selectedRange(); }
    void setSelectedRange(Range range);
    const std::string& markedText() const { return core_.markedText(); }
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    // Space between the view's edge and the text.
    static constexpr double kTextPadding = 8;

    // The caret before UTF-16 index `index`, in the view's content coordinates; where the
    // caret stands there, on the line it is shown on.
    Rect caretRectForPosition(size_t index);
    // Scrolls the caret at the end of `range` into view, above the bottom content inset.
    void scrollRangeToVisible(Range range);

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    // Input-method events: see TextEditingCore::applyInputMethod.
    void applyInputMethod(const std::string& commit, const std::string& preedit,
                          long replaceFrom = 0, size_t replaceLength = 0);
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
    Range lineAt(size_t index, bool upstream) override;
    size_t indexOnLine(size_t index, int lines, bool& upstream) override;
    bool rightToLeftAt(size_t index) override;
    TextInputTraits traits() const { return {true, false, editable_}; }
    // The index at `p`; `upstream` says whether it is past the end of the line it ends.
    size_t indexAt(Point p, bool& upstream);
    void relayout();

    WeakDelegate<TextViewDelegate> textDelegate_;
    TextEditingCore core_{*this};
    TextViewLayout layout_;
    Font font_ = Font::systemFontOfSize(17);
    Color textColor_ = Color::black();
    bool editable_ = true;
    bool layoutValid_ = false;
    bool pressing_ = false;  // a press that selects while the view is editing
};

}  // namespace pf::ui
