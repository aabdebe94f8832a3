// Cutting OMBCS text to a byte limit without splitting a character.
#include "core/textcut.h"

namespace folio {

namespace {

size_t SequenceLength(unsigned char lead) {
    if (lead == 0x01)
        return 2;
    if (lead >= 0x10 && lead <= 0x13)
        return 3;
    if (lead == 0x14)
        return 4;
    return 1;
}

// Bytes of the character that starts at text[at].
size_t CharacterLength(const char *text, size_t length, size_t at) {
    size_t n = SequenceLength(static_cast<unsigned char>(text[at]));
    if (n == 1 || at + n > length)
        return 1;
    for (size_t i = 1; i < n; ++i)
        if (static_cast<unsigned char>(text[at + i]) < 0x80)
            return 1;
    return n;
}

} // namespace

size_t CutAtCharacter(const char *text, size_t length, size_t max) {
    if (length <= max)
        return length;
    size_t at = 0;
    while (at < length) {
        size_t n = CharacterLength(text, length, at);
        if (at + n > max)
            break;
        at += n;
    }
    return at;
}

} // namespace folio
