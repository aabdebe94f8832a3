// Date-times, date-time ranges and their display formats.
//
// KVDatetime is one point in time held at once as the platform's stamp
// (TIMEDATE, called GM) and as its broken-down local fields (TIME), plus
// which parts are set and whether it is one of the platform's special stamps.
// A value is in exactly one of these states:
//   undefined        nothing set (a default-constructed value)
//   date and time    a complete stamp
//   date only        GM's time word is the wildcard ("all day")
//   time only        GM's date word is the wildcard ("any date")
//   minimum, maximum the platform's smallest and largest stamps
//   full wildcard    both words wildcard; compares equal to every value
// Every calendar computation, zone conversion, parse and format is the
// platform's; these classes choose which stamp they hand it and which status
// a failure gives.
//
// KVDatetimeRange is a pair of stamps (begin, end), either of which may be
// undefined (then it holds the full-wildcard stamp).
//
// KVDatetimeFormat holds the platform's four-byte TFMT record: which date
// form, time form and zone display, and which parts appear.
//
// All three are plain values derived from KVFolioClass: copied by value,
// owning no platform memory, in no object list. Thread rule: a value belongs
// to one thread; nothing is shared or locked.
#ifndef KVDTIME_H
#define KVDTIME_H

#include <cstdint>

#include "folio/time.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvinter.h"
#include "kvapi/foundation/kvstring.h"

class KVDatetimesElement;

// Date forms (the TFMT date byte).
enum KVDATEFORMAT : uint32_t {
    KVDATEFORMAT_FULL = TFMT_DATE_FULL,               // 12/31/26
    KVDATEFORMAT_CURRENT = TFMT_DATE_CURRENT,         // 12/31 this year, else 12/31/26
    KVDATEFORMAT_MONTH_DAY = TFMT_DATE_MONTH_DAY,     // 12/31
    KVDATEFORMAT_MONTH_YEAR = TFMT_DATE_MONTH_YEAR,   // 12/26
    KVDATEFORMAT_FULL4 = TFMT_DATE_FULL4,             // 12/31/2026
    KVDATEFORMAT_CURRENT4 = TFMT_DATE_CURRENT4,       // 12/31 this year, else 12/31/2026
    KVDATEFORMAT_MONTH_YEAR4 = TFMT_DATE_MONTH_YEAR4, // 12/2026
};

// Time forms (the TFMT time byte).
enum KVTIMEFORMAT : uint32_t {
    KVTIMEFORMAT_FULL = TFMT_TIME_FULL,               // 10:30:00 AM
    KVTIMEFORMAT_HOUR_MINUTE = TFMT_TIME_HOUR_MINUTE, // 10:30 AM
    KVTIMEFORMAT_HOUR = TFMT_TIME_HOUR,               // 10 AM
    KVTIMEFORMAT_HUNDREDTHS = TFMT_TIME_HUNDREDTHS,   // 10:30:00.25 AM
};

// Zone display (the TFMT zone byte).
enum KVTIMEZONEDISPLAY : uint32_t {
    KVTIMEZONEDISPLAY_NEVER = TFMT_ZONE_NEVER,         // the machine's local time, no zone
    KVTIMEZONEDISPLAY_SOMETIMES = TFMT_ZONE_SOMETIMES, // the zone only when it is not the machine's
    KVTIMEZONEDISPLAY_ALWAYS = TFMT_ZONE_ALWAYS,       // the stamp's own zone, named
};

// Which parts appear (the TFMT structure byte).
enum KVDATETIMEDISPLAY : uint32_t {
    KVDATETIMEDISPLAY_DATE = TFMT_SHOW_DATE,
    KVDATETIMEDISPLAY_TIME = TFMT_SHOW_TIME,
    KVDATETIMEDISPLAY_DATETIME = TFMT_SHOW_DATETIME,
    KVDATETIMEDISPLAY_DATETIME_WORD = TFMT_SHOW_DATETIME_WORD, // "Today" etc. for those dates
    KVDATETIMEDISPLAY_TIME_TODAY = TFMT_SHOW_TIME_TODAY,       // time alone for today's date
};

