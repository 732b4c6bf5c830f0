// The home screen's header (figures, tap zones, icons), its layout while the menu scrolls,
// and the sync bar.
#include <algorithm>
#include <cstdio>

#include "VLCore/Sync/VLSync.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/PhotoPickerManager.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "screens/browse/VLHomeScreenViewController.h"
#include "screens/browse/WritingGraph.h"

using pf::ui::Color;
using pf::ui::Font;
using pf::ui::Image;
using pf::ui::ImageView;
using pf::ui::Label;

namespace {

// Lays out the header and the sync bar, turns taps on the header into a new photo or text entry,
// and moves the icons and logo as the menu scrolls. The build methods create the views that the
// later ones use without null checks, so they have to run first. A press tints its zone in
// startTapOnView, the tap's outcome goes through handleTouch, and resetIconsView restores the
// resting look. updateLoadingBar reads the current sync's counts and slides the bar in or out.
constexpr double kStripHeight = 46;
constexpr double kGraphWidth = 64;
constexpr double kGraphHeight = 17;
constexpr double kIconRestY = 123;
constexpr double kDividerRestY = 61;

// Light figures on the phone's dark menu, dark ones on the tablet's light master.
Color figureColor() {
    return pf::ui::Device::isPad() ? Color::rgba(68 / 255.0, 72 / 255.0, 75 / 255.0)
                                   : Color::whiteColor();
}
Color captionColor() {
    return pf::ui::Device::isPad() ? Color::rgba(120 / 255.0, 124 / 255.0, 127 / 255.0)
                                   : Color::rgba(145 / 255.0, 148 / 255.0, 150 / 255.0);
}

std::shared_ptr<Label> homeLabel(const pf::Rect& frame, const Font& font, const Color& color,
                                 pf::ui::TextAlignment alignment) {
    auto label = std::make_shared<Label>(frame);
    label->setBackgroundColor(Color::clear());
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    return label;
}

// The x is rounded down to a whole point: an icon 25 wide centred on 80 starts at 67, not 67.5.
// The y is left alone here, because positionBtns sets it from the scroll offset.
std::shared_ptr<ImageView> iconView(const char* name, const char* highlighted, double centreX) {
    auto icon = std::make_shared<ImageView>(Image::imageNamed(name));
    icon->setHighlightedImage(Image::imageNamed(highlighted));
    icon->sizeToFit();
    pf::Rect frame = icon->frame();
    frame.x = std::floor(centreX - frame.width / 2);
    icon->setFrame(frame);
    return icon;
}

// The width of a count as its label draws it.
double textWidth(const Label& label) {
    // Measured within the label's own bounds, so the caption placed next to the figure follows
    // what the label has room for.
    pf::Size bounds{label.bounds().width, label.bounds().height};
    return pf::ui::sizeWithFont(label.text(), label.font(), bounds, pf::ui::LineBreakMode::Clip)
        .width;
}

}  // namespace

