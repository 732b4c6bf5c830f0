// A picked photo, a Camera+ answer, their metadata, and the photo's way into its entry.
#include <cmath>

#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/settings/SettingsManager.h"
#include "capture/CameraPlusIntegrationManager.h"
#include "capture/HUDPresenter.h"
#include "capture/PhotoPickerHost.h"
#include "capture/PhotoPickerManager.h"
#include "capture/images/PhotoProcessor.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/ImageProperties.h"
#include "platform/ui/AssetsLibrary.h"
#include "platform/ui/SavedPhotosAlbum.h"

using pf::ui::ImagePickerSourceType;

namespace {
// Domain of the error shown when a picked file cannot be read as a picture.
constexpr const char* kPhotoPickerErrorDomain = "VLPhotoPickerErrorDomain";
}  // namespace

// The result never holds GPS or Exif data; callers add those dictionaries themselves. An image
// without an orientation key is upright.
pf::Value PhotoPickerManager::retrieveImageMetadata(const pf::Image& image) {
    // What reading back the image's JPEG encoding gives (its pixel size and, when it is not
    // upright, its orientation, also as TIFF tag), without encoding every pixel to learn it.
    pf::Value::Dictionary properties{
        {pf::kImagePropertyPixelWidth, pf::Value(int64_t(image.pixelWidth()))},
        {pf::kImagePropertyPixelHeight, pf::Value(int64_t(image.pixelHeight()))},
    };
    if (image.imageOrientation() != pf::ImageOrientation::Up) {
        pf::Value orientation(int64_t(pf::exifOrientation(image.imageOrientation())));
        properties[pf::kImagePropertyOrientation] = orientation;
        properties[pf::kImagePropertyTIFFDictionary] =
            pf::Value(pf::Value::Dictionary{{pf::kImagePropertyOrientation, orientation}});
    }
    return pf::Value(std::move(properties));
}

// Source and editing flag are read from the picker now, and the info is captured by copy, because
// the work may run only once the overlay is up, after this callback has returned. Without a shared
// overlay the same work runs at once.
void PhotoPickerManager::imagePickerControllerDidFinishPickingMediaWithInfo(
    pf::ui::ImagePickerController& picker, const pf::ui::ImagePickerInfo& info) {
    dismissPopover();
    ImagePickerSourceType source = picker.sourceType;
    bool allowsEditing = picker.allowsEditing;
    // The closure holds a raw this, so it carries a weak token too. Once the token has expired the
    // manager is gone and the closure must not touch any member.
    std::weak_ptr<const void> alive = livenessToken();
    auto work = [this, alive, info, source, allowsEditing] {
        if (!alive.expired()) {
            processPicked(info, source, allowsEditing);
        }
    };
    if (std::shared_ptr<HUDPresenter> hud = HUDPresenter::shared()) {
        hud->showThen("", "", work);
    } else {
        work();
    }
}

// Sorts a pick into three ways: an unreadable file ends here with an alert, a camera shot is
// finished here, and a library photo goes on to processLibraryPhoto. The editing flag decides
// whether the edited or the original image is taken.
void PhotoPickerManager::processPicked(const pf::ui::ImagePickerInfo& info,
                                       ImagePickerSourceType source, bool allowsEditing) {
    pf::Error error;
    std::shared_ptr<pf::Image> image =
        allowsEditing ? info.editedImage(&error) : info.originalImage(&error);
    if (!image) {
        // Nothing to put anywhere: say why, and leave every entry as it was.
        pf::log("Photos: the picked file is no picture: %s", error.debugDescription().c_str());
        // This return bypasses finalizePhotoEntry, which otherwise clears the overlay and the
        // picker, so both have to be taken down here.
        hideOverlay();
        dismissPresented();
        host_->displayErrorAlert(pf::Error(kPhotoPickerErrorDomain, 1, "Not a Photo",
                                           "The chosen file is not a JPEG or PNG picture.",
                                           std::make_shared<pf::Error>(error)));
        return;
    }
    // A camera shot's size and orientation come from the decoded image itself. From the picker's
    // metadata only the Exif dictionary is taken over; its other keys are left out.
    if (source == ImagePickerSourceType::Camera) {
        pf::Value metadata = retrieveImageMetadata(*image);
        if (const auto& media = info.mediaMetadata()) {
            auto exif = media->find(pf::kImagePropertyExifDictionary);
            if (exif != media->end()) {
                metadata.set(pf::kImagePropertyExifDictionary, exif->second);
            }
        }
        normalizeAndFinalize(*image, metadata);
        // Only camera shots are written to the album from this method. The album gets the image as
        // picked, not the processed data that went into the entry.
        if (SettingsManager::shouldSaveCameraRoll()) {
            pf::ui::SavedPhotosAlbum::writeImage(image);
        }
        return;
    }
    processLibraryPhoto(info, std::move(image));
}