// The special stamps (also the codes of the platform's TimeConstant); NONE
// marks a value without a special stamp and cannot be assigned.
enum KVDATETIMESPECIAL : uint32_t {
    KVDATETIMESPECIAL_MINIMUM = TIMEDATE_MINIMUM,
    KVDATETIMESPECIAL_MAXIMUM = TIMEDATE_MAXIMUM,
    KVDATETIMESPECIAL_WILDCARD = TIMEDATE_WILDCARD_STAMP,
    KVDATETIMESPECIAL_NONE = 3,
};

class KVDatetimeFormat : public KVFolioClass {
public:
    // Date form 0, time form 0, zone display 0, date and time shown.
    KVDatetimeFormat();
    KVDatetimeFormat(const TFMT &record);
    KVDatetimeFormat(const KVDatetimeFormat &other);
    KVDatetimeFormat &operator=(const KVDatetimeFormat &other);

    KVCLASSID GetClassID() const override { return KVCLASSID_DatetimeFormat; }

    // Each setter stores the low byte of its argument and returns 0.
    KVSTATUS SetDateFormat(KVDATEFORMAT format);
    KVSTATUS SetTimeFormat(KVTIMEFORMAT format);
    KVSTATUS SetTimeZoneDisplay(KVTIMEZONEDISPLAY display);
    KVSTATUS SetDatetimeDisplay(KVDATETIMEDISPLAY display);
    KVDATEFORMAT GetDateFormat() const { return KVDATEFORMAT(tfmt_.Date); }
    KVTIMEFORMAT GetTimeFormat() const { return KVTIMEFORMAT(tfmt_.Time); }
    KVTIMEZONEDISPLAY GetTimeZoneDisplay() const { return KVTIMEZONEDISPLAY(tfmt_.Zone); }
    KVDATETIMEDISPLAY GetDatetimeDisplay() const { return KVDATETIMEDISPLAY(tfmt_.Structure); }

    // The record, as handed to the platform.
    TFMT *GetTFMT() { return &tfmt_; }
    const TFMT *GetTFMT() const { return &tfmt_; }

private:
    TFMT tfmt_;
};

// Failure rules shared by the members below. "Not started": the library is
// not initialized (KVERR_SESSION_NOT_INITIALIZED). A member that needs a part
// (the date, the time, both or either) that the value lacks fails with
// KVERR_OBJECT_NOT_INITIALIZED when the value is undefined and with
// KVERR_SPECIAL_DATETIME otherwise. Members returning a status pass it
// through KVReturnError; the others throw it whatever the throw-all setting.
class KVDatetime : public KVFolioClass {
public:
    // An undefined value.
    KVDatetime();
    // The special stamp; a code other than 0 to 2 throws KVERR_INVALID_PARAMETER.
    explicit KVDatetime(KVDATETIMESPECIAL special);
    // SetDatetime of the stamp; a failure is thrown.
    explicit KVDatetime(const tagTIMEDATE &stamp);
    // Parses text. The status goes to *status when given and throw-all-errors
    // is off for the thread; otherwise a failure is thrown. After a failure
    // the value is undefined.
    explicit KVDatetime(const KVString &text, uint32_t *status = nullptr);
    KVDatetime(const KVDatetime &other);

    KVDatetime &operator=(const KVDatetime &other);
    KVDatetime &operator=(const tagTIMEDATE &stamp);
    // Throws KVERR_INVALID_PARAMETER for a code other than 0 to 2.
    KVDatetime &operator=(KVDATETIMESPECIAL special);
    // Parses text (no settings: the platform's defaults and ISO 8601). A null
    // or empty text throws KVERR_INVALID_PARAMETER and keeps the value; a
    // parse failure throws the platform status and leaves the value undefined.
    KVDatetime &operator=(const KVString &text);

    KVCLASSID GetClassID() const override { return KVCLASSID_Datetime; }

