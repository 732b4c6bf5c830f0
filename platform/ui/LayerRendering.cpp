// Drawing a layer tree with Qt: each layer's 3-D matrix, flattened into the plane of its nearest
// flattening ancestor, becomes a projective QTransform, which gives true perspective.
#include <QPainter>
#include <QPainterPath>

#include "platform/ui/Image.h"
#include "platform/ui/LayerHostView.h"
#include "platform/ui/QtBridge.h"

namespace pf::ui {

namespace {

// Draws a layer tree from the root down, giving each layer a placement worked out from its
// superlayer's. drawLayer paints a layer's own contents and then recurses, so sublayers appear on
// top in list order. Matrices stay three-dimensional up to the nearest flattening ancestor and are
// then flattened into its plane. The painter is saved and restored around each layer, so a layer's
// clip holds for its sublayers but not for its siblings.
struct Placement {
    Transform3D screen;       // layer coordinates to the host's, as drawn
    Transform3D toPlane;      // layer coordinates to the nearest flattening ancestor's
    Transform3D planeScreen;  // that ancestor's `screen`
    double opacity = 1;
};

Point anchorInBounds(const LayerState& s) {
    return {s.bounds.x + s.anchorPoint.x * s.bounds.width,
            s.bounds.y + s.anchorPoint.y * s.bounds.height};
}

// A sublayer's coordinates into its superlayer's, the superlayer's sublayer transform included.
Transform3D toSuperlayer(const LayerState& child, const LayerState& parent) {
    Point a = anchorInBounds(child);
    // The anchor moves to the origin, the transform acts there, and the result moves to the
    // position, so turns go around the anchor. For 100 by 50 bounds from the origin, a centred
    // anchor and position (200, 100), the corner (0, 0) lands on (150, 75).
    Transform3D local = Transform3D::translation(-a.x, -a.y)
                            .concat(child.transform)
                            .concat(Transform3D::translation(child.position.x, child.position.y));
    if (parent.sublayerTransform.isIdentity())
        return local;
    Point p = anchorInBounds(parent);
    // The sublayer transform acts around the superlayer's anchor, which puts the centre of its
    // perspective there.
    return local.concat(Transform3D::translation(-p.x, -p.y))
        .concat(parent.sublayerTransform)
        .concat(Transform3D::translation(p.x, p.y));
}

QTransform projective(const Transform3D& m) {
    // The third row and column drop out: a layer's own points have z = 0, and the resulting depth
    // isn't drawn. The fourth column stays for the perspective divide.
    return QTransform(m.m11, m.m12, m.m14, m.m21, m.m22, m.m24, m.m41, m.m42, m.m44);
}

// Nothing of the layer may reach the viewer's plane or pass behind it.
bool inFrontOfViewer(const Transform3D& m, const Rect& b) {
    for (Point p : {Point{b.x, b.y}, Point{b.x + b.width, b.y}, Point{b.x, b.y + b.height},
                    Point{b.x + b.width, b.y + b.height}}) {
        // This is the divisor of the perspective divide. It is linear across the rectangle, so
        // testing the four corners covers the inside as well.
        if (p.x * m.m14 + p.y * m.m24 + m.m44 <= 1e-6)
            return false;
    }
    return true;
}

void clipToMask(QPainter& painter, const Layer& layer, const LayerState& state) {
    if (const auto& mask = layer.mask()) {
        Point offset = mask->maskOffset();
        QPainterPath path = mask->maskPath().qtPath().translated(offset.x, offset.y);
        painter.setClipPath(path, Qt::IntersectClip);
    }
    if (layer.masksToBounds())
        painter.setClipRect(toQt(state.bounds), Qt::IntersectClip);
}

void drawLayer(QPainter& painter, const QTransform& base, const Layer& layer,
               const LayerState& state, const Placement& at, double time) {
    if (layer.isHidden() || at.opacity <= 0)
        return;
    // A layer that fails the test skips its contents and clip, but its sublayers are still visited
    // and tested on their own.
    bool visible = inFrontOfViewer(at.screen, state.bounds);
    painter.save();
    // The transform is set outright, not added to the superlayer's, because the placement already
    // leads all the way to the host.
    painter.setWorldTransform(projective(at.screen) * base);
    if (visible) {
        clipToMask(painter, layer, state);
        layer.drawContents(painter, state.bounds, at.opacity);
    }
    for (auto& sub : layer.sublayers()) {
        LayerState subState = sub->presentationState(time);
        Placement next;
        Transform3D step = toSuperlayer(subState, state);
        if (layer.flattensSublayers()) {
            next.toPlane = step;
            next.planeScreen = at.screen;
        } else {
            // Without flattening, turns combine in depth. A sublayer turned back by 60 degrees
            // about y inside one turned by 60 regains its full width; with flattening it would be
            // halved twice, to a quarter.
            next.toPlane = step.concat(at.toPlane);
            next.planeScreen = at.planeScreen;
        }
        next.screen = next.toPlane.flattened().concat(next.planeScreen);
        // Opacities multiply down the tree, 0.5 inside 0.5 giving 0.25, and each layer is blended
        // separately, not as a group.
        next.opacity = at.opacity * subState.opacity;
        drawLayer(painter, base, *sub, subState, next, time);
    }
    painter.restore();
}

}  // namespace

void Layer::drawContents(QPainter& painter, const Rect& b, double opacity) const {
    painter.setOpacity(opacity);
    if (backgroundColor_ && !backgroundColor_->isClear())
        painter.fillRect(toQt(b), toQt(*backgroundColor_));
    if (contentsImage_)
        painter.drawImage(toQt(b), qtImage(*contentsImage_));
}

void drawLayerTree(QPainter& painter, const Layer& layer, double time) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QTransform base = painter.worldTransform();
    LayerState state = layer.presentationState(time);
    // The root's own position and transform are not applied; its bounds coordinates are the
    // host's. Its sublayer transform still counts for its sublayers.
    Placement root;
    // drawContents replaces the painter's opacity, so the caller's must be multiplied in here.
    root.opacity = painter.opacity() * state.opacity;
    drawLayer(painter, base, layer, state, root, time);
    painter.restore();
}

}  // namespace pf::ui
