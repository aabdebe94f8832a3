/* Date-times, number texts and international settings.
 *
 * A TIMEDATE (global.h) is one instant: word 0 holds hundredths of a second
 * since midnight UTC (0 to 8,639,999), word 1 the Julian Day Number of the
 * UTC date in its low 24 bits and, in its high 8 bits, the zone the stamp was
 * made in (bit 7 daylight saving in effect, bit 6 east of Greenwich, bits 4-5
 * extra quarter hours, bits 0-3 whole hours). 0xFFFFFFFF in a word makes that
 * part a wildcard: a date-only stamp (time word wild) names a calendar date
 * with no zone shift; a time-only stamp (date word wild) holds a time of day
 * converted with the machine's standard zone both ways.
 *
 * Calendar: Julian up to 2 September 1752, Gregorian from 14 September 1752
 * (the days between do not exist). Zones and daylight-saving rules of the
 * machine come from the system time-zone database (the TZ environment).
 *
 * Texts in and out are OMBCS. Every function may be called from any thread;
 * none keeps state between calls except the clock (core) and the system's
 * time-zone data.
 */
#ifndef FOLIO_TIME_H
#define FOLIO_TIME_H

#include "folio/global.h"

FOLIO_EXTERN_C_BEGIN

#pragma pack(push, 1)

/* ---- Time stamps ---------------------------------------------------- */

#define TIMEDATE_WILDCARD 0xFFFFFFFFu   /* a wildcard date or time word */
#define TIMEDATE_MAX_DATE 0x00FFFFFFu   /* date word of the maximum stamp */
#define TIMEDATE_JDN_MASK 0x00FFFFFFu   /* Julian Day Number bits of a date word */
#define TIMEDATE_TICKS_PER_DAY 8640000u /* hundredths of a second in a day */

/* Codes of TimeConstant. */
#define TIMEDATE_MINIMUM 0        /* {0, 0} */
#define TIMEDATE_MAXIMUM 1        /* {0, 0x00FFFFFF} */
#define TIMEDATE_WILDCARD_STAMP 2 /* {0xFFFFFFFF, 0xFFFFFFFF}: any date, all day; no limit */

/* Zone byte (high 8 bits of the date word). */
#define TZBYTE_DST 0x80      /* daylight saving was in effect */
#define TZBYTE_EAST 0x40     /* east of Greenwich */
#define TZBYTE_QUARTERS 0x30 /* extra quarter hours, shifted left by 4 */
#define TZBYTE_HOURS 0x0F    /* whole hours */

/* Zone codes (TIME.zone, INTLFORMAT.TimeZone): the standard offset west of
 * Greenwich in whole hours plus 100 x the extra quarter hours, the offset's
 * sign on both: UTC-5 is 5, UTC+1 is -1, UTC+5:30 is -205, UTC-3:30 is 203.
 * Whole hours 0 to 14, quarters 0 to 3. */

/* A date-time broken down into local fields. GM is the instant the fields
 * describe. dst is 1 when daylight saving is in effect. For the machine's own
 * zone (zone equal to OSCurrentTimeZone's) the time-zone database decides the
 * offset and dst only chooses between the two readings of a local time that
 * occurs twice (or falls in the gap) at a change; for any other zone the
 * offset is fixed: the zone's standard offset, plus one hour when dst is 1. */
typedef struct TIME {
    int32_t year;      /* e.g. 2026; years up to 1752 are Julian */
    int32_t month;     /* 1 to 12 */
    int32_t day;       /* 1 to 31 */
    int32_t weekday;   /* 1 Sunday to 7 Saturday (output only) */
    int32_t hour;      /* 0 to 23 */
    int32_t minute;    /* 0 to 59 */
    int32_t second;    /* 0 to 59 */
    int32_t hundredth; /* 0 to 99 */
    int32_t dst;       /* daylight saving in effect, 0 or 1 */
    int32_t zone;      /* zone code, see above */
    TIMEDATE GM;
} TIME;

/* ---- Date-time display formats (TFMT) ------------------------------- */

/* Date part. "Year shown when not this year" compares with the local
 * current year. */
#define TFMT_DATE_FULL 0        /* 12/31/26: month, day, two-digit year */
#define TFMT_DATE_CURRENT 1     /* 12/31 this year, else 12/31/26 */
#define TFMT_DATE_MONTH_DAY 2   /* 12/31 */
#define TFMT_DATE_MONTH_YEAR 3  /* 12/26: month, two-digit year */
#define TFMT_DATE_FULL4 4       /* 12/31/2026 */
#define TFMT_DATE_CURRENT4 5    /* 12/31 this year, else 12/31/2026 */
#define TFMT_DATE_MONTH_YEAR4 6 /* 12/2026 */
#define TFMT_DATE_LAST 6

