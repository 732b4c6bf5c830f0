// The location edit screen: its state, the dragged pin and the answers.
#include "screens/entry/LocationViewController.h"

#include "app/shell/SoundsManager.h"
#include "capture/EntryLocation.h"
#include "capture/LocationManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "screens/entry/FullMapViewController.h"
#include "widgets/NavButton.h"

namespace {

// The flexible top margin keeps the button at the bottom edge when the view's height changes,
// while its width follows the view.
std::shared_ptr<pf::ui::Button> actionButton(const pf::Rect& frame) {
    auto button = std::make_shared<pf::ui::Button>(frame);
    button->setBackgroundColor(pf::ui::Color::rgba(71 / 255.0, 177 / 255.0, 199 / 255.0));
    button->setCornerRadius(7);
    button->setTitleColor(pf::ui::Color::white(1));
    button->titleLabel().setFont(pf::ui::Font::boldSystemFontOfSize(17));
    button->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleTopMargin);
    return button;
}

}  // namespace

std::shared_ptr<LocationViewController> LocationViewController::initWithLocationMeta(
    std::optional<pf::Value> meta) {
    std::shared_ptr<LocationViewController> screen(new LocationViewController());
    // Anything but a dictionary is dropped, and meta_ stays empty, which stands for "no location".
    if (meta && meta->dictionary()) {
        screen->meta_ = std::move(meta);
    }
    return screen;
}

LocationViewController::~LocationViewController() {
    observer_.reset();
    // The map holds a plain pointer to this screen, so it is cleared in case the map lives longer.
    // All three views are null when the view was never loaded.
    if (mapView_) {
        mapView_->delegate = nullptr;
    }
    // The buttons may outlive this screen in a closing sheet.
    for (const auto& button : {removeButton_, recalculateButton_}) {
        if (button) {
            button->removeTarget(this);
        }
    }
}

// Like the two button accessors below, asks for view() first so that loadView() has run before the
// pointer is used.
pf::MapView& LocationViewController::mapView() {
    view();
    return *mapView_;
}

pf::ui::Button& LocationViewController::removeButton() {
    view();
    return *removeButton_;
}

pf::ui::Button& LocationViewController::recalculateButton() {
    view();
    return *recalculateButton_;
}

void LocationViewController::loadView() {
    pf::Rect frame = presentedFrame();
    auto root = std::make_shared<pf::ui::View>(pf::Rect{0, 0, frame.width, frame.height});
    root->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    root->setBackgroundColor(pf::ui::Color::white(0.93));
    double width = root->bounds().width;
    double height = root->bounds().height;
    // The bottom 124 points are kept for the buttons. In a view 480 high the map ends at 356, the
    // first button spans 366 to 410 and the second 420 to 464, which leaves 16 below.
    mapView_ = std::make_shared<pf::MapView>(pf::Rect{0, 0, width, height - 124});
    mapView_->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    mapView_->delegate = this;
    root->addSubview(mapView_);
    recalculateButton_ = actionButton({20, height - 114, width - 40, 44});
    removeButton_ = actionButton({20, height - 60, width - 40, 44});
    removeButton_->setTitle("Remove Location");
    root->addSubview(recalculateButton_);
    root->addSubview(removeButton_);
    setView(root);
}

void LocationViewController::viewDidLoad() {
    cancelButton_ = NavButton::createNavButtonForLeftNavItem(navigationItem());
    cancelButton_->setTitle("Cancel");
    cancelButton_->setIsFeatured(true);
    cancelButton_->setBtnTarget(this);
    cancelButton_->setBtnAction([this] { handleDone(); }, &cancelButton_);
    recalculateButton_->addTarget(
        this, [this](pf::ui::Control&, unsigned) { recalculateLocationAction(); },
        pf::ui::kControlEventTouchUpInside);
    removeButton_->addTarget(
        this, [this](pf::ui::Control&, unsigned) { removeLocationAction(); },
        pf::ui::kControlEventTouchUpInside);
    // The search starts as the screen opens, so a position may be ready by the time the user asks
    // for it; handleDone() stops it.
    LocationManager::sharedManager().startWithTimeout(LocationManager::kDefaultTimeout);
    updateViewStateHasLocation(metaHasLocation());
}

bool LocationViewController::shouldAutorotateToInterfaceOrientation(
    pf::ui::InterfaceOrientation o) {
    return pf::ui::Device::isPad() || o == pf::ui::InterfaceOrientation::Portrait;
}

// Switches between the two states of the screen. Without a location the map and the remove button
// are hidden and the other button offers to add one, so the map is positioned only when it will be
// seen.
void LocationViewController::updateViewStateHasLocation(bool hasLocation) {
    hasLocation_ = hasLocation;
    removeButton_->setHidden(!hasLocation);
    recalculateButton_->setTitle(hasLocation ? "Recalculate Location" : "Add Current Location");
    mapView_->setHidden(!hasLocation);
    if (hasLocation) {
        positionMapWithAnimation(false);
    }
}

