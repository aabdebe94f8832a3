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

// Checks the code at `code` (magic, length, every chunk) and lists its
// chunks, which point into it; *flags (when given) receives the header's
// flags. `available` is how many bytes may be read at `code` when the caller
// knows it (a memory block's size). ERR_FORMULA_CORRUPT when a check fails.
STATUS ReadCode(const void *code, std::vector<Chunk> *chunks, WORD *flags = nullptr,
                size_t available = SIZE_MAX);

// Builds code from chunks into *out; ERR_FORMULA_TOO_LONG when it would
// exceed kMaxCodeLength. selectFlag is kFlagSelect when a formula chunk
// holds SELECT, else 0; the other flags are taken from the chunks.
STATUS BuildCode(const std::vector<Chunk> &chunks, WORD selectFlag, std::string *out);

// Copies bytes into a new memory block.
STATUS NewBlock(const std::string &bytes, DHANDLE *handle);

} // namespace folio::formula

#endif
