// The image picker's screen, its sources and what it hands back.
#include "platform/ui/ImagePickerController.h"

#include <mutex>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/ImageSource.h"
#include "platform/ui/PromptView.h"

namespace pf::ui {

namespace {

// Puts one question to a file chooser or camera when the picker's screen appears and passes the
// answer to the delegate as picked or cancelled. Each question has a token; leaving the screen,
// cancelling or asking anew drops it, and an answer whose token is gone is ignored. The installed
// sources are shared by all pickers behind this mutex, while a picker keeps the source it asked,
// so it withdraws from that one even if another is installed meanwhile. A picked file is decoded
// later, when its image is asked for.
std::mutex gPickerMutex;
std::shared_ptr<ImagePickerFileChooser> gChooser;
std::shared_ptr<ImagePickerCameraSource> gCamera;

std::shared_ptr<ImagePickerFileChooser> currentChooser() {
    std::lock_guard lock(gPickerMutex);
    // Also reached after installFileChooser(nullptr), which is how the desktop chooser comes back.
    if (!gChooser) {
        gChooser = std::make_shared<DesktopFileChooser>();
    }
    return gChooser;
}

std::shared_ptr<ImagePickerCameraSource> currentCamera() {
    std::lock_guard lock(gPickerMutex);
    return gCamera;
}

}  // namespace

// The picture: given, or read from the file on first use (once, whoever asks).
struct ImagePickerInfo::Loaded {
    std::once_flag once;
    std::string path;
    std::shared_ptr<pf::Image> image;
    Error error;
};

ImagePickerInfo ImagePickerInfo::forFile(const std::string& path) {
    ImagePickerInfo info;
    info.loaded_ = std::make_shared<Loaded>();
    info.loaded_->path = path;
    info.referenceURL_ = URL::fileURL(path);
    return info;
}

ImagePickerInfo ImagePickerInfo::forImage(std::shared_ptr<pf::Image> image,
                                          Value::Dictionary metadata) {
    ImagePickerInfo info;
    info.loaded_ = std::make_shared<Loaded>();
    // Uses up the flag, so originalImage returns this image and does not try to read the empty
    // path.
    std::call_once(info.loaded_->once, [] {});
    info.loaded_->image = std::move(image);
    info.metadata_ = std::move(metadata);
    return info;
}

std::shared_ptr<pf::Image> ImagePickerInfo::originalImage(Error* error) const {
    if (!loaded_) {
        return nullptr;
    }
    Loaded& loaded = *loaded_;
    // Copies of an info share this state, so the file is read once for all of them, and other
    // threads asking meanwhile wait. A failure is kept too and not retried.
    std::call_once(loaded.once, [&loaded] {
        auto source = ImageSource::withURL(URL::fileURL(loaded.path), &loaded.error);
        if (!source) {
            if (loaded.error.domain.empty()) {
                loaded.error = Error("VLImagePickerErrorDomain", 1, "Not a Photo",
                                     "The file is neither a JPEG nor a PNG picture.");
            }
            return;
        }
        loaded.image = source->createImage(0, &loaded.error);
        if (!loaded.image && loaded.error.domain.empty()) {
            loaded.error = Error("VLImagePickerErrorDomain", 2, "Not a Photo",
                                 "The picture in the file could not be read.");
        }
    });
    // The stored error is handed out on each failing call; on success the caller's error stays
    // untouched.
    if (!loaded.image && error) {
        *error = loaded.error;
    }
    return loaded.image;
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
    if (type == ImagePickerSourceType::Camera) {
        return currentCamera() != nullptr;
    }
    auto chooser = currentChooser();
    return chooser && chooser->isAvailable();
}

void ImagePickerController::installFileChooser(std::shared_ptr<ImagePickerFileChooser> chooser) {
    std::lock_guard lock(gPickerMutex);
    gChooser = std::move(chooser);
}

void ImagePickerController::installCameraSource(std::shared_ptr<ImagePickerCameraSource> camera) {
    std::lock_guard lock(gPickerMutex);
    gCamera = std::move(camera);
}

ImagePickerController::ImagePickerController() {
    setTitle("Photos");
}

ImagePickerController::~ImagePickerController() {
    withdraw();
}

void ImagePickerController::loadView() {
    bool camera = sourceType == ImagePickerSourceType::Camera;
    auto item = std::make_shared<NavigationItem>(camera ? "Camera" : "Photos");
    // The button's closure hangs from the controller's own view, so a strong reference here could
    // form a cycle.
    std::weak_ptr<ViewController> weak = weak_from_this();
    item->setRightBarButtonItem(
        BarButtonItem::withTitle("Cancel", BarButtonItemStyle::Bordered, [weak](BarButtonItem&) {
            if (auto self = weak.lock()) {
                static_cast<ImagePickerController*>(self.get())->cancel();
            }
        }));
    std::string text =
        camera ? "Taking a picture…" : "Choose a photo (JPEG or PNG) in the window that opened.";
    auto root = std::make_shared<PromptView>(presentedFrame(), item, text);
    root->label().setTextAlignment(TextAlignment::Center);
    setView(root);
}

void ImagePickerController::viewDidAppear(bool) {
    ask();
}

void ImagePickerController::viewWillDisappear(bool) {
    withdraw();
}

void ImagePickerController::ask() {
    withdraw();
    // Only the lifetime of this object counts, not its value: the answer closures hold it weakly
    // and see it expire when question_ is reset.
    question_ = std::make_shared<int>(0);
    std::weak_ptr<int> asked = question_;
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak, asked]() -> ImagePickerController* {
        auto strong = weak.lock();
        if (!strong || asked.expired()) {
            return nullptr;
        }
        return static_cast<ImagePickerController*>(strong.get());
    };
    if (sourceType == ImagePickerSourceType::Camera) {
        camera_ = currentCamera();
        if (!camera_) {
            // Deferred, so the delegate hears of the cancel after viewDidAppear has returned and
            // not from within it.
            DispatchQueue::main()->async([self] {
                if (auto* picker = self()) {
                    picker->cancelled();
                }
            });
            return;
        }
        camera_->takePicture(
            *this, [self](std::shared_ptr<pf::Image> image, const Value::Dictionary& metadata) {
                if (auto* picker = self()) {
                    if (image) {
                        picker->picked(ImagePickerInfo::forImage(std::move(image), metadata));
                    } else {
                        picker->cancelled();
                    }
                }
            });
        return;
    }
    chooser_ = currentChooser();
    chooser_->chooseImageFile(*this, [self](const std::optional<std::string>& path) {
        if (auto* picker = self()) {
            if (path) {
                picker->picked(ImagePickerInfo::forFile(*path));
            } else {
                picker->cancelled();
            }
        }
    });
}

