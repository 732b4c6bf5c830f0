// A page indicator drawn in one of six styles (the last draws images instead of dots). A tap on
// its left or right half moves one page back or forward and sends value-changed.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/Image.h"

class DotPageControl : public pf::ui::Control {
  public:
    enum Style {
        kStyleDefault = 0,         // filled dots with outline
        kStyleStrokedCircle = 1,   // outlined dots, the current one filled
        kStylePressed1 = 2,        // dark shadow above
        kStylePressed2 = 3,        // light shadow below
        kStyleWithPageNumber = 4,  // the current dot enlarged and numbered
        kStyleThumb = 5,           // images
    };
    using ImageRef = std::shared_ptr<const pf::ui::Image>;

    explicit DotPageControl(const pf::Rect& frame = {});
    ~DotPageControl() override;

    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page);
    int numberOfPages() const { return numberOfPages_; }
    void setNumberOfPages(int pages);
    int pageControlStyle() const { return style_; }
    void setPageControlStyle(int style);
    bool hidesForSinglePage = false;
    int strokeWidth = 2;
    int diameter = 12;
    int gapWidth = 10;
    std::optional<pf::ui::Color> coreNormalColor, coreSelectedColor, strokeNormalColor,
        strokeSelectedColor;
    ImageRef thumbImage, selectedThumbImage;

    // A nil image removes the page's own image.
    void setThumbImage(ImageRef image, int page);
    void setSelectedThumbImage(ImageRef image, int page);
    // The page's own image, else thumbImage / selectedThumbImage.
    ImageRef thumbImageForIndex(int page) const;
    ImageRef selectedThumbImageForIndex(int page) const;

    // The colours in force for the current style (the defaults apply while a property is unset).
    pf::ui::Color effectiveCoreNormalColor() const;
    pf::ui::Color effectiveCoreSelectedColor() const;
    pf::ui::Color effectiveStrokeNormalColor() const;
    pf::ui::Color effectiveStrokeSelectedColor() const;

    // The dot size, gap and total width the drawing uses for the current frame.
    struct DotLayout {
        int dot, gap, total;
    };
    DotLayout dotLayout() const;

    void onTapped(pf::ui::GestureRecognizer& recognizer);
    void drawRect(const pf::Rect& rect) override;

  private:
    void drawDot(int index, double x, double y, int dot);
    void drawNumberedDot(int index, double x, int dot);
    int currentPage_ = 0;
    int numberOfPages_ = 0;
    int style_ = kStyleDefault;
    std::optional<std::map<int, ImageRef>> thumbImageForIndex_, selectedThumbImageForIndex_;
    std::shared_ptr<pf::ui::TapGestureRecognizer> tap_;
};
