// Number texts: formatting by NFMT and the international settings, and
// parsing. Digits come from std::to_chars and std::from_chars, which do not
// depend on the C locale.
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "folio/status.h"
#include "folio/time.h"
#include "time/intlsettings.h"
#include "time/scanner.h"
#include "time/textout.h"

namespace folio {
namespace number {

namespace {

using intl::Settings;

// Numbers from this size on are written in scientific notation whatever the
// format: their fixed form would not fit a 40-byte field.
constexpr double kScientificFrom = 1e15;

std::string ToChars(double value, std::chars_format form, int precision) {
    char text[400];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, value, form, precision);
    return std::string(text, r.ptr);
}

// The fixed form with digits decimals, a tie rounded away from zero (the
// C library rounds a tie to even). A double of 2^-68 or more has at most 120
// decimals, so the 120-decimal form is exact and shows a tie; a smaller one
// cannot lie halfway at 15 decimals or fewer.
std::string RoundFixed(double magnitude, int digits) {
    std::string exact = ToChars(magnitude, std::chars_format::fixed, 120);
    size_t point = exact.find('.');
    size_t cut = point + 1 + digits;
    bool tie = exact[cut] == '5' && exact.find_first_not_of('0', cut + 1) == std::string::npos;
    if (!tie)
        return ToChars(magnitude, std::chars_format::fixed, digits);
    std::string out = exact.substr(0, digits == 0 ? point : cut);
    for (size_t i = out.size(); i-- > 0;) {
        if (out[i] == '.')
            continue;
        if (out[i] != '9') {
            ++out[i];
            return out;
        }
        out[i] = '0';
    }
    return "1" + out;
}

void StripZeros(std::string *digits) {
    size_t point = digits->find('.');
    if (point == std::string::npos)
        return;
    size_t last = digits->find_last_not_of('0');
    digits->erase(last == point ? point : last + 1);
}

// Groups the integer digits by three with the thousands separator.
std::string Group(const std::string &digits, const std::string &separator) {
    if (separator.empty())
        return digits;
    std::string out;
    size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits, 0, lead);
    for (size_t i = lead; i < digits.size(); i += 3)
        out += separator + digits.substr(i, 3);
    return out;
}

// "12.50" (ASCII point) to the settings' form: grouped, the settings'
// decimal separator, and no zero before the point without the leading-zero
// flag.
std::string Localize(const Settings &s, const std::string &plain, bool group) {
    size_t point = plain.find('.');
    std::string whole = plain.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : plain.substr(point + 1);
    if (group)
        whole = Group(whole, s.thousands);
    if (whole == "0" && !fraction.empty() && !s.LeadingZero())
        whole.clear();
    return fraction.empty() ? whole : whole + s.decimal + fraction;
}

// "1.25e+04" to "1.25E+04" with the settings' decimal separator.
std::string Scientific(const Settings &s, const std::string &plain, bool strip) {
    size_t e = plain.find('e');
    std::string mantissa = plain.substr(0, e);
    if (strip)
        StripZeros(&mantissa);
    return Localize(s, mantissa, false) + "E" + plain.substr(e + 1);
}

bool AllZero(const std::string &text) {
    return text.find_first_of("123456789") == std::string::npos;
}

STATUS Format(const Settings &s, const NFMT *fmt, double value, std::string *out) {
    if (!std::isfinite(value))
        return ERR_NOT_A_NUMBER;
    if (fmt == nullptr) {
        // The shortest text that reads back as the same double.
        char text[64];
        std::to_chars_result r =
            std::fabs(value) >= kScientificFrom
                ? std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific)
                : std::to_chars(text, text + sizeof text, std::fabs(value));
        std::string plain(text, r.ptr);
        size_t e = plain.find('e');
        std::string body = e == std::string::npos ? Localize(s, plain, false) : Scientific(s, plain, false);
        *out = (value < 0 ? "-" : "") + body;
        return NOERROR;
    }
    if (fmt->Format > NFMT_CURRENCY)
        return ERR_NUMBER_FORMAT;
    int digits = fmt->Digits > NFMT_MAX_DIGITS ? NFMT_MAX_DIGITS : fmt->Digits;
    bool percent = (fmt->Attributes & NATTR_PERCENT) != 0 && fmt->Format <= NFMT_FIXED;
    bool strip = fmt->Format == NFMT_GENERAL || (fmt->Attributes & NATTR_VARYING) != 0;
    double magnitude = std::fabs(value) * (percent ? 100.0 : 1.0);
    if (!std::isfinite(magnitude))
        return ERR_NOT_A_NUMBER;

    std::string body;
    if (fmt->Format == NFMT_SCIENTIFIC || magnitude >= kScientificFrom) {
        body = Scientific(s, ToChars(magnitude, std::chars_format::scientific, digits), strip);
    } else {
        std::string plain = RoundFixed(magnitude, digits);
        if (strip)
            StripZeros(&plain);
        body = Localize(s, plain, (fmt->Attributes & NATTR_PUNCTUATED) != 0);
    }
    // A number that rounds to zero carries no sign.
    bool negative = value < 0 && !AllZero(body.substr(0, body.find('E')));
    if (fmt->Format == NFMT_CURRENCY && !s.currency.empty()) {
        std::string space = (s.flags & INTL_CURRENCY_SPACE) != 0 ? " " : "";
        body = (s.flags & INTL_CURRENCY_AFTER) != 0 ? body + space + s.currency : s.currency + space + body;
    }
    if (percent)
        body += '%';
    if (negative)
        body = (fmt->Attributes & NATTR_PARENTHESES) != 0 ? "(" + body + ")" : "-" + body;
    *out = body;
    return NOERROR;
}

