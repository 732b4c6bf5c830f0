// Automatic links: the finders for bare URLs, e-mail addresses and "www." names that the
// inline parser calls, and the safety test for link targets that the HTML renderer uses too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "markdown/src/buffer.h"

// True when `link` begins (in any letter case) with "/", "http://", "https://", "ftp://" or
// "mailto:" and a letter or digit follows that prefix.
bool autolink_is_safe(const uint8_t* link, size_t size);

// The finders get the text from the active character (":" for URLs, "@" for e-mail addresses,
// "w" for "www." names) to the end of the span, and may look back at most `max_rewind` bytes
// before it. On success they append the link to `link`, store in `rewind` how many bytes
// before the active character belong to it, and return the link's length from the active
// character; 0 means no link.
size_t autolink_url(size_t* rewind, buf* link, const uint8_t* data, size_t max_rewind, size_t size);
size_t autolink_email(size_t* rewind, buf* link, const uint8_t* data, size_t max_rewind,
                      size_t size);
// For "www." names `offset` is the number of bytes before "w" in the span (the byte before,
// when there is one, must be punctuation or white space).
size_t autolink_www(size_t* rewind, buf* link, const uint8_t* data, size_t offset, size_t size);
