/*
 * Pages through journal entries with two reading views, one shown and one spare, and keeps the
 * toolbar, full screen state and navigation around them. An entry given before the view loads
 * waits in initEntry; viewDidLoad then hands it to the shown reading view, which from there on
 * holds the current entry. Moving to a neighbour asks the journal index for it, swaps the two
 * reading views and slides them vertically. fullMode_ and animatingFrames_ are shared by the
 * layout code: the first decides whether the toolbar takes height, the second keeps a layout pass
 * from disturbing a slide. Editing, sharing and the map go through the app shell, with separate
 * tablet and phone paths.
 */
#include "screens/entry/EntryDisplayManagingController.h"

#include "Cal/src/CalViewController.h"

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/shell/HUDManager.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "screens/entry/EntryReaderSeams.h"
#include "screens/entry/FullMapViewController.h"
#include "widgets/NavButton.h"
#include "widgets/VLNavigationController.h"

using pf::Rect;
using pf::ui::Device;

namespace {

// The status bar came or went: the window's content takes the screen it leaves.
void setStatusBarHidden(pf::ui::View& view, bool hidden) {
    // The bar changes before the layout, so that the window is laid out for the new state. A view
    // that is not in a window changes only the bar.
    Device::setStatusBarHidden(hidden);
    if (auto* window = view.window()) {
        window->layoutRootViewController();
    }
}

// Can be null, so callers test the result before using it.
VorlinAppDelegate* pagerShell() {
    return VorlinAppDelegate::shared();
}

// The root view lays the reading view out again when its size changes.
class PagerRootView : public pf::ui::View {
  public:
    // The owner is kept as a plain reference, so this view must not be laid out once the pager is
    // gone.
    PagerRootView(EntryDisplayManagingController& owner, const Rect& frame)
        : View(frame), owner_(owner) {}
    void layoutSubviews() override { owner_.updateCurrentViewFrame(); }

  private:
    EntryDisplayManagingController& owner_;
};

// The action runs when a touch ends inside the button. The closures passed in below capture the
// pager, so the buttons must not fire after it is destroyed.
std::shared_ptr<pf::ui::Button> barButton(const std::string& image, std::function<void()> action) {
    auto button = std::make_shared<pf::ui::Button>(Rect{0, 0, 40, 40});
    button->setImage(pf::ui::Image::imageNamed(image));
    button->addTarget(
        nullptr, [action = std::move(action)](pf::ui::Control&, unsigned) { action(); },
        pf::ui::kControlEventTouchUpInside);
    return button;
}

}  // namespace

EntryDisplayManagingController::EntryDisplayManagingController(std::optional<std::string> text)
    : backText(std::move(text)) {}

EntryDisplayManagingController::~EntryDisplayManagingController() {
    // Stopped first, because the callback captures this pager and reads the reading view that the
    // next lines give away.
    indexChanges_.stop();
    // Their web views have started: the next pager takes them over.
    EntryDisplayController::enqueueReusable(std::move(currentEntryController));
    EntryDisplayController::enqueueReusable(std::move(nextEntryController));
}

// setView has to come before buildChrome, which measures view() and adds its bars to it.
void EntryDisplayManagingController::loadView() {
    Rect frame = Device::applicationFrame();
    auto root = std::make_shared<PagerRootView>(*this, Rect{0, 0, frame.width, frame.height});
    root->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    root->setBackgroundColor(pf::ui::Color::black());
    setView(root);
    buildChrome();
}

