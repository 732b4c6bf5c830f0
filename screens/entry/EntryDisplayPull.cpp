// The reading view's scrolling: the photo's parallax and pulling past either end of the text
// for the neighbouring entries.
#include <cmath>
#include <numbers>

#include "app/shell/SoundsManager.h"
#include "platform/ui/AffineTransform.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "screens/entry/EntryDisplayController.h"

namespace {

double prevArrowRestY() {
    return pf::ui::Device::isPad() ? 41 : 36;
}
double nextArrowRestY() {
    return pf::ui::Device::isPad() ? 0 : 5;
}

// y is the arrow's top edge. The arrow is placed by its centre and measured by its bounds, since a
// rotation in its transform changes neither. A width of 375 gives 375 / 2 - 70 = 117.5, floored to
// 117 for the centre's x.
void placeArrow(pf::ui::ImageView& arrow, double width, double y) {
    const pf::Size size = pf::Size{arrow.bounds().width, arrow.bounds().height};
    arrow.setCenter({std::floor(width / 2 - 70), y + size.height / 2});
}

}  // namespace

// The pose is absolute, not added to the present one, so asking twice for the same pose leaves the
// arrow as it is.
void EntryDisplayController::turnArrow(pf::ui::ImageView& arrow, bool halfTurn) {
    pf::ui::Animation::animate(0.2, 0, pf::ui::kAnimationOptionCurveLinear, [&arrow, halfTurn] {
        arrow.setTransform(halfTurn ? pf::ui::AffineTransform::rotation(std::numbers::pi)
                                    : pf::ui::AffineTransform::identity());
    });
}

// Puts both hints back to rest: invisible, arrows unshifted, pullNextView_ at its starting y. The
// two reached flags stay as they are, because scrollViewDidEndDragging calls this first and reads
// them afterwards.
void EntryDisplayController::resetPullText() {
    // This one check stands for all the pull views, which are used below without checks of their
    // own.
    if (!pullPrevText_) {
        return;
    }
    const double width = view().bounds().width;
    pullPrevText_->setText(prevEntryAvailable_ ? "Pull for Previous" : "");
    pullNextText_->setText(nextEntryAvailable_ ? "Pull for Next" : "");
    pullPrevArrow_->setHidden(!prevEntryAvailable_);
    pullNextArrow_->setHidden(!nextEntryAvailable_);
    pullPrevText_->setAlpha(0);
    pullNextText_->setAlpha(0);
    pullPrevArrow_->setAlpha(0);
    pullNextArrow_->setAlpha(0);
    // At rest the previous arrow is half turned and the next arrow is not; crossing the threshold
    // swaps each to the other pose.
    pullPrevArrow_->setTransform(pf::ui::AffineTransform::rotation(std::numbers::pi));
    placeArrow(*pullPrevArrow_, width, prevArrowRestY());
    pullNextArrow_->setTransform(pf::ui::AffineTransform::identity());
    placeArrow(*pullNextArrow_, width, nextArrowRestY());
    pf::Rect next = pullNextView_->frame();
    next.y = pullNextViewStartY_;
    pullNextView_->setFrame(next);
}

void EntryDisplayController::scrollViewWillBeginDragging(pf::ui::ScrollView&) {
    scrollDragging_ = true;
    // Each drag starts with neither end reached, so a flag left from the drag before cannot change
    // the entry.
    scrollPrevReached_ = false;
    scrollNextReached_ = false;
}

void EntryDisplayController::scrollViewDidScroll(pf::ui::ScrollView& scrollView) {
    if (&scrollView != readScrollView_.get()) {
        return;
    }
    followScroll();
    // Movement outside a drag still reaches followScroll, but leaves the hints and the reached
    // flags alone.
    if (!scrollDragging_) {
        return;
    }
    const double y = scrollView.contentOffset().y;
    const double height = scrollView.bounds().height;
    const double content = scrollView.contentSize().height;
    const double distance = pullDistance();
    // The larger of content - height and metaOffset_. With height 600 and metaOffset_ 44, content
    // of 1000 gives 400, while a short text of 620 gives 44 instead of 20.
    const double bottomEdge = content > height + metaOffset_ ? content - height : metaOffset_;
    if (prevEntryAvailable_) {
        updatePullPrev(y, bottomEdge, distance);
    }
    if (nextEntryAvailable_) {
        updatePullNext(y, distance);
    }
}

