// The files behind shared pasteboards: a private folder per pasteboard under the per-user
// shared folder, one file per item type. Folders are the user's alone (0700, owned by the
// user, never a symbolic link); files are 0600 and replaced atomically.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf::shared_pasteboard {

// A name that may stand as one file name in a folder: not empty, no "/" or NUL, not starting
// with "." (which also keeps "." and ".." and the writer's temporary files out).
bool validComponent(const std::string& name);

// The folder `path`, made when missing and `create` is set; nullopt-like false when it is
// missing, not a private folder of this user, or cannot be made.
bool privateFolder(const std::string& path, bool create, Error* error = nullptr);

// The types held in `folder`, sorted.
std::vector<std::string> types(const std::string& folder);

// The bytes of `type`; nullopt when absent. More than `maxBytes` is refused with
// kFileReadTooLargeError before anything is read.
std::optional<Value::Data> read(const std::string& folder, const std::string& type, size_t maxBytes,
                                Error* error = nullptr);
bool write(const std::string& folder, const std::string& type, const Value::Data& bytes,
           Error* error = nullptr);
void remove(const std::string& folder, const std::string& type);

}  // namespace pf::shared_pasteboard
