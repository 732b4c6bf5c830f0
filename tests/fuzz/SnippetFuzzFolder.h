// A private folder for one fuzz run of the snippet kit: its shared pasteboards and import
// files live there, and it goes when the process ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace snxfuzz {

inline const std::string& folder() {
    // Never destroyed: the removal at exit still needs it.
    static const std::string* path = [] {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/snx-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::abort();
        }
        ::setenv("VORLIN_SHARED_PASTEBOARDS", (pattern + "/shared").c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
        return new std::string(pattern);
    }();
    return *path;
}

}  // namespace snxfuzz
