// One zoomable photo page. Its zoom limits depend on what it shows: a loading image or
// nothing (size 0), a thumbnail (1) or the full-size photo (2); a thumbnail is shown at the
// size the full photo will have when that one fits the screen.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"
#include "screens/browse/PVKit/PVCenteringScrollView.h"
#include "screens/browse/PVKit/PVPagingScrollViewPage.h"
#include "screens/browse/PVKit/PVViewRecycler.h"

namespace pf::ui {
class GestureRecognizer;
class TapGestureRecognizer;
}  // namespace pf::ui

class PVPhotoScrollView;

enum PVPhotoSize : int {
    kPVPhotoSizeUnknown = 0,
    kPVPhotoSizeThumbnail = 1,
    kPVPhotoSizeOriginal = 2
};

class PVPhotoScrollViewDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~PVPhotoScrollViewDelegate() = default;
    virtual void photoScrollViewDidDoubleTapToZoom(PVPhotoScrollView&, bool /*didZoomIn*/) {}
};

class PVPhotoScrollView : public pf::ui::View,
                          public PVPagingScrollViewPage,
                          public PVRecyclableView,
                          public pf::ui::ScrollViewDelegate {
  public:
    PVPhotoScrollView();
    ~PVPhotoScrollView() override;

    PVCenteringScrollView& scrollView() const { return *scrollView_; }
    pf::ui::ImageView& imageView() const { return *imageView_; }
    const std::shared_ptr<const pf::ui::Image>& image() const { return imageView_->image(); }
    // Shows `image` (none: the page is empty) fully zoomed out.
    void setImage(std::shared_ptr<const pf::ui::Image> image, int photoSize);
    int photoSize() const { return photoSize_; }
    // The full-size photo's size in pixels when known, else zero.
    pf::Size photoDimensions() const { return photoDimensions_; }
    void setPhotoDimensions(pf::Size dimensions) { photoDimensions_ = dimensions; }

    bool isZoomingEnabled() const { return zoomingIsEnabled_; }
    void setZoomingIsEnabled(bool enabled);
    bool isZoomingAboveOriginalSizeEnabled() const { return zoomingAboveOriginalSizeIsEnabled_; }
    void setZoomingAboveOriginalSizeIsEnabled(bool enabled) {
        zoomingAboveOriginalSizeIsEnabled_ = enabled;
    }
    bool isDoubleTapToZoomIsEnabled() const;
    void setDoubleTapToZoomIsEnabled(bool enabled);
    pf::ui::TapGestureRecognizer* doubleTapGestureRecognizer() const { return doubleTap_.get(); }

    PVPhotoScrollViewDelegate* photoScrollViewDelegate() const { return delegate_; }
    void setPhotoScrollViewDelegate(PVPhotoScrollViewDelegate* delegate) { delegate_ = delegate; }

    void setBackgroundColor(std::optional<pf::ui::Color> color);

    // The scale at which a photo of `size` fits `boundsSize` whole (minimal) or fills it.
    static double scaleForSize(pf::Size size, pf::Size boundsSize, bool useMinimalScale);
    // Zoom limits for a photo of `dimensions` shown as `photoSize`; nothing without both
    // results.
    void minAndMaxScaleForDimensions(pf::Size dimensions, pf::Size boundsSize, int photoSize,
                                     double* minScale, double* maxScale) const;
    void setMaxMinZoomScalesForCurrentBounds();
    // The rectangle (image coordinates) that fills the page at `scale` around `point`.
    pf::Rect rectAroundPoint(pf::Point point, double scale) const;
    void didDoubleTap(pf::ui::GestureRecognizer& recognizer);

    int pageIndex() const override { return pageIndex_; }
    void setPageIndex(int index) override { pageIndex_ = index; }
    void pageDidDisappear() override;
    bool setFrameAndMaintainState(const pf::Rect& frame) override;
    std::optional<std::string> reuseIdentifier() const override { return reuseIdentifier_; }
    void setReuseIdentifier(std::optional<std::string> identifier) override {
        reuseIdentifier_ = std::move(identifier);
    }
    void prepareForReuse() override;

    pf::ui::View* viewForZoomingInScrollView(pf::ui::ScrollView&) override;

  private:
    void restoreCenterPoint(pf::Point center, double scale);
    pf::Size boundsSize() const { return {bounds().width, bounds().height}; }

    std::shared_ptr<PVCenteringScrollView> scrollView_;
    std::shared_ptr<pf::ui::ImageView> imageView_;
    int photoSize_ = kPVPhotoSizeUnknown;
    pf::Size photoDimensions_;
    bool zoomingIsEnabled_ = true;
    bool zoomingAboveOriginalSizeIsEnabled_ = true;
    std::shared_ptr<pf::ui::TapGestureRecognizer> doubleTap_;
    pf::ui::WeakDelegate<PVPhotoScrollViewDelegate> delegate_;
    int pageIndex_ = 0;
    std::optional<std::string> reuseIdentifier_;
};
