// The tablet's split view: a master beside a detail in landscape; in portrait the master is
// hidden and its delegate gets a bar button item that opens it in a popover.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WeakDelegate.h"

namespace pf::ui {

class PopoverController;
class SplitViewController;

class SplitViewControllerDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~SplitViewControllerDelegate() = default;
    virtual void willHideViewController(SplitViewController&, ViewController& /*master*/,
                                        std::shared_ptr<BarButtonItem> /*item*/,
                                        PopoverController& /*popover*/) {}
    virtual void willShowViewController(SplitViewController&, ViewController& /*master*/,
                                        std::shared_ptr<BarButtonItem> /*item*/) {}
    // Default: hidden in portrait.
    virtual bool shouldHideViewController(SplitViewController&, ViewController&,
                                          InterfaceOrientation orientation);
};

class SplitViewController : public ViewController {
  public:
    static constexpr double kMasterWidth = 320;
    SplitViewController();
    ~SplitViewController() override;

    // Master at index 0, detail at index 1.
    std::vector<std::shared_ptr<ViewController>> viewControllers() const;
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
    WeakDelegate<SplitViewControllerDelegate> delegate;  // not owned
    bool presentsWithGesture = true;

    bool isMasterHidden() const { return masterHidden_; }
    // The item the delegate was given while the master is hidden.
    const std::shared_ptr<BarButtonItem>& masterBarButtonItem() const { return barItem_; }
    PopoverController& masterPopover() { return *popover_; }

    void loadView() override;
    std::vector<ViewController*> visibleChildren() const override;
    void layoutChildren() override;
    void viewWillAppear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation o,
                                                   double duration) override;

  private:
    void updateMasterVisibility(InterfaceOrientation o);
    std::shared_ptr<ViewController> master_, detail_;
    bool masterHidden_ = false;
    bool decided_ = false;
    std::shared_ptr<BarButtonItem> barItem_;
    std::unique_ptr<PopoverController> popover_;
};

}  // namespace pf::ui
