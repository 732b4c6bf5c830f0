// VorlinAppDelegate: the application's delegate and its only registry. Screens and services
// reach the shared objects through its accessors (each null until set; setting null tears one
// down), show its error alerts and open the editor through it. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/shell/PasscodeViewController.h"
#include "app/shell/ShellScreens.h"
#include "app/shell/URLQueue.h"
#include "capture/PhotoPickerHost.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/notifications/NotificationDelivery.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"

namespace pf {
class LocalNotificationScheduler;
class ManagedObjectContext;
class ManagedObjectModel;
class PersistentStoreCoordinator;
}  // namespace pf
namespace pf::ui {
class NavigationController;
class SplitViewController;
class Window;
}  // namespace pf::ui

class CameraPlusIntegrationManager;
class HUDManager;
class ImageCacheDatasource;
class VLImageCache;
class PhotoPickerManager;
class SettingsManager;
class VLDropboxSync;
class VLIndexedEntryFile;
class VLJournalIndex;
class VLJournalPackageFile;
class VLSync;
class VLUbiquitySync;

class VorlinAppDelegate : public pf::ui::ApplicationDelegate,
                          public pf::ui::AlertViewDelegate,
                          public PhotoPickerHost,
                          public PasscodeUnlockDelegate,
                          public pf::LocalNotificationReceiver,
                          public DBSessionDelegate {
  public:
    static constexpr unsigned kLaunchFlipStyle = 2;
    static constexpr const char* kTimelineBackText = "Timeline";

    VorlinAppDelegate();
    ~VorlinAppDelegate() override;
    VorlinAppDelegate(const VorlinAppDelegate&) = delete;
    VorlinAppDelegate& operator=(const VorlinAppDelegate&) = delete;

    // The shared application's delegate, when it is one of these.
    static VorlinAppDelegate* shared();

    // ---- launch (VorlinAppDelegateLaunch.cpp) ----
    // The launch sequence; false (after an alert) when no journal could be opened.
    bool didFinishLaunching(const pf::Value& options) override;
    // The phone's navigation or the tablet's split view as the window's root.
    void buildMainInterface();
    // Creates the storage service's session of the app-folder registration and shares it.
    void prepareDropboxSession();
    // On the tablet, every detail pane (its exact class) shows the latest entry, unforced: a
    // pane already showing one keeps it. Run at launch and on activation.
    void showLatestEntryOnTablet();
    // True once the launch could not open a journal: the alert is up, and its dismissal quits
    // with a non-zero status.
    bool startupFailed() const { return startupFailed_; }

    // ---- data model (VorlinAppDelegateDataModel.cpp) ----
    // Builds the data model; does nothing when a journal index exists. False when the package
    // could not be opened or no index store could be made (an alert says why).
    bool setupDataModel();
    void tearDownDataModel();
    // The package to open (see the .cpp); made when there is none.
    pf::URL journalPackageURL();
    // Holds a journal package this copy is about to use against other copies that reach it
    // another way (a link, a bind mount): false, with why, when another one holds it. The
    // program sets it; without one every package is this copy's.
    using PackageGuard = std::function<bool(const std::string& package, pf::Error* error)>;
    void setPackageGuard(PackageGuard guard) { packageGuard_ = std::move(guard); }
    // Nullopt while iCloud is not available.
    std::optional<pf::URL> ubiquityDocumentsDirectory() const;
    pf::URL searchIndexFileURL() const;
    std::string applicationDocumentsDirectory() const;
    pf::URL indexStoreURL() const;
    pf::URL imageCacheURL() const;
    // Forced when the bundle version changed since the last completed launch.
    bool shouldForceUpdateJournalIndex() const { return isNewVersion(); }

    // ---- sync (VorlinAppDelegateSync.cpp) ----
    void startSync();
    void stopSync();
    void syncUpdateNotification(const pf::Notification& notification);
    pf::URL dropboxStateDatabaseURL() const;
    // The storage service no longer accepts the running engine's user: once per engine run,
    // sync stops (credentials and state kept) and an alert offers to link that user again.
    void sessionDidReceiveAuthorizationFailure(DBSession* session,
                                               const std::string& userId) override;

    // ---- moving the journal (VorlinAppDelegateMoves.cpp) ----
    // Null when the journal now lives at the new place, else why it stayed where it was.
    using MoveCompletionHandler = std::function<void(const pf::Error* error)>;
    // Tear the data model down, merge the package into the iCloud documents folder (or back
    // into the local documents folder) under the progress overlay, and set it up again: at
    // the new place after a merge, at the old one after a failure. The handler may be null.
    void moveJournalToiCloudWithCompletionHandler(MoveCompletionHandler handler);
    void moveJournalFromiCloudWithCompletionHandler(MoveCompletionHandler handler);
    bool isMovingJournal() const { return movingJournal_; }
    // One progress report of the merge (items done of all): the overlay's subtitle and
    // progress, drawn at once when the last item is done.
    void showMoveProgress(unsigned done, unsigned total);
    // "33% complete" (truncated), or "Finishing up..." once done equals total.
    static std::string moveProgressSubtitle(unsigned done, unsigned total);
    // Where local packages the journal left go: renamed with the date, never deleted, and
    // outside every folder a package search reads.
    std::string setAsideDirectory() const;
    // YES once per installation where iCloud is supported; the answer is remembered at once.
    bool isFirstLaunchWithiCloudSupport();
    // Moves a local journal into an enabled iCloud without asking, or says iCloud is off.
    void handleFirstiCloudLaunch();
    void showMovetoiCloudFailed(const std::string& errorText);

    // ---- lifecycle (VorlinAppDelegateLifecycle.cpp) ----
    // The passcode gate, the start screen after a long absence, then checkNewVersionInstall.
    // The gate runs on the first activation after launch or the background, never on a mere
    // regained focus; the rest runs on every activation once the gate is passed.
    void didBecomeActive() override;
    void willResignActive() override {}
    void didEnterBackground() override;
    void willEnterForeground() override;
    void willTerminate() override;
    // Opened by the user (the application not active): the next activation opens a new entry.
    void didReceiveLocalNotification(const pf::Value& notification) override;
    // The scheduler's side: one falling due while the application is active is handled at
    // once; otherwise the desktop shows it and a click on it delivers it.
    void didReceiveLocalNotification(const pf::LocalNotification& notification) override;
    // After the gate (dismiss: the unlock screen goes first): the slides or the launch actions.
    void checkNewVersionInstall(bool dismiss) override;
    void showWelcomeScreensWithAnimation(bool animated, bool slide);
    void finishLaunchBehavior();
    // Becomes the reminders' receiver of the current container's scheduler.
    void listenForReminders();
    // Whether the passcode holds the URL queue now: from the background (with a passcode set)
    // or a launch with the passcode due, until the gate is passed.
    bool passcodeHoldsURLs() const { return passcodeHoldsURLs_; }

    // Version bookkeeping over the last completed launch.
    bool isNewInstall() const;
    bool isNewVersion() const;
    bool isNewMajorVersion() const;
    bool shouldShowWelcomeScreen() const { return isNewMajorVersion(); }
    void updatePreviousVersion();
    void invokeFirstLaunchMethod();
    // Held from launch when the passcode is due then.
    void holdURLsWhilePasscodeDue();

    // The screens the shell makes and calls.
    ShellScreens& screens() { return screens_; }

    bool launchedFromNotification = false;
    bool launchedFromURL = false;
    bool isInitialLaunch = true;

#define VL_SHELL_FIELD(Type, name, Setter)      \
    const std::shared_ptr<Type>& name() const { \
        return name##_;                         \
    }                                           \
    void Setter(std::shared_ptr<Type> value) {  \
        name##_ = std::move(value);             \
    }
    VL_SHELL_FIELD(pf::ManagedObjectModel, managedObjectModel, setManagedObjectModel)
    VL_SHELL_FIELD(pf::ManagedObjectContext, managedObjectContext, setManagedObjectContext)
    VL_SHELL_FIELD(pf::PersistentStoreCoordinator, persistentStoreCoordinator,
                   setPersistentStoreCoordinator)
    VL_SHELL_FIELD(VLJournalIndex, journalIndex, setJournalIndex)
    VL_SHELL_FIELD(SettingsManager, settingsManager, setSettingsManager)
    VL_SHELL_FIELD(HUDManager, hudManager, setHudManager)
    VL_SHELL_FIELD(PhotoPickerManager, photoManager, setPhotoManager)
    VL_SHELL_FIELD(CameraPlusIntegrationManager, cameraPlusManager, setCameraPlusManager)
    VL_SHELL_FIELD(VLJournalPackageFile, journalFile, setJournalFile)
    VL_SHELL_FIELD(VLSync, currentSync, setCurrentSync)
    VL_SHELL_FIELD(VLUbiquitySync, ubiquitySync, setUbiquitySync)
    VL_SHELL_FIELD(VLDropboxSync, dropboxSync, setDropboxSync)
    VL_SHELL_FIELD(pf::ui::Window, window, setWindow)
    VL_SHELL_FIELD(pf::ui::NavigationController, navigationController, setNavigationController)
    VL_SHELL_FIELD(pf::ui::SplitViewController, splitViewController, setSplitViewController)
    VL_SHELL_FIELD(ImageCacheDatasource, imageCacheDatasource, setImageCacheDatasource)
#undef VL_SHELL_FIELD

    // Made by the screens' factory on first use and kept; null while none is bound.
    std::shared_ptr<ShellCalendarManager> calendarManager();
    void setCalendarManager(std::shared_ptr<ShellCalendarManager> manager) {
        calendarManager_ = std::move(manager);
    }
    unsigned flipStyle() const {
        return flipStyle_;
    }
    void setFlipStyle(unsigned style) {
        flipStyle_ = style;
    }

    // The error's description as title, its failure reason as message, one button "Ok".
    void displayErrorAlert(const pf::Error& error) override;
    // The given texts and one localized "OK".
    void presentErrorWithTitle(const std::string& title, const std::string& message);

    // A new entry in the editor.
    void addEntry(const std::optional<std::string>& backText);
    // Opens `file` (null: a new entry) in the editor: the one on the phone's stack when there
    // is one, else a new one, over the timeline when no back text is given; on the tablet in
    // the detail pane. Logs and does nothing while the journal index is down.
    void addEntryFile(std::shared_ptr<VLJournalEntryFile> file,
                      const std::optional<std::string>& backText, bool isNew,
                      bool checkPhotoLocation) override;

    // The photo manager's side (PhotoPickerHost).
    std::shared_ptr<VLJournalIndex> photoJournalIndex() override {
        return journalIndex_;
    }
    CameraPlusIntegrationManager* photoCameraPlusManager() override {
        return cameraPlusManager_.get();
    }
    pf::ui::Window* photoWindow() override {
        return window_.get();
    }
    // The split view on the tablet, the navigation controller on the phone.
    pf::ui::ViewController* rootPresenter() override;
    // The tablet's detail pane (the split view's second controller), or every editor on the
    // phone's stack, refilled with `file` as it is now, not new, without the photo check.
    void refreshOpenEditors(std::shared_ptr<VLJournalEntryFile> file) override;

    // The actions of an entry row, by identifier. An identifier without a readable entry, or
    // a closed journal, changes nothing and logs.
    void starEntryForUUID(const std::string& uuid);
    void modifyTagsForUUID(const std::string& uuid);
    void modifyEntryDateForUUID(const std::string& uuid);
    void modifyEntryDateForEntryFile(std::shared_ptr<VLJournalEntryFile> file);
    void editEntryForUUID(const std::string& uuid);
    void sendEntryForUUID(const std::string& uuid);
    void deleteEntryForUUID(const std::string& uuid);

    // The platform's open-URL event (a URL on the command line at launch, or one a second
    // copy hands over) leads to handleOpenURL.
    bool openURL(const std::string& url, const std::string& sourceApplication) override;
    // True for the storage service's login answers (scheme "db-" and our app key) and for
    // "vorlin" URLs; while the URL queue must wait they are kept and run later.
    bool handleOpenURL(const std::string& url);
    // A "vorlin" URL: a Camera+ answer, or a screen to show by host. An entry it makes is of
    // the moment the URL arrived.
    void handleVorlinURLScheme(const pf::URL& url, pf::Date arrived = pf::Date::now());
    // The URLs kept while something (the passcode, a move of the journal) holds the queue, or
    // while an entry a link handed in waits for the person.
    URLQueue& urlQueue() {
        return urlQueue_;
    }

    // ---- links that wait (VorlinAppDelegateLinks.cpp) ----
    // Whether an editor shows the entry the last "post" link handed in, with nothing of it
    // written yet: the URLs after it wait until the person has acted on it.
    bool handedInEntryWaits() const;
    // Asks again, soon and once, whether the URLs behind such an entry may go on.
    void resumeHandedInURLs();
    // While entries handed in by links wait (shown, or still in line), an alert asks whether
    // to keep them, and the window stays open until it is answered. Behind the passcode it
    // offers only to discard them: nothing goes into a locked journal.
    bool shouldCloseWindow() override;
    // The passcode's unlock screen is up or due: the journal is not to be written for anyone.
    bool journalLocked() const;
    // What the close alert's answers do.
    static constexpr const char* kSaveAndClose = "Save and Close";
    static constexpr const char* kDiscardAndClose = "Discard and Close";

    // The tag's entries on the master navigation: reached through the tags list when
    // resetting, else as an entry list pushed on the stack.
    void showEntriesWithTagName(const std::string& name, bool animated, bool resetNavigationStack);

    // The settings in a sheet: a flip on the phone when animated, a form sheet on the tablet.
    void loadSettingsAnimated(bool animated);
    void loadSettings();
    void hideSettings();
    // The sync settings pushed onto newly presented settings; null when none could be shown.
    std::shared_ptr<pf::ui::ViewController> loadSyncSettings();

    // An alert of ours dismissed with a button other than its cancel button.
    void didDismissWithButtonIndex(pf::ui::AlertView& alert, long index) override;
    // Moves the journal into iCloud for the first time.
    virtual void useiCloudForFirstTime();

  private:
    struct EntryForAction;
    EntryForAction entryForAction(const std::string& uuid, const char* action);
    void runOpenURL(const URLQueue::Item& item);
    // The entry a "post" URL that arrived at `arrived` opens, or null for any other URL.
    static std::shared_ptr<VLJournalEntryFile> postedEntry(const pf::URL& url, pf::Date arrived);
    // On the phone a route takes the editors off the stack: the person's entry in them is kept
    // as "Done" keeps it first, its questions asked while it still shows. True when that waits
    // for an answer: the URL is back at the head of the line, which is held until then.
    bool keepEditedEntriesBeforeRoute(const pf::URL& url, pf::Date arrived);
    // The editors on screen: the phone's stack, or the tablet pane's while it edits.
    std::vector<ShellEntryEditor*> shownEditors() const;
    // Each editor on screen writes what it holds into the journal open now, asking nothing; a
    // linked entry waiting for the person stays unwritten. False, with the first failure, when
    // an entry could not be written.
    bool writeShownEditors(pf::Error* error);
    // The entry the tablet's pane edits, once it has a file; else empty.
    std::string paneEditorEntry() const;
    // The entry an editor on screen holds unwritten because it waits for the person, or null.
    std::shared_ptr<VLJournalEntryFile> waitingEditorEntry() const;
    // The row of the entry, on the journal open now (made from its file when the store has
    // none yet); null when it is not there.
    std::shared_ptr<VLEntry> rowForMovedEntry(const std::string& uuid);
    // The linked entries that nothing has written yet and that still wait for the person:
    // those shown, and the "post" links still in line.
    size_t unkeptHandedInEntries() const;
    // The close question for what waits now; the alert it put up.
    void askBeforeClosing(size_t count, bool locked);
    // "Save and Close": the linked entries shown, being taken in and in line are written, as
    // are those an earlier answer could not write. False when one could not be: it is kept
    // (in its editor, or in line) and the question is up again, saying why.
    bool saveBeforeClosing();
    // The close question asked again after `unsaved` entries could not be written, the first
    // for `error`.
    void askAfterFailedSave(size_t unsaved, const pf::Error& error);
    void showCloseQuestion(const std::string& title, const std::string& message,
                           std::vector<std::string> answers, size_t count, bool locked);
    // Before the window closes, the editors on screen write what they hold; when one cannot
    // (an entry too large to save, a full disk), an alert says so and offers to close without
    // it. True while that question is up.
    bool askAboutUnsavedEditors();
    // The answer "Discard and Close" to it: the other close questions, then the close.
    void closeWithoutUnsavedEditors();
    // Closes the window; with `discard`, what the editors on screen hold is the person's
    // discarded text: nothing writes it any more, neither the close nor the tear-down after it.
    void closeWindowWithEditors(bool discard);
    // "This entry could not be saved: <reason>." for `error`, or its plural for `count` > 1.
    static std::string unsavedSentence(size_t count, const pf::Error& error);
    // A link came while the close question is up: the question is asked again with it counted.
    void refreshCloseQuestion();
    void answerCloseAlert(const std::string& title);
    void handleDropboxAnswer(pf::URL url);
    bool isDropboxAnswer(const pf::URL& url) const;
    void showTimelinePopover();
    void moveJournal(bool intoiCloud, MoveCompletionHandler handler);
    void finishMove(bool intoiCloud, const pf::URL& source, const pf::URL& target,
                    const pf::Error* error, const MoveCompletionHandler& handler);
    void showMoveFailedAlert(bool intoiCloud, const pf::URL& source, const pf::URL& target,
                             const pf::Error& error, const MoveCompletionHandler& handler);
    // The data model set up again on the remembered package, the screens renewed and what
    // waited in the URL queue let go; then the handler.
    void endMove(const pf::Error* error, const MoveCompletionHandler& handler,
                 const std::function<void()>& afterSetUp = {});
    // Fresh home screen and pane, so that no screen keeps the index that was closed. The pane
    // reads the entry it edited before the move, else the latest.
    void renewMainScreens();
    // The move's failure alert for a move refused before anything was merged.
    void tellMoveRefused(bool intoiCloud, const pf::Error& error);
    void showSyncStoppedAlert(const std::string& userId);
    // Renames the package at `url` into setAsideDirectory(); false (logged) when it stays.
    bool setPackageAside(const pf::URL& url);
    // Through the package guard, when there is one.
    bool holdPackage(const pf::URL& url, pf::Error* error);
    // Makes the package at `url` when missing and holds it: one that is there is held before
    // anything in it is touched, a new one at once. False, with why, when neither can be.
    bool makeAndHoldPackage(const pf::URL& url, pf::Error* error);
    void showTagEntries(const std::string& name, bool animated, bool resetNavigationStack);
    std::shared_ptr<pf::ui::NavigationController> masterNavigation() const;
    // The settings' navigation as presented now, or null.
    std::shared_ptr<pf::ui::NavigationController> presentSettings(bool animated);
    std::shared_ptr<pf::ui::NavigationController> presentSettingsSheet(
        pf::ui::ViewController& presenter, std::shared_ptr<pf::ui::ViewController> root,
        bool animated);
    void showAlert(const std::string& title, const std::string& message, const std::string& button);
    // Alerts raised while the start builds what the window shows are held until it shows:
    // one raised before there is a window would never be seen.
    struct HeldAlert {
        std::string title, message, button;
    };
    std::optional<std::vector<HeldAlert>> heldAlerts_;
    void showHeldAlerts();
    void presentFormSheet(const std::shared_ptr<pf::ui::ViewController>& root);
    // Writes the file's photo before the editor opens; returns the file the editor opens on,
    // or null when the entry was deleted meanwhile.
    std::shared_ptr<VLJournalEntryFile> saveBeforeOpening(std::shared_ptr<VLJournalEntryFile> file);
    // A new entry holding `file`'s photo.
    static std::shared_ptr<VLJournalEntryFile> photoInNewEntry(const VLJournalEntryFile& file);
    void openOnTablet(const std::shared_ptr<VLJournalEntryFile>& file, bool isNew,
                      bool checkPhotoLocation);
    void openOnPhone(const std::shared_ptr<VLJournalEntryFile>& file,
                     const std::optional<std::string>& backText, bool isNew,
                     bool checkPhotoLocation);

    ShellScreens screens_;
    std::shared_ptr<pf::ManagedObjectModel> managedObjectModel_;
    std::shared_ptr<pf::ManagedObjectContext> managedObjectContext_;
    std::shared_ptr<pf::PersistentStoreCoordinator> persistentStoreCoordinator_;
    std::shared_ptr<VLJournalIndex> journalIndex_;
    std::shared_ptr<SettingsManager> settingsManager_;
    std::shared_ptr<HUDManager> hudManager_;
    std::shared_ptr<ShellCalendarManager> calendarManager_;
    std::shared_ptr<PhotoPickerManager> photoManager_;
    std::shared_ptr<CameraPlusIntegrationManager> cameraPlusManager_;
    std::shared_ptr<VLJournalPackageFile> journalFile_;
    std::shared_ptr<VLSync> currentSync_;
    std::shared_ptr<VLUbiquitySync> ubiquitySync_;
    std::shared_ptr<VLDropboxSync> dropboxSync_;
    std::shared_ptr<pf::ui::Window> window_;
    std::shared_ptr<pf::ui::NavigationController> navigationController_;
    std::shared_ptr<pf::ui::SplitViewController> splitViewController_;
    std::shared_ptr<ImageCacheDatasource> imageCacheDatasource_;
    // The cache that reads through it: it may outlive this object on its own queue's work.
    std::weak_ptr<VLImageCache> imageCache_;
    unsigned flipStyle_ = kLaunchFlipStyle;
    URLQueue urlQueue_;
    // The entry the last "post" link opened in the editor.
    std::string handedInEntry_;
    bool resumeScheduled_ = false;
    std::weak_ptr<pf::ui::AlertView> closeAlert_;
    // The close question about an editor's entry that could not be written.
    std::weak_ptr<pf::ui::AlertView> unsavedAlert_;
    // What the close question on screen counted, and whether it was asked behind the passcode.
    size_t closeAskedCount_ = 0;
    bool closeAskedLocked_ = false;
    // The editors' entries that "Save and Close" could not write, while the question it asked
    // again is up: another "Save and Close" tries them again.
    std::set<std::string> closeSaveFailed_;
    // The person discarded an editor's entry that could not be written, and is asked about the
    // linked entries before the window closes.
    bool discardEditorsOnClose_ = false;
    bool startupFailed_ = false;
    bool movingJournal_ = false;
    // The entry the pane edited when the move began, read by the new pane.
    std::string movedPaneEntry_;
    PackageGuard packageGuard_;
    std::shared_ptr<pf::NotificationObserver> syncObserver_;
    // The session the running engine uses, and the engine run whose refusal was answered.
    std::weak_ptr<DBSession> engineSession_;
    std::weak_ptr<VLDropboxSync> refusedRun_;
    // Sessions this object is the delegate of, let go when it goes.
    std::vector<std::weak_ptr<DBSession>> delegatedSessions_;
    void becomeSessionDelegate(const std::shared_ptr<DBSession>& session);
    void resetToStartScreen();
    void holdURLsForPasscode();
    void releaseURLsAfterPasscode();
    // The first activation after launch or the background runs the gate.
    bool gatePending_ = true;
    bool passcodeHoldsURLs_ = false;
    std::weak_ptr<pf::LocalNotificationScheduler> reminderScheduler_;
};
