// String helpers shared by the whole library: locale-aware comparison,
// conversion between strings and external 16-bit or byte text, and the file
// name of a path.
#include <cstring>
#include <memory>
#include <new>

#include "folio/nls.h"
#include "kvapi/foundation/kvstring.h"

namespace {

// Most 16-bit units an external text may have.
constexpr uint32_t kMaxUnits = 65533;
// Most OMBCS bytes one 16-bit unit becomes.
constexpr uint32_t kBytesPerUnit = 3;
// Most 16-bit units one conversion call takes (its byte length is 16 bits).
constexpr uint32_t kUnitsPerCall = 32767;

void CheckCompare(uint32_t flags) {
    KVStringBody::CheckStarted();
    if (flags & ~uint32_t(INTL_ACCENT_SENSITIVE | INTL_CASE_SENSITIVE))
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
}

// Byte size of the character at p.
WORD CharBytes(const char *p) {
    return NLS_goto_next(&p, NLS_NULLTERM, OSGetOMBCSCLS());
}

uint16_t Unit(const void *src, uint32_t i) {
    uint16_t u;
    memcpy(&u, static_cast<const char *>(src) + 2 * i, 2);
    return u;
}

bool IsHighSurrogate(uint16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(uint16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Converts n 16-bit units into out (room bytes) in calls that each take at
// most 32767 units and never split a surrogate pair. Each call is given no
// more units than are sure to fit what is left of the room, so no call is
// cut; a unit (or pair) that is not sure to fit is converted alone, and
// when nothing of it fits the text is too long.
KVSTATUS UnitsToOmbcs(const void *src, uint32_t n, char *out, uint32_t room, uint32_t *written) {
    uint32_t i = 0, w = 0;
    while (i < n) {
        uint32_t avail = room - w > 0xFFFF ? 0xFFFF : room - w;
        uint32_t k = n - i;
        if (k > avail / kBytesPerUnit)
            k = avail / kBytesPerUnit;
        if (k > kUnitsPerCall)
            k = kUnitsPerCall;
        if (k < n - i && k > 0 && IsHighSurrogate(Unit(src, i + k - 1)) && IsLowSurrogate(Unit(src, i + k)))
            --k;
        bool single = k == 0;
        if (single)
            k = i + 1 < n && IsHighSurrogate(Unit(src, i)) && IsLowSurrogate(Unit(src, i + 1)) ? 2 : 1;
        const char *in = static_cast<const char *>(src) + 2 * i;
        uint32_t r = OSTranslate(OS_TRANSLATE_UNICODE_TO_OMBCS, in, WORD(2 * k), out + w, WORD(avail));
        if (single && r == 0)
            return KVERR_STRING_TOO_LONG;
        w += r;
        i += k;
    }
    *written = w;
    return KVNOERROR;
}

} // namespace

// --- Comparison ---------------------------------------------------------------------------

int KVStringCompare(const int *a, const int *b, uint32_t flags) {
    CheckCompare(flags);
    const char *ta = a ? reinterpret_cast<const char *>(a) : KVEMPTYSTRING;
    const char *tb = b ? reinterpret_cast<const char *>(b) : KVEMPTYSTRING;
    return IntlTextCompare(ta, WORD(strlen(ta)), tb, WORD(strlen(tb)), flags);
}

int KVStringCompare(const KVString &a, const KVString &b, uint32_t flags) {
    CheckCompare(flags);
    return IntlTextCompare(a.GetBuf(), WORD(a.GetByteCount()), b.GetBuf(), WORD(b.GetByteCount()), flags);
}

int KVStringCompare(const KVChar &a, const KVChar &b, uint32_t flags) {
    CheckCompare(flags);
    const char *ta = a.GetTextPtr();
    const char *tb = b.GetTextPtr();
    return IntlTextCompare(ta, CharBytes(ta), tb, CharBytes(tb), flags);
}

// --- External text ---------------------------------------------------------------------------

KVSTATUS KVStringTranslate(const void *src, KVCHARSET charset, KVString *out, uint32_t *length) {
    if (!KVIsFolioInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (!out)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!src) {
        *out = KVString();
        if (length)
            *length = 0;
        return KVNOERROR;
    }

    std::unique_ptr<char[]> text;
    uint32_t textLength = 0;
    KVSTATUS s = KVNOERROR;
    if (charset == KVCHARSET_BYTES) {
        const char *bytes = static_cast<const char *>(src);
        size_t size = strlen(bytes) + 1;
        if (size > KV_MAX_STRING_BYTES)
            return KVReturnError(KVERR_STRING_TOO_LONG);
        char *converted = nullptr;
        s = KVStringBody::TextToOmbcs(OS_TRANSLATE_EXTERNAL_TO_OMBCS, bytes, uint32_t(size - 1), &converted,
                                      &textLength);
        text.reset(converted);
    } else if (charset == KVCHARSET_UNITS16) {
        uint32_t n = 0;
        while (n <= kMaxUnits && Unit(src, n) != 0)
            ++n;
        if (n > kMaxUnits)
            return KVReturnError(KVERR_STRING_TOO_LONG);
        uint32_t room = kBytesPerUnit * n;
        if (room > KV_MAX_STRING_BYTES)
            room = KV_MAX_STRING_BYTES;
        text.reset(new (std::nothrow) char[room + 1]);
        if (!text)
            return KVReturnError(KVERR_NO_MEMORY);
        s = UnitsToOmbcs(src, n, text.get(), room, &textLength);
        if (s == KVNOERROR)
            text[textLength] = '\0';
    } else {
        return KVReturnError(KVERR_INVALID_PARAMETER);
    }
    if (s != KVNOERROR)
        return KVReturnError(s);

    *out = KVString(reinterpret_cast<const int *>(text.get()), textLength);
    if (length)
        *length = textLength;
    return KVNOERROR;
}

KVSTATUS KVStringTranslate(const KVString &src, KVCHARSET charset, uint32_t bufSize, void *buf,
                           uint32_t *length) {
    if (!KVIsFolioInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    // The four zero bytes that end the text must fit inside the buffer.
    if (bufSize < 4 || !buf)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    char *out = static_cast<char *>(buf);
    if (src.IsNull()) {
        out[0] = '\0';
        if (charset == KVCHARSET_UNITS16)
            out[1] = '\0';
        if (length)
            *length = 0;
        return KVNOERROR;
    }
    uint16_t mode;
    if (charset == KVCHARSET_BYTES)
        mode = OS_TRANSLATE_OMBCS_TO_EXTERNAL;
    else if (charset == KVCHARSET_UNITS16)
        mode = OS_TRANSLATE_OMBCS_TO_UNICODE;
    else
        return KVReturnError(KVERR_INVALID_PARAMETER);

    uint32_t written = 0;
    KVSTATUS s =
        KVStringBody::OmbcsToText(mode, src.GetBuf(), src.GetByteCount(), out, bufSize - 4, &written);
    if (s != KVNOERROR)
        return KVReturnError(s);
    memset(out + written, 0, 4);
    if (length)
        *length = written;
    return KVNOERROR;
}

// --- File names ------------------------------------------------------------------------------------

KVString KVExtractFilename(const KVString &path) {
    KVString separators("\\/:");
    uint32_t next = 0, found = 0;
    bool any = false;
    while (path.FindChar(separators, next, &found) == KVNOERROR) {
        next = found + 1;
        any = true;
    }
    if (!any)
        return path;
    uint32_t n = path.GetLength();
    KVString name;
    if (next < n)
        path.GetSubString(next, n - next, &name);
    const char *text = name.GetBuf();
    if (strcmp(text, ".") == 0 || strcmp(text, "..") == 0)
        return KVString();
    return name;
}
