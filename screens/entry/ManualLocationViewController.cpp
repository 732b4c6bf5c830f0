// The manual location picker: its views, the pin with its overlay, the zoom and the answers.
#include "screens/entry/ManualLocationViewController.h"

#include <algorithm>

#include "app/settings/SettingsManager.h"
#include "app/shell/SoundsManager.h"
#include "capture/CaptureSettings.h"
#include "capture/LocationManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/map/MapGeometry.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "screens/settings/NotSetUp.h"
#include "widgets/NavButton.h"
#include "widgets/VLNavigationController.h"

namespace {

// The overlay under a pin: its two buttons sit either side of its middle at any width.
class LocationOverlayView : public pf::ui::View {
  public:
    using pf::ui::View::View;
    // Filled in by viewDidLoad once both buttons exist. Until then, or after a button has gone,
    // lock() gives null and layoutSubviews leaves that side alone.
    std::weak_ptr<pf::ui::View> left, right;

    // Only the horizontal place and the top are set here; each button keeps its own size. With a
    // width of 320 and 140-wide buttons, the middle is 160, so the left one spans 10 to 150 and
    // the right one 170 to 310.
    void layoutSubviews() override {
        double middle = bounds().width / 2;
        if (auto view = left.lock()) {
            pf::Rect frame = view->frame();
            view->setFrame({middle - frame.width - 10, kButtonTop, frame.width, frame.height});
        }
        if (auto view = right.lock()) {
            pf::Rect frame = view->frame();
            view->setFrame({middle + 10, kButtonTop, frame.width, frame.height});
        }
    }

  private:
    // The label above ends at y 50 (8 + 42), which leaves 7 points between it and the buttons.
    static constexpr double kButtonTop = 57;
};

// Bar buttons stop at 125 points, too narrow for "Select Nearby Place" with the ends of the
// button's face left clear: the overlay's two buttons take the width they ask for.
constexpr double kOverlayButtonWidth = 140;

// Only ever grows a button: one already wider than `width` keeps its size. The inner btn() has a
// frame of its own and is resized to match, or the face would stay narrower than the control
// around it.
void widenTo(NavButton& button, double width) {
    pf::Rect frame = button.frame();
    frame.width = std::max(frame.width, width);
    button.setFrame(frame);
    button.btn().setFrame({0, 0, frame.width, frame.height});
}

}  // namespace

// The constructor is private, so the picker is made with a plain new instead of make_shared. It
// has to be owned by a shared_ptr, because the timer, the observers and post() rely on
// weak_from_this() or shared_from_this().
std::shared_ptr<ManualLocationViewController> ManualLocationViewController::initWithLocation(
    std::optional<pf::Value> location) {
    std::shared_ptr<ManualLocationViewController> picker(new ManualLocationViewController());
    // A value that is not a dictionary is dropped, so theLoc_ stays empty and the picker opens on
    // the whole world without a pin.
    if (location && location->dictionary()) {
        picker->theLoc_ = std::move(location);
    }
    return picker;
}

// Undoes the links other objects hold to this picker. The view members are tested first because a
// picker whose view was never loaded has none of them.
ManualLocationViewController::~ManualLocationViewController() {
    if (searchTimer_) {
        searchTimer_->cancel();
    }
    addressObserver_.reset();
    reverseObserver_.reset();
    if (searchDisplay_) {
        searchDisplay_->setDelegate(nullptr);
        searchDisplay_->setSearchResultsDataSource(nullptr);
        searchDisplay_->setSearchResultsDelegate(nullptr);
    }
    if (mapView_) {
        mapView_->delegate = nullptr;
    }
    // The map may outlive this screen in a closing sheet.
    if (gestureRecognizer_) {
        gestureRecognizer_->removeTarget(this);
    }
}

// Like the four accessors below, asks for view() first so that loadView has created the member
// before it is dereferenced. This makes them usable before the picker is on screen.
pf::MapView& ManualLocationViewController::mapView() {
    view();
    return *mapView_;
}

pf::ui::View& ManualLocationViewController::locationView() {
    view();
    return *locationView_;
}

pf::ui::Label& ManualLocationViewController::locationLabel() {
    view();
    return *locationLabel_;
}

pf::ui::SearchDisplayController& ManualLocationViewController::searchDisplay() {
    view();
    return *searchDisplay_;
}

pf::ui::LongPressGestureRecognizer& ManualLocationViewController::gestureRecognizer() {
    view();
    return *gestureRecognizer_;
}

