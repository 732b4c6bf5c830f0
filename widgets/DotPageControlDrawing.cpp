// Drawing the dot page control's dots, numbers and images.
#include <cstdio>

#include "platform/ui/GraphicsContext.h"
#include "widgets/DotPageControl.h"

using pf::Rect;
using namespace pf::ui;

// Paints one mark per page in a centred row. drawRect takes the sizes from dotLayout() once and
// gives each page to an image, the numbered dot or a plain dot, depending on style and current
// page. The two helpers fetch the current context again without testing it, so they may only be
// called from drawRect, after its check. Within a dot the order is shadow, fill, outline, each
// partly covering the one before.
void DotPageControl::drawRect(const Rect&) {
    GraphicsContext* context = currentContext();
    if (!context || (hidesForSinglePage && numberOfPages_ == 1)) {
        return;
    }
    DotLayout layout = dotLayout();
    Rect f = frame();
    for (int i = 0; i < numberOfPages_; ++i) {
        // Centres the row and cuts to whole points. In width 100 with dot 8, gap 10 and total 80,
        // the dots start at 10, 28, 46, 64 and 82. A row wider than the frame starts at a negative
        // x and spills over on both sides.
        double x = int((f.width - layout.total) / 2 + i * double(layout.dot + layout.gap));
        double y = (f.height - layout.dot) / 2;
        if (style_ == kStyleThumb) {
            ImageRef normal = thumbImageForIndex(i), selected = selectedThumbImageForIndex(i);
            // With either image absent the page's place stays empty, and the other pages do not
            // move.
            if (normal && selected) {
                const ImageRef& image = i == currentPage_ ? selected : normal;
                // Centred by the image's own height, because the dot size is taken from a width.
                image->drawAtPoint(*context, {x, (f.height - image->size().height) / 2});
            }
        } else if (style_ == kStyleWithPageNumber && i == currentPage_) {
            drawNumberedDot(i, x, layout.dot);
        } else {
            drawDot(i, x, y, layout.dot);
        }
    }
}

void DotPageControl::drawDot(int index, double x, double y, int dot) {
    GraphicsContext& context = *currentContext();
    bool current = index == currentPage_;
    Rect box{x, y, double(dot), double(dot)};
    // The numbered style shares this branch for its other pages. Its current page goes to
    // drawNumberedDot, so the fill below is reached only in the stroked style.
    if (style_ == kStyleStrokedCircle || style_ == kStyleWithPageNumber) {
        context.setLineWidth(strokeWidth);
        if (current) {
            context.setFillColor(effectiveCoreSelectedColor());
            context.fillEllipseInRect(box);
        }
        context.setStrokeColor(current ? effectiveStrokeSelectedColor()
                                       : effectiveStrokeNormalColor());
        context.strokeEllipseInRect(box);
        return;
    }
    if (style_ == kStylePressed1 || style_ == kStylePressed2) {
        bool above = style_ == kStylePressed1;
        // The shadow is a circle of the same size moved by one point. The dot painted over it
        // leaves only a thin crescent visible.
        context.setFillColor(above ? Color::black() : Color::white(0.9));
        context.fillEllipseInRect({x, y + (above ? -1 : 1), double(dot), double(dot)});
    }
    context.setFillColor(current ? effectiveCoreSelectedColor() : effectiveCoreNormalColor());
    context.fillEllipseInRect(box);
    context.setStrokeColor(current ? effectiveStrokeSelectedColor() : effectiveStrokeNormalColor());
    context.strokeEllipseInRect(box);
}

void DotPageControl::drawNumberedDot(int index, double x, int dot) {
    GraphicsContext& context = *currentContext();
    // A dot of 8 grows to 12 (12.8 cut down). At x 28 it then starts at 26, reaching 2 points into
    // the gap on each side; the neighbours keep their places.
    int big = int(dot * 1.6);
    double left = int(x - (big - dot) / 2.0);
    double top = (frame().height - big) / 2;
    Rect box{left, top, double(big), double(big)};
    context.setLineWidth(strokeWidth);
    context.setFillColor(effectiveCoreSelectedColor());
    context.fillEllipseInRect(box);
    context.setStrokeColor(effectiveStrokeSelectedColor());
    context.strokeEllipseInRect(box);
    char number[16];
    // Pages count from 0 inside and from 1 on screen.
    std::snprintf(number, sizeof number, "%i", index + 1);
    context.setFillColor(Color::whiteColor());
    // The text box sits one point higher than the circle, and the font is 2 smaller than the
    // circle, so 10 for a circle of 12.
    context.drawText(number, {left, top - 1, double(big), double(big)},
                     Font::systemFontOfSize(big - 2), TextAlignment::Center,
                     LineBreakMode::CharacterWrap);
}
