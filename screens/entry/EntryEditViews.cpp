// The editor's views, built in code: the text view, the edit bar and its pages, the full-screen
// bar; the layout above the keyboard, paging the bar, the keyboard and full screen.
#include <algorithm>
#include <any>
#include <cmath>
#include <cstdio>

#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "kits/analytics/TallyAnalytics.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "screens/entry/EntryEditController.h"
#include "screens/entry/EntryEditSeams.h"
#include "widgets/NavButton.h"

using pf::Rect;
using pf::ui::Color;
using pf::ui::Device;

namespace {

// Eight keys fit a phone's page.
double buttonWidth() {
    return Device::isPad() ? 44 : 39;
}
constexpr double kCountsWidth = 96;

const Color kBarColor = Color::rgba(0.17, 0.18, 0.2);
const Color kTextColor = Color::white(60.0 / 255.0);

// The root view lays the editor out again when its size changes.
class EditRootView : public pf::ui::View {
  public:
    EditRootView(EntryEditController& owner, const Rect& frame) : View(frame), owner_(owner) {}
    void layoutSubviews() override {
        owner_.updateEditModeLayout(owner_.currentKeyboardTop());
        owner_.updateEditPagedViews();
    }

  private:
    EntryEditController& owner_;
};

std::shared_ptr<pf::ui::Button> editBarButton(const std::string& image,
                                              std::function<void()> action) {
    auto button = std::make_shared<pf::ui::Button>(Rect{0, 0, buttonWidth(), 43});
    if (!image.empty()) {
        button->setImage(pf::ui::Image::imageNamed(image));
    }
    button->addTarget(
        nullptr, [action = std::move(action)](pf::ui::Control&, unsigned) { action(); },
        pf::ui::kControlEventTouchUpInside);
    return button;
}

std::shared_ptr<pf::ui::Button> keyButton(const std::string& title, std::function<void()> action) {
    auto button = editBarButton("", std::move(action));
    button->setTitle(title);
    button->setTitleColor(Color::white(0.92));
    button->setTitleColor(Color::rgba(0.45, 0.7, 1.0), pf::ui::kControlStateSelected);
    button->setTitleColor(Color::white(0.6), pf::ui::kControlStateHighlighted);
    return button;
}

std::shared_ptr<pf::ui::Label> barLabel(double size, bool bold) {
    auto label = std::make_shared<pf::ui::Label>();
    label->setFont(bold ? pf::ui::Font::boldSystemFontOfSize(size)
                        : pf::ui::Font::systemFontOfSize(size));
    label->setTextColor(Color::white(0.78));
    label->setBackgroundColor(Color::clear());
    label->setOpaque(false);
    return label;
}

std::vector<std::shared_ptr<const pf::ui::Image>> frames(const std::string& stem, int count) {
    std::vector<std::shared_ptr<const pf::ui::Image>> images;
    for (int i = 1; i <= count; ++i) {
        char name[96];
        std::snprintf(name, sizeof name, "%s-%02d.png", stem.c_str(), i);
        images.push_back(pf::ui::Image::imageNamed(name));
    }
    return images;
}

void setEditStatusBarHidden(pf::ui::View& view, bool hidden) {
    Device::setStatusBarHidden(hidden);
    if (auto* window = view.window()) {
        window->layoutRootViewController();
    }
}

}  // namespace

EntryEditController::Metrics EntryEditController::metrics() {
    if (Device::isPad()) {
        return {39, 25, 55, 20, 20, 40, 1, 3};
    }
    return {8, 10, 35, 0, 20, 40, 0, 4};
}

std::vector<std::shared_ptr<pf::ui::View>> EntryEditController::editPages() const {
    std::vector<std::shared_ptr<pf::ui::View>> all = {editView1, editView2, editView3, editView4};
    const Metrics m = metrics();
    return {all.begin() + m.firstPage, all.begin() + m.firstPage + m.pageCount};
}