/* Time part. */
#define TFMT_TIME_FULL 0        /* 10:30:00 AM */
#define TFMT_TIME_HOUR_MINUTE 1 /* 10:30 AM */
#define TFMT_TIME_HOUR 2        /* 10 AM */
#define TFMT_TIME_HUNDREDTHS 3  /* 10:30:00.25 AM */
#define TFMT_TIME_LAST 3

/* Zone display. */
#define TFMT_ZONE_NEVER 0     /* local time of the machine, no zone */
#define TFMT_ZONE_SOMETIMES 1 /* as NEVER when the stamp was made in the machine's zone, else as ALWAYS */
#define TFMT_ZONE_ALWAYS 2    /* time in the stamp's own zone, followed by the zone */
#define TFMT_ZONE_LAST 2

/* Which parts are shown (structure). */
#define TFMT_SHOW_DATE 0          /* date only */
#define TFMT_SHOW_TIME 1          /* time only */
#define TFMT_SHOW_DATETIME 2      /* date and time */
#define TFMT_SHOW_DATETIME_WORD 3 /* date and time; "Today"/"Yesterday"/"Tomorrow" for those dates */
#define TFMT_SHOW_TIME_TODAY 4    /* time only for today's date, else date and time */
#define TFMT_SHOW_LAST 4

typedef struct TFMT {
    BYTE Date;      /* TFMT_DATE_* */
    BYTE Time;      /* TFMT_TIME_* */
    BYTE Zone;      /* TFMT_ZONE_* */
    BYTE Structure; /* TFMT_SHOW_* */
} TFMT;

/* ---- Number formats (NFMT) ------------------------------------------ */

#define NFMT_GENERAL 0    /* up to Digits decimals, trailing zeros dropped */
#define NFMT_FIXED 1      /* exactly Digits decimals */
#define NFMT_SCIENTIFIC 2 /* 1.23E+04 with Digits decimals */
#define NFMT_CURRENCY 3   /* currency symbol and separators of the settings, Digits decimals */

#define NATTR_PUNCTUATED 0x01  /* thousands separators */
#define NATTR_PARENTHESES 0x02 /* negative numbers in parentheses */
#define NATTR_PERCENT 0x04     /* x 100 followed by "%" (general and fixed) */
#define NATTR_VARYING 0x08     /* trailing zeros of the decimals dropped */

#define NFMT_MAX_DIGITS 15 /* more digits are taken as 15 */

typedef struct NFMT {
    BYTE Digits;     /* number of decimals (significant decimals in general) */
    BYTE Format;     /* NFMT_* */
    BYTE Attributes; /* NATTR_* */
    BYTE Unused;
} NFMT;

/* ---- International settings (INTLFORMAT) ----------------------------- */

#define INTL_CURRENCY_AFTER 0x0001 /* currency symbol after the amount */
#define INTL_CURRENCY_SPACE 0x0002 /* a space between symbol and amount */
#define INTL_LEADING_ZERO 0x0004   /* 0.5 rather than .5; 01/05 and 09:05 rather than 1/5 and 9:05 */
#define INTL_24_HOUR 0x0008        /* 24-hour clock, no AM/PM */
#define INTL_DST_OBSERVED 0x0010   /* the zone observes daylight saving */
#define INTL_DATE_MDY 0x0020       /* month/day/year */
#define INTL_DATE_DMY 0x0040       /* day/month/year */
#define INTL_DATE_YMD 0x0080       /* year/month/day */
#define INTL_DATE_ORDER (INTL_DATE_MDY | INTL_DATE_DMY | INTL_DATE_YMD)

#define INTL_SHORT_STRING 5 /* field width of AM, PM and the separators: 4 bytes and a NUL */
#define INTL_WORD_STRING 32 /* field width of yesterday, today and tomorrow */

/* The international settings record: exactly 140 bytes. Texts are OMBCS,
 * NUL-terminated within their field (a field without a NUL is read up to its
 * width). None of the date-order bits, or several, reads as month/day/year
 * (the first set bit of MDY, DMY, YMD wins). */
