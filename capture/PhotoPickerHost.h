// PhotoPickerHost: what the photo manager needs of the application: the journal, the Camera+
// manager, the window and the controller that presents, the editor and the error alert. The
// application delegate is the host; the capture services are built before it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

class CameraPlusIntegrationManager;
class VLJournalEntryFile;
class VLJournalIndex;
namespace pf::ui {
class ViewController;
class Window;
}  // namespace pf::ui

class PhotoPickerHost {
  public:
    virtual ~PhotoPickerHost() = default;

    // The open journal, or null while it is closed.
    virtual std::shared_ptr<VLJournalIndex> photoJournalIndex() = 0;
    virtual CameraPlusIntegrationManager* photoCameraPlusManager() = 0;
    virtual pf::ui::Window* photoWindow() = 0;
    // What presents pickers and the composer: the split view on the tablet, the navigation
    // controller on the phone.
    virtual pf::ui::ViewController* rootPresenter() = 0;

    // Opens the entry in the editor (null: a new entry); one with a photo is saved first.
    virtual void addEntryFile(std::shared_ptr<VLJournalEntryFile> file,
                              const std::optional<std::string>& backText, bool isNew,
                              bool checkPhotoLocation) = 0;
    // Refills the entry screens that show `file` (the tablet's detail pane, the phone's
    // editors), which save it.
    virtual void refreshOpenEditors(std::shared_ptr<VLJournalEntryFile> file) = 0;
    // The error's description as title, its failure reason as message.
    virtual void displayErrorAlert(const pf::Error& error) = 0;
};
