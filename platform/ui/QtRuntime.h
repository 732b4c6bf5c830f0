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

}  // namespace pf::ui