// Builds the views only; delegates of the search, button actions and observers are connected in
// viewDidLoad. The overlay is added after the map, so it lies on top of it.
void ManualLocationViewController::loadView() {
    pf::Rect frame = presentedFrame();
    auto root = std::make_shared<pf::ui::View>(pf::Rect{0, 0, frame.width, frame.height});
    root->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    root->setBackgroundColor(pf::ui::Color::white(1));
    double width = root->bounds().width;
    double bar = pf::ui::SearchBar::kHeight;
    // The map starts below the search bar and gives up that much height, so the two do not
    // overlap.
    mapView_ = std::make_shared<pf::MapView>(pf::Rect{0, bar, width, root->bounds().height - bar});
    mapView_->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    mapView_->delegate = this;
    root->addSubview(mapView_);
    searchBar_ = std::make_shared<pf::ui::SearchBar>(pf::Rect{0, 0, width, bar});
    searchBar_->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleBottomMargin);
    searchBar_->setPlaceholder("Search for an address");
    root->addSubview(searchBar_);
    buildOverlay(*root);
    gestureRecognizer_ = std::make_shared<pf::ui::LongPressGestureRecognizer>();
    setView(root);
    searchDisplay_ = std::make_unique<pf::ui::SearchDisplayController>(searchBar_, this);
}

// Makes the panel and its label. The buttons are added in viewDidLoad, and the panel stays hidden
// until addPinAnnotationAtLocation has a place to name in it.
void ManualLocationViewController::buildOverlay(pf::ui::View& root) {
    double width = root.bounds().width;
    // Under the search bar, where it leaves the pin and the map's credit in sight.
    locationView_ = std::make_shared<LocationOverlayView>(
        pf::Rect{0, pf::ui::SearchBar::kHeight, width, kOverlayHeight});
    locationView_->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleBottomMargin);
    locationView_->setBackgroundColor(
        pf::ui::Color::rgba(40 / 255.0, 44 / 255.0, 50 / 255.0, 0.85));
    locationLabel_ = std::make_shared<pf::ui::Label>(pf::Rect{10, 8, width - 20, 42});
    locationLabel_->setAutoresizingMask(pf::ui::kFlexibleWidth);
    locationLabel_->setBackgroundColor(pf::ui::Color::clear());
    locationLabel_->setTextColor(pf::ui::Color::white(1));
    locationLabel_->setFont(pf::ui::Font::boldSystemFontOfSize(15));
    locationLabel_->setTextAlignment(pf::ui::TextAlignment::Center);
    locationLabel_->setNumberOfLines(2);
    locationView_->addSubview(locationLabel_);
    locationView_->setHidden(true);
    root.addSubview(locationView_);
}

// Uses the members directly, since loadView has already filled them. The overlay's buttons must be
// made before they are handed to the overlay for layout.
void ManualLocationViewController::viewDidLoad() {
    places_.clear();
    mapView_->setScrollEnabled(true);
    mapView_->setZoomEnabled(true);
    searchDisplay_->setDelegate(this);
    searchDisplay_->setSearchResultsDataSource(this);
    searchDisplay_->setSearchResultsDelegate(this);
    searchDisplay_->searchResultsTableView().setBackgroundColor(pf::ui::Color::white(1));

    cancelButton_ = NavButton::createNavButtonForLeftNavItem(navigationItem());
    cancelButton_->setTitle("Cancel");
    cancelButton_->setIsLight(true);
    cancelButton_->setBtnTarget(this);
    cancelButton_->setBtnAction([this] { doneButtonPressed(); }, &cancelButton_);
    // Only this app's own navigation controller has the light bar texture; under another kind, or
    // none, the bar is left alone.
    if (auto* navigation = dynamic_cast<VLNavigationController*>(navigationController())) {
        navigation->vlNavigationBar().setUseLightTexture(true);
    }

    // Creates one overlay button in the member passed as `slot` and ties it to a method of this
    // picker. widenTo runs after setTitle and keeps the larger width, so a title that needs more
    // than 140 points is not cut back.
    auto makeButton = [this](const char* title, std::shared_ptr<NavButton>& slot,
                             void (ManualLocationViewController::*action)()) {
        slot = NavButton::createNavButton();
        slot->setMinWidth(kOverlayButtonWidth);
        slot->setTitle(title);
        widenTo(*slot, kOverlayButtonWidth);
        slot->setBtnTarget(this);
        slot->setBtnAction([this, action] { (this->*action)(); }, &slot);
        slot->setAutoresizingMask(pf::ui::kFlexibleLeftMargin | pf::ui::kFlexibleRightMargin);
        locationView_->addSubview(slot);
    };
    makeButton("Use This Location", useButton_,
               &ManualLocationViewController::useThisLocationButton);
    makeButton("Select Nearby Place", nearbyButton_,
               &ManualLocationViewController::selectNearbyButton);
    // The cast holds because buildOverlay always creates locationView_ as a LocationOverlayView,
    // although the member is declared as a plain View.
    auto& overlay = static_cast<LocationOverlayView&>(*locationView_);
    overlay.left = nearbyButton_;
    overlay.right = useButton_;
    // The buttons have no useful position yet, so a layout pass is requested now that the overlay
    // knows both.
    overlay.setNeedsLayout();

    // `this` is both the key and a raw capture, so the destructor's removeTarget(this) must use
    // the same key to keep the handler from running on a dead picker.
    gestureRecognizer_->addTarget(
        this, [this](pf::ui::GestureRecognizer& recognizer) { didLongPressGesture(recognizer); });
    mapView_->addGestureRecognizer(gestureRecognizer_);
    observeGeocoding();
    // Without a place to start from, the whole world: the search still reaches anywhere.
    if (!theLoc_) {
        mapView_->setVisibleMapRect({{0, 0}, {pf::kMapWorldSize, pf::kMapWorldSize}}, false);
    }
}

