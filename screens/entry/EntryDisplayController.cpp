/*
 * Shows one journal entry as an HTML page inside an outer scroll view, with its photo above the
 * text and a strip of date, star and details at the foot. updateViewWithEntry takes the entry in,
 * updateEntryInformationInView sets the photo, dates and star, and updateWebView renders and loads
 * the text; page and strip stay hidden until the loaded page has told its height. metaOffset_ is
 * the scroll offset at which the view rests, 0 without a photo, and it must be worked out before
 * the inset, offset and strip are set from it. Late answers are dropped by means of alive_ and
 * pageGeneration_. Controllers are pooled with their views, so state tied to an entry is reset on
 * the way into the pool, while the text renderer is shared by them all.
 */
#include "screens/entry/EntryDisplayController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLImageCache.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLStackController.h"
#include "VLCore/Text/VLTextRenderer.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/SplitViewController.h"
#include "screens/entry/EntryPage.h"

using pf::Rect;
using pf::ui::Color;
using pf::ui::Device;

namespace {

// The root view tells its controller when its size changes.
class EntryDisplayRootView : public pf::ui::View {
  public:
    explicit EntryDisplayRootView(EntryDisplayController& owner, const Rect& frame)
        : View(frame), owner_(owner) {}
    void layoutSubviews() override { owner_.viewWillLayoutSubviews(); }

  private:
    // A plain reference that keeps nothing alive: the controller has to exist for as long as this
    // view can be laid out.
    EntryDisplayController& owner_;
};

// One slot for all readers. Callers of sharedRenderer get a shared pointer, so a renderer in use
// survives being replaced here.
std::shared_ptr<VLTextRenderer>& rendererSlot() {
    static std::shared_ptr<VLTextRenderer> renderer;
    return renderer;
}

// The parts of an entry's date as shown: title and longDate carry no time, time carries no date,
// and "EEEE" is the full weekday name.
struct Formatters {
    pf::DateFormatter title{pf::DateFormatter::Style::Medium, pf::DateFormatter::Style::None};
    pf::DateFormatter weekday{std::string("EEEE")};
    pf::DateFormatter longDate{pf::DateFormatter::Style::Long, pf::DateFormatter::Style::None};
    pf::DateFormatter time{pf::DateFormatter::Style::None, pf::DateFormatter::Style::Short};
};

Formatters& formatters() {
    static Formatters shared;
    return shared;
}

constexpr double kDayFontSize = 11, kDaySmallestFontSize = 8, kDayToTimeGap = 8;

// The day runs up to the time's text, and a long weekday and month ("WEDNESDAY, SEPTEMBER 30")
// take a smaller size rather than lose their end on a narrow screen.
void fitDayLabel(pf::ui::Label& day, const pf::ui::Label& time) {
    const Rect timeFrame = time.frame();
    const double timeText =
        time.text().empty() ? 0 : pf::ui::sizeWithFont(time.text(), time.font()).width;
    // The time is aligned right, so its text begins at the frame's right edge less the text's
    // width. With the day at x 16, the time's frame ending at 270 and its text 40 wide, the day
    // gets 270 - 40 - 8 - 16 = 206. A row too narrow gives 0, not a negative width.
    Rect frame = day.frame();
    frame.width = std::max(
        0.0, timeFrame.maxX() - std::min(timeText, timeFrame.width) - kDayToTimeGap - frame.x);
    day.setFrame(frame);
    // Starts from the full size at each call, so a shorter day or a wider screen gets it back.
    // From 11 the size falls by 0.5 at a time and stops at 8, even if the text is still too wide.
    pf::ui::Font font = pf::ui::Font::boldSystemFontOfSize(kDayFontSize);
    while (font.pointSize() > kDaySmallestFontSize &&
           pf::ui::sizeWithFont(day.text(), font).width > frame.width) {
        font = font.fontWithSize(font.pointSize() - 0.5);
    }
    day.setFont(font);
}

std::shared_ptr<pf::ui::Label> makeLabel(double size, bool bold, Color color) {
    auto label = std::make_shared<pf::ui::Label>();
    label->setFont(bold ? pf::ui::Font::boldSystemFontOfSize(size)
                        : pf::ui::Font::systemFontOfSize(size));
    label->setTextColor(color);
    label->setBackgroundColor(Color::clear());
    label->setOpaque(false);
    return label;
}

// Null while there is no shell or no index. The callers then go without change notices and cached
// photos.
VLJournalIndex* readerJournalIndex() {
    auto* shell = VorlinAppDelegate::shared();
    return shell ? shell->journalIndex().get() : nullptr;
}

const Color kReadBackground = Color::rgba(0.16, 0.16, 0.17);
const Color kPullTextColor = Color::white(0.82);

}  // namespace