void ImagePickerController::withdraw() {
    // Dropped first, so an answer delivered while the source is being withdrawn already counts as
    // late.
    question_.reset();
    if (chooser_) {
        // Moved out before the call, so the member is already empty if withdraw leads back here.
        std::shared_ptr<ImagePickerFileChooser> chooser = std::move(chooser_);
        chooser->withdraw();
    }
    if (camera_) {
        std::shared_ptr<ImagePickerCameraSource> camera = std::move(camera_);
        camera->withdraw();
    }
}

void ImagePickerController::cancel() {
    // This drops the token, so no answer can reach the delegate any more and it is told directly.
    withdraw();
    cancelled();
}

void ImagePickerController::picked(const ImagePickerInfo& info) {
    // The question is answered, so the source is released without being withdrawn;
    // viewWillDisappear then finds nothing left to withdraw.
    question_.reset();
    chooser_.reset();
    camera_.reset();
    // The delegate may let go of the last reference to the picker during the call.
    auto keep = shared_from_this();
    if (auto* d = delegate.get()) {
        d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
    }
}

void ImagePickerController::cancelled() {
    // After cancel these are already empty; after a source's own cancel they end the question.
    question_.reset();
    chooser_.reset();
    camera_.reset();
    auto keep = shared_from_this();
    if (auto* d = delegate.get()) {
        d->imagePickerControllerDidCancel(*this);
    }
}

}  // namespace pf::ui
