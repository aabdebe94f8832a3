// Time zones: zone codes, zone bytes, the machine's zone from the system
// time-zone database, and conversions between local wall-clock time and UTC.
//
// Instants are Unix seconds (UTC, 64-bit). "Local seconds" are the wall-clock
// reading in a zone counted as if it were UTC, so local = utc + offset.
// Functions that read the machine's zone re-read it first when the TZ
// environment variable has changed, so that a change of TZ is seen; they are safe from any thread as
// long as no thread changes TZ at the same time.
#ifndef FOLIO_TIME_ZONE_H
#define FOLIO_TIME_ZONE_H

#include <cstdint>
#include <string>

#include "folio/global.h"

namespace folio {
namespace timezone {

// A zone as the conversions use it. The machine's zone follows the
// time-zone database; any other zone has a fixed offset (its standard offset
// plus an hour when dst is set).
struct Zone {
    bool machine = true;
    int32_t code = 0; // zone code (hours west + 100 x quarters, signed)
    bool dst = false; // fixed zone: daylight saving in effect; machine zone:
                      // the reading preferred for a local time that occurs twice
};

// The offset east of Greenwich in seconds of a zone code's standard time;
// false for a code that is not a zone (hours above 14, quarters above 3).
bool CodeToOffset(int32_t code, int32_t *eastSeconds);
// The zone code of a standard offset east of Greenwich; false unless the
// offset is whole quarter hours within 14:45.
bool OffsetToCode(int32_t eastSeconds, int32_t *code);
// The zone byte of a date word, and back.
BYTE CodeToByte(int32_t code, bool dst);
int32_t ByteToCode(BYTE zoneByte);
inline bool ByteDst(BYTE zoneByte) {
    return (zoneByte & 0x80) != 0;
}

// Refreshes the C library's view of TZ. Every public entry point that uses
// the machine's zone calls it once.
void Refresh();
// The machine's offset east in seconds at an instant, and whether daylight
// saving is in effect then.
int32_t MachineOffsetAt(int64_t utc, bool *dst);
// The machine's standard offset at an instant (its offset without daylight
// saving).
int32_t MachineStandardOffsetAt(int64_t utc);
// The machine's zone code now (platform clock), from its standard offset
// rounded to whole quarter hours.
int32_t MachineCode();
// Whether the machine's zone observes daylight saving around now.
bool MachineObservesDst();
// The machine zone as a Zone, or a fixed zone for any other code.
Zone ZoneFor(int32_t code, bool dst);

// The offset east in seconds of the zone at an instant; *dst (may be null)
// tells whether daylight saving is in effect.
int32_t OffsetAt(const Zone &zone, int64_t utc, bool *dst);
// The instant of a local reading. A reading that occurs twice takes the one
// whose daylight saving matches zone.dst; a reading in the gap of a change is
// read with the offset in effect before the change (it moves forward).
int64_t LocalToUtc(const Zone &zone, int64_t local, bool *dst);
// The zone byte a stamp made in this zone at this instant carries.
BYTE StampByte(const Zone &zone, int64_t utc);
// The zone of a stamp's zone byte.
Zone ZoneOfByte(BYTE zoneByte);

// The text naming the zone at an instant: the machine's abbreviation (as the
// time-zone database gives it, when it is one of the two the machine uses),
// "UTC", or the offset in effect as "UTC+05:30".
std::string ZoneName(const Zone &zone, int64_t utc);
// The machine's two abbreviations (standard, daylight saving).
void MachineAbbreviations(std::string *standard, std::string *daylight);

} // namespace timezone
} // namespace folio

#endif
