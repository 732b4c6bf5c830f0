// ShellScreens: the shell's side of the screens. The shell's library is built before every
// screen, so it makes them through factories that the executable binds and calls them
// through the small role interfaces below, which the screens implement next to their
// pf::ui::ViewController. A factory not bound yet logs and makes nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class VLEntry;
class VLJournalEntryFile;

// Posted on the tablet by the reader whenever it shows an entry; the payload is the shown row
// (std::shared_ptr<VLEntry>), for the lists to select.
inline constexpr const char* kEntryDidDisplayiPadNotification = "EntryDidDisplayiPadNotification";

// The home screen: applies the start setting.
class ShellHomeScreen {
  public:
    virtual ~ShellHomeScreen() = default;
    virtual void setStartupScreen() = 0;
};

// An entry list (by year, tag, starred, or the whole timeline).
class ShellEntryList {
  public:
    virtual ~ShellEntryList() = default;
    virtual bool isLoadedFromEntry() const = 0;
    virtual void handleViewControllerPushed() = 0;
};

// The entry reader a browsing screen pushes on the phone.
class ShellEntryReader {
  public:
    virtual ~ShellEntryReader() = default;
    virtual void updateControllerWithEntry(std::shared_ptr<VLEntry> entry) = 0;
};

// A browsing screen that follows the entry the reader showed last (lists, photo grid).
class ShellSelectedEntryFollower {
  public:
    virtual ~ShellSelectedEntryFollower() = default;
    virtual void updateToSelectedEntry(std::shared_ptr<VLEntry> entry) = 0;
};

class ShellEntryEditor;

// The tablet's right pane.
class ShellDetailPane {
  public:
    virtual ~ShellDetailPane() = default;
    virtual void showLatestEntry(bool animated) = 0;
    // A null file opens a new entry.
    virtual void addEntryFile(std::shared_ptr<VLJournalEntryFile> file, bool isNew,
                              bool checkPhotoLocation) = 0;
    virtual void showTimelinePopover() = 0;
    virtual void setEntry(std::shared_ptr<VLEntry> entry) = 0;
    // The pane's editor while it edits, else null.
    virtual ShellEntryEditor* shownEditor() { return nullptr; }
};

// The entry editor.
class ShellEntryEditor {
  public:
    virtual ~ShellEntryEditor() = default;
    virtual void updateControllerWithEntryFile(std::shared_ptr<VLJournalEntryFile> file, bool isNew,
                                               bool checkPhotoLocation) = 0;
    // The entry shown while nothing of it is on disk yet and it holds something (text, an
    // attachment): its identifier; else empty.
    virtual std::string unwrittenEntryUuid() const { return {}; }
    // Whether that entry waits for the person: not written before they act on it.
    virtual bool awaitsUserAction() const { return false; }
    // The person has acted on the entry shown (went on to another, or chose to keep it): it is
    // written as any entry of theirs from now on.
    virtual void noteUserAction() {}
    // The entry a load is still taking in (a question about the entry left holds it), or null.
    virtual std::shared_ptr<VLJournalEntryFile> entryBeingTaken() const { return nullptr; }
    // Keeps the entry shown as "Done" does before the editor is taken away; `then` runs once
    // that is done (at once when nothing is asked), never while the entry could not be kept.
    virtual void keepShownEntry(std::function<void()> then) { then(); }
    // Writes what the editor holds now, as its periodic save does: nothing is asked, and an
    // entry that waits for the person stays unwritten. False, with why, when the write failed.
    virtual bool writeHeldEntry(pf::Error* error) {
        (void)error;
        return true;
    }
    // The person closed the window without what the editor holds: nothing writes it from now
    // on, and the entry on disk stays as it was.
    virtual void discardHeldEntry() {}
    // The identifier of the entry shown once it has a file in the journal, else empty.
    virtual std::string writtenEntryUuid() const { return {}; }
    // The entry shown when it holds something and waits for the person, unwritten; else null.
    virtual std::shared_ptr<VLJournalEntryFile> waitingEntry() const { return nullptr; }
};

