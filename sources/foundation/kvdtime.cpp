// Date-times, date-time ranges and display formats.
#include "kvapi/foundation/kvdtime.h"

#include <cstdint>
#include <cstring>

namespace {

// KVAssert records this as the source of a failed assertion, together with the line number given
// by the caller.
const char kSourceName[] = "sources/kvdtime";

// A date or time word of this value marks that part of a stamp as absent. One wild word makes a
// date-only or time-only value, and two make a full wildcard, which has neither part defined.
constexpr DWORD kWild = TIMEDATE_WILDCARD;

// Room for the text of one date-time and of a range.
constexpr WORD kDatetimeTextRoom = 80;
constexpr WORD kRangeTextRoom = 163;

// The date the fields of a value without one read while the platform works
// on its local time; its time-only stamp is made afterwards from the time
// of day alone (MakeTimeOnlyStamp).
void SetPlaceholderDate(TIME *t) {
    // A value without a date may hold zeros in these fields, as the default constructor leaves
    // them. SetTime and AdjustTime put a real calendar day here first because TimeLocalToGM
    // converts a whole date and time.
    t->year = 1997;
    t->month = 1;
    t->day = 1;
}

// Both words are rebuilt by TimeConstruct. The ticks are taken out as an argument, before the call
// writes to the same stamp, so the overlap does no harm.
void ReplaceDateWord(TIMEDATE *stamp, DWORD date) {
    TimeConstruct(date, TimeExtractTicks(stamp), stamp);
}

// The mirror of ReplaceDateWord: the date word is kept and the time word replaced.
void ReplaceTimeWord(TIMEDATE *stamp, DWORD time) {
    TimeConstruct(TimeExtractDate(stamp), time, stamp);
}

// The platform reads a time-only stamp in the machine's standard zone as it
// stands today, whatever offset the placeholder day had (daylight saving on
// 1 January in the southern hemisphere, an offset the zone has since
// changed). *stamp becomes the time-only stamp that the platform reads back
// as the time of day in fields: the reading of time word 0 gives the shift,
// and a time-only stamp moves around the clock. False when the platform
// refuses a step; *stamp is then unchanged.
bool MakeTimeOnlyStamp(const TIME &fields, TIMEDATE *stamp) {
    TIME reading;
    std::memset(&reading, 0, sizeof reading);
    // Time word 0 under a wild date is a known starting point. Its local reading shows how far the
    // platform shifts a time-only stamp.
    TimeConstruct(kWild, 0, &reading.GM);
    // The platform's time calls used here answer nonzero when they fail, so a true condition is
    // the failure branch.
    if (TimeGMToLocal(&reading))
        return false;
    // The work is done on a local stamp because callers such as SetTime pass the stamp that sits
    // inside the same record as fields. The move is the wanted reading minus the present one: if
    // time word 0 reads 19:00 and the fields say 08:30, it is adjusted by -11 hours and +30
    // minutes.
    TIMEDATE moved = reading.GM;
    if (TimeDateAdjust(&moved, fields.second - reading.second, fields.minute - reading.minute,
                       fields.hour - reading.hour, 0, 0, 0))
        return false;
    // TimeDateAdjust has no argument finer than seconds, so hundredths take a step of their own.
    // The difference can be negative, and the step is left out when it is 0.
    if (fields.hundredth != reading.hundredth &&
        TimeDateIncrement(&moved, fields.hundredth - reading.hundredth))
        return false;
    *stamp = moved;
    return true;
}

// -1, 0 or 1 as the date of a is before, on or after that of b.
int CompareDates(const TIME &a, const TIME &b) {
    // The year decides before the month and the month before the day, so 31 December 2023 comes
    // before 1 January 2024 although its month and day are larger.
    if (a.year != b.year)
        return a.year < b.year ? -1 : 1;
    if (a.month != b.month)
        return a.month < b.month ? -1 : 1;
    if (a.day != b.day)
        return a.day < b.day ? -1 : 1;
    return 0;
}

// A date-only stamp names a calendar date, while the date word of a full
// stamp is the UTC date of its instant, which east or west of Greenwich can
// be the day before or after the local one. *stamp, a date-only stamp made
// from a full stamp of the local date in fields, is moved to name that date
// (its zone byte stays). False when the platform refuses a step.
bool NameLocalDate(const TIME &fields, TIMEDATE *stamp) {
    TIMEDATE moved = *stamp;
    // Each pass reads the stamp back as a local date and, if that is not the wanted one, moves it
    // a day closer. For example, 15 January 22:00 five hours west of Greenwich is 16 January in
    // UTC: the first pass reads the 16th and steps back a day, and the second reads the 15th and
    // stores the result. The bound keeps a stamp that never matches from looping for ever.
    for (int step = 0; step < 3; ++step) {
        TIME reading;
        std::memset(&reading, 0, sizeof reading);
        // The record is cleared and filled anew in each pass, so nothing from the previous reading
        // can enter the comparison.
        reading.GM = moved;
        if (TimeGMToLocal(&reading))
            return false;
        int order = CompareDates(reading, fields);
        if (order == 0) {
            *stamp = moved;
            return true;
        }
        // A negative order means that the reading lies before the wanted date, so a day is added;
        // otherwise one is taken off.
        if (TimeDateAdjust(&moved, 0, 0, 0, order < 0 ? 1 : -1, 0, 0))
            return false;
    }
    // Three readings without a match count as failure, and *stamp still holds what the caller
    // passed in.
    return false;
}

// Null is passed on as null, which the platform's text conversions take as a request for their
// default settings.
const INTLFORMAT *RecordOf(const KVInternational *intl) {
    return intl != nullptr ? intl->GetINTLFORMAT() : nullptr;
}

const TFMT *RecordOf(const KVDatetimeFormat *format) {
    return format != nullptr ? format->GetTFMT() : nullptr;
}

// The checks the two text conversions share after their own: a text to
// write into, settings that hold settings.
KVSTATUS CheckTextArguments(const KVString *text, const KVInternational *intl) {
    // The missing target is reported before bad settings. Null settings pass, since they stand for
    // the defaults, but a settings object that is present must be valid.
    if (text == nullptr)
        return KVERR_INVALID_PARAMETER;
    if (intl != nullptr && !intl->IsValid())
        return KVERR_UNINITIALIZED_OBJECT_PARAMETER;
    return KVNOERROR;
}

// For operators and void methods, which have no status to return. It throws whatever the
// throw-all-errors setting is, unlike KVReturnError.
void ThrowUnlessStarted() {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
}

} // namespace

