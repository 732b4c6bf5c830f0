// SettingsSubScreens: how the settings root makes the screens it pushes. The executable binds
// each factory to its screen (made with the grouped style); a row whose factory is not bound
// does nothing when chosen.
#pragma once

#include <functional>
#include <memory>

namespace pf::ui {
class ViewController;
}

struct SettingsSubScreens {
    using Factory = std::function<std::shared_ptr<pf::ui::ViewController>()>;

    Factory passcodeDelay;
    Factory reminders;
    Factory photos;
    Factory searchSettings;
    Factory tagsSettings;
    Factory startOptions;
    Factory fontSize;
    Factory styles;
    Factory help;
    Factory about;

    // The process's factories, read by every settings root.
    static SettingsSubScreens& shared();
};
