// VLPopoverBackgroundView: a popover frame drawn from two images, an arrow and a resizable
// blue background, placed by the arrow's direction. No popover of the application uses it.
#pragma once

#include <memory>

#include "platform/ui/EdgeInsets.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PopoverController.h"

class VLPopoverBackgroundView : public pf::ui::PopoverBackgroundView {
  public:
    static constexpr double arrowHeight() { return 21; }
    static constexpr double arrowBase() { return 39; }
    static constexpr pf::ui::EdgeInsets contentViewInsets() { return {15, 10, 10, 10}; }

    VLPopoverBackgroundView();

    double getArrowOffset() const { return arrowOffset; }
    void setArrowOffset(double offset);
    pf::ui::PopoverArrowDirection getArrowDirection() const { return arrowDirection; }
    void setArrowDirection(pf::ui::PopoverArrowDirection direction);

    pf::ui::ImageView& arrowView() { return *arrowView_; }
    pf::ui::ImageView& backgroundView() { return *backgroundView_; }

    void layoutSubviews() override;
    // The images draw the frame.
    void drawRect(const pf::Rect&) override {}

  private:
    std::shared_ptr<pf::ui::ImageView> arrowView_;
    std::shared_ptr<pf::ui::ImageView> backgroundView_;
};
