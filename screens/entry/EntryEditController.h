// EntryEditController: the screen on which one entry is written. The entry's Markdown text
// fills the screen above the keyboard, with the edit bar (paged buttons, the counts) below it.
// The typed text is carried into the entry file whenever anything reads the file or writes it;
// the file is written through the journal index every 75 changes, before every hand-off to another
// screen, on the final save when the entry is left, and as a safety save whenever the editor or the
// application goes away with changes unwritten. On the phone it is pushed on the navigation stack;
// on the tablet the detail pane embeds it and is its delegate.
//
// Files: EntryEditController.cpp (lifecycle, loading, display, outside changes),
// EntryEditViews.cpp (views in code, layout, the edit bar, keyboard, full screen),
// EntryEditText.cpp (text delegate calls, counts), EntryEditSaving.cpp (the save, hashtags,
// deletion, the empty-entry sheet, leaving, hand-offs), EntryEditTags.cpp (the tag strip, the
// tags button, pulling), EntryEditTagCompletion.cpp (hashtag completion), EntryEditMarkdownKeys.cpp
// and EntryEditListContinuation.cpp (the Markdown keys and Return on a list item),
// EntryEditLocation.cpp (the location sheet, fixes, pickers, applying a place, the found-place
// labels), EntryEditWeather.cpp (the weather sheet and lookup, star) and EntryEditPhoto.cpp (the
// photo button, the photo's position and date).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/shell/ShellScreens.h"
#include "kits/snippets/SNXDelegateController.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "screens/entry/EditTagListView.h"
#include "screens/entry/EntryEditBaseline.h"
#include "screens/entry/EntryEditCounts.h"
#include "screens/entry/EntryEditDelegate.h"
#include "screens/entry/EntryEditMarkdownEdits.h"
#include "screens/entry/TagListDelegate.h"
#include "widgets/DotPageControl.h"

class VLEntry;
class VLJournalEntryFile;
class VLJournalIndex;
class VLTag;
class EntryEditTagCompletion;

