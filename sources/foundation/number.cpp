// Numbers and number formats: text conversion through the platform.
#include "kvapi/foundation/number.h"

#include "folio/status.h"

namespace {

// Room the platform is given for the text of one number.
constexpr WORD kNumberTextRoom = 40;

// Null stays null here, so an omitted setting reaches the platform call as a null record.
const INTLFORMAT *RecordOf(const KVInternational *intl) {
    return intl != nullptr ? intl->GetINTLFORMAT() : nullptr;
}

const NFMT *RecordOf(const KVNumberFormat *format) {
    return format != nullptr ? format->GetNFMT() : nullptr;
}

} // namespace

// --- KVNumberFormat --------------------------------------------------------------

KVNumberFormat::KVNumberFormat() : nfmt_{8, NFMT_GENERAL, 0, 0} {}

KVNumberFormat::KVNumberFormat(const NFMT &record) : nfmt_(record) {}

KVNumberFormat::KVNumberFormat(const KVNumberFormat &other) : KVFolioClass(other), nfmt_(other.nfmt_) {}

KVNumberFormat &KVNumberFormat::operator=(const KVNumberFormat &other) {
    if (this != &other)
        nfmt_ = other.nfmt_;
    return *this;
}

void KVNumberFormat::SetAttribute(BYTE bit, int on) {
    // The operands are promoted to int, so the result is cast back to a byte. Clearing bit 0x04 in
    // 0x06 leaves 0x02, and the other attributes keep their values.
    nfmt_.Attributes = static_cast<BYTE>(on ? (nfmt_.Attributes | bit) : (nfmt_.Attributes & ~bit));
}

KVSTATUS KVNumberFormat::SetDigits(uint32_t digits) {
    // Larger counts wrap instead of being refused: 300 is stored as 44.
    nfmt_.Digits = static_cast<BYTE>(digits & 0xFFu);
    return KVNOERROR;
}

// Attributes are adjusted before the kind is stored, and an unknown kind returns ahead of both.
// Fixed and general keep the percentage bit as it was.
KVSTATUS KVNumberFormat::SetFormat(KVNUMBERFORMAT format) {
    switch (format) {
    case KVNUMBERFORMAT_SCIENTIFIC:
    case KVNUMBERFORMAT_CURRENCY:
        SetAttribute(NATTR_PERCENT | NATTR_VARYING, 0);
        break;
    case KVNUMBERFORMAT_FIXED:
        SetAttribute(NATTR_VARYING, 0);
        break;
    case KVNUMBERFORMAT_GENERAL:
        SetAttribute(NATTR_VARYING, 1);
        break;
    default:
        return KVERR_PARAMETER_OUT_OF_RANGE;
    }
    nfmt_.Format = static_cast<BYTE>(format);
    return KVNOERROR;
}

// The counterpart of SetFormat: there the new kind drops the percentage bit, here the new bit
// replaces the kind. Turning the bit off leaves the kind alone, so currency switched to percentage
// and back ends as fixed.
void KVNumberFormat::SetPercentage(int on) {
    SetAttribute(NATTR_PERCENT, on);
    if (on && (nfmt_.Format == NFMT_SCIENTIFIC || nfmt_.Format == NFMT_CURRENCY))
        nfmt_.Format = NFMT_FIXED;
}

// Keeps the varying bit and the kind in step, as SetFormat does from the other side. The earlier
// kind is not remembered: currency becomes general when varying is turned on, then fixed when it
// is turned off.
void KVNumberFormat::SetVaryingDigits(int on) {
    SetAttribute(NATTR_VARYING, on);
    if (on && (nfmt_.Format == NFMT_SCIENTIFIC || nfmt_.Format == NFMT_CURRENCY))
        nfmt_.Format = NFMT_GENERAL;
    else if (!on && nfmt_.Format == NFMT_GENERAL)
        nfmt_.Format = NFMT_FIXED;
}

// --- KVNumber --------------------------------------------------------------------

