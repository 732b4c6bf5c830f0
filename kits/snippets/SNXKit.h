// Names the snippet kit shares: the vendor prefix that names its preferences, pasteboards and
// files, and the change notices its model posts.
#pragma once

#include <string>

namespace snx {

// Two labels of ours, standing where the snippet application's vendor would be.
inline constexpr const char* kVendorPrefix = "net.vorlin";

// "<prefix>.snippad": the preferences domain and the stem of the kit's file names.
inline std::string snippadIdentifier() {
    return std::string(kVendorPrefix) + ".snippad";
}

// Posted by groups and the store when an observed collection changes. The sender is the
// object; userInfo holds "key" (the collection's name) and "change" ("insert", "remove" or
// "replace").
inline constexpr const char* kSNXKeyDidChangeNotification = "SNXKeyDidChange";

// Posted with the snippet as sender when it stops being a formatted snippet.
inline constexpr const char* kSNXPreferencePaneUpdateSnippetContent =
    "SNXPreferencePaneUpdateSnippetContent";

}  // namespace snx
