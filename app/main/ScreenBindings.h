// The screens built so far, bound to the shell's factories. The tablet's pane is still the
// least one until its own screen exists.
#pragma once

#include "app/shell/ShellScreens.h"

namespace vlmain {

ShellScreens::Bindings screenBindings();

}  // namespace vlmain
