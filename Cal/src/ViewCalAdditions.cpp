/*
 * Moves or resizes a view by reading its frame, changing one value and setting the whole frame
 * back.
 */
#include "Cal/src/ViewCalAdditions.h"

namespace CalAdditions {

void setLeft(pf::ui::View& v, double x) {
    pf::Rect f = v.frame();
    f.x = x;
    v.setFrame(f);
}

void setTop(pf::ui::View& v, double y) {
    pf::Rect f = v.frame();
    f.y = y;
    v.setFrame(f);
}

void setWidth(pf::ui::View& v, double w) {
    pf::Rect f = v.frame();
    f.width = w;
    v.setFrame(f);
}

void setHeight(pf::ui::View& v, double h) {
    pf::Rect f = v.frame();
    f.height = h;
    v.setFrame(f);
}

// Moves the view and keeps its width: r = 320 with a width of 40 gives x = 280.
void setRight(pf::ui::View& v, double r) {
    setLeft(v, r - width(v));
}

void setBottom(pf::ui::View& v, double b) {
    setTop(v, b - height(v));
}

}  // namespace CalAdditions
