// Strict UTF-8 checks for JSON text: no overlong forms, no encoded surrogates, nothing past
// U+10FFFF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

bool DBJsonIsValidUTF8(std::string_view text);

// Appends `codePoint` (at most U+10FFFF, not a surrogate) as UTF-8.
void DBJsonAppendUTF8(std::string& out, uint32_t codePoint);
