// KVString and KVStringBody: representation, copy-on-write, construction,
// the native conversion, lengths, index lookup and concatenation.
#include "kvapi/foundation/kvstring.h"

#include <cstring>
#include <new>

#include "folio/nls.h"

const char *const KVEMPTYSTRING = "";

namespace {

// Largest room OSTranslate can be told about.
constexpr uint32_t kMaxRoom = 0xFFFF;
// Most bytes one character takes in any of the character sets involved.
constexpr uint32_t kMaxCharBytes = 4;
// Most bytes a conversion from OMBCS makes of one OMBCS byte.
constexpr uint32_t kFromOmbcsScale = KV_OMBCS_TO_NATIVE_SCALE;

} // namespace

void KVStringBody::CheckStarted() {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
}

char *KVStringBody::NewText(uint32_t size) {
    char *p = new (std::nothrow) char[size];
    if (!p)
        throw KVSTATUS(KVERR_NO_MEMORY);
    return p;
}

// --- Bounded conversions ----------------------------------------------------------

KVSTATUS KVStringBody::TextToOmbcs(uint16_t mode, const char *src, uint32_t length, char **text,
                                   uint32_t *textLength) {
    *text = nullptr;
    *textLength = 0;
    if (length > KV_MAX_STRING_BYTES)
        return KVERR_STRING_TOO_LONG;
    // A capped room is 65535 bytes, one more than a string may hold, so that
    // most results that do not fit show as results that are too long.
    uint64_t want = uint64_t(KV_NATIVE_TO_OMBCS_SCALE) * length;
    uint32_t room = want > kMaxRoom ? kMaxRoom : uint32_t(want);
    char *out = new (std::nothrow) char[room + 1];
    if (!out)
        return KVERR_NO_MEMORY;
    uint32_t r = OSTranslate(mode, src, WORD(length), out, WORD(room));
    bool fits = r <= KV_MAX_STRING_BYTES;
    if (fits && room < want && r + kMaxCharBytes > room) {
        // The room was capped and the result ends so close to it that the
        // conversion may have stopped before a character that did not fit.
        // It is complete exactly when converting it back gives the input.
        uint32_t backRoom = length + kMaxCharBytes > kMaxRoom ? kMaxRoom : length + kMaxCharBytes;
        char *back = new (std::nothrow) char[backRoom + 1];
        if (!back) {
            delete[] out;
            return KVERR_NO_MEMORY;
        }
        WORD backMode = mode == OS_TRANSLATE_NATIVE_TO_OMBCS ? OS_TRANSLATE_OMBCS_TO_NATIVE
                                                             : OS_TRANSLATE_OMBCS_TO_EXTERNAL;
        uint32_t b = OSTranslate(backMode, out, WORD(r), back, WORD(backRoom));
        fits = b == length && memcmp(back, src, length) == 0;
        delete[] back;
    }
    if (!fits) {
        delete[] out;
        return KVERR_STRING_TOO_LONG;
    }
    out[r] = '\0';
    *text = out;
    *textLength = r;
    return KVNOERROR;
}

char *KVStringBody::OmbcsToNewText(uint16_t mode, const char *text, uint32_t length, uint32_t room,
                                   uint32_t *written) {
    char *out = NewText(room + 1);
    KVSTATUS s = OmbcsToText(mode, text, length, out, room, written);
    if (s != KVNOERROR) {
        delete[] out;
        throw KVSTATUS(s);
    }
    out[*written] = '\0';
    return out;
}

KVSTATUS KVStringBody::OmbcsToText(uint16_t mode, const char *text, uint32_t length, char *out, uint32_t room,
                                   uint32_t *written) {
    NLS_INFO *info = OSGetOMBCSCLS();
    const char *in = text;
    const char *end = text + length;
    uint32_t w = 0;
    while (in < end) {
        uint32_t left = uint32_t(end - in);
        uint32_t avail = room - w > kMaxRoom ? kMaxRoom : room - w;
        uint32_t piece = left;
        bool single = false;
        if (uint64_t(left) * kFromOmbcsScale > avail) {
            // Take whole characters while even the largest result of the
            // piece fits the room, so that no piece is ever cut; when not
            // even one character is sure to fit, convert it alone and see.
            uint32_t budget = avail / kFromOmbcsScale;
            const char *q = in;
            piece = 0;
            while (piece < left) {
                const char *step = q;
                WORD n = NLS_goto_next(&step, WORD(left - piece), info);
                if (n == 0)
                    return KVERR_CANNOT_GET_STRING_SIZE;
                if (piece + n > budget) {
                    if (piece == 0) {
                        piece = n;
                        single = true;
                    }
                    break;
                }
                piece += n;
                q = step;
            }
        }
        uint32_t r = OSTranslate(mode, in, WORD(piece), out + w, WORD(avail));
        if (single && r == 0)
            return KVERR_STRING_TOO_LONG;
        w += r;
        in += piece;
    }
    *written = w;
    return KVNOERROR;
}

