// The welcome slides: layout, paging, taps, drags, the slide-in and the single finish.
#include "app/shell/WelcomeViewController.h"

#include <algorithm>
#include <cmath>

#include "app/shell/SoundsManager.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

using namespace pf::ui;
using pf::Rect;

namespace {

// The root view asks its controller to lay the slides out again whenever it is laid out.
class WelcomeView : public View {
  public:
    WelcomeView(const Rect& frame, std::function<void()> layout)
        : View(frame), layout_(std::move(layout)) {}
    void layoutSubviews() override { layout_(); }

  private:
    std::function<void()> layout_;
};

// A slide's artwork, drawn at the pixels it lands on: at two device pixels to a point (a
// desktop at 200 %) its words are drawn at two, as all other text is, not at one and stretched.
class SlideImageView : public ImageView {
  public:
    explicit SlideImageView(std::string name)
        : ImageView(Image::imageNamed(name)), name_(std::move(name)) {}

    void drawRect(const Rect& rect) override {
        GraphicsContext* context = currentContext();
        double pixels = 1;
        if (context) {
            AffineTransform m = context->getCTM();
            // Whole steps, so that a moving transform does not draw the artwork again and again.
            pixels = std::clamp(std::ceil(std::hypot(m.a, m.b) - 0.01), 1.0, kMostPixels);
        }
        if (!context || !image() || pixels <= image()->scale()) {
            ImageView::drawRect(rect);
            return;
        }
        if (sharpPixels_ != pixels) {
            sharp_ = Image::imageNamedAtScale(name_, pixels);
            sharpPixels_ = pixels;
        }
        if (!sharp_) {
            ImageView::drawRect(rect);
            return;
        }
        sharp_->drawInRect(*context, placeContent(contentMode(), sharp_->size(), bounds()));
    }

  private:
    static constexpr double kMostPixels = 4;
    std::string name_;
    // The artwork for the pixels last drawn at, when they were more than the screen's.
    std::shared_ptr<Image> sharp_;
    double sharpPixels_ = 0;
};

}  // namespace

std::vector<std::string> WelcomeViewController::slideImageNames() {
    if (Device::isPad()) {
        return {"welcome-version-ipad.jpg", "welcome-search-ipad.jpg", "welcome-tags-ipad.jpg",
                "welcome-enjoy-ipad.jpg"};
    }
    return {"welcome-version.jpg", "welcome-search.jpg", "welcome-tags.jpg", "welcome-enjoy.jpg"};
}

WelcomeViewController::WelcomeViewController(bool willSlide) : willSlide_(willSlide) {}

WelcomeViewController::~WelcomeViewController() {
    if (scrollView_) {
        scrollView_->setDelegate(nullptr);
    }
}

void WelcomeViewController::loadView() {
    // What the interface files hold: a full-size paging scroll view and, over its foot, the
    // page control.
    Rect frame = presentedFrame();
    Rect bounds{0, 0, frame.width, frame.height};
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto root = std::make_shared<WelcomeView>(frame, [weak] {
        if (auto self = weak.lock()) {
            static_cast<WelcomeViewController*>(self.get())->updateFrames();
        }
    });
    root->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    scrollView_ = std::make_shared<TouchScrollView>(bounds);
    scrollView_->pagingEnabled = true;
    scrollView_->showsHorizontalScrollIndicator = false;
    scrollView_->showsVerticalScrollIndicator = false;
    scrollView_->scrollsToTop = false;
    scrollView_->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    root->addSubview(scrollView_);
    double strip = Device::isPad() ? 36 : 24;
    double foot = Device::isPad() ? 0 : 5;
    pageControl_ =
        std::make_shared<DotPageControl>(Rect{0, frame.height - strip - foot, frame.width, strip});
    pageControl_->setAutoresizingMask(kFlexibleWidth | kFlexibleTopMargin);
    // The default dots, lit for the dark slides: the current one white, the others dimmed.
    pageControl_->coreSelectedColor = Color::white(1);
    pageControl_->strokeSelectedColor = Color::white(1);
    pageControl_->coreNormalColor = Color::white(0.45);
    pageControl_->strokeNormalColor = Color::white(0.45);
    pageControl_->addTarget(
        this, [this](Control&, unsigned) { changePage(); }, kControlEventValueChanged);
    root->addSubview(pageControl_);
    setView(root);
}

void WelcomeViewController::viewDidLoad() {
    view().setBackgroundColor(Color::black());
    view().setOpaque(true);
    scrollView_->setDelegate(this);
    Rect frame = scrollView_->frame();
    if (willSlide_) {
        frame.x += frame.width;  // waits off screen, on the right
        scrollView_->setFrame(frame);
    }
    std::vector<std::shared_ptr<View>> slides;
    for (const auto& name : slideImageNames()) {
        auto container = std::make_shared<View>(frame);
        auto image = std::make_shared<SlideImageView>(name);
        image->setContentMode(ContentMode::Center);
        image->setClipsToBounds(true);
        container->addSubview(image);
        scrollView_->addSubview(container);
        slides.push_back(container);
    }
    pageSlides_ = std::move(slides);
    updateFrames();
    pageControl_->setCurrentPage(0);
}