class EntryEditController : public pf::ui::ViewController,
                            public pf::ui::TextViewDelegate,
                            public pf::ui::ActionSheetDelegate,
                            public pf::ui::AlertViewDelegate,
                            public TagListDelegate,
                            public ShellEntryEditor {
  public:
    using EntryFilePtr = std::shared_ptr<VLJournalEntryFile>;
    // The error, or null after success.
    using SaveHandler = std::function<void(const pf::Error* error)>;

    static constexpr long kEmptyEntrySheetTag = 1983;
    static constexpr long kLocationSheetTag = 1919;
    static constexpr long kWeatherSheetTag = 1920;
    static constexpr long kPhotoDateAlertTag = 1999;
    // Sheet and alert titles, compared by value when answered.
    static constexpr const char* kSelectNearbyPlace = "Select Nearby Place";
    static constexpr const char* kUsePhotoLocation = "Use Photo Location";
    static constexpr const char* kUseMyLocation = "Use My Location";
    static constexpr const char* kSearchMap = "Search / Map";
    static constexpr const char* kRemoveLocation = "Remove Location";
    static constexpr const char* kGetWeather = "Get Weather";
    static constexpr const char* kRemoveWeather = "Remove Weather";
    static constexpr const char* kUsePhotoGPS = "Use Photo GPS";
    static constexpr const char* kYes = "Yes";
    static constexpr const char* kNotAuthorizedMessage =
        "Location services have not been authorized for this app";
    static constexpr const char* kNoPhotoLocationMessage =
        "Photo does not contain any location information.";
    static constexpr const char* kPhotoGPSQuestion =
        "Would you like to update the location from the GPS data in this photo?";
    static constexpr const char* kPhotoDateQuestion =
        "Would you like to change the\n entry date / time to the \n Photo's time?";
    static constexpr const char* kHistoricalWeatherMessage =
        "Historical weather data is only available for 3 days";
    // A photo date further than this from the entry's (seconds) raises the date question.
    static constexpr double kPhotoDateTolerance = 600;
    // A place moved this far (metres) or more gets its weather looked up again.
    static constexpr double kWeatherDistance = 80467;
    static constexpr double kFixTimeout = 15;
    static constexpr double kPhotoOverlayOffset = -105;
    static constexpr int kAutoSaveInterval = 75;
    // Seconds without a text change after which a failed periodic save is told.
    static constexpr double kTypingPause = 3;
    static constexpr double kEditBarHeight = 43;

    // Layout constants of the device in use.
    struct Metrics {
        double sideMargin, topInset, keyboardGap, keyboardGapFullScreen;
        double bottomInset, bottomInsetFullScreen;
        int firstPage, pageCount;  // editView<firstPage + 1> onwards
    };
    static Metrics metrics();

    // initWithBackText: (nullopt: "Back" on the phone).
    explicit EntryEditController(std::optional<std::string> backText = std::nullopt);
    ~EntryEditController() override;

    pf::ui::WeakDelegate<EntryEditDelegate> delegate;  // the tablet's pane
    std::optional<std::string> backText;

    // ---- views ----
    std::shared_ptr<pf::ui::TextView> entryField;
    std::shared_ptr<snx::SNXDelegateController> snipPad;
    std::shared_ptr<pf::ui::View> editView;
    std::shared_ptr<pf::ui::ScrollView> editScrollView;
    std::shared_ptr<pf::ui::View> editView1, editView2, editView3, editView4;
    std::shared_ptr<pf::ui::Button> mdBoldBtn, mdItalicBtn, mdCodeBtn, mdHeaderBtn, mdListBtn,
        mdTabBtn, mdBackSpaceBtn, mdNextSpaceBtn;
    std::shared_ptr<pf::ui::Button> editStarBtn, editPhotoBtn, editTagsBtn, editLocationBtn,
        editDateBtn, editFullBtn, editDeleteBtn, editNewBtn, editAudioBtn, editWeatherBtn,
        editSendBtn, editSettingsBtn;
    std::shared_ptr<pf::ui::ImageView> editPicView, locPicView, weatherPicView;
    std::shared_ptr<pf::ui::Label> editWordCount, editCharCount, foundLocCity, foundLocState;
    std::shared_ptr<DotPageControl> editPageControl;
    std::shared_ptr<pf::ui::View> fullOptView;
    std::shared_ptr<pf::ui::Button> fullOptModeToggle, fullOptCloseBtn;
    std::shared_ptr<pf::ui::TableView> autoCompleteTable;
    // The tag strip, inside the text view above the first line.
    std::shared_ptr<EditTagListView> tagsView;
    // The tags the completion table lists.
    std::vector<std::shared_ptr<VLTag>> autoCompleteResults;
    // The sheet on screen; it keeps itself alive while shown.
    std::weak_ptr<pf::ui::ActionSheet> currentActionSheet;

    // The pages of the edit bar in use on this device, in order.
    std::vector<std::shared_ptr<pf::ui::View>> editPages() const;

    // ---- entries ----
    void updateControllerWithEntryFile(EntryFilePtr file, bool isNew,
                                       bool checkPhotoLocation) override;
    // The entry file, holding the text as typed so far.
    const EntryFilePtr& getJournalEntryFile() const {
        syncEntryText();
        return entryFile_;
    }
    // The tablet pane switched to editing.
    void viewShownOnPad();
    void registerForKeyboardNotifications();
    void unregisterForKeyboardNotifications();

    // ---- actions ----
    void handleBack();
    void showEntryDisplay();
    void newEntry();
    void deleteEntry(pf::ui::View* sender);
    void openSettings();
    void toggleStarred();
    void setPicture();
    void setWeather();
    void setLocation();
    void openDate();
    void sendEntry();
    void openFullscreen();
    void closeFullscreen();
    void scrollToTagsView();
    // The Markdown keys, by name ("bold", "italic", "code", "header", "list", "tab",
    // "backspace", "nextspace").
    void markdownKey(const std::string& key);
    void setBoldMD() { markdownKey("bold"); }
    void setItalicMD() { markdownKey("italic"); }
    void setCodeMD() { markdownKey("code"); }
    void setHeaderMD() { markdownKey("header"); }
    void setListMD() { markdownKey("list"); }
    void setTabMD() { markdownKey("tab"); }
    void setBackSpaceMD() { markdownKey("backspace"); }
    void setNextSpaceMD() { markdownKey("nextspace"); }
    // The keys' two insertions, at the selection and at the start of its line.
    void insertStringAtCursor(const std::string& marker, bool wrap);
    void insertStringAtStartLine(const std::string& marker, size_t duplicates,
                                 bool withTrailingSpace, bool emptyOnReset);

    // ---- photo, place, weather ----
    using Dictionary = pf::Value::Dictionary;
    bool entryHasPicture() const;
    void updatePictureBtn();
    // The selected image of the location button for `location`.
    void updateLocationBtnImage(const Dictionary& location);
    // Applies a place (nullopt removes it, and the weather with it).
    void locationChanged(std::optional<Dictionary> location);
    void loadWeatherInfoForLat(double latitude, double longitude);
    void recalculateLocation();
    void recalculatedLocationFound();
    // The entry's place, else the photo's position, else the last fix; nullopt for none.
    std::optional<Dictionary> tryAndResolveLocation() const;
    void selectFoursquareLocation();
    void openFoursquareViewForLatitude(double latitude, double longitude);
    void selectLocationManually();
    void openManualLocation(const std::optional<Dictionary>& location);
    // The location dictionary of a venue of the venue service; nullopt when nothing is in it.
    static std::optional<Dictionary> locationFromFourSquareVenue(const pf::Value& venue);
    // "Latitude" and "Longitude" of a photo's GPS data; nullopt without a usable position.
    static std::optional<Dictionary> getRawLocationFromPhotoData(std::span<const uint8_t> photo);
    bool setEntryLocationUsingPhotoData(std::span<const uint8_t> photo, bool showAlert);
    bool setEntryLocationUsingPhoto();
    void checkToOverrideLocationwithPhotoLocation();
    void hideFoundLocationLabels();
    bool animatingLocationLabels() const { return animatingLocationLabels_; }
    // Offers the photo's capture date as the entry's when it differs by more than the tolerance.
    void offerPhotoDate(pf::Date photoDate);
    // The sheets, anchored on `sender` (null: the bar's own button).
    void showLocationSheet(pf::ui::View* sender);
    void showWeatherSheet(pf::ui::View* sender);
    // The picker presented by the editor now, or null.
    std::shared_ptr<pf::ui::ViewController> presentedPicker() const { return picker_.lock(); }

    // ---- alerts ----
    using pf::ui::ActionSheetDelegate::clickedButtonAtIndex;
    using pf::ui::AlertViewDelegate::didDismissWithButtonIndex;
    void clickedButtonAtIndex(pf::ui::AlertView& alert, long index) override;

    // ---- tag strip (TagListDelegate) ----
    void createTag(const std::string& name) override;
    void deleteTag(const std::string& name) override;
    void showAllWithTag(const std::string& tagName) override;
    void showTagSelectionView() override;
    void showFilterForTag(const std::string& text) override;
    bool tagsViewVisible() const { return tagsViewVisible_; }
    void setTagsViewVisible(bool visible);
    bool tagSelectionInProgress() const { return tagSelectionInProgress_; }
    void updateTagsBtn();
    void updateInsetsForTagView();
    void adjustViewInsets();
    double getTextTopPadding() const { return metrics().topInset; }

    // ---- hashtag completion ----
    // The hashtag (without its sign) that ends at the cursor, or a location of kNotFound.
    pf::Range rangeOfCurrentHashtag();
    void updateAutoCompleteResultsForTagText(const std::string& text, bool validHashtagsOnly,
                                             const pf::Rect& rect);
    // `rect` in the text view's coordinates; the table hangs under it.
    void pinAutoCompleteTableToRect(const pf::Rect& rect);
    void unpinAutoCompleteTable();
    void positionAutoCompleteTable();
    const pf::Rect& pinnedRect() const { return pinnedRect_; }
    // A completion row picked.
    void didSelectAutoCompleteRow(size_t row);
    // Through the text view's own input path, then noted.
    void replaceEntryTextCharsInRange(pf::Range range, const std::string& text);

    // ---- saving ----
    void saveEntryWithDeleteCheck(bool deleteCheck, bool isFinalSave, SaveHandler handler);
    void convertHashtagsWithCompletionHandler(std::function<void()> completion);
    void deleteEntryConfirmed();
    std::shared_ptr<VLEntry> getAdjEntryFromEntry(const std::shared_ptr<VLEntry>& entry,
                                                  bool nextEntry) const;
    // Writes what changed since the last write when the editor or the application goes away
    // by any road other than a final save: not final, no delete check, nothing for an entry
    // marked deleted or a new one the person gave nothing.
    void saveChangesBeforeLeaving();
    // The same write, its failure told back (the journal moves only once it is written). A
    // tag still in the strip's field is written with the entry.
    bool writeHeldEntry(pf::Error* error) override;
    // As a deleted entry: no save of any kind writes what the editor holds any more.
    void discardHeldEntry() override;
    std::string writtenEntryUuid() const override;
    // A new entry handed in with something in it that the person has not acted on yet.
    std::shared_ptr<VLJournalEntryFile> waitingEntry() const override;

    // ---- display ----
    void updateEditModeDisplay(bool reloadText);
    // `keyboardTop` in the view's coordinates; 0 means the view's height.
    void updateEditModeLayout(double keyboardTop);
    void updateEditPagedViews();
    void setEditPage(int page, bool animated);
    void setTimeDisplay();
    void updateEditWordDisplay(const std::string& text);
    void noteEntryTextChange();
    void setFullScreen(bool on);
    // The keyboard's top in the view, or 0 while it is hidden.
    double currentKeyboardTop();
    // Words by the Unicode word rules and UTF-16 units.
    static size_t wordCount(const std::string& text);
    static size_t characterCount(const std::string& text);

    // ---- state ----
    bool isNewEntry() const { return isNewEntry_; }
    bool entryHasBeenDeleted() const { return entryHasBeenDeleted_; }
    bool entryFileNeedsToBeRendered() const { return entryFileNeedsToBeRendered_; }
    bool textChangedSinceLastHashtagConversion() const {
        return textChangedSinceLastHashtagConversion_;
    }
    bool checkPhotoLocation() const { return checkPhotoLocation_; }
    int autoSaveCounter() const { return autoSaveCounter_; }
    bool isFullscreen() const { return isFullscreen_; }
    bool keyboardHidden() const { return keyboardHidden_; }
    pf::Rect keyboardRect() const { return keyboardRect_; }
    int currentEditPage() const { return currentEditPage_; }
    // Changes in the entry file that no write has carried to disk yet.
    bool hasUnwrittenChanges() const;
    // A new entry never written that the person gave nothing: no text but white space, no
    // photo, star or tag, no place they chose, no date they changed, no weather they asked
    // for. A place or weather that came on its own is not theirs, arrived or not.
    bool isUntouchedNewEntry() const;
    // Leaves such an entry unwritten for good: no later save writes it. A tag still in the
    // strip's field is a tag of the entry first.
    void dropUntouchedNewEntry();
    std::string unwrittenEntryUuid() const override;
    // The user acted on the entry shown: typed, changed a value, or confirmed it ("Done").
    // A new entry handed in with its text (another program's link) is written only after that.
    void noteUserAction() override { userActed_ = true; }
    bool userActed() const { return userActed_; }
    // The file a load is taking in while the entry left is still being written (a question
    // holds that save open), or null.
    std::shared_ptr<VLJournalEntryFile> entryBeingTaken() const override { return takingFile_; }
    // Keeps the entry shown as Done keeps it (its questions asked while it shows), before the
    // editor is taken away; `then` runs once that is done, at once when nothing asks. When the
    // save fails the error is shown and `then` waits until a later write keeps the entry, it is
    // deleted, or the editor takes another or leaves.
    void keepShownEntry(std::function<void()> then) override;

    // ---- text view and scroll views ----
    bool textViewShouldBeginEditing(pf::ui::TextView& view) override;
    void textViewDidBeginEditing(pf::ui::TextView& view) override;
    void textViewDidEndEditing(pf::ui::TextView& view) override;
    bool shouldChangeTextInRange(pf::ui::TextView& view, pf::Range range,
                                 const std::string& replacement) override;
    void textViewDidChange(pf::ui::TextView& view) override;
    void textViewDidChangeSelection(pf::ui::TextView& view) override;
    void scrollViewDidScroll(pf::ui::ScrollView& view) override;
    void scrollViewWillBeginDragging(pf::ui::ScrollView& view) override;
    void scrollViewWillEndDragging(pf::ui::ScrollView& view, pf::Point velocity,
                                   pf::Point* targetContentOffset) override;
    void scrollViewDidEndDragging(pf::ui::ScrollView& view, bool decelerate) override;
    void scrollViewDidEndDecelerating(pf::ui::ScrollView& view) override;

    // ---- sheets ----
    void didDismissWithButtonIndex(pf::ui::ActionSheet& sheet, long index) override;

    // ---- view controller ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willMoveToParentViewController(pf::ui::ViewController* parent) override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation) override {
        return true;
    }
    unsigned supportedInterfaceOrientations() override;

  private:
    void buildViews();
    // The metadata actions' parts.
    void autoLocateOnRender();
    void locationSheetAnswered(const std::string& title);
    void weatherSheetAnswered(const std::string& title);
    void photoDateConfirmed();
    void showSimpleAlert(const std::string& message, const std::string& button);
    void showLocationAnimation(bool on);
    void showWeatherAnimation(bool on);
    void observeLocationFound();
    void stopObserving(std::shared_ptr<pf::NotificationObserver>& observer);
    pf::ui::ViewController* pickerPresenter();
    void presentPicker(const std::shared_ptr<pf::ui::ViewController>& picker);
    void dismissPicker(bool animated);
    void donePickingFoursquareLocation(const pf::Notification& notification);
    void donePickingLocationManually(const pf::Notification& notification);
    void manuallySetLocation(const pf::Notification& notification);
    void showFoundLocationLabels(const std::string& city, const std::string& state);
    // Empties and hides the labels; the counts come back.
    void endFoundLocationLabels();
    void restoreLocationButton();
    const pf::Value::Data* photoData() const;
    void buildEditBar();
    void placeEditBarButtons();
    void renderEntryFile();
    void handleSettingsUpdate();
    void handleUpdate(const pf::Notification& notification);
    void updateEditPageFromNotification();
    void keyboardWillShow();
    void keyboardDidShow(const pf::Notification& notification);
    void keyboardWillHide();
    void applyTextFont();
    // Carries the text view's text into the entry file when typing has changed it since.
    void syncEntryText() const;
    void showCounts(size_t words, size_t characters);
    void takeOutsideChange();
    // The text view takes the entry file's text when it differs (another writer's change).
    void showFileText();
    // Notes `file` as the entry as it stands on disk, after a load or a write.
    void setBaseline(const VLJournalEntryFile& file);
    // The editor holds that entry (maybe a fresher copy of it).
    bool stillShows(const std::string& uuid) const;
    // Typing or values not yet written, whoever may write them.
    bool hasOwnChanges() const;
    // A new entry that the user has not acted on: no save but theirs writes it.
    bool awaitsUserAction() const override;
    void entryDeletedElsewhere();
    // Whether the editor's view is in a window with it and every view above it showing.
    bool isShown();
    // Whether a final save would do anything: changes unwritten, a new entry's first final
    // save, or hashtags to look at.
    bool finalSaveHasWork() const;
    void askForWaitingLinks();
    // Those that waited for the entry shown to be kept go on (it was written, deleted, left).
    void letWaitersForKeepGo();
    // The entry shown is gone (deleted here or elsewhere, or never to be written): no later
    // save writes it, and whoever waited for it to be kept goes on.
    void markEntryGone();
    // Writes the file through the index; notes the write.
    bool writeEntryFile(pf::Error* error);
    // The save every 75 text changes. A failure is told once, not at every 75 changes after it,
    // until a write works again or another entry is taken; and only once typing pauses (or by
    // Done, Back or a hand-off, which tell their own failure), never between two keys.
    void autoSave();
    // (Re)starts the wait for a pause in typing while a periodic save's failure is untold.
    void waitForTypingPause();
    void tellUntoldSaveFailure();
    void forgetUntoldSaveFailure();
    // The tags of a hashtag answer onto the entry as it is on disk now (the editor moved on).
    static bool writeAnsweredTags(VLJournalIndex& index, const std::string& uuid,
                                  const std::vector<std::string>& answered, pf::Error* error);
    // Deletes the shown entry's files (by its row when there is one) through the index.
    bool deleteOwnEntry(VLJournalIndex& index, const std::shared_ptr<VLEntry>& row,
                        pf::Error* error);
    bool isBlankEntry(bool countLocation) const;
    void showEmptyEntrySheet(pf::ui::View* sender);
    // A sheet or question put up about the entry shown; its answer counts for that entry only.
    void askAboutShownEntry(const std::shared_ptr<pf::ui::AlertPresentation>& question);
    bool asksAboutShownEntry(const pf::ui::AlertPresentation& question) const;
    // The sheets, questions and pickers put up about the entry shown go without acting: the
    // editor takes another entry, or leaves its stack.
    void closeQuestions();
    void emptyEntrySheetAnswered(long index, const std::string& title);
    void deleteSheetAnswered(long index, const std::string& title);
    void popScreen(bool animated);
    void displayError(const pf::Error& error);
    void handOff(const char* what, bool honourError, std::function<void()> next);
    void observeApplication();
    void observeIndex();
    void removeObservers();
    std::shared_ptr<VLJournalIndex> journalIndex() const;
    // Tag strip, completion and Markdown work.
    void buildTagStrip();
    void closeTagStrip(bool animated, bool focusText);
    void closeTagStripForFinalSave();
    // What is typed into the strip's field and not yet returned becomes a tag, as ending the
    // field's editing makes it; the field keeps the focus it has.
    void commitTypedTag();
    void presentTagSelection();
    void textViewScrolled();
    void checkHashtagAtCursor();
    void placeTableUnderStrip();
    // A Return on a list item applied by the editor; false when the change is the typist's.
    bool continueListIfNeeded(pf::Range range, const std::string& replacement);
    // Sets the whole text with scrolling off, notes it and places the selection.
    void applyTextEdit(const MarkdownEdits::TextEdit& edit);

    EntryFilePtr entryFile_;
    pf::Rect keyboardRect_;
    bool keyboardHidden_ = true;
    int autoSaveCounter_ = 0;
    bool isNewEntry_ = false;
    bool isFullscreen_ = false;
    bool animatingLocationLabels_ = false;
    int currentEditPage_ = 0;
    bool checkPhotoLocation_ = false;
    bool entryHasBeenDeleted_ = false;
    bool entryFileNeedsToBeRendered_ = false;
    bool isDragging_ = false;
    bool tagsViewVisible_ = false;
    bool tagSelectionInProgress_ = false;
    bool textChangedSinceLastHashtagConversion_ = false;
    bool shouldCheckHashtagAtCursor_ = false;
    bool layingOutPages_ = false;
    bool writing_ = false;  // inside this editor's own write  // offsets set by the layout are not
                            // the user's paging
    // The entry file's modification time on disk after this editor's last write or load, to
    // tell another writer's change from our own.
    std::optional<pf::Date> lastKnownModification_;
    // Text typed since the last write.
    bool unwrittenTyping_ = false;
    // The periodic save's failure has been told since the last write that worked.
    bool autoSaveFailureTold_ = false;
    // A periodic save's failure not told yet, waiting for a pause in typing.
    std::optional<pf::Error> untoldSaveFailure_;
    pf::Clock::TimerRef typingPauseTimer_;
    // The entry's values as last known on disk; the editor's own changes differ from them.
    EntryEditBaseline baseline_;
    bool userActed_ = false;
    // The person chose the entry's place, or asked for its weather (a place or weather that
    // came on its own is not theirs), and the date the entry was loaded with.
    bool placeChosen_ = false;
    bool weatherAsked_ = false;
    pf::Date loadedDate_;
    // The last write was a final save: the person kept the entry shown as it was then.
    bool keptByFinalSave_ = false;
    // The loads asked for so far: a save that ends after a later load is not followed by its
    // own load.
    unsigned loadsAsked_ = 0;
    // The file the last load asked for, until it is shown or given up.
    EntryFilePtr takingFile_;
    // What asked to keep the entry shown when its save failed (a link's route): it waits, the
    // held line with it, until the entry is kept or gone. Dropped with the editor, it lets go.
    std::vector<std::function<void()>> waitingForKeep_;
    // Text typed since the entry file last took the text view's text.
    mutable bool textNotInFile_ = false;
    EntryEditCounts counts_;
    std::vector<std::shared_ptr<pf::NotificationObserver>> observers_;
    std::vector<std::shared_ptr<pf::NotificationObserver>> keyboardObservers_;
    std::shared_ptr<pf::NotificationObserver> indexObserver_;
    std::shared_ptr<EntryEditTagCompletion> completion_;  // the table's data source
    pf::Rect pinnedRect_;
    pf::Size savedContentSize_;
    // Each lasts from its request until the first answer.
    std::shared_ptr<pf::NotificationObserver> locationFoundObserver_, reverseGeoObserver_;
    std::vector<std::shared_ptr<pf::NotificationObserver>> pickerObservers_;
    std::weak_ptr<pf::ui::ViewController> picker_;  // its navigation controller
    std::weak_ptr<pf::ui::ViewController> pickerPresentedFrom_;
    struct OpenQuestion {
        std::weak_ptr<pf::ui::AlertPresentation> shown;
        std::string uuid;  // the entry it asks about
    };
    std::vector<OpenQuestion> questions_;
    pf::Clock::TimerRef hideLabelsTimer_;
    // Counts the runs of the found-place labels: a later run outdates the steps of an earlier.
    unsigned labelsRun_ = 0;
    // The photo data the thumbnail was made from.
    const void* thumbSource_ = nullptr;
    size_t thumbSize_ = 0;
};

// Binds the shell's editor factory and its exact-class test to this screen.
void bindEntryEditor(ShellScreens::Bindings& bindings);
