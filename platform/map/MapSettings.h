// What the map needs of the application's settings store, which implements it and installs it
// with MapSettings::install: the map builds before that store, so it cannot read it itself.
#pragma once

#include <string>

namespace pf {

class MapSettings {
  public:
    virtual ~MapSettings() = default;
    // A tile URL with "{z}", "{x}" and "{y}" in it; empty for no tiles at all.
    virtual std::string tileURLTemplate() const = 0;
    // The credit the tile source asks to be shown; drawn in a corner of every map.
    virtual std::string attribution() const = 0;

    // The settings every map reads when it needs tiles; null (the default) means no template.
    // The object must outlive its use. Main thread.
    static void install(const MapSettings* settings);
    static const MapSettings* installed();
};

}  // namespace pf