void EntryDisplayManagingController::buildChrome() {
    const Rect bounds = view().bounds();
    // The flexible top margin keeps the bar at the bottom edge when the root view changes height.
    toolBar = std::make_shared<VLBottomToolbar>(
        Rect{0, bounds.height - pf::ui::Toolbar::kHeight, bounds.width, pf::ui::Toolbar::kHeight});
    toolBar->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleTopMargin);
    prevButton = barButton("read-bar-older.png", [this] { prevEntry(); });
    nextButton = barButton("read-bar-newer.png", [this] { nextEntry(); });
    newEntryButton = barButton("bar-item-compose.png", [this] { newEntry(); });
    shareButton = barButton("bar-item-action.png", [this] { sendEntry(); });
    settingsButton = barButton("edit-bar-settings.png", [this] { openSettings(); });
    fullScreenButton = barButton("read-bar-fullscreen.png", [this] { openFullscreen(); });
    using Item = pf::ui::BarButtonItem;
    std::vector<std::shared_ptr<Item>> items = {Item::withCustomView(nextButton),
                                                Item::withCustomView(prevButton),
                                                Item::flexibleSpace(),
                                                Item::withCustomView(newEntryButton),
                                                Item::withCustomView(shareButton),
                                                Item::withCustomView(settingsButton)};
    // The tablet gets no button here, matching openFullscreen, which returns at once on a tablet.
    if (!Device::isPad()) {
        items.push_back(Item::withCustomView(fullScreenButton));
    }
    toolBar->setItems(items);

    // The panel is 84 wide and ends 8 short of the right edge: in a view 320 wide it runs from x
    // 228 to 312. Its two buttons, each 40 wide, fill it from 2 to 82, and the flexible left
    // margin keeps it at the right when the width changes.
    fullOptView = std::make_shared<pf::ui::View>(Rect{bounds.width - 92, 8, 84, 36});
    fullOptView->setAutoresizingMask(pf::ui::kFlexibleLeftMargin);
    fullOptView->setBackgroundColor(pf::ui::Color::rgba(0, 0, 0, 0.55));
    fullOptView->setCornerRadius(6);
    fullOptView->setOpaque(false);
    fullOptModeToggle = barButton("read-bar-fullscreen.png", [this] { toggleFullScreen(); });
    fullOptModeToggle->setFrame({2, 0, 40, 36});
    fullOptCloseBtn = barButton("read-bar-close.png", [this] { closeFullscreen(); });
    fullOptCloseBtn->setFrame({42, 0, 40, 36});
    fullOptView->addSubview(fullOptModeToggle);
    fullOptView->addSubview(fullOptCloseBtn);

    view().addSubview(toolBar);
    view().addSubview(fullOptView);
}

void EntryDisplayManagingController::viewDidLoad() {
    fullOptView->setHidden(true);
    view().setClipsToBounds(true);
    if (!currentEntryController) {
        currentEntryController = EntryDisplayController::dequeueReusable(this);
    }
    // initEntry may still be null here. Both paging buttons are then disabled, because adjacent
    // finds no neighbour for a null entry.
    setCurrentEntry(initEntry);
    addChildViewController(currentEntryController);
    // Index 0 puts the page behind the toolbar and the full screen panel, which loadView has
    // already added.
    view().insertSubview(currentEntryController->viewPointer(), 0);
    currentEntryController->didMoveToParentViewController(this);
    currentEntryController->view().setFrame(view().bounds());
    if (!nextEntryController) {
        // The spare starts without a delegate, so it cannot drive the pager. It becomes a child
        // controller now, but its view joins the hierarchy only when showAdjEntry needs it.
        nextEntryController = EntryDisplayController::dequeueReusable(nullptr);
    }
    addChildViewController(nextEntryController);
    // Takes the toolbar's height off the full bounds given to the page above.
    updateCurrentViewFrame();
    if (auto* app = pagerShell()) {
        // Entries may come or go around the one shown, so a change in the index has to recheck
        // both neighbours even though the current entry stays the same.
        indexChanges_.follow(app->journalIndex().get(),
                             [this] { updatePagingButtons(getCurrentEntry()); });
    }

    // The rest is phone navigation: the back and edit buttons and the swipe to go back. A tablet
    // stops here, and backText may stay unset there, which is why later uses supply their own
    // default.
    if (Device::isPad()) {
        return;
    }
    if (!backText) {
        backText = "Back";
    }
    auto back = NavButton::createNavButtonForLeftNavItem(navigationItem());
    back->setTitle("  " + *backText);
    back->setIsBack(true);
    back->setBtnTarget(this);
    back->setBtnAction([this] { handleBack(); }, this);
    auto edit = NavButton::createNavButtonForRightNavItem(navigationItem());
    edit->setTitle("Edit");
    edit->setBtnTarget(this);
    edit->setBtnAction([this] { showEntryEdit(); }, this);
    auto swipe = std::make_shared<pf::ui::SwipeGestureRecognizer>();
    swipe->direction = pf::ui::kSwipeRight;
    swipe->addTarget(this, [this](pf::ui::GestureRecognizer& recognizer) {
        if (recognizer.state() == pf::ui::kGestureRecognized) {
            handleBack();
        }
    });
    view().addGestureRecognizer(swipe);
}

