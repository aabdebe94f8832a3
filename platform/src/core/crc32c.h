// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78), the checksum every
// stored index row and every object-file extent carries. Every way of computing it gives the same values,
// so files move between machines; the fastest one the processor has is
// chosen once. No state: callable from any thread.
#ifndef FOLIO_CORE_CRC32C_H
#define FOLIO_CORE_CRC32C_H

#include <cstddef>
#include <cstdint>

#include "folio/global.h"

namespace folio {

// Continues the CRC register crc over n bytes (a checksum starts from
// 0xFFFFFFFF and ends inverted).
uint32_t Crc32cUpdate(uint32_t crc, const void *data, size_t n);

// The ways there are: a byte table (any processor); the crc32 instruction
// on one stream of 8-byte words; the instruction on three streams at once,
// joined by carry-less multiplication (long stretches only; shorter ones
// go one stream).
enum class Crc32cWay { kTable, kOneStream, kThreeStreams };

// Whether this processor has the instructions the way needs, and the
// update computed that way (the tests compare the ways; a way the
// processor lacks falls back to the table).
FOLIO_API bool Crc32cCan(Crc32cWay way);
FOLIO_API uint32_t Crc32cUpdateBy(Crc32cWay way, uint32_t crc, const void *data, size_t n);

} // namespace folio

#endif
