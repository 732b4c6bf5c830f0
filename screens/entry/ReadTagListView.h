// The reader's tag chips: read-only, the first row shown and a more-tags button that asks the
// host to show the rest. A chip opens a two-item popover whose choice goes to the delegate.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "screens/entry/ReadTagListDelegate.h"
#include "screens/entry/TagChipMenu.h"

class VLTag;

class ReadTagListView : public pf::ui::View, public TagChipMenu {
  public:
    using Tags = std::vector<std::shared_ptr<VLTag>>;
    static constexpr long kFirstRowTag = 1233, kLaterRowTag = 1234;
    static constexpr double kChipHeight = 29, kChipPadding = 18, kChipGap = 4.5;
    static constexpr double kMoreWidth = 33, kRowHeight = 30;

    explicit ReadTagListView(const pf::Rect& frame = {});
    ~ReadTagListView() override;

    ReadTagListDelegate* delegate() const { return delegate_; }
    void setDelegate(ReadTagListDelegate* delegate) { delegate_ = delegate; }
    const Tags& tagsList() const { return tagsList_; }
    // Stores the entry's ordered tags and lays the chips out at once.
    void updateDisplayedTags(Tags tags);
    double totalViewHeight() const { return totalViewHeight_; }
    bool showAllTags() const { return showAllTags_; }
    // Shows or hides the chips past the first row.
    void setShowAllTags(bool showAll);

    // The chips, in order; the more-tags button when the chips wrap.
    std::vector<pf::ui::Button*> chips() const;
    pf::ui::Button* moreTagsButton() const { return moreButton_.get(); }

    // The more-tags button's action: asks the host for the other state.
    void toggleAllTags();
    // Hides the later rows' chips unless showAllTags.
    void updateTagsState();
    void loadTagMenu(pf::ui::Button& chip);

    void layoutSubviews() override;

  private:
    void renderTags();
    pf::ui::Button* selectedChip() const override;
    void chipMenuChose(const std::string& tag, long index) override;

    pf::ui::WeakDelegate<ReadTagListDelegate> delegate_;
    Tags tagsList_;
    std::shared_ptr<pf::ui::Button> moreButton_;
    double totalViewHeight_ = kRowHeight;
    bool showAllTags_ = false;
};