typedef struct INTLFORMAT {
    WORD Flags;          /* INTL_* */
    BYTE CurrencyDigits; /* decimals of currency amounts, 0 to 15 */
    BYTE Reserved;
    int32_t TimeZone; /* zone code of the machine */
    char AMString[INTL_SHORT_STRING];
    char PMString[INTL_SHORT_STRING];
    char CurrencyString[INTL_SHORT_STRING];
    char ThousandString[INTL_SHORT_STRING];
    char DecimalString[INTL_SHORT_STRING];
    char DateString[INTL_SHORT_STRING];
    char TimeString[INTL_SHORT_STRING];
    char YesterdayString[INTL_WORD_STRING];
    char TodayString[INTL_WORD_STRING];
    char TomorrowString[INTL_WORD_STRING];
    BYTE Pad; /* rounds the record up to 140 bytes */
} INTLFORMAT;

#define INTLFORMAT_SIZE 140

#pragma pack(pop)

/* ---- Statuses of this family (0x3200-0x32FF) --------------------------- */

#define ERR_TIME_TEXT 0x3201     /* text is not a date or time */
#define ERR_TIME_RANGE 0x3202    /* date or time out of range */
#define ERR_TIME_WILDCARD 0x3203 /* the part to change is a wildcard */
#define ERR_TIME_FORMAT 0x3204   /* unknown date-time format code */
#define ERR_NUMBER_FORMAT 0x3205 /* unknown number format code */

/* ---- Time stamps ---------------------------------------------------- */

/* Writes the minimum, maximum or full-wildcard stamp (TIMEDATE_MINIMUM,
 * _MAXIMUM, _WILDCARD_STAMP); any other code leaves *td unchanged. */
FOLIO_API void TimeConstant(WORD code, TIMEDATE *td);
/* Stores the two words unchanged: Innards[1] = date, Innards[0] = time. */
FOLIO_API void TimeConstruct(DWORD date, DWORD time, TIMEDATE *td);
/* The time word, 0xFFFFFFFF when it is a wildcard (or td is null). */
FOLIO_API DWORD TimeExtractTicks(const TIMEDATE *td);
/* The date word, zone byte included; 0xFFFFFFFF when it is a wildcard. */
FOLIO_API DWORD TimeExtractDate(const TIMEDATE *td);
/* The Julian Day Number of the UTC date; 0xFFFFFFFF for a wildcard date. */
FOLIO_API DWORD TimeExtractJulianDate(const TIMEDATE *td);

/* Fills the fields of *t from t->GM in the machine's zone (zone and dst
 * included). A date-only GM gives its date with the time fields 0; a
 * time-only GM gives its time of day in the machine's standard zone with the
 * date fields and dst 0. TRUE on failure (null, full wildcard, a time word
 * past the day, a date before day 0). */
FOLIO_API BOOL TimeGMToLocal(TIME *t);
/* As TimeGMToLocal, in the record's own zone and dst (a time-only GM still
 * in the machine's standard zone). TRUE on failure, also for a zone code
 * that is no zone. */
FOLIO_API BOOL TimeGMToLocalZone(TIME *t);
/* Computes t->GM and the weekday from the fields, zone and dst; in the
 * machine's zone dst becomes what is in effect at that instant. TRUE when it
 * refuses them (a field out of range, a day that does not exist, a zone code
 * that is no zone); GM is then unchanged. */
FOLIO_API BOOL TimeLocalToGM(TIME *t);

/* Moves *td: years, months and days on the calendar in the stamp's zone
 * (keeping the local time of day; a day past the month's end becomes its last
 * day), then seconds, minutes and hours as elapsed time. On a date-only stamp
 * the time units must be 0, on a time-only stamp the date units (the time
 * wraps around midnight). Non-zero (stamp unchanged) on failure. */
FOLIO_API STATUS TimeDateAdjust(TIMEDATE *td, int32_t seconds, int32_t minutes, int32_t hours, int32_t days,
                                int32_t months, int32_t years);
/* Adds hundredths of a second (elapsed time). Non-zero on failure. */
FOLIO_API STATUS TimeDateIncrement(TIMEDATE *td, int32_t hundredths);
/* Orders by (Julian date, time), ignoring the zone byte; a wildcard word
 * compares as 0xFFFFFFFF; the full wildcard equals every stamp. -1, 0, 1. */
FOLIO_API int TimeDateCompare(const TIMEDATE *a, const TIMEDATE *b);
/* a minus b in whole seconds, clamped to the 32-bit range. A wildcard part
 * on either side does not count (a date-only and a full stamp differ by whole
 * days); the full wildcard on either side gives 0. */
