// Date-time texts: formatting by TFMT and the international settings, and
// parsing of the same texts and of ISO 8601.
#include <cstdio>
#include <string>

#include "folio/status.h"
#include "folio/time.h"
#include "time/intlsettings.h"
#include "time/scanner.h"
#include "time/stamp.h"
#include "time/textout.h"

namespace folio {
namespace timetext {

namespace {

using intl::DateOrder;
using intl::Settings;
using timecal::FloorDiv;
using timecal::FloorMod;
using timecal::kTicksPerDay;
using namespace timestamp;

// The local date of the platform clock in the machine's zone.
int64_t TodayJdn() {
    timezone::Zone machine = timezone::ZoneFor(timezone::MachineCode(), false);
    return InstantToLocal(NowInstant(), machine, nullptr).jdn;
}

int64_t CurrentYear() {
    return timecal::JdnToDate(TodayJdn()).year;
}

// ---- Formatting ---------------------------------------------------------

std::string Number(int64_t value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*lld", width, static_cast<long long>(value));
    return text;
}

std::string YearText(int64_t year, bool fourDigits) {
    return fourDigits ? Number(year, 4) : Number(FloorMod(year, 100), 2);
}

std::string DateText(const Settings &s, int code, int64_t jdn) {
    timecal::Date date = timecal::JdnToDate(jdn);
    const std::string &sep = s.dateSeparator;
    int width = s.LeadingZero() ? 2 : 1;
    std::string month = Number(date.month, width);
    std::string day = Number(date.day, width);
    bool four = code >= TFMT_DATE_FULL4;
    std::string year = YearText(date.year, four);
    if ((code == TFMT_DATE_CURRENT || code == TFMT_DATE_CURRENT4) && date.year == CurrentYear())
        code = TFMT_DATE_MONTH_DAY;
    switch (code) {
    case TFMT_DATE_MONTH_DAY:
        return s.order == DateOrder::DayMonthYear ? day + sep + month : month + sep + day;
    case TFMT_DATE_MONTH_YEAR:
    case TFMT_DATE_MONTH_YEAR4:
        return s.order == DateOrder::YearMonthDay ? year + sep + month : month + sep + year;
    default:
        switch (s.order) {
        case DateOrder::DayMonthYear:
            return day + sep + month + sep + year;
        case DateOrder::YearMonthDay:
            return year + sep + month + sep + day;
        default:
            return month + sep + day + sep + year;
        }
    }
}

std::string TimeText(const Settings &s, int code, int64_t ticks) {
    ClockParts parts = SplitTicks(ticks);
    int hour = parts.hour;
    std::string suffix;
    if (!s.Clock24()) {
        suffix = " " + (hour < 12 ? s.am : s.pm);
        hour = hour % 12 == 0 ? 12 : hour % 12;
    }
    const std::string &sep = s.timeSeparator;
    std::string text = Number(hour, s.LeadingZero() ? 2 : 1);
    if (code != TFMT_TIME_HOUR)
        text += sep + Number(parts.minute, 2);
    if (code == TFMT_TIME_FULL || code == TFMT_TIME_HUNDREDTHS)
        text += sep + Number(parts.second, 2);
    if (code == TFMT_TIME_HUNDREDTHS)
        text += s.decimal + Number(parts.hundredth, 2);
    return text + suffix;
}

bool FormatValid(const TFMT &f) {
    return f.Date <= TFMT_DATE_LAST && f.Time <= TFMT_TIME_LAST && f.Zone <= TFMT_ZONE_LAST &&
           f.Structure <= TFMT_SHOW_LAST;
}

STATUS Format(const Settings &s, const TFMT &f, const TIMEDATE &td, std::string *out) {
    out->clear();
    if (IsMinimum(td) || IsMaximum(td) || FullWild(td))
        return NOERROR;
    if (BadTicks(td))
        return ERR_TIME_RANGE;
    bool hasDate = !DateWild(td), hasTime = !TimeWild(td);
    int64_t jdn = 0, ticks = 0;
    std::string zoneName;
    if (!hasTime) {
        jdn = JdnOf(td);
    } else if (!hasDate) {
        ticks = TimeOnlyLocalTicks(td.Innards[0]);
    } else {
        timezone::Zone shown = timezone::ZoneFor(timezone::MachineCode(), false);
        timezone::Zone own = timezone::ZoneOfByte(ZoneByteOf(td));
        if (f.Zone == TFMT_ZONE_ALWAYS || (f.Zone == TFMT_ZONE_SOMETIMES && !own.machine)) {
            shown = own;
            zoneName = timezone::ZoneName(own, UnixSeconds(InstantOf(td)));
        }
        Local local = InstantToLocal(InstantOf(td), shown, nullptr);
        if (local.jdn < 0 || local.jdn > timecal::kMaxJdn)
            return ERR_TIME_RANGE;
        jdn = local.jdn;
        ticks = local.ticks;
    }

    bool wantDate = f.Structure != TFMT_SHOW_TIME;
    bool wantTime = f.Structure != TFMT_SHOW_DATE;
    int64_t today = TodayJdn();
    if (f.Structure == TFMT_SHOW_TIME_TODAY && hasDate && jdn == today)
        wantDate = false;
    // Show the part a stamp has when the format asks only for the other.
    if (!hasTime)
        wantDate = true, wantTime = false;
    if (!hasDate)
        wantDate = false, wantTime = true;

    std::string text;
    if (wantDate) {
        if (f.Structure == TFMT_SHOW_DATETIME_WORD && jdn >= today - 1 && jdn <= today + 1)
            text = jdn == today ? s.today : (jdn < today ? s.yesterday : s.tomorrow);
        else
            text = DateText(s, f.Date, jdn);
    }
    if (wantTime) {
        if (!text.empty())
            text += ' ';
        text += TimeText(s, f.Time, ticks);
        if (!zoneName.empty())
            text += ' ' + zoneName;
    }
    *out = text;
    return NOERROR;
}

const TFMT kDefaultFormat = {TFMT_DATE_FULL4, TFMT_TIME_FULL, TFMT_ZONE_NEVER, TFMT_SHOW_DATETIME};

// ---- Parsing ------------------------------------------------------------

struct Clock {
    int64_t ticks = 0;
};

// A zone named in the text.
struct ParsedZone {
    bool given = false;
    bool machine = false;  // one of the machine's abbreviations
    bool daylight = false; // the machine's daylight-saving abbreviation
    int32_t east = 0;      // fixed offset in seconds, when not the machine's
};

// "+05:30", "+0530", "+05", "-5"; after UTC/GMT or alone.
bool TakeOffset(Scanner *sc, int32_t *east) {
    char sign = sc->Peek();
    if (sign != '+' && sign != '-')
        return false;
    const char *start = sc->Position();
    sc->Take(sign);
    int64_t hours = 0, minutes = 0;
    int digits = 0;
    if (!sc->TakeNumber(&hours, &digits, 4)) {
        sc->Reset(start);
        return false;
    }
    if (digits == 4) {
        minutes = hours % 100;
        hours /= 100;
    } else if (digits > 2) {
        sc->Reset(start);
        return false;
    } else if (sc->Take(':')) {
        int minuteDigits = 0;
        if (!sc->TakeNumber(&minutes, &minuteDigits, 2) || minuteDigits != 2) {
            sc->Reset(start);
            return false;
        }
    }
    if (hours > 14 || minutes > 59) {
        sc->Reset(start);
        return false;
    }
    int32_t value = static_cast<int32_t>(hours * 3600 + minutes * 60);
    *east = sign == '-' ? -value : value;
    return true;
}

bool TakeZone(Scanner *sc, ParsedZone *zone) {
    std::string standard, daylight;
    timezone::MachineAbbreviations(&standard, &daylight);
    int32_t east = 0;
    if (sc->TakeWord("UTC") || sc->TakeWord("GMT") || sc->TakeWord("Z")) {
        zone->given = true;
        zone->east = TakeOffset(sc, &east) ? east : 0;
        return true;
    }
    if (TakeOffset(sc, &east)) {
        zone->given = true;
        zone->east = east;
        return true;
    }
    // The machine's own abbreviations; the daylight one first when the
    // standard one is a prefix of it.
    if (!daylight.empty() && daylight != standard && sc->TakeWord(daylight)) {
        zone->given = zone->machine = zone->daylight = true;
        return true;
    }
    if (!standard.empty() && sc->TakeWord(standard)) {
        zone->given = zone->machine = true;
        return true;
    }
    return false;
}

// A two-digit year is taken within 50 years of the current one.
int64_t FullYear(int64_t year, int digits) {
    if (digits > 2)
        return year;
    int64_t base = CurrentYear() - 50;
    return base + FloorMod(year - base, 100);
}

bool DateJdn(int64_t year, int64_t month, int64_t day, int64_t *jdn) {
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    timecal::Date date{year, static_cast<int>(month), static_cast<int>(day)};
    return timecal::DateToJdn(date, jdn) && *jdn <= timecal::kMaxJdn;
}

struct Part {
    int64_t value;
    int digits;
};

// Two numbers: month and day, or month and year (the forms the date formats
// write). A number of three or more digits is a year; otherwise the numbers
// are read as month and day in the settings' order, and as month and year
// only when that reading has a month above 12 or a day above 31.
bool TwoPartDate(const Settings &s, Part a, Part b, int64_t *jdn) {
    auto monthYear = [&](Part m, Part y) { return DateJdn(FullYear(y.value, y.digits), m.value, 1, jdn); };
    auto monthDay = [&](Part m, Part d, Part yearSide, Part monthSide) {
        if (DateJdn(CurrentYear(), m.value, d.value, jdn))
            return true;
        return (m.value > 12 || d.value > 31) && monthYear(monthSide, yearSide);
    };
    switch (s.order) {
    case DateOrder::YearMonthDay:
        return a.digits >= 3 ? monthYear(b, a) : monthDay(a, b, a, b);
    case DateOrder::DayMonthYear:
        return b.digits >= 3 ? monthYear(a, b) : monthDay(b, a, b, a);
    default:
        return b.digits >= 3 ? monthYear(a, b) : monthDay(a, b, b, a);
    }
}

bool ThreePartDate(const Settings &s, Part a, Part b, Part c, int64_t *jdn) {
    switch (s.order) {
    case DateOrder::YearMonthDay:
        return DateJdn(FullYear(a.value, a.digits), b.value, c.value, jdn);
    case DateOrder::DayMonthYear:
        return DateJdn(FullYear(c.value, c.digits), b.value, a.value, jdn);
    default:
        return DateJdn(FullYear(c.value, c.digits), a.value, b.value, jdn);
    }
}

// A date in the settings' form, or a day word. False (scanner unmoved) when
// the text does not start with one.
bool TakeDate(const Settings &s, Scanner *sc, int64_t *jdn) {
    const char *start = sc->Position();
    if (sc->TakeWord(s.today) || sc->TakeWord("Today")) {
        *jdn = TodayJdn();
        return true;
    }
    if (sc->TakeWord(s.yesterday) || sc->TakeWord("Yesterday")) {
        *jdn = TodayJdn() - 1;
        return true;
    }
    if (sc->TakeWord(s.tomorrow) || sc->TakeWord("Tomorrow")) {
        *jdn = TodayJdn() + 1;
        return true;
    }
    Part parts[3];
    int count = 0;
    const char *afterNumber = start;
    while (count < 3 && sc->TakeNumber(&parts[count].value, &parts[count].digits)) {
        ++count;
        afterNumber = sc->Position();
        if (count == 3 || !sc->TakeText(s.dateSeparator))
            break;
    }
    // A separator with no number after it is not part of the date.
    sc->Reset(afterNumber);
    bool ok = (count == 2 && TwoPartDate(s, parts[0], parts[1], jdn)) ||
              (count == 3 && ThreePartDate(s, parts[0], parts[1], parts[2], jdn));
    if (!ok)
        sc->Reset(start);
    return ok;
}

// The fraction after a decimal point, as hundredths (further digits are cut).
bool TakeHundredths(Scanner *sc, int64_t *hundredths) {
    int digits = 0;
    int64_t value = 0;
    *hundredths = 0;
    while (IsDigit(sc->Peek()) && !sc->AtEnd()) {
        if (digits < 2)
            value = value * 10 + (sc->Peek() - '0');
        ++digits;
        sc->Take(sc->Peek());
    }
    if (digits == 0)
        return false;
    *hundredths = digits == 1 ? value * 10 : value;
    return true;
}

// A time of day: hour, minutes, seconds and a fraction, then AM/PM.
bool TakeTime(const Settings &s, Scanner *sc, Clock *clock) {
    const char *start = sc->Position();
    int64_t hour = 0, minute = 0, second = 0, hundredths = 0;
    int digits = 0;
    if (!sc->TakeNumber(&hour, &digits, 2))
        return false;
    if (sc->TakeText(s.timeSeparator)) {
        if (!sc->TakeNumber(&minute, &digits, 2) || digits != 2) {
            sc->Reset(start);
            return false;
        }
        if (sc->TakeText(s.timeSeparator)) {
            if (!sc->TakeNumber(&second, &digits, 2) || digits != 2) {
                sc->Reset(start);
                return false;
            }
            const char *fraction = sc->Position();
            if ((sc->TakeText(s.decimal) || sc->Take('.') || sc->Take(',')) &&
                !TakeHundredths(sc, &hundredths))
                sc->Reset(fraction);
        }
    }
    const char *beforeMarker = sc->Position();
    sc->SkipBlanks();
    bool am = sc->TakeWord(s.am) || sc->TakeWord("AM");
    bool pm = !am && (sc->TakeWord(s.pm) || sc->TakeWord("PM"));
    if (am || pm) {
        if (hour < 1 || hour > 12) {
            sc->Reset(start);
            return false;
        }
        hour = hour % 12 + (pm ? 12 : 0);
    } else {
        sc->Reset(beforeMarker);
    }
    if (hour > 23 || minute > 59 || second > 59) {
        sc->Reset(start);
        return false;
    }
    clock->ticks = ClockTicks(hour, minute, second, hundredths);
    return true;
}

// ISO 8601: 2026-12-31, 2026-12-31T10:30:00.25+05:30 (a blank may stand for
// the T).
bool TakeIsoDate(Scanner *sc, int64_t *jdn) {
    const char *start = sc->Position();
    int64_t year = 0, month = 0, day = 0;
    int yearDigits = 0, monthDigits = 0, dayDigits = 0;
    if (sc->TakeNumber(&year, &yearDigits, 6) && yearDigits >= 4 && sc->Take('-') &&
        sc->TakeNumber(&month, &monthDigits, 2) && monthDigits == 2 && sc->Take('-') &&
        sc->TakeNumber(&day, &dayDigits, 2) && dayDigits == 2 && DateJdn(year, month, day, jdn))
        return true;
    sc->Reset(start);
    return false;
}

bool TakeIsoTime(Scanner *sc, Clock *clock) {
    const char *start = sc->Position();
    int64_t hour = 0, minute = 0, second = 0, hundredths = 0;
    int digits = 0;
    bool ok = sc->TakeNumber(&hour, &digits, 2) && digits == 2 && sc->Take(':') &&
              sc->TakeNumber(&minute, &digits, 2) && digits == 2;
    if (ok && sc->Take(':')) {
        ok = sc->TakeNumber(&second, &digits, 2) && digits == 2;
        if (ok && (sc->Take('.') || sc->Take(',')))
            ok = TakeHundredths(sc, &hundredths);
    }
    // 24:00 is not taken; the next day's 00:00 says the same.
    if (!ok || hour > 23 || minute > 59 || second > 59) {
        sc->Reset(start);
        return false;
    }
    clock->ticks = ClockTicks(hour, minute, second, hundredths);
    return true;
}

// The zone byte of a stamp read with an explicit offset: the machine's zone
// when the offset is the machine's then, else the zone of that offset.
bool ByteForOffset(int32_t east, int64_t instant, BYTE *zoneByte) {
    timezone::Zone machine = timezone::ZoneFor(timezone::MachineCode(), false);
    int64_t utc = UnixSeconds(instant);
    if (timezone::MachineOffsetAt(utc, nullptr) == east) {
        *zoneByte = timezone::StampByte(machine, utc);
        return true;
    }
    int32_t code = 0;
    if (!timezone::OffsetToCode(east, &code))
        return false;
    *zoneByte = timezone::CodeToByte(code, false);
    return true;
}

STATUS Build(bool hasDate, int64_t jdn, bool hasTime, const Clock &clock, const ParsedZone &zone,
             TIMEDATE *td) {
    timezone::Zone machine = timezone::ZoneFor(timezone::MachineCode(), false);
    if (hasDate && !hasTime) {
        // A date-only stamp keeps the zone the machine has at noon that day.
        Local noon{jdn, kTicksPerDay / 2};
        int64_t instant = LocalToInstant(noon, machine, nullptr);
        td->Innards[0] = TIMEDATE_WILDCARD;
        td->Innards[1] = static_cast<DWORD>(jdn) |
                         (static_cast<DWORD>(timezone::StampByte(machine, UnixSeconds(instant))) << 24);
        return NOERROR;
    }
    if (!hasDate) {
        int64_t offset = TimeOnlyOffsetTicks();
        if (zone.given && !zone.machine)
            offset = static_cast<int64_t>(zone.east) * 100;
        else if (zone.machine && zone.daylight)
            offset += 360000;
        td->Innards[0] = static_cast<DWORD>(FloorMod(clock.ticks - offset, kTicksPerDay));
        td->Innards[1] = TIMEDATE_WILDCARD;
        return NOERROR;
    }
    Local local{jdn, clock.ticks};
    if (zone.given && !zone.machine) {
        int64_t instant = jdn * kTicksPerDay + clock.ticks - static_cast<int64_t>(zone.east) * 100;
        BYTE zoneByte = 0;
        if (!ByteForOffset(zone.east, instant, &zoneByte))
            return ERR_TIME_TEXT;
        return MakeStamp(instant, zoneByte, td) ? NOERROR : ERR_TIME_RANGE;
    }
    // Without a zone a local time that occurs twice is read as the earlier.
    timezone::Zone hinted = machine;
    hinted.dst = zone.given ? zone.daylight : true;
    int64_t instant = LocalToInstant(local, hinted, nullptr);
    return RestampInZone(instant, machine, td) ? NOERROR : ERR_TIME_RANGE;
}

STATUS Parse(const Settings &s, Scanner *sc, TIMEDATE *td) {
    sc->SkipBlanks();
    bool hasDate = false, hasTime = false;
    int64_t jdn = 0;
    Clock clock;
    ParsedZone zone;
    if (TakeIsoDate(sc, &jdn)) {
        hasDate = true;
        const char *afterDate = sc->Position();
        if ((sc->Take('T') || sc->Take('t') || sc->Take(' ')) && TakeIsoTime(sc, &clock)) {
            hasTime = true;
            TakeZone(sc, &zone);
        } else {
            sc->Reset(afterDate);
        }
    } else {
        hasDate = TakeDate(s, sc, &jdn);
        const char *afterDate = sc->Position();
        sc->SkipBlanks();
        hasTime = TakeTime(s, sc, &clock);
        if (hasTime) {
            const char *beforeZone = sc->Position();
            sc->SkipBlanks();
            if (!TakeZone(sc, &zone))
                sc->Reset(beforeZone);
        } else {
            sc->Reset(afterDate);
        }
    }
    if (!hasDate && !hasTime)
        return ERR_TIME_TEXT;
    sc->SkipBlanks();
    if (!sc->AtEnd())
        return ERR_TIME_TEXT;
    return Build(hasDate, jdn, hasTime, clock, zone, td);
}

} // namespace

} // namespace timetext
} // namespace folio