EntryDisplayController::EntryDisplayController(EntryDisplayDelegate* owner) : delegate(owner) {
    // Makes the shared formatters now, so the first entry shown does not have to wait for them.
    formatters();
    // Stays for the controller's whole life, also while it waits in the pool, so a pooled page
    // takes up new settings too.
    settingsObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        kSettingsDidChangeForEntryNotification,
        [this](const pf::Notification&) { handleSettingsChange(); });
    observeIndex();
    if (owner) {
        generateNewTextRenderer();
    }
}

void EntryDisplayController::observeIndex() {
    // The old observer goes first, so a second call does not leave two of them handling each
    // change. A controller out of the pool calls this again to follow the index the shell has now.
    if (changeObserver_) {
        changeObserver_->remove();
        changeObserver_.reset();
    }
    if (auto* index = readerJournalIndex()) {
        changeObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
            pf::kManagedObjectContextObjectsDidChangeNotification,
            index->managedObjectContext().get(), nullptr,
            [this](const pf::Notification& note) { handleUpdate(note); });
    }
}

namespace {

// Kept for the process's whole run: an engine is not torn down while the process exits.
std::vector<std::shared_ptr<EntryDisplayController>>& reusablePool() {
    static auto* pool = new std::vector<std::shared_ptr<EntryDisplayController>>();
    return *pool;
}

}  // namespace

// Takes the controller pooled last, with its views already built, or makes a new one when the pool
// is empty. The caller still has to give it an entry, as the last one was cleared.
std::shared_ptr<EntryDisplayController> EntryDisplayController::dequeueReusable(
    EntryDisplayDelegate* owner) {
    auto& pool = reusablePool();
    if (pool.empty()) {
        return std::make_shared<EntryDisplayController>(owner);
    }
    auto controller = std::move(pool.back());
    pool.pop_back();
    controller->delegate = owner;
    controller->observeIndex();
    // Only makes sure that a renderer exists, where the constructor makes a new one.
    if (owner) {
        sharedRenderer();
    }
    return controller;
}

void EntryDisplayController::enqueueReusable(std::shared_ptr<EntryDisplayController> controller) {
    if (!controller) {
        return;
    }
    // Cut first, so none of the steps below can reach the former owner.
    controller->delegate = nullptr;
    if (controller->parentViewController()) {
        controller->removeFromParentViewController();
    }
    if (controller->isViewLoaded()) {
        controller->view().removeFromSuperview();
    }
    // A pooled controller shows no entry, so changes in the index do not concern it; observeIndex
    // sets this up again on reuse.
    if (controller->changeObserver_) {
        controller->changeObserver_->remove();
        controller->changeObserver_.reset();
    }
    controller->entry_.reset();
    controller->entryNeedsToBeRendered_ = false;
    controller->prevEntryAvailable_ = controller->nextEntryAvailable_ = true;
    controller->fullScreen_ = false;
    controller->pageSized_ = false;
    controller->hasPicture_ = false;
    // A height still being asked of the old page now carries an older number, and its answer is
    // dropped.
    ++controller->pageGeneration_;
    auto& pool = reusablePool();
    // At most two are kept, and only those with views, since building the views is what reuse
    // saves. Any other is let go when this pointer ends.
    if (pool.size() < 2 && controller->isViewLoaded()) {
        pool.push_back(std::move(controller));
    }
}

EntryDisplayController::~EntryDisplayController() {
    *alive_ = false;
    if (settingsObserver_) {
        settingsObserver_->remove();
    }
    if (changeObserver_) {
        changeObserver_->remove();
    }
    // The views are held by shared pointers and may outlive this object, so their links back to it
    // are cut here.
    if (readScrollView_) {
        readScrollView_->setDelegate(nullptr);
    }
    if (richWebView_) {
        richWebView_->delegate = nullptr;
        richWebView_->stopLoading();
    }
}

std::shared_ptr<VLTextRenderer> EntryDisplayController::sharedRenderer() {
    if (!rendererSlot()) {
        generateNewTextRenderer();
    }
    return rendererSlot();
}