void EntryEditController::loadView() {
    const Rect frame = Device::applicationFrame();
    auto root = std::make_shared<EditRootView>(*this, Rect{0, 0, frame.width, frame.height});
    root->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    root->setClipsToBounds(true);
    setView(root);
    buildViews();
}

void EntryEditController::buildViews() {
    const Rect bounds = view().bounds();
    entryField = std::make_shared<pf::ui::TextView>(Rect{0, 0, bounds.width, bounds.height});
    entryField->setBackgroundColor(Color::whiteColor());
    view().addSubview(entryField);

    autoCompleteTable = std::make_shared<pf::ui::TableView>(Rect{0, 0, bounds.width, 132},
                                                            pf::ui::TableViewStyle::Plain);
    autoCompleteTable->setAutoresizingMask(pf::ui::kFlexibleWidth);
    view().addSubview(autoCompleteTable);

    buildEditBar();

    fullOptView = std::make_shared<pf::ui::View>(Rect{bounds.width - 92, 0, 84, 36});
    fullOptView->setAutoresizingMask(pf::ui::kFlexibleLeftMargin);
    fullOptView->setBackgroundColor(Color::rgba(0, 0, 0, 0.55));
    fullOptView->setCornerRadius(6);
    fullOptView->setOpaque(false);
    fullOptModeToggle = editBarButton("read-bar-fullscreen.png", [this] { closeFullscreen(); });
    fullOptModeToggle->setFrame({2, 0, 40, 36});
    fullOptCloseBtn = editBarButton("read-bar-close.png", [this] { closeFullscreen(); });
    fullOptCloseBtn->setFrame({42, 0, 40, 36});
    fullOptView->addSubview(fullOptModeToggle);
    fullOptView->addSubview(fullOptCloseBtn);
    view().addSubview(fullOptView);
}

