// KVChar: one character of a string body, read, classified and changed in
// place; and the equality operators of strings and characters, which compare
// through KVStringCompare with options 0.
#include <cstring>

#include "folio/nls.h"
#include "kvapi/foundation/kvstring.h"

namespace {

// The module the character assertions name.
const char *const kSourceName = "sources/kvstring";

typedef STATUS (*Classifier)(const char *, NLS_INFO *);
const Classifier kClassifiers[] = {NLS_isalpha, NLS_isalnum, NLS_isarith, NLS_iscntrl, NLS_isdigit,
                                   NLS_islower, NLS_ispunct, NLS_isspace, NLS_isupper};
// The values index kClassifiers, so both lists must keep the same order.
enum { kAlpha, kAlnum, kArith, kCntrl, kDigit, kLower, kPunct, kSpace, kUpper };

} // namespace

// index counts characters, not bytes, and must name an existing character. The reference taken on
// the body keeps it alive for as long as this object uses it; the destructor gives it back.
KVChar::KVChar(KVStringBody *body, uint32_t index) : index_(index) {
    KVAssert(body != nullptr, "string", kSourceName, __LINE__);
    KVAssert(index < body->GetLength(), "pos < string->GetLength()", kSourceName, __LINE__);
    body_ = body;
    body_->IncRef();
}

KVChar::KVChar(const KVChar &other) : KVFolioClass(other), body_(other.body_), index_(other.index_) {
    if (body_)
        body_->IncRef();
}

// The character gets a one-character body of its own, so changing it touches no other string.
KVChar::KVChar(char native) {
    Setup(native, 0);
}

KVChar::~KVChar() {
    KVStringBody *body = body_;
    body_ = nullptr;
    // Whoever drops the last reference deletes the body.
    if (body && body->DecRef() == 0)
        delete body;
}

void KVChar::Setup(char c, int raw) {
    // The pointer type selects the overload: const int * passes text that is already OMBCS, const
    // char * passes native text to be converted. No int is read through the cast pointer.
    body_ = raw ? KVStringBody::Make(reinterpret_cast<const int *>(&c), 1) : KVStringBody::Make(&c, 1);
    body_->IncRef();
    index_ = 0;
}

// --- Reading ---------------------------------------------------------------------------------------

const char *KVChar::GetTextPtr() const {
    KVAssert(body_ != nullptr, "Body", kSourceName, __LINE__);
    // Characters differ in byte length, so the offset is worked out on each call and not stored.
    // The pointer must not be used after the body's text has changed.
    return body_->GetBuf() + body_->GetCharByteOffset(index_);
}

const char *KVChar::GetCharPtr() const {
    KVStringBody::CheckStarted();
    return GetTextPtr();
}

uint32_t KVChar::GetByteCount() const {
    if (!body_)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    KVStringBody::CheckStarted();
    WORD bytes = 0;
    STATUS s = NLS_string_bytes(GetTextPtr(), 1, &bytes, OSGetOMBCSCLS());
    if (s != NOERROR)
        throw KVSTATUS(s);
    return bytes;
}

char KVChar::GetChar(int raw) const {
    KVStringBody::CheckStarted();
    const char *p = GetTextPtr();
    if (*p == '\0')
        return '\n'; // the terminator reads as a line feed
    const char *q = p;
    char buf[8] = {};
    // NLS_get moves q past the character while p stays at its start, so q - p below is the
    // character's length in bytes.
    STATUS s = NLS_get(&q, 4, buf, OSGetOMBCSCLS());
    if (s != NOERROR)
        throw KVSTATUS(s);
    uint32_t n = uint32_t(q - p);
    char byte = buf[0];
    if (!raw) {
        char native[5] = {};
        // The length is taken anew from the translation, because a character of several OMBCS
        // bytes may be a single native byte, or the reverse.
        n = OSTranslate(OS_TRANSLATE_OMBCS_TO_NATIVE, buf, WORD(n), native, 4);
        byte = native[0];
    }
    // A char holds one byte, so 0 answers for a character that does not come out as exactly one.
    if (n != 1)
        return 0;
    // A zero byte is turned into a line feed too, which leaves 0 to mean only that there is no
    // single-byte form.
    return byte == '\0' ? '\n' : byte;
}

int KVChar::IsNull() const {
    KVStringBody::CheckStarted();
    return *GetTextPtr() == '\0';
}

int KVChar::Classify(int kind) const {
    KVStringBody::CheckStarted();
    // kind must be one of the enum values above; it is not range-checked. Any status other than
    // NOERROR counts as no.
    return kClassifiers[kind](GetTextPtr(), OSGetOMBCSCLS()) == NOERROR;
}

int KVChar::IsAlpha() const {
    return Classify(kAlpha);
}
int KVChar::IsAlnum() const {
    return Classify(kAlnum);
}
int KVChar::IsArith() const {
    return Classify(kArith);
}
int KVChar::IsCntrl() const {
    return Classify(kCntrl);
}
int KVChar::IsDigit() const {
    return Classify(kDigit);
}
int KVChar::IsLower() const {
    return Classify(kLower);
}
int KVChar::IsPunct() const {
    return Classify(kPunct);
}
int KVChar::IsSpace() const {
    return Classify(kSpace);
}
int KVChar::IsUpper() const {
    return Classify(kUpper);
}

