/* Shared internals of the character-set layer: the descriptor, the reading
 * of byte limits, and OMBCS text as UTF-16 for ICU. No state of its own
 * beyond the one constant descriptor; any thread.
 */
#ifndef FOLIO_NLS_INTERNAL_H
#define FOLIO_NLS_INTERNAL_H

#include "folio/nls.h"

#include <unicode/ucol.h>
#include <unicode/utypes.h>

#include <cstddef>
#include <cstdint>
#include <vector>

/* The one OMBCS descriptor; only its address is compared. */
struct NLS_INFO {
    uint32_t signature;
};

namespace folio::nls {

/* A descriptor argument is valid when it is null or the one descriptor. */
bool IsValidInfo(const NLS_INFO *info);

/* Number of bytes a byte limit covers at p: up to the first NUL (at most
 * 65535 bytes) for NLS_NULLTERM, else the limit itself. */
size_t LimitedLength(const char *p, WORD byteLimit);

/* OMBCS text as UTF-16 for ICU. offsets[i] is the byte offset (from the
 * start of the OMBCS text) of the character that unit i belongs to;
 * offsets[units.size()] is the text's byte length. */
struct Utf16Text {
    std::vector<UChar> units;
    std::vector<uint32_t> offsets;
};

/* Converts length OMBCS bytes; offsets are filled only when wanted. */
void OmbcsToUtf16(const uint8_t *text, size_t length, Utf16Text *out, bool wantOffsets);

/* The calling thread's root collator for the IntlTextCompare flag bits
 * (0x0001 accents count, 0x0002 case counts), or null when ICU cannot give
 * one. Owned by the thread; never closed by the caller. */
UCollator *ThreadCollator(DWORD flags);

} // namespace folio::nls

#endif