// Looks up the library asset to recover where and when the photo was taken. Without a reference
// URL there is nothing to look up, and the photo is finished with null metadata. With one, both
// callbacks end in normalizeAndFinalize, so a failed lookup does not lose the photo.
void PhotoPickerManager::processLibraryPhoto(const pf::ui::ImagePickerInfo& info,
                                             std::shared_ptr<pf::Image> image) {
    if (!info.referenceURL()) {
        normalizeAndFinalize(*image, pf::Value());
        return;
    }
    std::weak_ptr<const void> alive = livenessToken();
    auto library = std::make_shared<pf::ui::AssetsLibrary>();
    // Both callbacks capture the library and the image, which keeps the two alive for as long as
    // the callbacks are held, even after this method has returned.
    library->assetForURL(
        *info.referenceURL(),
        [this, alive, image, library](const pf::ui::Asset& asset) {
            if (alive.expired()) {
                return;
            }
            bool located = asset.location && asset.location->latitude != 0;
            // A file's modification time is not when the picture was taken.
            std::optional<pf::Date> date =
                asset.dateIsCaptureDate ? asset.date : std::optional<pf::Date>();
            pf::Value metadata;
            // With neither a place nor a capture date the metadata stays null, and no size or
            // orientation is gathered either.
            if (located || date) {
                metadata = retrieveImageMetadata(*image);
                if (located) {
                    double latitude = asset.location->latitude;
                    double longitude = asset.location->longitude;
                    // Exif keeps coordinates as unsigned magnitudes with a hemisphere letter.
                    // Latitude -33.8688 and longitude 151.2093 become about 33.8688 with "S" and
                    // 151.2093 with "E"; a longitude of 0 counts as "E". The trip through float
                    // rounds the magnitudes to single precision.
                    metadata.set(pf::kImagePropertyGPSDictionary,
                                 pf::Value(pf::Value::Dictionary{
                                     {pf::kImagePropertyGPSLatitude,
                                      pf::Value(double(float(std::fabs(latitude))))},
                                     {pf::kImagePropertyGPSLatitudeRef,
                                      pf::Value(latitude >= 0 ? "N" : "S")},
                                     {pf::kImagePropertyGPSLongitude,
                                      pf::Value(double(float(std::fabs(longitude))))},
                                     {pf::kImagePropertyGPSLongitudeRef,
                                      pf::Value(longitude >= 0 ? "E" : "W")},
                                 }));
                }
                if (date) {
                    // retrieveImageMetadata adds no Exif dictionary, so an empty one is started
                    // here. It is filled first and then set back into the metadata under its key.
                    pf::Value exif = metadata[pf::kImagePropertyExifDictionary];
                    if (!exif.dictionary()) {
                        exif = pf::Value(pf::Value::Dictionary{});
                    }
                    // The library gives one date, so the same text serves as the time taken and
                    // the time digitized.
                    std::string text = PhotoProcessor::getExifFormattedStringForDate(*date);
                    exif.set(pf::kImagePropertyExifDateTimeDigitized, pf::Value(text));
                    exif.set(pf::kImagePropertyExifDateTimeOriginal, pf::Value(text));
                    metadata.set(pf::kImagePropertyExifDictionary, exif);
                }
            }
            normalizeAndFinalize(*image, metadata);
        },
        [this, alive, image, library](const pf::Error& error) {
            if (alive.expired()) {
                return;
            }
            pf::log("Photos: the library has no asset for the photo: %s",
                    error.debugDescription().c_str());
            // A failed lookup costs only the place and date; the photo is stored all the same.
            normalizeAndFinalize(*image, pf::Value());
        });
}

// Camera and library photos meet here. Should processing give no data, finalizePhotoEntry still
// adds the entry, only without setting a photo on it.
void PhotoPickerManager::normalizeAndFinalize(const pf::Image& image, const pf::Value& metadata) {
    finalizePhotoEntry(PhotoProcessor::processImage(&image, metadata));
}

// Cancelling does not go through finalizePhotoEntry, so no entry is created or changed.
void PhotoPickerManager::imagePickerControllerDidCancel(pf::ui::ImagePickerController&) {
    dismissPopover();
    dismissPresented();
}