void EntryEditController::buildEditBar() {
    const Rect bounds = view().bounds();
    editView = std::make_shared<pf::ui::View>(
        Rect{0, bounds.height - kEditBarHeight, bounds.width, bounds.height});
    editView->setAutoresizingMask(pf::ui::kFlexibleWidth);
    editView->setBackgroundColor(kBarColor);
    auto rule = std::make_shared<pf::ui::View>(Rect{0, 0, bounds.width, 1});
    rule->setAutoresizingMask(pf::ui::kFlexibleWidth);
    rule->setBackgroundColor(Color::white(0.32));
    editView->addSubview(rule);
    editScrollView = std::make_shared<pf::ui::ScrollView>(Rect{0, 0, bounds.width, kEditBarHeight});
    editScrollView->setAutoresizingMask(pf::ui::kFlexibleWidth);
    editScrollView->pagingEnabled = true;
    editScrollView->showsHorizontalScrollIndicator = false;
    editScrollView->showsVerticalScrollIndicator = false;
    editScrollView->alwaysBounceVertical = false;
    editScrollView->setBackgroundColor(Color::clear());
    editView->addSubview(editScrollView);
    for (auto* page : {&editView1, &editView2, &editView3, &editView4}) {
        *page = std::make_shared<pf::ui::View>(Rect{0, 0, bounds.width, kEditBarHeight});
        (*page)->setBackgroundColor(Color::clear());
        (*page)->setOpaque(false);
    }

    auto key = [this](const std::string& title, const std::string& name) {
        return keyButton(title, [this, name] { markdownKey(name); });
    };
    mdBoldBtn = key("B", "bold");
    mdBoldBtn->titleLabel().setFont(pf::ui::Font::boldSystemFontOfSize(17));
    mdItalicBtn = key("I", "italic");
    mdItalicBtn->titleLabel().setFont(pf::ui::Font::italicSystemFontOfSize(17));
    mdCodeBtn = key("`", "code");
    mdHeaderBtn = key("#", "header");
    mdListBtn = key("•", "list");
    mdTabBtn = key("⇥", "tab");
    mdBackSpaceBtn = key("←", "backspace");
    mdNextSpaceBtn = key("→", "nextspace");

    editStarBtn = editBarButton("edit-bar-star.png", [this] { toggleStarred(); });
    editStarBtn->setImage(pf::ui::Image::imageNamed("edit-bar-star-on.png"),
                          pf::ui::kControlStateSelected);
    editPhotoBtn = editBarButton("edit-bar-photo.png", [this] { setPicture(); });
    editTagsBtn = editBarButton("tags-icon.png", [this] { scrollToTagsView(); });
    editTagsBtn->setTitleColor(Color::white(0.92));
    editTagsBtn->titleLabel().setFont(pf::ui::Font::boldSystemFontOfSize(12));
    editLocationBtn = editBarButton("edit-bar-location.png", [this] { setLocation(); });
    editLocationBtn->setImage(pf::ui::Image::imageNamed("edit-bar-location-on.png"),
                              pf::ui::kControlStateSelected);
    editWeatherBtn = editBarButton("edit-bar-weather.png", [this] { setWeather(); });
    editWeatherBtn->setTitleColor(Color::white(0.92));
    editDateBtn = editBarButton("edit-bar-date.png", [this] { openDate(); });
    editFullBtn = editBarButton("read-bar-fullscreen.png", [this] { openFullscreen(); });
    editSendBtn = editBarButton("bar-item-action.png", [this] { sendEntry(); });
    editNewBtn = editBarButton("bar-item-compose.png", [this] { newEntry(); });
    editDeleteBtn =
        editBarButton("bar-item-trash.png", [this] { deleteEntry(editDeleteBtn.get()); });
    editSettingsBtn = editBarButton("edit-bar-settings.png", [this] { openSettings(); });
    // Recording has no behaviour of its own.
    editAudioBtn = editBarButton("edit-bar-audio.png", [] {});
    editAudioBtn->setEnabled(false);

    editPicView = std::make_shared<pf::ui::ImageView>(Rect{8, 8, 28, 28});
    editPicView->setHidden(true);
    editPicView->setUserInteractionEnabled(false);
    editPhotoBtn->addSubview(editPicView);
    locPicView = std::make_shared<pf::ui::ImageView>(Rect{0, 0, buttonWidth(), 43});
    locPicView->setUserInteractionEnabled(false);
    editLocationBtn->addSubview(locPicView);
    weatherPicView = std::make_shared<pf::ui::ImageView>(Rect{0, 0, buttonWidth(), 43});
    weatherPicView->setUserInteractionEnabled(false);
    editWeatherBtn->addSubview(weatherPicView);

    editWordCount = barLabel(12, true);
    editCharCount = barLabel(11, false);
    editWordCount->setTextAlignment(pf::ui::TextAlignment::Right);
    editCharCount->setTextAlignment(pf::ui::TextAlignment::Right);
    foundLocCity = barLabel(12, true);
    foundLocState = barLabel(11, false);
    placeEditBarButtons();
}