void EntryDisplayManagingController::viewWillAppear(bool) {
    if (auto* app = pagerShell(); app && app->hudManager()) {
        app->hudManager()->hideHudAfterDelay(0);
    }
    // The device's status bar decides the mode, not the flag left from last time, so the panel,
    // toolbar and page agree with what is on screen when the pager appears.
    fullMode_ = Device::statusBarHidden();
    fullOptView->setHidden(!fullMode_);
    toolBar->setHidden(fullMode_);
    currentEntryController->fullScreenSet(fullMode_);
    if (!fullMode_ && navigationController()) {
        navigationController()->setNavigationBarHidden(false, false);
    }
    updateCurrentViewFrame();
}

void EntryDisplayManagingController::viewWillDisappear(bool) {
    if (Device::isPad()) {
        return;
    }
    // A pager already taken off the stack may have no navigation controller of its own, so the
    // shell's is used to find the screen being revealed.
    pf::ui::NavigationController* navigation = navigationController();
    if (!navigation && pagerShell()) {
        navigation = pagerShell()->navigationController().get();
    }
    pf::ui::ViewController* top = navigation ? navigation->topViewController() : nullptr;
    auto entry = getCurrentEntry();
    // If the pager is still on top it is merely covered, for example by a presented sheet, and no
    // other screen has to follow its entry.
    if (!top || top == this || !entry) {
        return;
    }
    // The lists and the photo grid follow through their role; the calendar selects the day.
    if (auto* follower = dynamic_cast<ShellSelectedEntryFollower*>(top)) {
        follower->updateToSelectedEntry(entry);
    } else if (auto* calendar = dynamic_cast<CalViewController*>(top)) {
        if (auto date = entry->creationDate()) {
            calendar->showAndSelectDate(*date);
        }
    }
}

unsigned EntryDisplayManagingController::supportedInterfaceOrientations() {
    return pf::ui::kOrientationMaskAll;
}

// ---- entries ----

void EntryDisplayManagingController::updateControllerWithEntry(std::shared_ptr<VLEntry> entry) {
    // The reading view exists only from viewDidLoad on. Until then the entry is parked in
    // initEntry, and a later call replaces the parked one.
    if (currentEntryController) {
        setCurrentEntry(std::move(entry));
    } else {
        initEntry = std::move(entry);
    }
}

void EntryDisplayManagingController::setCurrentEntry(std::shared_ptr<VLEntry> entry) {
    // Runs before the entry is moved into the reading view below; after that move this pointer
    // would be null.
    updatePagingButtons(entry);
    // The page is made at the size it is shown at: this view may have been sized since the
    // page's view was last laid out.
    if (isViewLoaded()) {
        updateCurrentViewFrame();
    }
    currentEntryController->updateViewWithEntry(std::move(entry));
}

void EntryDisplayManagingController::updatePagingButtons(const std::shared_ptr<VLEntry>& entry) {
    // buildChrome creates both buttons together, so testing one covers the other. Before that
    // there is nothing to update.
    if (prevButton) {
        prevButton->setEnabled(hasPreviousEntry(entry));
        nextButton->setEnabled(hasNextEntry(entry));
    }
}

std::shared_ptr<VLEntry> EntryDisplayManagingController::getCurrentEntry() const {
    return currentEntryController ? currentEntryController->getJournalEntry() : initEntry;
}

