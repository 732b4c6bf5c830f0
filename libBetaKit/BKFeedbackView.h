// BKFeedbackView: the free feedback form's body, one text field on a short card that takes
// the keyboard as soon as it is on screen; the panel's "Submit" button sends it.
#pragma once

#include "libBetaKit/BKCommonView.h"

class BKFeedbackView : public BKCommonView, public pf::ui::TextViewDelegate {
  public:
    explicit BKFeedbackView(const pf::Rect& frame);

    std::optional<std::string> getAnswer() const override;
    // Posts the submit notification and hides the keyboard.
    void done() override;
    pf::ui::TextView& feedback() const { return *feedback_; }

    void didMoveToWindow() override;

  private:
    std::shared_ptr<pf::ui::TextView> feedback_;
};
