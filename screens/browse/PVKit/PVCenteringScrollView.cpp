/*
 * Places the delegate's zooming view anew on each layout pass, once the base class has laid out.
 */
#include "screens/browse/PVKit/PVCenteringScrollView.h"

#include <cmath>

void PVCenteringScrollView::layoutSubviews() {
    pf::ui::ScrollView::layoutSubviews();
    pf::ui::View* zooming = delegate() ? delegate()->viewForZoomingInScrollView(*this) : nullptr;
    if (!zooming)
        return;
    pf::Rect frame = zooming->frame();
    const pf::Rect& b = bounds();
    // Width 320 around 201 gives floor(59.5) = 59; a larger photo starts at 0.
    frame.x = b.width > frame.width ? std::floor((b.width - frame.width) / 2) : 0;
    frame.y = b.height > frame.height ? std::floor((b.height - frame.height) / 2) : 0;
    zooming->setFrame(frame);
}
