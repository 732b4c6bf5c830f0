// Touch locations in any view's coordinates.
#include "platform/ui/Touch.h"

#include "platform/ui/View.h"

namespace pf::ui {

// Touches keep window coordinates and convert them on each call; the hit view is held weakly, so
// view() returns null once that view is destroyed.
Point Touch::locationInView(const View* view) const {
    return view ? view->convertPointFromView(location, nullptr) : location;
}

Point Touch::previousLocationInView(const View* view) const {
    return view ? view->convertPointFromView(previousLocation, nullptr) : previousLocation;
}

View* Touch::view() const {
    return hitView.lock().get();
}

}  // namespace pf::ui
