// The photo sheets, what their buttons do, and removing a photo.
#include "capture/PhotoPickerManager.h"

#include <climits>

#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/settings/SettingsManager.h"
#include "capture/CameraPlusIntegrationManager.h"
#include "capture/PhotoPickerHost.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/SavedPhotosAlbum.h"
#include "platform/ui/URLOpener.h"
#include "platform/ui/Window.h"

using pf::ui::ImagePickerController;
using pf::ui::ImagePickerSourceType;

namespace {
// A sheet dismissed by code answers no button.
constexpr long kNoButton = LONG_MAX;
}  // namespace

// One picker is made here and reused for every presentation, in a popover or full screen, so its
// source and editing flag are set anew each time in presentPicker.
PhotoPickerManager::PhotoPickerManager(PhotoPickerHost* host)
    : host_(host), imagePicker_(std::make_shared<ImagePickerController>()) {
    imagePicker_->delegate = this;
}

// The picker, sheet and popover are shared objects that others may still hold, and their delegate
// pointers do not own this manager. Clearing them prevents a late callback into a destroyed
// object.
PhotoPickerManager::~PhotoPickerManager() {
    imagePicker_->delegate = nullptr;
    if (currentActionSheet_) {
        currentActionSheet_->delegate = nullptr;
    }
    if (imagePopoverController_) {
        imagePopoverController_->delegate = nullptr;
    }
}

void PhotoPickerManager::persistEntryMetaData(std::shared_ptr<VLJournalEntryFile> entryFile) {
    entryFile_ = std::move(entryFile);
    // Reads the identifier from the member, since the parameter is empty after the move. A null
    // entry clears the setting, so an earlier target cannot catch a photo meant for a new entry.
    SettingsManager::setCameraPlusEntryId(entryFile_ ? std::optional(entryFile_->uuid())
                                                     : std::nullopt);
}

std::shared_ptr<pf::ui::ActionSheet> PhotoPickerManager::makeSheet(
    const std::vector<std::string>& titles, const std::string& destructive) {
    // The buttons in the order given, the cancel button last; no title.
    auto sheet = std::make_shared<pf::ui::ActionSheet>("", this, "", "");
    for (const std::string& title : titles) {
        long index = sheet->addButtonWithTitle(title);
        // The destructive button is found by its text; passing "" marks none, as no title offered
        // is empty.
        if (title == destructive) {
            sheet->destructiveButtonIndex = index;
        }
    }
    sheet->cancelButtonIndex = sheet->addButtonWithTitle(kCancel);
    return sheet;
}

void PhotoPickerManager::showSheet(std::shared_ptr<pf::ui::ActionSheet> sheet, pf::ui::View& anchor,
                                   bool inWindow) {
    pf::ui::View* superview = anchor.superview();
    // The frame is in the superview's coordinates and the bounds in the anchor's own, so `frame`
    // and `from` must be chosen together. Mixing them would point the sheet at the wrong place.
    pf::Rect frame = superview ? anchor.frame() : anchor.bounds();
    pf::ui::View& from = superview ? *superview : anchor;
    pf::ui::Window* window = host_->photoWindow();
    if (inWindow && window) {
        // Expresses the same rectangle in the window's coordinates: an origin of 10, 20 in a
        // superview placed at 100, 200 becomes 110, 220. Without a window the sheet falls back to
        // the view itself.
        sheet->showFromRect(from.convertRectToView(frame, window), *window, true);
    } else {
        sheet->showFromRect(frame, from, true);
    }
    // Only the newest sheet stays.
    std::shared_ptr<pf::ui::ActionSheet> previous = std::move(currentActionSheet_);
    // The new sheet is stored before the old one is dismissed. The old one's callback then finds
    // another sheet here and leaves it alone, and kNoButton makes it return before it could clear
    // the entry just chosen for the new sheet.
    currentActionSheet_ = std::move(sheet);
    if (previous) {
        previous->dismissWithClickedButtonIndex(kNoButton, false);
    }
}

void PhotoPickerManager::createNewPhotoEntry(pf::ui::View& sender,
                                             std::shared_ptr<VLJournalEntryFile> entryFile,
                                             const std::optional<std::string>& backText) {
    currentBackText_ = backText;
    persistEntryMetaData(std::move(entryFile));
    // The order matters: didDismissWithButtonIndex accepts the camera title at index 0 and the
    // library title at index 0 or 1. A title added ahead of these would make their buttons do
    // nothing.
    std::vector<std::string> titles;
    if (ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera)) {
        titles.push_back(kTakePhoto);
    }
    if (ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary)) {
        titles.push_back(kChooseFromLibrary);
    }
    CameraPlusIntegrationManager* cameraPlus = host_->photoCameraPlusManager();
    if (cameraPlus && cameraPlus->cameraPlusAvailable()) {
        titles.push_back(kUseCameraPlus);
    }
    // Held weakly, because the view may go away while the sheet is open; presentPicker then does
    // without an anchor.
    showView_ = sender.weak_from_this();
    showSheet(makeSheet(titles, ""), sender, true);
}

