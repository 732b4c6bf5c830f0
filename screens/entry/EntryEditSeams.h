// The editor's hand-offs that later work builds: the photo sheet, the date editor, the share
// screen, the tag selection and a tag's entries (each saved for first, by the editor), and the
// edit bar's metadata, tag-strip and Markdown buttons. Each is bound by the executable or a
// test; unbound, the button logs and does nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "VLCore/Model/VLJournalEntryFile.h"

class EntryEditController;

struct EntryEditSeams {
    using Step = std::function<void(EntryEditController&)>;
    // Hand-offs, run after the editor's save.
    Step photoSheet;
    Step dateEditor;
    Step shareScreen;
    Step tagSelection;
    std::function<void(EntryEditController&, const std::string& tagName)> tagEntries;
    // Buttons of the edit bar whose actions come with their own work (star, weather,
    // location, tag strip, Markdown keys), by action name.
    std::function<void(EntryEditController&, const std::string& action)> barAction;
    // How entry files are removed when the editor deletes; null removes them.
    VLDeleteBlock deleteFileBlock;

    static EntryEditSeams& shared();
};