void WelcomeViewController::updateFrames() {
    if (!scrollView_) {
        return;
    }
    Rect frame = scrollView_->frame();
    double w = frame.width, h = frame.height;
    bool pad = Device::isPad();
    double m = pad ? 0 : kPhoneMargin;
    for (size_t i = 0; i < pageSlides_.size(); ++i) {
        View& slide = *pageSlides_[i];
        slide.setCornerRadius(5);
        slide.setClipsToBounds(true);
        Rect box{m + w * double(i), m, w - 2 * m, pad ? h : h - kPhoneBottom};
        slide.setFrame(box);
        if (!slide.subviews().empty()) {
            slide.subviews().front()->setFrame({0, 0, box.width, box.height});
        }
    }
    scrollView_->setContentSize({w * double(pageSlides_.size() + 1), h});
    pageControl_->setNumberOfPages(int(pageSlides_.size()));
    // A turn to another width keeps the page shown.
    if (laidOutWidth_ > 0 && laidOutWidth_ != w) {
        bool wasUsing = pageControlBeingUsed_;
        pageControlBeingUsed_ = true;
        scrollView_->setContentOffset({w * pageControl_->currentPage(), 0});
        pageControlBeingUsed_ = wasUsing;
    }
    laidOutWidth_ = w;
}

void WelcomeViewController::viewWillAppear(bool) {
    updateFrames();
}

void WelcomeViewController::viewDidAppear(bool) {
    updateFrames();
    if (!willSlide_) {
        return;
    }
    Rect frame = scrollView_->frame();
    std::weak_ptr<View> scroll = scrollView_;
    Animation::animate(kSlideInDuration, 0, kAnimationOptionCurveEaseOut, [scroll, frame] {
        if (auto view = scroll.lock()) {
            view->setFrame({0, 0, frame.width, frame.height});
        }
    });
    SoundsManager::playSelectEntry();
}

unsigned WelcomeViewController::supportedInterfaceOrientations() {
    return Device::isPad() ? kOrientationMaskAll : kOrientationMaskPortrait;
}

bool WelcomeViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    return Device::isPad() || o == InterfaceOrientation::Portrait;
}

int WelcomeViewController::pageForOffset(double offsetX, double width) {
    return int(std::floor((offsetX - width / 2) / width)) + 1;
}

void WelcomeViewController::scrollViewDidScroll(ScrollView& scroll) {
    if (pageControlBeingUsed_) {
        return;
    }
    int page = pageForOffset(scroll.contentOffset().x, scroll.frame().width);
    if (page != pageControl_->currentPage() && page >= 0 && page < pageControl_->numberOfPages()) {
        SoundsManager::playSelectEntry();
        pageControl_->setCurrentPage(page);
    }
}

void WelcomeViewController::scrollViewWillBeginDragging(ScrollView&) {
    pageControlBeingUsed_ = false;
}

void WelcomeViewController::scrollViewDidEndDecelerating(ScrollView& scroll) {
    pageControlBeingUsed_ = false;
    int page = pageForOffset(scroll.contentOffset().x, scroll.frame().width);
    if (page >= pageControl_->numberOfPages()) {
        finished();
    }
}

void WelcomeViewController::singleTapOnScrollView(pf::Point point) {
    int x = int(point.x);
    int w = int(scrollView_->frame().width);
    if (w <= 0) {
        return;
    }
    if (x % w >= w / 2) {
        nextPage();
    } else {
        prevPage();
    }
}

void WelcomeViewController::prevPage() {
    if (pageControl_->currentPage() > 0) {
        pageControl_->setCurrentPage(pageControl_->currentPage() - 1);
        changePage();
    }
}

void WelcomeViewController::nextPage() {
    int next = pageControl_->currentPage() + 1;
    if (next == pageControl_->numberOfPages()) {
        finished();
        return;
    }
    pageControl_->setCurrentPage(next);
    changePage();
}

void WelcomeViewController::changePage() {
    SoundsManager::playSelectEntry();
    Rect frame = scrollView_->frame();
    scrollView_->scrollRectToVisible(
        {frame.width * pageControl_->currentPage(), 0, frame.width, frame.height}, true);
    pageControlBeingUsed_ = true;  // the animated scroll must not move the page control
}

void WelcomeViewController::finished() {
    // A tap on the last slide and the end of a drag can both get here.
    if (finished_) {
        return;
    }
    finished_ = true;
    SoundsManager::playCorrectPass();
    auto action = finishAction_;
    dismissViewController(true, [action] {
        if (action) {
            action();
        }
    });
}
