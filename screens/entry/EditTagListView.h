// The editor's tag chips: a chip per tag, wrapping like words, then a text field for a new tag
// and a plus button that opens the tag selection. A tag icon stands in for the chips when
// there are none. A chip opens a two-item popover whose choice goes to the delegate.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "screens/entry/TagChipMenu.h"
#include "screens/entry/TagListDelegate.h"

class EditTagListView : public pf::ui::View, public pf::ui::TextFieldDelegate, public TagChipMenu {
  public:
    static constexpr long kChipTag = 20;
    static constexpr double kChipHeight = 24, kChipPadding = 22, kChipGap = 3.5;
    static constexpr double kLineStep = 27.5, kFieldDropStep = 25.5, kFieldGap = 11;
    static constexpr double kFieldHeight = 22, kMinimumFieldRoom = 12;

    explicit EditTagListView(const pf::Rect& frame = {});
    ~EditTagListView() override;

    TagListDelegate* delegate() const { return delegate_; }
    void setDelegate(TagListDelegate* delegate) { delegate_ = delegate; }
    const std::vector<std::string>& tagsArray() const { return tagsArray_; }
    // Stores the names and lays the chips out at once.
    void updateDisplayedTags(std::vector<std::string> tags);
    double totalViewHeight() const { return totalViewHeight_; }

    pf::ui::ImageView& tagIcon() const { return *tagIcon_; }
    pf::ui::Button& plusBtn() const { return *plusBtn_; }
    pf::ui::TextField& tagInputView() const { return *tagInputView_; }
    // The plain scroll view that holds the text field.
    pf::ui::ScrollView& tagInputContainer() const { return *tagInputContainer_; }
    // The chips, in order.
    std::vector<pf::ui::Button*> chips() const;

    void addFocusToInputField();
    void removeFocusOnInputField();
    bool hasFocusOnInputField() const;
    bool hasUncommittedTagText() const;
    // Clears the field and hands the name to the delegate; nothing without a delegate.
    void submitTag(const std::string& name);
    void showTagSelectionView();
    // Marks the chip selected and opens its menu.
    void loadTagMenu(pf::ui::Button& chip);

    void layoutSubviews() override;

    // Text field delegate.
    void textFieldDidEndEditing(pf::ui::TextField& field) override;
    bool shouldChangeCharactersInRange(pf::ui::TextField& field, pf::Range range,
                                       const std::string& replacement) override;
    bool textFieldShouldReturn(pf::ui::TextField& field) override;

  private:
    void renderTags();
    pf::ui::Button* selectedChip() const override;
    void chipMenuChose(const std::string& tag, long index) override;

    pf::ui::WeakDelegate<TagListDelegate> delegate_;
    std::vector<std::string> tagsArray_;
    std::shared_ptr<pf::ui::ImageView> tagIcon_;
    std::shared_ptr<pf::ui::Button> plusBtn_;
    std::shared_ptr<pf::ui::TextField> tagInputView_;
    std::shared_ptr<pf::ui::ScrollView> tagInputContainer_;
    double totalViewHeight_ = 0;
};
