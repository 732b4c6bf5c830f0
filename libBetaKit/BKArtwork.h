// The kit's artwork, rendered from the SVG files under libBetaKit/artwork when the kit is
// built and carried inside the program as base64 text, one entry per file the screens load.
#pragma once

#include <cstddef>

struct BKArtworkFile {
    const char* name;  // the file name in the cache folder
    int width;         // pixels
    int height;
    const char* base64;  // standard alphabet, in lines
};

extern const BKArtworkFile kBKArtworkFiles[];
extern const size_t kBKArtworkFileCount;