// Reads the settings once and joins a flag for each one that is on: with Markdown and hashtags on
// and the rest off, the options are Markdown | HashtagLinks. The result replaces the renderer of
// all readers, and a page already made keeps its old look until it is made again.
void EntryDisplayController::generateNewTextRenderer() {
    int options = 0;
    options |= SettingsManager::shouldRenderMarkdown() ? VLTextRenderer::Markdown : 0;
    options |= SettingsManager::shouldRenderAutoBold() ? VLTextRenderer::BoldFirstLine : 0;
    options |= SettingsManager::shouldAutoEmbedMedia() ? VLTextRenderer::MediaEmbeds : 0;
    options |= SettingsManager::shouldAutoLinkTwitter() ? VLTextRenderer::MentionLinks : 0;
    options |= SettingsManager::shouldConvertHashtags() ? VLTextRenderer::HashtagLinks : 0;
    VLTextRendererConfiguration configuration;
    configuration.canOpenURL = [](std::string_view url) {
        // Without an opener no URL counts as one that can be opened.
        auto opener = pf::URLOpener::shared();
        return opener && opener->canOpenURL(std::string(url));
    };
    rendererSlot() = std::make_shared<VLTextRenderer>(options, configuration);
}

double EntryDisplayController::pullDistance() const {
    return Device::isPad() ? kPullDistancePad : kPullDistancePhone;
}

// ---- views ----

void EntryDisplayController::loadView() {
    Rect frame = Device::applicationFrame();
    auto root =
        std::make_shared<EntryDisplayRootView>(*this, Rect{0, 0, frame.width, frame.height});
    root->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    setView(root);
    buildViews();
}

