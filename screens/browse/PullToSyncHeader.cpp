/*
 * Turns the table's drags into a sync gesture and keeps the header's label, icon and table inset
 * in step with it. setUpForSyncInUse decides which engine counts, and the scroll callbacks act on
 * the flags it leaves, so it has to run before a pull can start a sync. A release far enough down
 * leads through startLoading to the Dropbox engine; the way back is the sync notification, which
 * ends in stopLoading. isDragging_ and isLoading_ divide the work: a drag begun during a sync is
 * not tracked as a pull.
 */
#include "screens/browse/PullToSyncHeader.h"

#include "VLCore/Sync/VLDropboxSync.h"
#include "VLCore/Sync/VLSync.h"
#include "VLCore/Sync/VLUbiquitySync.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

namespace {

constexpr double kWidth = 320;
constexpr double kDropboxIconY = -7;
constexpr double kOtherIconY = 7;

// Channels run from 0 to 255 and alpha from 0 to 1. Dividing by 255.0 keeps the fraction: 58
// becomes about 0.227, where integer division would give 0.
pf::ui::Color rgb(int r, int g, int b, double alpha = 1) {
    return pf::ui::Color::rgba(r / 255.0, g / 255.0, b / 255.0, alpha);
}

std::shared_ptr<pf::ui::Label> headerLabel(const pf::Rect& frame, const char* font, double size,
                                           pf::ui::Color color) {
    auto label = std::make_shared<pf::ui::Label>(frame);
    label->setFont(pf::ui::Font::fontWithName(font, size));
    label->setTextColor(color);
    label->setTextAlignment(pf::ui::TextAlignment::Center);
    label->setBackgroundColor(pf::ui::Color::clear());
    return label;
}

// The cloud's frames: up to the fifth, back down, then a rest on the first.
std::vector<std::shared_ptr<const pf::ui::Image>> cloudFrames() {
    std::vector<std::shared_ptr<const pf::ui::Image>> frames;
    for (int n : {1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 1, 1, 1, 1}) {
        char name[32];
        std::snprintf(name, sizeof name, "icloud-small-%02d.png", n);
        // A frame whose image can't be loaded is left out, so the list may be shorter than the
        // fourteen numbers, or empty, and then nothing animates. With all fourteen, 1.4 seconds
        // come to 0.1 a frame.
        if (auto image = pf::ui::Image::imageNamed(name)) {
            frames.push_back(std::move(image));
        }
    }
    return frames;
}

VorlinAppDelegate* shell() {
    return VorlinAppDelegate::shared();
}

// Null without an app delegate or without a Dropbox engine, so callers test the result before
// using it.
std::shared_ptr<VLDropboxSync> dropboxEngine() {
    return shell() ? shell()->dropboxSync() : nullptr;
}

}  // namespace

// The observer is added here and not in the constructor because a weak pointer to the header
// exists only once make_shared has returned. The callback holds it weakly: a strong one would keep
// the header alive through its own observer, and the destructor that removes the observer would
// never run.
std::shared_ptr<PullToSyncHeader> PullToSyncHeader::make(pf::ui::ScrollView& table) {
    auto header = std::make_shared<PullToSyncHeader>(table);
    std::weak_ptr<PullToSyncHeader> weak = header;
    header->syncObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        VLSyncUpdatedNotification, [weak](const pf::Notification& note) {
            if (auto self = weak.lock()) {
                self->syncUpdateNotification(note);
            }
        });
    return header;
}

// `table` must already be owned by a shared_ptr, since shared_from_this is called on it. It is
// kept weakly, so the header doesn't prolong its life. The view sits at y = -52, directly above
// the content, where only a pull brings it into sight.
PullToSyncHeader::PullToSyncHeader(pf::ui::ScrollView& table)
    : table_(std::static_pointer_cast<pf::ui::View>(table.shared_from_this())) {
    refreshHeaderView_ = std::make_shared<pf::ui::View>(pf::Rect{0, -kHeight, kWidth, kHeight});
    refreshHeaderView_->setBackgroundColor(pf::ui::Color::clear());
    refreshHeaderView_->setAutoresizingMask(pf::ui::kFlexibleLeftMargin |
                                            pf::ui::kFlexibleRightMargin);
    // Centred in the table, however wide it is.
    pf::Rect frame = refreshHeaderView_->frame();
    // A table 768 wide gives x = (768 - 320) / 2 = 224; the flexible margins set above keep it
    // centred when the width changes later.
    frame.x = (table.bounds().width - kWidth) / 2;
    refreshHeaderView_->setFrame(frame);

    refreshLabel_ = headerLabel({0, 22, kWidth, 30}, "HelveticaNeue-Bold", 14, rgb(58, 63, 74));
    refreshLabel_->setShadowColor(pf::ui::Color::rgba(1, 1, 1, 0.15));
    refreshLabel_->setShadowOffset({0, 0.5});
    syncLabel_ = headerLabel({0, 12, kWidth, 20}, "HelveticaNeue", 9, rgb(55, 62, 69));
    // The empty frame is a placeholder: setUpForSyncInUse sizes the icon from its image.
    refreshIcon_ = std::make_shared<pf::ui::ImageView>(pf::Rect{});
    refreshHeaderView_->addSubview(refreshLabel_);
    refreshHeaderView_->addSubview(syncLabel_);
    refreshHeaderView_->addSubview(refreshIcon_);
}

