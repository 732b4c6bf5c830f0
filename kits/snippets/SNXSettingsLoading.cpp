// The store's reading of the shared settings, the foreground freshness check and the load
// that rebuilds the groups. Nothing here writes the settings pasteboard.
#include <exception>
#include <map>

#include "kits/snippets/SNXDictionary.h"
#include "kits/snippets/SNXFakeTreeController.h"
#include "kits/snippets/SNXKit.h"
#include "kits/snippets/SNXLogging.h"
#include "kits/snippets/SNXSnippetsController.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/QtRuntime.h"

namespace snx {

// Two pasteboards share the same identifier prefix. This one carries the settings text itself, and
// the one below carries only an archived date, so a freshness check never has to parse the
// settings.
std::string SNXSnippetsController::settingsPasteboardName() {
    return snippadIdentifier() + ".settings";
}

std::string SNXSnippetsController::settingsUpdatedPasteboardName() {
    return snippadIdentifier() + ".settings-updated";
}

// An explicit defaultSettingsPath_ wins over the bundled file. readSettings() uses this path only
// when the pasteboard yields no usable dictionary.
std::string SNXSnippetsController::defaultSettingsPath() const {
    return defaultSettingsPath_ ? *defaultSettingsPath_
                                : pf::ui::resourceDirectory() + "/snippets/Default.snippad";
}

std::string SNXSnippetsController::settingsURL() const {
    return pf::Container::current()->rootPath() + "/Documents/Settings.snippad";
}

std::string SNXSnippetsController::dropboxURL() const {
    return pf::Container::current()->rootPath() + "/Documents/Settings from Dropbox.snippad";
}

std::string SNXSnippetsController::groupsProxyURL() const {
    return pf::Container::current()->rootPath() + "/Documents/Groups.proxy";
}

// Gives the shared settings, or nothing when the board, its text or a dictionary at the top level
// is lacking. readSettings() treats all these failures alike and falls back to the default file.
std::optional<pf::Value> SNXSnippetsController::settingsFromPasteboard() {
    auto board = pf::Pasteboard::sharedWithName(settingsPasteboardName(), true);
    if (!board) {
        return std::nullopt;
    }
    pf::Error error;
    // Over the limit is refused before it is parsed: the text is another program's.
    std::optional<pf::Value::Data> text =
        board->dataForPasteboardType(pf::Pasteboard::kUTF8PlainText, maxSettingsBytes_, &error);
    // Only text over the size limit is logged here. Any other failed read returns quietly.
    if (!text) {
        if (error.is(pf::kCocoaErrorDomain, pf::kFileReadTooLargeError)) {
            pf::log("Error creating settings dictionary from pasteboard");
        }
        return std::nullopt;
    }
    // Empty text counts as no settings, so it skips the parser and the log line that a failed
    // parse would produce.
    if (text->empty()) {
        return std::nullopt;
    }
    std::optional<pf::Value> settings = pf::PropertyList::read(*text, &error);
    // Anything but a dictionary could not serve as settings.
    if (!settings || !settings->dictionary()) {
        pf::log("Error creating settings dictionary from pasteboard");
        return std::nullopt;
    }
    return settings;
}

// Replaces settings_ under transactionLock_. The pasteboard comes first, then the default file,
// then an empty dictionary, so settings_ holds a value whichever source fails. readingSettings_
// stays set through the save of the defaults and is cleared only once settings_ and its load time
// are both in place.
void SNXSnippetsController::readSettings() {
    std::lock_guard lock(transactionLock_);
    readingSettings_ = true;
    std::optional<pf::Value> read = settingsFromPasteboard();
    if (!read) {
        read = dict::deeplyMutableDictionaryWithContentsOfFile(defaultSettingsPath());
        // Defaults are handed on for saving only when they came from the file. The empty
        // dictionary used as a last resort is not saved, so a failed read does not overwrite
        // anything with nothing.
        if (read) {
            saveSettingsToMobileDevice(*read, false);
        }
    }
    settings_ = read ? std::move(*read) : pf::Value(pf::Value::Dictionary{});
    // This stamp is what settingsAreCurrent() compares with the shared date. It is taken after the
    // read and is set for the fallbacks too.
    settingsLastLoaded_ = pf::Date::now();
    readingSettings_ = false;
}

// Settings are current only if the shared date is strictly earlier than the last load. A missing
// board, an archive that does not decode, a value that is not a date, or no load so far all give
// false, and so do equal times. Doubt therefore leads to a reload: an update at 100 and a load at
// 105 is current, an update at 105 and a load at 105 is not.
bool SNXSnippetsController::settingsAreCurrent() {
    auto board = pf::Pasteboard::sharedWithName(settingsUpdatedPasteboardName(), true);
    std::optional<pf::Value::Data> archive =
        board ? board->dataForPasteboardType(kArchivedDateType, kMaxArchivedDateBytes, nullptr)
              : std::nullopt;
    std::optional<pf::Value> updated =
        archive ? pf::KeyedUnarchiver::unarchiveValue(*archive) : std::nullopt;
    std::optional<pf::Date> date = updated ? updated->date() : std::nullopt;
    return date && settingsLastLoaded_ && *date < *settingsLastLoaded_;
}

// True means that a reload was started, not that it found any groups, since the result of load()
// is not looked at. The old settings are cleared before the load.
bool SNXSnippetsController::reloadIfSettingsUpdated() {
    if (settingsAreCurrent()) {
        return false;
    }
    clearSettings();
    load();
    return true;
}

// Publishes the present time in the form settingsAreCurrent() decodes. A settings load made before
// this moment then compares as stale. If the board or the archive is unavailable, the earlier date
// stays as it was.
void SNXSnippetsController::markSettingsAsUpdated() {
    auto board = pf::Pasteboard::sharedWithName(settingsUpdatedPasteboardName(), true);
    auto archive = pf::KeyedArchiver::archivedDataWithRootValue(pf::Value(pf::Date::now()));
    if (board && archive) {
        board->setPersistent(true);
        board->setData(*archive, kArchivedDateType);
    }
}

// Sets the delimiter flags from the stored ending, then collects cursor moves from the end of the
// text into snippet.cursor. For "Hi%<%<%-" the ending sets shouldAbandonDelimiter, level 0 leaves
// "Hi%<%<", two "<" moves are peeled off, and the text is put together again as "Hi%<%<%-".
void SNXSnippetsController::prepareLoadedSnippet(SNXSnippet& snippet, bool abandonAnyway) {
    // The endings must be read from the stored text, because the level 0 form used below has
    // already lost a final "%-" or "%+".
    const std::string stored = snippet.plainText().value_or(std::string());
    const bool endsAbandon = stored.ends_with("%-");
    const bool endsRetain = stored.ends_with("%+");
    snippet.shouldAbandonDelimiter = endsAbandon || abandonAnyway;
    snippet.shouldRetainDelimiter = endsRetain;

    std::string text = snippet.plainSnippetReplacementSimplifying(0);
    // Text with "%|" anywhere keeps its stored form and its cursor. The delimiter flags set above
    // still apply.
    if (text.find("%|") != std::string::npos) {
        return;
    }
    std::vector<std::string> moves;
    while (text.size() >= 2 && text[text.size() - 2] == '%') {
        char move = text.back();
        if (move != '<' && move != '^' && move != '>' && move != 'v') {
            break;
        }
        // "%%<" is a literal percent sign followed by "<", not a move.
        if (text.size() >= 3 && text[text.size() - 3] == '%') {
            break;
        }
        moves.emplace_back(1, move);
        text.resize(text.size() - 2);
    }
    // Without moves the stored text is not rewritten, so abandonAnyway changes the flag but adds
    // no "%-" to the text.
    if (moves.empty()) {
        return;
    }
    snippet.cursor = moves;
    for (const std::string& move : moves) {
        text += "%" + move;
    }
    if (snippet.shouldAbandonDelimiter) {
        text += "%-";
    }
    if (endsRetain) {
        text += "%+";
    }
    snippet.setPlainText(std::move(text));
}

// Rebuilds groups_ from settings under transactionLock_; the path argument is not used. False
// means that a list is absent or both are empty, and then groups_ is left empty and the tree
// controller is not told. True covers a finished load and also one ended by an exception.
bool SNXSnippetsController::loadExceptNonRestorablesFrom(const std::optional<std::string>&) {
    std::lock_guard lock(transactionLock_);
    try {
        // The outgoing snippets are reached through groups_, so this has to run before the list is
        // emptied.
        for (const auto& group : groups_) {
            for (const auto& snippet : group->snippets()) {
                snippet->doneObserving();
            }
        }
        setSnippetGroups({});
        pf::Value& settings = settingsRef();

        // Legacy pass. "Snippets Imported" lives in these settings only, so settings read
        // again from the pasteboard go through it again; the groups it makes do not stay.
        if (!settings.find("Snippets Imported")) {
            int64_t mode = integerForSetting("Expander Mode");
            bool canSelectWords = !boolForSetting("Always Select By Character");
            struct Legacy {
                const char* key;
                const char* uuid;
                const char* name;
                bool readOnly;
            };
            for (const Legacy& legacy :
                 {Legacy{"Snippets", kLegacyLocalGroupUUID, "SnipPad Snippets", false},
                  Legacy{"Remote Snippets", kLegacyRemoteGroupUUID, "Additional Snippets", true}}) {
                const pf::Value::Array* list = settings[legacy.key].array();
                if (!list || list->empty()) {
                    continue;
                }
                auto group = SNXSnippetGroup::create();
                group->uuidString = legacy.uuid;
                group->name = legacy.name;
                addGroup(group);
                importSnippets(*list, group, legacy.readOnly, mode, canSelectWords);
            }
            // The marker is set even when both legacy lists were empty, so these settings do not
            // go through the pass again while they stay in memory.
            settings.set("Snippets Imported", pf::Date::now());
            setSnippetGroups({});
        }

        const pf::Value::Array* groupPlists = settings["groupsTE2"].array();
        const pf::Value::Array* snippetPlists = settings["snippetsTE2"].array();
        // Both lists must be present, but one may be empty: groups without snippets still load.
        if (!groupPlists || !snippetPlists || (groupPlists->empty() && snippetPlists->empty())) {
            return false;
        }
        // Snippets are indexed by UUID first so that each group can take them in the order of its
        // own snippetUUIDs. If two plists share a UUID, the later one replaces the earlier. A
        // snippet that no group names is let go with the table.
        std::map<std::string, SNXSnippet::Ptr, std::less<>> table;
        for (const pf::Value& plist : *snippetPlists) {
            if (!plist.dictionary()) {
                continue;
            }
            auto snippet = SNXSnippet::fromPlist(plist);
            // Zero characters go first, since one after a final "%-" would hide that ending from
            // prepareLoadedSnippet().
            snippet->clearZeroCharacters();
            snippet->shouldAbandonDelimiter = false;
            prepareLoadedSnippet(*snippet);
            table[snippet->uuidString()] = snippet;
        }
        for (const pf::Value& plist : *groupPlists) {
            if (!plist.dictionary()) {
                continue;
            }
            auto group = SNXSnippetGroup::fromPlist(plist);
            addGroup(group);
            for (const std::string& uuid : group->snippetUUIDs) {
                auto it = table.find(uuid);
                // A snippet listed twice, or by two groups, stays with the first.
                if (it != table.end() && !it->second->group()) {
                    group->appendSnippet(it->second);
                }
            }
        }
        if (treeController_) {
            treeController_->setContent(groups_);
        }
        SNXLogging::logger().chatty("loaded " + std::to_string(groups_.size()) + " groups");
        return true;
    } catch (const std::exception& e) {
        pf::log("Encountered exception loading snippet settings: %s, %s %s", "std::exception",
                e.what(), "(null)");
        return true;
    }
}

}  // namespace snx