void EntryDisplayController::buildViews() {
    // In the scroll content, y 0 is the top of the text: the photo goes above it and the strip and
    // pull area below. The frames set here are only a start, and updateScrollContentSize and
    // followScroll move them once heights are known.
    const Rect bounds = view().bounds();
    const double width = bounds.width;
    readScrollView_ = std::make_shared<TouchScrollView>(bounds);
    readScrollView_->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    readScrollView_->setBackgroundColor(Color::clear());
    readScrollView_->setOpaque(false);
    readScrollView_->alwaysBounceVertical = true;
    readScrollView_->showsHorizontalScrollIndicator = false;

    imageTopBg_ = std::make_shared<pf::ui::View>(Rect{0, 0, width, bounds.height});
    imageTopBg_->setBackgroundColor(kReadBackground);
    entryPicture_ = std::make_shared<pf::ui::ImageView>(Rect{0, 0, width, 0});
    entryPicture_->setContentMode(pf::ui::ContentMode::ScaleAspectFill);
    entryPicture_->setClipsToBounds(true);
    whiteScrollBg_ = std::make_shared<pf::ui::View>(Rect{0, 0, width, bounds.height});
    whiteScrollBg_->setBackgroundColor(Color::whiteColor());
    topView_ = std::make_shared<pf::ui::View>(Rect{0, -3, width, 3});
    topView_->setBackgroundColor(Color::rgba(0, 0, 0, 0.25));
    topView_->setOpaque(false);
    bottomView_ = std::make_shared<pf::ui::View>(Rect{0, 0, width, kBottomViewHeight});
    bottomView_->setBackgroundColor(kReadBackground);

    richWebView_ = std::make_shared<pf::ui::WebView>(Rect{0, 0, width, bounds.height});
    richWebView_->delegate = this;
    // Hidden until the first page has been measured; showPageViews brings it out.
    richWebView_->setHidden(true);

    // The strip draws its own separator lines.
    auto strip = std::make_shared<EntryDisplayMetadataView>(Rect{0, 0, width, kStripHeight});
    metadataView_ = strip;
    metadata_ = std::make_unique<EntryDisplayMetadata>(*this, *strip);
    const double pad = Device::isPad() ? 47 : 16;
    dayLabel_ = makeLabel(kDayFontSize, true, Color::white(0.45));
    // Laid out from both edges: on a phone 320 wide the day runs from 16 to 194, the time from 200
    // to 270 and the star from 276 to 306. fitDayLabel later stretches the day up to the time's
    // text.
    dayLabel_->setFrame({pad, 8, width - 2 * pad - 110, 15});
    dayLabel_->setAutoresizingMask(pf::ui::kFlexibleWidth);
    timeLabel_ = makeLabel(11, false, Color::white(0.55));
    timeLabel_->setFrame({width - pad - 104, 8, 70, 15});
    timeLabel_->setTextAlignment(pf::ui::TextAlignment::Right);
    timeLabel_->setAutoresizingMask(pf::ui::kFlexibleLeftMargin);
    favButton_ = std::make_shared<pf::ui::Button>(Rect{width - pad - 28, 0, 30, kFirstRowHeight});
    favButton_->setImage(pf::ui::Image::imageNamed("read-star.png"));
    favButton_->setImage(pf::ui::Image::imageNamed("read-star-on.png"),
                         pf::ui::kControlStateSelected);
    favButton_->setAutoresizingMask(pf::ui::kFlexibleLeftMargin);
    favButton_->addTarget(
        this, [this](pf::ui::Control&, unsigned) { toggleStarred(); },
        pf::ui::kControlEventTouchUpInside);
    metadataView_->addSubview(dayLabel_);
    metadataView_->addSubview(timeLabel_);
    metadataView_->addSubview(favButton_);
    metadataView_->setHidden(true);

    // Pulling up for the older entry: below the content.
    pullPrevText_ = makeLabel(13, true, kPullTextColor);
    pullPrevText_->setTextAlignment(pf::ui::TextAlignment::Center);
    pullPrevText_->setFrame({0, 12, width, 18});
    pullPrevText_->setAutoresizingMask(pf::ui::kFlexibleWidth);
    pullPrevArrow_ =
        std::make_shared<pf::ui::ImageView>(pf::ui::Image::imageNamed("read-pull-arrow.png"));
    bottomView_->addSubview(pullPrevText_);
    bottomView_->addSubview(pullPrevArrow_);

    // Pulling down for the newer entry: above the visible area.
    pullNextView_ =
        std::make_shared<pf::ui::View>(Rect{0, -kPullNextViewHeight, width, kPullNextViewHeight});
    pullNextView_->setBackgroundColor(Color::clear());
    pullNextView_->setOpaque(false);
    pullNextView_->setAutoresizingMask(pf::ui::kFlexibleWidth);
    pullNextView_->setUserInteractionEnabled(false);
    pullNextText_ = makeLabel(13, true, kPullTextColor);
    pullNextText_->setTextAlignment(pf::ui::TextAlignment::Center);
    pullNextText_->setFrame({0, kPullNextViewHeight - 30, width, 18});
    pullNextText_->setAutoresizingMask(pf::ui::kFlexibleWidth);
    pullNextArrow_ =
        std::make_shared<pf::ui::ImageView>(pf::ui::Image::imageNamed("read-pull-arrow.png"));
    pullNextView_->addSubview(pullNextText_);
    pullNextView_->addSubview(pullNextArrow_);

    readScrollView_->addSubview(imageTopBg_);
    readScrollView_->addSubview(entryPicture_);
    readScrollView_->addSubview(whiteScrollBg_);
    // Index 2 puts this line in front of the photo, and index 3 puts the pull area next, which
    // moves the white background to 4. From back to front the order is dark background, photo,
    // line, pull area, white, page, strip. The white thus covers the part of the photo that
    // reaches below 0.
    readScrollView_->insertSubview(topView_, 2);
    readScrollView_->insertSubview(bottomView_, 3);
    readScrollView_->addSubview(richWebView_);
    readScrollView_->addSubview(metadataView_);
    view().addSubview(readScrollView_);
    // A child of the root view and not of the scroll view, so the content's scrolling does not
    // carry it along.
    view().addSubview(pullNextView_);
}

void EntryDisplayController::viewDidLoad() {
    view().setBackgroundColor(Color::black());
    view().setClipsToBounds(true);
    entryPicture_->setAutoresizingMask(pf::ui::kAutoresizingNone);
    entryPicture_->setHidden(true);
    readScrollView_->setDelegate(this);
    readScrollView_->setScrollEnabled(true);
    pullNextViewStartY_ = -pullNextView_->frame().height;
    auto hold = std::make_shared<pf::ui::LongPressGestureRecognizer>();
    hold->addTarget(this, [this](pf::ui::GestureRecognizer& recognizer) {
        // Began comes once for each press, so holding on does not open the options again. The
        // location is in content coordinates, where only what lies above the text is negative.
        if (recognizer.state() == pf::ui::GestureState::Began &&
            recognizer.locationInView(readScrollView_.get()).y < 0) {
            handleTapHoldPicture();
        }
    });
    readScrollView_->addGestureRecognizer(hold);
    resetPullText();
    // An entry given before the views existed was only stored. It now takes the full path, with
    // entryNeedsToBeRendered_ still set so that it is not taken for one already on show.
    if (entryNeedsToBeRendered_ && entry_) {
        auto pending = entry_;
        entry_.reset();
        updateViewWithEntry(pending);
    }
}

