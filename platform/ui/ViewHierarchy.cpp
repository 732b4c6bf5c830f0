// The view tree: adding, ordering and removing subviews; coordinate conversion; hit testing.
#include <algorithm>

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace pf::ui {

// Keeps the tree of views and answers questions about positions in it. A parent owns its children
// through subviews_, ordered back to front, while superview_ points back up; attach and
// removeFromSuperview change the two together. The insertion and reordering methods work out an
// index and leave the rest to attach. Conversion goes through the root of the tree one level at a
// time, and hit testing uses the same step downward.
Window* View::window() const {
    const View* root = this;
    while (root->superview_) {
        root = root->superview_;
    }
    return const_cast<View*>(root)->windowIfRoot();
}

// Shared by every insertion and reordering method. An index past the end is clamped to the front,
// and a null view or the view itself is ignored.
void View::attach(const std::shared_ptr<View>& view, size_t index) {
    if (!view || view.get() == this) {
        return;
    }
    std::shared_ptr<View> keep = view;  // removal from the old parent may drop the last owner
    Window* oldWindow = view->window();
    // Reordering within one parent changes neither superview nor window, so no move hooks run. The
    // index counts places before the erase and drops by one when the view came from below it: in
    // [A, B, C], moving A to index 2 becomes index 1 and gives [B, A, C].
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t from = size_t(it - subviews_.begin());
        subviews_.erase(it);
        if (index > from)
            --index;
        subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
        view->invalidateDrawnArea();
        scheduleWindowUpdate();
        return;
    }
    view->willMoveToSuperview(this);
    if (view->superview_) {
        view->removeFromSuperview();
    }
    subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
    // Set before the hooks below, so that they already see the new parent and, through it, the new
    // window.
    view->superview_ = this;
    view->didMoveToSuperview();
    didAddSubview(view.get());
    if (oldWindow != view->window()) {
        view->notifyMovedToWindow();
    }
    view->setNeedsLayout();
    view->setNeedsDisplay();
    view->invalidateDrawnArea();
}

void View::notifyMovedToWindow() {
    didMoveToWindow();
    for (auto& sub : subviews_) {
        sub->notifyMovedToWindow();
    }
}

void View::addSubview(const std::shared_ptr<View>& view) {
    attach(view, subviews_.size());
}

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
    attach(view, index);
}

// A sibling that is not a child here puts the view at the front; insertSubviewBelow puts it at the
// back in that case.
void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const auto& s) { return s.get() == sibling; });
    attach(view, it == subviews_.end() ? subviews_.size() : size_t(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const auto& s) { return s.get() == sibling; });
    attach(view, it == subviews_.end() ? 0 : size_t(it - subviews_.begin()));
}

void View::bringSubviewToFront(const View* view) {
    for (auto& sub : subviews_) {
        if (sub.get() == view) {
            auto keep = sub;  // attach() moves the entry `sub` refers to
            attach(keep, subviews_.size());
            // The loop has to stop here, since attach has changed the vector it walks.
            return;
        }
    }
}

void View::sendSubviewToBack(const View* view) {
    for (auto& sub : subviews_) {
        if (sub.get() == view) {
            auto keep = sub;
            attach(keep, 0);
            return;
        }
    }
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) {
        return;
    }
    // The parent's entry may be the last owner, and the hooks below still run on this view after
    // it is erased.
    auto keep = shared_from_this();
    // The window is found through superview_, so it is read, and the old area invalidated, before
    // that link is cleared. For the same reason the update is requested through the parent at the
    // end.
    Window* oldWindow = window();
    invalidateDrawnArea();
    parent->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    auto& siblings = parent->subviews_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), keep));
    superview_ = nullptr;
    didMoveToSuperview();
    if (oldWindow) {
        notifyMovedToWindow();
    }
    parent->scheduleWindowUpdate();
}

bool View::isDescendantOfView(const View* view) const {
    for (const View* v = this; v; v = v->superview_) {
        if (v == view)
            return true;
    }
    return false;
}

// Searches depth first, this view before its children and back children before front ones, so the
// first match in that order wins when a tag is used twice.
View* View::viewWithTag(long tag) {
    if (tag_ == tag) {
        return this;
    }
    for (auto& sub : subviews_) {
        if (View* found = sub->viewWithTag(tag))
            return found;
    }
    return nullptr;
}

// center_ is where the middle of the bounds lands in the parent, and the transform turns about
// that middle. With bounds 100 by 50 from the origin, centre (200, 100) and no transform, (10, 10)
// is (-40, -15) from the middle and becomes (160, 85).
Point View::toSuperview(Point p) const {
    Point c = boundsCenter();
    Point t = transform_.apply({p.x - c.x, p.y - c.y});
    return {center_.x + t.x, center_.y + t.y};
}

Point View::fromSuperview(Point p) const {
    Point c = boundsCenter();
    Point t = transform_.inverted().apply({p.x - center_.x, p.y - center_.y});
    return {t.x + c.x, t.y + c.y};
}

// A null view means the root's own coordinates. The root's centre and transform are not applied,
// because the climb stops there.
Point View::convertPointToView(Point point, const View* view) const {
    // Up to the root, then down from it to the target.
    const View* v = this;
    for (; v->superview_; v = v->superview_) {
        point = v->toSuperview(point);
    }
    return view ? view->convertPointFromView(point, nullptr) : point;
}

// The inner call passes null, which ends the mutual recursion. The chain is collected upward but
// applied from the root down, since each step needs a point in its parent's coordinates.
Point View::convertPointFromView(Point point, const View* view) const {
    if (view) {
        point = view->convertPointToView(point, nullptr);
    }
    std::vector<const View*> chain;
    for (const View* v = this; v->superview_; v = v->superview_) {
        chain.push_back(v);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        point = (*it)->fromSuperview(point);
    }
    return point;
}

namespace {
// Under a rotation the corners no longer line up with the axes, so the result is the box around
// them: a 100 by 20 rectangle turned a quarter becomes 20 by 100.
Rect boxOf(const Point (&p)[4]) {
    double minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
    for (const auto& q : p) {
        minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}
}  // namespace

Rect View::convertRectToView(const Rect& r, const View* view) const {
    Point p[4] = {convertPointToView({r.x, r.y}, view), convertPointToView({r.maxX(), r.y}, view),
                  convertPointToView({r.x, r.maxY()}, view),
                  convertPointToView({r.maxX(), r.maxY()}, view)};
    return boxOf(p);
}

Rect View::convertRectFromView(const Rect& r, const View* view) const {
    Point p[4] = {convertPointFromView({r.x, r.y}, view),
                  convertPointFromView({r.maxX(), r.y}, view),
                  convertPointFromView({r.x, r.maxY()}, view),
                  convertPointFromView({r.maxX(), r.maxY()}, view)};
    return boxOf(p);
}

// Left and top edges count as inside, right and bottom do not, so a point on the edge shared by
// two neighbours belongs to one of them.
bool View::pointInside(Point point, const Event*) const {
    return point.x >= bounds_.x && point.y >= bounds_.y && point.x < bounds_.maxX() &&
           point.y < bounds_.maxY();
}

// The point is in this view's coordinates. Children are tried front to back, the reverse of
// drawing order. The view's own test comes first, so a child's part that sticks out of its parent
// gets no touches.
View* View::hitTest(Point point, const Event* event) {
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01 || !pointInside(point, event)) {
        return nullptr;
    }
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        if (View* hit = (*it)->hitTest((*it)->fromSuperview(point), event)) {
            return hit;
        }
    }
    return this;
}

}  // namespace pf::ui
