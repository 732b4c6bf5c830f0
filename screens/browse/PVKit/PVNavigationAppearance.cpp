#include "screens/browse/PVKit/PVNavigationAppearance.h"

#include <memory>
#include <vector>

#include "platform/ui/NavigationController.h"

PVNavigationAppearanceSnapshot::PVNavigationAppearanceSnapshot(
    pf::ui::NavigationController& controller)
    : statusBarStyle_(pf::ui::Device::statusBarStyle()),
      navBarStyle_(controller.navigationBar().barStyle()),
      navBarTranslucent_(controller.navigationBar().translucent) {}

void PVNavigationAppearanceSnapshot::restoreForNavigationController(
    pf::ui::NavigationController& controller, bool) const {
    // The status bar changes style at once here; there is nothing to animate.
    pf::ui::Device::setStatusBarStyle(statusBarStyle_);
    controller.navigationBar().setBarStyle(navBarStyle_);
    controller.navigationBar().translucent = navBarTranslucent_;
}

namespace {

// Exists only while a snapshot is kept.
std::unique_ptr<std::vector<PVNavigationAppearanceSnapshot>>& snapshots() {
    static std::unique_ptr<std::vector<PVNavigationAppearanceSnapshot>> kept;
    return kept;
}

}  // namespace

void PVNavigationAppearance::pushAppearanceForNavigationController(
    pf::ui::NavigationController& controller) {
    auto& kept = snapshots();
    if (!kept)
        kept = std::make_unique<std::vector<PVNavigationAppearanceSnapshot>>();
    kept->emplace_back(controller);
}

void PVNavigationAppearance::popAppearanceForNavigationController(
    pf::ui::NavigationController& controller, bool animated) {
    auto& kept = snapshots();
    if (!kept || kept->empty())
        return;
    // The oldest look is the one the viewers found before any of them changed the bars.
    PVNavigationAppearanceSnapshot oldest = kept->front();
    kept->erase(kept->begin());
    if (kept->empty())
        kept.reset();
    oldest.restoreForNavigationController(controller, animated);
}

size_t PVNavigationAppearance::count() {
    return snapshots() ? snapshots()->size() : 0;
}

void PVNavigationAppearance::clear() {
    snapshots().reset();
}
