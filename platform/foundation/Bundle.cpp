// The main bundle's info dictionary and the readings taken from it.
#include "platform/foundation/Bundle.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "platform/foundation/Locale.h"

namespace pf {
namespace {

// Guards both statics below, the info dictionary and the string tables. Being local to a function,
// it is built on first call, so it is ready even for code that runs during static initialization.
std::mutex& infoMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns the one shared dictionary by reference, built on the first call; callers hold
// infoMutex() for as long as they read or swap it.
Value::Dictionary& installedInfo() {
    static Value::Dictionary info = Bundle::builtInInfoDictionary();
    return info;
}

// A null or non-array value gives an empty list, and items that are not strings are skipped, so
// the result can be shorter than the array.
std::vector<std::string> stringsOf(const Value* value) {
    std::vector<std::string> out;
    if (value && value->array()) {
        for (const Value& item : *value->array()) {
            if (item.string()) {
                out.push_back(*item.string());
            }
        }
    }
    return out;
}

// "de_CH.UTF-8" -> "de-CH"; "C" and "POSIX" name no language.
std::string languageTag(std::string_view name) {
    // find() gives npos, the largest value, for a mark that is absent, so the minimum is the
    // earlier of the two marks or else the whole name: "sr_RS@latin" is cut to "sr_RS".
    name = name.substr(0, std::min(name.find('.'), name.find('@')));
    if (name.empty() || name == "C" || name == "POSIX") {
        return {};
    }
    std::string tag(name);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

// Cuts at the first hyphen, "de-CH" to "de"; a tag without one comes back whole, since substr
// accepts npos as its length.
std::string languageOf(std::string_view tag) {
    return std::string(tag.substr(0, tag.find('-')));
}

// Null until setMainStringTables runs. The tables are const and shared, so a bundle takes a
// pointer to them and not a copy of the maps.
std::shared_ptr<const Bundle::StringTables>& installedStrings() {
    static std::shared_ptr<const Bundle::StringTables> strings;
    return strings;
}

}  // namespace

// Copies the dictionary and the table pointer under one lock, so the bundle can be read afterwards
// without it and does not change when something else is installed.
Bundle Bundle::main() {
    std::lock_guard lock(infoMutex());
    Bundle bundle(installedInfo());
    bundle.strings_ = installedStrings();
    return bundle;
}

void Bundle::setMainStringTables(StringTables tables) {
    // The tables are moved to the heap before the lock is taken, which leaves only the pointer
    // assignment inside it. Bundles made earlier keep the old tables alive through their own
    // pointer.
    auto installed = std::make_shared<const StringTables>(std::move(tables));
    std::lock_guard lock(infoMutex());
    installedStrings() = std::move(installed);
}

std::string Bundle::localizedString(const std::string& key, const std::string& value,
                                    const std::string& table) const {
    if (strings_) {
        // A localization that lacks the table or just this key is passed over, so a text missing
        // from "de" can still come from "en". An entry with empty text counts as found and is
        // returned as it is.
        for (const std::string& localization : preferredLocalizations()) {
            auto tables = strings_->find(localization);
            if (tables == strings_->end()) {
                continue;
            }
            auto entries = tables->second.find(table);
            if (entries == tables->second.end()) {
                continue;
            }
            if (auto entry = entries->second.find(key); entry != entries->second.end()) {
                return entry->second;
            }
        }
    }
    return value.empty() ? key : value;
}

Value::Dictionary Bundle::setMainInfoDictionary(Value::Dictionary info) {
    std::lock_guard lock(infoMutex());
    // After the swap the parameter holds the previous dictionary, which the caller can pass back
    // later to restore it.
    std::swap(installedInfo(), info);
    return info;
}

Value::Dictionary Bundle::builtInInfoDictionary() {
    Value::Dictionary urlType{{"CFBundleURLName", "net.vorlin.journal"},
                              {"CFBundleURLSchemes", Value::Array{"vorlin"}}};
    return Value::Dictionary{
        {"CFBundleIdentifier", "net.vorlin.journal"},
        {"CFBundleName", "Vorlin"},
        {"CFBundleDisplayName", "Vorlin"},
        {"CFBundleShortVersionString", "1.0"},
        {"CFBundleVersion", "1"},
        {"CFBundleDevelopmentRegion", "en"},
        {"CFBundleLocalizations", Value::Array{"en"}},
        {"CFBundleURLTypes", Value::Array{Value(std::move(urlType))}},
    };
}

std::vector<std::string> Bundle::preferredLanguages() {
    std::vector<std::string> out;
    if (const char* list = std::getenv("LANGUAGE")) {
        std::stringstream stream(list);
        std::string item;
        // "de_CH:C:en" gives "de-CH" and "en": items that name no language are dropped. If none is
        // left, the locale decides as though the variable were not set.
        while (std::getline(stream, item, ':')) {
            if (std::string tag = languageTag(item); !tag.empty()) {
                out.push_back(tag);
            }
        }
    }
    if (out.empty()) {
        std::string tag = languageTag(Locale::current().identifier());
        // A locale that names no language falls back to "en", so the list is never empty.
        out.push_back(tag.empty() ? "en" : tag);
    }
    return out;
}

// The pointer leads into info_ and must not outlive this bundle; taken from the temporary that
// main() returns, it is good only until the end of that statement.
const Value* Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    auto it = info_.find(key);
    return it == info_.end() ? nullptr : &it->second;
}

// A missing key and a value of another type both read as "", which displayName() and
// developmentLocalization() take as the sign to use their fallback.
std::string Bundle::stringFor(std::string_view key) const {
    const Value* value = objectForInfoDictionaryKey(key);
    return value && value->string() ? *value->string() : std::string();
}

std::string Bundle::bundleIdentifier() const {
    return stringFor("CFBundleIdentifier");
}
std::string Bundle::shortVersionString() const {
    return stringFor("CFBundleShortVersionString");
}
std::string Bundle::version() const {
    return stringFor("CFBundleVersion");
}

std::string Bundle::displayName() const {
    std::string name = stringFor("CFBundleDisplayName");
    return name.empty() ? stringFor("CFBundleName") : name;
}

std::string Bundle::developmentLocalization() const {
    std::string region = stringFor("CFBundleDevelopmentRegion");
    return region.empty() ? "en" : region;
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> list = stringsOf(objectForInfoDictionaryKey("CFBundleLocalizations"));
    if (list.empty()) {
        list.push_back(developmentLocalization());
    }
    return list;
}

std::vector<std::string> Bundle::preferredLocalizations() const {
    std::vector<std::string> available = localizations();
    std::vector<std::string> out;
    // Keeps the first position of a name, since several preferred languages can match the same
    // localization.
    auto add = [&out](const std::string& name) {
        if (std::find(out.begin(), out.end(), name) == out.end()) {
            out.push_back(name);
        }
    };
    for (const std::string& language : preferredLanguages()) {
        for (const std::string& name : available) {
            // Comparing the language parts lets a user who wants "de-CH" get a plain "de", or the
            // reverse.
            if (name == language || languageOf(name) == languageOf(language)) {
                add(name);
            }
        }
    }
    // Added last, even if localizations() does not list it, so the result has at least one entry
    // for localizedString() to try.
    add(developmentLocalization());
    return out;
}

std::vector<Bundle::URLType> Bundle::urlTypes() const {
    std::vector<URLType> out;
    const Value* types = objectForInfoDictionaryKey("CFBundleURLTypes");
    if (!types || !types->array()) {
        return out;
    }
    for (const Value& type : *types->array()) {
        const Value* name = type.find("CFBundleURLName");
        // A type without a string name is kept with an empty one, so there is one result for each
        // array item.
        out.push_back({name && name->string() ? *name->string() : std::string(),
                       stringsOf(type.find("CFBundleURLSchemes"))});
    }
    return out;
}

}  // namespace pf