void EntryDisplayController::updatePullPrev(double y, double bottomEdge, double distance) {
    const double width = view().bounds().width;
    const double threshold = bottomEdge + distance;
    if (y <= bottomEdge) {
        pullPrevText_->setAlpha(0);
        pullPrevArrow_->setAlpha(0);
        placeArrow(*pullPrevArrow_, width, prevArrowRestY());
        return;
    }
    // Fades in with the pull and stays full beyond the threshold. With a distance of 60, a pull of
    // 30 gives a share of 0.5, so alphas of 0.375 and 0.28.
    const double share = std::min(1.0, (y - bottomEdge) / distance);
    pullPrevText_->setAlpha(0.75 * share);
    pullPrevArrow_->setAlpha(0.56 * share);
    if (y <= threshold) {
        placeArrow(*pullPrevArrow_, width, prevArrowRestY());
        // Pulled past the threshold and then back: releasing now must not change the entry. The
        // flag makes the sound and the turn happen once per crossing, not on every scroll step.
        if (scrollPrevReached_) {
            SoundsManager::playDonePullEntry();
            scrollPrevReached_ = false;
            pullPrevText_->setText("Pull for Previous");
            turnArrow(*pullPrevArrow_, true);
        }
        return;
    }
    if (!scrollPrevReached_) {
        SoundsManager::playStartPullEntry();
        scrollPrevReached_ = true;
        pullPrevText_->setText("Release for Previous");
        turnArrow(*pullPrevArrow_, false);
    }
    // Beyond the threshold the arrow follows at half speed: 20 further moves it 10 down.
    placeArrow(*pullPrevArrow_, width, prevArrowRestY() + (y - threshold) * 0.5);
}

void EntryDisplayController::updatePullNext(double y, double distance) {
    const double width = view().bounds().width;
    const double top = metaOffset_;
    const double threshold = top - distance;
    pf::Rect next = pullNextView_->frame();
    if (y >= top) {
        pullNextText_->setAlpha(0);
        pullNextArrow_->setAlpha(0);
        placeArrow(*pullNextArrow_, width, nextArrowRestY());
        next.y = pullNextViewStartY_;
        pullNextView_->setFrame(next);
        return;
    }
    // The view's y grows by exactly the amount pulled above the top, counted from its fixed start
    // so that steps don't add up.
    next.y = pullNextViewStartY_ + (top - y);
    pullNextView_->setFrame(next);
    const double share = std::min(1.0, (top - y) / distance);
    pullNextText_->setAlpha(0.75 * share);
    pullNextArrow_->setAlpha(0.56 * share);
    if (y >= threshold) {
        placeArrow(*pullNextArrow_, width, nextArrowRestY());
        if (scrollNextReached_) {
            SoundsManager::playDonePullEntry();
            scrollNextReached_ = false;
            pullNextText_->setText("Pull for Next");
            turnArrow(*pullNextArrow_, false);
        }
        return;
    }
    if (!scrollNextReached_) {
        SoundsManager::playStartPullEntry();
        scrollNextReached_ = true;
        pullNextText_->setText("Release for Next");
        turnArrow(*pullNextArrow_, true);
    }
    // Here y is below the threshold, so the shift is negative: 20 further moves the arrow 10 up.
    placeArrow(*pullNextArrow_, width, nextArrowRestY() + (y - threshold) * 0.5);
}

void EntryDisplayController::scrollViewDidEndDragging(pf::ui::ScrollView& scrollView, bool) {
    if (&scrollView != readScrollView_.get()) {
        return;
    }
    resetPullText();
    // The release acts on the flags alone, not on the offset. Previous wins should both be set,
    // and without an owner nothing happens.
    const bool previous = scrollPrevReached_;
    const bool next = scrollNextReached_;
    scrollDragging_ = false;
    if (previous) {
        if (auto* owner = delegate.get()) {
            owner->goPreviousEntry();
        }
    } else if (next) {
        if (auto* owner = delegate.get()) {
            owner->goNextEntry();
        }
    }
}
