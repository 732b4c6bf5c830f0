// The image picker: a screen that gets one picture from the photo library (a file chooser) or
// the camera, once it is on screen, and tells its delegate what was picked or that the user
// cancelled. The delegate dismisses it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImagePickerSources.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WeakDelegate.h"

namespace pf::ui {

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

// What was picked. A library file is read and decoded only when its image is first asked for,
// so the caller can show its progress first.
class ImagePickerInfo {
  public:
    static ImagePickerInfo forFile(const std::string& path);
    static ImagePickerInfo forImage(std::shared_ptr<pf::Image> image, Value::Dictionary metadata);

    std::string mediaType() const { return "public.image"; }
    // The picture, upright as its orientation says; null (with the reason) when the file does
    // not decode.
    std::shared_ptr<pf::Image> originalImage(Error* error = nullptr) const;
    // Editing is not offered on the desktop: the original.
    std::shared_ptr<pf::Image> editedImage(Error* error = nullptr) const {
        return originalImage(error);
    }
    // The camera's image properties; library files have none.
    const std::optional<Value::Dictionary>& mediaMetadata() const { return metadata_; }
    // The library file the picture came from.
    const std::optional<URL>& referenceURL() const { return referenceURL_; }

  private:
    struct Loaded;
    std::shared_ptr<Loaded> loaded_;
    std::optional<Value::Dictionary> metadata_;
    std::optional<URL> referenceURL_;
};

class ImagePickerController;

class ImagePickerControllerDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&,
                                                                    const ImagePickerInfo&) {}
    virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

class ImagePickerController : public ViewController {
  public:
    // The library is there while a file chooser is (the desktop's unless one was installed);
    // the camera only once a camera source is installed.
    static bool isSourceTypeAvailable(ImagePickerSourceType type);
    // nullptr: the desktop's file dialog again.
    static void installFileChooser(std::shared_ptr<ImagePickerFileChooser> chooser);
    // nullptr: no camera.
    static void installCameraSource(std::shared_ptr<ImagePickerCameraSource> camera);

    ImagePickerController();
    ~ImagePickerController() override;

    ImagePickerSourceType sourceType = ImagePickerSourceType::PhotoLibrary;
    bool allowsEditing = false;
    WeakDelegate<ImagePickerControllerDelegate> delegate;  // not owned

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The picker's own cancel button.
    void cancel();

  private:
    void ask();
    void withdraw();
    void picked(const ImagePickerInfo& info);
    void cancelled();
    // Bumped whenever a question is withdrawn, so a late answer is dropped.
    std::shared_ptr<int> question_;
    std::shared_ptr<ImagePickerFileChooser> chooser_;
    std::shared_ptr<ImagePickerCameraSource> camera_;
};

}  // namespace pf::ui
