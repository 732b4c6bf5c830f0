/*
 * Holds the date being edited in changedDate_, apart from the entry: the picker and the quick rows
 * write it, and the label and title are redrawn from it. Nothing reaches the entry before Done,
 * which saves through writeChange() and may then start a weather lookup. That answer arrives
 * later, when the screen may be gone, so its callback holds the screen weakly and finds the entry
 * again by uuid. loadView() has to build the controls before viewDidLoad() and the display methods
 * use them.
 */
#include "screens/entry/FullDateViewController.h"

#include <mutex>

#include "VLCore/Model/VLEntryFileUpdate.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/HUDManager.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/WeatherManager.h"
#include "capture/images/PhotoProcessor.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "screens/settings/SettingsLook.h"
#include "widgets/NavButton.h"
#include "widgets/VLNavigationController.h"

using pf::ui::IndexPath;
using pf::ui::TableView;

namespace {

constexpr double kMargin = 10, kLabelHeight = 30, kControlHeight = 32;

// The three formatters, made once and made again only when the locale or zone changes.
struct Formatters {
    std::string key;
    pf::DateFormatter day{pf::DateFormatter::Style::Long, pf::DateFormatter::Style::None};
    pf::DateFormatter time{pf::DateFormatter::Style::None, pf::DateFormatter::Style::Short};
    pf::DateFormatter weekday{std::string("EEEE")};
};

// Runs `use` on the shared formatters while the lock is held, so one caller formats at a time.
// `use` must not call withFormatters() itself, because the mutex is not recursive.
template <class Use>
std::string withFormatters(Use use) {
    static std::mutex mutex;
    static std::optional<Formatters> formatters;
    std::lock_guard lock(mutex);
    // Both identifiers go into one key, so a change of either the locale or the zone makes it
    // differ.
    std::string key =
        pf::Locale::current().identifier() + "|" + pf::TimeZone::current().identifier();
    if (!formatters || formatters->key != key) {
        // emplace() destroys the old set and leaves the new key empty. Without the assignment that
        // follows, the next call would find a mismatch and build the formatters again.
        formatters.emplace();
        formatters->key = key;
    }
    return use(*formatters);
}

// A missing key gives nullopt, not 0. A latitude or longitude of 0 is a real place, and
// handleBack() tests whether a value is present, not whether it is nonzero.
std::optional<double> coordinate(const pf::Value::Dictionary& location, const char* key) {
    auto found = location.find(key);
    return found == location.end() ? std::nullopt : found->second.number();
}

}  // namespace

// The screen has to be owned by a shared_ptr, because handleBack() and handleCancel() call
// shared_from_this() and the weather lookup takes a weak pointer to it.
std::shared_ptr<FullDateViewController> FullDateViewController::initWithEntry(
    std::shared_ptr<VLJournalEntryFile> entryFile) {
    auto screen = std::make_shared<FullDateViewController>();
    screen->entryFile_ = std::move(entryFile);
    if (screen->entryFile_) {
        // Without a photo attachment photoDate_ stays empty, and the table then leaves out its
        // second row.
        if (const pf::Value::Data* photo =
                screen->entryFile_->contentOfAttachmentNamed(VLEntryFileTypePhoto)) {
            screen->photoDate_ = PhotoProcessor::getOriginalDateFromPhotoData(*photo);
        }
        screen->changedDate_ = screen->entryFile_->creationDate();
    } else {
        screen->changedDate_ = pf::Date::now();
    }
    return screen;
}

FullDateViewController::FullDateViewController() = default;

// The table holds plain pointers to this screen and may live on if someone else still owns it, so
// both are cleared here. tableView_ is null when the view was never loaded.
FullDateViewController::~FullDateViewController() {
    if (tableView_) {
        tableView_->setDelegate(nullptr);
        tableView_->setDataSource(nullptr);
    }
}

std::string FullDateViewController::getDayOfWeekString(pf::Date date) {
    return withFormatters([&](Formatters& f) { return f.weekday.string(date); });
}

std::string FullDateViewController::getDayString(pf::Date date) {
    return withFormatters([&](Formatters& f) { return f.day.string(date); });
}

std::string FullDateViewController::getTimeString(pf::Date date) {
    return withFormatters([&](Formatters& f) { return f.time.string(date); });
}

