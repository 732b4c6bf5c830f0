// Where the image picker gets its pictures: a file chooser for the photo library (the
// desktop's file dialog) and an optional camera. Tests install the scripted ones, which answer
// from a list, since a native dialog can be neither driven nor pictured.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

namespace pf::ui {

class ViewController;

class ImagePickerFileChooser {
  public:
    // The chosen file's path, or nullopt when the user cancelled.
    using Answer = std::function<void(const std::optional<std::string>& path)>;
    virtual ~ImagePickerFileChooser() = default;
    virtual bool isAvailable() const { return true; }
    // Asks for one JPEG or PNG file over `picker`; `answer` runs once, later, on the main queue.
    virtual void chooseImageFile(ViewController& picker, Answer answer) = 0;
    // The picker went away while asking: the question is withdrawn, the answer never comes.
    virtual void withdraw() {}
};

// QFileDialog over the window, filtered to JPEG and PNG, opened in the pictures folder.
class DesktopFileChooser : public ImagePickerFileChooser {
  public:
    ~DesktopFileChooser() override;
    // While the desktop's interface runs.
    bool isAvailable() const override;
    void chooseImageFile(ViewController& picker, Answer answer) override;
    void withdraw() override;

  private:
    struct Dialog;
    std::shared_ptr<Dialog> dialog_;
};

// Answers each question with the next scripted path (nullopt: cancel); with none left it keeps
// the question open until answerNext is called.
class ScriptedFileChooser : public ImagePickerFileChooser {
  public:
    bool isAvailable() const override { return available; }
    void chooseImageFile(ViewController& picker, Answer answer) override;
    void withdraw() override { pending_ = nullptr; }
    bool available = true;
    void script(std::optional<std::string> path) { scripted_.push_back(std::move(path)); }
    // Answers the open question; false when none is open.
    bool answerNext(std::optional<std::string> path);
    int questions() const { return questions_; }
    bool isAsking() const { return bool(pending_); }

  private:
    std::deque<std::optional<std::string>> scripted_;
    Answer pending_;
    int questions_ = 0;
};

class ImagePickerCameraSource {
  public:
    // The picture and its metadata (an image property dictionary), or a null image for cancel.
    using Answer =
        std::function<void(std::shared_ptr<pf::Image> image, const Value::Dictionary& metadata)>;
    virtual ~ImagePickerCameraSource() = default;
    virtual void takePicture(ViewController& picker, Answer answer) = 0;
    virtual void withdraw() {}
};

// A camera that hands back scripted pictures, one per question, on the main queue.
class ScriptedCameraSource : public ImagePickerCameraSource {
  public:
    void takePicture(ViewController& picker, Answer answer) override;
    void script(std::shared_ptr<pf::Image> image, Value::Dictionary metadata = {}) {
        scripted_.push_back({std::move(image), std::move(metadata)});
    }
    int questions() const { return questions_; }

  private:
    std::deque<std::pair<std::shared_ptr<pf::Image>, Value::Dictionary>> scripted_;
    int questions_ = 0;
};

}  // namespace pf::ui
