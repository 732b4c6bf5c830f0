// Shared scenes for the transition tests: striped, labelled pages that make a turn or a fold
// easy to see in pictures and to probe.
#pragma once

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

#include "platform/ui/Label.h"
#include "platform/ui/LayerHostView.h"
#include "platform/ui/View.h"

namespace scene {

using pf::ui::Color;

inline const Color kSourceColor = Color::rgba(0.85, 0.25, 0.2);
inline const Color kDestinationColor = Color::rgba(0.2, 0.35, 0.85);
inline const Color kBackdrop = Color::white(0.6);

// A page filled with `color`, with pale bands every 40 points and a centred caption.
inline std::shared_ptr<pf::ui::View> page(const pf::Rect& frame, const Color& color,
                                          const std::string& caption) {
    auto view = std::make_shared<pf::ui::View>(frame);
    view->setBackgroundColor(color);
    for (double y = 20; y + 10 <= frame.height; y += 40) {
        auto band = std::make_shared<pf::ui::View>(pf::Rect{10, y, frame.width - 20, 8});
        band->setBackgroundColor(Color::white(1, 0.45));
        view->addSubview(band);
    }
    auto label = std::make_shared<pf::ui::Label>(
        pf::Rect{0, std::floor(frame.height / 2) - 20, frame.width, 40});
    label->setText(caption);
    label->setFont(pf::ui::Font::boldSystemFontOfSize(24));
    label->setTextColor(Color::whiteColor());
    label->setBackgroundColor(Color::clear());
    label->setTextAlignment(pf::ui::TextAlignment::Center);
    view->addSubview(label);
    return view;
}

// Bluish and reddish pixels, whatever the shading over them.
inline bool isDestination(const pf::Color& c) {
    return c.alpha > 0 && c.blue > c.red + 40;
}
inline bool isSource(const pf::Color& c) {
    return c.alpha > 0 && c.red > c.blue + 40;
}

// Frames, hidden flags and kinds of a view tree, one line per view.
inline void describe(const pf::ui::View& view, std::ostringstream& out, int depth = 0) {
    pf::Rect f = view.frame();
    out << std::string(size_t(depth), ' ') << typeid(view).name() << " " << f.x << "," << f.y << ","
        << f.width << "," << f.height << (view.isHidden() ? " hidden" : "")
        << (view.maskLayer() ? " masked" : "") << "\n";
    for (auto& sub : view.subviews())
        describe(*sub, out, depth + 1);
}
inline std::string describe(const pf::ui::View& view) {
    std::ostringstream out;
    describe(view, out);
    return out.str();
}

// Whether a layer host (a transition's animation view) is still in the tree.
inline bool hasLayerHost(const pf::ui::View& view) {
    if (dynamic_cast<const pf::ui::LayerHostView*>(&view))
        return true;
    for (auto& sub : view.subviews())
        if (hasLayerHost(*sub))
            return true;
    return false;
}

}  // namespace scene
