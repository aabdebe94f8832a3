// KVUniversalID: universal note IDs and their text form.
#include "kvapi/foundation/unid.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kTextLength = 32;   // characters of the full text form
constexpr uint32_t kShortestText = 25; // first group of one digit
constexpr uint32_t kGroupLength = 8;   // digits of the last three groups

} // namespace

KVUniversalID::KVUniversalID(const UNIVERSALNOTEID *unid) {
    *this = unid;
}

KVUniversalID::KVUniversalID(const KVString &text) {
    *this = text;
}

KVUniversalID &KVUniversalID::operator=(const UNIVERSALNOTEID *unid) {
    if (!unid)
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    static_assert(sizeof(UNIVERSALNOTEID) == sizeof(words_), "four 32-bit words");
    std::memcpy(words_, unid, sizeof(words_));
    return *this;
}

KVUniversalID &KVUniversalID::operator=(const KVString &text) {
    const uint32_t length = text.GetLength();
    if (length < kShortestText || length > kTextLength)
        throw KVSTATUS(KVERR_INVALID_UNID_STRING);
    // Every hexadecimal digit is one byte; more bytes than characters means
    // a character that cannot be a digit.
    if (text.GetByteCount() != length)
        throw KVSTATUS(KVERR_INVALID_UNID_STRING);
    const char *digits = text.GetTextPtr();
    const uint32_t first = length - 3 * kGroupLength;
    // Convert every group before assigning any word, so that a bad digit
    // leaves the value as it was.
    uint32_t words[4];
    words[1] = ConvertHexString(digits, first);
    words[0] = ConvertHexString(digits + first, kGroupLength);
    words[3] = ConvertHexString(digits + first + kGroupLength, kGroupLength);
    words[2] = ConvertHexString(digits + first + 2 * kGroupLength, kGroupLength);
    std::memcpy(words_, words, sizeof(words_));
    return *this;
}

KVString KVUniversalID::GetText() const {
    char text[kTextLength + 1];
    std::snprintf(text, sizeof(text), "%.8X%.8X%.8X%.8X", words_[1], words_[0], words_[3], words_[2]);
    // Hexadecimal digits are the same bytes in the platform character set.
    return KVString(reinterpret_cast<const int *>(text), kTextLength);
}

KVSTATUS KVUniversalID::GetUniversalID(UNIVERSALNOTEID *unid) const {
    if (!unid)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    std::memcpy(unid, words_, sizeof(words_));
    return KVNOERROR;
}

uint32_t KVUniversalID::ConvertHexString(const char *digits, uint32_t length) {
    KVAssert(digits && length, "digits && length", "sources/unid", __LINE__);
    while (length && *digits == '0') {
        ++digits;
        --length;
    }
    if (length > kGroupLength)
        throw KVSTATUS(KVERR_INVALID_UNID_STRING);
    uint32_t value = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const char c = digits[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            throw KVSTATUS(KVERR_INVALID_UNID_STRING);
        value = value << 4 | digit;
    }
    return value;
}