// Subscribes to both kinds of lookup answer, limited to those posted by the shared
// LocationManager. `handler` turns a member function into a callback that holds the picker weakly:
// an answer arriving after its end is ignored, and lock() keeps it alive while one is being
// processed.
void ManualLocationViewController::observeGeocoding() {
    const void* manager = &LocationManager::sharedManager();
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    auto handler = [weak](void (ManualLocationViewController::*process)(const pf::Notification&)) {
        return [weak, process](const pf::Notification& notification) {
            if (auto alive = weak.lock()) {
                (static_cast<ManualLocationViewController&>(*alive).*process)(notification);
            }
        };
    };
    auto& center = pf::NotificationCenter::defaultCenter();
    addressObserver_ =
        center.addObserver(LocationManager::kAddressLookupDoneNotification, manager, nullptr,
                           handler(&ManualLocationViewController::processAddressLookup));
    reverseObserver_ =
        center.addObserver(LocationManager::kReverseGeoLookupDoneNotification, manager, nullptr,
                           handler(&ManualLocationViewController::processReverseGeoLookup));
}

// Runs at each appearance, so the pin and overlay are rebuilt from theLoc_ and the zoom returns to
// the smallest square.
void ManualLocationViewController::viewWillAppear(bool /*animated*/) {
    showHintOnce();
    locationView_->setHidden(true);
    if (theLoc_) {
        addPinAnnotationAtLocation(*theLoc_);
    }
}

// Despite the setting's name, a stored value means the hint has already been shown. It is written
// as soon as the alert is shown, without waiting for it to be dismissed.
void ManualLocationViewController::showHintOnce() {
    if (SettingsManager::searchMapFirstTime()) {
        return;
    }
    auto alert = std::make_shared<pf::ui::AlertView>("", kHintText, nullptr, "OK");
    alert->show();
    SettingsManager::setSearchMapFirstTime(kHintShownValue);
}

// The search calls this at most once per picker, guarded by searchSaidNotSetUp_, while each long
// press without geocoding shows it again.
void ManualLocationViewController::showGeocodingNotSetUp() {
    std::make_shared<pf::ui::AlertView>(
        NotSetUp::kTitle,
        NotSetUp::message("Address lookup is not set up.", {CaptureSettings::kGeocodingBaseURLKey}),
        nullptr, "OK")
        ->show();
}

// A pad may turn to any orientation; other devices stay in portrait.
bool ManualLocationViewController::shouldAutorotateToInterfaceOrientation(
    pf::ui::InterfaceOrientation o) {
    return pf::ui::Device::isPad() || o == pf::ui::InterfaceOrientation::Portrait;
}

