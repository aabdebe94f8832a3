// Reading and writing compiled formula code.
#include "formula/code.h"

#include <cstring>

#include "folio/formula.h"
#include "folio/os.h"
#include "folio/status.h"
#include "formula/value.h"

namespace folio::formula {

// Walks the chunks from the end of the header to the total length, checking each header before its
// payload is listed. On failure *chunks may hold the chunks read so far and *flags is left
// untouched, so callers must look at the status first.
STATUS ReadCode(const void *code, size_t available, std::vector<Chunk> *chunks, WORD *flags) {
    if (chunks)
        chunks->clear();
    if (!code || available < kCodeHeaderSize)
        return ERR_FORMULA_CORRUPT;
    const uint8_t *p = static_cast<const uint8_t *>(code);
    // The magic is checked before the length is believed.
    if (ReadWord(p) != kCodeMagic)
        return ERR_FORMULA_CORRUPT;
    const size_t total = ReadWord(p + 2);
    // The smallest valid code is 12 bytes: the 8-byte header and one chunk header with an empty
    // payload.
    if (total < kCodeHeaderSize + kChunkHeaderSize || total % 2 != 0 || total > available ||
        ReadWord(p + 6) != 0)
        return ERR_FORMULA_CORRUPT;
    size_t offset = kCodeHeaderSize;
    while (offset < total) {
        if (total - offset < kChunkHeaderSize)
            return ERR_FORMULA_CORRUPT;
        const WORD tag = ReadWord(p + offset);
        const size_t length = ReadWord(p + offset + 2);
        // Odd payloads carry one filler byte, so a length of 5 takes up 6 bytes, though the listed
        // view covers only 5.
        const size_t padded = length + (length & 1);
        // Room for the chunk header was checked above, so this subtraction cannot wrap around.
        if (padded > total - offset - kChunkHeaderSize)
            return ERR_FORMULA_CORRUPT;
        // A formula's text may hold NUL bytes (line breaks inside its texts).
        if (tag == kChunkSummaryName) {
            if (length == 0 || length > kMaxSummaryNameLength)
                return ERR_FORMULA_CORRUPT;
        } else if (tag != kChunkFormula) {
            return ERR_FORMULA_CORRUPT;
        }
        if (offset == kCodeHeaderSize && tag != kChunkFormula)
            return ERR_FORMULA_CORRUPT;
        if (chunks)
            chunks->push_back(
                {tag,
                 std::string_view(reinterpret_cast<const char *>(p + offset + kChunkHeaderSize), length)});
        offset += kChunkHeaderSize + padded;
    }
    if (flags)
        *flags = ReadWord(p + 4);
    return NOERROR;
}

STATUS BuildCode(const std::vector<Chunk> &chunks, WORD selectFlag, std::string *out) {
    size_t total = kCodeHeaderSize;
    size_t formulas = 0, names = 0;
    for (const Chunk &c : chunks) {
        // Must match the bytes appended below: a 3-byte payload counts 4 + 3 + 1 = 8.
        total += kChunkHeaderSize + c.payload.size() + (c.payload.size() & 1);
        (c.tag == kChunkFormula ? formulas : names) += 1;
    }
    // Checked before anything is written, so *out is unchanged on failure and the WORD casts below
    // lose nothing.
    if (total > kMaxCodeLength)
        return ERR_FORMULA_TOO_LONG;
    WORD flags = WORD(selectFlag & kFlagSelect);
    if (names)
        flags |= kFlagSummary;
    if (formulas > 1)
        flags |= kFlagMerged;
    out->clear();
    out->reserve(total);
    AppendWord(out, kCodeMagic);
    AppendWord(out, WORD(total));
    AppendWord(out, flags);
    AppendWord(out, 0);
    for (const Chunk &c : chunks) {
        AppendWord(out, c.tag);
        AppendWord(out, WORD(c.payload.size()));
        out->append(c.payload);
        if (c.payload.size() & 1)
            out->push_back('\0');
    }
    return NOERROR;
}

// The caller owns the new block. *handle is set only on success, so callers clear it beforehand.
STATUS NewBlock(const std::string &bytes, DHANDLE *handle) {
    DHANDLE h = NULLHANDLE;
    STATUS status = OSMemAlloc(0, DWORD(bytes.size()), &h);
    if (status != NOERROR)
        return status;
    void *p = OSLockObject(h);
    if (!p) {
        // The handle has not been passed on yet, so the block would leak if it were not freed
        // here.
        OSMemFree(h);
        return ERR_MEMORY;
    }
    if (!bytes.empty())
        std::memcpy(p, bytes.data(), bytes.size());
    OSUnlockObject(h);
    *handle = h;
    return NOERROR;
}

} // namespace folio::formula