void EntryDisplayController::viewDidAppear(bool) {
    showLocationMapWithDelay();
}

unsigned EntryDisplayController::supportedInterfaceOrientations() {
    return pf::ui::kOrientationMaskAll;
}

void EntryDisplayController::didRotateFromInterfaceOrientation(pf::ui::InterfaceOrientation) {
    // The offset depends on the orientation and is set first. Then the page is measured again, as
    // its text may wrap to another height.
    updateMetaOffsetAndContentSize();
    sizeWebViewBasedOnContent();
}

void EntryDisplayController::viewWillLayoutSubviews() {
    // loadView sets the root view before it builds the rest, so a layout can come when there is
    // nothing to lay out.
    if (!readScrollView_) {
        return;
    }
    // The page's column is set for a width: a new width makes the page anew.
    if (fitWebViewToWidth() && entry_) {
        updateWebView();
    }
    layoutPicture();
    // Uses the last measured page height. If the page was just made again, its own answer corrects
    // this later.
    updateScrollContentSize(webHeight_ + metadataView_->frame().height, false);
}

// ---- showing an entry ----

void EntryDisplayController::updateViewWithEntry(std::shared_ptr<VLEntry> entry) {
    if (!isViewLoaded()) {
        entry_ = std::move(entry);
        entryNeedsToBeRendered_ = true;
        return;
    }
    if (delegate && metadata_) {
        // A view shown again starts closed: no map or tag list left open by the entry before.
        metadata_->setLocationMapVisible(false, false);
        metadata_->showAllTags(false, false);
    }
    // The same entry by uuid keeps its page and the reader's place, and only the object is
    // exchanged. Two entries without a uuid are never taken as the same, nor is one still waiting
    // to be rendered.
    const bool same = entry && entry_ && entry->uuid() && entry_->uuid() &&
                      *entry->uuid() == *entry_->uuid() && !entryNeedsToBeRendered_;
    if (same) {
        entry_ = std::move(entry);
        if (delegate) {
            announceEntry();
        }
        updateMetaOffsetAndContentSize();
        return;
    }
    entry_ = std::move(entry);
    if (delegate) {
        announceEntry();
        prevEntryAvailable_ = delegate->hasPreviousEntry(entry_);
    }
    if (delegate) {
        nextEntryAvailable_ = delegate->hasNextEntry(entry_);
    }
    entryNeedsToBeRendered_ = false;
    updateEntryInformationInView();
    // A new entry opens at its resting offset, wherever the last one was left. It must follow the
    // call above, which works out metaOffset_.
    readScrollView_->setContentOffset({0, metaOffset_});
}

void EntryDisplayController::announceEntry() {
    // Only a pad posts this notification, with the entry as its payload.
    if (!Device::isPad() || !entry_) {
        return;
    }
    pf::Notification note;
    note.name = kEntryDidDisplayiPadNotification;
    note.sender = this;
    note.payload = entry_;
    pf::NotificationCenter::defaultCenter().post(std::move(note));
}

void EntryDisplayController::updateEntryInformationInView() {
    // Asked before the photo changes: afterwards the old offset no longer tells whether the reader
    // was at the top.
    const bool restedAtTop = restsAtTop();
    resetPullText();
    // Comes before updateWebView, because hasPicture_ goes into the page's style.
    updatePictureSettings();
    entryPicture_->setHidden(!hasPicture_);
    imageTopBg_->setHidden(hasPicture_);
    setTimeDisplay();
    favButton_->setSelected(entry_ && entry_->starredValue());
    metadataView_->setHidden(true);
    Rect strip = metadataView_->frame();
    strip.height = kStripHeight;
    metadataView_->setFrame(strip);
    metadata_->updateMetadata();
    // The old page and strip are hidden until the new page has its height, so they are not seen at
    // the wrong size.
    showPageViews(false);
    updateWebView();
    applyMetaOffset(restedAtTop);
}

void EntryDisplayController::keepOffsetWithinContent() {
    if (readScrollView_->isDragging() || readScrollView_->isDecelerating()) {
        return;
    }
    // A page made again shorter (an edit, a smaller font) while read near its end: the view
    // shows the new end rather than the dark below it.
    const pf::Point offset = readScrollView_->contentOffset();
    const double bottom = readScrollView_->maximumContentOffset().y;
    // With a largest offset of 640, a view left at 900 moves to 640, while one at 300 stays where
    // it is.
    if (offset.y > bottom) {
        readScrollView_->setContentOffset({offset.x, bottom});
    }
}

