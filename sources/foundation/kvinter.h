// KVInternational: a program's own copy of the platform's international
// settings record (INTLFORMAT: date order and separators, clock, AM/PM texts,
// number and currency conventions, the words for yesterday, today and
// tomorrow, and the machine's time zone). The session hands out the
// platform's current settings; date-time, time-list and number text
// conversions take a KVInternational and give its record to the platform.
//
// The object is a plain value: copies hold their own record, and changing a
// copy never changes the platform's settings. A default-constructed object
// holds no settings (IsValid() is 0) until a record is assigned to it.
//
// Thread rule: a value belongs to one thread; nothing is shared or locked.
#ifndef KVINTER_H
#define KVINTER_H

#include <cstddef>
#include <cstdint>

#include "folio/time.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"

// The platform's zone code, as the zone field of a date-time's broken-down
// record holds it: the standard offset west of Greenwich in whole hours, plus
// 100 x the extra quarter hours, the offset's sign on both (UTC-5 is 5, UTC+1
// is -1, UTC+5:30 is -205). Any code may be stored; the platform refuses the
// ones that name no zone when it converts.
typedef int32_t KVTIMEZONE;
constexpr KVTIMEZONE KVTIMEZONE_UTC = 0;
constexpr KVTIMEZONE KVTIMEZONE_UTC_MINUS_5 = 5;
constexpr KVTIMEZONE KVTIMEZONE_UTC_MINUS_8 = 8;
constexpr KVTIMEZONE KVTIMEZONE_UTC_PLUS_1 = -1;
constexpr KVTIMEZONE KVTIMEZONE_UTC_PLUS_5_30 = -205;

// The date order as the settings' flags word holds it.
enum KVDATEORDER : uint32_t {
    KVDATEORDER_MDY = INTL_DATE_MDY, // month/day/year
    KVDATEORDER_DMY = INTL_DATE_DMY, // day/month/year
    KVDATEORDER_YMD = INTL_DATE_YMD, // year/month/day
};

class KVInternational : public KVFolioClass {
public:
    // No settings yet (not valid).
    KVInternational();
    // Valid, holding a copy of record.
    KVInternational(const INTLFORMAT &record);
    // Valid, for session; a null record is an assertion failure.
    KVInternational(const KVFolioSession *session, INTLFORMAT *record);
    KVInternational(const KVInternational &other);
    ~KVInternational() override;

    KVInternational &operator=(const KVInternational &other);
    // Copies record and makes the object valid.
    KVInternational &operator=(const INTLFORMAT &record);

    KVCLASSID GetClassID() const override { return KVCLASSID_International; }

    int IsValid() const { return valid_ != 0; }
    // The object's own record, for platform calls; throws
    // KVERR_OBJECT_NOT_INITIALIZED when not valid.
    INTLFORMAT *GetINTLFORMAT();
    const INTLFORMAT *GetINTLFORMAT() const;

    // Getters throw KVERR_OBJECT_NOT_INITIALIZED (whatever the throw-all
    // setting) when the object is not valid.
    KVString GetAMString() const;
    KVString GetPMString() const;
    KVString GetCurrencySymbol() const;
    KVString GetThousandSeparator() const;
    KVString GetDecimalSeparator() const;
    KVString GetDateSeparator() const;
    KVString GetTimeSeparator() const;
    KVString GetYesterdayString() const;
    KVString GetTodayString() const;
    KVString GetTomorrowString() const;
    uint32_t GetCurrencyDigits() const;
    int GetCurrencySymbolSuffix() const;
    int GetCurrencySpace() const;
    int GetLeadingZero() const;
    int Get24HourFormat() const;
    int GetDSTObserved() const;
    // The first of the MDY, DMY, YMD bits that is set; MDY when none is.
    KVDATEORDER GetDateOrder() const;
    KVTIMEZONE GetTimeZone() const;
    // Whether the ini value "Preferences" asks for metric measurements (its
    // bit 14). Needs no settings, only a started library
    // (KVERR_SESSION_NOT_INITIALIZED is thrown otherwise).
    int GetUseMetricMeasurements() const;

    // Text setters: KVERR_NULL_POINTER_PARAMETER for an empty text,
    // KVERR_PARAMETER_OUT_OF_RANGE for a text that does not fit its field
    // with a NUL (4 bytes for the short fields, 31 for the words); the field
    // is unchanged then. Statuses pass through KVReturnError, as does
    // KVERR_OBJECT_NOT_INITIALIZED when the object is not valid.
    KVSTATUS SetAMString(const KVString &text);
    KVSTATUS SetPMString(const KVString &text);
    KVSTATUS SetCurrencySymbol(const KVString &text);
    KVSTATUS SetThousandSeparator(const KVString &text);
    KVSTATUS SetDecimalSeparator(const KVString &text);
    KVSTATUS SetDateSeparator(const KVString &text);
    KVSTATUS SetTimeSeparator(const KVString &text);
    KVSTATUS SetYesterdayString(const KVString &text);
    KVSTATUS SetTodayString(const KVString &text);
    KVSTATUS SetTomorrowString(const KVString &text);
    // 0 to 15; a larger value answers KVERR_PARAMETER_OUT_OF_RANGE.
    KVSTATUS SetCurrencyDigits(uint32_t digits);
    // Flag setters: a non-zero argument sets the flag. They throw
    // KVERR_OBJECT_NOT_INITIALIZED when the object is not valid.
    void SetCurrencySymbolSuffix(int on);
    void SetCurrencySpace(int on);
    void SetLeadingZero(int on);
    void Set24HourFormat(int on);
    void SetDSTObserved(int on);
    // Clears the three date-order bits, then sets the low 16 bits of order
    // (not checked).
    KVSTATUS SetDateOrder(KVDATEORDER order);
    // Stored as given, not checked.
    KVSTATUS SetTimeZone(KVTIMEZONE zone);

private:
    // Throws KVERR_OBJECT_NOT_INITIALIZED unless valid.
    void CheckValid() const;
    // The status for a status-returning setter on an object that is not
    // valid (through KVReturnError), else 0.
    KVSTATUS CheckValidStatus() const;
    KVString GetField(const char *field, size_t width) const;
    KVSTATUS SetField(char *field, const KVString &text, uint32_t width);
    int GetFlag(uint16_t flag) const;
    void SetFlag(uint16_t flag, int on);

    INTLFORMAT record_;  // the settings; meaningful only when valid_
    uint32_t valid_ = 0; // 1 once record_ holds settings
};

// Writes text into a NUL-terminated field of width bytes of a settings
// record: the field is zero-filled, then the text copied to its start.
// KVERR_NULL_POINTER_PARAMETER for an empty text, KVERR_PARAMETER_OUT_OF_RANGE
// when the text has width bytes or more (field unchanged); through
// KVReturnError.
KVSTATUS KVSetInternationalString(char *field, const KVString &text, uint32_t width);

#endif
