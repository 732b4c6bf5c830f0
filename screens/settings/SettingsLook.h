// SettingsLook: what every settings screen shares: the grouped table on the settings pattern
// with grey separators, the light back-arrow button titled after the parent screen, and the
// light "Done" that closes the whole settings through the application delegate.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Color.h"

namespace pf::ui {
class TableView;
class ViewController;
}  // namespace pf::ui
class NavButton;

namespace SettingsLook {

inline constexpr const char* kBackgroundImage = "settings-bg.png";
inline constexpr double kSeparatorGrey = 175.0 / 255;

enum class BackSound { Play, Silent };

// The settings pattern, stretched with caps 0 and 1; a plain grey when the artwork is missing.
pf::ui::Color backgroundColor();
pf::ui::Color separatorColor();
// No background view, the pattern behind the groups, single-line grey separators.
void applyToTable(pf::ui::TableView& table);

// Pops `screen`, animated, after the back sound when asked.
void popScreen(pf::ui::ViewController& screen, BackSound sound);
// Closes the whole settings through the application delegate (`hideSettings`).
void closeSettings();

// The left button "  <parentTitle>" (back arrow, light) that pops `screen`, animated, after
// the back sound when asked. The button holds the screen weakly.
std::shared_ptr<NavButton> addBackButton(pf::ui::ViewController& screen,
                                         const std::string& parentTitle, BackSound sound);
// The right light "Done" that closes the settings (`hideSettings`).
std::shared_ptr<NavButton> addDoneButton(pf::ui::ViewController& screen);

}  // namespace SettingsLook
