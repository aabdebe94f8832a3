// Numbers and number formats.
//
// KVNumber is one platform number (an IEEE double) with conversion to and
// from text; KVNumberFormat says how a number is shown (a format kind, a
// number of digits and attribute bits) and holds the platform's four-byte
// NFMT record. The platform does every conversion (ConvertFLOATToText,
// ConvertTextToFLOAT); a conversion given no format or no international
// settings uses the platform's defaults.
//
// Both are plain values that own no platform resource. Thread rule: a value
// belongs to one thread; nothing is shared or locked.
#ifndef NUMBER_H
#define NUMBER_H

#include <cstdint>

#include "folio/time.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvinter.h"
#include "kvapi/foundation/kvstring.h"

// Format kinds (the NFMT format byte).
enum KVNUMBERFORMAT : uint32_t {
    KVNUMBERFORMAT_GENERAL = NFMT_GENERAL,       // the number of digits varies
    KVNUMBERFORMAT_FIXED = NFMT_FIXED,           // a fixed number of decimals
    KVNUMBERFORMAT_SCIENTIFIC = NFMT_SCIENTIFIC, // mantissa and exponent
    KVNUMBERFORMAT_CURRENCY = NFMT_CURRENCY,     // the settings' currency symbol
};

class KVNumberFormat : public KVFolioClass {
public:
    // Digits 8, general format, no attributes.
    KVNumberFormat();
    KVNumberFormat(const NFMT &record);
    KVNumberFormat(const KVNumberFormat &other);
    KVNumberFormat &operator=(const KVNumberFormat &other);

    KVCLASSID GetClassID() const override { return KVCLASSID_NumberFormat; }

    // The object's own record, for platform calls.
    NFMT *GetNFMT() { return &nfmt_; }
    const NFMT *GetNFMT() const { return &nfmt_; }

    uint32_t GetDigits() const { return nfmt_.Digits; }
    uint32_t GetFormat() const { return nfmt_.Format; }
    uint32_t GetAttributes() const { return nfmt_.Attributes; }
    int GetPunctuated() const { return GetAttribute(NATTR_PUNCTUATED); }
    int GetParentheses() const { return GetAttribute(NATTR_PARENTHESES); }
    int GetPercentage() const { return GetAttribute(NATTR_PERCENT); }
    int GetVaryingDigits() const { return GetAttribute(NATTR_VARYING); }

    // Stores the low 8 bits; returns 0.
    KVSTATUS SetDigits(uint32_t digits);
    // Kinds 2 and 3 clear the percentage and varying-digits bits, kind 1
    // clears varying digits, kind 0 sets it; any other kind answers
    // KVERR_PARAMETER_OUT_OF_RANGE (not through KVReturnError) and changes
    // nothing.
    KVSTATUS SetFormat(KVNUMBERFORMAT format);
    void SetPunctuated(int on) { SetAttribute(NATTR_PUNCTUATED, on); }
    void SetParentheses(int on) { SetAttribute(NATTR_PARENTHESES, on); }
    // Setting the percentage bit turns kinds 2 and 3 into kind 1.
    void SetPercentage(int on);
    // Setting varying digits turns kinds 2 and 3 into kind 0; clearing it
    // turns kind 0 into kind 1.
    void SetVaryingDigits(int on);

private:
    int GetAttribute(BYTE bit) const { return (nfmt_.Attributes & bit) != 0 ? 1 : 0; }
    void SetAttribute(BYTE bit, int on);

    NFMT nfmt_; // digits, format kind, attributes, reserved byte (copied, never read)
};

class KVNumber {
public:
    KVNumber() = default;
    // SetText with the default format and settings, or with the ones given.
    // The status of SetText goes to *status when status is given; a failure
    // is thrown when no status pointer is given or throw-all-errors is on for
    // the thread, else the number is 0.
    explicit KVNumber(const KVString &text, uint32_t *status = nullptr);
    KVNumber(const KVString &text, const KVNumberFormat &format, const KVInternational &intl,
             uint32_t *status = nullptr);

    KVNumber &operator=(const double &value) {
        value_ = value;
        return *this;
    }
    operator double() const { return value_; }
    // SetText with the defaults; a failure is thrown.
    KVNumber &operator=(const KVString &text);

    // The number as text, with the defaults or the given format and
    // settings. Errors pass through KVReturnError; on failure *text is left
    // as it was.
    KVSTATUS GetText(KVString *text) const;
    KVSTATUS GetText(const KVNumberFormat &format, const KVInternational &intl, KVString *text) const;
    // format or intl may be null (the platform's defaults). KVERR_SESSION_NOT_INITIALIZED,
    // KVERR_NULL_POINTER_PARAMETER, KVERR_UNINITIALIZED_OBJECT_PARAMETER (settings not
    // valid), KVERR_INVALID_CONVERSION (the platform failed).
    KVSTATUS GetText(KVString *text, const KVNumberFormat *format, const KVInternational *intl) const;
    // Reads the whole text as a number. Settings that are not valid answer
    // KVERR_UNINITIALIZED_OBJECT_PARAMETER through KVReturnError and leave the
    // number as it was; any other failure (KVERR_SESSION_NOT_INITIALIZED,
    // KVERR_NULL_STRING_PARAMETER, platform status 0x405 for a text that is
    // not wholly a number) is returned as it is and leaves the number 0.
    KVSTATUS SetText(const KVString &text, const KVNumberFormat *format, const KVInternational *intl);

private:
    void SetTextOrThrow(const KVString &text, const KVNumberFormat *format, const KVInternational *intl,
                        uint32_t *status);

    double value_ = 0;
};

#endif
