// The header that hides above the first row of an entry list. Pulled down with Dropbox sync it
// arms past 52 points and, released there, starts a sync and stays in view, "Syncing...", until
// the engine reports that it has stopped; with iCloud it shows the animated cloud; without
// sync it says so. The list forwards its table's drags here.
#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/DateFormatter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace pf {
class NotificationObserver;
struct Notification;
}  // namespace pf

class PullToSyncHeader : public std::enable_shared_from_this<PullToSyncHeader> {
  public:
    // The header's height, and how far a pull must go to arm it.
    static constexpr double kHeight = 52;
    // The inset that keeps the header in view while its sync runs.
    static constexpr double kLoadingInset = 42;
    static constexpr double kInsetAnimationDuration = 0.3;
    static constexpr double kCloudAnimationDuration = 1.4;
    static constexpr const char* kPullText = "Pull to Sync";
    static constexpr const char* kReleaseText = "Release to Sync";
    static constexpr const char* kSyncingText = "Syncing...";
    static constexpr const char* kCloudText = "iCloud Enabled";
    static constexpr const char* kDisabledText = "Sync Disabled";

    // For `table`, which shows the header's view; the header follows the sync engines'
    // updates until it goes.
    static std::shared_ptr<PullToSyncHeader> make(pf::ui::ScrollView& table);
    explicit PullToSyncHeader(pf::ui::ScrollView& table);
    ~PullToSyncHeader();
    PullToSyncHeader(const PullToSyncHeader&) = delete;
    PullToSyncHeader& operator=(const PullToSyncHeader&) = delete;

    const std::shared_ptr<pf::ui::View>& view() const { return refreshHeaderView_; }
    pf::ui::Label& refreshLabel() const { return *refreshLabel_; }
    pf::ui::Label& syncLabel() const { return *syncLabel_; }
    pf::ui::ImageView& refreshIcon() const { return *refreshIcon_; }

    bool isDragging() const { return isDragging_; }
    bool isLoading() const { return isLoading_; }
    bool syncBoundReached() const { return syncBoundReached_; }
    bool dbLinked() const { return dbLinked_; }
    bool cloudLinked() const { return cloudLinked_; }
    double startIconY() const { return startIconY_; }

    // Called when a drag starts that no sync of this header holds: the list closes its
    // revealed row.
    std::function<void()> closeRevealedCell;

    // Each time the list will appear: the labels and icon of the sync in use.
    void setUpForSyncInUse();
    // "Last sync: ..." with the Dropbox engine's last sync, or "Never".
    void updateLastSyncTime();
    // The one formatter of the last-sync line: medium date, short time.
    static const pf::DateFormatter& lastSyncDateFormatter();

    // The table's drags.
    void scrollViewWillBeginDragging();
    void scrollViewDidScroll();
    void scrollViewDidEndDragging();

    void startLoading();
    void stopLoading();
    void refresh();
    void resetTableInset();
    void syncUpdateNotification(const pf::Notification& notification);

  private:
    double offsetY() const;
    void setTopInset(double top);

    std::weak_ptr<pf::ui::View> table_;
    std::shared_ptr<pf::ui::View> refreshHeaderView_;
    std::shared_ptr<pf::ui::Label> refreshLabel_;
    std::shared_ptr<pf::ui::Label> syncLabel_;
    std::shared_ptr<pf::ui::ImageView> refreshIcon_;
    std::shared_ptr<pf::NotificationObserver> syncObserver_;
    bool isDragging_ = false;
    bool isLoading_ = false;
    bool syncBoundReached_ = false;
    bool dbLinked_ = false;
    bool cloudLinked_ = false;
    double startIconY_ = 7;
    // Where the last drag started (kept, as the list always has).
    double startContentOffset_ = 0, lastContentOffset_ = 0;
};
