// International settings as the conversions read them: an INTLFORMAT
// record given by the caller, or the machine's defaults.
#ifndef FOLIO_TIME_INTLSETTINGS_H
#define FOLIO_TIME_INTLSETTINGS_H

#include <string>

#include "folio/time.h"

namespace folio {
namespace intl {

enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };

struct Settings {
    WORD flags = 0;
    DateOrder order = DateOrder::MonthDayYear;
    std::string am, pm, currency, thousands, decimal, dateSeparator, timeSeparator;
    std::string yesterday, today, tomorrow;

    bool LeadingZero() const { return (flags & INTL_LEADING_ZERO) != 0; }
    bool Clock24() const { return (flags & INTL_24_HOUR) != 0; }
};

// Reads a record; null gives the defaults. A text field is read up to its
// NUL or its width. An empty AM, PM, decimal, date or time separator or day
// word falls back to the default (an empty thousands separator or currency
// symbol stands: none).
Settings Load(const INTLFORMAT *record);

} // namespace intl
} // namespace folio

#endif