void PhotoPickerManager::presentPhotoOptionsFromView(
    pf::ui::View& view, std::shared_ptr<VLJournalEntryFile> entryFile) {
    // showView_ is not set here, as none of these choices opens the picker.
    persistEntryMetaData(std::move(entryFile));
    std::vector<std::string> titles;
    if (pf::ui::MailComposeViewController::canSendMail()) {
        titles.push_back(kEmailPhoto);
    }
    titles.push_back(kSaveToCameraRoll);
    CameraPlusIntegrationManager* cameraPlus = host_->photoCameraPlusManager();
    if (cameraPlus && cameraPlus->cameraPlusAvailable()) {
        titles.push_back(kEditWithCameraPlus);
    }
    showSheet(makeSheet(titles, ""), view, false);
}

void PhotoPickerManager::removePhotoFromEntry(pf::ui::View& sender,
                                              std::shared_ptr<VLJournalEntryFile> entryFile) {
    persistEntryMetaData(std::move(entryFile));
    std::vector<std::string> titles;
    CameraPlusIntegrationManager* cameraPlus = host_->photoCameraPlusManager();
    if (cameraPlus && cameraPlus->cameraPlusAvailable()) {
        titles.push_back(kEditWithCameraPlus);
    }
    titles.push_back(kRemovePhoto);
    // The same constant is passed as title and as destructive text, which is how makeSheet finds
    // the button to mark whether or not the edit choice stands before it.
    showSheet(makeSheet(titles, kRemovePhoto), sender, false);
}

void PhotoPickerManager::dismissActionSheet() {
    // Moved into a local first, so the member is already empty if the dismissal calls back, while
    // the sheet stays alive until the call returns. The chosen entry is kept.
    if (std::shared_ptr<pf::ui::ActionSheet> sheet = std::move(currentActionSheet_)) {
        sheet->dismissWithClickedButtonIndex(kNoButton, false);
    }
    dismissPopover();
}

void PhotoPickerManager::dismissPopover() {
    if (std::shared_ptr<pf::ui::PopoverController> popover = std::move(imagePopoverController_)) {
        // Cleared before dismissing, since the member has been emptied already and the delegate
        // method has nothing left to do.
        popover->delegate = nullptr;
        popover->dismissPopover(true);
    }
}

void PhotoPickerManager::removePhotoFromEntryFile(std::shared_ptr<VLJournalEntryFile> entryFile) {
    if (!entryFile) {
        return;
    }
    // An entry with no journal file from a last save has nothing on disk to reload, so the object
    // passed in is changed directly.
    if (entryFile->lastSaveJournalFile()) {
        // The copy taken when the sheet opened may be older than the entry now (a download,
        // the editor's own writes): the removal goes onto the entry as it is on disk.
        std::shared_ptr<VLJournalIndex> index = host_->photoJournalIndex();
        // Asked before loading, so that a deleted entry ends quietly here and the alert below is
        // kept for one that exists but cannot be read.
        if (!index || !VLJournalEntryFile::existsEntry(entryFile->uuid(), index->journalFile())) {
            return;  // closed, or deleted meanwhile: it stays deleted
        }
        pf::Error error;
        std::shared_ptr<VLJournalEntryFile> current = index->fileForUuid(entryFile->uuid(), &error);
        if (!current) {
            host_->displayErrorAlert(error);
            return;
        }
        entryFile = std::move(current);
    }
    // Removed and marked changed, so that the next save deletes the photo's file.
    entryFile->removeAttachmentNamed(VLEntryFileTypePhoto);
    host_->refreshOpenEditors(entryFile);
}

void PhotoPickerManager::didDismissWithButtonIndex(pf::ui::ActionSheet& sheet, long index) {
    if (currentActionSheet_.get() == &sheet) {
        currentActionSheet_.reset();
    }
    // Sheets closed by code arrive with kNoButton, which is beyond the last button, and leave here
    // with entryFile_ and showView_ untouched.
    if (index < 0 || index >= sheet.numberOfButtons()) {
        return;
    }
    // The choice is decided by text because a button's index depends on which others were offered:
    // without a camera the library button moves from 1 to 0.
    std::string title = sheet.buttonTitleAtIndex(index);
    bool clear = false;
    if (title == kRemovePhoto) {
        removePhotoFromEntryFile(entryFile_);
    } else if (title == kSaveToCameraRoll) {
        TallyAnalytics::logEvent("Photo: Save to Camera Roll");
        saveToCameraRoll();
    } else if (title == kEmailPhoto) {
        TallyAnalytics::logEvent("Photo: Email");
        showEmailModalView();
    } else if (title == kTakePhoto && index == 0) {
        presentPicker(ImagePickerSourceType::Camera);
        clear = true;
    } else if (title == kChooseFromLibrary && index <= 1) {
        presentPicker(ImagePickerSourceType::PhotoLibrary);
        clear = true;
    } else if (title == kUseCameraPlus || title == kEditWithCameraPlus) {
        openCameraPlus(title == kEditWithCameraPlus);
        clear = true;
    } else if (title == kCancel) {
        clear = true;
    }
    // Done last because the actions above still need both members: presentPicker locks showView_
    // and openCameraPlus reads the photo from entryFile_. Removing, saving and mailing keep the
    // entry.
    if (clear) {
        // The identifier stays in the settings for the photo to come.
        entryFile_.reset();
        showView_.reset();
    }
}

