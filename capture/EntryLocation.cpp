// EntryLocation's constructor.
#include "capture/EntryLocation.h"

// Fills the pin's fields so that title() and subtitle() have text even for missing arguments.
EntryLocation::EntryLocation(const std::optional<std::string>& name,
                             const std::optional<std::string>& address, pf::Coordinate coordinate)
    : name_(name.value_or("")), address_(address.value_or("")), coordinate_(coordinate) {}