    // --- State ---
    int IsNull() const { return special_ == KVDATETIMESPECIAL_NONE && !dateDefined_; }
    int IsDefined() const { return dateDefined_ || timeDefined_; }
    int IsDateDefined() const { return dateDefined_; }
    // Also true for date-only and time-only values.
    int IsSpecialCase() const { return special_ != KVDATETIMESPECIAL_NONE; }
    int IsMinimum() const { return special_ == KVDATETIMESPECIAL_MINIMUM; }
    int IsMaximum() const { return special_ == KVDATETIMESPECIAL_MAXIMUM; }
    // Time-only values and the full wildcard.
    int IsDateWildCard() const { return special_ == KVDATETIMESPECIAL_WILDCARD && !dateDefined_; }
    // Date-only values and the full wildcard.
    int IsTimeWildCard() const { return special_ == KVDATETIMESPECIAL_WILDCARD && !timeDefined_; }

    // --- Fields (thrown failures; no start test) ---
    uint32_t GetYear() const;
    uint32_t GetMonth() const;
    uint32_t GetDay() const;
    // 1 Sunday to 7 Saturday.
    uint32_t GetDayOfWeek() const;
    KVTIMEZONE GetTimeZone() const;
    uint32_t GetHour() const;
    uint32_t GetMinute() const;
    uint32_t GetSecond() const;
    uint32_t GetHundredth() const;
    int GetDSTInEffect() const;
    int IsDSTInEffect() const { return GetDSTInEffect(); }
    // Month, day, year into the pointers that are not null.
    KVSTATUS GetDate(uint32_t *month, uint32_t *day, uint32_t *year) const;
    KVSTATUS GetTime(uint32_t *hour, uint32_t *minute, uint32_t *second, uint32_t *hundredth) const;
    // 1 for 1 January.
    uint32_t GetDayOfYear() const;
    // Julian rule up to 1752, Gregorian after.
    int IsLeapYear() const;
    // Read-only access; an undefined value throws KVERR_OBJECT_NOT_INITIALIZED.
    const TIME *GetTIME() const;
    const TIMEDATE *GetTIMEDATE() const;

    // --- Setting ---
    // The local date; a year of 0 is the current year. On an undefined value
    // gives a date-only value (held at noon), on a time-only value a full one.
    KVSTATUS SetDate(uint32_t month, uint32_t day, uint32_t year);
    // The local time; on an undefined value gives a time-only value (its
    // fields read 1 January 1997), on a date-only value a full one.
    KVSTATUS SetTime(uint32_t hour, uint32_t minute, uint32_t second, uint32_t hundredth);
    KVSTATUS SetYear(uint32_t year);
    KVSTATUS SetMonth(uint32_t month);
    KVSTATUS SetDay(uint32_t day);
    KVSTATUS SetHour(uint32_t hour);
    KVSTATUS SetMinute(uint32_t minute);
    KVSTATUS SetSecond(uint32_t second);
    KVSTATUS SetHundredth(uint32_t hundredth);
    // The state follows the stamp's parts; a null stamp is an assertion failure.
    KVSTATUS SetDatetime(const tagTIMEDATE *stamp);
    // Keeps the wall-clock fields and moves the instant into zone.
    KVSTATUS SetTimeZone(KVTIMEZONE zone);
    // Stores the flag only; GM and the other fields are not recomputed.
    void SetDSTInEffect(int dst);
    // Remove the date or the time part (both gone: the full wildcard).
    void SetDateToWildCard();
    void SetTimeToWildCard();

    // --- Arithmetic, zones, comparison ---
    // Calendar moves in the value's zone. On failure the value is unchanged.
    KVSTATUS AdjustDate(int32_t months, int32_t days, int32_t years);
    // Elapsed-time moves; a time-only value wraps around midnight.
    KVSTATUS AdjustTime(int32_t hours, int32_t minutes, int32_t seconds, int32_t hundredths);
    // Keeps the instant and moves the wall-clock fields into zone. On
    // failure the value is unchanged.
    KVSTATUS AdjustTimeZone(KVTIMEZONE zone);
    // Signed seconds this minus other; an undefined operand throws.
    int32_t operator-(const KVDatetime &other) const;
    // Below, at or above 0. The minimum is below and the maximum above every
    // other value, the full wildcard equal to every value.
    int Compare(const KVDatetime &other) const;
    int operator<(const KVDatetime &other) const { return Compare(other) < 0; }
    int operator>(const KVDatetime &other) const { return Compare(other) > 0; }
    int operator<=(const KVDatetime &other) const { return Compare(other) <= 0; }
    int operator>=(const KVDatetime &other) const { return Compare(other) >= 0; }

