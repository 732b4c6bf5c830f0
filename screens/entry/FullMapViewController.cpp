// The full map: its buttons, the pin and the web map search.
#include "screens/entry/FullMapViewController.h"

#include "app/settings/SettingsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/EntryLocation.h"
#include "capture/LocationManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "screens/settings/NotSetUp.h"
#include "widgets/NavButton.h"

namespace {

// An empty string counts as missing, so the address gets no stray comma and the pin no blank
// title. The pointer leads into `location` and is good only while that value lives.
const std::string* nonEmptyString(const pf::Value& location, const char* key) {
    const std::string* text = location[key].string();
    return text && !text->empty() ? text : nullptr;
}

}  // namespace

std::shared_ptr<FullMapViewController> FullMapViewController::initWithLocation(pf::Value location) {
    // The constructor is private and std::make_shared could not reach it, hence the plain new.
    std::shared_ptr<FullMapViewController> map(new FullMapViewController());
    map->location_ = std::move(location);
    return map;
}

// The map keeps a plain pointer to this screen and may outlive it. mapView_ is null if the view
// was never loaded.
FullMapViewController::~FullMapViewController() {
    if (mapView_) {
        mapView_->delegate = nullptr;
    }
}

// Asking for view() first makes sure loadView() has built mapView_ before it is dereferenced.
pf::MapView& FullMapViewController::mapView() {
    view();
    return *mapView_;
}

void FullMapViewController::loadView() {
    pf::Rect frame = presentedFrame();
    auto root = std::make_shared<pf::ui::View>(pf::Rect{0, 0, frame.width, frame.height});
    root->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    mapView_ = std::make_shared<pf::MapView>(root->bounds());
    mapView_->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    mapView_->delegate = this;
    root->addSubview(mapView_);
    setView(root);
}

void FullMapViewController::viewDidLoad() {
    bool pad = pf::ui::Device::isPad();
    doneButton_ = NavButton::createNavButtonForNavItem(navigationItem(), !pad);
    mapsButton_ = NavButton::createNavButtonForNavItem(navigationItem(), pad);
    // The title fits the way handleDone() leaves: closing the sheet on the tablet, going back to
    // the entry on the phone.
    if (pad) {
        doneButton_->setTitle("Done");
    } else {
        doneButton_->setIsBack(true);
        doneButton_->setTitle("  Entry");
    }
    doneButton_->setBtnTarget(this);
    doneButton_->setBtnAction([this] { handleDone(); }, &doneButton_);
    mapsButton_->setTitle("Show in Maps");
    mapsButton_->setBtnTarget(this);
    mapsButton_->setBtnAction([this] { showMapsLocation(); }, &mapsButton_);
    positionMapAtLocation(location_);
}

// Both buttons sit on the navigation item, so the bar is shown again, whatever state it was left
// in.
void FullMapViewController::viewWillAppear(bool /*animated*/) {
    pf::ui::Device::setStatusBarHidden(false);
    if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, false);
    }
}

bool FullMapViewController::shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) {
    return pf::ui::Device::isPad() || o == pf::ui::InterfaceOrientation::Portrait;
}

// Centres the map and replaces the pin. A coordinate that is missing counts as 0.
void FullMapViewController::positionMapAtLocation(const pf::Value& location) {
    pf::Coordinate center{location[LocationManager::kLatitudeKey].number().value_or(0),
                          location[LocationManager::kLongitudeKey].number().value_or(0)};
    mapView_->setRegion({center, {kLatitudeSpan, kLongitudeSpan}}, false);

    // Builds "locality, area": "Springfield" and "Illinois" give "Springfield, Illinois", one
    // alone stands without a comma, and neither leaves the address empty.
    const std::string* area = nonEmptyString(location, LocationManager::kAdministrativeAreaKey);
    std::string address = area ? *area : "";
    if (const std::string* locality = nonEmptyString(location, LocationManager::kLocalityKey)) {
        address = address.empty() ? *locality : *locality + ", " + address;
    }
    const std::string* placeName = nonEmptyString(location, LocationManager::kPlaceNameKey);
    // The old pin goes first, so calling this again still leaves one pin on the map.
    if (pin_) {
        mapView_->removeAnnotation(pin_.get());
    }
    // A place name becomes the title with the address beneath it. Without a name the address moves
    // up to be the title and there is no second line.
    pin_ = placeName ? std::make_shared<EntryLocation>(*placeName, address, center)
                     : std::make_shared<EntryLocation>(address, std::nullopt, center);
    mapView_->addAnnotation(pin_);
    mapView_->selectAnnotation(pin_.get(), false);
}

// Only EntryLocation pins get a view from here. This one is for looking at, so it can be neither
// dragged nor touched, unlike the pin in LocationViewController.
std::shared_ptr<pf::AnnotationView> FullMapViewController::viewForAnnotation(
    pf::MapView&, const std::shared_ptr<pf::MapAnnotation>& annotation) {
    if (!std::dynamic_pointer_cast<EntryLocation>(annotation)) {
        return nullptr;
    }
    auto pin = std::make_shared<pf::PinAnnotationView>(annotation, "");
    pin->draggable = false;
    pin->canShowCallout = true;
    pin->setUserInteractionEnabled(false);
    return pin;
}

std::string FullMapViewController::escapedQueryValue(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    // Works byte by byte, so a character of several bytes becomes several escapes: "é" is C3 A9
    // and gives "%C3%A9", its first byte split into 12 ("C") and 3. The unsigned type matters,
    // because a negative char would index outside kHex.
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 15];
        }
    }
    return escaped;
}

std::optional<std::string> FullMapViewController::mapsSearchURL(const std::string& address,
                                                                const std::string& place) {
    std::optional<pf::URL> url = pf::URL::parse(address);
    if (!url || url->scheme() != "https" || url->host().empty()) {
        return std::nullopt;
    }
    // Joins the parameter to whatever query the address already has: "find" gets "?q=", "find?x=1"
    // gets "&q=", and "find?" or "find?x=1&" get just "q=". back() is reached only after a "?" was
    // found, so the address is not empty there.
    std::string separator;
    if (address.find('?') == std::string::npos) {
        separator = "?";
    } else if (address.back() != '?' && address.back() != '&') {
        separator = "&";
    }
    return address + separator + "q=" + escapedQueryValue(place);
}

// Without a usable search address nothing is opened; the alert names the setting to fill in.
void FullMapViewController::showMapsLocation() {
    std::string address = SettingsManager::webMapSearchAddress();
    std::optional<std::string> url = mapsSearchURL(address, LocationManager::placeName(location_));
    if (!url) {
        std::make_shared<pf::ui::AlertView>(
            NotSetUp::kTitle,
            NotSetUp::message("Map search is not set up.",
                              {SettingsManager::kWebMapSearchAddressKey}, ", an https address"),
            nullptr, "OK")
            ->show();
        return;
    }
    pf::ui::Application::shared().openURL(*url);
}

void FullMapViewController::handleDone() {
    // Called from its own button: the screen and its buttons outlive this call.
    pf::DispatchQueue::main()->async([keep = shared_from_this()] {});
    // The tablet's sheet is closed through the split view controller, the phone's screen is popped
    // from its navigation stack. If the controller needed is absent, nothing happens.
    if (pf::ui::Device::isPad()) {
        VorlinAppDelegate* shell = VorlinAppDelegate::shared();
        if (shell && shell->splitViewController()) {
            shell->splitViewController()->dismissViewController(true);
        }
    } else if (pf::ui::NavigationController* navigation = navigationController()) {
        navigation->popViewController(true);
    }
}