// --- KVDatetimeFormat --------------------------------------------------------------

KVDatetimeFormat::KVDatetimeFormat()
    : tfmt_{TFMT_DATE_FULL, TFMT_TIME_FULL, TFMT_ZONE_NEVER, TFMT_SHOW_DATETIME} {}

KVDatetimeFormat::KVDatetimeFormat(const TFMT &record) : tfmt_(record) {}

KVDatetimeFormat::KVDatetimeFormat(const KVDatetimeFormat &other) : KVFolioClass(other), tfmt_(other.tfmt_) {}

// Only the format record is copied. The object stays with its own session, whereas the copy
// constructor takes over the session of other.
KVDatetimeFormat &KVDatetimeFormat::operator=(const KVDatetimeFormat &other) {
    if (this != &other)
        tfmt_ = other.tfmt_;
    return *this;
}

KVSTATUS KVDatetimeFormat::SetDateFormat(KVDATEFORMAT format) {
    // The record has one byte for each choice, so only the low byte is kept and no range is
    // checked: 0x102 would be stored as 0x02. The three setters below work the same way.
    tfmt_.Date = static_cast<BYTE>(format & 0xFFu);
    return KVNOERROR;
}

KVSTATUS KVDatetimeFormat::SetTimeFormat(KVTIMEFORMAT format) {
    tfmt_.Time = static_cast<BYTE>(format & 0xFFu);
    return KVNOERROR;
}

KVSTATUS KVDatetimeFormat::SetTimeZoneDisplay(KVTIMEZONEDISPLAY display) {
    tfmt_.Zone = static_cast<BYTE>(display & 0xFFu);
    return KVNOERROR;
}

KVSTATUS KVDatetimeFormat::SetDatetimeDisplay(KVDATETIMEDISPLAY display) {
    tfmt_.Structure = static_cast<BYTE>(display & 0xFFu);
    return KVNOERROR;
}

// --- KVDatetime: construction and assignment ------------------------------------------

KVDatetime::KVDatetime() : dateDefined_(0), timeDefined_(0), special_(KVDATETIMESPECIAL_NONE) {
    // SetDate and SetTime start from a copy of this record, so every field needs a definite value
    // even while neither part is defined.
    std::memset(&time_, 0, sizeof time_);
}

// Delegating to the default constructor gives the assignment a complete, empty object to work on.
// The same holds for the two constructors below.
KVDatetime::KVDatetime(KVDATETIMESPECIAL special) : KVDatetime() {
    *this = special;
}

KVDatetime::KVDatetime(const tagTIMEDATE &stamp) : KVDatetime() {
    *this = stamp;
}

KVDatetime::KVDatetime(const KVString &text, uint32_t *status) : KVDatetime() {
    // A failure is stored in *status only when the caller gave one and throw-all-errors is off;
    // otherwise it is thrown on. After a stored failure the object exists with neither part
    // defined, because the assignment sets the flags only after its last step that can fail.
    try {
        *this = text;
        if (status != nullptr)
            *status = KVNOERROR;
    } catch (KVSTATUS failure) {
        if (status == nullptr || KVGetThrowAllErrors())
            throw;
        *status = failure;
    }
}

KVDatetime::KVDatetime(const KVDatetime &other)
    : KVFolioClass(other), time_(other.time_), dateDefined_(other.dateDefined_),
      timeDefined_(other.timeDefined_), special_(other.special_) {}

// Copies the value but not the session, so the target stays with the session it had.
KVDatetime &KVDatetime::operator=(const KVDatetime &other) {
    if (this != &other) {
        time_ = other.time_;
        dateDefined_ = other.dateDefined_;
        timeDefined_ = other.timeDefined_;
        special_ = other.special_;
    }
    return *this;
}

