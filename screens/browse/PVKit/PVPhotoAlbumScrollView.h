// The paging view for photos: every page is a zoomable photo page. A page gets the best image
// its data source has at once, and better ones later; it never goes back to a smaller size.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/Image.h"
#include "screens/browse/PVKit/PVPagingScrollView.h"
#include "screens/browse/PVKit/PVPhotoScrollView.h"

class PVPhotoAlbumScrollView;

class PVPhotoAlbumScrollViewDataSource : public PVPagingScrollViewDataSource {
  public:
    // The best image at hand for page `index` (null when none yet), with its size (0, 1, 2),
    // whether it is still loading and the full-size photo's pixel size, through the pointers.
    virtual std::shared_ptr<const pf::ui::Image> photoAtIndex(PVPhotoAlbumScrollView& album,
                                                              int index, int* photoSize,
                                                              bool* isLoading,
                                                              pf::Size* originalDimensions) = 0;
    // Page `index` went away: its loads may stop.
    virtual void stopLoadingPhotoAtIndex(PVPhotoAlbumScrollView&, int /*index*/) {}
};

class PVPhotoAlbumScrollViewDelegate : public PVPagingScrollViewDelegate {
  public:
    virtual void photoAlbumScrollViewDidZoomIn(PVPhotoAlbumScrollView&, bool /*didZoomIn*/) {}
    virtual void photoAlbumScrollViewDidLoadNextPhoto(PVPhotoAlbumScrollView&) {}
    virtual void photoAlbumScrollViewDidLoadPreviousPhoto(PVPhotoAlbumScrollView&) {}
};

class PVPhotoAlbumScrollView : public PVPagingScrollView, public PVPhotoScrollViewDelegate {
  public:
    static constexpr const char* kPhotoReuseIdentifier = "photo";

    explicit PVPhotoAlbumScrollView(const pf::Rect& frame = {});

    // The album's own page factory, which its data source's pageViewForIndex forwards to.
    std::shared_ptr<pf::ui::View> pageViewForIndex(int index);
    // A better image for page `index` arrived; ignored when there is none, that page is not
    // shown or it already shows that size or a larger one.
    void didLoadPhoto(std::shared_ptr<const pf::ui::Image> image, int index, int photoSize);
    PVPhotoScrollView* photoPageWithIndex(int index) const;

    const std::shared_ptr<const pf::ui::Image>& loadingImage() const { return loadingImage_; }
    void setLoadingImage(std::shared_ptr<const pf::ui::Image> image) {
        loadingImage_ = std::move(image);
    }
    bool isZoomingEnabled() const { return zoomingIsEnabled_; }
    void setZoomingIsEnabled(bool enabled) { zoomingIsEnabled_ = enabled; }
    bool isZoomingAboveOriginalSizeEnabled() const { return zoomingAboveOriginalSizeIsEnabled_; }
    void setZoomingAboveOriginalSizeIsEnabled(bool enabled) {
        zoomingAboveOriginalSizeIsEnabled_ = enabled;
    }
    const std::optional<pf::ui::Color>& photoViewBackgroundColor() const {
        return photoViewBackgroundColor_;
    }
    // Recolours the shown pages too.
    void setPhotoViewBackgroundColor(std::optional<pf::ui::Color> color);
    // Colours the inner paging scroll view as well.
    void setBackgroundColor(std::optional<pf::ui::Color> color);

    PVPhotoAlbumScrollViewDataSource* albumDataSource() const;
    PVPhotoAlbumScrollViewDelegate* albumDelegate() const;

    void photoScrollViewDidDoubleTapToZoom(PVPhotoScrollView& page, bool didZoomIn) override;

  protected:
    void willDisplayPage(pf::ui::View& view) override;
    void didRecyclePage(pf::ui::View& view) override;

  private:
    void didLoadOriginalAtIndex(int index);

    std::shared_ptr<const pf::ui::Image> loadingImage_;
    bool zoomingIsEnabled_ = true;
    bool zoomingAboveOriginalSizeIsEnabled_ = true;
    std::optional<pf::ui::Color> photoViewBackgroundColor_;
};
