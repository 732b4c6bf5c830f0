// Escaping of text for HTML: one routine for text and attribute values, one for link targets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "markdown/src/buffer.h"

// Appends `src` with the double quote, "&", "'", "<" and ">" replaced by entities; with
// `secure` also "/" (as "&#47;").
void escape_html(buf* ob, const uint8_t* src, size_t size, bool secure = false);

// Appends a link target for an href or src attribute: URL-safe bytes are copied, "&" and "'"
// become entities and every other byte becomes "%" and two upper-case hexadecimal digits.
void escape_href(buf* ob, const uint8_t* src, size_t size);