// With inFuture true this looks for the newer neighbour, otherwise the older one. A missing entry,
// shell or index gives null, which callers treat the same as having reached the end.
std::shared_ptr<VLEntry> EntryDisplayManagingController::adjacent(
    const std::shared_ptr<VLEntry>& entry, bool inFuture) const {
    auto* app = pagerShell();
    if (!entry || !app || !app->journalIndex()) {
        return nullptr;
    }
    return app->journalIndex()->entryAdjacentTo(entry, inFuture);
}

bool EntryDisplayManagingController::hasPreviousEntry(const std::shared_ptr<VLEntry>& entry) {
    return adjacent(entry, false) != nullptr;
}

bool EntryDisplayManagingController::hasNextEntry(const std::shared_ptr<VLEntry>& entry) {
    return adjacent(entry, true) != nullptr;
}

// Returns the resting frame of the page even when it does not apply it, and showAdjEntry uses that
// result as the slide's target. A view 480 high with a toolbar 44 high gives 436, or the full 480
// in full screen. While animatingFrames_ is set the page is left alone, since a layout pass would
// otherwise put it at rest in the middle of a slide.
Rect EntryDisplayManagingController::updateCurrentViewFrame() {
    Rect frame = view().bounds();
    if (!fullMode_ && toolBar) {
        frame.height -= toolBar->frame().height;
    }
    if (!animatingFrames_ && currentEntryController && currentEntryController->isViewLoaded()) {
        currentEntryController->view().setFrame(frame);
    }
    return frame;
}

void EntryDisplayManagingController::prevEntry() {
    SoundsManager::playSelectEntry();
    showAdjEntry(false);
}

void EntryDisplayManagingController::nextEntry() {
    SoundsManager::playSelectEntry();
    showAdjEntry(true);
}

void EntryDisplayManagingController::showAdjEntry(bool next) {
    // Cleared so that updateCurrentViewFrame below can place the current page even if an earlier
    // slide is still running.
    animatingFrames_ = false;
    auto neighbour = adjacent(getCurrentEntry(), next);
    if (!neighbour) {
        return;
    }
    auto& spare = nextEntryController->view();
    if (!spare.superview()) {
        view().insertSubview(nextEntryController->viewPointer(), 0);
    }
    // A slide still running ends where it was going; its completion sees a newer slide.
    const uint64_t slide = ++slide_;
    const Rect rest = updateCurrentViewFrame();
    currentEntryController->view().setFrame(currentEntryController->view().frame());
    double height = view().bounds().height;
    if (!fullMode_) {
        height -= toolBar->frame().height;
    }
    // A newer entry comes in from above and pushes the old page down; an older one does the
    // opposite. With a resting height of 436, next starts the incoming page at y -436 and sends
    // the outgoing one to y 436. Both frames keep the resting size, so the incoming page is
    // already as large as it will be shown.
    Rect start = rest, end = rest;
    start.y = next ? rest.y - height : rest.y + height;
    end.y = next ? rest.y + height : rest.y - height;
    spare.setHidden(false);
    spare.setFrame(start);

    // From here the names have changed sides: currentEntryController is the incoming page. The
    // delegates change with them, so that the page being shown talks to the pager and the outgoing
    // one no longer can.
    std::swap(currentEntryController, nextEntryController);
    currentEntryController->delegate = this;
    nextEntryController->delegate = nullptr;

    // Must be set before setCurrentEntry, which calls updateCurrentViewFrame. Otherwise the
    // incoming page would jump to its resting place and lose the start position just given to it.
    animatingFrames_ = true;
    setCurrentEntry(neighbour);
    currentEntryController->updatePictureFrame(currentEntryController->entryPicture().image());
    currentEntryController->setTimeDisplay();

    // The completion keeps these two by shared pointer, because a further page turn swaps the
    // members and they would then name the opposite pages.
    auto incoming = currentEntryController;
    auto outgoing = nextEntryController;
    pf::ui::Animation::animate(
        kSlideDuration, 0, pf::ui::kAnimationOptionCurveEaseOut,
        [&] {
            incoming->view().setFrame(rest);
            outgoing->view().setFrame(end);
        },
        // The pager may be closed before the slide ends.
        [weak = weak_from_this(), this, slide, incoming, outgoing](bool finished) {
            // The weak pointer is tested before slide_, which must not be read once the pager is
            // gone. The slide number matters because two quick page turns reuse the same two
            // views: the page leaving in the first slide is the one arriving in the second, and
            // removing it here would take away the page on show.
            if (!finished || weak.expired() || slide != slide_) {
                return;
            }
            animatingFrames_ = false;
            incoming->showLocationMapWithDelay();
            outgoing->view().removeFromSuperview();
        });
}

