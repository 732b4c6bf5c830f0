// Style keys with their fonts and style sheets, and the start-up choices with their labels.
#include <array>
#include <utility>

#include "app/settings/SettingsManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Font.h"

namespace {

// Keeps two choices in the standard user defaults, the entry style and the start-up screen, and
// turns the stored keys into fonts, sheets and labels through constant tables. The style getters
// read the stored key first, which writes a default if there is none, and then look that key up.
// The list of styles on offer goes the other way, from fixed candidates through the table to the
// installed fonts. A key the tables lack gives no font or sheet, or an empty label, so callers
// must handle that case.
struct Style {
    const char* key;
    // The name the font lookup takes, which can differ from the key: "Lato" has "Lato-Regular".
    const char* font;
    const char* sheet;
};

// The last four are older keys that are still understood.
constexpr std::array<Style, 14> kStyles{{
    {"Anonymous Pro", "Anonymous Pro", "Vorlin-Anonymous"},
    {"Avenir", "Avenir", "Vorlin-Avenir"},
    {"Baskerville", "Baskerville", "Vorlin-Baskerville"},
    {"Courier New", "Courier New", "Vorlin-Courier"},
    {"Futura", "Futura", "Vorlin-Futura"},
    {"Helvetica Neue", "Helvetica Neue", "Vorlin-Helvetica"},
    {"Helvetica Neue Light", "HelveticaNeue-Light", "Vorlin-Helvetica-Light"},
    {"Hoefler Text", "Hoefler Text", "Vorlin-Hoefler"},
    {"Lato", "Lato-Regular", "Vorlin-Lato"},
    {"Snell Roundhand", "Snell Roundhand", "Vorlin-Snell-Roundhand"},
    {"Sans", "Helvetica Neue", "Vorlin-Helvetica"},
    {"Sans Poet", "Helvetica Neue", "Vorlin-Helvetica"},
    {"Serif", "Baskerville", "Vorlin-Baskerville"},
    {"Monospaced", "Anonymous Pro", "Vorlin-Anonymous"},
}};

// The style screen's candidates; "Helvetica Neue (Poet)" has no font and is never offered.
constexpr std::array<const char*, 11> kOffered{
    "Anonymous Pro", "Avenir",         "Baskerville",           "Courier New",
    "Futura",        "Helvetica Neue", "Helvetica Neue (Poet)", "Helvetica Neue Light",
    "Hoefler Text",  "Lato",           "Snell Roundhand"};

// Each stored value, then the label shown for it.
constexpr std::array<std::pair<const char*, const char*>, 6> kStartValues{{
    {"startlast", "Last Screen"},
    {"startmenu", "Main Menu"},
    {"startnew", "New Entry"},
    {"startall", "Timeline"},
    {"startstarred", "Starred"},
    {"startcalendar", "Calendar"},
}};

// Used only to ask whether a font is installed.
constexpr double kStyleFontSize = 19;

// The match is exact, including case. The pointer leads into the constant table, so it stays valid
// for the whole run.
const Style* style(const std::string& key) {
    for (const Style& s : kStyles) {
        if (key == s.key) {
            return &s;
        }
    }
    return nullptr;
}

bool fontExists(const std::string& name) {
    return pf::ui::Font::installedFontWithName(name, kStyleFontSize).has_value();
}

}  // namespace

std::string SettingsManager::styleSheetKey() {
    auto& defaults = *pf::UserDefaults::standard();
    if (std::optional<std::string> key = defaults.stringForKey("VLStyleSheet")) {
        return *key;
    }
    // The default depends on the installed fonts, but it is stored at once, so later reads give
    // the same key even if the fonts change.
    std::string key = fontExists("Avenir") ? "Avenir" : "Helvetica Neue";
    defaults.setObject("VLStyleSheet", pf::Value(key));
    return key;
}

void SettingsManager::setStyleSheetKey(const std::string& key) {
    // Stored before the post, so an observer that reads the key while handling the notification
    // gets the new one.
    pf::UserDefaults::standard()->setObject("VLStyleSheet", pf::Value(key));
    pf::NotificationCenter::defaultCenter().post(kSettingsDidChangeForEntryNotification,
                                                 classObject());
}

// Older keys share a font with a current one: "Serif" gives "Baskerville".
std::optional<std::string> SettingsManager::styleSheetFontMap(const std::string& styleKey) {
    const Style* s = style(styleKey);
    return s ? std::optional<std::string>(s->font) : std::nullopt;
}

std::optional<std::string> SettingsManager::styleSheetFont() {
    return styleSheetFontMap(styleSheetKey());
}

std::optional<std::string> SettingsManager::styleSheetName() {
    const Style* s = style(styleSheetKey());
    return s ? std::optional<std::string>(s->sheet) : std::nullopt;
}

// The result keeps the order of kOffered and may be empty. Older keys such as "Sans" still resolve
// but are not candidates, so they are not listed.
std::vector<std::string> SettingsManager::getStyleSheetKeys() {
    std::vector<std::string> keys;
    for (const char* candidate : kOffered) {
        std::optional<std::string> font = styleSheetFontMap(candidate);
        if (font && fontExists(*font)) {
            keys.emplace_back(candidate);
        }
    }
    return keys;
}

std::string SettingsManager::startValue() {
    auto& defaults = *pf::UserDefaults::standard();
    if (std::optional<std::string> value = defaults.stringForKey("VLStartValue")) {
        return *value;
    }
    // Reading for the first time also stores the default, as styleSheetKey does.
    defaults.setObject("VLStartValue", pf::Value("startlast"));
    return "startlast";
}

void SettingsManager::setStartValue(const std::string& value) {
    pf::UserDefaults::standard()->setObject("VLStartValue", pf::Value(value));
}

// "startall" gives "Timeline"; a value outside the table gives an empty string.
std::string SettingsManager::startValueStr(const std::string& value) {
    for (const auto& [known, label] : kStartValues) {
        if (value == known) {
            return label;
        }
    }
    return "";
}

std::string SettingsManager::startValueDisplay() {
    return startValueStr(startValue());
}