FOLIO_API int32_t TimeDateDifference(const TIMEDATE *a, const TIMEDATE *b);

/* The platform clock's current instant, made in the machine's zone. */
FOLIO_API void OSCurrentTIMEDATE(TIMEDATE *td);
/* The machine's zone code and whether daylight saving is in effect now. */
FOLIO_API void OSCurrentTimeZone(int32_t *zone, int32_t *dst);

/* ---- Text ----------------------------------------------------------- */

/* Parses a date, a time, or a date and a time from at most maxLen bytes at
 * *text (a NUL ends it sooner), in the settings' order and separators (null:
 * the defaults), and ISO 8601 (2026-12-31, 2026-12-31T10:30:00Z,
 * 2026-12-31T10:30:00.25+05:30). A date may be "Today", "Yesterday" or
 * "Tomorrow"; a time may end in AM/PM and a zone (UTC, GMT, Z, +05:30,
 * UTC-5, the machine's abbreviations). Only a date gives a wildcard time word,
 * only a time a wildcard date word. On success *text is advanced past the
 * text and trailing blanks; text left over that is not blank is refused
 * (ERR_TIME_TEXT, *text and *td unchanged). The format is not used. */
FOLIO_API STATUS ConvertTextToTIMEDATE(const INTLFORMAT *intl, const TFMT *fmt, char **text, WORD maxLen,
                                       TIMEDATE *td);
/* Writes the text of *td into buf (at most bufLen bytes). With len the length
 * goes there and the text is terminated only when room is left; without it
 * the text is always terminated. Null fmt: four-digit full date, full time,
 * no zone, date and time. The minimum, maximum and full wildcard give an
 * empty text. ERR_BUFFER_TOO_SMALL when the text does not fit. */
FOLIO_API STATUS ConvertTIMEDATEToText(const INTLFORMAT *intl, const TFMT *fmt, const TIMEDATE *td, char *buf,
                                       WORD bufLen, WORD *len);
/* The text of a range: lower, " - ", upper; as ConvertTIMEDATEToText. */
FOLIO_API STATUS ConvertTIMEDATEPAIRToText(const INTLFORMAT *intl, const TFMT *fmt, const TIMEDATE_PAIR *pair,
                                           char *buf, WORD bufLen, WORD *len);

/* ---- Numbers -------------------------------------------------------- */

/* Writes the text of *value into buf (at most bufLen bytes, terminated when
 * room is left); its length to *len. Null fmt: the shortest text that reads
 * back as the same double. Not finite: ERR_NOT_A_NUMBER (status.h). */
FOLIO_API STATUS ConvertFLOATToText(const INTLFORMAT *intl, const NFMT *fmt, const double *value, char *buf,
                                    WORD bufLen, WORD *len);
/* Reads a number from at most len bytes at *text (a NUL ends it sooner):
 * sign or parentheses, currency symbol, thousands separators, decimals,
 * exponent, "%" (divides by 100). *text is advanced past the number and
 * trailing blanks. No number there, or one out of range: ERR_NOT_A_NUMBER
 * and *text unchanged. The format is not used. */
FOLIO_API STATUS ConvertTextToFLOAT(const INTLFORMAT *intl, const NFMT *fmt, char **text, WORD len,
                                    double *value);

/* ---- International settings ----------------------------------------- */

/* Fills the record with the machine's settings: month/day/year with "/",
 * ":" and a 12-hour clock with "AM"/"PM", "$" before amounts with 2 decimals,
 * "," and ".", "Yesterday"/"Today"/"Tomorrow", the machine's zone and whether
 * it observes daylight saving. size must be at least 140. */
FOLIO_API STATUS OSGetIntlSettings(INTLFORMAT *intl, WORD size);

FOLIO_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(TIME) == 48, "TIME is ten 32-bit fields and a TIMEDATE");
static_assert(sizeof(TFMT) == 4, "TFMT is four bytes");
static_assert(sizeof(NFMT) == 4, "NFMT is four bytes");
static_assert(sizeof(INTLFORMAT) == INTLFORMAT_SIZE, "INTLFORMAT is 140 bytes");
static_assert(offsetof(INTLFORMAT, TimeZone) == 4, "zone follows flags and digits");
static_assert(offsetof(INTLFORMAT, YesterdayString) == 43, "five-byte fields");
#else
_Static_assert(sizeof(INTLFORMAT) == INTLFORMAT_SIZE, "INTLFORMAT is 140 bytes");
#endif

#endif