// At rest the offset is the negative of the top inset, as with offset -200 and inset 200, so the
// sum is 0. Half a point is allowed for rounding. Ask this before the inset is changed.
bool EntryDisplayController::restsAtTop() const {
    return std::abs(readScrollView_->contentOffset().y + readScrollView_->contentInset().top) < 0.5;
}

void EntryDisplayController::applyMetaOffset(bool restedAtTop) {
    pf::ui::EdgeInsets inset = readScrollView_->contentInset();
    // An inset of 200 for a metaOffset_ of -200 lets the scroll view come to rest with the photo
    // in view.
    inset.top = -metaOffset_;
    readScrollView_->setContentInset(inset);
    // A finger or a fling owns the offset until it lets go.
    if (readScrollView_->isDragging() || readScrollView_->isDecelerating()) {
        return;
    }
    // Left where it was, a photo added would hide above the text and one removed would leave
    // a band where it was. A view scrolled into the text keeps its place there.
    const pf::Point offset = readScrollView_->contentOffset();
    // Resting at 0 when a photo brings metaOffset_ to -200, the view moves to -200. When the photo
    // goes, -200 lies below the new 0 and the view moves to 0. A reader at 500 in the text stays
    // there.
    if (restedAtTop || offset.y < metaOffset_) {
        readScrollView_->setContentOffset({offset.x, metaOffset_});
    }
}

void EntryDisplayController::showPageViews(bool shown) {
    richWebView_->setHidden(!shown);
    metadataView_->setHidden(!shown);
}

void EntryDisplayController::setTimeDisplay() {
    std::string title, day, time;
    // Without an entry or a date the three texts stay empty and are still set, so the last entry's
    // title and date do not remain.
    if (entry_ && entry_->creationDate()) {
        const pf::Date date = *entry_->creationDate();
        Formatters& f = formatters();
        title = f.title.string(date);
        day = pf::UTF16::uppercase(f.weekday.string(date) + ", " + f.longDate.string(date));
        time = pf::UTF16::uppercase(f.time.string(date));
    }
    if (delegate) {
        delegate->updateViewTitle(title);
    }
    if (dayLabel_) {
        dayLabel_->setText(day);
        timeLabel_->setText(time);
        fitDayLabel(*dayLabel_, *timeLabel_);
    }
}

// Returns true only when the width really changed, by more than half a point.
// viewWillLayoutSubviews makes the page again on true; updateWebView calls this beforehand, so the
// next layout at that width gets false and does not load the page twice.
bool EntryDisplayController::fitWebViewToWidth() {
    const double width = view().bounds().width;
    if (std::abs(richWebView_->frame().width - width) <= 0.5) {
        return false;
    }
    Rect web = richWebView_->frame();
    web.width = width;
    richWebView_->setFrame(web);
    return true;
}

void EntryDisplayController::updateWebView() {
    if (!richWebView_) {
        return;
    }
    // Made at the width the view has now, not the one its last layout left: a layout to come
    // would otherwise make the page a second time.
    fitWebViewToWidth();
    std::string body;
    // No entry, or a text that gives no HTML, makes an empty body. The page is loaded and measured
    // all the same.
    if (entry_) {
        body = sharedRenderer()->renderToHTML(entry_->entryText()).value_or("");
    }
    EntryPage::Metrics metrics;
    metrics.pad = Device::isPad();
    metrics.hasPhoto = hasPicture_;
    metrics.webWidth = richWebView_->frame().width;
    metrics.fontSize = SettingsManager::fontSize();
    lastHTML_ = EntryPage::pageHTML(EntryPage::styleBlockFromSettings(metrics), body);
    // Set before the load starts: the page counts as unmeasured, and an answer asked of the page
    // before it no longer matches the generation.
    pageSized_ = false;
    ++pageGeneration_;
    ++pagesMade_;
    richWebView_->loadHTMLString(lastHTML_, std::nullopt);
}

// The height can only be asked once the page is laid out, so each finished load starts the
// measuring.
void EntryDisplayController::webViewDidFinishLoad(pf::ui::WebView&) {
    ++pageLoads_;
    sizeWebViewBasedOnContent();
}

