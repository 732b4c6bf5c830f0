// The journal's photos full screen, one page per entry, oldest first. It opens on the photo of
// the entry being read, titles each page with its entry's date, mails the shown photo or saves
// it to the album, and on leaving hands the entry of the last photo back to the reading
// screen. Pages show what is in memory at once and get the full photo from the screen's stack.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell/ShellScreens.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/MailComposeViewController.h"
#include "screens/browse/VLToolbarPhotoViewController.h"

class NavButton;
class VLEntry;
class VLStackController;

class PhotoGalleryViewController : public VLToolbarPhotoViewController,
                                   public PVPhotoAlbumScrollViewDataSource,
                                   public PVPhotoScrubberViewDataSource,
                                   public pf::ui::ActionSheetDelegate,
                                   public pf::ui::MailComposeViewControllerDelegate {
  public:
    static constexpr const char* kEmailPhoto = "Email Photo";
    static constexpr const char* kSaveToCameraRoll = "Save to Camera Roll";
    static constexpr const char* kCancel = "Cancel";
    static constexpr const char* kSendImageName = "read-button-send.png";
    // The loading state's size when nothing of the photo is in memory.
    static constexpr double kLoadingDimension = 200;

    // The journal's photo entries, oldest first; the stack made.
    static std::shared_ptr<PhotoGalleryViewController> create();
    ~PhotoGalleryViewController() override;

    // Opens on the page of the entry with the same identifier; page 0 when there is none.
    void setStartingEntry(const std::shared_ptr<VLEntry>& entry);
    const std::vector<std::shared_ptr<VLEntry>>& photoEntries() const { return photoEntries_; }
    int startingIndex() const { return startingIndex_; }
    int currentIndex() const { return currentIndex_; }
    // The runner of the full-size loads (tests and the benchmark give one over a queue they
    // hold).
    void setStackController(std::shared_ptr<VLStackController> stack);
    NavButton* sendButton() const { return sendButton_.get(); }
    NavButton* doneButton() const { return doneButton_.get(); }
    pf::ui::ActionSheet* currentActionSheet() const { return currentActionSheet_.get(); }

    void sendPicture(pf::ui::View& sender);
    void handleBack();
    void showEmailModalView();
    // Writes the shown page's photo to the saved-photos album; nothing (and a line in the log)
    // when it cannot be had.
    void saveToCameraRoll();

    void refreshChromeState() override;

    // View controller.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;

    // Album.
    int numberOfPagesInPagingScrollView(PVPagingScrollView& view) override;
    std::shared_ptr<pf::ui::View> pageViewForIndex(PVPagingScrollView& view, int index) override;
    std::shared_ptr<const pf::ui::Image> photoAtIndex(PVPhotoAlbumScrollView& album, int index,
                                                      int* photoSize, bool* isLoading,
                                                      pf::Size* originalDimensions) override;
    void pagingScrollViewDidChangePages(PVPagingScrollView& view) override;

    // Scrubber.
    int numberOfPhotosInScrubberView(PVPhotoScrubberView& view) override;
    std::shared_ptr<const pf::ui::Image> photoScrubberViewThumbnailAtIndex(
        PVPhotoScrubberView& view, int index) override;

    // Send sheet and mail.
    void didDismissWithButtonIndex(pf::ui::ActionSheet& sheet, long index) override;
    void mailComposeControllerDidFinish(pf::ui::MailComposeViewController& composer, int result,
                                        const pf::Error* error) override;

  private:
    PhotoGalleryViewController() = default;
    // The entry of the current page, or null when the index is out of range.
    std::shared_ptr<VLEntry> currentEntry() const;
    void handBackLastEntry();

    std::vector<std::shared_ptr<VLEntry>> photoEntries_;
    int startingIndex_ = 0;
    int currentIndex_ = 0;
    bool hasAppeared_ = false;
    std::shared_ptr<VLStackController> stackController_;
    std::shared_ptr<NavButton> sendButton_, doneButton_;
    std::shared_ptr<pf::ui::ActionSheet> currentActionSheet_;
};

// Binds the reader's photo tap to this screen.
void bindPhotoGallery();
