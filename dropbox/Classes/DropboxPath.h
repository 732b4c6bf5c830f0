// Storage paths compared the way the service compares them: case-insensitive and
// independent of Unicode composition.
#pragma once

#include <string>
#include <string_view>

// "/" becomes ""; any other path is lower-cased, then composed (NFC). Slashes stay as given.
std::string normalizedDropboxPath(std::string_view path);
bool isEqualToDropboxPath(std::string_view path, std::string_view other);