KVDatetime &KVDatetime::operator=(const tagTIMEDATE &stamp) {
    // SetDatetime may return its error or throw it, depending on the throw-all setting. An
    // assignment has no status to give back, so a returned error is thrown here.
    if (KVSTATUS status = SetDatetime(&stamp))
        throw KVSTATUS(status);
    return *this;
}

KVDatetime &KVDatetime::operator=(KVDATETIMESPECIAL special) {
    ThrowUnlessStarted();
    if (special > KVDATETIMESPECIAL_WILDCARD)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    // A special value has no date or time that can be read, so both flags go off. MissingPart uses
    // special_ to tell this state from a value that was never set.
    special_ = static_cast<uint16_t>(special);
    dateDefined_ = 0;
    timeDefined_ = 0;
    // The enumerator goes straight to TimeConstant, so the KVDATETIMESPECIAL numbers must stay
    // equal to the platform's own constants.
    TimeConstant(static_cast<WORD>(special), &time_.GM);
    return *this;
}

KVDatetime &KVDatetime::operator=(const KVString &text) {
    ThrowUnlessStarted();
    if (text.IsNull())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    // The old state is dropped before parsing. A text that cannot be converted therefore leaves a
    // value with no defined part, not the earlier date.
    dateDefined_ = 0;
    timeDefined_ = 0;
    special_ = KVDATETIMESPECIAL_NONE;
    // The conversion takes a non-const pointer and advances it while reading. Giving it a local
    // cursor keeps the text's own pointer where it is.
    char *cursor = const_cast<char *>(text.GetTextPtr());
    if (STATUS status = ConvertTextToTIMEDATE(nullptr, nullptr, &cursor, kDatetimeTextRoom, &time_.GM))
        throw KVSTATUS(KVMakeKVSTATUS(status));
    // Parsing fills only the stamp; this step derives the calendar and clock fields that the
    // getters read.
    if (TimeGMToLocal(&time_))
        throw KVSTATUS(KVERR_CANNOT_CONVERT_DATE);
    SetStateFromStamp();
    return *this;
}

// Derives the flags from the two words of the stamp: a real time word with a wild date word gives
// timeDefined_ 1, dateDefined_ 0 and the wildcard mark. special_ is set here but never cleared, so
// callers must reset it to KVDATETIMESPECIAL_NONE first.
void KVDatetime::SetStateFromStamp() {
    DWORD ticks = TimeExtractTicks(&time_.GM);
    DWORD date = TimeExtractDate(&time_.GM);
    if (ticks == kWild || date == kWild)
        special_ = KVDATETIMESPECIAL_WILDCARD;
    dateDefined_ = date != kWild;
    timeDefined_ = ticks != kWild;
}

// --- KVDatetime: parts ----------------------------------------------------------------

KVSTATUS KVDatetime::MissingPart(int needDate, int needTime) const {
    // The error tells two cases apart. Asking a default-constructed value for its hour gives
    // KVERR_OBJECT_NOT_INITIALIZED, while a value given only a date is marked as a wildcard and
    // gives KVERR_SPECIAL_DATETIME.
    if ((needDate && !dateDefined_) || (needTime && !timeDefined_))
        return special_ == KVDATETIMESPECIAL_NONE ? KVERR_OBJECT_NOT_INITIALIZED : KVERR_SPECIAL_DATETIME;
    return KVNOERROR;
}

KVSTATUS KVDatetime::MissingEither() const {
    // When IsDefined answers 0, MissingPart serves to choose which of the two errors applies.
    return IsDefined() ? KVNOERROR : MissingPart(1, 1);
}