void EntryDisplayController::sizeWebViewBasedOnContent() {
    if (!richWebView_) {
        return;
    }
    // Asked of the page, not waited for: the answer of an older page is dropped.
    const uint64_t generation = pageGeneration_;
    std::weak_ptr<bool> alive = alive_;
    richWebView_->evaluateJavaScript(
        "(function(){var b=document.getElementById('body');var e=document.documentElement;"
        "return (b?b.offsetHeight:0)+','+(e?e.scrollHeight:0);})()",
        [this, alive, generation](const std::string& answer) {
            // Expiry is tested first, because reading pageGeneration_ needs a living controller.
            if (alive.expired() || generation != pageGeneration_) {
                return;
            }
            double bodyHeight = 0, scrollHeight = 0;
            // The answer is two numbers such as "812,840". Anything else counts as 0 and 0, which
            // gives the page a height of 12 and still brings the views out.
            if (std::sscanf(answer.c_str(), "%lf,%lf", &bodyHeight, &scrollHeight) != 2) {
                bodyHeight = scrollHeight = 0;
            }
            Rect web = richWebView_->frame();
            // A page's scroll height is never less than its view's, so it only tells the height
            // when the page is taller. With the view 500 high, "812,840" gives 840, while
            // "300,500" gives 300 + 12 = 312 from the body. This is how the view can shrink after
            // a long entry.
            const double height =
                scrollHeight > web.height ? scrollHeight : std::ceil(bodyHeight) + 12;
            web.height = height;
            richWebView_->setFrame(web);
            webHeight_ = height;
            // The content size comes first, since the largest offset used by the next call depends
            // on it. The views are shown last, when all is in place.
            updateScrollContentSize(height + metadataView_->frame().height, false);
            keepOffsetWithinContent();
            showPageViews(true);
            pageSized_ = true;
        });
}

void EntryDisplayController::updateScrollContentSize(double height, bool) {
    if (!readScrollView_) {
        return;
    }
    const double width = view().bounds().width;
    readScrollView_->setContentSize({width, height});
    // The scroll view gets the true height, but the backgrounds and the strip reach at least to
    // the bottom of the screen at rest. With metaOffset_ -200 and a view 480 high that bottom is
    // 280: content 150 high is laid out as 280, and the strip ends at 280 instead of halfway up.
    double layout = height;
    const double visibleBottom = metaOffset_ + readScrollView_->bounds().height;
    if (layout <= visibleBottom) {
        layout = visibleBottom;
    }
    Rect strip = metadataView_->frame();
    strip.y = layout - strip.height;
    strip.width = width;
    metadataView_->setFrame(strip);
    whiteScrollBg_->setFrame({0, 0, width, layout});
    // Begins where the laid out content ends, so it shows only when the view is pulled up past the
    // end.
    bottomView_->setFrame({0, layout, width, kBottomViewHeight});
    topView_->setFrame({0, -topView_->frame().height, width, topView_->frame().height});
    // A turn of the screen gives the date row another width.
    fitDayLabel(*dayLabel_, *timeLabel_);
}

void EntryDisplayController::metadataHeightChanged() {
    updateScrollContentSize(webHeight_ + metadataView_->frame().height, true);
}

// Any orientation but the two upright ones counts as landscape.
bool EntryDisplayController::isLandscape() const {
    pf::ui::InterfaceOrientation orientation = Device::interfaceOrientation();
    return orientation != pf::ui::InterfaceOrientation::Portrait &&
           orientation != pf::ui::InterfaceOrientation::PortraitUpsideDown;
}

// Depends on the device, the orientation, the length of the text and full screen. When one of
// these changes, layoutPicture has to run again to bring metaOffset_ up to date.
double EntryDisplayController::tableOffset() const {
    return EntryPage::tableMetaOffset(
        Device::isPad(), isLandscape(),
        EntryPage::isShortText(entry_ ? entry_->entryText() : std::nullopt), fullScreen_);
}

void EntryDisplayController::updateMetaOffsetAndContentSize() {
    if (!readScrollView_) {
        return;
    }
    // Also without a photo: one removed since the last layout leaves its offset behind.
    const bool restedAtTop = restsAtTop();
    // The order matters: layoutPicture works out metaOffset_, and the next two calls place the
    // inset, the offset and the strip by it. The content height itself stays as it was.
    layoutPicture();
    applyMetaOffset(restedAtTop);
    updateScrollContentSize(readScrollView_->contentSize().height, true);
}

void EntryDisplayController::fullScreenSet(bool fullScreen) {
    // Logged only on going into full screen, not on leaving it or on a repeated call.
    if (fullScreen && !fullScreen_) {
        TallyAnalytics::logEvent("Tap \"Full-Screen\"");
    }
    // Set before the animation, since tableOffset reads it during the layout.
    fullScreen_ = fullScreen;
    pf::ui::Animation::animate(0.2, [this] { updateMetaOffsetAndContentSize(); });
}

