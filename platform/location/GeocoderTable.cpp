// pf::GeocoderTable: table lookups answered on the main run loop after their delay.
#include "platform/location/GeocoderTable.h"

#include "platform/location/LocationConstants.h"
#include "platform/location/MainDelivery.h"

namespace pf {

// Lookups compare both numbers exactly, with no tolerance: an entry at latitude 48.85 does not
// answer for 48.8501. Setting the same key again replaces its answer.
void GeocoderTable::setAnswer(Coordinate coordinate, Answer answer) {
    byCoordinate_[{coordinate.latitude, coordinate.longitude}] = std::move(answer);
}

void GeocoderTable::setAnswer(std::string address, Answer answer) {
    byAddress_[std::move(address)] = std::move(answer);
}

void GeocoderTable::geocodeAddress(const std::string& address, GeocodeCompletion completion) {
    // Recorded before the lookup, so requests without an entry are listed too.
    addressRequests_.push_back(address);
    auto found = byAddress_.find(address);
    answer(found == byAddress_.end() ? nullptr : &found->second, std::move(completion));
}

void GeocoderTable::reverseGeocode(const Location& location, GeocodeCompletion completion) {
    Coordinate coordinate = location.coordinate();
    reverseRequests_.push_back(coordinate);
    auto found = byCoordinate_.find({coordinate.latitude, coordinate.longitude});
    answer(found == byCoordinate_.end() ? nullptr : &found->second, std::move(completion));
}

void GeocoderTable::answer(const Answer* entry, GeocodeCompletion completion) {
    // The answer is copied at the time of the request, so changing the table later does not alter
    // one already on its way.
    Answer copy;
    if (entry) {
        copy = *entry;
    }
    // Covers both a missing entry, whose delay is 0, and an entry with neither placemarks nor
    // error, which keeps its own delay.
    if (!copy.error && copy.placemarks.empty()) {
        copy.error =
            Error(kLocationErrorDomain, kLocationErrorGeocodeFoundNoResult, "No place was found");
    }
    // Read out first because `copy` is moved into the callback within the same call.
    double delay = copy.delay;
    detail::deliverOnMain(delay, alive_,
                          [copy = std::move(copy), completion = std::move(completion)] {
                              completion(copy.error ? std::vector<Placemark>{} : copy.placemarks,
                                         copy.error ? &*copy.error : nullptr);
                          });
}

}  // namespace pf
