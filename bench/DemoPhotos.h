// The demonstration journal's photographs for a benchmark: every one in a measured run, only
// the first `smokeCount` in a smoke run (each is a large JPEG decoded and scaled down, which
// under the sanitizers costs more than the smoke run's own work).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/demo/DemoJournal.h"
#include "bench/Smoke.h"
#include "platform/foundation/Value.h"

namespace vlbench {

inline std::optional<std::vector<pf::Value::Data>> demoPhotos(int side, size_t smokeCount,
                                                              pf::Error* error = nullptr) {
    namespace fs = std::filesystem;
    const std::string all = vldemo::kDefaultPhotoDirectory;
    if (!smoke())
        return vldemo::loadDemoPhotos(all, side, error);
    // The same loader over a private folder that links the first few photographs.
    std::vector<std::string> names;
    std::error_code failed;
    for (const auto& entry : fs::directory_iterator(all, failed)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (extension == ".jpg" || extension == ".jpeg")
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    names.resize(std::min(names.size(), smokeCount));
    std::string pattern = (fs::temp_directory_path() / "vl-bench-photos-XXXXXX").string();
    if (names.empty() || ::mkdtemp(pattern.data()) == nullptr)
        return vldemo::loadDemoPhotos(all, side, error);  // says what is missing
    for (const std::string& name : names)
        fs::create_symlink(fs::path(all) / name, fs::path(pattern) / name, failed);
    auto photos = vldemo::loadDemoPhotos(pattern, side, error);
    fs::remove_all(pattern, failed);
    return photos;
}

}  // namespace vlbench