void EntryEditController::placeEditBarButtons() {
    using Buttons = std::vector<std::shared_ptr<pf::ui::Button>>;
    Buttons markdown = {mdBoldBtn, mdItalicBtn,    mdCodeBtn,      mdHeaderBtn,
                        mdListBtn, mdBackSpaceBtn, mdNextSpaceBtn, mdTabBtn};
    // Per page: the buttons from the left, and whether the counts stand at its right end.
    std::vector<std::pair<Buttons, bool>> pages;
    if (Device::isPad()) {
        pages = {
            {{editStarBtn, editPhotoBtn, editTagsBtn, editLocationBtn, editWeatherBtn, editDateBtn},
             true},
            {markdown, false},
            {{editSendBtn, editNewBtn, editDeleteBtn, editSettingsBtn, editAudioBtn}, false}};
        editFullBtn->setHidden(true);  // full screen opens on the phone only
    } else {
        pages = {{markdown, false},
                 {{editStarBtn, editPhotoBtn, editTagsBtn, editLocationBtn, editWeatherBtn}, true},
                 {{editDateBtn, editSendBtn, editNewBtn, editDeleteBtn, editFullBtn}, false},
                 {{editSettingsBtn, editAudioBtn}, false}};
    }
    std::vector<std::shared_ptr<pf::ui::View>> views = editPages();
    for (size_t p = 0; p < pages.size() && p < views.size(); ++p) {
        double x = 2;
        for (const auto& button : pages[p].first) {
            button->setFrame({x, 0, buttonWidth(), kEditBarHeight});
            views[p]->addSubview(button);
            x += buttonWidth();
        }
        if (pages[p].second && !editWordCount->superview()) {
            const double width = views[p]->bounds().width;
            editWordCount->setFrame({width - kCountsWidth - 10, 7, kCountsWidth, 16});
            editCharCount->setFrame({width - kCountsWidth - 10, 22, kCountsWidth, 15});
            for (auto* label : {&editWordCount, &editCharCount}) {
                (*label)->setAutoresizingMask(pf::ui::kFlexibleLeftMargin);
                views[p]->addSubview(*label);
            }
            // A found place briefly stands where the counts are: the bar has no other room.
            foundLocCity->setFrame(editWordCount->frame());
            foundLocState->setFrame(editCharCount->frame());
            for (auto* label : {&foundLocCity, &foundLocState}) {
                (*label)->setAutoresizingMask(pf::ui::kFlexibleLeftMargin);
                (*label)->setTextAlignment(pf::ui::TextAlignment::Right);
                views[p]->addSubview(*label);
            }
        }
    }
}

void EntryEditController::viewDidLoad() {
    autoCompleteTable->setHidden(true);
    auto separator =
        std::make_shared<pf::ui::View>(Rect{0, -0.5, autoCompleteTable->bounds().width, 0.5});
    separator->setAutoresizingMask(pf::ui::kFlexibleWidth);
    separator->setBackgroundColor(Color::white(210.0 / 255.0));
    autoCompleteTable->addSubview(separator);
    pf::ui::EdgeInsets inset = autoCompleteTable->contentInset();
    inset.top = 0.5;
    autoCompleteTable->setContentInset(inset);
    autoCompleteTable->setBackgroundColor(Color::white(245.0 / 255.0));
    fullOptView->setHidden(true);
    view().setBackgroundColor(Color::whiteColor());

    entryField->setScrollEnabled(true);
    entryField->setEditable(true);
    entryField->setTextColor(kTextColor);
    applyTextFont();
    buildTagStrip();

    if (!editView->superview()) {
        view().addSubview(editView);
    }
    currentEditPage_ = int(SettingsManager::currentEditView());
    editPageControl = std::make_shared<DotPageControl>(Rect{0, 2, editView->bounds().width, 4});
    editPageControl->setAutoresizingMask(pf::ui::kFlexibleWidth);
    editPageControl->setPageControlStyle(5);
    editPageControl->thumbImage = pf::ui::Image::imageNamed("editbar-paging-dot-gray.png");
    editPageControl->selectedThumbImage = pf::ui::Image::imageNamed("editbar-paging-dot-blue.png");
    editPageControl->gapWidth = 4;
    editView->addSubview(editPageControl);
    updateEditPagedViews();

    editPicView->setClipsToBounds(true);
    editPicView->setCornerRadius(3);
    const bool pad = Device::isPad();
    locPicView->setAnimationImages(
        frames(pad ? "edit-bar-location-wide-active" : "edit-bar-location-active", 14));
    weatherPicView->setAnimationImages(
        frames(pad ? "edit-bar-weather-wide-active" : "edit-bar-weather-active", 15));
    for (auto* animated : {&locPicView, &weatherPicView}) {
        (*animated)->setAnimationDuration(0.45);
        (*animated)->setHidden(true);
    }
    foundLocCity->setHidden(true);
    foundLocState->setHidden(true);

    keyboardRect_ = view().bounds();

    snipPad = std::make_shared<snx::SNXDelegateController>();
    snipPad->setNextDelegate(this);
    entryField->setDelegate(snipPad.get());
    editScrollView->setDelegate(this);

    setTimeDisplay();

    if (!pad) {
        if (!backText) {
            backText = "Back";
        }
        auto back = NavButton::createNavButtonForLeftNavItem(navigationItem());
        back->setTitle("  " + *backText);
        back->setIsBack(true);
        back->setBtnTarget(this);
        back->setBtnAction([this] { handleBack(); }, this);
        auto done = NavButton::createNavButtonForRightNavItem(navigationItem());
        done->setTitle("Done");
        done->setIsFeatured(true);
        done->setBtnTarget(this);
        done->setBtnAction([this] { showEntryDisplay(); }, this);
    }
    if (entryFileNeedsToBeRendered_) {
        updateControllerWithEntryFile(entryFile_, isNewEntry_, checkPhotoLocation_);
    }
    editScrollView->scrollsToTop = false;
}