    // --- Text ---
    // format and intl may be null (the platform's defaults). A null text
    // answers KVERR_INVALID_PARAMETER, settings that are not valid
    // KVERR_UNINITIALIZED_OBJECT_PARAMETER.
    KVSTATUS GetText(KVString *text, const KVDatetimeFormat *format, const KVInternational *intl) const;
    KVSTATUS GetText(KVString *text) const;
    KVSTATUS GetText(const KVDatetimeFormat &format, const KVInternational &intl, KVString *text) const;
    // The one-argument GetText; a failure is thrown.
    operator KVString() const;

private:
    // 0, or the status for a value lacking a part that an operation needs.
    KVSTATUS MissingPart(int needDate, int needTime) const;
    KVSTATUS MissingEither() const;
    // The first checks of the setters and adjustments: not started, then
    // MissingPart; through KVReturnError.
    KVSTATUS CheckStartedWithPart(int needDate, int needTime) const;
    // Throws MissingPart's status.
    void RequirePart(int needDate, int needTime) const;
    // Sets the state from GM's two words after GM was given or parsed.
    void SetStateFromStamp();
    // Zone and daylight-saving fields of a working copy before a local time
    // is turned into GM (SetDate, SetTime).
    void PrepareZone(TIME *copy) const;

    TIME time_;            // broken-down fields and GM
    uint16_t dateDefined_; // 0 or 1
    uint16_t timeDefined_; // 0 or 1
    uint16_t special_;     // KVDATETIMESPECIAL (NONE: no special stamp)
};

class KVDatetimeRange : public KVFolioClass {
public:
    // Both sides undefined.
    KVDatetimeRange();
    // A defined value gives begin = end = its stamp; anything else an
    // undefined range.
    explicit KVDatetimeRange(const KVDatetime &datetime);
    // Begin defined, end undefined.
    explicit KVDatetimeRange(const tagTIMEDATE &begin);
    // Both sides defined.
    explicit KVDatetimeRange(const TIMEDATE_PAIR &pair);
    // The range of a time-list entry (a single gives a range without an end).
    KVDatetimeRange(const KVDatetimesElement &element);
    KVDatetimeRange(const KVDatetimeRange &other);

    KVDatetimeRange &operator=(const KVDatetimeRange &other);
    KVDatetimeRange &operator=(const KVDatetimesElement &element);
    // A defined value: both sides its stamp, defined. A minimum, maximum or
    // full wildcard: both sides its stamp, neither defined. Undefined: both
    // sides undefined.
    KVDatetimeRange &operator=(const KVDatetime &datetime);

    KVCLASSID GetClassID() const override { return KVCLASSID_DatetimeRange; }

    int IsNull() const { return !beginDefined_; }
    int IsBeginDefined() const { return beginDefined_; }
    int IsEndDefined() const { return endDefined_; }

    // A defined value sets that side; anything else makes it undefined.
    KVSTATUS SetBegin(const KVDatetime &datetime);
    KVSTATUS SetEnd(const KVDatetime &datetime);
    // The side as a date-time (an undefined side is the full wildcard).
    KVDatetime GetBegin() const;
    KVDatetime GetEnd() const;
    // Throws KVERR_OBJECT_NOT_INITIALIZED when neither side is defined.
    const TIMEDATE_PAIR *GetTIMEDATEPAIR() const;

    // The begin alone when the end is undefined, else the pair. A range
    // without a begin answers KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS GetText(KVString *text, const KVDatetimeFormat *format, const KVInternational *intl) const;
    KVSTATUS GetText(KVString *text) const;
    operator KVString() const;

private:
    static void SetSide(TIMEDATE *side, int32_t *defined, const KVDatetime &datetime);

    TIMEDATE_PAIR pair_;   // begin (Lower), end (Upper); an undefined side is the full wildcard
    int32_t beginDefined_; // boolean
    int32_t endDefined_;   // boolean
};

#endif
