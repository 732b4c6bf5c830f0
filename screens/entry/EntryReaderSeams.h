// Screens the reader opens that later work builds: the photo gallery and the full map. Each
// is bound by the executable (tests bind recording ones); unbound, the gallery logs and does
// nothing, and the map opens the full map of the entry's location.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/ViewController.h"

class VLEntry;

struct EntryReaderSeams {
    // The gallery, starting at the entry's photo.
    std::function<std::shared_ptr<pf::ui::ViewController>(std::shared_ptr<VLEntry>)> photoGallery;
    // The full map of the entry's location.
    std::function<std::shared_ptr<pf::ui::ViewController>(std::shared_ptr<VLEntry>)> fullMap;

    static EntryReaderSeams& shared();
};
