// The layout of compiled formula code.
//
//   header   WORD magic (kCodeMagic), WORD total length, WORD flags, WORD 0
//   chunks   WORD tag, WORD payload length, the payload, a zero byte when
//            the length is odd; chunks fill the total length exactly
//
// Every word is little-endian. Tag kChunkFormula holds a formula's canonical
// text (OMBCS, possibly empty), kChunkSummaryName a summary item name (1 to
// 255 bytes). The first chunk is always a formula. The flags describe the
// chunks (kFlag*) and are never trusted when code is read. The total length
// is even and at most 65,534 bytes; bytes after it are not part of the code.
// The functions keep no state; any thread may call them.
#ifndef FOLIO_FORMULA_CODE_H
#define FOLIO_FORMULA_CODE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "folio/global.h"

namespace folio::formula {

constexpr WORD kCodeMagic = 0xF07C;
constexpr size_t kCodeHeaderSize = 8;
constexpr size_t kChunkHeaderSize = 4;
constexpr size_t kMaxCodeLength = 0xFFFE;
constexpr size_t kMaxSummaryNameLength = 255;

constexpr WORD kChunkFormula = 1;
constexpr WORD kChunkSummaryName = 2;

constexpr WORD kFlagSelect = 0x0001;  // a formula holds SELECT
constexpr WORD kFlagSummary = 0x0002; // the code holds summary names
constexpr WORD kFlagMerged = 0x0004;  // the code holds more than one formula

struct Chunk {
    WORD tag;
    std::string_view payload;
};

// Checks the code at `code` against the `available` bytes the caller really
// holds there (a stored value's length, a memory block's size): the magic,
// the header's total length and every chunk's length are checked before
// anything they point to is read, and nothing beyond `available` is ever
// read. Lists the chunks (when asked), which point into the code; *flags
// (when given) receives the header's flags. ERR_FORMULA_CORRUPT when a check
// fails. Every reader of stored code goes through here.
STATUS ReadCode(const void *code, size_t available, std::vector<Chunk> *chunks, WORD *flags = nullptr);

// Only the check of ReadCode (the layout check of stored values uses it).
inline STATUS CheckCode(const void *code, size_t available) {
    return ReadCode(code, available, nullptr);
}

// Builds code from chunks into *out; ERR_FORMULA_TOO_LONG when it would
// exceed kMaxCodeLength. selectFlag is kFlagSelect when a formula chunk
// holds SELECT, else 0; the other flags are taken from the chunks.
STATUS BuildCode(const std::vector<Chunk> &chunks, WORD selectFlag, std::string *out);

// Copies bytes into a new memory block.
STATUS NewBlock(const std::string &bytes, DHANDLE *handle);

} // namespace folio::formula

#endif
