// The one set of sub-screen factories of the process.
#include "screens/settings/SettingsSubScreens.h"

SettingsSubScreens& SettingsSubScreens::shared() {
    static SettingsSubScreens factories;
    return factories;
}
