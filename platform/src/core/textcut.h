// Cutting OMBCS text to a byte limit without splitting a character.
#ifndef FOLIO_CORE_TEXTCUT_H
#define FOLIO_CORE_TEXTCUT_H

#include <cstddef>

namespace folio {

// The longest prefix of text[0..length) that is at most max bytes and ends
// on an OMBCS character boundary. A lead byte 0x01 starts a 2-byte
// character, 0x10-0x13 a 3-byte one and 0x14 a 4-byte one, each followed by
// bytes of 0x80 and above; any other byte, or a lead byte without its
// following bytes, is a character of its own.
size_t CutAtCharacter(const char *text, size_t length, size_t max);

} // namespace folio

#endif
