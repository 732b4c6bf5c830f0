// The full map of an entry's location: one pin with its callout open, and "Show in Maps",
// which opens the configured web map search for the place. The reader opens it (pushed on the
// phone, in a form sheet on the tablet); it dismisses itself.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/map/MapView.h"
#include "platform/ui/ViewController.h"

class EntryLocation;
class NavButton;

class FullMapViewController : public pf::ui::ViewController, public pf::MapViewDelegate {
  public:
    // The span of the region shown around the place, in degrees.
    static constexpr double kLatitudeSpan = 0.002389;
    static constexpr double kLongitudeSpan = 0.005681;

    static std::shared_ptr<FullMapViewController> initWithLocation(pf::Value location);
    ~FullMapViewController() override;

    void showMapsLocation();
    void handleDone();
    void positionMapAtLocation(const pf::Value& location);

    // `text` percent-escaped in UTF-8, every character but letters, digits, "-", ".", "_" and
    // "~" escaped, so that it is one query value.
    static std::string escapedQueryValue(const std::string& text);
    // The web map search of `address` for `place` as its "q" parameter; nullopt unless the
    // address is an https URL.
    static std::optional<std::string> mapsSearchURL(const std::string& address,
                                                    const std::string& place);

    const pf::Value& location() const { return location_; }
    pf::MapView& mapView();
    const std::shared_ptr<EntryLocation>& pin() const { return pin_; }
    NavButton* doneButton() const { return doneButton_.get(); }
    NavButton* mapsButton() const { return mapsButton_.get(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;

    std::shared_ptr<pf::AnnotationView> viewForAnnotation(
        pf::MapView& map, const std::shared_ptr<pf::MapAnnotation>& annotation) override;

  private:
    FullMapViewController() = default;

    pf::Value location_;
    std::shared_ptr<pf::MapView> mapView_;
    std::shared_ptr<EntryLocation> pin_;
    std::shared_ptr<NavButton> doneButton_, mapsButton_;
};
