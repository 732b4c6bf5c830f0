// Private to platform/ui: starts Qt once for the process (offscreen when there is no display,
// with the repository's font configuration) and hosts the main run loop inside Qt's loop.
#pragma once

#include <string>

namespace pf::ui {

// Makes the QApplication on first call (the main thread only). Safe to call again.
void ensureQtApplication();
bool qtApplicationExists();
// Where artwork and the font configuration live.
std::string resourceDirectory();
// Points fontconfig at the repository's configuration, before anything in the process loads it:
// Qt and the font lookups share the one fontconfig loads (parsing it is not free).
void useRepositoryFontConfiguration();

}  // namespace pf::ui