// Subviews are added from back to front. The touch view takes the upper 124 - 46 = 78 points and
// the counts strip the rest, so a tap on the figures starts no entry.
void VLHomeScreenViewController::buildHeader(double width) {
    headerView_ = std::make_shared<pf::ui::View>(pf::Rect{0, 0, width, kHeaderHeight});
    headerView_->setAutoresizingMask(pf::ui::kFlexibleWidth);
    headerView_->setAutoresizesSubviews(true);
    headerView_->setBackgroundColor(Color::clear());
    const unsigned keepCentred = pf::ui::kFlexibleLeftMargin | pf::ui::kFlexibleRightMargin;

    // The two zones' surface lies under the icons, so that a press tints the whole zone.
    touchView_ = std::make_shared<TouchView>(pf::Rect{0, 0, width, kHeaderHeight - kStripHeight});
    touchView_->setAutoresizingMask(pf::ui::kFlexibleWidth);
    touchView_->setBackgroundColor(Color::clear());
    headerView_->addSubview(touchView_);

    graph_ = std::make_shared<WritingGraph>(
        pf::Rect{std::floor(width / 2 - kGraphWidth / 2), 6, kGraphWidth, kGraphHeight});
    graph_->setAutoresizingMask(keepCentred);
    // The graph lies over the touch view; with interaction on, it would take the touches meant for
    // the zone beneath. The icons below are switched off for the same reason.
    graph_->setUserInteractionEnabled(false);
    headerView_->addSubview(graph_);

    // Each icon sits in the middle of its half: at a width of 320 the camera is centred on 80, the
    // plus on 240 and the divider on 160.
    cameraIcon_ = iconView("home-icon-camera.png", "home-icon-camera-highlighted.png", width / 4);
    addIcon_ = iconView("home-icon-add.png", "home-icon-add-highlighted.png", width * 3 / 4);
    lineDivider_ = iconView("home-divider.png", "home-divider.png", width / 2);
    for (const auto& icon : {cameraIcon_, addIcon_, lineDivider_}) {
        icon->setAutoresizingMask(keepCentred);
        icon->setUserInteractionEnabled(false);
        headerView_->addSubview(icon);
    }

    // The nib's two buttons: the zones do their work now, so they stay hidden.
    addButton_ = std::make_shared<pf::ui::Button>(pf::Rect{width / 2, 0, width / 2, 44});
    settingsButton_ = std::make_shared<pf::ui::Button>(pf::Rect{0, 0, 44, 44});
    for (const auto& button : {addButton_, settingsButton_}) {
        button->setHidden(true);
        headerView_->addSubview(button);
    }
    // The closures can hold a bare this because the screen itself is registered as the target and
    // holds the buttons as members.
    addButton_->addTarget(
        this, [this](pf::ui::Control&, unsigned) { addEntry(); },
        pf::ui::kControlEventTouchUpInside);
    settingsButton_->addTarget(
        this, [this](pf::ui::Control&, unsigned) { settings(); },
        pf::ui::kControlEventTouchUpInside);

    buildCountsStrip(width);
}

void VLHomeScreenViewController::buildCountsStrip(double width) {
    const double top = kHeaderHeight - kStripHeight;
    auto strip = std::make_shared<pf::ui::View>(pf::Rect{0, top, width, kStripHeight});
    strip->setAutoresizingMask(pf::ui::kFlexibleWidth);
    strip->setAutoresizesSubviews(true);
    strip->setBackgroundColor(pf::ui::Device::isPad() ? Color::white(0, 0.04)
                                                      : Color::white(0, 0.18));
    headerView_->addSubview(strip);
    const char* captions[] = {"Entries", "Days", "This Week", "Today"};
    // Pointers to the members, in the same order as the captions, so that the loop can fill the
    // outlets. Changing one list without the other would put a count under the wrong caption.
    std::shared_ptr<Label>* figures[] = {&entriesCount_, &daysCount_, &thisWeekCount_,
                                         &todayCount_};
    const double column = width / 4;
    for (int i = 0; i < 4; ++i) {
        // Start and width are rounded down separately. A width of 375 gives cells 93 wide starting
        // at 0, 93, 187 and 281, so neighbours never overlap and at most a point is left between
        // them.
        pf::Rect cell{std::floor(column * i), 0, std::floor(column), kStripHeight};
        auto figure = homeLabel({cell.x, 5, cell.width, 22}, Font::boldSystemFontOfSize(19),
                                figureColor(), pf::ui::TextAlignment::Center);
        figure->setText("0");
        auto caption = homeLabel({cell.x, 27, cell.width, 13}, Font::systemFontOfSize(10),
                                 captionColor(), pf::ui::TextAlignment::Center);
        caption->setText(captions[i]);
        for (const auto& label : {figure, caption}) {
            label->setAutoresizingMask(pf::ui::kFlexibleLeftMargin | pf::ui::kFlexibleWidth |
                                       pf::ui::kFlexibleRightMargin);
            strip->addSubview(label);
        }
        *figures[i] = figure;
    }
}

