// The page-view proxy: forwards each delegate message, counts shown screens and selected tabs.
#include "kits/analytics/TallyPageViewDelegate.h"

#include <mutex>

#include "kits/analytics/TallySession.h"
#include "kits/analytics/TallyUtil.h"

using pf::ui::NavigationController;
using pf::ui::ViewController;

namespace {

// Puts a proxy between a controller and its delegate so that page views can be counted without the
// delegate noticing. Each message runs inside a guard, goes first to the replaced delegate if
// there was one, and then, for a shown screen or a selected tab, counts on the session. The
// proxies are kept in a process-wide list behind a mutex, since the controllers store only raw
// pointers to them.
std::mutex& proxiesMutex() {
    static std::mutex mutex;
    return mutex;
}

// The controllers do not own their delegates, so the proxies live here.
std::vector<std::shared_ptr<TallyPageViewDelegate>>& proxies() {
    static std::vector<std::shared_ptr<TallyPageViewDelegate>> list;
    return list;
}

// Runs one forwarded message; no exception leaves the proxy.
template <typename Body>
void guarded(Body&& body) {
    // The exception goes to the kit's handler and the caller carries on, so whatever the body had
    // not yet done is skipped.
    try {
        body();
    } catch (...) {
        TallyUtil::handleException(std::current_exception());
    }
}

// Gives pointers of unrelated types one common type, which both the %p format and the conditional
// expression in the constructor's log call need.
const void* id(const void* object) {
    return object;
}

}  // namespace

std::shared_ptr<TallyPageViewDelegate> TallyPageViewDelegate::createDelegateOnTarget(
    ViewController* controller) {
    auto* navigation = dynamic_cast<NavigationController*>(controller);
    // A cross-cast: the tab-bar protocol is not derived from ViewController, so this succeeds only
    // for an object that is both. A null controller fails both casts and gives nullptr.
    auto* tabBar = dynamic_cast<TallyTabBarControlling*>(controller);
    if (!navigation && !tabBar) {
        return nullptr;
    }
    // The old delegates must be read before the proxy is installed; read afterwards, they would be
    // the proxy itself, and each message would forward to itself without end.
    std::shared_ptr<TallyPageViewDelegate> proxy = std::make_shared<TallyPageViewDelegate>(
        TallySession::currentSession(), navigation ? navigation->delegate() : nullptr,
        tabBar ? tabBar->tabBarDelegate() : nullptr);
    if (navigation) {
        navigation->setDelegate(proxy.get());
    }
    if (tabBar) {
        tabBar->setTabBarDelegate(proxy.get());
    }
    // Until the list takes its reference, the local `proxy` keeps the object alive for the
    // controller's raw pointer.
    std::lock_guard lock(proxiesMutex());
    proxies().push_back(proxy);
    return proxy;
}

void TallyPageViewDelegate::removeAllDelegates() {
    // Swapped out under the lock but destroyed after it is released, as it is declared first; the
    // proxies' destructors therefore run without the mutex held.
    std::vector<std::shared_ptr<TallyPageViewDelegate>> old;
    std::lock_guard lock(proxiesMutex());
    old.swap(proxies());
}

// Both delegates are kept as unowned raw pointers and may be null; a non-null one must stay alive
// as long as messages can reach the proxy.
TallyPageViewDelegate::TallyPageViewDelegate(
    std::shared_ptr<TallySession> session, pf::ui::NavigationControllerDelegate* navigationDelegate,
    TallyTabBarControllerDelegate* tabBarDelegate)
    : session_(std::move(session)), navigation_(navigationDelegate), tabBar_(tabBarDelegate) {
    TallyUtil::log("Tally: TallyPageViewDelegate session[%p] delegate[%p] created",
                   id(session_.get()), navigation_ ? id(navigation_) : id(tabBar_));
}

// Without a session nothing is counted. The session decides whether the call really raises the
// count.
void TallyPageViewDelegate::countPageView() {
    if (session_) {
        session_->maybeIncrementPageView();
        TallyUtil::log("Tally: pageViewCount[%d]", session_->pageViewCount());
    }
}

// Forwards only: the count waits for didShowViewController, so a screen is not counted twice.
void TallyPageViewDelegate::willShowViewController(NavigationController& nav, ViewController& c,
                                                   bool animated) {
    guarded([&] {
        TallyUtil::log("Tally: TallyPageViewDelegate [%p] [%p] [%d]", id(&nav), id(&c), animated);
        if (navigation_) {
            navigation_->willShowViewController(nav, c, animated);
        }
    });
}

void TallyPageViewDelegate::didShowViewController(NavigationController& nav, ViewController& c,
                                                  bool animated) {
    guarded([&] {
        TallyUtil::log("Tally: TallyPageViewDelegate [%p]", id(&nav));
        if (navigation_) {
            navigation_->didShowViewController(nav, c, animated);
        }
        TallyUtil::log("Tally: Navigation View [%p]", id(&nav));
        // Comes after the forwarding inside the same guard, so an exception from the replaced
        // delegate also skips the count.
        countPageView();
    });
}

bool TallyPageViewDelegate::shouldSelectViewController(ViewController& tabBar, ViewController& c) {
    // Selection stays allowed when there is no replaced delegate or when it throws before
    // answering.
    bool answer = true;
    guarded([&] {
        TallyUtil::log("Tally: TallyPageViewDelegate [%p] [%p]", id(&tabBar), id(&c));
        if (tabBar_) {
            answer = tabBar_->shouldSelectViewController(tabBar, c);
        }
    });
    return answer;
}

void TallyPageViewDelegate::didSelectViewController(ViewController& tabBar, ViewController& c) {
    guarded([&] {
        TallyUtil::log("Tally: TallyPageViewDelegate [%p] [%p]", id(&tabBar), id(&c));
        if (tabBar_) {
            tabBar_->didSelectViewController(tabBar, c);
        }
        countPageView();
    });
}

// The three customizing messages are passed on with their arguments unchanged and never count a
// page view.
void TallyPageViewDelegate::willBeginCustomizingViewControllers(ViewController& tabBar,
                                                                const Controllers& controllers) {
    guarded([&] {
        TallyUtil::log("Tally: TallyPageViewDelegate [%p] [%zu]", id(&tabBar), controllers.size());
        if (tabBar_) {
            tabBar_->willBeginCustomizingViewControllers(tabBar, controllers);
        }
    });
}

void TallyPageViewDelegate::willEndCustomizingViewControllers(ViewController& tabBar,
                                                              const Controllers& controllers,
                                                              bool changed) {
    guarded([&] {
        TallyUtil::log("Tally: TallyPageViewDelegate [%p] [%zu] [%d]", id(&tabBar),
                       controllers.size(), changed);
        if (tabBar_) {
            tabBar_->willEndCustomizingViewControllers(tabBar, controllers, changed);
        }
    });
}

void TallyPageViewDelegate::didEndCustomizingViewControllers(ViewController& tabBar,
                                                             const Controllers& controllers,
                                                             bool changed) {
    guarded([&] {
        TallyUtil::log("Tally: TallyPageViewDelegate [%p] [%zu] [%d]", id(&tabBar),
                       controllers.size(), changed);
        if (tabBar_) {
            tabBar_->didEndCustomizingViewControllers(tabBar, controllers, changed);
        }
    });
}