// Rebuilds the pin from meta_ each time, so pinAno_ is the one annotation on the map. The spans
// are those of the full map, so both show a place at the same scale.
void LocationViewController::positionMapWithAnimation(bool animated) {
    mapView_->removeAllAnnotations();
    pf::Value location = meta_.value_or(pf::Value());
    pf::Coordinate center{location[LocationManager::kLatitudeKey].number().value_or(0),
                          location[LocationManager::kLongitudeKey].number().value_or(0)};
    mapView_->setRegion(
        {center, {FullMapViewController::kLatitudeSpan, FullMapViewController::kLongitudeSpan}},
        animated);
    const std::string* place = location[LocationManager::kPlaceNameKey].string();
    pinAno_ = std::make_shared<EntryLocation>(kPinTitle,
                                              place ? std::optional(*place) : std::nullopt, center);
    mapView_->addAnnotation(pinAno_);
    mapView_->selectAnnotation(pinAno_.get(), animated);
}

std::shared_ptr<pf::AnnotationView> LocationViewController::viewForAnnotation(
    pf::MapView&, const std::shared_ptr<pf::MapAnnotation>& annotation) {
    if (!std::dynamic_pointer_cast<EntryLocation>(annotation)) {
        return nullptr;
    }
    auto pin = std::make_shared<pf::PinAnnotationView>(annotation, "");
    pin->draggable = true;
    pin->canShowCallout = true;
    return pin;
}

void LocationViewController::annotationViewDidChangeDragState(pf::MapView&,
                                                              pf::AnnotationView& view,
                                                              pf::AnnotationViewDragState newState,
                                                              pf::AnnotationViewDragState) {
    // Only the end of a drag of the current pin counts; other drag states, and a pin that has
    // since been replaced, are ignored.
    if (newState != pf::AnnotationViewDragState::Ending || !pinAno_ ||
        view.annotation() != pinAno_) {
        return;
    }
    pinAno_->setAddress(kLoadingText);
    // The callout shows the new subtitle.
    mapView_->deselectAnnotation(pinAno_.get(), false);
    mapView_->selectAnnotation(pinAno_.get(), false);
    // The observer is in place before the lookup starts, so even an immediate answer is not
    // missed.
    observe(LocationManager::kReverseGeoLookupDoneNotification,
            [](LocationViewController& screen, const pf::Notification& notification) {
                screen.manuallySetLocation(notification);
            });
    pf::Coordinate at = pinAno_->coordinate();
    // Longitude comes first here, the reverse of the usual order. Both are doubles, so the
    // compiler would not notice a swap.
    LocationManager::reverseGeoLookup(at.longitude, at.latitude);
}

// There is one observer_ slot, so waiting for a new answer replaces an earlier wait. The weak
// pointer lets the screen close meanwhile, and the cast holds because the pointer was taken from
// this very object.
void LocationViewController::observe(const char* name, Handler handler) {
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    observer_ = pf::NotificationCenter::defaultCenter().addObserver(
        name, &LocationManager::sharedManager(), nullptr,
        [weak, handler](const pf::Notification& notification) {
            if (auto alive = weak.lock()) {
                handler(static_cast<LocationViewController&>(*alive), notification);
            }
        });
}

void LocationViewController::manuallySetLocation(const pf::Notification& notification) {
    // One drag takes one answer, so the wait ends before the new location is applied.
    observer_.reset();
    meta_ =
        notification.userInfo.dictionary() ? std::optional(notification.userInfo) : std::nullopt;
    positionMapWithAnimation(true);
}

// While a search is running its result is awaited; otherwise the manager's present location is
// used at once. Pressing again during a search only renews the wait.
void LocationViewController::recalculateLocationAction() {
    if (LocationManager::sharedManager().isSearching()) {
        observe(LocationManager::kLocationFoundNotification,
                [](LocationViewController& screen, const pf::Notification&) {
                    screen.recalculatedLocationFound();
                });
    } else {
        recalculatedLocationFound();
    }
}

void LocationViewController::recalculatedLocationFound() {
    observer_.reset();
    meta_ = LocationManager::getLocationDictionary();
    // Unhides the map and sets the buttons first, so that the animated positioning after it can be
    // seen.
    updateViewStateHasLocation(true);
    positionMapWithAnimation(true);
}

// The way out for both Cancel and removal: it posts meta_ as it stands, and an empty value tells
// the listener there is no location. answered_ keeps a second tap during the closing animation
// from posting twice.
void LocationViewController::handleDone() {
    if (answered_) {
        return;
    }
    answered_ = true;
    LocationManager::sharedManager().stop();
    // Called from its own buttons: the screen outlives this call.
    pf::DispatchQueue::main()->async([keep = shared_from_this()] {});
    pf::NotificationCenter::defaultCenter().post(kEditedNotification, notificationSender(),
                                                 meta_.value_or(pf::Value()));
    dismissViewController(true);
}

void LocationViewController::removeLocationAction() {
    // Cleared first, because handleDone() posts whatever meta_ holds.
    meta_.reset();
    handleDone();
}
