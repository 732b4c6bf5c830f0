// EntryLocation: the map pin of an entry's place, titled with its name and subtitled with
// its address; a map shows it as an annotation.
#pragma once

#include <optional>
#include <string>

#include "platform/location/Location.h"
#include "platform/map/MapAnnotation.h"

class EntryLocation : public pf::MapAnnotation {
  public:
    // A missing or empty name or address is kept as "".
    EntryLocation(const std::optional<std::string>& name, const std::optional<std::string>& address,
                  pf::Coordinate coordinate);

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& address() const { return address_; }
    void setAddress(std::string address) { address_ = std::move(address); }
    pf::Coordinate coordinate() const override { return coordinate_; }
    // Moves the pin.
    void setCoordinate(pf::Coordinate coordinate) override { coordinate_ = coordinate; }

    std::string title() const override { return name_; }
    std::string subtitle() const override { return address_; }

  private:
    std::string name_;
    std::string address_;
    pf::Coordinate coordinate_;
};