void EntryEditController::applyTextFont() {
    const double size = SettingsManager::fontSize();
    std::optional<std::string> name = SettingsManager::styleSheetFont();
    entryField->setFont(name ? pf::ui::Font::fontWithName(*name, size)
                             : pf::ui::Font::systemFontOfSize(size));
}

void EntryEditController::viewWillAppear(bool) {
    if (auto* app = VorlinAppDelegate::shared(); app && app->hudManager()) {
        app->hudManager()->hideHudAfterDelay(0);
    }
    setFullScreen(Device::statusBarHidden() && !Device::isPad());
    if (!isFullscreen_ && navigationController()) {
        navigationController()->setNavigationBarHidden(false, false);
    }
}

void EntryEditController::viewWillDisappear(bool) {
    saveChangesBeforeLeaving();
    // Leaving the editor may end the wait of the links behind an entry another program sent.
    if (auto* app = VorlinAppDelegate::shared()) {
        app->resumeHandedInURLs();
    }
}

void EntryEditController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation,
                                                                    double) {
    if (entryField && entryField->isFirstResponder() && !keyboardHidden_) {
        return;
    }
    updateEditModeLayout(0);
    updateEditPagedViews();
}

// ---- layout ----

double EntryEditController::currentKeyboardTop() {
    if (keyboardHidden_ || !isViewLoaded()) {
        return 0;
    }
    return view().convertRectFromView(keyboardRect_, nullptr).y;
}

void EntryEditController::updateEditModeLayout(double keyboardTop) {
    if (!entryField) {
        return;
    }
    const Rect bounds = view().bounds();
    const Metrics m = metrics();
    if (keyboardTop <= 0 || keyboardTop > bounds.height) {
        keyboardTop = bounds.height;
    }
    const double gap = isFullscreen_ ? m.keyboardGapFullScreen : m.keyboardGap;
    entryField->setFrame({m.sideMargin, bounds.y, bounds.width - 2 * m.sideMargin,
                          std::max(0.0, keyboardTop - gap)});
    entryField->scrollIndicatorInsets.right = -m.sideMargin;
    Rect bar = bounds;
    bar.y = keyboardTop - kEditBarHeight;
    editView->setFrame(bar);
    Rect full = fullOptView->frame();
    full.y = keyboardTop - full.height;
    fullOptView->setFrame(full);
    // The strip above the text and the insets, the tag strip's share included.
    adjustViewInsets();
}

