// The desktop's sound effects read only WAV files: an AIFF (uncompressed, big-endian PCM) is
// rewritten as the WAV file of the same samples.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pf::ui {

// Whether the bytes start as an AIFF file.
bool isAIFF(std::string_view bytes);

// The WAV file holding the samples of an AIFF file, or nothing for a file this cannot read
// (compressed, truncated, or not 8/16/24/32-bit PCM).
std::optional<std::string> wavFromAIFF(std::string_view aiff);

}  // namespace pf::ui