// ---- full screen ----

void EntryDisplayManagingController::openFullscreen() {
    if (Device::isPad() || fullMode_) {
        return;
    }
    // Set before the status bar changes, since that may lay out the window and so reach
    // updateCurrentViewFrame, which reads this flag to decide whether to leave room for the
    // toolbar.
    fullMode_ = true;
    setStatusBarHidden(view(), true);
    if (navigationController()) {
        navigationController()->setNavigationBarHidden(true, true);
    }
    toolBar->setHidden(true);
    updateCurrentViewFrame();
    fullOptView->setHidden(false);
    view().bringSubviewToFront(fullOptView.get());
    SoundsManager::playFullScreenOn();
    currentEntryController->fullScreenSet(true);
}

void EntryDisplayManagingController::closeFullscreen() {
    if (!fullMode_) {
        return;
    }
    // Cleared first for the same reason as in openFullscreen: the layout caused by the returning
    // status bar must already count the toolbar's height.
    fullMode_ = false;
    setStatusBarHidden(view(), false);
    if (navigationController()) {
        navigationController()->setNavigationBarHidden(false, true);
    }
    toolBar->setHidden(false);
    updateCurrentViewFrame();
    fullOptView->setHidden(true);
    SoundsManager::playFullScreenOff();
    currentEntryController->fullScreenSet(false);
}

void EntryDisplayManagingController::toggleFullScreen() {
    if (fullMode_) {
        closeFullscreen();
    } else {
        openFullscreen();
    }
}

// ---- leaving, editing, sharing ----

void EntryDisplayManagingController::handleBack() {
    SoundsManager::playBackView();
    // The status bar belongs to the whole device and would otherwise stay hidden on the screen
    // gone back to.
    if (fullMode_) {
        setStatusBarHidden(view(), false);
    }
    if (auto* navigation = navigationController()) {
        navigation->popViewController(true);
    }
}

void EntryDisplayManagingController::entryWasDeleted(const std::shared_ptr<VLEntry>&) {
    // The tablet's pane stays on screen, so it is asked for another entry to show. On the phone
    // the pager has nothing left to show and leaves the stack.
    if (Device::isPad()) {
        if (auto* pane = delegate.get()) {
            pane->showLatestEntry(true);
        }
        return;
    }
    if (auto* navigation = navigationController()) {
        navigation->popViewController(true);
    }
}

void EntryDisplayManagingController::updateViewTitle(const std::string& title) {
    // The phone shows the title through this controller. The pane, when there is one, is told on
    // either device.
    if (!Device::isPad()) {
        setTitle(title);
    }
    if (auto* pane = delegate.get()) {
        pane->updateDisplayTitle(title);
    }
}

void EntryDisplayManagingController::showEntryEdit() {
    SoundsManager::playEditEntry();
    auto* app = pagerShell();
    auto entry = getCurrentEntry();
    if (!app || !app->journalIndex() || !entry) {
        return;
    }
    pf::Error error;
    // The file is fetched from the index at the moment of editing, so the editor is not given the
    // reading view's entry object.
    auto file = app->journalIndex()->fileForEntry(*entry, &error);
    if (!file) {
        // No blank editor over an entry that could not be read.
        app->displayErrorAlert(error);
        return;
    }
    if (Device::isPad()) {
        if (auto* pane = delegate.get()) {
            pane->editEntryFile(file);
        }
        return;
    }
    auto editor = app->screens().makeEntryEditor(backText.value_or("Back"));
    if (!editor) {
        return;
    }
    if (auto* role =
            ShellScreens::role<ShellEntryEditor>(editor.get(), "updateControllerWithEntryFile")) {
        role->updateControllerWithEntryFile(file, false, false);
    }
    loadEntryEditController(editor);
}