void PhotoPickerManager::dismissPresented() {
    // Whatever presents the picker takes it down (nothing when it is not presented).
    if (pf::ui::ViewController* presenting = imagePicker_->presentingViewController()) {
        presenting->dismissViewController(true);
    }
}

// Does nothing when there is no shared overlay, so callers need not check first.
void PhotoPickerManager::hideOverlay() {
    if (std::shared_ptr<HUDPresenter> hud = HUDPresenter::shared()) {
        hud->hideHudAfterDelay(0);
    }
}

// Returns false when there is no Camera+ manager to take the URL, otherwise whatever that manager
// reports. Its success and failure blocks both lead to handleCameraPlusCallbackForImage, a failure
// with no data.
bool PhotoPickerManager::handleCameraPlusCallback(const pf::URL& url) {
    CameraPlusIntegrationManager* cameraPlus = host_->photoCameraPlusManager();
    if (!cameraPlus) {
        return false;
    }
    std::weak_ptr<const void> alive = livenessToken();
    return cameraPlus->handleCameraPlusIntegrationCallback(
        url,
        [this, alive](const CameraPlusIntegrationResult& result) {
            if (alive.expired()) {
                return;
            }
            // Read now: the pasteboard goes once this block returns.
            std::optional<pf::Value::Data> data;
            pf::Value metadata;
            // Only the first image is used. A result without images leaves the data empty and is
            // then treated just like a failure.
            if (result.images) {
                data = result.images->imageDataAtIndex(0);
                metadata = result.images->metadataAtIndex(0).value_or(pf::Value());
            }
            handleCameraPlusCallbackForImage(data, metadata);
        },
        [this, alive](int) {
            if (!alive.expired()) {
                handleCameraPlusCallbackForImage(std::nullopt, pf::Value());
            }
        });
}

// Without data the entry is still finalized, so coming back from Camera+ empty-handed leads to an
// entry without a new photo. Metadata that is not a dictionary is replaced by a null value before
// processing.
void PhotoPickerManager::handleCameraPlusCallbackForImage(
    const std::optional<pf::Value::Data>& data, const pf::Value& metadata) {
    if (!data) {
        finalizePhotoEntry(std::nullopt);
        return;
    }
    std::shared_ptr<pf::Image> image = pf::Image::imageWithData(*data);
    std::optional<pf::Value::Data> processed =
        PhotoProcessor::processImage(image.get(), metadata.dictionary() ? metadata : pf::Value());
    // Bytes that do not decode are kept out of the album. What is saved are the bytes as Camera+
    // gave them, not the processed ones.
    if (image && SettingsManager::shouldSaveCameraRoll()) {
        pf::ui::SavedPhotosAlbum::writeImageData(*data);
    }
    finalizePhotoEntry(std::move(processed));
}

// The common end of the picker and Camera+ paths: chooses the entry, stores the photo, hands the
// entry to the host and clears the screen. The target id is read and then cleared before anything
// can return, so even a closed journal uses it up.
void PhotoPickerManager::finalizePhotoEntry(std::optional<pf::Value::Data> data) {
    std::optional<std::string> target = SettingsManager::cameraPlusEntryId();
    // Used once: a later photo without a new sheet never lands in this entry again.
    SettingsManager::setCameraPlusEntryId(std::nullopt);
    std::shared_ptr<VLJournalIndex> index = host_->photoJournalIndex();
    if (!index) {
        pf::log("Photos: the journal is closed; the photo is dropped");
        hideOverlay();
        dismissPresented();
        return;
    }
    std::shared_ptr<VLJournalEntryFile> file;
    // An id that no longer leads to an entry raises an alert but does not stop the work; the photo
    // then goes into a new entry.
    if (target) {
        pf::Error error;
        file = index->fileForUuid(*target, &error);
        if (!file) {
            host_->displayErrorAlert(error);
        }
    }
    // True both when no target was set and when the target was not found; the host receives it
    // with the entry.
    bool isNew = !file;
    if (isNew) {
        file = VLJournalEntryFile::emptyJournalEntry();
    }
    // Empty data must not reach the attachment, or an existing entry's photo would be overwritten
    // with nothing.
    if (data) {
        file->setContentOfAttachment(std::move(data), VLEntryFileTypePhoto);
    }
    host_->addEntryFile(file, currentBackText_, isNew, true);
    // Dismissing from the root takes down whatever it presents; with nothing presented the call is
    // skipped.
    if (pf::ui::ViewController* root = host_->rootPresenter();
        root && root->presentedViewController()) {
        root->dismissViewController(true);
    }
    // The editor hides the overlay as it appears; should none appear, it still goes.
    hideOverlay();
}