// The tag's entry list that shows one tag at a time.
class ShellTagsList {
  public:
    virtual ~ShellTagsList() = default;
    virtual void showTagNamed(const std::string& name, bool animated) = 0;
};

// The sync settings screen: keeps a storage-service login answer until it shows.
class ShellSyncSettings {
  public:
    virtual ~ShellSyncSettings() = default;
    virtual void setDropboxOpenURL(const pf::URL& url) = 0;
};

// The calendar manager: hands out the month calendar to push.
class ShellCalendarManager {
  public:
    virtual ~ShellCalendarManager() = default;
    virtual std::shared_ptr<pf::ui::ViewController> getKalCalendar() = 0;
};

class ShellScreens {
  public:
    using Controller = std::shared_ptr<pf::ui::ViewController>;
    using EntryFile = std::shared_ptr<VLJournalEntryFile>;
    using Style = pf::ui::TableViewStyle;
    using ExactClass = std::function<bool(const pf::ui::ViewController&)>;

    // Each makes one screen; the executable binds those that exist.
    struct Bindings {
        std::function<Controller(std::optional<int> year, std::optional<std::string> tagName,
                                 bool starredOnly)>
            entriesList;
        std::function<Controller()> tagsList;
        std::function<Controller(const std::string& backText)> entryEditor;
        std::function<Controller(const std::string& backText)> entryReader;
        std::function<Controller(Style)> settings;
        std::function<Controller(Style)> syncSettings;
        std::function<Controller(EntryFile)> tagSelection;
        std::function<Controller(EntryFile)> dateEditor;
        std::function<Controller(Style, std::shared_ptr<VLEntry>)> shareScreen;
        std::function<std::shared_ptr<ShellCalendarManager>()> calendarManager;
        std::function<Controller()> homeScreen;
        std::function<Controller()> detailPane;
        // The rating prompt told of a launch (the flag: it may prompt), and the tell-a-friend
        // mailer given the store identifier; run at launch when bound.
        std::function<void(bool canPrompt)> ratingPromptLaunched;
        std::function<void()> tellAFriend;
        // The rating prompt told that the application came back to the foreground.
        std::function<void(bool canPrompt)> ratingPromptEnteredForeground;
        std::function<Controller()> photosGrid;
        // Whether a controller is the editor or the pane itself: its class, not a subclass
        // (the screens answer with typeid).
        ExactClass isEntryEditor;
        ExactClass isEntryReader;
        ExactClass isDetailPane;
    };

    ShellScreens() = default;
    explicit ShellScreens(Bindings bindings) : bindings_(std::move(bindings)) {}
    Bindings& bindings() { return bindings_; }
    void bind(Bindings bindings) { bindings_ = std::move(bindings); }

    Controller makeEntriesList(std::optional<int> year, std::optional<std::string> tagName,
                               bool starredOnly) const;
    Controller makeTagsList() const;
    Controller makeEntryEditor(const std::string& backText) const;
    Controller makeEntryReader(const std::string& backText) const;
    Controller makeSettings(Style style) const;
    Controller makeSyncSettings(Style style) const;
    Controller makeTagSelection(EntryFile file) const;
    Controller makeDateEditor(EntryFile file) const;
    Controller makeShareScreen(Style style, std::shared_ptr<VLEntry> entry) const;
    std::shared_ptr<ShellCalendarManager> makeCalendarManager() const;
    Controller makeHomeScreen() const;
    Controller makeDetailPane() const;
    Controller makePhotosGrid() const;
    bool isEntryEditor(const pf::ui::ViewController& controller) const;
    bool isEntryReader(const pf::ui::ViewController& controller) const;
    bool isDetailPane(const pf::ui::ViewController& controller) const;

    // The controller in its role, or null with a line naming the call it could not take.
    template <class Role>
    static Role* role(pf::ui::ViewController* controller, const char* call) {
        auto* found = dynamic_cast<Role*>(controller);
        if (!found) {
            pf::log("Shell: no screen takes %s", call);
        }
        return found;
    }

  private:
    Bindings bindings_;
};
