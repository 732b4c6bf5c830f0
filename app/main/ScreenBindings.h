// The screens built so far, bound to the shell's factories. The home screen is still the whole
// timeline, and the tablet's pane the least one, until their own screens exist.
#pragma once

#include "app/shell/ShellScreens.h"

namespace vlmain {

ShellScreens::Bindings screenBindings();

}  // namespace vlmain