void FullDateViewController::loadView() {
    pf::Rect frame = presentedFrame();
    auto root = std::make_shared<pf::ui::View>(pf::Rect{0, 0, frame.width, frame.height});
    root->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    const double width = frame.width - 2 * kMargin;
    // y runs down the screen as each control is placed: the label at 10, the segments at 10 + 30 +
    // 5 = 45, the picker at 45 + 32 + 5 = 82. The table starts below the picker and takes the
    // height that is left.
    double y = kMargin;

    timeLabel_ = std::make_shared<pf::ui::Label>(pf::Rect{kMargin, y, width, kLabelHeight});
    timeLabel_->setTextAlignment(pf::ui::TextAlignment::Center);
    timeLabel_->setFont(pf::ui::Font::boldSystemFontOfSize(17));
    timeLabel_->setTextColor(pf::ui::Color::rgba(62 / 255.0, 78 / 255.0, 111 / 255.0));
    timeLabel_->setBackgroundColor(pf::ui::Color::clear());
    timeLabel_->setAutoresizingMask(pf::ui::kFlexibleWidth);
    root->addSubview(timeLabel_);
    y += kLabelHeight + kMargin / 2;

    dateControl_ = std::make_shared<pf::ui::SegmentedControl>(
        std::vector<std::string>{"Date", "Time"}, pf::Rect{kMargin, y, width, kControlHeight});
    dateControl_->setAutoresizingMask(pf::ui::kFlexibleWidth);
    dateControl_->addTarget(
        this, [this](pf::ui::Control&, unsigned) { timeDisplayChanged(); },
        pf::ui::kControlEventValueChanged);
    root->addSubview(dateControl_);
    y += kControlHeight + kMargin / 2;

    datePicker_ = std::make_shared<pf::ui::DatePicker>(
        pf::Rect{0, y, frame.width, pf::ui::DatePicker::kHeight});
    datePicker_->setAutoresizingMask(pf::ui::kFlexibleWidth);
    datePicker_->addTarget(
        this, [this](pf::ui::Control&, unsigned) { updateDate(); },
        pf::ui::kControlEventValueChanged);
    root->addSubview(datePicker_);
    y += pf::ui::DatePicker::kHeight;

    tableView_ = std::make_shared<TableView>(pf::Rect{0, y, frame.width, frame.height - y},
                                             pf::ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    // The table calls back into this object through these pointers, which the destructor takes
    // away again.
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    root->addSubview(tableView_);
    setView(root);
}

void FullDateViewController::viewDidLoad() {
    doneButton_ = NavButton::createNavButtonForRightNavItem(navigationItem());
    doneButton_->setTitle("Done");
    doneButton_->setIsLight(true);
    doneButton_->setBtnTarget(this);
    doneButton_->setBtnAction([this] { handleBack(); }, &doneButton_);
    cancelButton_ = NavButton::createNavButtonForLeftNavItem(navigationItem());
    cancelButton_->setTitle("Cancel");
    cancelButton_->setIsLight(true);
    cancelButton_->setBtnTarget(this);
    cancelButton_->setBtnAction([this] { handleCancel(); }, &cancelButton_);

    // A stored selection other than 1 counts as Date. The segment is set before
    // timeDisplayChanged() because that method reads it to choose the picker's mode, and also
    // stores the selection back as 0 or 1.
    long segment = SettingsManager::currentDateTimeSelection() == 1 ? 1 : 0;
    dateControl_->setSelectedSegmentIndex(segment);
    timeDisplayChanged();
    // timeDisplayChanged() fills only the picker, so the label and the title need this call of
    // their own.
    setTimeDisplay(changedDate_);

    SettingsLook::applyToTable(*tableView_);
    view().setBackgroundColor(SettingsLook::backgroundColor());
}

void FullDateViewController::viewWillAppear(bool) {
    // The cast gives null when there is no navigation controller or it is of another class; the
    // bar then keeps its look.
    if (auto* navigation = dynamic_cast<VLNavigationController*>(navigationController())) {
        navigation->vlNavigationBar().setUseLightTexture(true);
    }
}

bool FullDateViewController::shouldAutorotateToInterfaceOrientation(
    pf::ui::InterfaceOrientation o) {
    return pf::ui::Device::isPad() || o == pf::ui::InterfaceOrientation::Portrait ||
           o == pf::ui::InterfaceOrientation::PortraitUpsideDown;
}

// Switches what the picker edits without touching the pending date. changedDate_ is loaded into
// the picker again after the mode is set, so a change made in one mode is still there in the
// other. The choice is stored at once, and Cancel does not take it back.
void FullDateViewController::timeDisplayChanged() {
    long segment = dateControl_->selectedSegmentIndex();
    datePicker_->setDatePickerMode(segment == 1 ? pf::ui::DatePickerMode::Time
                                                : pf::ui::DatePickerMode::Date);
    datePicker_->setDate(changedDate_, false);
    SettingsManager::setCurrentDateTimeSelection(segment == 1 ? 1 : 0);
}

// Takes the picker's whole date as the pending one, whichever mode it is in. Only memory changes
// here.
void FullDateViewController::updateDate() {
    changedDate_ = datePicker_->date();
    setTimeDisplay(changedDate_);
}

// The label joins day and time with a space and is uppercased as a whole, so a time of "3:07 pm"
// reads "3:07 PM". The weekday goes into the title just as its formatter gives it.
void FullDateViewController::setTimeDisplay(pf::Date date) {
    timeLabel_->setText(pf::UTF16::uppercase(getDayString(date) + " " + getTimeString(date)));
    setTitle(getDayOfWeekString(date));
}

// Row 0 is the current date; row 1 exists only when there is a photo date to offer.
// cellForRowAtIndexPath() and didSelectRowAtIndexPath() rely on this order.
size_t FullDateViewController::numberOfRowsInSection(TableView&, size_t) {
    return photoDate_ ? 2 : 1;
}

std::shared_ptr<pf::ui::TableViewCell> FullDateViewController::cellForRowAtIndexPath(
    TableView& table, IndexPath path) {
    auto cell = table.dequeueReusableCellWithIdentifier("MainMenuCell");
    // Fonts and colours are set once, when a cell is made. The text is set on each pass, since a
    // reused cell may still carry the other row's.
    if (!cell) {
        cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default,
                                                       "MainMenuCell");
        cell->textLabel().setTextAlignment(pf::ui::TextAlignment::Center);
        cell->textLabel().setFont(pf::ui::Font::fontWithName("HelveticaNeue", 18));
        cell->textLabel().setTextColor(pf::ui::Color::rgba(62 / 255.0, 78 / 255.0, 111 / 255.0));
    }
    cell->textLabel().setText(path.row == 0 ? "Set to Current Date / Time"
                                            : "Set to Photo Date / Time");
    return cell;
}

