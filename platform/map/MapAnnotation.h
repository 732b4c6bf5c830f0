// What a map shows as a pin: a coordinate with a title and subtitle. Draggable pins move their
// annotation through setCoordinate.
#pragma once

#include <string>

#include "platform/location/Location.h"

namespace pf {

class MapAnnotation {
  public:
    virtual ~MapAnnotation() = default;
    virtual Coordinate coordinate() const = 0;
    virtual std::string title() const { return {}; }
    virtual std::string subtitle() const { return {}; }
    // Annotations that cannot move ignore it.
    virtual void setCoordinate(Coordinate) {}
};

// An annotation with its own values, set freely.
class PointAnnotation : public MapAnnotation {
  public:
    PointAnnotation() = default;
    explicit PointAnnotation(Coordinate coordinate, std::string title = {},
                             std::string subtitle = {})
        : coordinate_(coordinate), title_(std::move(title)), subtitle_(std::move(subtitle)) {}

    Coordinate coordinate() const override { return coordinate_; }
    void setCoordinate(Coordinate coordinate) override { coordinate_ = coordinate; }
    std::string title() const override { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    std::string subtitle() const override { return subtitle_; }
    void setSubtitle(std::string subtitle) { subtitle_ = std::move(subtitle); }

  private:
    Coordinate coordinate_;
    std::string title_;
    std::string subtitle_;
};

}  // namespace pf