// The common entry check of the setters that change an existing part. Errors have already gone
// through KVReturnError here, so callers hand the status back as it is.
KVSTATUS KVDatetime::CheckStartedWithPart(int needDate, int needTime) const {
    if (!KVIsFolioInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (KVSTATUS status = MissingPart(needDate, needTime))
        return KVReturnError(status);
    return KVNOERROR;
}

// For getters that return a value and so have no room for a status: a missing part is thrown even
// when throw-all-errors is off.
void KVDatetime::RequirePart(int needDate, int needTime) const {
    if (KVSTATUS status = MissingPart(needDate, needTime))
        throw KVSTATUS(status);
}

uint32_t KVDatetime::GetYear() const {
    RequirePart(1, 0);
    return static_cast<uint32_t>(time_.year);
}

uint32_t KVDatetime::GetMonth() const {
    RequirePart(1, 0);
    return static_cast<uint32_t>(time_.month);
}

uint32_t KVDatetime::GetDay() const {
    RequirePart(1, 0);
    return static_cast<uint32_t>(time_.day);
}

uint32_t KVDatetime::GetDayOfWeek() const {
    RequirePart(1, 0);
    return static_cast<uint32_t>(time_.weekday);
}

KVTIMEZONE KVDatetime::GetTimeZone() const {
    RequirePart(1, 0);
    return time_.zone;
}

uint32_t KVDatetime::GetHour() const {
    RequirePart(0, 1);
    return static_cast<uint32_t>(time_.hour);
}

uint32_t KVDatetime::GetMinute() const {
    RequirePart(0, 1);
    return static_cast<uint32_t>(time_.minute);
}

uint32_t KVDatetime::GetSecond() const {
    RequirePart(0, 1);
    return static_cast<uint32_t>(time_.second);
}

uint32_t KVDatetime::GetHundredth() const {
    RequirePart(0, 1);
    return static_cast<uint32_t>(time_.hundredth);
}

int KVDatetime::GetDSTInEffect() const {
    RequirePart(1, 1);
    // The platform's flag may be any nonzero number; callers get exactly 0 or 1.
    return time_.dst != 0 ? 1 : 0;
}

KVSTATUS KVDatetime::GetDate(uint32_t *month, uint32_t *day, uint32_t *year) const {
    // The check comes before any output is written, so on failure the caller's variables keep
    // their values. A null pointer means that the part is not wanted.
    if (KVSTATUS status = MissingPart(1, 0))
        return KVReturnError(status);
    if (month != nullptr)
        *month = static_cast<uint32_t>(time_.month);
    if (day != nullptr)
        *day = static_cast<uint32_t>(time_.day);
    if (year != nullptr)
        *year = static_cast<uint32_t>(time_.year);
    return KVNOERROR;
}

KVSTATUS KVDatetime::GetTime(uint32_t *hour, uint32_t *minute, uint32_t *second, uint32_t *hundredth) const {
    if (KVSTATUS status = MissingPart(0, 1))
        return KVReturnError(status);
    if (hour != nullptr)
        *hour = static_cast<uint32_t>(time_.hour);
    if (minute != nullptr)
        *minute = static_cast<uint32_t>(time_.minute);
    if (second != nullptr)
        *second = static_cast<uint32_t>(time_.second);
    if (hundredth != nullptr)
        *hundredth = static_cast<uint32_t>(time_.hundredth);
    return KVNOERROR;
}

uint32_t KVDatetime::GetDayOfYear() const {
    RequirePart(1, 0);
    // Both days are taken as date-only values, whose stamps carry the local
    // date itself: the day numbers of full stamps are UTC dates, which can
    // differ from the local date by one on either side.
    KVDatetime day, first;
    // Both helpers start empty, so SetDate gives them a wild time word and NameLocalDate fixes
    // their date words, which makes their day numbers comparable.
    day.SetDate(static_cast<uint32_t>(time_.month), static_cast<uint32_t>(time_.day),
                static_cast<uint32_t>(time_.year));
    first.SetDate(1, 1, static_cast<uint32_t>(time_.year));
    // The difference counts the days since 1 January, and the 1 makes the count start at 1: 1
    // February is 31 days later and gives 32.
    return 1 + TimeExtractJulianDate(&day.time_.GM) - TimeExtractJulianDate(&first.time_.GM);
}

int KVDatetime::IsLeapYear() const {
    RequirePart(1, 0);
    int32_t year = time_.year;
    // Up to 1752 every fourth year is a leap year, as in the Julian calendar; after that the
    // Gregorian century rule applies. So 1700 and 2000 are leap years and 1900 is not.
    return year % 4 == 0 && (year <= 1752 || year % 400 == 0 || year % 100 != 0);
}

const TIME *KVDatetime::GetTIME() const {
    if (IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    // The pointer leads into this object. It lasts only as long as the object does, and later
    // changes to the value show through it.
    return &time_;
}

const TIMEDATE *KVDatetime::GetTIMEDATE() const {
    if (IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return &time_.GM;
}

// --- KVDatetime: setting ----------------------------------------------------------------

// A value lacking a part takes the machine's zone and daylight-saving flag.
// A full value keeps its zone, and takes the machine's current flag only
// when its zone is the machine's.
void KVDatetime::PrepareZone(TIME *copy) const {
    // Setters call this before TimeLocalToGM, which needs the zone and daylight-saving flag to
    // turn fields into an instant. The tests below see the flags as they were before the setter's
    // change, so adding a date to a time-only value still takes the machine's zone.
    int32_t zone = 0, dst = 0;
    OSCurrentTimeZone(&zone, &dst);
    if (!dateDefined_ || !timeDefined_) {
        copy->zone = zone;
        copy->dst = dst;
    } else if (copy->zone == zone) {
        copy->dst = dst;
    }
}

KVSTATUS KVDatetime::SetDate(uint32_t month, uint32_t day, uint32_t year) {
    if (!KVIsFolioInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    // The record's fields are signed: a part they cannot hold is refused as
    // an impossible date is, never stored as a negative number.
    if (month > INT32_MAX || day > INT32_MAX || year > INT32_MAX)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // All work is done on a copy that replaces time_ only after the last step has succeeded, so a
    // refused date leaves the value as it was.
    TIME copy = time_;
    if (year == 0 || !dateDefined_) {
        TIME now;
        std::memset(&now, 0, sizeof now);
        OSCurrentTIMEDATE(&now.GM);
        if (TimeGMToLocal(&now))
            return KVReturnError(KVERR_CANNOT_CONVERT_DATE);
        // Year 0 asks for the current year, read from the clock in the machine's local time.
        if (year == 0)
            year = static_cast<uint32_t>(now.year);
    }
    copy.month = static_cast<int32_t>(month);
    copy.day = static_cast<int32_t>(day);
    copy.year = static_cast<int32_t>(year);
    PrepareZone(&copy);
    // Without a time, noon stands in for the conversion. It keeps the UTC date equal to the local
    // one for offsets under twelve hours, and NameLocalDate settles the others.
    if (!timeDefined_) {
        copy.hour = 12;
        copy.minute = 0;
        copy.second = 0;
        copy.hundredth = 0;
    }
    if (TimeLocalToGM(&copy))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Converting back from the new instant refreshes the fields that depend on it, such as the day
    // of the week.
    if (TimeGMToLocalZone(&copy))
        return KVReturnError(KVERR_CANNOT_CONVERT_DATE);
    if (!timeDefined_) {
        // The time word may become wild only now, since both conversions above need a full stamp.
        // NameLocalDate has to follow, because it works on a date-only stamp.
        ReplaceTimeWord(&copy.GM, kWild);
        if (!NameLocalDate(copy, &copy.GM))
            return KVReturnError(KVERR_CANNOT_CONVERT_DATE);
    }
    time_ = copy;
    dateDefined_ = 1;
    // The value is complete only if it already had a time; a date alone remains marked as a
    // wildcard.
    special_ = timeDefined_ ? KVDATETIMESPECIAL_NONE : KVDATETIMESPECIAL_WILDCARD;
    return KVNOERROR;
}

KVSTATUS KVDatetime::SetTime(uint32_t hour, uint32_t minute, uint32_t second, uint32_t hundredth) {
    if (!KVIsFolioInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    TIME copy = time_;
    copy.hour = static_cast<int32_t>(hour);
    copy.minute = static_cast<int32_t>(minute);
    copy.second = static_cast<int32_t>(second);
    copy.hundredth = static_cast<int32_t>(hundredth);
    // The placeholder day is needed only for the two conversions; MakeTimeOnlyStamp later makes
    // the date word wild again.
    if (!dateDefined_)
        SetPlaceholderDate(&copy);
    PrepareZone(&copy);
    if (TimeLocalToGM(&copy))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (TimeGMToLocalZone(&copy))
        return KVReturnError(KVERR_CANNOT_CONVERT_DATE);
    // The copy serves both as the source of the clock fields and as the home of the resulting
    // stamp, which MakeTimeOnlyStamp allows because it writes the stamp last.
    if (!dateDefined_ && !MakeTimeOnlyStamp(copy, &copy.GM))
        return KVReturnError(KVERR_CANNOT_CONVERT_DATE);
    time_ = copy;
    timeDefined_ = 1;
    special_ = dateDefined_ ? KVDATETIMESPECIAL_NONE : KVDATETIMESPECIAL_WILDCARD;
    return KVNOERROR;
}

KVSTATUS KVDatetime::SetYear(uint32_t year) {
    if (KVSTATUS status = CheckStartedWithPart(1, 0))
        return status;
    // Going through SetDate rebuilds the stamp and weekday along with the field. A year of 0
    // therefore means the current year here too.
    return SetDate(static_cast<uint32_t>(time_.month), static_cast<uint32_t>(time_.day), year);
}

KVSTATUS KVDatetime::SetMonth(uint32_t month) {
    if (KVSTATUS status = CheckStartedWithPart(1, 0))
        return status;
    // The other parts are kept as they are and the whole date is checked again. Month 2 on a value
    // of 31 January asks for 31 February, which is refused; SetDate can change month and day
    // together.
    return SetDate(month, static_cast<uint32_t>(time_.day), static_cast<uint32_t>(time_.year));
}

KVSTATUS KVDatetime::SetDay(uint32_t day) {
    if (KVSTATUS status = CheckStartedWithPart(1, 0))
        return status;
    return SetDate(static_cast<uint32_t>(time_.month), day, static_cast<uint32_t>(time_.year));
}

KVSTATUS KVDatetime::SetHour(uint32_t hour) {
    if (KVSTATUS status = CheckStartedWithPart(0, 1))
        return status;
    // SetTime recomputes the stamp from all four clock parts, so the stamp and the fields cannot
    // drift apart.
    return SetTime(hour, static_cast<uint32_t>(time_.minute), static_cast<uint32_t>(time_.second),
                   static_cast<uint32_t>(time_.hundredth));
}

KVSTATUS KVDatetime::SetMinute(uint32_t minute) {
    if (KVSTATUS status = CheckStartedWithPart(0, 1))
        return status;
    return SetTime(static_cast<uint32_t>(time_.hour), minute, static_cast<uint32_t>(time_.second),
                   static_cast<uint32_t>(time_.hundredth));
}

KVSTATUS KVDatetime::SetSecond(uint32_t second) {
    if (KVSTATUS status = CheckStartedWithPart(0, 1))
        return status;
    return SetTime(static_cast<uint32_t>(time_.hour), static_cast<uint32_t>(time_.minute), second,
                   static_cast<uint32_t>(time_.hundredth));
}

KVSTATUS KVDatetime::SetHundredth(uint32_t hundredth) {
    if (KVSTATUS status = CheckStartedWithPart(0, 1))
        return status;
    return SetTime(static_cast<uint32_t>(time_.hour), static_cast<uint32_t>(time_.minute),
                   static_cast<uint32_t>(time_.second), hundredth);
}

KVSTATUS KVDatetime::SetDatetime(const tagTIMEDATE *stamp) {
    // A null stamp throws KVERR_ASSERT_FAILED whatever the throw-all setting is, before anything
    // is changed.
    KVAssert(stamp != nullptr, "timedate", kSourceName, __LINE__);
    if (!KVIsFolioInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    time_.GM = *stamp;
    dateDefined_ = 0;
    timeDefined_ = 0;
    special_ = KVDATETIMESPECIAL_NONE;
    DWORD ticks = TimeExtractTicks(&time_.GM);
    DWORD date = TimeExtractDate(&time_.GM);
    // The minimum, maximum and full wildcard are recognized by their words and return before the
    // conversion, as they name no readable date or time. Neither part counts as defined for them.
    if (ticks == 0 && date == 0) {
        special_ = KVDATETIMESPECIAL_MINIMUM;
        return KVNOERROR;
    }
    if (ticks == 0 && date == TIMEDATE_MAX_DATE) {
        special_ = KVDATETIMESPECIAL_MAXIMUM;
        return KVNOERROR;
    }
    if (ticks == kWild && date == kWild) {
        special_ = KVDATETIMESPECIAL_WILDCARD;
        return KVNOERROR;
    }
    // A stamp with one wild word is read with zone 0 and no daylight saving, while a full stamp is
    // shown in the machine's current zone.
    if (ticks == kWild || date == kWild) {
        time_.zone = 0;
        time_.dst = 0;
    } else {
        OSCurrentTimeZone(&time_.zone, &time_.dst);
    }
    if (TimeGMToLocalZone(&time_))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // This relies on special_ having been reset above, since SetStateFromStamp can only add the
    // wildcard mark.
    SetStateFromStamp();
    return KVNOERROR;
}

KVSTATUS KVDatetime::SetTimeZone(KVTIMEZONE zone) {
    if (KVSTATUS status = CheckStartedWithPart(1, 1))
        return status;
    if (zone == time_.zone)
        return KVNOERROR;
    TIME copy = time_;
    // The clock fields stay and the instant moves. Zones count positive west of Greenwich, so
    // 10:00 in zone 5 set to zone 6 still reads 10:00 but lies an hour later. AdjustTimeZone does
    // the opposite.
    copy.zone = zone;
    if (TimeLocalToGM(&copy))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    time_ = copy;
    return KVNOERROR;
}

void KVDatetime::SetDSTInEffect(int dst) {
    ThrowUnlessStarted();
    RequirePart(0, 1);
    time_.dst = dst;
}

void KVDatetime::SetDateToWildCard() {
    ThrowUnlessStarted();
    // The time word of a full stamp is its instant's UTC time of day; the
    // time-only stamp is made from the wall-clock fields instead, so that
    // it reads as the time the value showed.
    if (!timeDefined_ || !MakeTimeOnlyStamp(time_, &time_.GM))
        ReplaceDateWord(&time_.GM, kWild);
    special_ = KVDATETIMESPECIAL_WILDCARD;
    dateDefined_ = 0;
    // With no time either, both words become wild and the value is a full wildcard, whatever the
    // stamp held before.
    if (!timeDefined_)
        ReplaceTimeWord(&time_.GM, kWild);
}

void KVDatetime::SetTimeToWildCard() {
    ThrowUnlessStarted();
    // The time word must be wild before NameLocalDate runs, which reads and moves a date-only
    // stamp.
    ReplaceTimeWord(&time_.GM, kWild);
    // A date-only stamp names the local date the value showed.
    if (dateDefined_)
        NameLocalDate(time_, &time_.GM);
    special_ = KVDATETIMESPECIAL_WILDCARD;
    timeDefined_ = 0;
    // With no date either, the result is a full wildcard, as in SetDateToWildCard.
    if (!dateDefined_)
        ReplaceDateWord(&time_.GM, kWild);
}

// --- KVDatetime: arithmetic, zones, comparison ----------------------------------------------

KVSTATUS KVDatetime::AdjustDate(int32_t months, int32_t days, int32_t years) {
    if (KVSTATUS status = CheckStartedWithPart(1, 0))
        return status;
    // Work on a copy so that a failure leaves the value as it was.
    TIME copy = time_;
    // The platform call takes seconds, minutes, hours, days, months and years in that order,
    // unlike this method's months, days, years.
    if (TimeDateAdjust(&copy.GM, 0, 0, 0, days, months, years))
        return KVReturnError(KVERR_CANNOT_ADJUST_DATE);
    // Only the stamp was moved; the fields are now read from it again in the value's own zone.
    if (TimeGMToLocalZone(&copy))
        return KVReturnError(KVERR_CANNOT_CONVERT_DATE);
    time_ = copy;
    return KVNOERROR;
}

KVSTATUS KVDatetime::AdjustTime(int32_t hours, int32_t minutes, int32_t seconds, int32_t hundredths) {
    if (KVSTATUS status = CheckStartedWithPart(0, 1))
        return status;
    TIME copy = time_;
    if (!dateDefined_) {
        // A time of day is moved as that time on a placeholder day in the
        // machine's zone; only the new time of day is kept.
        SetPlaceholderDate(&copy);
        OSCurrentTimeZone(&copy.zone, &copy.dst);
        if (TimeLocalToGM(&copy))
            return KVReturnError(KVERR_CANNOT_ADJUST_DATE);
    }
    // Hundredths have their own platform call, as TimeDateAdjust starts at seconds.
    if (hundredths != 0 && TimeDateIncrement(&copy.GM, hundredths))
        return KVReturnError(KVERR_CANNOT_ADJUST_DATE);
    if (TimeDateAdjust(&copy.GM, seconds, minutes, hours, 0, 0, 0) || TimeGMToLocalZone(&copy))
        return KVReturnError(KVERR_CANNOT_ADJUST_DATE);
    // A move past midnight changes only the placeholder day, which is dropped here: 23:30 plus one
    // hour becomes 00:30.
    if (!dateDefined_ && !MakeTimeOnlyStamp(copy, &copy.GM))
        return KVReturnError(KVERR_CANNOT_ADJUST_DATE);
    // The defined flags and special_ stay as they are, since moving a time neither adds nor
    // removes a part.
    time_ = copy;
    return KVNOERROR;
}

KVSTATUS KVDatetime::AdjustTimeZone(KVTIMEZONE zone) {
    if (KVSTATUS status = CheckStartedWithPart(1, 1))
        return status;
    // Work on a copy so that a failure leaves the value as it was.
    TIME copy = time_;
    copy.zone = zone;
    // The first call reads the unchanged instant in the new zone, and the second builds the stamp
    // again from those fields. With the same daylight-saving flag, 10:00 in zone 5 becomes 09:00
    // in zone 6, the same moment.
    if (TimeGMToLocalZone(&copy) || TimeLocalToGM(&copy))
        return KVReturnError(KVERR_CANNOT_CONVERT_DATE);
    time_ = copy;
    return KVNOERROR;
}

int32_t KVDatetime::operator-(const KVDatetime &other) const {
    ThrowUnlessStarted();
    if (IsNull() || other.IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    // The result is in seconds and is positive when this value is the later one.
    return TimeDateDifference(&time_.GM, &other.time_.GM);
}

int KVDatetime::Compare(const KVDatetime &other) const {
    ThrowUnlessStarted();
    if (IsNull() || other.IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    const TIMEDATE &mine = time_.GM;
    const TIMEDATE &theirs = other.time_.GM;
    // Identical stamps are settled first, so two minimums or two maximums compare as equal and do
    // not reach the ordering tests below.
    if (mine.Innards[0] == theirs.Innards[0] && mine.Innards[1] == theirs.Innards[1])
        return 0;
    // The two ends are tested before wildcards, so a minimum comes before a full wildcard and a
    // maximum after it.
    if (IsMinimum() || other.IsMaximum())
        return -1;
    if (IsMaximum() || other.IsMinimum())
        return 1;
    // A full wildcard matches any value that is neither the minimum nor the maximum. Compare can
    // therefore answer 0 for both a and b against a wildcard although a and b differ, so it gives
    // no strict order for sorting when wildcards are present.
    if ((IsDateWildCard() && IsTimeWildCard()) || (other.IsDateWildCard() && other.IsTimeWildCard()))
        return 0;
    return TimeDateCompare(&mine, &theirs);
}

// --- KVDatetime: text --------------------------------------------------------------------

KVSTATUS KVDatetime::GetText(KVString *text, const KVDatetimeFormat *format,
                             const KVInternational *intl) const {
    if (!KVIsFolioInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (KVSTATUS status = MissingEither())
        return KVReturnError(status);
    if (KVSTATUS status = CheckTextArguments(text, intl))
        return KVReturnError(status);
    // The stamp is copied because a time-only value may need a different one for display, and this
    // const method must leave the value alone.
    TIMEDATE stamp = time_.GM;
    // A time-only value shows its held wall-clock time: the stamp formatted
    // is made from the fields, so that no zone shift shows.
    if (!dateDefined_ && !MakeTimeOnlyStamp(time_, &stamp))
        return KVReturnError(KVERR_CANNOT_CONVERT_DATE);
    char buffer[kDatetimeTextRoom];
    if (STATUS status = ConvertTIMEDATEToText(RecordOf(intl), RecordOf(format), &stamp, buffer,
                                              kDatetimeTextRoom, nullptr))
        return KVReturnError(KVMakeKVSTATUS(status));
    *text = KVString(reinterpret_cast<const int *>(buffer));
    return KVNOERROR;
}

KVSTATUS KVDatetime::GetText(KVString *text) const {
    return GetText(text, nullptr, nullptr);
}

KVSTATUS KVDatetime::GetText(const KVDatetimeFormat &format, const KVInternational &intl,
                             KVString *text) const {
    return GetText(text, &format, &intl);
}

KVDatetime::operator KVString() const {
    KVString text;
    // A conversion operator cannot return a status, so an error that GetText returns is thrown.
    if (KVSTATUS status = GetText(&text))
        throw KVSTATUS(status);
    return text;
}

// --- KVDatetimeRange ---------------------------------------------------------------------

namespace {

// An undefined side holds two wild words, so GetBegin and GetEnd read it as a full wildcard.
void SetUndefinedSide(TIMEDATE *side) {
    TimeConstruct(kWild, kWild, side);
}

} // namespace

KVDatetimeRange::KVDatetimeRange() : beginDefined_(0), endDefined_(0) {
    SetUndefinedSide(&pair_.Lower);
    SetUndefinedSide(&pair_.Upper);
}

KVDatetimeRange::KVDatetimeRange(const KVDatetime &datetime) : KVDatetimeRange() {
    // A defined value becomes a range that begins and ends at the same stamp. Any other value
    // leaves both sides undefined and wild; unlike the assignment below, a minimum or maximum is
    // not kept.
    if (datetime.IsDefined()) {
        pair_.Lower = pair_.Upper = *datetime.GetTIMEDATE();
        beginDefined_ = endDefined_ = 1;
    }
}

KVDatetimeRange::KVDatetimeRange(const tagTIMEDATE &begin) : KVDatetimeRange() {
    // Only the begin is set; the end stays wild and undefined, and GetText then writes a single
    // date-time.
    pair_.Lower = begin;
    beginDefined_ = 1;
}

// The pair is taken as it stands: both sides count as defined whatever their words are, and their
// order is not checked.
KVDatetimeRange::KVDatetimeRange(const TIMEDATE_PAIR &pair) : pair_(pair), beginDefined_(1), endDefined_(1) {}

KVDatetimeRange::KVDatetimeRange(const KVDatetimeRange &other)
    : KVFolioClass(other), pair_(other.pair_), beginDefined_(other.beginDefined_),
      endDefined_(other.endDefined_) {}

KVDatetimeRange &KVDatetimeRange::operator=(const KVDatetimeRange &other) {
    if (this != &other) {
        pair_ = other.pair_;
        beginDefined_ = other.beginDefined_;
        endDefined_ = other.endDefined_;
    }
    return *this;
}

KVDatetimeRange &KVDatetimeRange::operator=(const KVDatetime &datetime) {
    if (datetime.IsNull()) {
        SetUndefinedSide(&pair_.Lower);
        SetUndefinedSide(&pair_.Upper);
        beginDefined_ = endDefined_ = 0;
    } else {
        // A defined value, or a minimum, maximum or full wildcard, whose
        // stamp is kept on both sides with neither side counting as defined.
        pair_.Lower = pair_.Upper = *datetime.GetTIMEDATE();
        beginDefined_ = endDefined_ = datetime.IsDefined() ? 1 : 0;
    }
    return *this;
}

// The side and its flag change together. A value that is not defined clears the side to wild
// words, so no old stamp stays behind a flag of 0.
void KVDatetimeRange::SetSide(TIMEDATE *side, int32_t *defined, const KVDatetime &datetime) {
    if (datetime.IsDefined()) {
        *side = *datetime.GetTIMEDATE();
        *defined = 1;
    } else {
        SetUndefinedSide(side);
        *defined = 0;
    }
}

KVSTATUS KVDatetimeRange::SetBegin(const KVDatetime &datetime) {
    // The begin is not compared with the end, so keeping them in order is up to the caller.
    SetSide(&pair_.Lower, &beginDefined_, datetime);
    return KVNOERROR;
}

KVSTATUS KVDatetimeRange::SetEnd(const KVDatetime &datetime) {
    SetSide(&pair_.Upper, &endDefined_, datetime);
    return KVNOERROR;
}

KVDatetime KVDatetimeRange::GetBegin() const {
    // The result is built from the stamp by SetDatetime, so the library must be started or this
    // throws. The defined flag is not consulted: a range assigned from a minimum gives that
    // minimum back.
    return KVDatetime(pair_.Lower);
}

KVDatetime KVDatetimeRange::GetEnd() const {
    return KVDatetime(pair_.Upper);
}

const TIMEDATE_PAIR *KVDatetimeRange::GetTIMEDATEPAIR() const {
    // One defined side is enough. The caller may then find wild words on the other.
    if (!beginDefined_ && !endDefined_)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return &pair_;
}

KVSTATUS KVDatetimeRange::GetText(KVString *text, const KVDatetimeFormat *format,
                                  const KVInternational *intl) const {
    if (!KVIsFolioInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    // The begin is required: a range with only an end has no text and gives an error.
    if (!beginDefined_)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (KVSTATUS status = CheckTextArguments(text, intl))
        return KVReturnError(status);
    char buffer[kRangeTextRoom];
    WORD length = 0;
    // Two defined sides are written as a range. A begin alone goes through the single date-time
    // conversion, as an end of wild words would not be a real limit.
    STATUS status = endDefined_ ? ConvertTIMEDATEPAIRToText(RecordOf(intl), RecordOf(format), &pair_, buffer,
                                                            kRangeTextRoom, &length)
                                : ConvertTIMEDATEToText(RecordOf(intl), RecordOf(format), &pair_.Lower,
                                                        buffer, kDatetimeTextRoom, &length);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    *text = KVString(reinterpret_cast<const int *>(buffer), length);
    return KVNOERROR;
}

KVSTATUS KVDatetimeRange::GetText(KVString *text) const {
    return GetText(text, nullptr, nullptr);
}

KVDatetimeRange::operator KVString() const {
    KVString text;
    // As for KVDatetime, a returned error is thrown here, so a range without a begin cannot
    // silently turn into an empty text.
    if (KVSTATUS status = GetText(&text))
        throw KVSTATUS(status);
    return text;
}
