/*
 * Fills the paging view's photo pages with images and swaps in larger ones as they arrive. A page
 * is made or reused without fetching anything; willDisplayPage then asks the data source for the
 * best image at hand, and didLoadPhoto later upgrades a page that is still shown. Both place a
 * photo only if its size is above the one the page holds, and both report a newly placed original
 * to the delegate when it is next to the centre page.
 */
#include "screens/browse/PVKit/PVPhotoAlbumScrollView.h"

PVPhotoAlbumScrollView::PVPhotoAlbumScrollView(const pf::Rect& frame) : PVPagingScrollView(frame) {}

// Null when no data source is set or when the one set is a plain paging source, so the hooks below
// check it first.
PVPhotoAlbumScrollViewDataSource* PVPhotoAlbumScrollView::albumDataSource() const {
    return dynamic_cast<PVPhotoAlbumScrollViewDataSource*>(dataSource());
}

PVPhotoAlbumScrollViewDelegate* PVPhotoAlbumScrollView::albumDelegate() const {
    return dynamic_cast<PVPhotoAlbumScrollViewDelegate*>(delegate());
}

// The index is not needed here: the photo is chosen in willDisplayPage, from the index the page
// carries by then.
std::shared_ptr<pf::ui::View> PVPhotoAlbumScrollView::pageViewForIndex(int) {
    std::shared_ptr<pf::ui::View> view = dequeueReusablePageWithIdentifier(kPhotoReuseIdentifier);
    auto page = std::dynamic_pointer_cast<PVPhotoScrollView>(view);
    if (!page) {
        page = std::make_shared<PVPhotoScrollView>();
        page->setReuseIdentifier(kPhotoReuseIdentifier);
        // With no colour chosen, a new page keeps the black from its own constructor.
        if (photoViewBackgroundColor_)
            page->setBackgroundColor(photoViewBackgroundColor_);
    }
    page->setPhotoScrollViewDelegate(this);
    // Set on reused pages too, as the album's flag may have changed since. The page only stores
    // it; it counts when zoom limits are next worked out.
    page->setZoomingAboveOriginalSizeIsEnabled(zoomingAboveOriginalSizeIsEnabled_);
    return page;
}

PVPhotoScrollView* PVPhotoAlbumScrollView::photoPageWithIndex(int index) const {
    return dynamic_cast<PVPhotoScrollView*>(pageWithIndex(index));
}

void PVPhotoAlbumScrollView::willDisplayPage(pf::ui::View& view) {
    auto* page = dynamic_cast<PVPhotoScrollView*>(&view);
    PVPhotoAlbumScrollViewDataSource* source = albumDataSource();
    if (!page || !source)
        return;
    // Stays 0 unless the source writes it, and an image reported as 0 is not placed because the
    // size comparison below is strict.
    int photoSize = kPVPhotoSizeUnknown;
    bool isLoading = false;
    pf::Size dimensions;
    std::shared_ptr<const pf::ui::Image> image =
        source->photoAtIndex(*this, page->pageIndex(), &photoSize, &isLoading, &dimensions);
    // Has to precede setImage, which reads these dimensions to scale a thumbnail.
    page->setPhotoDimensions(dimensions);
    if (!image) {
        page->setZoomingIsEnabled(false);
        // Stored as size 0, so a thumbnail (1) or an original (2) arriving later outranks it.
        page->setImage(loadingImage_, kPVPhotoSizeUnknown);
        return;
    }
    // The frame is set before this hook, so the limits are those of the page's own size.
    page->setZoomingIsEnabled(zoomingIsEnabled_ && photoSize == kPVPhotoSizeOriginal);
    if (page->photoSize() < photoSize) {
        page->setImage(image, photoSize);
        if (photoSize == kPVPhotoSizeOriginal)
            didLoadOriginalAtIndex(page->pageIndex());
    }
}

void PVPhotoAlbumScrollView::didRecyclePage(pf::ui::View& view) {
    auto* page = dynamic_cast<PVPhotoScrollView*>(&view);
    if (!page)
        return;
    if (PVPhotoAlbumScrollViewDataSource* source = albumDataSource())
        source->stopLoadingPhotoAtIndex(*this, page->pageIndex());
}

void PVPhotoAlbumScrollView::didLoadPhoto(std::shared_ptr<const pf::ui::Image> image, int index,
                                          int photoSize) {
    PVPhotoScrollView* page = photoPageWithIndex(index);
    // No image is no better than the thumbnail or the loading image the page shows.
    if (!image || !page || page->photoSize() >= photoSize)
        return;
    page->setImage(std::move(image), photoSize);
    // Follows setImage because the limits are worked out from the new image and its size. Only an
    // original may be zoomed.
    page->setZoomingIsEnabled(zoomingIsEnabled_ && photoSize == kPVPhotoSizeOriginal);
    if (photoSize == kPVPhotoSizeOriginal)
        didLoadOriginalAtIndex(index);
}

// With page 5 in the centre, index 6 reports the next photo and 4 the previous one; 5 itself
// reports nothing.
void PVPhotoAlbumScrollView::didLoadOriginalAtIndex(int index) {
    PVPhotoAlbumScrollViewDelegate* delegate = albumDelegate();
    if (!delegate)
        return;
    if (index == centerPageIndex() + 1)
        delegate->photoAlbumScrollViewDidLoadNextPhoto(*this);
    else if (index == centerPageIndex() - 1)
        delegate->photoAlbumScrollViewDidLoadPreviousPhoto(*this);
}

void PVPhotoAlbumScrollView::photoScrollViewDidDoubleTapToZoom(PVPhotoScrollView&, bool didZoomIn) {
    if (PVPhotoAlbumScrollViewDelegate* delegate = albumDelegate())
        delegate->photoAlbumScrollViewDidZoomIn(*this, didZoomIn);
}

void PVPhotoAlbumScrollView::setPhotoViewBackgroundColor(std::optional<pf::ui::Color> color) {
    photoViewBackgroundColor_ = color;
    for (const auto& view : visiblePages()) {
        if (auto* page = dynamic_cast<PVPhotoScrollView*>(view.get()))
            page->setBackgroundColor(color);
    }
}

void PVPhotoAlbumScrollView::setBackgroundColor(std::optional<pf::ui::Color> color) {
    pf::ui::View::setBackgroundColor(color);
    pagingScrollView().setBackgroundColor(color);
}
