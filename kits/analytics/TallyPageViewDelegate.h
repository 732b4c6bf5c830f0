// TallyPageViewDelegate: a delegate put in front of a navigation or tab-bar controller's own
// delegate. It passes every message on to the delegate it replaced and counts a page view on
// its session whenever a screen has been shown or a tab selected.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/NavigationController.h"

class TallySession;

// The tab-bar controller's delegate messages; all optional. The interface layer has no
// tab-bar controller, so this is the protocol alone.
class TallyTabBarControllerDelegate {
  public:
    using Controllers = std::vector<pf::ui::ViewController*>;
    virtual ~TallyTabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(pf::ui::ViewController& /*tabBar*/,
                                            pf::ui::ViewController& /*controller*/) {
        return true;
    }
    virtual void didSelectViewController(pf::ui::ViewController&, pf::ui::ViewController&) {}
    virtual void willBeginCustomizingViewControllers(pf::ui::ViewController&, const Controllers&) {}
    virtual void willEndCustomizingViewControllers(pf::ui::ViewController&, const Controllers&,
                                                   bool /*changed*/) {}
    virtual void didEndCustomizingViewControllers(pf::ui::ViewController&, const Controllers&,
                                                  bool /*changed*/) {}
};

// What a tab-bar controller offers: its replaceable delegate (not owned).
class TallyTabBarControlling {
  public:
    virtual ~TallyTabBarControlling() = default;
    virtual TallyTabBarControllerDelegate* tabBarDelegate() const = 0;
    virtual void setTabBarDelegate(TallyTabBarControllerDelegate* delegate) = 0;
};

class TallyPageViewDelegate : public pf::ui::NavigationControllerDelegate,
                              public TallyTabBarControllerDelegate {
  public:
    // For a navigation controller or a tab-bar controller: a proxy on the current session in
    // front of the controller's delegate, kept for the rest of the process. nullptr (and the
    // controller left alone) for any other controller.
    static std::shared_ptr<TallyPageViewDelegate> createDelegateOnTarget(
        pf::ui::ViewController* controller);
    // Forgets the proxies made so far (a new process would start without them).
    static void removeAllDelegates();

    TallyPageViewDelegate(std::shared_ptr<TallySession> session,
                          pf::ui::NavigationControllerDelegate* navigationDelegate,
                          TallyTabBarControllerDelegate* tabBarDelegate);

    const std::shared_ptr<TallySession>& session() const { return session_; }
    void setSession(std::shared_ptr<TallySession> session) { session_ = std::move(session); }
    pf::ui::NavigationControllerDelegate* navigationDelegate() const { return navigation_; }
    TallyTabBarControllerDelegate* tabBarDelegate() const { return tabBar_; }

    void willShowViewController(pf::ui::NavigationController& nav, pf::ui::ViewController& c,
                                bool animated) override;
    void didShowViewController(pf::ui::NavigationController& nav, pf::ui::ViewController& c,
                               bool animated) override;
    bool shouldSelectViewController(pf::ui::ViewController& tabBar,
                                    pf::ui::ViewController& c) override;
    void didSelectViewController(pf::ui::ViewController& tabBar,
                                 pf::ui::ViewController& c) override;
    void willBeginCustomizingViewControllers(pf::ui::ViewController& tabBar,
                                             const Controllers& controllers) override;
    void willEndCustomizingViewControllers(pf::ui::ViewController& tabBar,
                                           const Controllers& controllers, bool changed) override;
    void didEndCustomizingViewControllers(pf::ui::ViewController& tabBar,
                                          const Controllers& controllers, bool changed) override;

  private:
    void countPageView();

    std::shared_ptr<TallySession> session_;
    pf::ui::NavigationControllerDelegate* navigation_;
    TallyTabBarControllerDelegate* tabBar_;
};
