// Where a test takes the editor's hand-offs instead of the screens they open: the photo sheet,
// the date editor, the share screen, the tag selection and a tag's entries (each reached after
// the editor's save), and how the editor removes entry files. Unbound, the editor opens the
// real screens through the application (the photo manager, the shell).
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
    // How entry files are removed when the editor deletes; null removes them.
    VLDeleteBlock deleteFileBlock;

    static EntryEditSeams& shared();
};
