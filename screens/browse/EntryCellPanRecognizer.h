// The entry row's swipe recogniser: a pan that begins only for a movement more horizontal than
// vertical, and only when its row agrees (which plays the slide sound).
#pragma once

#include "platform/ui/GestureRecognizers.h"

class EntryCellView;

class EntryCellPanRecognizer : public pf::ui::PanGestureRecognizer {
  public:
    explicit EntryCellPanRecognizer(EntryCellView& cell) : cell_(&cell) {}

  protected:
    void touchesBegan(const pf::ui::TouchSet& touches, const pf::ui::Event& event) override;
    void touchesMoved(const pf::ui::TouchSet& touches, const pf::ui::Event& event) override;

  private:
    EntryCellView* cell_;  // owns this recogniser
    pf::Point down_;       // window coordinates
};
