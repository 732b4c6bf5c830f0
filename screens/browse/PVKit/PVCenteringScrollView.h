// The scroll view of a photo page: keeps the zoomed photo in the middle while it is smaller
// than the view.
#pragma once

#include "platform/ui/ScrollView.h"

class PVCenteringScrollView : public pf::ui::ScrollView {
  public:
    using pf::ui::ScrollView::ScrollView;
    void layoutSubviews() override;
};
