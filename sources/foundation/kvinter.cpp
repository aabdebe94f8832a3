// International settings: a value copy of the platform's INTLFORMAT record.
#include "kvapi/foundation/kvinter.h"

#include <cstring>

#include "folio/os.h"
#include "kvapi/foundation/kvsession.h"

namespace {

// Keeps a private INTLFORMAT record and reads or edits it field by field. A session fills it in
// GetInternational, which asks the platform for the settings and wraps the answer; a program can
// also assign a record itself. The valid_ mark governs access: text, digit, flag, order and zone
// getters go through CheckValid and throw, while setters that return a KVSTATUS go through
// CheckValidStatus and report instead. Text passes through GetField and SetField, which need the
// width of the field they are given. Edits stay in this object and are not sent back to the
// platform.
const char kSourceName[] = "sources/kvinter";

// Bit of the ini value "Preferences" that asks for metric measurements.
constexpr int kMetricPreferenceBit = 14;

} // namespace

KVInternational::KVInternational() {
    // Clears the record so that no member is indeterminate when the object is copied; valid_ stays
    // 0 all the same.
    std::memset(&record_, 0, sizeof record_);
}

KVInternational::KVInternational(const INTLFORMAT &record) : record_(record), valid_(1) {}

KVInternational::KVInternational(const KVFolioSession *session, INTLFORMAT *record) : KVFolioClass(session) {
    KVAssert(record != nullptr, "intlformat", kSourceName, 150);
    // Copied by value, so the caller's record may go away afterwards, as the local one in
    // GetInternational does.
    record_ = *record;
    valid_ = 1;
}

KVInternational::KVInternational(const KVInternational &other)
    : KVFolioClass(other), record_(other.record_), valid_(other.valid_) {}

KVInternational::~KVInternational() = default;

// The valid mark is copied too, so assigning from an object without settings leaves this one
// without settings as well.
KVInternational &KVInternational::operator=(const KVInternational &other) {
    if (this != &other) {
        KVFolioClass::operator=(other);
        record_ = other.record_;
        valid_ = other.valid_;
    }
    return *this;
}

// Replaces only the settings; the base class part, which the session constructor sets up, stays as
// it was.
KVInternational &KVInternational::operator=(const INTLFORMAT &record) {
    record_ = record;
    valid_ = 1;
    return *this;
}

void KVInternational::CheckValid() const {
    if (!valid_)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
}

KVSTATUS KVInternational::CheckValidStatus() const {
    return valid_ ? KVNOERROR : KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
}

INTLFORMAT *KVInternational::GetINTLFORMAT() {
    CheckValid();
    // Points into this object: writes through it skip the setters' checks, and it must not be used
    // after the object is gone.
    return &record_;
}

const INTLFORMAT *KVInternational::GetINTLFORMAT() const {
    CheckValid();
    return &record_;
}

// A field filled by the platform may use its whole width without a NUL, so
// the text is read no further than the field.
KVString KVInternational::GetField(const char *field, size_t width) const {
    CheckValid();
    // A 4-byte field filled with "a.m." has no NUL; the bound gives length 4 instead of reading on
    // into the next member.
    return KVString(reinterpret_cast<const int *>(field), static_cast<uint32_t>(strnlen(field, width)));
}

KVString KVInternational::GetAMString() const {
    return GetField(record_.AMString, INTL_SHORT_STRING);
}
KVString KVInternational::GetPMString() const {
    return GetField(record_.PMString, INTL_SHORT_STRING);
}
KVString KVInternational::GetCurrencySymbol() const {
    return GetField(record_.CurrencyString, INTL_SHORT_STRING);
}
KVString KVInternational::GetThousandSeparator() const {
    return GetField(record_.ThousandString, INTL_SHORT_STRING);
}
KVString KVInternational::GetDecimalSeparator() const {
    return GetField(record_.DecimalString, INTL_SHORT_STRING);
}
KVString KVInternational::GetDateSeparator() const {
    return GetField(record_.DateString, INTL_SHORT_STRING);
}
KVString KVInternational::GetTimeSeparator() const {
    return GetField(record_.TimeString, INTL_SHORT_STRING);
}
KVString KVInternational::GetYesterdayString() const {
    // The day words have wider fields than the symbols above. The width passed must be that of the
    // field, since it is the only limit on the read.
    return GetField(record_.YesterdayString, INTL_WORD_STRING);
}
KVString KVInternational::GetTodayString() const {
    return GetField(record_.TodayString, INTL_WORD_STRING);
}
KVString KVInternational::GetTomorrowString() const {
    return GetField(record_.TomorrowString, INTL_WORD_STRING);
}

uint32_t KVInternational::GetCurrencyDigits() const {
    CheckValid();
    return record_.CurrencyDigits;
}

int KVInternational::GetFlag(uint16_t flag) const {
    CheckValid();
    // Reduced to 1 or 0, so callers never see the position of the bit.
    return (record_.Flags & flag) != 0 ? 1 : 0;
}

int KVInternational::GetCurrencySymbolSuffix() const {
    return GetFlag(INTL_CURRENCY_AFTER);
}
int KVInternational::GetCurrencySpace() const {
    return GetFlag(INTL_CURRENCY_SPACE);
}
int KVInternational::GetLeadingZero() const {
    return GetFlag(INTL_LEADING_ZERO);
}
int KVInternational::Get24HourFormat() const {
    return GetFlag(INTL_24_HOUR);
}
int KVInternational::GetDSTObserved() const {
    return GetFlag(INTL_DST_OBSERVED);
}