// --- KVStringBody -------------------------------------------------------------------

KVStringBody::KVStringBody(const KVStringBody &other) : KVBody(other) {
    if (other.text_) {
        uint32_t n = other.GetBufLength();
        text_ = NewText(n + 1);
        memcpy(text_, other.text_, n + 1);
        byteLength_ = n;
    }
}

KVStringBody::KVStringBody(uint32_t number) {
    char digits[10];
    uint32_t i = sizeof digits;
    do {
        digits[--i] = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    SetupBody(reinterpret_cast<const int *>(digits + i), sizeof digits - i);
}

KVStringBody::~KVStringBody() {
    delete[] text_;
    delete[] native_;
}

void KVStringBody::SetupBody(const char *native, uint32_t length) {
    CheckStarted();
    char *text = nullptr;
    uint32_t textLength = 0;
    if (native && length != 0) {
        KVSTATUS s = TextToOmbcs(OS_TRANSLATE_NATIVE_TO_OMBCS, native, length, &text, &textLength);
        if (s != KVNOERROR)
            throw KVSTATUS(s);
    }
    DeleteAll();
    text_ = text;
    byteLength_ = textLength;
}

void KVStringBody::SetupBody(const int *ombcs, uint32_t length) {
    const char *bytes = reinterpret_cast<const char *>(ombcs);
    char *text = nullptr;
    if (bytes && length != 0) {
        if (length > KV_MAX_STRING_BYTES)
            throw KVSTATUS(KVERR_STRING_TOO_LONG);
        text = NewText(length + 1);
        memcpy(text, bytes, length);
        text[length] = '\0';
        // The text is one NUL-terminated run: NUL bytes inside become line feeds.
        for (uint32_t i = 0; i < length; ++i)
            if (text[i] == '\0')
                text[i] = '\n';
    } else {
        length = 0;
    }
    DeleteAll();
    text_ = text;
    byteLength_ = length;
}

void KVStringBody::DeleteAll() {
    delete[] text_;
    delete[] native_;
    text_ = nullptr;
    native_ = nullptr;
    byteLength_ = 0;
    charCount_ = 0;
    lastOffset_ = 0;
    lastIndex_ = 0;
}

void KVStringBody::Update() {
    byteLength_ = text_ ? uint32_t(strlen(text_)) : 0;
    delete[] native_;
    native_ = nullptr;
    charCount_ = 0;
    lastOffset_ = 0;
    lastIndex_ = 0;
}

void KVStringBody::Update(uint32_t length) {
    // Native text given with a length may have brought NUL bytes; the native
    // form shows them as line feeds, and so does the text from its first
    // change on, which would otherwise end at the first of them and lose the
    // rest.
    if (text_)
        for (uint32_t i = 0; i < length; ++i)
            if (text_[i] == '\0')
                text_[i] = '\n';
    Update();
}

void KVStringBody::Adopt(char *text, uint32_t length) {
    delete[] text_;
    text_ = text;
    Update(length);
}

uint32_t KVStringBody::GetBufLength() const {
    if (!text_)
        return 0;
    if (byteLength_ == 0)
        byteLength_ = uint32_t(strlen(text_));
    return byteLength_;
}

uint32_t KVStringBody::GetLength() const {
    CheckStarted();
    if (!text_ || GetBufLength() == 0)
        return 0;
    if (charCount_ != 0)
        return charCount_;
    WORD count = 0;
    if (NLS_string_chars(text_, NLS_NULLTERM, &count, OSGetOMBCSCLS()) != NOERROR)
        throw KVSTATUS(KVERR_CANNOT_GET_STRING_SIZE);
    charCount_ = count;
    return charCount_;
}

const char *KVStringBody::GetPlatformTextPtr() const {
    CheckStarted();
    if (native_)
        return native_;
    if (!text_ || GetBufLength() == 0)
        return KVEMPTYSTRING;
    uint32_t n = GetBufLength();
    uint32_t r = 0;
    char *native = OmbcsToNewText(OS_TRANSLATE_OMBCS_TO_NATIVE, text_, n, KV_OMBCS_TO_NATIVE_SCALE * n, &r);
    // The text may hold NUL bytes (native text given with a length); the
    // native copy is one NUL-terminated run.
    if (strlen(native) != r)
        for (uint32_t i = 0; i < r; ++i)
            if (native[i] == '\0')
                native[i] = '\n';
    native_ = native;
    return native_;
}

uint32_t KVStringBody::GetCharByteOffset(uint32_t index) const {
    CheckStarted();
    if (index == 0)
        return 0;
    if (index == lastIndex_)
        return lastOffset_;
    uint32_t at = lastIndex_;
    uint32_t offset = lastOffset_;
    if (index < at)
        at = offset = 0;
    const char *start = GetBuf();
    const char *p = start + offset;
    NLS_INFO *info = OSGetOMBCSCLS();
    while (at < index) {
        if (NLS_goto_next(&p, NLS_NULLTERM, info) == 0)
            throw KVSTATUS(KVERR_NOT_FOUND);
        ++at;
    }
    lastIndex_ = at;
    lastOffset_ = uint32_t(p - start);
    return lastOffset_;
}

KVSTATUS KVStringBody::Append(const KVStringBody &other) {
    uint32_t add = other.GetBufLength();
    if (add == 0)
        return KVNOERROR;
    uint32_t own = GetBufLength();
    if (own + add > KV_MAX_STRING_BYTES)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    // other may be this body: both are read before the old text is freed.
    char *text = NewText(own + add + 1);
    if (own != 0)
        memcpy(text, text_, own);
    memcpy(text + own, other.text_, add);
    text[own + add] = '\0';
    Adopt(text, own + add);
    return KVNOERROR;
}

// --- KVString: construction and assignment -------------------------------------------------

KVString::KVString() {
    Take(new KVStringBody);
}

KVString::KVString(const KVString &other) : KVSmartPtr(other) {
    if (!body_)
        Take(new KVStringBody);
}

KVString::KVString(const char *native) {
    Setup(native);
}

KVString::KVString(const char *native, uint32_t length) {
    Setup(native, length);
}

KVString::KVString(const int *ombcs) {
    Setup(ombcs);
}

KVString::KVString(const int *ombcs, uint32_t length) {
    Setup(ombcs, length);
}

KVString::KVString(const KVChar &character) {
    const char *p = character.GetTextPtr();
    Setup(reinterpret_cast<const int *>(p), character.GetByteCount());
}

KVString::KVString(KVStringBody *body) {
    Take(body ? body : new KVStringBody);
}

KVString::KVString(uint32_t number) {
    Take(new KVStringBody(number));
}

void KVString::Take(KVStringBody *body) {
    body_ = body;
    body->IncRef();
}

void KVString::Setup(const char *native) {
    Setup(native, native ? uint32_t(strlen(native)) : 0);
}

void KVString::Setup(const char *native, uint32_t length) {
    Take(KVStringBody::Make(native, length));
}

void KVString::Setup(const int *ombcs) {
    const char *bytes = reinterpret_cast<const char *>(ombcs);
    Setup(ombcs, bytes ? uint32_t(strlen(bytes)) : 0);
}

void KVString::Setup(const int *ombcs, uint32_t length) {
    Take(KVStringBody::Make(ombcs, length));
}

KVStringBody *KVString::Body() const {
    if (!body_)
        const_cast<KVString *>(this)->Take(new KVStringBody);
    return static_cast<KVStringBody *>(body_);
}

KVString &KVString::operator=(const KVString &other) {
    KVSmartPtr::operator=(other);
    Body();
    return *this;
}

KVString &KVString::Assign(const char *native) {
    if ((!native || !*native) && body_ && body_->GetRefCount() == 1) {
        Body()->DeleteAll();
        return *this;
    }
    return *this = KVString(native);
}

KVString &KVString::operator=(const int *ombcs) {
    const char *bytes = reinterpret_cast<const char *>(ombcs);
    if ((!bytes || !*bytes) && body_ && body_->GetRefCount() == 1) {
        Body()->DeleteAll();
        return *this;
    }
    return *this = KVString(ombcs);
}

KVString &KVString::operator=(const KVChar &character) {
    return *this = KVString(character);
}

KVString &KVString::operator=(const KVStringBody *body) {
    KVSmartPtr::operator=(body ? const_cast<KVStringBody *>(body) : new KVStringBody);
    return *this;
}

KVString &KVString::operator=(uint32_t number) {
    return *this = KVString(number);
}

// --- KVString: reading and appending -------------------------------------------------------

int KVString::IsNull() const {
    return Body()->IsEmpty();
}

uint32_t KVString::GetByteLength() const {
    return uint32_t(strlen(GetPlatformTextPtr()));
}

KVStringBody *KVString::PrepareToModify() {
    Body();
    return KVSmartPtr::PrepareToModify<KVStringBody>();
}

KVSTATUS KVString::Append(const KVString &other) {
    KVStringBody *body = PrepareToModify();
    return body->Append(*other.Body());
}

KVString &KVString::operator+=(const KVString &other) {
    KVSTATUS s = Append(other);
    if (s != KVNOERROR)
        throw KVSTATUS(s);
    return *this;
}

KVString &KVString::operator<<(const KVString &other) {
    return *this += other;
}