void PhotoPickerManager::presentPicker(ImagePickerSourceType source) {
    imagePicker_->sourceType = source;
    imagePicker_->allowsEditing = SettingsManager::shouldAllowPhotoEditing();
    pf::ui::ViewController* presenter = host_->rootPresenter();
    std::shared_ptr<pf::ui::View> anchor = showView_.lock();
    // The popover needs a tablet, the library as source and an anchor still inside a superview.
    // Failing any of these, including an anchor that has since gone, the picker is presented from
    // the root presenter.
    if (pf::ui::Device::isPad() && source == ImagePickerSourceType::PhotoLibrary && anchor &&
        anchor->superview()) {
        // An earlier popover holds the same picker, so it has to go before a new one takes it
        // over.
        dismissPopover();
        imagePopoverController_ = std::make_shared<pf::ui::PopoverController>(imagePicker_);
        imagePopoverController_->delegate = this;
        imagePopoverController_->presentFromRect(anchor->frame(), *anchor->superview(),
                                                 pf::ui::kPopoverArrowAny, true);
        return;
    }
    if (!presenter) {
        pf::log("Photos: nothing to present the picker from");
        return;
    }
    // There is a single picker object, and a controller already on screen cannot be presented a
    // second time.
    if (imagePicker_->presentingViewController()) {
        return;  // already up
    }
    presenter->presentViewController(imagePicker_, true);
}

void PhotoPickerManager::openCameraPlus(bool edit) {
    CameraPlusIntegrationManager* cameraPlus = host_->photoCameraPlusManager();
    if (!cameraPlus) {
        return;
    }
    // A stricter test than cameraPlusAvailable, which decided whether the button was offered. An
    // installed but outdated app passes that one and ends here with the update alert.
    if (!cameraPlus->cameraPlusIntegrationAvailable()) {
        std::make_shared<pf::ui::AlertView>(kUpdateTitle, kUpdateMessage, this, kCancel,
                                            std::vector<std::string>{kUpdate})
            ->show();
        return;
    }
    // Picking needs no entry, so it is handled before the photo is looked up. The target is
    // remembered by the identifier in the settings.
    if (!edit) {
        cameraPlus->openCameraPlusPickerWithMode(CameraPlusIntegrationModeAll);
        return;
    }
    // Covers a missing entry and an entry without a photo alike. The pointer leads into the
    // entry's content, so entryFile_ must stay set until the editor call below has been made.
    const pf::Value::Data* photo =
        entryFile_ ? entryFile_->contentOfAttachmentNamed(VLEntryFileTypePhoto) : nullptr;
    if (!photo) {
        pf::log("Photos: the entry has no photo to edit");
        return;
    }
    cameraPlus->openCameraPlusEditorWithImageData(*photo);
}

void PhotoPickerManager::didDismissWithButtonIndex(pf::ui::AlertView& alert, long index) {
    // Compared by text, so the cancel button falls through and nothing opens.
    if (alert.buttonTitleAtIndex(index) == kUpdate) {
        pf::URLOpener::shared()->openURL(kCameraPlusStoreURL);
    }
}

void PhotoPickerManager::saveToCameraRoll() {
    const pf::Value::Data* photo =
        entryFile_ ? entryFile_->contentOfAttachmentNamed(VLEntryFileTypePhoto) : nullptr;
    // Saved as it is stored, once it is known to be a picture.
    if (!photo || !pf::Image::imageWithData(*photo)) {
        pf::log("Photos: the entry has no photo to save");
        return;
    }
    // The image decoded above served as a test and is thrown away. Writing the stored bytes avoids
    // a second encoding, which would cost quality and could drop the metadata.
    pf::ui::SavedPhotosAlbum::writeImageData(*photo);
}

void PhotoPickerManager::popoverControllerDidDismissPopover(pf::ui::PopoverController& popover) {
    // A popover that has been replaced may still report its dismissal; comparing addresses keeps
    // that from releasing the newer one.
    if (imagePopoverController_.get() == &popover) {
        imagePopoverController_.reset();
    }
}
