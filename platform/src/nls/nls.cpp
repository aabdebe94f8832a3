/* The OMBCS descriptor and the NLS_* character functions: counting,
 * stepping, copying, searching and classifying OMBCS characters.
 *
 * Byte limits follow one rule: NLS_NULLTERM means "up to the first NUL"
 * (never more than 65535 bytes), any other limit is exact and a NUL inside
 * it is an ordinary character. Character counts are always exact. No
 * function keeps state; any thread may call any of them.
 */
#include "folio/status.h"
#include "nls/nlsinternal.h"
#include "nls/ombcs.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace folio::nls {

namespace {
NLS_INFO g_ombcsInfo = {0x4F4D4243}; // "OMBC"
} // namespace

bool IsValidInfo(const NLS_INFO *info) {
    return info == nullptr || info == &g_ombcsInfo;
}

size_t LimitedLength(const char *p, WORD byteLimit) {
    return byteLimit == NLS_NULLTERM ? strnlen(p, NLS_NULLTERM) : byteLimit;
}

void OmbcsToUtf16(const uint8_t *text, size_t length, Utf16Text *out, bool wantOffsets) {
    out->units.clear();
    out->offsets.clear();
    out->units.reserve(length);
    if (wantOffsets)
        out->offsets.reserve(length + 1);
    for (size_t i = 0; i < length;) {
        uint32_t cp;
        const unsigned n = DecodeOmbcs(text + i, length - i, &cp);
        if (cp > 0xFFFF) {
            out->units.push_back(UChar(0xD7C0 + (cp >> 10)));
            out->units.push_back(UChar(0xDC00 | (cp & 0x3FF)));
            if (wantOffsets)
                out->offsets.push_back(uint32_t(i));
        } else {
            out->units.push_back(UChar(cp));
        }
        if (wantOffsets)
            out->offsets.push_back(uint32_t(i));
        i += n;
    }
    if (wantOffsets)
        out->offsets.push_back(uint32_t(length));
}

} // namespace folio::nls

namespace {

using namespace folio::nls;

const uint8_t *Bytes(const char *p) {
    return reinterpret_cast<const uint8_t *>(p);
}

/* Counts the characters of length bytes at s. */
size_t CountChars(const uint8_t *s, size_t length) {
    size_t chars = 0;
    size_t i = 0;
    while (i < length) {
        const size_t plain = PlainRunLength(s + i, length - i);
        i += plain;
        chars += plain;
        if (i == length)
            break;
        i += OmbcsCharLength(s + i, length - i);
        ++chars;
    }
    return chars;
}

/* Length of the character at s when no byte limit is known: its trailing
 * bytes are read only while they continue the sequence. */
unsigned CharLengthUnlimited(const uint8_t *s) {
    return OmbcsCharLength(s, kMaxCharBytes);
}

/* The code point of the character at p, for classification. */
UChar32 CharAt(const char *p) {
    uint32_t cp;
    DecodeOmbcs(Bytes(p), kMaxCharBytes, &cp);
    return UChar32(cp);
}

/* Classification answers 0 when the character has the property. */
template <class Test> STATUS Classify(const char *p, NLS_INFO *info, Test test) {
    if (p == nullptr || !IsValidInfo(info))
        return ERR_BAD_PARAMETER;
    return test(CharAt(p)) ? NOERROR : ERR_NLS_NOT_FOUND;
}

/* True when the character of length len at s is one of the characters of
 * the set (setLength bytes). */
bool InSet(const uint8_t *s, unsigned len, const uint8_t *set, size_t setLength) {
    for (size_t i = 0; i < setLength;) {
        const unsigned n = OmbcsCharLength(set + i, setLength - i);
        if (n == len && std::memcmp(set + i, s, len) == 0)
            return true;
        i += n;
    }
    return false;
}

/* True when the pattern (patternChars characters) matches at s character
 * for character; never reads past the characters it compares. */
bool MatchesAt(const uint8_t *s, const uint8_t *pattern, size_t patternChars) {
    for (size_t c = 0; c < patternChars; ++c) {
        const unsigned n = CharLengthUnlimited(pattern);
        if (CharLengthUnlimited(s) != n || std::memcmp(s, pattern, n) != 0)
            return false;
        s += n;
        pattern += n;
    }
    return true;
}

} // namespace