// --- Changing ----------------------------------------------------------------------------------------

// Puts the NUL-terminated OMBCS text in place of the character. A failure is
// thrown: these operations have no status to return it in.
void KVChar::ReplaceWith(const char *ombcs) {
    KVAssert(body_ != nullptr, "Body", kSourceName, __LINE__);
    // Exactly one character is replaced, though the new text may have another byte length. index_
    // stays the same and so names the new character.
    KVSTATUS s = body_->Replace(index_, 1, reinterpret_cast<const int *>(ombcs));
    if (s != KVNOERROR)
        throw KVSTATUS(s);
}

// Writes the other character's text into this object's body; it does not make this object refer to
// the other's body. When both name the same position there is nothing to write.
KVChar &KVChar::operator=(const KVChar &other) {
    if (this == &other || (body_ == other.body_ && index_ == other.index_))
        return *this;
    KVStringBody::CheckStarted();
    const char *p = other.GetTextPtr();
    const char *q = p;
    WORD size = NLS_goto_next(&q, NLS_NULLTERM, OSGetOMBCSCLS());
    char text[5] = {};
    // The character is copied out before the replacement because other may lie in the same body,
    // whose text is about to change. At most 4 bytes are taken, so the fifth stays zero and ends
    // the text.
    memcpy(text, p, size < 4 ? size : 4);
    ReplaceWith(text);
    return *this;
}

KVChar &KVChar::Assign(char c, int raw) {
    KVStringBody::CheckStarted();
    char text[5] = {};
    if (raw) {
        text[0] = c;
    } else {
        // The room given is 4 of the 5 bytes, so r is at most 4 and the terminator below fits.
        WORD r = OSTranslate(OS_TRANSLATE_NATIVE_TO_OMBCS, &c, 1, text, 4);
        text[r] = '\0';
    }
    ReplaceWith(text);
    return *this;
}

void KVChar::Translate(uint16_t mode) {
    KVStringBody::CheckStarted();
    KVAssert(body_ != nullptr, "Body", kSourceName, __LINE__);
    const char *p = GetTextPtr();
    const char *q = p;
    // Stepping q over the character yields its size; p still marks where it begins.
    WORD size = NLS_goto_next(&q, NLS_NULLTERM, OSGetOMBCSCLS());
    KVAssert(size != 0, "size", kSourceName, __LINE__);
    char text[5] = {};
    uint32_t r = 0;
    // The result goes to a local buffer, since p points into the very text ReplaceWith will
    // change. It may be shorter or longer than the source, up to 4 bytes.
    KVSTATUS s = KVStringBody::OmbcsToText(mode, p, size, text, 4, &r);
    if (s != KVNOERROR)
        throw KVSTATUS(s);
    text[r] = '\0';
    ReplaceWith(text);
}

// The changed character is in the body before the return, so a chained call such as
// RemoveAccent().ToUpper() works on the result of the one before.
KVChar &KVChar::ToLower() {
    Translate(OS_TRANSLATE_LOWERCASE);
    return *this;
}

KVChar &KVChar::ToUpper() {
    Translate(OS_TRANSLATE_UPPERCASE);
    return *this;
}

KVChar &KVChar::RemoveAccent() {
    Translate(OS_TRANSLATE_REMOVE_ACCENTS);
    return *this;
}

// --- Comparison ------------------------------------------------------------------------------------

int KVStringCompare(char a, const KVChar &b, uint32_t flags) {
    // The native char is wrapped in a temporary one-character KVChar, which lives until the
    // comparison has returned.
    return KVStringCompare(KVChar(a), b, flags);
}

int KVStringCompare(const KVChar &a, char b, uint32_t flags) {
    return KVStringCompare(a, KVChar(b), flags);
}

// Options 0 set neither the case-sensitive nor the accent-sensitive flag, so texts that differ
// only in case or accents can compare equal. Do not use these operators to test for identical
// bytes.
bool operator==(const KVString &a, const KVString &b) {
    return KVStringCompare(a, b, 0) == 0;
}
bool operator!=(const KVString &a, const KVString &b) {
    return KVStringCompare(a, b, 0) != 0;
}
bool operator==(const KVString &a, const char *b) {
    // The plain text is first made into a temporary KVString, so each such comparison builds and
    // drops a string.
    return KVStringCompare(a, KVString(b), 0) == 0;
}
bool operator!=(const KVString &a, const char *b) {
    return KVStringCompare(a, KVString(b), 0) != 0;
}
bool operator==(const char *a, const KVString &b) {
    return KVStringCompare(KVString(a), b, 0) == 0;
}
bool operator==(const KVChar &a, const KVChar &b) {
    return KVStringCompare(a, b, 0) == 0;
}
bool operator!=(const KVChar &a, const KVChar &b) {
    return KVStringCompare(a, b, 0) != 0;
}
// A char operand selects the mixed KVStringCompare overloads above, so it is converted from the
// native set before it is compared.
bool operator==(const KVChar &a, char b) {
    return KVStringCompare(a, b, 0) == 0;
}
bool operator!=(const KVChar &a, char b) {
    return KVStringCompare(a, b, 0) != 0;
}
bool operator==(char a, const KVChar &b) {
    return KVStringCompare(a, b, 0) == 0;
}
bool operator!=(char a, const KVChar &b) {
    return KVStringCompare(a, b, 0) != 0;
}
