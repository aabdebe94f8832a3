// Zone codes and the machine's zone from the system time-zone database.
#include "time/zone.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "core/clock.h"
#include "time/calendar.h"

namespace folio {
namespace timezone {

namespace {

constexpr int32_t kMaxZoneHours = 14;
constexpr int32_t kHour = 3600;
constexpr int32_t kQuarter = 900;

int64_t NowSeconds() {
    return timecal::FloorDiv(ClockNowMicros(), 1000000);
}

bool AllLetters(const char *s) {
    if (s == nullptr || *s == '\0')
        return false;
    for (; *s != '\0'; ++s)
        if (!((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z')))
            return false;
    return true;
}

std::string OffsetName(int32_t east) {
    if (east == 0)
        return "UTC";
    int32_t a = east < 0 ? -east : east;
    char text[16];
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", east < 0 ? '-' : '+', a / kHour, (a % kHour) / 60);
    return text;
}

} // namespace

bool CodeToOffset(int32_t code, int32_t *eastSeconds) {
    if (code < -(kMaxZoneHours + 300) || code > kMaxZoneHours + 300)
        return false;
    int32_t a = code < 0 ? -code : code;
    int32_t hours = a % 100;
    int32_t quarters = a / 100;
    if (hours > kMaxZoneHours || quarters > 3)
        return false;
    int32_t west = hours * kHour + quarters * kQuarter;
    *eastSeconds = code < 0 ? west : -west;
    return true;
}

bool OffsetToCode(int32_t eastSeconds, int32_t *code) {
    if (eastSeconds % kQuarter != 0)
        return false;
    int32_t a = eastSeconds < 0 ? -eastSeconds : eastSeconds;
    int32_t hours = a / kHour;
    int32_t quarters = (a % kHour) / kQuarter;
    if (hours > kMaxZoneHours)
        return false;
    int32_t value = hours + 100 * quarters;
    *code = eastSeconds > 0 ? -value : value;
    return true;
}

BYTE CodeToByte(int32_t code, bool dst) {
    int32_t a = code < 0 ? -code : code;
    int32_t hours = a % 100;
    int32_t quarters = (a / 100) & 3;
    return static_cast<BYTE>((dst ? 0x80 : 0) | (code < 0 ? 0x40 : 0) | (quarters << 4) | (hours & 0x0F));
}

int32_t ByteToCode(BYTE zoneByte) {
    int32_t value = (zoneByte & 0x0F) + 100 * ((zoneByte >> 4) & 3);
    return (zoneByte & 0x40) != 0 ? -value : value;
}

void Refresh() {
    // tzset() reads the zone file on every call when TZ is unset, which made
    // every time stamp cost a file read. Re-read only when TZ has changed
    // since the last read (the value, or its being set at all).
    static std::mutex mutex;
    static bool read = false;
    static bool hadTZ = false;
    static std::string lastTZ;
    const char *tz = std::getenv("TZ");
    std::lock_guard<std::mutex> guard(mutex);
    if (read && hadTZ == (tz != nullptr) && (tz == nullptr || lastTZ == tz))
        return;
    tzset();
    read = true;
    hadTZ = tz != nullptr;
    lastTZ = tz != nullptr ? tz : "";
}

int32_t MachineOffsetAt(int64_t utc, bool *dst) {
    time_t t = static_cast<time_t>(utc);
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr) {
        if (dst != nullptr)
            *dst = false;
        return 0;
    }
    if (dst != nullptr)
        *dst = local.tm_isdst > 0;
    return static_cast<int32_t>(local.tm_gmtoff);
}

int32_t MachineStandardOffsetAt(int64_t utc) {
    bool dst = false;
    int32_t offset = MachineOffsetAt(utc, &dst);
    if (!dst)
        return offset;
    // Look for standard time about half a year and a quarter away.
    static const int64_t kDays[] = {182, -182, 91, -91, 273, -273};
    for (int64_t days : kDays) {
        bool otherDst = false;
        int32_t other = MachineOffsetAt(utc + days * timecal::kSecondsPerDay, &otherDst);
        if (!otherDst)
            return other;
    }
    return offset - kHour;
}

int32_t MachineCode() {
    int32_t standard = MachineStandardOffsetAt(NowSeconds());
    // Round to whole quarter hours (historic local mean times are not).
    int32_t quarters = (standard + (standard < 0 ? -kQuarter / 2 : kQuarter / 2)) / kQuarter;
    int32_t code = 0;
    return OffsetToCode(quarters * kQuarter, &code) ? code : 0;
}

bool MachineObservesDst() {
    int64_t now = NowSeconds();
    static const int64_t kDays[] = {0, 91, 182, 273};
    for (int64_t days : kDays) {
        bool dst = false;
        MachineOffsetAt(now + days * timecal::kSecondsPerDay, &dst);
        if (dst)
            return true;
    }
    return false;
}

Zone ZoneFor(int32_t code, bool dst) {
    Zone zone;
    zone.machine = code == MachineCode();
    zone.code = code;
    zone.dst = dst;
    return zone;
}

int32_t OffsetAt(const Zone &zone, int64_t utc, bool *dst) {
    if (zone.machine)
        return MachineOffsetAt(utc, dst);
    int32_t offset = 0;
    CodeToOffset(zone.code, &offset);
    if (dst != nullptr)
        *dst = zone.dst;
    return offset + (zone.dst ? kHour : 0);
}

int64_t LocalToUtc(const Zone &zone, int64_t local, bool *dst) {
    if (!zone.machine)
        return local - OffsetAt(zone, 0, dst);
    // The offsets a day before and a day after bracket at most one change.
    bool dstBefore = false, dstAfter = false;
    int32_t before = MachineOffsetAt(local - timecal::kSecondsPerDay, &dstBefore);
    int32_t after = MachineOffsetAt(local + timecal::kSecondsPerDay, &dstAfter);
    int64_t first = local - before;
    int64_t second = local - after;
    bool firstDst = false, secondDst = false;
    bool firstValid = MachineOffsetAt(first, &firstDst) == before;
    bool secondValid = MachineOffsetAt(second, &secondDst) == after;
    int64_t utc = first;
    if (firstValid && secondValid && first != second)
        utc = (secondDst == zone.dst && firstDst != zone.dst) ? second : first;
    else if (!firstValid && secondValid)
        utc = second;
    // Otherwise the first reading stands: the only one, or a gap read with
    // the offset before the change.
    if (dst != nullptr)
        MachineOffsetAt(utc, dst);
    return utc;
}

BYTE StampByte(const Zone &zone, int64_t utc) {
    bool dst = zone.dst;
    if (zone.machine)
        MachineOffsetAt(utc, &dst);
    return CodeToByte(zone.code, dst);
}

Zone ZoneOfByte(BYTE zoneByte) {
    return ZoneFor(ByteToCode(zoneByte), ByteDst(zoneByte));
}

std::string ZoneName(const Zone &zone, int64_t utc) {
    if (zone.machine) {
        time_t t = static_cast<time_t>(utc);
        struct tm local {};
        if (localtime_r(&t, &local) != nullptr && AllLetters(local.tm_zone)) {
            std::string name = local.tm_zone;
            std::string standard, daylight;
            MachineAbbreviations(&standard, &daylight);
            if (name == standard || name == daylight)
                return name;
        }
    }
    return OffsetName(OffsetAt(zone, utc, nullptr));
}

void MachineAbbreviations(std::string *standard, std::string *daylight) {
    *standard = tzname[0] != nullptr ? tzname[0] : "";
    *daylight = tzname[1] != nullptr ? tzname[1] : "";
}

} // namespace timezone
} // namespace folio