extern "C" {

FOLIO_API NLS_INFO *OSGetOMBCSCLS(void) {
    return &g_ombcsInfo;
}

FOLIO_API STATUS NLS_string_chars(const char *text, WORD byteLimit, WORD *chars, NLS_INFO *info) {
    if (chars == nullptr || !IsValidInfo(info))
        return ERR_BAD_PARAMETER;
    if (text == nullptr) {
        if (byteLimit != 0 && byteLimit != NLS_NULLTERM)
            return ERR_BAD_PARAMETER;
        *chars = 0;
        return NOERROR;
    }
    *chars = WORD(CountChars(Bytes(text), LimitedLength(text, byteLimit)));
    return NOERROR;
}

FOLIO_API STATUS NLS_string_bytes(const char *text, WORD charCount, WORD *bytes, NLS_INFO *info) {
    if (bytes == nullptr || !IsValidInfo(info) || (text == nullptr && charCount != 0))
        return ERR_BAD_PARAMETER;
    const uint8_t *s = Bytes(text);
    size_t total = 0;
    for (WORD c = 0; c < charCount; ++c) {
        total += CharLengthUnlimited(s + total);
        if (total > 0xFFFF)
            return ERR_VALUE_TOO_BIG;
    }
    *bytes = WORD(total);
    return NOERROR;
}

FOLIO_API WORD NLS_goto_next(const char **p, WORD byteLimit, NLS_INFO *info) {
    if (p == nullptr || *p == nullptr || !IsValidInfo(info))
        return 0;
    const size_t length = LimitedLength(*p, byteLimit);
    if (length == 0)
        return 0;
    const unsigned n = OmbcsCharLength(Bytes(*p), length);
    *p += n;
    return WORD(n);
}

FOLIO_API WORD NLS_goto_prev(const char **p, const char *textStart, NLS_INFO *info) {
    if (p == nullptr || *p == nullptr || textStart == nullptr || !IsValidInfo(info) || *p <= textStart)
        return 0;
    const uint8_t *cur = Bytes(*p);
    const uint8_t *start = Bytes(textStart);
    // Every byte below 0x80 starts a character; the previous character starts
    // at most four bytes back. Walk forward from the nearest such byte (or the
    // text's start) to find it.
    const size_t window = std::min<size_t>(kMaxCharBytes, size_t(cur - start));
    const uint8_t *from = nullptr;
    for (size_t back = 1; back <= window; ++back) {
        if (cur[-ptrdiff_t(back)] < 0x80) {
            from = cur - back;
            break;
        }
    }
    if (from == nullptr)
        from = window < kMaxCharBytes ? start : cur - 1;
    const uint8_t *prev = from;
    while (from < cur) {
        prev = from;
        from += OmbcsCharLength(from, size_t(cur - from));
    }
    *p = reinterpret_cast<const char *>(prev);
    return WORD(cur - prev);
}

FOLIO_API STATUS NLS_get(const char **p, WORD limit, char *buf, NLS_INFO *info) {
    if (p == nullptr || *p == nullptr || buf == nullptr || !IsValidInfo(info))
        return ERR_BAD_PARAMETER;
    const size_t length = LimitedLength(*p, limit);
    if (length == 0)
        return ERR_NLS_NOT_FOUND;
    const unsigned n = OmbcsCharLength(Bytes(*p), length);
    std::memcpy(buf, *p, n);
    if (n < kMaxCharBytes)
        buf[n] = '\0';
    *p += n;
    return NOERROR;
}

FOLIO_API STATUS NLS_find_substr(const char **p, WORD charsToSearch, const char *pattern, WORD patternChars,
                                 NLS_INFO *info) {
    if (p == nullptr || *p == nullptr || pattern == nullptr || !IsValidInfo(info))
        return ERR_BAD_PARAMETER;
    const uint8_t *s = Bytes(*p);
    const uint8_t *pat = Bytes(pattern);
    if (patternChars == 0)
        return NOERROR;
    for (size_t start = 0; start + patternChars <= charsToSearch; ++start) {
        if (*s == *pat && MatchesAt(s, pat, patternChars)) {
            *p = reinterpret_cast<const char *>(s);
            return NOERROR;
        }
        s += CharLengthUnlimited(s);
    }
    return ERR_NLS_NOT_FOUND;
}

FOLIO_API STATUS NLS_find(const char **p, WORD bytesToSearch, const char *charSet, WORD flags,
                          NLS_INFO *info) {
    if (p == nullptr || *p == nullptr || charSet == nullptr || !IsValidInfo(info))
        return ERR_BAD_PARAMETER;
    const bool wantMember = (flags & NLS_FIND_CHARNOTINSET) == 0;
    const uint8_t *set = Bytes(charSet);
    const size_t setLength = LimitedLength(charSet, NLS_NULLTERM);
    const uint8_t *s = Bytes(*p);
    const size_t length = LimitedLength(*p, bytesToSearch);
    for (size_t i = 0; i < length;) {
        const unsigned n = OmbcsCharLength(s + i, length - i);
        if (InSet(s + i, n, set, setLength) == wantMember) {
            *p += i;
            return NOERROR;
        }
        i += n;
    }
    return ERR_NLS_NOT_FOUND;
}

FOLIO_API STATUS NLS_isalpha(const char *p, NLS_INFO *info) {
    return Classify(p, info, [](UChar32 c) { return u_isUAlphabetic(c) != 0; });
}

FOLIO_API STATUS NLS_isalnum(const char *p, NLS_INFO *info) {
    return Classify(p, info, [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_POSIX_ALNUM) != 0; });
}

/* Arithmetic characters: the mathematical symbols (+ < = > and the like)
 * and the ASCII operators that Unicode files as punctuation. */
FOLIO_API STATUS NLS_isarith(const char *p, NLS_INFO *info) {
    return Classify(p, info, [](UChar32 c) {
        return u_charType(c) == U_MATH_SYMBOL || c == '-' || c == '*' || c == '/' || c == '%';
    });
}

FOLIO_API STATUS NLS_iscntrl(const char *p, NLS_INFO *info) {
    return Classify(p, info, [](UChar32 c) { return u_charType(c) == U_CONTROL_CHAR; });
}

FOLIO_API STATUS NLS_isdigit(const char *p, NLS_INFO *info) {
    return Classify(p, info, [](UChar32 c) { return u_isdigit(c) != 0; });
}

FOLIO_API STATUS NLS_islower(const char *p, NLS_INFO *info) {
    return Classify(p, info, [](UChar32 c) { return u_isULowercase(c) != 0; });
}

FOLIO_API STATUS NLS_ispunct(const char *p, NLS_INFO *info) {
    return Classify(p, info, [](UChar32 c) { return u_ispunct(c) != 0; });
}

FOLIO_API STATUS NLS_isspace(const char *p, NLS_INFO *info) {
    return Classify(p, info, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

FOLIO_API STATUS NLS_isupper(const char *p, NLS_INFO *info) {
    return Classify(p, info, [](UChar32 c) { return u_isUUppercase(c) != 0; });
}

} // extern "C"
