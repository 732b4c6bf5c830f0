// PhotoPickerManager: the photo of an entry. Offers the photo choices as action sheets, runs the
// image picker (in a popover on the tablet) and the Camera+ hand-off, normalises the photo and
// puts it into the chosen entry or a new one; saves a photo to the album or mails it. One for
// the process, reached through the application; main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/PopoverController.h"

class PhotoPickerHost;
class VLJournalEntryFile;

class PhotoPickerManager : public pf::ui::ActionSheetDelegate,
                           public pf::ui::AlertViewDelegate,
                           public pf::ui::ImagePickerControllerDelegate,
                           public pf::ui::MailComposeViewControllerDelegate,
                           public pf::ui::PopoverControllerDelegate {
  public:
    static constexpr const char* kTakePhoto = "Take Photo";
    static constexpr const char* kChooseFromLibrary = "Choose From Library";
    static constexpr const char* kUseCameraPlus = "Use Camera+";
    static constexpr const char* kEmailPhoto = "Email Photo";
    static constexpr const char* kSaveToCameraRoll = "Save to Camera Roll";
    static constexpr const char* kEditWithCameraPlus = "Edit with Camera+";
    static constexpr const char* kRemovePhoto = "Remove Photo";
    static constexpr const char* kCancel = "Cancel";
    static constexpr const char* kUpdate = "Update";
    static constexpr const char* kUpdateTitle = "Camera+ Update Required";
    static constexpr const char* kUpdateMessage =
        "This app requires a newer version of Camera+ than you have installed. Please update to "
        "the latest version from the App Store.";
    // The store's page for Camera+ (a search: the product's own number is not ours to keep).
    static constexpr const char* kCameraPlusStoreURL =
        "itms-apps://itunes.apple.com/WebObjects/MZSearch.woa/wa/"
        "search?media=software&term=Camera%2B";

    // The host (the application delegate) is not owned and outlives this manager.
    explicit PhotoPickerManager(PhotoPickerHost* host);
    ~PhotoPickerManager() override;
    PhotoPickerManager(const PhotoPickerManager&) = delete;
    PhotoPickerManager& operator=(const PhotoPickerManager&) = delete;

    // The sheets, anchored on `sender`. A null entry means a new one.
    void createNewPhotoEntry(pf::ui::View& sender, std::shared_ptr<VLJournalEntryFile> entryFile,
                             const std::optional<std::string>& backText);
    void presentPhotoOptionsFromView(pf::ui::View& view,
                                     std::shared_ptr<VLJournalEntryFile> entryFile);
    void removePhotoFromEntry(pf::ui::View& sender, std::shared_ptr<VLJournalEntryFile> entryFile);
    // The open sheet and popover go (screens call it when they disappear or turn).
    void dismissActionSheet();

    // Keeps the entry and writes its identifier (or none) to the settings, so that the target
    // survives a trip to Camera+.
    void persistEntryMetaData(std::shared_ptr<VLJournalEntryFile> entryFile);
    void removePhotoFromEntryFile(std::shared_ptr<VLJournalEntryFile> entryFile);

    // True when `url` was a Camera+ callback.
    bool handleCameraPlusCallback(const pf::URL& url);
    // Camera+ brought back a photo (JPEG data and its metadata), or nothing (cancel).
    void handleCameraPlusCallbackForImage(const std::optional<pf::Value::Data>& data,
                                          const pf::Value& metadata);
    // Puts the normalised photo (or none) into the target entry, or a new one, and opens it.
    void finalizePhotoEntry(std::optional<pf::Value::Data> data);
    // The image properties of the image's JPEG encoding (a dictionary value).
    static pf::Value retrieveImageMetadata(const pf::Image& image);
    void showEmailModalView();

    pf::ui::ActionSheet* currentActionSheet() const { return currentActionSheet_.get(); }
    pf::ui::PopoverController* imagePopoverController() const {
        return imagePopoverController_.get();
    }
    const std::shared_ptr<pf::ui::ImagePickerController>& imagePicker() const {
        return imagePicker_;
    }
    const std::shared_ptr<VLJournalEntryFile>& entryFile() const { return entryFile_; }
    const std::optional<std::string>& currentBackText() const { return currentBackText_; }

    // Platform delegates.
    void didDismissWithButtonIndex(pf::ui::ActionSheet& sheet, long index) override;
    void didDismissWithButtonIndex(pf::ui::AlertView& alert, long index) override;
    void imagePickerControllerDidFinishPickingMediaWithInfo(
        pf::ui::ImagePickerController& picker, const pf::ui::ImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(pf::ui::ImagePickerController& picker) override;
    void mailComposeControllerDidFinish(pf::ui::MailComposeViewController& composer, int result,
                                        const pf::Error* error) override;
    void popoverControllerDidDismissPopover(pf::ui::PopoverController& popover) override;

  private:
    std::shared_ptr<pf::ui::ActionSheet> makeSheet(const std::vector<std::string>& titles,
                                                   const std::string& destructive);
    void showSheet(std::shared_ptr<pf::ui::ActionSheet> sheet, pf::ui::View& anchor, bool inWindow);
    void presentPicker(pf::ui::ImagePickerSourceType source);
    void openCameraPlus(bool edit);
    void saveToCameraRoll();
    void dismissPopover();
    void dismissPresented();
    // The photo picked, under the overlay.
    void processPicked(const pf::ui::ImagePickerInfo& info, pf::ui::ImagePickerSourceType source,
                       bool allowsEditing);
    void processLibraryPhoto(const pf::ui::ImagePickerInfo& info, std::shared_ptr<pf::Image> image);
    void normalizeAndFinalize(const pf::Image& image, const pf::Value& metadata);
    void hideOverlay();

    PhotoPickerHost* host_;
    std::shared_ptr<pf::ui::ImagePickerController> imagePicker_;
    std::shared_ptr<pf::ui::ActionSheet> currentActionSheet_;
    std::shared_ptr<pf::ui::PopoverController> imagePopoverController_;
    std::shared_ptr<VLJournalEntryFile> entryFile_;
    std::weak_ptr<pf::ui::View> showView_;
    std::optional<std::string> currentBackText_;
};
