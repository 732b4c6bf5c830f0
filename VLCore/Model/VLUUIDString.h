// Entry identifiers: a fresh UUID in upper-case hex without hyphens (32 characters). It is the
// base name of an entry's files.
#pragma once

#include <string>

std::string VLUUIDString();