void VLHomeScreenViewController::buildLoadingBar(double width) {
    const double h = kLoadingBarHeight;
    // Starts just above the top edge, at y = -30. updateLoadingBar takes y = 0 as the sign that
    // the bar is out, so the starting place must differ from it.
    loadingBarView_ = std::make_shared<pf::ui::View>(pf::Rect{0, -h, width, h});
    loadingBarView_->setAutoresizingMask(pf::ui::kFlexibleWidth);
    loadingBarView_->setAutoresizesSubviews(true);
    loadingBarView_->setClipsToBounds(true);
    loadingBarBg_ = std::make_shared<ImageView>(pf::Rect{0, 0, width, h});
    loadingBarBg_->setContentMode(pf::ui::ContentMode::ScaleToFill);
    loadingBarBg_->setAutoresizingMask(pf::ui::kFlexibleWidth);
    loadingBarView_->addSubview(loadingBarBg_);

    // Rounded down, and the right half is placed from the right edge: at 375 the halves are 187
    // wide and start at 0 and 188, which leaves the odd point in the middle.
    const double half = std::floor(width / 2);
    const Font countFont = Font::boldSystemFontOfSize(13);
    const Font titleFont = Font::systemFontOfSize(12);
    const Color text = Color::whiteColor();

    // Left half: the arrow, the count, the caption after it.
    downloadingView_ = std::make_shared<pf::ui::View>(pf::Rect{0, 0, half, h});
    downloadingView_->setAutoresizingMask(pf::ui::kFlexibleRightMargin);
    downloadingArrowView_ = std::make_shared<ImageView>(pf::Rect{10, 8, 12, 14});
    downloadingArrowView_->setImage(Image::imageNamed("loading-bar-arrow-down-01.png"));
    downloadingLabel_ =
        homeLabel({28, 0, half - 36, h}, countFont, text, pf::ui::TextAlignment::Left);
    // This x is provisional, the same as the count's; updateLoadingBar moves the caption behind
    // the digits once there is a number to measure.
    downTitleLabel_ = homeLabel({28, 0, 86, h}, titleFont, text, pf::ui::TextAlignment::Left);
    downTitleLabel_->setText("Downloading");
    for (const auto& part : std::initializer_list<std::shared_ptr<pf::ui::View>>{
             downloadingArrowView_, downloadingLabel_, downTitleLabel_}) {
        downloadingView_->addSubview(part);
    }

    // Right half, mirrored: the caption, the count right-aligned, the arrow.
    uploadingView_ = std::make_shared<pf::ui::View>(pf::Rect{width - half, 0, half, h});
    uploadingView_->setAutoresizingMask(pf::ui::kFlexibleLeftMargin);
    // Puts the 12-point arrow 10 points from the right edge, as its counterpart is from the left.
    // The count label ends at half - 28, 6 points before the arrow.
    uploadingArrowView_ = std::make_shared<ImageView>(pf::Rect{half - 22, 8, 12, 14});
    uploadingArrowView_->setImage(Image::imageNamed("loading-bar-arrow-up-01.png"));
    uploadingLabel_ =
        homeLabel({8, 0, half - 36, h}, countFont, text, pf::ui::TextAlignment::Right);
    upTitleLabel_ = homeLabel({8, 0, 70, h}, titleFont, text, pf::ui::TextAlignment::Right);
    upTitleLabel_->setText("Uploading");
    for (const auto& part : std::initializer_list<std::shared_ptr<pf::ui::View>>{
             uploadingArrowView_, uploadingLabel_, upTitleLabel_}) {
        uploadingView_->addSubview(part);
    }
    loadingBarView_->addSubview(downloadingView_);
    loadingBarView_->addSubview(uploadingView_);
}

// Works in whole points. At a width of 320, x = 159 is left and 160 is right, while 320 wraps
// round to 0 and counts as left. A width below one point is answered first, because the remainder
// would otherwise divide by zero.
bool VLHomeScreenViewController::isLeftZone(double x, double width) {
    const int w = int(width);
    if (w <= 0) {
        return true;
    }
    return int(x) % w < int(width * 0.5);
}

