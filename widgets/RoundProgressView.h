// The round progress pie of the progress overlay: a faint white disc with a white outline,
// filled clockwise from the top as progress goes from 0 to 1.
#pragma once

#include "platform/ui/View.h"

class RoundProgressView : public pf::ui::View {
  public:
    // 37 points square.
    RoundProgressView() : RoundProgressView(pf::Rect{0, 0, 37, 37}) {}
    explicit RoundProgressView(const pf::Rect& frame);

    float progress() const { return progress_; }
    void setProgress(float progress);
    void drawRect(const pf::Rect& rect) override;

  private:
    float progress_ = 0;
};
