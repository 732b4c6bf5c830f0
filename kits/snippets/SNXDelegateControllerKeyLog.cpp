// The proxy's state around the controls: set-up at begin-editing, the key log and its resets,
// the lookup of the key log and the formatting of the snippet found, the usage records, and
// the class-wide switches and probes.
#include <atomic>

#include "kits/snippets/SNXBubbleSound.h"
#include "kits/snippets/SNXDelegateController.h"
#include "kits/snippets/SNXLogging.h"
#include "kits/snippets/SNXSnippetGroup.h"
#include "kits/snippets/SNXSnippetsController.h"
#include "kits/snippets/SNXText.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/ui/Application.h"
#include "platform/ui/UndoManager.h"

namespace snx {

namespace {

// One switch for all proxies, on from the start. It is atomic, so a host may flip it from another
// thread although the proxies themselves belong to the main thread.
std::atomic<bool> gExpansionEnabled{true};

}  // namespace

SNXDelegateController::SNXDelegateController() = default;
SNXDelegateController::~SNXDelegateController() {
    // Its steps can do nothing once it has gone.
    pf::ui::applicationUndoManager().removeAllActionsWithTarget(this);
}

void SNXDelegateController::setExpansionEnabled(bool enabled) {
    gExpansionEnabled = enabled;
}

bool SNXDelegateController::expansionEnabled() {
    return gExpansionEnabled;
}

bool SNXDelegateController::isSnipPadInstalled() {
    return pf::ui::Application::shared().canOpenURL("snippad://");
}

// False for a missing pasteboard, for one without text and for an empty text alike. The text is
// not parsed, so true says only that something was published.
bool SNXDelegateController::snippetsAreShared() {
    auto board =
        pf::Pasteboard::sharedWithName(SNXSnippetsController::settingsPasteboardName(), true);
    if (!board) {
        return false;
    }
    auto text = board->string();
    return text && !text->empty();
}

pf::Value SNXDelegateController::settings() {
    return SNXSnippetsController::snippetsController()->settings();
}

// Nullopt keeps an unset key apart from one set to false; playSoundIfWanted depends on that
// difference.
std::optional<pf::Value> SNXDelegateController::valueForSetting(const std::string& key) {
    return SNXSnippetsController::snippetsController()->valueForSetting(key);
}

bool SNXDelegateController::boolForSetting(const std::string& key) {
    return SNXSnippetsController::snippetsController()->boolForSetting(key);
}

void SNXDelegateController::willEnterForeground() {
    SNXSnippetsController::snippetsController()->reloadIfSettingsUpdated();
}

void SNXDelegateController::initController() {
    // This mode belongs to the snippet class, not to the proxy, so it applies to all proxies at
    // once. Reading it at each begin-editing lets a changed setting take effect the next time a
    // control is entered.
    SNXSnippet::setGlobalAbbreviationModeIgnoresCase(boolForSetting("IgnoreCase"));
    if (keyLog) {
        keyLog->clear();
    } else {
        keyLog.emplace();
    }
    // True once per proxy. Later begin-editings skip the load and rely on willEnterForeground for
    // newer settings.
    if (!hasLinkChain_) {
        hasLinkChain_ = true;
        linkChain_.clear();
        auto store = SNXSnippetsController::snippetsController();
        store->load();
        std::string names;
        for (const auto& group : store->snippetGroups()) {
            // The separator goes in only once there is text before it: groups "Home" and "Work"
            // are logged as "groups: (Home, Work)".
            names += (names.empty() ? "" : ", ") + group->name;
        }
        SNXLogging::logger().chatty("groups: (" + names + ")");
    }
    lastRange = {pf::Range::kNotFound, 0};
}

// A log that does not exist yet stays absent here, whereas resetKeyLog creates it. Callers such as
// the search bar's buttons may thus come before the first begin-editing.
void SNXDelegateController::clearKeyLog() {
    if (keyLog) {
        keyLog->clear();
    }
    lastRange = {pf::Range::kNotFound, 0};
}

void SNXDelegateController::resetKeyLog() {
    if (!keyLog) {
        keyLog.emplace();
    }
    clearKeyLog();
}

// Cuts the abbreviation as typed from the end of the log, keeping its case for caseConversionFor.
// With log "see BRB" and abbreviation "brb", 7 units less 3 start at 4 and give "BRB".
std::u16string SNXDelegateController::typedAbbreviation(const std::string& log,
                                                        const SNXSnippet::Ptr& snippet) const {
    std::u16string units = text::u16(log);
    // The smaller size keeps the subtraction below from wrapping when the log is shorter than the
    // abbreviation; the whole log is then returned.
    size_t length = std::min(units.size(), text::u16(snippet->abbreviation()).size());
    size_t start = units.size() - length;
    // Never half of a surrogate pair.
    if (start > 0 && text::isTrailSurrogate(units[start])) {
        --start;
    }
    return units.substr(start);
}

// Nullopt has several causes, which `snippet` tells apart: null when nothing matched, set when
// expansion is off or the snippet has no text. `cursorPosition` is written only when an expansion
// is returned.
std::optional<std::string> SNXDelegateController::handleAbbreviation(const std::string& log,
                                                                     SNXSnippet::Ptr* snippet,
                                                                     size_t* cursorPosition) {
    auto found = SNXSnippetsController::snippetsController()->snippetsForAbbreviation(log);
    if (found.empty()) {
        if (snippet) {
            *snippet = nullptr;
        }
        return std::nullopt;
    }
    // When several snippets match, the first in the store's order wins.
    const SNXSnippet::Ptr& first = found.front();
    if (snippet) {
        *snippet = first;
    }
    if (!expansionEnabled()) {
        return std::nullopt;
    }
    // The 2 has no effect: pasteSnippet leaves that parameter unnamed and unread.
    return pasteSnippet(first, text::u8(typedAbbreviation(log, first)), first->abbreviationMode(),
                        2, cursorPosition);
}

std::optional<std::string> SNXDelegateController::pasteSnippet(const SNXSnippet::Ptr& snippet,
                                                               const std::string& abbreviation,
                                                               int32_t abbreviationMode, int,
                                                               size_t* cursorPosition) {
    // An empty chain makes this snippet the outermost one, for which formatPlainText refills the
    // nesting budget. A leftover link to the same snippet would format it to "". `snippet` must
    // not refer to an element of the chain, as clearing destroys it.
    linkChain_.clear();
    std::string expansion = snippet->plainSnippetReplacementSimplifying(1);
    // Leaves before updateStats, so a snippet without text is not counted. A text of only "%|"
    // does pass, and returns an empty expansion that counts.
    if (expansion.empty()) {
        return std::nullopt;
    }
    size_t position = pf::Range::kNotFound;
    formatPlainText(expansion, nullptr, &position, snippet, abbreviation, abbreviationMode);
    if (cursorPosition) {
        // Measured in UTF-16 units like the marker's index, not in UTF-8 bytes. "Dear %|, bye"
        // becomes "Dear , bye" with index 5 and length 10, so the distance from the end is 5. An
        // index past the end gives kNotFound instead of a wrapped difference.
        size_t length = text::u16(expansion).size();
        *cursorPosition = position == pf::Range::kNotFound || position > length
                              ? pf::Range::kNotFound
                              : length - position;
    }
    updateStats(snippet);
    return expansion;
}

void SNXDelegateController::updateStats(const SNXSnippet::Ptr& snippet) {
    const std::string& id = snippet->uuidString();
    if (lastUsed) {
        (*lastUsed)[id] = pf::Date::now();
    }
    if (useCount) {
        // An identifier not yet in the map starts at 1; one with a count of 4 goes to 5.
        auto it = useCount->find(id);
        (*useCount)[id] = it == useCount->end() ? 1 : it->second + 1;
    }
}

// Sound is on by default: only a setting that is present and reads as false silences it. In that
// case the shared sound is not even requested, so this call does not cause its file to be written.
void SNXDelegateController::playSoundIfWanted() {
    auto play = valueForSetting("PlaySound");
    if (play && !boolForSetting("PlaySound")) {
        return;
    }
    SNXBubbleSound::bubbleSound()->bloop();
}

}  // namespace snx