// Digits, taking thousands separators that stand between digits.
void TakeDigits(Scanner *sc, const std::string &thousands, std::string *digits) {
    for (;;) {
        while (!sc->AtEnd() && IsDigit(sc->Peek())) {
            *digits += sc->Peek();
            sc->Take(sc->Peek());
        }
        const char *beforeSeparator = sc->Position();
        if (digits->empty() || thousands.empty() || !sc->TakeText(thousands))
            return;
        if (sc->AtEnd() || !IsDigit(sc->Peek())) {
            sc->Reset(beforeSeparator);
            return;
        }
    }
}

bool TakeSign(Scanner *sc, bool *negative) {
    if (sc->Take('-')) {
        *negative = !*negative;
        return true;
    }
    return sc->Take('+');
}

// Reads the number; on success the scanner stands after it and its trailing
// blanks.
STATUS Parse(const Settings &s, Scanner *sc, double *value) {
    sc->SkipBlanks();
    bool negative = false;
    bool parenthesis = sc->Take('(');
    sc->SkipBlanks();
    bool signed_ = TakeSign(sc, &negative);
    if (sc->TakeText(s.currency)) {
        sc->SkipBlanks();
        if (!signed_)
            TakeSign(sc, &negative);
    }
    std::string whole, fraction;
    TakeDigits(sc, s.thousands, &whole);
    const char *beforePoint = sc->Position();
    if (sc->TakeText(s.decimal)) {
        while (!sc->AtEnd() && IsDigit(sc->Peek())) {
            fraction += sc->Peek();
            sc->Take(sc->Peek());
        }
        if (whole.empty() && fraction.empty())
            sc->Reset(beforePoint);
    }
    if (whole.empty() && fraction.empty())
        return ERR_NOT_A_NUMBER;
    std::string plain = (whole.empty() ? "0" : whole) + (fraction.empty() ? "" : "." + fraction);

    const char *beforeExponent = sc->Position();
    if (sc->Take('E') || sc->Take('e')) {
        bool exponentNegative = false;
        TakeSign(sc, &exponentNegative);
        std::string exponent;
        while (!sc->AtEnd() && IsDigit(sc->Peek())) {
            exponent += sc->Peek();
            sc->Take(sc->Peek());
        }
        if (exponent.empty())
            sc->Reset(beforeExponent);
        else
            plain += std::string(exponentNegative ? "e-" : "e") + exponent;
    }

    // A currency symbol or a percent sign may follow, after blanks.
    const char *afterNumber = sc->Position();
    sc->SkipBlanks();
    bool suffix = sc->TakeText(s.currency);
    if (suffix)
        sc->SkipBlanks();
    bool percent = sc->Take('%');
    if (!suffix && !percent)
        sc->Reset(afterNumber);
    sc->SkipBlanks();
    if (parenthesis) {
        if (!sc->Take(')'))
            return ERR_NOT_A_NUMBER;
        negative = !negative;
        sc->SkipBlanks();
    }

    double result = 0;
    std::from_chars_result r = std::from_chars(plain.data(), plain.data() + plain.size(), result);
    if (r.ec != std::errc() || r.ptr != plain.data() + plain.size() || !std::isfinite(result))
        return ERR_NOT_A_NUMBER;
    if (percent)
        result /= 100.0;
    *value = negative ? -result : result;
    return NOERROR;
}

} // namespace
} // namespace number
} // namespace folio

STATUS ConvertFLOATToText(const INTLFORMAT *intl, const NFMT *fmt, const double *value, char *buf,
                          WORD bufLen, WORD *len) {
    if (value == nullptr || buf == nullptr)
        return ERR_BAD_PARAMETER;
    try {
        std::string text;
        STATUS status = folio::number::Format(folio::intl::Load(intl), fmt, *value, &text);
        if (status != NOERROR) {
            if (bufLen > 0)
                buf[0] = '\0';
            if (len != nullptr)
                *len = 0;
            return status;
        }
        return folio::WriteText(text, buf, bufLen, len);
    } catch (...) {
        return ERR_MEMORY;
    }
}

STATUS ConvertTextToFLOAT(const INTLFORMAT *intl, const NFMT *fmt, char **text, WORD len, double *value) {
    if (text == nullptr || *text == nullptr || value == nullptr)
        return ERR_BAD_PARAMETER;
    try {
        const char *start = *text;
        const char *end = start;
        while (end < start + len && *end != '\0')
            ++end;
        folio::Scanner scanner(start, end);
        double result = 0;
        STATUS status = folio::number::Parse(folio::intl::Load(intl), &scanner, &result);
        if (status != NOERROR)
            return status;
        *text += scanner.Position() - start;
        *value = result;
        return NOERROR;
    } catch (...) {
        return ERR_MEMORY;
    }
}
