// EntryDisplayController: one entry for reading. The photo is a header the text scrolls over;
// the text is a page in the web view, which does not scroll itself; the first row of the
// metadata strip sits below it. Pulling past either end asks the owner for the neighbour.
// Links in the page open tag lists, in-page notes, the mini browser or the system, and only
// on a click.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/web/WebView.h"
#include "screens/entry/EntryDisplayDelegate.h"
#include "screens/entry/EntryDisplayMetadata.h"
#include "widgets/TouchScrollView.h"

class VLEntry;
class VLJournalEntryFile;
class VLStackController;
class VLTextRenderer;

class EntryDisplayController : public pf::ui::ViewController,
                               public TouchScrollDelegate,
                               public pf::ui::WebViewDelegate {
  public:
    static constexpr double kPullDistancePhone = 58;
    static constexpr double kPullDistancePad = 100;
    static constexpr double kFirstRowHeight = 30;
    static constexpr double kStripHeight = kFirstRowHeight + 6;
    static constexpr double kPullNextViewHeight = 60;
    static constexpr double kBottomViewHeight = 120;

    // initWithDelegate: (null for the pager's spare).
    explicit EntryDisplayController(EntryDisplayDelegate* delegate);
    ~EntryDisplayController() override;

    pf::ui::WeakDelegate<EntryDisplayDelegate> delegate;  // not owned

    // ---- called by the pager ----
    void updateViewWithEntry(std::shared_ptr<VLEntry> entry);
    const std::shared_ptr<VLEntry>& getJournalEntry() const { return entry_; }
    void setTimeDisplay();
    void updateWebView();
    void updatePictureFrame(std::shared_ptr<const pf::ui::Image> image);
    // Opens the strip's map a moment later for a short entry without a photo.
    void showLocationMapWithDelay() {
        if (metadata_)
            metadata_->showLocationMapWithDelay();
    }
    void fullScreenSet(bool fullScreen);

    // ---- the view's own work ----
    void updateEntryInformationInView();
    void updateMetaOffsetAndContentSize();
    void updateScrollContentSize(double height, bool redraw);
    void sizeWebViewBasedOnContent();
    void updatePictureSettings();
    void resetPullText();
    void toggleStarred();
    void handleTapHoldPicture();
    // Applies `change` to the entry as it is on disk now and writes it; on success the view
    // follows the saved row. Null when nothing was written: the entry was deleted meanwhile
    // (it stays deleted), or the write failed (its alert has been shown).
    std::shared_ptr<VLJournalEntryFile> writeChange(
        const std::function<void(VLJournalEntryFile& current)>& change);
    void handleUpdate(const pf::Notification& notification);
    void handleSettingsChange();
    void handleOpenURL(const std::string& url);

    // A reading view whose web view has already shown a page (a new one the first time):
    // a page engine takes long to start, so pagers hand theirs on. At most two are kept.
    static std::shared_ptr<EntryDisplayController> dequeueReusable(EntryDisplayDelegate* owner);
    static void enqueueReusable(std::shared_ptr<EntryDisplayController> controller);

    // The renderer every reading view shares, made from the settings.
    static std::shared_ptr<VLTextRenderer> sharedRenderer();
    static void generateNewTextRenderer();

    // ---- state, for the pager and tests ----
    double metaOffset() const { return metaOffset_; }
    bool hasPicture() const { return hasPicture_; }
    bool prevEntryAvailable() const { return prevEntryAvailable_; }
    bool nextEntryAvailable() const { return nextEntryAvailable_; }
    bool scrollPrevReached() const { return scrollPrevReached_; }
    bool scrollNextReached() const { return scrollNextReached_; }
    double pullDistance() const;
    // The page of the entry shown has loaded and the web view took its height.
    bool isPageSized() const { return pageSized_; }
    // Pages loaded so far (a star or a same-entry update loads none).
    uint64_t pageLoads() const { return pageLoads_; }
    // Pages made for the web view, each a load asked of it.
    uint64_t pagesMade() const { return pagesMade_; }
    const std::string& lastPageHTML() const { return lastHTML_; }

    TouchScrollView& readScrollView() { return *readScrollView_; }
    pf::ui::WebView& richWebView() { return *richWebView_; }
    pf::ui::ImageView& entryPicture() { return *entryPicture_; }
    pf::ui::View& imageTopBg() { return *imageTopBg_; }
    pf::ui::View& metadataView() { return *metadataView_; }
    pf::ui::View& whiteScrollBg() { return *whiteScrollBg_; }
    pf::ui::View& bottomView() { return *bottomView_; }
    pf::ui::View& pullNextView() { return *pullNextView_; }
    pf::ui::Label& pullNextText() { return *pullNextText_; }
    pf::ui::ImageView& pullNextArrow() { return *pullNextArrow_; }
    pf::ui::Label& pullPrevText() { return *pullPrevText_; }
    pf::ui::ImageView& pullPrevArrow() { return *pullPrevArrow_; }
    pf::ui::Button& favButton() { return *favButton_; }
    pf::ui::Label& dayLabel() { return *dayLabel_; }
    pf::ui::Label& timeLabel() { return *timeLabel_; }
    // The rows of the metadata strip below the first one.
    EntryDisplayMetadata& metadata() { return *metadata_; }
    // The strip's height changed: the content grows or shrinks with it.
    void metadataHeightChanged();

    // ---- view controller ----
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    unsigned supportedInterfaceOrientations() override;
    void didRotateFromInterfaceOrientation(pf::ui::InterfaceOrientation) override;
    // The root view's size changed.
    void viewWillLayoutSubviews();

    // ---- taps and scrolling ----
    void singleTapOnScrollView(pf::Point point) override;
    void doubleTapOnScrollView(pf::Point point) override;
    void scrollViewWillBeginDragging(pf::ui::ScrollView& scrollView) override;
    void scrollViewDidScroll(pf::ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(pf::ui::ScrollView& scrollView, bool decelerate) override;

    // ---- the web view ----
    bool shouldStartLoadWithRequest(pf::ui::WebView& web, const pf::URLRequest& request,
                                    pf::ui::WebViewNavigationType type) override;
    void webViewDidFinishLoad(pf::ui::WebView& web) override;

  private:
    void buildViews();
    // Gives the web view the width of this view; true when that changed it.
    bool fitWebViewToWidth();
    void observeIndex();
    void announceEntry();
    bool isLandscape() const;
    double tableOffset() const;
    void layoutPicture();
    // The view rests at the top its inset gives: the photo strip shown whole.
    bool restsAtTop() const;
    // The inset takes `metaOffset`; a view that rested at the old top goes to the new one.
    void applyMetaOffset(bool restedAtTop);
    // Never below the content's end once the page has its height.
    void keepOffsetWithinContent();
    void followScroll();
    void updatePullPrev(double y, double bottomEdge, double distance);
    void updatePullNext(double y, double distance);
    void turnArrow(pf::ui::ImageView& arrow, bool halfTurn);
    void scrollToAnchor(const std::string& fragment);
    void presentPhotoGallery();
    bool pointInPicture(pf::Point point) const;
    void showPageViews(bool shown);

    std::shared_ptr<VLEntry> entry_;
    double metaOffset_ = 0;
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
    bool entryNeedsToBeRendered_ = false;
    bool prevEntryAvailable_ = true;
    bool nextEntryAvailable_ = true;
    bool hasPicture_ = false;
    bool scrollDragging_ = false;
    bool scrollPrevReached_ = false;
    bool scrollNextReached_ = false;
    bool fullScreen_ = false;
    double pullNextViewStartY_ = -kPullNextViewHeight;
    double webHeight_ = 0;
    bool pageSized_ = false;
    uint64_t pageLoads_ = 0;
    uint64_t pagesMade_ = 0;
    uint64_t pageGeneration_ = 0;
    std::string lastHTML_;

    std::shared_ptr<TouchScrollView> readScrollView_;
    std::shared_ptr<pf::ui::WebView> richWebView_;
    std::shared_ptr<pf::ui::ImageView> entryPicture_;
    std::shared_ptr<pf::ui::View> imageTopBg_;
    std::shared_ptr<pf::ui::View> whiteScrollBg_;
    std::shared_ptr<pf::ui::View> topView_;
    std::shared_ptr<pf::ui::View> bottomView_;
    std::shared_ptr<pf::ui::View> pullNextView_;
    std::shared_ptr<pf::ui::Label> pullNextText_;
    std::shared_ptr<pf::ui::ImageView> pullNextArrow_;
    std::shared_ptr<pf::ui::Label> pullPrevText_;
    std::shared_ptr<pf::ui::ImageView> pullPrevArrow_;
    std::shared_ptr<pf::ui::Button> favButton_;
    std::shared_ptr<pf::ui::Label> dayLabel_;
    std::shared_ptr<pf::ui::Label> timeLabel_;
    std::shared_ptr<pf::ui::View> metadataView_;
    std::unique_ptr<EntryDisplayMetadata> metadata_;

    std::shared_ptr<pf::NotificationObserver> settingsObserver_;
    std::shared_ptr<pf::NotificationObserver> changeObserver_;
    // Dies with the controller: late answers of the engine and the photo queue check it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
