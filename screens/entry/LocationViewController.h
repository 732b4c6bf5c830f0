// The location edit screen: the entry's location as a draggable pin (a drag looks up the
// address where it ends), a button to take the current position instead and one to remove the
// location. "Cancel" and remove post "location editing location" with notificationSender() as
// object and the location (none after remove) as user info, then dismiss the screen. Nothing
// in the application opens it yet.
#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/map/MapView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

class EntryLocation;
class NavButton;

class LocationViewController : public pf::ui::ViewController, public pf::MapViewDelegate {
  public:
    static constexpr const char* kEditedNotification = "location editing location";
    static constexpr const char* kLoadingText = "Loading...";
    static constexpr const char* kPinTitle = "Drag Location";

    // `meta` is the location dictionary being edited, or nullopt for none.
    static std::shared_ptr<LocationViewController> initWithLocationMeta(
        std::optional<pf::Value> meta);
    ~LocationViewController() override;

    const void* notificationSender() const { return this; }

    void handleDone();
    void removeLocationAction();
    void recalculateLocationAction();
    void recalculatedLocationFound();
    void manuallySetLocation(const pf::Notification& notification);
    void positionMapWithAnimation(bool animated);
    void updateViewStateHasLocation(bool hasLocation);
    bool metaHasLocation() const { return meta_.has_value(); }

    const std::optional<pf::Value>& meta() const { return meta_; }
    bool hasLocation() const { return hasLocation_; }
    const std::shared_ptr<EntryLocation>& pinAno() const { return pinAno_; }
    pf::MapView& mapView();
    pf::ui::Button& removeButton();
    pf::ui::Button& recalculateButton();
    NavButton* cancelButton() const { return cancelButton_.get(); }

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;

    std::shared_ptr<pf::AnnotationView> viewForAnnotation(
        pf::MapView& map, const std::shared_ptr<pf::MapAnnotation>& annotation) override;
    void annotationViewDidChangeDragState(pf::MapView& map, pf::AnnotationView& view,
                                          pf::AnnotationViewDragState newState,
                                          pf::AnnotationViewDragState oldState) override;

  private:
    LocationViewController() = default;
    using Handler = void (*)(LocationViewController&, const pf::Notification&);
    // Calls `handler` for posts of `name` from the shared location manager until it stops
    // observing.
    void observe(const char* name, Handler handler);

    std::optional<pf::Value> meta_;
    bool hasLocation_ = false;
    bool answered_ = false;
    std::shared_ptr<EntryLocation> pinAno_;
    std::shared_ptr<pf::MapView> mapView_;
    std::shared_ptr<pf::ui::Button> removeButton_, recalculateButton_;
    std::shared_ptr<NavButton> cancelButton_;
    std::shared_ptr<pf::NotificationObserver> observer_;
};