PullToSyncHeader::~PullToSyncHeader() {
    // Empty when the header was constructed directly and not through make.
    if (syncObserver_) {
        syncObserver_->remove();
    }
}

const pf::DateFormatter& PullToSyncHeader::lastSyncDateFormatter() {
    static const pf::DateFormatter formatter(pf::DateFormatter::Style::Medium,
                                             pf::DateFormatter::Style::Short);
    return formatter;
}

// At most one flag ends up true, and the ubiquity engine wins when both exist.
void PullToSyncHeader::setUpForSyncInUse() {
    dbLinked_ = false;
    cloudLinked_ = false;
    if (shell() && shell()->ubiquitySync()) {
        cloudLinked_ = true;
    } else if (dropboxEngine()) {
        dbLinked_ = true;
    }
    refreshIcon_->stopAnimating();
    // Cleared for every mode, because scrollViewDidScroll takes a non-empty list as its sign to
    // animate; cloud frames left from an earlier setup would otherwise play over another icon.
    refreshIcon_->setAnimationImages({});
    if (dbLinked_) {
        syncLabel_->setHidden(false);
        // A sync of this header still under way keeps its words.
        refreshLabel_->setText(isLoading_ ? kSyncingText : kPullText);
        refreshIcon_->setImage(pf::ui::Image::imageNamed("pull-icon-dropbox.png"));
        updateLastSyncTime();
    } else if (cloudLinked_) {
        syncLabel_->setHidden(true);
        refreshLabel_->setText(kCloudText);
        refreshIcon_->setImage(pf::ui::Image::imageNamed("icloud-small.png"));
        refreshIcon_->setAnimationImages(cloudFrames());
        refreshIcon_->setAnimationDuration(kCloudAnimationDuration);
    } else {
        syncLabel_->setHidden(true);
        refreshLabel_->setText(kDisabledText);
        refreshIcon_->setImage(pf::ui::Image::imageNamed("pull-icon-nosync.png"));
    }
    startIconY_ = dbLinked_ ? kDropboxIconY : kOtherIconY;
    // Without an image the icon shrinks to nothing. One 40 wide lands at x = 160 - 20 = 140.
    pf::Size size = refreshIcon_->image() ? refreshIcon_->image()->size() : pf::Size{};
    refreshIcon_->setFrame({kWidth / 2 - size.width / 2, startIconY_, size.width, size.height});
}

void PullToSyncHeader::updateLastSyncTime() {
    std::shared_ptr<VLDropboxSync> engine = dropboxEngine();
    std::optional<pf::Date> last = engine ? engine->lastSyncDate() : std::nullopt;
    std::string when = last ? lastSyncDateFormatter().string(*last) : "Never";
    syncLabel_->setText("Last sync: " + when);
}

// Negative while the table is pulled down. Once the table is gone this gives 0, which the
// callbacks treat as no pull.
double PullToSyncHeader::offsetY() const {
    auto table = std::static_pointer_cast<pf::ui::ScrollView>(table_.lock());
    return table ? table->contentOffset().y : 0;
}

void PullToSyncHeader::setTopInset(double top) {
    if (auto table = std::static_pointer_cast<pf::ui::ScrollView>(table_.lock())) {
        pf::ui::EdgeInsets inset = table->contentInset();
        inset.top = top;
        table->setContentInset(inset);
    }
}

void PullToSyncHeader::scrollViewWillBeginDragging() {
    startContentOffset_ = lastContentOffset_ = offsetY();
    if (isLoading_) {
        return;
    }
    isDragging_ = true;
    syncBoundReached_ = false;
    if (closeRevealedCell) {
        closeRevealedCell();
    }
}

