// The status bar's and a navigation bar's looks, saved by a full-screen photo viewer before it
// darkens the bars and put back when it leaves.
#pragma once

#include <cstddef>

#include "platform/ui/Device.h"
#include "platform/ui/NavigationBar.h"

namespace pf::ui {
class NavigationController;
}

class PVNavigationAppearanceSnapshot {
  public:
    explicit PVNavigationAppearanceSnapshot(pf::ui::NavigationController& controller);
    void restoreForNavigationController(pf::ui::NavigationController& controller,
                                        bool animated) const;

    pf::ui::StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    pf::ui::BarStyle navBarStyle() const { return navBarStyle_; }
    bool navBarTranslucent() const { return navBarTranslucent_; }

  private:
    pf::ui::StatusBarStyle statusBarStyle_;
    pf::ui::BarStyle navBarStyle_;
    bool navBarTranslucent_;
};

// One process-wide stack of snapshots; main thread only.
class PVNavigationAppearance {
  public:
    static void pushAppearanceForNavigationController(pf::ui::NavigationController& controller);
    // Restores the oldest snapshot (the first pushed) and drops it; nothing when none is kept.
    static void popAppearanceForNavigationController(pf::ui::NavigationController& controller,
                                                     bool animated);
    static size_t count();
    static void clear();
};
