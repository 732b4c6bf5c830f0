// WelcomeViewController: the welcome slides shown after a new install or a new major version.
// Four slides side by side in a paging scroll view, one empty page after them: a tap on a
// slide's right half or a drag onto the empty page ends them, once, in the action its
// presenter hands it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"
#include "widgets/DotPageControl.h"
#include "widgets/TouchScrollView.h"

class WelcomeViewController : public pf::ui::ViewController, public TouchScrollDelegate {
  public:
    static constexpr double kSlideInDuration = 0.6;
    static constexpr double kPhoneMargin = 16;
    static constexpr double kPhoneBottom = 41;  // the page control's strip under the slides

    // The phone's or the tablet's slide images, in order.
    static std::vector<std::string> slideImageNames();

    // With `willSlide` the slides come in from the right when they appear.
    explicit WelcomeViewController(bool willSlide);
    ~WelcomeViewController() override;

    // Run once the slides are finished and dismissed.
    void setFinishAction(std::function<void()> action) { finishAction_ = std::move(action); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;

    void updateFrames();
    void prevPage();
    void nextPage();
    void changePage();
    // Ends the slides; only the first call acts.
    void finished();
    bool isFinished() const { return finished_; }

    // The page the content offset shows, counting the empty page after the slides.
    static int pageForOffset(double offsetX, double width);

    void scrollViewDidScroll(pf::ui::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(pf::ui::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(pf::ui::ScrollView& scrollView) override;
    void singleTapOnScrollView(pf::Point point) override;

    TouchScrollView& scrollView() const { return *scrollView_; }
    DotPageControl& pageControl() const { return *pageControl_; }
    const std::vector<std::shared_ptr<pf::ui::View>>& pageSlides() const { return pageSlides_; }

  private:
    std::shared_ptr<TouchScrollView> scrollView_;
    std::shared_ptr<DotPageControl> pageControl_;
    std::vector<std::shared_ptr<pf::ui::View>> pageSlides_;
    bool pageControlBeingUsed_ = false;
    bool willSlide_ = false;
    bool finished_ = false;
    double laidOutWidth_ = 0;
    std::function<void()> finishAction_;
};