// TouchView calls this only for a touch with tap count one. The second and third taps of a quick
// series therefore don't clear touchActed_, and the whole series counts as one sequence.
void VLHomeScreenViewController::startTapOnView(pf::Point point) {
    // A new touch sequence: it may start one entry or photo sheet.
    touchActed_ = false;
    if (isLeftZone(point.x, touchView_->frame().width)) {
        touchView_->setBackgroundColor(Color::rgba(80 / 255.0, 92 / 255.0, 100 / 255.0));
        // Only the pressed zone's icon stays visible, highlighted on the tint. This lasts until
        // resetIconsView, which for a single tap comes after the 0.3 s delay.
        addIcon_->setHidden(true);
        cameraIcon_->setHidden(false);
        cameraIcon_->setHighlighted(true);
        SoundsManager::playTakePicture();
    } else {
        touchView_->setBackgroundColor(Color::rgba(82 / 255.0, 170 / 255.0, 192 / 255.0));
        cameraIcon_->setHidden(true);
        addIcon_->setHidden(false);
        addIcon_->setHighlighted(true);
        SoundsManager::playStartPullEntry();
    }
}

// Only the look is restored; touchActed_ stays as it is, and the next first tap clears it.
void VLHomeScreenViewController::cancelTapOnView(pf::Point) {
    resetIconsView();
}

void VLHomeScreenViewController::singleTapOnView(pf::Point point) {
    handleTouch(point);
}

void VLHomeScreenViewController::doubleTapOnView(pf::Point point) {
    handleTouch(point);
}

// In a quick triple tap the second tap's end arrives as a double tap and makes the entry; the
// third ends here, finds touchActed_ set and only resets the icons.
void VLHomeScreenViewController::endTapOnView(pf::Point point) {
    handleTouch(point);
}

void VLHomeScreenViewController::handleTouch(pf::Point point) {
    // A double tap and a third touch's end both come here: only the first of a sequence acts.
    if (!touchActed_) {
        touchActed_ = true;
        // The point is where the finger was lifted, so a press that slides across the middle gets
        // the action of the zone it ends in.
        if (isLeftZone(point.x, touchView_->frame().width)) {
            TallyAnalytics::logEvent("Main Menu > New Photo");
            VorlinAppDelegate* shell = VorlinAppDelegate::shared();
            if (shell && shell->photoManager()) {
                shell->photoManager()->createNewPhotoEntry(*touchView_, nullptr, std::nullopt);
            }
        } else {
            TallyAnalytics::logEvent("Main Menu > New Entry");
            addEntry();
        }
    }
    // Runs even when nothing was started, because otherwise the tint and the hidden icon would
    // remain.
    resetIconsView();
}

void VLHomeScreenViewController::resetIconsView() {
    for (const auto& icon : {addIcon_, cameraIcon_}) {
        icon->setHidden(false);
        icon->setHighlighted(false);
    }
    touchView_->setBackgroundColor(Color::clear());
}

// The header lies at the top of the scrolled content, so the part of it in view runs from the
// offset o to its height h, and (o + h) / 2 is the middle of that part. Icons and divider follow
// this middle, raised by a fixed amount, and stop at their lowest allowed y.
void VLHomeScreenViewController::positionBtns(pf::ui::ScrollView& scrollView) {
    const double o = scrollView.contentOffset().y;
    const double h = headerView_->frame().height;
    for (const auto& icon : {addIcon_, cameraIcon_}) {
        pf::Rect frame = icon->frame();
        // For an icon 44 high under a header of 124: offset 0 gives 62 - 22 - 14 = 26, and offset
        // 40 gives 46. From offset 194 on, the limit of 123 holds it.
        frame.y = std::min((o + h) * 0.5 - frame.height * 0.5 - 14, kIconRestY);
        icon->setFrame(frame);
    }
    pf::Rect divider = lineDivider_->frame();
    divider.y = std::min((o + h) * 0.5 - divider.height * 0.5 - 20, kDividerRestY);
    lineDivider_->setFrame(divider);
}

