// Names for temporary files: "<random 0...99999>-<last path component>" inside the
// container's private temporary folder; a component too long for that is cut from the front,
// so that every name fits the file system with room to spare.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

// A path for a temporary copy of the file at `path`. The folder is private to this process
// (mkdtemp, mode 0700) and the name is free when returned; nullopt when the folder cannot be
// made.
std::optional<std::string> tempFilePath(std::string_view path, pf::Error* error = nullptr);
std::optional<pf::URL> tempFileURL(const pf::URL& url, pf::Error* error = nullptr);