// Replaces the current pin, names the place in the overlay and reveals it. It does not touch
// theLoc_, which the overlay's buttons post, so callers set that first. A missing latitude or
// longitude counts as 0.
void ManualLocationViewController::addPinAnnotationAtLocation(const pf::Value& location,
                                                              double radius) {
    view();
    std::string name = LocationManager::placeName(location);
    pf::Coordinate coordinate{location[LocationManager::kLatitudeKey].number().value_or(0),
                              location[LocationManager::kLongitudeKey].number().value_or(0)};
    mapView_->removeAllAnnotations();
    locationLabel_->setText(name);
    locationView_->setHidden(false);
    mapView_->addAnnotation(std::make_shared<pf::PointAnnotation>(coordinate, name));
    zoomMapToLat(coordinate.latitude, coordinate.longitude, radius);
}

// `radius` is used as the full side of the visible square, in map points, and never goes below
// kMinimumZoomSize. A value of 400 gives a side of 1000 starting 500 before the centre; 3000 gives
// a side of 3000 starting 1500 before it.
void ManualLocationViewController::zoomMapToLat(double latitude, double longitude, double radius) {
    double size = radius > kMinimumZoomSize ? radius : kMinimumZoomSize;
    pf::MapPoint center = pf::mapPointForCoordinate({latitude, longitude});
    mapView().setVisibleMapRect({{center.x - size / 2, center.y - size / 2}, {size, size}}, true);
}

std::shared_ptr<pf::AnnotationView> ManualLocationViewController::viewForAnnotation(
    pf::MapView& map, const std::shared_ptr<pf::MapAnnotation>& annotation) {
    std::shared_ptr<pf::AnnotationView> pin = map.dequeueReusableAnnotationView("Pin");
    if (pin) {
        // A recycled view still carries its former annotation and must be given the new one, or it
        // would describe the previous place.
        pin->setAnnotation(annotation);
    } else {
        pin = std::make_shared<pf::PinAnnotationView>(annotation, "Pin");
    }
    pin->canShowCallout = true;
    return pin;
}

// A held press goes through several states; acting on Began alone sends one lookup per press,
// while the finger is still down.
void ManualLocationViewController::didLongPressGesture(pf::ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != pf::ui::GestureState::Began) {
        return;
    }
    if (!LocationManager::isGeocodingAvailable()) {
        showGeocodingNotSetUp();
        return;
    }
    pf::Coordinate at =
        mapView_->convertPointToCoordinate(recognizer.locationInView(mapView_.get()));
    // Set before the lookup starts, so that even an answer posted during the call is accepted. It
    // stays set for later presses.
    reverseRequested_ = true;
    // Longitude comes first here, the reverse of zoomMapToLat's order.
    LocationManager::reverseGeoLookup(at.longitude, at.latitude);
}

void ManualLocationViewController::processReverseGeoLookup(const pf::Notification& notification) {
    // Only answers to this picker's own long presses, and only with a place.
    if (!reverseRequested_ || notification.userInfo.dictionary() == nullptr) {
        return;
    }
    // The user info is itself the location dictionary, so it is stored unchanged, unlike a search
    // result, which didSelectRowAtIndexPath converts first.
    theLoc_ = notification.userInfo;
    addPinAnnotationAtLocation(*theLoc_);
}

// Without a location this posts an empty value, which observers cannot tell from "Cancel".
void ManualLocationViewController::useThisLocationButton() {
    SoundsManager::playDoneView();
    post(kPickedNotification, theLoc_.value_or(pf::Value()));
}

void ManualLocationViewController::selectNearbyButton() {
    SoundsManager::playDoneView();
    post(kPickedSelectNearbyNotification, theLoc_.value_or(pf::Value()));
}

void ManualLocationViewController::doneButtonPressed() {
    SoundsManager::playDoneView();
    post(kPickedNotification, {});
}

// All three buttons end here. The first answer wins: later taps still play their sound but post
// nothing.
void ManualLocationViewController::post(const char* name, pf::Value userInfo) {
    if (answered_) {
        return;
    }
    // Set before posting, so a handler that leads back into this method cannot send a second
    // answer.
    answered_ = true;
    // A search still waiting for its quiet time would otherwise send a lookup after the picker has
    // answered.
    if (searchTimer_) {
        searchTimer_->cancel();
        searchTimer_.reset();
    }
    // The host may drop this picker while it handles the notification, from inside one of
    // its buttons: the picker and its views live on until the main queue's next pass.
    pf::DispatchQueue::main()->async([keep = shared_from_this()] {});
    pf::NotificationCenter::defaultCenter().post(name, notificationSender(), std::move(userInfo));
}
