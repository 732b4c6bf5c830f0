// A strip of small thumbnails standing for a whole album: as many evenly sampled photos as fit,
// a larger thumbnail over the selected one, and a finger dragged along it selects photos.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

class PVPhotoScrubberView;

class PVPhotoScrubberViewDataSource : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~PVPhotoScrubberViewDataSource() = default;
    virtual int numberOfPhotosInScrubberView(PVPhotoScrubberView& view) = 0;
    virtual std::shared_ptr<const pf::ui::Image> photoScrubberViewThumbnailAtIndex(
        PVPhotoScrubberView& view, int index) = 0;
};

class PVPhotoScrubberViewDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~PVPhotoScrubberViewDelegate() = default;
    virtual void photoScrubberViewDidChangeSelection(PVPhotoScrubberView&) {}
};

class PVPhotoScrubberView : public pf::ui::View {
  public:
    static constexpr double kContainerBorderWidth = 1.0;
    static constexpr double kSpaceBetweenPhotos = 1.0;
    static constexpr double kSelectionAnimationDuration = 0.2;

    explicit PVPhotoScrubberView(const pf::Rect& frame = {});
    ~PVPhotoScrubberView() override;

    // Not owned.
    PVPhotoScrubberViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(PVPhotoScrubberViewDataSource* dataSource) { dataSource_ = dataSource; }
    PVPhotoScrubberViewDelegate* delegate() const { return delegate_; }
    void setDelegate(PVPhotoScrubberViewDelegate* delegate) { delegate_ = delegate; }

    int selectedPhotoIndex() const { return selectedPhotoIndex_; }
    void setSelectedPhotoIndex(int index) { setSelectedPhotoIndex(index, false); }
    void setSelectedPhotoIndex(int index, bool animated);
    int numberOfPhotos() const { return numberOfPhotos_; }
    double numberOfVisiblePhotos() const { return numberOfVisiblePhotos_; }

    // A thumbnail arrived: the strip and the selection show it where they show that photo.
    void didLoadThumbnail(std::shared_ptr<const pf::ui::Image> image, int photoIndex);
    void reloadData();

    // Sizes for the current bounds.
    pf::Size photoSize() const;
    pf::Size selectionSize() const;
    double horizontalMargins() const;
    double maxContentWidth() const;
    int numberOfVisiblePhotosForWidth() const;
    // The photo that strip position `position` shows: ceil(position x photos / visible).
    int photoIndexAtScrubberIndex(int position) const;
    pf::Rect frameForThumbAtIndex(int position) const;
    pf::Rect frameForSelectionAtIndex(int photoIndex) const;
    // The photo a touch at `x` (container coordinates) picks.
    int photoIndexAtContainerX(double x) const;

    pf::ui::View& containerView() const { return *containerView_; }
    pf::ui::ImageView& selectionView() const { return *selectionView_; }
    const std::vector<std::shared_ptr<pf::ui::ImageView>>& visiblePhotoViews() const {
        return visiblePhotoViews_;
    }

    void layoutSubviews() override;
    void touchesBegan(const pf::ui::TouchSet& touches, const pf::ui::Event& event) override;
    void touchesMoved(const pf::ui::TouchSet& touches, const pf::ui::Event& event) override;

  private:
    void updateVisiblePhotos();
    void updateSelectionWithTouches(const pf::ui::TouchSet& touches);
    std::shared_ptr<pf::ui::ImageView> dequeueThumbnailView();

    std::shared_ptr<pf::ui::View> containerView_;
    std::shared_ptr<pf::ui::ImageView> selectionView_;
    std::vector<std::shared_ptr<pf::ui::ImageView>> visiblePhotoViews_;
    std::vector<std::shared_ptr<pf::ui::ImageView>> recycledPhotoViews_;
    int selectedPhotoIndex_ = -1;
    int numberOfPhotos_ = 0;
    double numberOfVisiblePhotos_ = 0;
    pf::ui::WeakDelegate<PVPhotoScrubberViewDataSource> dataSource_;
    pf::ui::WeakDelegate<PVPhotoScrubberViewDelegate> delegate_;
};