void VLHomeScreenViewController::positionLogo(pf::ui::ScrollView& scrollView) {
    // The table's delegate is set in loadView, before viewDidLoad makes the logo, so a scroll
    // callback can arrive with none.
    if (!logoView_) {
        return;
    }
    const double k = scrollView.contentSize().height;
    const double f = scrollView.frame().height;
    const double o = scrollView.contentOffset().y;
    pf::Rect frame = logoView_->frame();
    if (pf::ui::Device::isPad()) {
        // Centres the logo between the end of the content and the bottom of the visible area, but
        // not above the content's end. With k = 460, f = 960 and a strip of 60, offset 0 gives
        // 680, as in viewDidAppear, and offset 100 gives 730.
        frame.y = std::max(k + (f - (k - o)) * 0.5 - frame.height * 0.5, k);
    } else {
        // The logo waits at its resting place until the visible bottom passes its lower edge, then
        // sticks to that bottom. With a start of 500, a frame of 500 and a height of 60, offset 40
        // still gives 500, and offset 100 gives 540.
        frame.y = std::max(logoStartY_, o + f - logoHeight_);
    }
    logoView_->setFrame(frame);
}

void VLHomeScreenViewController::scrollViewDidScroll(pf::ui::ScrollView& scrollView) {
    positionBtns(scrollView);
    positionLogo(scrollView);
}

void VLHomeScreenViewController::updateLoadingBar() {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<VLSync> sync = shell ? shell->currentSync() : nullptr;
    const uint32_t uploads = sync ? sync->uploadCount() : 0;
    const uint32_t downloads = sync ? sync->downloadCount() : 0;
    // A sync that is running but has no entries to move does not bring the bar out; with no sync
    // at all both counts are 0.
    const bool active = sync && sync->isSyncing() && (uploads != 0 || downloads != 0);
    // No separate flag records whether the bar is out: its y does. The slides must therefore end
    // at exactly 0 and at minus its height, or a later call would pick the wrong branch.
    const bool shown = loadingBarView_->frame().y == 0;
    if (active) {
        // The new text has to be set before the caption is placed, since textWidth measures what
        // the label holds now.
        downloadingLabel_->setText(std::to_string(downloads));
        downloadingView_->setAlpha(downloads != 0 ? 1.0 : 0.0);
        if (downloads != 0) {
            pf::Rect title = downTitleLabel_->frame();
            // With the label at 28 and digits 16 wide, the caption starts at 48, 4 points after
            // them.
            title.x = downloadingLabel_->frame().x + textWidth(*downloadingLabel_) + 4;
            downTitleLabel_->setFrame(title);
        }
        uploadingLabel_->setText(std::to_string(uploads));
        uploadingView_->setAlpha(uploads != 0 ? 1.0 : 0.0);
        if (uploads != 0) {
            pf::Rect title = upTitleLabel_->frame();
            const pf::Rect count = uploadingLabel_->frame();
            // Mirrored, counted back from the label's right edge: for a half of 160 that edge is
            // 132, so digits 16 wide put the 70-point caption at 42. It ends at 112, 4 points
            // before the digits.
            title.x = count.x + count.width - textWidth(*uploadingLabel_) - 4 - title.width;
            upTitleLabel_->setFrame(title);
        }
        // Only the first active update starts the images and the slide; later ones just change
        // figures and captions on the bar already out.
        if (!shown) {
            loadingBarBg_->startAnimating();
            uploadingArrowView_->startAnimating();
            downloadingArrowView_->startAnimating();
            pf::ui::Animation::animate(kBarSlideDuration, 0, pf::ui::kAnimationOptionCurveEaseIn,
                                       [this] {
                                           pf::Rect frame = loadingBarView_->frame();
                                           frame.y = 0;
                                           loadingBarView_->setFrame(frame);
                                       });
        }
    } else if (shown) {
        // The completion may run after the screen has gone, so it goes through a weak pointer. The
        // images are stopped there and not earlier, which keeps them moving while the bar is still
        // sliding out.
        std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
        pf::ui::Animation::animate(
            kBarSlideDuration, 0, pf::ui::kAnimationOptionCurveEaseOut,
            [this] {
                pf::Rect frame = loadingBarView_->frame();
                frame.y = -frame.height;
                loadingBarView_->setFrame(frame);
            },
            [weak](bool) {
                auto self = std::static_pointer_cast<VLHomeScreenViewController>(weak.lock());
                if (!self) {
                    return;
                }
                self->loadingBarBg_->stopAnimating();
                self->uploadingArrowView_->stopAnimating();
                self->downloadingArrowView_->stopAnimating();
            });
    }
}
