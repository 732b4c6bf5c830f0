// Frame shorthands the calendar's views lay themselves out with; each setter keeps the other
// frame values.
#pragma once

#include "platform/ui/View.h"

namespace CalAdditions {

inline double left(const pf::ui::View& v) {
    return v.frame().x;
}
inline double top(const pf::ui::View& v) {
    return v.frame().y;
}
inline double width(const pf::ui::View& v) {
    return v.frame().width;
}
inline double height(const pf::ui::View& v) {
    return v.frame().height;
}
inline double right(const pf::ui::View& v) {
    return v.frame().x + v.frame().width;
}
inline double bottom(const pf::ui::View& v) {
    return v.frame().y + v.frame().height;
}
void setLeft(pf::ui::View& v, double x);
void setTop(pf::ui::View& v, double y);
void setWidth(pf::ui::View& v, double w);
void setHeight(pf::ui::View& v, double h);
void setRight(pf::ui::View& v, double r);
void setBottom(pf::ui::View& v, double b);

}  // namespace CalAdditions
