// Search bars: a rounded search field on a tinted bar with an optional Cancel button, telling
// a delegate (and the search display controller attached to the bar) about editing, typing,
// the search key and Cancel.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/WeakDelegate.h"

namespace pf::ui {

class SearchBar;
class SearchDisplayController;

// Every call is optional.
class SearchBarDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual bool searchBarShouldEndEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
    virtual void searchBarTextDidChange(SearchBar&, const std::string&) {}
    virtual bool shouldChangeTextInRange(SearchBar&, Range, const std::string&) { return true; }
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
    virtual void searchBarCancelButtonClicked(SearchBar&) {}
};

// How far the search field's background is moved from its place.
struct SearchBarOffset {
    double horizontal = 0, vertical = 0;
};

class SearchBar : public View {
  public:
    // The style table's container name for the buttons inside search bars.
    static constexpr const char* kAppearanceContainer = "SearchBar";
    static constexpr double kHeight = 44;
    explicit SearchBar(const Rect& frame = {});
    ~SearchBar() override;

    SearchBarDelegate* delegate() const { return delegate_; }
    void setDelegate(SearchBarDelegate* delegate) { delegate_ = delegate; }

    std::string text() const { return field_->text(); }
    // Sets the text and tells the delegate, as typing would.
    void setText(const std::string& text);
    const std::string& placeholder() const { return field_->placeholder(); }
    void setPlaceholder(std::string placeholder) { field_->setPlaceholder(std::move(placeholder)); }
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows, bool animated = false);
    Color tintColor = Color::rgba(176 / 255.0, 188 / 255.0, 205 / 255.0);
    // Drawn over the bounds instead of the tinted gradient when set.
    const std::shared_ptr<const Image>& backgroundImage() const { return background_; }
    void setBackgroundImage(std::shared_ptr<const Image> image);
    // The magnifying glass at the field's left end (the field's left view).
    ImageView& searchIconView() const { return *icon_; }
    void setImageForSearchIcon(std::shared_ptr<const Image> image);
    void setSearchFieldBackgroundImage(std::shared_ptr<const Image> image);
    SearchBarOffset searchFieldBackgroundPositionAdjustment() const { return fieldAdjustment_; }
    void setSearchFieldBackgroundPositionAdjustment(SearchBarOffset offset);
    // The line drawn along the bar's bottom edge: a direct subview, one point high.
    View& bottomHairline() const { return *hairline_; }

    TextField& searchField() const { return *field_; }
    Button* cancelButton() const { return showsCancel_ ? cancel_.get() : nullptr; }
    // What the Cancel button and the search key do.
    void cancelButtonClicked();
    void searchButtonClicked();

    bool isFirstResponder() const { return field_->isFirstResponder(); }
    bool becomeFirstResponder() override { return field_->becomeFirstResponder(); }
    bool resignFirstResponder() override { return field_->resignFirstResponder(); }

    void layoutSubviews() override;
    void drawRect(const Rect& rect) override;
    Size sizeThatFits(Size size) const override { return {size.width, kHeight}; }

  private:
    friend class SearchDisplayController;
    class FieldDelegate;
    void textChanged();

    WeakDelegate<SearchBarDelegate> delegate_;
    SearchDisplayController* display_ = nullptr;
    std::unique_ptr<FieldDelegate> fieldDelegate_;
    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancel_;
    std::shared_ptr<ImageView> icon_;
    std::shared_ptr<View> hairline_;
    std::shared_ptr<const Image> background_;
    SearchBarOffset fieldAdjustment_;
    bool showsCancel_ = false;
};

}  // namespace pf::ui
