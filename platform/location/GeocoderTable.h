// pf::GeocoderTable: a geocoding service for tests that answers from a table of coordinates
// and texts, each answer after its own delay, so answers can overtake one another.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/location/GeocodingService.h"

namespace pf {

class GeocoderTable : public GeocodingService {
  public:
    struct Answer {
        std::vector<Placemark> placemarks;
        std::optional<Error> error;  // wins over placemarks
        double delay = 0;            // pf::Clock seconds from the request
    };

    // Requests without an entry fail with "no result" at once.
    void setAnswer(Coordinate coordinate, Answer answer);
    void setAnswer(std::string address, Answer answer);

    void geocodeAddress(const std::string& address, GeocodeCompletion completion) override;
    void reverseGeocode(const Location& location, GeocodeCompletion completion) override;

    // The requests received, in order.
    const std::vector<std::string>& addressRequests() const { return addressRequests_; }
    const std::vector<Coordinate>& reverseRequests() const { return reverseRequests_; }

  private:
    void answer(const Answer* entry, GeocodeCompletion completion);

    std::map<std::pair<double, double>, Answer> byCoordinate_;
    std::map<std::string, Answer> byAddress_;
    std::vector<std::string> addressRequests_;
    std::vector<Coordinate> reverseRequests_;
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

}  // namespace pf