// Replaces the pending date, then brings the picker and the label into line with it by hand. The
// entry is not written until Done.
void FullDateViewController::didSelectRowAtIndexPath(TableView& table, IndexPath path) {
    if (path.row == 0) {
        changedDate_ = pf::Date::now();
    } else if (photoDate_) {
        changedDate_ = *photoDate_;
    }
    datePicker_->setDate(changedDate_, false);
    setTimeDisplay(changedDate_);
    table.deselectRowAtIndexPath(path, true);
}

// Returns true only when the change was written. A null shell or index is reported as a closed
// journal, and without a shell there is nothing to show the alert on, so the caller learns of the
// failure from the result alone.
bool FullDateViewController::writeChange(const std::string& uuid,
                                         const std::function<void(VLJournalEntryFile&)>& change) {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    auto index = shell ? shell->journalIndex() : nullptr;
    pf::Error error;
    if (!index) {
        error = pf::Error("VLJournalIndex", 1, "The entry could not be saved.",
                          "The journal is closed.");
    } else {
        // There are three outcomes: a file means written, `gone` means the entry no longer exists
        // and ends quietly, and neither of them means a failure, which falls through to the alert
        // with `error`.
        VLEntryUpdate update = updateEntryFile(*index, uuid, change, &error);
        if (update.file) {
            entryFile_ = std::move(update.file);  // the entry as it stands now
            return true;
        }
        if (update.gone) {
            return false;  // deleted meanwhile: it stays deleted
        }
    }
    if (shell) {
        shell->displayErrorAlert(error);
    }
    return false;
}

