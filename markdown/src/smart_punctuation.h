// Smart punctuation: rewrites rendered HTML so that typewriter quotes, dashes, ellipses,
// (c)/(r)/(tm) and the fractions 1/2, 1/4, 3/4 become typographic entities. Tags are copied
// unchanged, and so is the content of pre, code, var, samp, kbd, math, script and style.
#pragma once

#include <cstddef>
#include <cstdint>

#include "markdown/src/buffer.h"

// Appends the converted `text` to `ob`; nothing happens for a null text.
void smart_punctuation(buf* ob, const uint8_t* text, size_t size);
