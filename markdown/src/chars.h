// Byte classes of the Markdown engine: ASCII only and independent of the C locale, so bytes
// of multi-byte UTF-8 characters are never letters, digits, blanks or punctuation.
#pragma once

#include <cstdint>

inline bool md_isdigit(uint8_t c) {
    return c >= '0' && c <= '9';
}
inline bool md_isalpha(uint8_t c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
inline bool md_isalnum(uint8_t c) {
    return md_isdigit(c) || md_isalpha(c);
}
// The C library's white space: space, tab, newline, vertical tab, form feed, carriage return.
inline bool md_isspace(uint8_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool md_ispunct(uint8_t c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}
inline uint8_t md_tolower(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}
// Blank within Markdown lines: only the space and the newline.
inline bool md_isblank(uint8_t c) {
    return c == ' ' || c == '\n';
}