KVNumber::KVNumber(const KVString &text, uint32_t *status) {
    SetTextOrThrow(text, nullptr, nullptr, status);
}

KVNumber::KVNumber(const KVString &text, const KVNumberFormat &format, const KVInternational &intl,
                   uint32_t *status) {
    // With settings that are not valid SetText returns without storing a number, so value_ keeps
    // the 0 of its initializer.
    SetTextOrThrow(text, &format, &intl, status);
}

// The constructors' rule: the status goes to *status when given; a failure
// is thrown without a status pointer or when throw-all-errors is on.
void KVNumber::SetTextOrThrow(const KVString &text, const KVNumberFormat *format, const KVInternational *intl,
                              uint32_t *status) {
    KVSTATUS result = SetText(text, format, intl);
    // Stored before the throw below, so the caller's status is filled in even when the constructor
    // does not complete.
    if (status != nullptr)
        *status = result;
    if (result != KVNOERROR && (status == nullptr || KVGetThrowAllErrors()))
        throw KVSTATUS(result);
}

KVNumber &KVNumber::operator=(const KVString &text) {
    // Without settings every failure in SetText stores 0 first, so the old number is already lost
    // when this throws.
    if (KVSTATUS status = SetText(text, nullptr, nullptr))
        throw KVSTATUS(status);
    return *this;
}

KVSTATUS KVNumber::GetText(KVString *text) const {
    return GetText(text, nullptr, nullptr);
}

KVSTATUS KVNumber::GetText(const KVNumberFormat &format, const KVInternational &intl, KVString *text) const {
    return GetText(text, &format, &intl);
}

KVSTATUS KVNumber::GetText(KVString *text, const KVNumberFormat *format, const KVInternational *intl) const {
    if (!KVIsFolioInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (text == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // Null settings are allowed and skip the check; only an object that was passed has to be
    // valid.
    if (intl != nullptr && !intl->IsValid())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    char buffer[kNumberTextRoom];
    WORD length = 0;
    STATUS status =
        ConvertFLOATToText(RecordOf(intl), RecordOf(format), &value_, buffer, kNumberTextRoom, &length);
    // An empty result counts as a failure too. The caller's text is assigned only after this test.
    if (status != NOERROR || length == 0)
        return KVReturnError(KVERR_INVALID_CONVERSION);
    *text = KVString(reinterpret_cast<const int *>(buffer), length);
    return KVNOERROR;
}

KVSTATUS KVNumber::SetText(const KVString &text, const KVNumberFormat *format, const KVInternational *intl) {
    KVSTATUS result = KVNOERROR;
    // The platform writes into this local, so a partly read text never reaches value_.
    double converted = 0;
    if (!KVIsFolioInitialized()) {
        result = KVERR_SESSION_NOT_INITIALIZED;
    } else if (text.GetTextPtr() == nullptr) {
        result = KVERR_NULL_STRING_PARAMETER;
    } else {
        // This return bypasses the assignment at the end, which is why the old number survives in
        // this case alone.
        if (intl != nullptr && !intl->IsValid())
            return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
        const char *start = text.GetTextPtr();
        uint32_t length = text.GetByteCount();
        // The platform moves cursor past what it has read, so start is kept apart to measure the
        // progress.
        char *cursor = const_cast<char *>(start);
        // The length is narrowed to a WORD here, but the test below compares with the full length,
        // so a text cut short by the cast is refused. For "12abc" the cursor would stop after 2 of
        // 5 bytes, and the text fails.
        STATUS status = ConvertTextToFLOAT(RecordOf(intl), RecordOf(format), &cursor,
                                           static_cast<WORD>(length), &converted);
        // Anything after the number makes the whole text no number.
        if (status != NOERROR || cursor != start + length)
            result = KVMakeKVSTATUS(ERR_NOT_A_NUMBER);
    }
    value_ = result == KVNOERROR ? converted : 0;
    return result;
}