// ---- the photo ----

void EntryDisplayController::updatePictureSettings() {
    // A photo needs the entry's uuid as well as its photo date, because the cache finds the image
    // by the uuid.
    hasPicture_ = entry_ && entry_->photoModified().has_value() && entry_->uuid();
    if (!hasPicture_) {
        entryPicture_->setImage(nullptr);
        metaOffset_ = 0;
        pictureWidth_ = pictureHeight_ = 0;
        return;
    }
    const std::string uuid = *entry_->uuid();
    auto* index = readerJournalIndex();
    auto cache = index ? index->imageCache() : nullptr;
    std::shared_ptr<pf::Image> shown;
    if (cache) {
        // An original already in memory is shown at once. Otherwise the thumbnail stands in while
        // a queued block fetches the original.
        shown = cache->memCachedImageForIdentifier(uuid, "original");
        if (!shown) {
            shown = cache->imageForIdentifier(uuid, "thumb");
            static VLStackController stack;
            std::weak_ptr<bool> alive = alive_;
            // Held weakly, so a waiting block does not keep the cache alive. If the cache or the
            // original is missing, the thumbnail stays.
            std::weak_ptr<VLImageCache> weakCache = cache;
            stack.addBlock([this, alive, weakCache, uuid] {
                auto cacheNow = weakCache.lock();
                auto original = cacheNow ? cacheNow->imageForIdentifier(uuid, "original") : nullptr;
                if (!original) {
                    return;
                }
                pf::DispatchQueue::main()->async([this, alive, original, uuid] {
                    // The reader may be gone, back in the pool or on another entry by now; the
                    // photo is set only if the uuid it was fetched for is still shown.
                    if (alive.expired() || !entry_ || entry_->uuid() != uuid) {
                        return;
                    }
                    updatePictureFrame(std::make_shared<pf::ui::Image>(original));
                });
            });
        }
    }
    // Setting null when nothing is cached removes the photo of the entry before.
    entryPicture_->setImage(shown ? std::make_shared<pf::ui::Image>(shown) : nullptr);
    layoutPicture();
}

void EntryDisplayController::updatePictureFrame(std::shared_ptr<const pf::ui::Image> image) {
    if (!entryPicture_) {
        return;
    }
    // Taken before the layout changes metaOffset_, so a view at rest follows the photo's new
    // height. A null image keeps the present one and only lays it out again.
    const bool restedAtTop = restsAtTop();
    if (image) {
        entryPicture_->setImage(std::move(image));
    }
    layoutPicture();
    applyMetaOffset(restedAtTop);
}

void EntryDisplayController::layoutPicture() {
    if (!hasPicture_) {
        metaOffset_ = 0;
        // Needed without a photo too, as it also places the dark background.
        followScroll();
        return;
    }
    const auto& image = entryPicture_->image();
    // The photo fills the width and keeps its proportions: an image of 1600 by 1200 on a view 320
    // wide becomes 240 high. With no image yet the height is 0, and updatePictureFrame repeats
    // this when one arrives.
    pictureWidth_ = int(view().bounds().width);
    pictureHeight_ = 0;
    if (image && image->size().width > 0) {
        pictureHeight_ = int(std::ceil(image->size().height / image->size().width * pictureWidth_));
    }
    metaOffset_ = EntryPage::metaOffsetForPhoto(tableOffset(), pictureHeight_);
    followScroll();
}

void EntryDisplayController::followScroll() {
    const double y = readScrollView_->contentOffset().y;
    if (hasPicture_ && y <= 0) {
        // The photo moves at half the speed of the content. At a height of 200 its top is -100 at
        // offset 0 and -200 at offset -200. At -300 the sum would be -250, and the limit below
        // keeps it at -200, so no gap opens between the photo and the text. Above offset 0 the
        // frame is left as it was.
        double top = y * 0.5 - std::floor(pictureHeight_ / 2.0);
        top = std::max(top, double(-pictureHeight_));
        entryPicture_->setFrame({0, top, double(pictureWidth_), double(pictureHeight_)});
    }
    const Rect bounds = readScrollView_->bounds();
    // Starts at the visible top when pulled down and reaches at least to the text: at offset -300
    // in a view 480 high it lies at -300 and is 480 high. Scrolled into the text, it stays at 0.
    imageTopBg_->setFrame({0, y < 0 ? y : 0, bounds.width, std::max(bounds.height, -y)});
}