void FullDateViewController::handleBack() {
    SoundsManager::playBackView();
    // Dismissing may drop the last outside reference to this screen, so a local one keeps it alive
    // until the method returns.
    auto keep = shared_from_this();
    if (!entryFile_) {
        dismissViewController(true);
        return;
    }
    const pf::Date date = changedDate_;
    // Taken before writeChange(), which replaces entryFile_ with the written copy; after that the
    // difference would be 0. Moving an entry from 10:00 to 12:00 gives -7200 seconds, but only a
    // comparison with 0 follows, so the sign does not matter.
    const double change = entryFile_->creationDate().timeIntervalSince(date);
    const pf::TimeZone zone = pf::TimeZone::current();
    // Only the date and its zone, onto the entry as it is on disk now. A failed save has shown
    // its alert; the screen goes on as if it had saved.
    if (!writeChange(entryFile_->uuid(), [date, zone](VLJournalEntryFile& current) {
            current.setCreationDate(date);
            current.setTimeZone(zone);
        })) {
        dismissViewController(true);
        return;
    }

    // Read from the copy writeChange() has just stored, so it is the location that was on disk at
    // the save.
    const auto& location = entryFile_->location();
    std::optional<double> latitude = location ? coordinate(*location, "Latitude") : std::nullopt;
    std::optional<double> longitude = location ? coordinate(*location, "Longitude") : std::nullopt;
    // The lookup needs a moved date and both coordinates; a new time zone alone does not start
    // one. The return leaves the screen open, and the lookup's answer dismisses it.
    if (change != 0 && latitude && longitude) {
        lookUpWeather(*latitude, *longitude);
        return;
    }
    dismissViewController(true);
}

// Copies what the answer will need (the uuid, the coordinates and the date just saved), because
// the callback must work without the screen.
void FullDateViewController::lookUpWeather(double latitude, double longitude) {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<HUDManager> hud = shell ? shell->hudManager() : nullptr;
    std::shared_ptr<pf::ui::Window> window = shell ? shell->window() : nullptr;
    // Held weakly, so that a slow lookup does not keep a closed screen alive.
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    const std::string uuid = entryFile_->uuid();
    pf::Date date = entryFile_->creationDate();

    // The answer goes onto the entry as it is on disk then, even if this screen went.
    auto answered = [weak, uuid](const WeatherManager::Lookup& lookup) {
        std::shared_ptr<pf::ui::ViewController> alive = weak.lock();
        // When the screen is gone `alive` is empty and the cast gives null, which leads to the
        // second branch below. Otherwise `alive` holds the screen until the callback ends, so
        // `self` stays valid.
        auto* self = static_cast<FullDateViewController*>(alive.get());
        // Without an answer (none, or the service failed) the old weather goes too: it belongs
        // to the old date.
        const pf::Value::Dictionary* found =
            lookup.outcome == WeatherManager::Outcome::Weather && lookup.weather
                ? lookup.weather->dictionary()
                : nullptr;
        // `found` points into `lookup`, so the dictionary is copied into the closure. An empty
        // optional is what removes the old weather.
        auto change = [weather = found ? std::optional(*found) : std::nullopt](
                          VLJournalEntryFile& current) { current.setWeather(weather); };
        // Through the screen, the write also renews entryFile_ and alerts a failure. Without the
        // screen the entry is updated directly and an error is dropped, as the null argument asks
        // for none.
        if (self) {
            self->writeChange(uuid, change);
        } else if (VorlinAppDelegate* app = VorlinAppDelegate::shared()) {
            if (auto index = app->journalIndex()) {
                updateEntryFile(*index, uuid, change, nullptr);
            }
        }
        std::optional<std::string> text;
        if (lookup.outcome == WeatherManager::Outcome::Weather && lookup.weather) {
            text = WeatherManager::getWeatherString(*lookup.weather);
        }
        // The shell and its overlay are asked for again when the answer comes, not kept from the
        // start of the lookup.
        VorlinAppDelegate* app = VorlinAppDelegate::shared();
        if (std::shared_ptr<HUDManager> manager = app ? app->hudManager() : nullptr) {
            manager->setTitle(text.value_or("Weather Not Available"), std::string());
            manager->hideHudAfterDelay(kWeatherShownSeconds);
        }
        // The dismissal waits as long as the overlay shows the answer, and it runs with or without
        // an overlay. A screen that has gone by then is left alone.
        pf::DispatchQueue::main()->after(kWeatherShownSeconds, [weak] {
            if (auto screen = weak.lock()) {
                screen->dismissViewController(true);
            }
        });
    };
    auto lookUp = [latitude, longitude, date, answered] {
        WeatherManager::lookUpWeatherAtLat(latitude, longitude, date, answered);
    };
    // With an overlay the lookup is handed to showThen() to start; without one, or without a
    // window to show it in, it starts right here. Both ways end in `answered`.
    if (hud && window) {
        hud->showThen(window.get(), std::string("Getting Weather"), std::string(), lookUp);
    } else {
        lookUp();
    }
}

// The pending date lives only in changedDate_, so leaving without a write is all it takes to drop
// it. The local reference keeps the screen alive through its own dismissal, as in handleBack().
void FullDateViewController::handleCancel() {
    SoundsManager::playBackView();
    auto keep = shared_from_this();
    dismissViewController(true);
}