void EntryEditController::updateEditPagedViews() {
    if (!editScrollView) {
        return;
    }
    const Rect frame = editScrollView->frame();
    std::vector<std::shared_ptr<pf::ui::View>> pages = editPages();
    layingOutPages_ = true;
    for (size_t i = 0; i < pages.size(); ++i) {
        pages[i]->setFrame({double(i) * frame.width, 0, frame.width, frame.height});
        if (pages[i]->superview() != editScrollView.get()) {
            editScrollView->addSubview(pages[i]);
        }
    }
    editScrollView->setContentSize({double(pages.size()) * frame.width, frame.height});
    if (editPageControl) {
        editPageControl->setNumberOfPages(int(pages.size()));
    }
    setEditPage(currentEditPage_, false);
    layingOutPages_ = false;
}

void EntryEditController::setEditPage(int page, bool animated) {
    const int count = metrics().pageCount;
    page = std::clamp(page, 0, count - 1);
    const Rect frame = editScrollView->frame();
    const bool wasLayingOut = layingOutPages_;
    layingOutPages_ = true;
    editScrollView->scrollRectToVisible({page * frame.width, 0, frame.width, frame.height},
                                        animated);
    layingOutPages_ = wasLayingOut;
    if (editPageControl) {
        editPageControl->setCurrentPage(page);
    }
}

void EntryEditController::scrollViewDidScroll(pf::ui::ScrollView& scroll) {
    if (&scroll == entryField.get()) {
        textViewScrolled();
        return;
    }
    if (&scroll != editScrollView.get() || layingOutPages_) {
        return;
    }
    const double width = scroll.frame().width;
    if (width <= 0) {
        return;
    }
    const int page = int(std::floor((scroll.contentOffset().x - width * 0.5) / width)) + 1;
    if (page != currentEditPage_ && page >= 0 && page < metrics().pageCount) {
        currentEditPage_ = page;
        editPageControl->setCurrentPage(page);
        SettingsManager::setCurrentEditView(page);
    }
}

// ---- keyboard ----

void EntryEditController::keyboardWillShow() {
    keyboardHidden_ = false;
}

void EntryEditController::keyboardDidShow(const pf::Notification& notification) {
    keyboardHidden_ = false;
    if (const auto* frame = std::any_cast<pf::Rect>(&notification.payload)) {
        keyboardRect_ = *frame;
    } else {
        keyboardRect_ = pf::ui::Keyboard::endFrame();
    }
    if (isViewLoaded()) {
        updateEditModeLayout(currentKeyboardTop());
    }
}

void EntryEditController::keyboardWillHide() {
    keyboardHidden_ = true;
    if (isViewLoaded()) {
        keyboardRect_ = view().bounds();
        updateEditModeLayout(0);
    }
}

// ---- full screen ----

void EntryEditController::openFullscreen() {
    if (Device::isPad() || isFullscreen_) {
        return;
    }
    setEditStatusBarHidden(view(), true);
    if (navigationController()) {
        navigationController()->setNavigationBarHidden(true, true);
    }
    SoundsManager::playFullScreenOn();
    // Logged for the tap only: an editor coming back in full screen is no new tap.
    TallyAnalytics::logEvent("Tap \"Full-Screen\"");
    setFullScreen(true);
}

void EntryEditController::closeFullscreen() {
    if (!isFullscreen_) {
        return;
    }
    setEditStatusBarHidden(view(), false);
    if (navigationController()) {
        navigationController()->setNavigationBarHidden(false, true);
    }
    SoundsManager::playFullScreenOff();
    setFullScreen(false);
}

void EntryEditController::setFullScreen(bool on) {
    isFullscreen_ = on;
    if (!isViewLoaded()) {
        return;
    }
    fullOptView->setHidden(!on);
    if (on) {
        view().bringSubviewToFront(fullOptView.get());
        // Typing in the tag strip's field goes on there.
        const bool tagFieldFocused = tagsView && tagsView->hasFocusOnInputField();
        if (!tagFieldFocused && !entryField->isFirstResponder()) {
            entryField->becomeFirstResponder();
        }
    }
    editView->setHidden(on);
    updateEditModeLayout(currentKeyboardTop());
}
