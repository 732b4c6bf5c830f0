// Inline parsing: the span-level constructs of a paragraph, header, list item, table cell or
// link text, reported to the span callbacks.
#pragma once

#include <cstdint>

#include "markdown/src/markdown.h"

// Fills the 256-entry table of active characters for the callbacks and extensions present.
void fill_active_chars(uint8_t* active_char, const sd_callbacks& cb, unsigned int extensions);
