// The two-button sort switch at the head of the tag lists: "Alphabetical" on the left half,
// "Most Used" on the right. The buttons' selected states are the mode; the owner keeps one of
// them selected.
#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

class TagSortView : public pf::ui::View {
  public:
    explicit TagSortView(const pf::Rect& frame);

    pf::ui::Button& alphaButton() const { return *alphaButton_; }
    pf::ui::Button& freqButton() const { return *freqButton_; }
    // The look both buttons share.
    static void configureButton(pf::ui::Button& button);

    void layoutSubviews() override;

  private:
    std::shared_ptr<pf::ui::ImageView> background_;
    std::shared_ptr<pf::ui::Button> alphaButton_, freqButton_;
};