KVDATEORDER KVInternational::GetDateOrder() const {
    CheckValid();
    // The tests run in a fixed order, so a record with both the MDY and DMY bits set answers MDY.
    if (record_.Flags & INTL_DATE_MDY)
        return KVDATEORDER_MDY;
    if (record_.Flags & INTL_DATE_DMY)
        return KVDATEORDER_DMY;
    if (record_.Flags & INTL_DATE_YMD)
        return KVDATEORDER_YMD;
    return KVDATEORDER_MDY;
}

KVTIMEZONE KVInternational::GetTimeZone() const {
    CheckValid();
    return record_.TimeZone;
}

int KVInternational::GetUseMetricMeasurements() const {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    // The shift brings bit 14 down to bit 0: a value of 16384 gives 1 and 16383 gives 0. The
    // record is not consulted, so this also works on an object without settings.
    return (OSGetEnvironmentLong("Preferences") >> kMetricPreferenceBit) & 1;
}

KVSTATUS KVInternational::SetField(char *field, const KVString &text, uint32_t width) {
    // Relies on KVNOERROR being 0: only an error enters the branch. Checking first keeps text out
    // of a record that is not marked valid.
    if (KVSTATUS status = CheckValidStatus())
        return status;
    return KVSetInternationalString(field, text, width);
}

KVSTATUS KVInternational::SetAMString(const KVString &text) {
    return SetField(record_.AMString, text, INTL_SHORT_STRING);
}
KVSTATUS KVInternational::SetPMString(const KVString &text) {
    return SetField(record_.PMString, text, INTL_SHORT_STRING);
}
KVSTATUS KVInternational::SetCurrencySymbol(const KVString &text) {
    return SetField(record_.CurrencyString, text, INTL_SHORT_STRING);
}
KVSTATUS KVInternational::SetThousandSeparator(const KVString &text) {
    return SetField(record_.ThousandString, text, INTL_SHORT_STRING);
}
KVSTATUS KVInternational::SetDecimalSeparator(const KVString &text) {
    return SetField(record_.DecimalString, text, INTL_SHORT_STRING);
}
KVSTATUS KVInternational::SetDateSeparator(const KVString &text) {
    return SetField(record_.DateString, text, INTL_SHORT_STRING);
}
KVSTATUS KVInternational::SetTimeSeparator(const KVString &text) {
    return SetField(record_.TimeString, text, INTL_SHORT_STRING);
}
KVSTATUS KVInternational::SetYesterdayString(const KVString &text) {
    return SetField(record_.YesterdayString, text, INTL_WORD_STRING);
}
KVSTATUS KVInternational::SetTodayString(const KVString &text) {
    return SetField(record_.TodayString, text, INTL_WORD_STRING);
}
KVSTATUS KVInternational::SetTomorrowString(const KVString &text) {
    return SetField(record_.TomorrowString, text, INTL_WORD_STRING);
}

KVSTATUS KVInternational::SetCurrencyDigits(uint32_t digits) {
    if (KVSTATUS status = CheckValidStatus())
        return status;
    // Tested before the narrowing to a BYTE, where 256 would otherwise be stored as 0.
    if (digits > 15)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    record_.CurrencyDigits = static_cast<BYTE>(digits);
    return KVNOERROR;
}

void KVInternational::SetFlag(uint16_t flag, int on) {
    CheckValid();
    // The complement and the OR are computed as int, hence the cast back to the width of the flags
    // word. Other flags keep their values.
    record_.Flags = static_cast<WORD>(on ? (record_.Flags | flag) : (record_.Flags & ~flag));
}

void KVInternational::SetCurrencySymbolSuffix(int on) {
    SetFlag(INTL_CURRENCY_AFTER, on);
}
void KVInternational::SetCurrencySpace(int on) {
    SetFlag(INTL_CURRENCY_SPACE, on);
}
void KVInternational::SetLeadingZero(int on) {
    SetFlag(INTL_LEADING_ZERO, on);
}
void KVInternational::Set24HourFormat(int on) {
    SetFlag(INTL_24_HOUR, on);
}
void KVInternational::SetDSTObserved(int on) {
    SetFlag(INTL_DST_OBSERVED, on);
}

KVSTATUS KVInternational::SetDateOrder(KVDATEORDER order) {
    if (KVSTATUS status = CheckValidStatus())
        return status;
    // The old order must go first: with the MDY bit left in place, setting YMD would still be read
    // back as MDY by GetDateOrder.
    WORD flags = static_cast<WORD>(record_.Flags & ~INTL_DATE_ORDER);
    // The low 16 bits are merged in whole, so a value outside the enum can also switch on flags
    // unrelated to the date order.
    record_.Flags = static_cast<WORD>(flags | (order & 0xFFFFu));
    return KVNOERROR;
}

KVSTATUS KVInternational::SetTimeZone(KVTIMEZONE zone) {
    if (KVSTATUS status = CheckValidStatus())
        return status;
    record_.TimeZone = zone;
    return KVNOERROR;
}

KVSTATUS KVSetInternationalString(char *field, const KVString &text, uint32_t width) {
    if (text.IsNull())
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    uint32_t length = text.GetBufLength();
    // Equality is refused to leave room for the NUL: a field of width 4 takes 3 bytes but not 4.
    // Both refusals come before the field is touched.
    if (length >= width)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    // Zeroing the whole width supplies the terminator, as the copy below brings none, and removes
    // what is left of a longer old text.
    std::memset(field, 0, width);
    std::memcpy(field, text.GetTextPtr(), length);
    return KVNOERROR;
}

KVInternational KVFolioSession::GetInternational() const {
    if (!IsInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    INTLFORMAT record{};
    KVSTATUS status = KVMakeKVSTATUS(OSGetIntlSettings(&record, sizeof record));
    // Thrown because the return value is the settings object itself and has no room for a status.
    if (status != KVNOERROR)
        throw status;
    // The constructor copies the record, so the result does not depend on this local variable.
    return KVInternational(this, &record);
}