void EntryDisplayManagingController::newEntry() {
    SoundsManager::playNewEntry();
    auto* app = pagerShell();
    if (Device::isPad()) {
        if (auto* pane = delegate.get()) {
            pane->newEntryFile();
        }
        return;
    }
    if (!app) {
        return;
    }
    auto editor = app->screens().makeEntryEditor(backText.value_or("Back"));
    if (!editor) {
        return;
    }
    if (auto* role =
            ShellScreens::role<ShellEntryEditor>(editor.get(), "updateControllerWithEntryFile")) {
        // A null file with true asks for a new entry, where showEntryEdit passes a file with
        // false.
        role->updateControllerWithEntryFile(nullptr, true, false);
    }
    loadEntryEditController(editor);
}

void EntryDisplayManagingController::loadEntryEditController(
    const std::shared_ptr<pf::ui::ViewController>& editor) {
    pf::ui::NavigationController* navigation = navigationController();
    if (!navigation) {
        return;
    }
    auto stack = navigation->viewControllers();
    if (stack.empty()) {
        return;
    }
    // The editor replaces the pager instead of covering it: a stack of list and pager becomes list
    // and editor, so going back from the editor leads to the list. The stack may have held the
    // last reference to this pager, so nothing here uses its members after the call.
    stack.back() = editor;
    navigation->setViewControllers(std::move(stack), false);
}

void EntryDisplayManagingController::openSettings() {
    if (auto* app = pagerShell()) {
        app->loadSettings();
    }
}

void EntryDisplayManagingController::sendEntry() {
    auto* app = pagerShell();
    auto entry = getCurrentEntry();
    if (!app || !entry) {
        return;
    }
    auto share = app->screens().makeShareScreen(pf::ui::TableViewStyle::Grouped, entry);
    if (!share) {
        return;
    }
    // The share screen plays the send sound as it appears.
    auto navigation = VLNavigationController::initWithRootViewController(share);
    navigation->modalPresentationStyle = pf::ui::ModalPresentationStyle::FormSheet;
    // A sheet on the tablet is presented over the whole split view, not just the detail pane.
    // Either choice may be null, and then nothing is presented.
    pf::ui::ViewController* presenter =
        Device::isPad() ? static_cast<pf::ui::ViewController*>(app->splitViewController().get())
                        : navigationController();
    if (presenter) {
        presenter->presentViewController(navigation, true);
    }
}

void EntryDisplayManagingController::showFullMapView(const std::shared_ptr<VLEntry>& entry) {
    auto& factory = EntryReaderSeams::shared().fullMap;
    std::shared_ptr<pf::ui::ViewController> map;
    // A factory installed in the seams takes precedence and is used even for an entry without
    // location data. The built-in map needs a location dictionary, and a null entry gets no map at
    // all.
    if (factory && entry) {
        map = factory(entry);
    } else if (entry && entry->location().dictionary()) {
        map = FullMapViewController::initWithLocation(entry->location());
    }
    if (!map) {
        pf::log("Reader: no full map to open");
        return;
    }
    auto* app = pagerShell();
    if (Device::isPad()) {
        auto navigation = VLNavigationController::initWithRootViewController(map);
        navigation->modalPresentationStyle = pf::ui::ModalPresentationStyle::FormSheet;
        if (app && app->splitViewController()) {
            app->splitViewController()->presentViewController(navigation, true);
        }
    } else if (auto* navigation = navigationController()) {
        navigation->pushViewController(map, true);
    }
}

void bindEntryReader(ShellScreens::Bindings& bindings) {
    // Empty back text is passed on as no value, so that viewDidLoad falls back to its own default
    // title instead of showing a blank one. The pager must be made as a shared pointer, because
    // showAdjEntry relies on weak_from_this to notice that it was closed during a slide.
    bindings.entryReader = [](const std::string& backText) -> ShellScreens::Controller {
        return std::make_shared<EntryDisplayManagingController>(
            backText.empty() ? std::nullopt : std::optional<std::string>(backText));
    };
}
