// The machine's international settings, and the texts of this family's
// statuses.
#include <cstring>

#include "core/statustext.h"
#include "folio/status.h"
#include "time/intlsettings.h"
#include "time/zone.h"

namespace folio {
namespace intl {

namespace {

const StatusText kTexts[] = {
    {ERR_TIME_TEXT, "The text is not a date or time that can be read"},
    {ERR_TIME_RANGE, "The date or time is outside the range of dates the platform can hold"},
    {ERR_TIME_WILDCARD, "The date or time has no such part to change (it is a wildcard)"},
    {ERR_TIME_FORMAT, "The date and time format holds a value that is not a format code"},
    {ERR_NUMBER_FORMAT, "The number format holds a value that is not a format code"},
};
// The constant exists for its initializer, which registers the texts during static initialization.
// The count comes from the array, so a new entry needs no other change.
const bool kTextsRegistered = RegisterStatusTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

// INTL_24_HOUR is absent, so the default is a 12-hour clock with the AM and PM texts.
const WORD kDefaultFlags = INTL_LEADING_ZERO | INTL_DATE_MDY;
const BYTE kDefaultCurrencyDigits = 2;
const char kDefaultAM[] = "AM";
const char kDefaultPM[] = "PM";
const char kDefaultCurrency[] = "$";
const char kDefaultThousands[] = ",";
const char kDefaultDecimal[] = ".";
const char kDefaultDate[] = "/";
const char kDefaultTime[] = ":";
const char kDefaultYesterday[] = "Yesterday";
const char kDefaultToday[] = "Today";
const char kDefaultTomorrow[] = "Tomorrow";

// The strnlen bound lets a text fill its whole field without a NUL. A null fallback means that an
// empty field is a valid setting and is returned as it is.
std::string Field(const char *field, size_t width, const char *fallback) {
    std::string text(field, strnlen(field, width));
    if (text.empty() && fallback != nullptr)
        return fallback;
    return text;
}

// Copies at most N - 1 bytes, so a longer text is cut and the last byte stays zero. N is deduced
// from the array, so a plain pointer will not compile here.
template <size_t N> void Put(char (&field)[N], const char *text) {
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

void FillDefaults(INTLFORMAT *record) {
    // Clears the whole record first, so members not set below, such as TimeZone, read as zero
    // instead of holding stale bytes.
    std::memset(record, 0, sizeof *record);
    record->Flags = kDefaultFlags;
    record->CurrencyDigits = kDefaultCurrencyDigits;
    Put(record->AMString, kDefaultAM);
    Put(record->PMString, kDefaultPM);
    Put(record->CurrencyString, kDefaultCurrency);
    Put(record->ThousandString, kDefaultThousands);
    Put(record->DecimalString, kDefaultDecimal);
    Put(record->DateString, kDefaultDate);
    Put(record->TimeString, kDefaultTime);
    Put(record->YesterdayString, kDefaultYesterday);
    Put(record->TodayString, kDefaultToday);
    Put(record->TomorrowString, kDefaultTomorrow);
}

} // namespace

Settings Load(const INTLFORMAT *record) {
    // Must live at function scope, because record may point to it until the end. The result holds
    // its own strings and keeps no pointer into either record.
    INTLFORMAT defaults;
    if (record == nullptr) {
        FillDefaults(&defaults);
        record = &defaults;
    }
    Settings s;
    s.flags = record->Flags;
    // When several order flags are set, MDY wins over DMY and DMY over YMD. With none set, the
    // order stays at the MonthDayYear that Settings starts with.
    if ((record->Flags & INTL_DATE_MDY) == 0 && (record->Flags & INTL_DATE_DMY) != 0)
        s.order = DateOrder::DayMonthYear;
    else if ((record->Flags & (INTL_DATE_MDY | INTL_DATE_DMY)) == 0 && (record->Flags & INTL_DATE_YMD) != 0)
        s.order = DateOrder::YearMonthDay;
    s.am = Field(record->AMString, sizeof record->AMString, kDefaultAM);
    s.pm = Field(record->PMString, sizeof record->PMString, kDefaultPM);
    s.currency = Field(record->CurrencyString, sizeof record->CurrencyString, nullptr);
    s.thousands = Field(record->ThousandString, sizeof record->ThousandString, nullptr);
    s.decimal = Field(record->DecimalString, sizeof record->DecimalString, kDefaultDecimal);
    s.dateSeparator = Field(record->DateString, sizeof record->DateString, kDefaultDate);
    s.timeSeparator = Field(record->TimeString, sizeof record->TimeString, kDefaultTime);
    s.yesterday = Field(record->YesterdayString, sizeof record->YesterdayString, kDefaultYesterday);
    s.today = Field(record->TodayString, sizeof record->TodayString, kDefaultToday);
    s.tomorrow = Field(record->TomorrowString, sizeof record->TomorrowString, kDefaultTomorrow);
    return s;
}

} // namespace intl
} // namespace folio

STATUS OSGetIntlSettings(INTLFORMAT *record, WORD size) {
    if (record == nullptr)
        return ERR_BAD_PARAMETER;
    // The size is checked before the first write. A larger buffer is accepted, but only
    // sizeof(INTLFORMAT) bytes are filled.
    if (size < sizeof(INTLFORMAT))
        return ERR_BUFFER_TOO_SMALL;
    // Has to come first, since it clears the record and would wipe the zone and the
    // daylight-saving flag set below. Load(nullptr) uses the same defaults but without these two
    // machine values.
    folio::intl::FillDefaults(record);
    folio::timezone::Refresh();
    record->TimeZone = folio::timezone::MachineCode();
    if (folio::timezone::MachineObservesDst())
        record->Flags |= INTL_DST_OBSERVED;
    return NOERROR;
}
