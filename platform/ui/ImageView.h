// Image views: one image (or its highlighted variant) placed by the content mode, or a
// sequence of frames played on pf::Clock time.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace pf::ui {

class ImageView : public View {
  public:
    explicit ImageView(const Rect& frame = {});
    // Sized to the image.
    explicit ImageView(std::shared_ptr<const Image> image);
    ~ImageView() override;

    const std::shared_ptr<const Image>& image() const { return image_; }
    void setImage(std::shared_ptr<const Image> image);
    void setHighlightedImage(std::shared_ptr<const Image> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    void setAnimationImages(std::vector<std::shared_ptr<const Image>> images);
    const std::vector<std::shared_ptr<const Image>>& animationImages() const { return frames_; }
    // A whole cycle; 0 means 1/30 s per frame.
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
    // 0 repeats for ever.
    void setAnimationRepeatCount(int count) { repeatCount_ = count; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    // The frame shown now, by clock time since startAnimating.
    size_t currentFrameIndex() const;

    Size sizeThatFits(Size size) const override;
    void drawRect(const Rect& rect) override;

    // Values other modules attach under a key of their own; released when replaced or when
    // the view goes. nullptr removes.
    std::shared_ptr<void> associatedValue(const void* key) const;
    void setAssociatedValue(const void* key, std::shared_ptr<void> value);

  private:
    double cycle() const;
    std::shared_ptr<const Image> shownImage() const;
    std::shared_ptr<const Image> image_, highlightedImage_;
    bool highlighted_ = false;
    std::vector<std::shared_ptr<const Image>> frames_;
    double animationDuration_ = 0;
    int repeatCount_ = 0;
    double startTime_ = -1;
    std::shared_ptr<RunLoopTimer> timer_;
    std::map<const void*, std::shared_ptr<void>> associated_;
};

// Where an image of `size` goes in `bounds` for a content mode.
Rect placeContent(ContentMode mode, Size size, const Rect& bounds);

}  // namespace pf::ui
