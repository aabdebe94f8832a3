// KVUniversalID: the value form of the platform's universal note ID, the
// 16-byte identifier of a note in every replica of a database. It converts
// between the platform structure and a 32-digit hexadecimal text.
//
// The four 32-bit words are kept in the order of UNIVERSALNOTEID: words 0
// and 1 are its first date-time part, words 2 and 3 its second. The text
// shows word 1, word 0, word 3 and word 2, eight upper-case hexadecimal
// digits each; parsing also takes lower-case digits and a shorter first
// group (25 to 32 characters in all). A universal ID whose words are all 0
// is null.
//
// Thread rule: a value belongs to one thread.
#ifndef UNID_H
#define UNID_H

#include <cstdint>

#include "folio/global.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"

class KVUniversalID {
public:
    KVUniversalID() = default;
    // Copies the structure; a null pointer throws KVERR_NULL_POINTER_PARAMETER.
    KVUniversalID(const UNIVERSALNOTEID *unid);
    // Parses the text form; see operator=(const KVString &).
    KVUniversalID(const KVString &text);
    KVUniversalID(const KVUniversalID &other) = default;

    KVUniversalID &operator=(const UNIVERSALNOTEID *unid);
    // Parses the text form. A text of the wrong length or with a character
    // that is not a hexadecimal digit throws KVERR_INVALID_UNID_STRING and
    // leaves the value unchanged.
    KVUniversalID &operator=(const KVString &text);
    KVUniversalID &operator=(const KVUniversalID &other) = default;

    // The 32-character text form.
    KVString GetText() const;
    // Copies the four words into *unid; KVERR_NULL_POINTER_PARAMETER
    // (through KVReturnError) for a null pointer.
    KVSTATUS GetUniversalID(UNIVERSALNOTEID *unid) const;
    int IsNull() const { return words_[0] == 0 && words_[1] == 0 && words_[2] == 0 && words_[3] == 0; }

    // The value of length hexadecimal digits (either case, leading zeros
    // skipped, at most 8 significant). Throws KVERR_INVALID_UNID_STRING for
    // anything else; no digits at all fail an assertion.
    static uint32_t ConvertHexString(const char *digits, uint32_t length);

private:
    uint32_t words_[4] = {0, 0, 0, 0};
};

#endif