using folio::intl::Settings;

STATUS ConvertTextToTIMEDATE(const INTLFORMAT *intl, const TFMT *fmt, char **text, WORD maxLen,
                             TIMEDATE *td) {
    if (text == nullptr || *text == nullptr || td == nullptr)
        return ERR_BAD_PARAMETER;
    try {
        folio::timezone::Refresh();
        Settings settings = folio::intl::Load(intl);
        const char *start = *text;
        const char *end = start;
        while (end < start + maxLen && *end != '\0')
            ++end;
        folio::Scanner scanner(start, end);
        TIMEDATE result;
        STATUS status = folio::timetext::Parse(settings, &scanner, &result);
        if (status != NOERROR)
            return status;
        *text += scanner.Position() - start;
        *td = result;
        return NOERROR;
    } catch (...) {
        return ERR_MEMORY;
    }
}

STATUS ConvertTIMEDATEToText(const INTLFORMAT *intl, const TFMT *fmt, const TIMEDATE *td, char *buf,
                             WORD bufLen, WORD *len) {
    if (td == nullptr || buf == nullptr)
        return ERR_BAD_PARAMETER;
    try {
        const TFMT &format = fmt != nullptr ? *fmt : folio::timetext::kDefaultFormat;
        if (!folio::timetext::FormatValid(format))
            return ERR_TIME_FORMAT;
        folio::timezone::Refresh();
        std::string text;
        STATUS status = folio::timetext::Format(folio::intl::Load(intl), format, *td, &text);
        if (status != NOERROR)
            return status;
        return folio::WriteText(text, buf, bufLen, len);
    } catch (...) {
        return ERR_MEMORY;
    }
}

STATUS ConvertTIMEDATEPAIRToText(const INTLFORMAT *intl, const TFMT *fmt, const TIMEDATE_PAIR *pair,
                                 char *buf, WORD bufLen, WORD *len) {
    if (pair == nullptr || buf == nullptr)
        return ERR_BAD_PARAMETER;
    try {
        const TFMT &format = fmt != nullptr ? *fmt : folio::timetext::kDefaultFormat;
        if (!folio::timetext::FormatValid(format))
            return ERR_TIME_FORMAT;
        folio::timezone::Refresh();
        Settings settings = folio::intl::Load(intl);
        std::string lower, upper;
        STATUS status = folio::timetext::Format(settings, format, pair->Lower, &lower);
        if (status == NOERROR)
            status = folio::timetext::Format(settings, format, pair->Upper, &upper);
        if (status != NOERROR)
            return status;
        return folio::WriteText(lower + " - " + upper, buf, bufLen, len);
    } catch (...) {
        return ERR_MEMORY;
    }
}
