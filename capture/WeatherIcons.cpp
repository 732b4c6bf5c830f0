// The service's weather icon names and the application icon each is shown with.
#include <algorithm>
#include <map>
#include <string_view>

#include "capture/WeatherManager.h"

namespace {

// Many service icons share one application icon, so each row lists them in one text, which
// iconTable splits.
struct IconRow {
    const char* applicationIcon;
    std::string_view serviceIcons;  // separated by single spaces
};

// One row per application icon: the service icons drawn with it.
constexpr IconRow kIconRows[] = {
    {"clear.png", "clear.png clearw.png sunny.png sunnyw.png"},
    {"clearn.png", "clearn.png clearwn.png fairn.png fairwn.png sunnyn.png sunnywn.png"},
    {"cloudy.png", "am_pcloudy.png am_pcloudyr.png cloudy.png cloudyw.png"},
    {"cloudyn.png",
     "cloudyn.png cloudywn.png pcloudyn.png pcloudyrn.png pcloudyrwn.png pcloudysfn.png "
     "pcloudysfwn.png pcloudysn.png pcloudyswn.png pcloudytn.png pcloudytwn.png pcloudywn.png"},
    {"dust.png", "dust.png"},
    {"fair.png", "fair.png fairw.png pcloudy.png"},
    {"fdrizzle.png", "fdrizzle.png"},
    {"flurries.png", "flurries.png flurriesw.png"},
    {"fog.png", "fog.png"},
    {"fogn.png", "fogn.png"},
    {"freezingrain.png", "freezingrain.png"},
    {"hazy.png", "hazy.png"},
    {"hazyn.png", "hazyn.png"},
    {"mcloudy.png",
     "mcloudy.png mcloudyr.png mcloudyrw.png mcloudys.png mcloudysfw.png mcloudysw.png "
     "mcloudyt.png mcloudytw.png mcloudyw.png"},
    {"mcloudyn.png",
     "mcloudyn.png mcloudyrn.png mcloudyrwn.png mcloudysfn.png mcloudysfwn.png mcloudysn.png "
     "mcloudyswn.png mcloudytwn.png mcloudywn.png"},
    {"na.png", "na.png"},
    {"pcloudy.png",
     "pcloudyr.png pcloudyrw.png pcloudys.png pcloudysf.png pcloudysfw.png pcloudysw.png "
     "pcloudyt.png pcloudytw.png pcloudyw.png pm_pcloudy.png pm_pcloudyr.png"},
    {"rain.png", "drizzle.png drizzlef.png rain.png"},
    {"rainandsnown.png", "rainandsnown.png raintosnown.png"},
    {"rainn.png",
     "drizzlen.png fdrizzlen.png freezingrainn.png pm_showers.png rainn.png showersn.png"},
    {"rainw.png", "rainw.png"},
    {"showers.png", "am_showers.png showers.png showersw.png"},
    {"sleet.png", "sleet.png"},
    {"sleetn.png", "sleetn.png"},
    {"sleetsnow.png", "rainandsnow.png sleetsnow.png"},
    {"smoke.png", "smoke.png"},
    {"snow.png", "blizzard.png snow.png snoww.png"},
    {"snown.png", "blizzardn.png flurriesn.png flurrieswn.png snown.png snowwn.png wintrymixn.png"},
    {"snowshowers.png",
     "am_snowshowers.png pm_snowshowers.png raintosnow.png snowshowers.png snowshowersw.png "
     "snowshowerswn.png snowtorain.png snowtorainn.png wintrymix.png"},
    {"snoww.png", "blowingsnow.png"},
    {"tstorm.png", "am_tstorm.png chancetstorm.png tstorm.png tstormsw.png tstormw.png"},
    {"tstormn.png", "chancetstormn.png pm_tstorm.png tstormn.png tstormswn.png tstormwn.png"},
    {"wind.png", "wind.png"},
};

using IconTable = std::map<std::string, std::string, std::less<>>;

// Turns the rows around into a lookup from service icon to application icon. The table is built on
// the first call, which the static's initialization makes safe across threads, and is never freed
// or changed afterwards, so the returned reference stays valid.
const IconTable& iconTable() {
    static const auto* table = [] {
        auto* map = new IconTable;
        for (const IconRow& row : kIconRows) {
            std::string_view rest = row.serviceIcons;
            while (!rest.empty()) {
                // The last name has no space after it; find then gives npos, and the minimum cuts
                // that down to the remaining length.
                size_t end = std::min(rest.find(' '), rest.size());
                // emplace keeps the entry already there, so if a service icon stood in two rows
                // the earlier row would win.
                map->emplace(rest.substr(0, end), row.applicationIcon);
                // Skips the name and its space without running past the end. With "snow.png
                // snoww.png", 18 characters, end is 8 and 9 are removed; then end is 9, the
                // minimum of 10 and 9 removes the rest, and the loop stops.
                rest.remove_prefix(std::min(end + 1, rest.size()));
            }
        }
        return map;
    }();
    return *table;
}

}  // namespace

// Needs an exact match, case and ".png" included; an unlisted name gives nullopt, not a default
// icon. Map a name only once, because the two sets of names overlap: "pcloudyr.png" gives
// "pcloudy.png", and mapping that again would give "fair.png".
std::optional<std::string> WeatherManager::mapIconName(const std::string& serviceIconName) {
    const auto& table = iconTable();
    auto found = table.find(serviceIconName);
    return found == table.end() ? std::nullopt : std::optional(found->second);
}