// The offset drives three separate things: the label and sound of an armed pull, the inset during
// a sync, and the icon's look, the last for every kind of sync.
void PullToSyncHeader::scrollViewDidScroll() {
    const double y = offsetY();
    if (dbLinked_ && !isLoading_ && isDragging_ && y < 0) {
        if (y < -kHeight) {
            // The flag makes the sound play once per crossing, not on each scroll step; sliding
            // back to 52 or less clears it, so a second crossing sounds again.
            if (!syncBoundReached_) {
                syncBoundReached_ = true;
                SoundsManager::playSyncReady();
            }
            refreshLabel_->setText(kReleaseText);
        } else {
            syncBoundReached_ = false;
            refreshLabel_->setText(kPullText);
        }
    }
    if (dbLinked_ && isLoading_) {
        // Scrolled up, the header gives its room back; pulled further, it keeps at most 42.
        if (y > 0) {
            resetTableInset();
        } else if (y >= -kLoadingInset) {
            // The inset follows the offset, so y = -30 leaves 30. Past -42 it is not touched.
            setTopInset(-y);
        }
    }
    if (isDragging_ && y >= -kHeight && y < 0) {
        // Fades in with the pull: y = -26 gives an alpha of 0.5.
        refreshHeaderView_->setAlpha(y / -kHeight);
        pf::Rect frame = refreshIcon_->frame();
        frame.y = startIconY_;
        refreshIcon_->setFrame(frame);
    } else if (isDragging_ && y < -kHeight) {
        // Fully in, also when a quick pull skipped the last points before the threshold.
        refreshHeaderView_->setAlpha(1);
        pf::Rect frame = refreshIcon_->frame();
        // The icon rises within the header by half the extra pull, so on screen it moves down at
        // half the pull's rate. With Dropbox, y = -72 gives -7 + (-20 * 0.5) = -17.
        frame.y = startIconY_ + (y + kHeight) * 0.5;
        refreshIcon_->setFrame(frame);
    }
    if (y < 0 && !refreshIcon_->animationImages().empty() && !refreshIcon_->isAnimating()) {
        refreshIcon_->startAnimating();
    } else if (y > 0 && refreshIcon_->isAnimating()) {
        refreshIcon_->stopAnimating();
    }
}

void PullToSyncHeader::scrollViewDidEndDragging() {
    if (isLoading_) {
        return;
    }
    isDragging_ = false;
    if (dbLinked_ && offsetY() <= -kHeight) {
        SoundsManager::playSyncStart();
        startLoading();
    }
}

void PullToSyncHeader::startLoading() {
    // Set before refresh(), since syncUpdateNotification drops whatever arrives while this is
    // false.
    isLoading_ = true;
    pf::ui::Animation::animate(kInsetAnimationDuration, [this] {
        setTopInset(kLoadingInset);
        refreshLabel_->setText(kSyncingText);
    });
    refresh();
}

void PullToSyncHeader::refresh() {
    // A sync already under way is simply awaited: its end is this one's.
    std::shared_ptr<VLDropboxSync> engine = dropboxEngine();
    if (engine && !engine->isSyncing()) {
        engine->performSync();
    }
}

// Only a sync this header waits for gets the sound and the new date. A notification without the
// syncing value counts as stopped.
void PullToSyncHeader::syncUpdateNotification(const pf::Notification& notification) {
    const pf::Value& syncing = notification.userInfo[VLSyncIsSyncing];
    if (!isLoading_ || syncing.boolean().value_or(false)) {
        return;
    }
    SoundsManager::playSyncDone();
    stopLoading();
    updateLastSyncTime();
}

void PullToSyncHeader::stopLoading() {
    // Cleared before the animation, so a new pull can begin while the header still closes. The
    // label keeps its syncing words until the completion, which picks the text from the flags as
    // they stand then.
    isLoading_ = false;
    std::weak_ptr<PullToSyncHeader> weak = weak_from_this();
    pf::ui::Animation::animate(
        kInsetAnimationDuration, [this] { resetTableInset(); },
        [weak](bool) {
            // Unless a new sync of this header began meanwhile.
            auto self = weak.lock();
            if (self && !self->isLoading_) {
                self->refreshLabel_->setText(self->dbLinked_      ? kPullText
                                             : self->cloudLinked_ ? kCloudText
                                                                  : kDisabledText);
            }
        });
}

// Sets zero and restores no earlier value, so a top inset the table had before a sync is not
// brought back.
void PullToSyncHeader::resetTableInset() {
    setTopInset(0);
}
