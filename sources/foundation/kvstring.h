// KVString: the library's one text type. A string is a copy-on-write handle
// over a reference-counted KVStringBody that holds the text in the platform's
// multi-byte character set (OMBCS), NUL-terminated and at most 65534 bytes,
// so that it can be handed to platform calls unchanged. Native text (UTF-8,
// passed as `const char *`) is converted into OMBCS on the way in and back on
// demand. Positions and lengths that callers see count characters; the
// platform's character functions do the counting and stepping.
//
// KVChar stands for one character of a string body (or a stand-alone
// one-character body) and holds its own count on that body.
//
// OMBCS text is passed through `const int *` (callers cast their OMBCS byte
// pointers); the bytes are read one by one, never as ints.
//
// Thread rule: strings, bodies and characters belong to one thread and are
// never shared; the body caches are filled by the getters without locking.
#ifndef KVSTRING_H
#define KVSTRING_H

#include <cstdint>

#include "kvapi/foundation/kvcommon.h"

class KVString;
class KVStringBody;
class KVChar;
class KVText;

// The empty text that the getters return for a string without text.
extern const char *const KVEMPTYSTRING;

// Longest text a string holds, in OMBCS bytes (without the terminator).
constexpr uint32_t KV_MAX_STRING_BYTES = 65534;
// Most bytes one native byte becomes in OMBCS, and one OMBCS byte in native text.
constexpr uint32_t KV_NATIVE_TO_OMBCS_SCALE = 3;
constexpr uint32_t KV_OMBCS_TO_NATIVE_SCALE = 3;

// External character sets of KVStringTranslate. Any other value is refused.
typedef uint32_t KVCHARSET;
constexpr KVCHARSET KVCHARSET_UNITS16 = 0; // 16-bit units ended by a zero unit
constexpr KVCHARSET KVCHARSET_BYTES = 1;   // NUL-terminated byte string

// Copy-on-write handle over a KVStringBody; a string always has a body.
// Nothing derives from it, so a string held in a standard container or a
// smart pointer is destroyed as its own type.
class KVString final : public KVSmartPtr {
public:
    KVString();
    KVString(const KVString &other);
    KVString(const char *native);
    KVString(const char *native, uint32_t length);
    KVString(const int *ombcs);
    KVString(const int *ombcs, uint32_t length);
    KVString(const KVChar &character);
    KVString(KVStringBody *body);
    KVString(uint32_t number);

    KVString &operator=(const KVString &other);
    KVString &operator=(const char *native) { return Assign(native); }
    KVString &operator=(const int *ombcs);
    KVString &operator=(const KVChar &character);
    KVString &operator=(const KVStringBody *body);
    KVString &operator=(uint32_t number);
    KVString &Assign(const char *native);

    KVCLASSID GetClassID() const override { return KVCLASSID_String; }
    // True when there is no text or the text is empty.
    int IsNull() const override;

    // OMBCS text (KVEMPTYSTRING when empty): what platform calls are given.
    const char *GetBuf() const;
    const char *GetTextPtr() const;
    uint32_t GetBufLength() const;
    uint32_t GetByteCount() const;
    // Number of characters.
    uint32_t GetLength() const;
    uint32_t GetCharacterCount() const;
    // Native text (made once per text and kept by the body).
    const char *GetPlatformTextPtr() const;
    operator const char *() const;
    uint32_t GetByteLength() const;
    uint32_t GetPlatformByteCount() const { return GetByteLength(); }

    // Appends other; KVERR_STRING_TOO_LONG (through KVReturnError) when the
    // result would pass 65534 bytes. += and << throw any failure.
    KVSTATUS Append(const KVString &other);
    KVString &operator+=(const KVString &other);
    KVString &operator<<(const KVString &other);

    KVSTATUS Find(const KVString &pattern, uint32_t start, uint32_t *position) const;
    KVSTATUS FindChar(const KVString &set, uint32_t start, uint32_t *position) const;
    KVSTATUS FindChar(char native, uint32_t start, uint32_t *position) const;
    KVSTATUS FindNextWordStart(uint32_t start, uint32_t *position) const;
    KVSTATUS FindNextWordEnd(uint32_t start, uint32_t *position) const;
    KVSTATUS FindPreviousWordStart(uint32_t start, uint32_t *position) const;
    KVSTATUS FindPreviousWordEnd(uint32_t start, uint32_t *position) const;
    KVSTATUS GetSubString(uint32_t start, uint32_t count, KVString *out) const;
    KVSTATUS Insert(uint32_t position, const KVString &other);
    KVSTATUS Delete(uint32_t position, uint32_t count);
    // Overwrites as many characters as other has, from position.
    KVSTATUS Replace(uint32_t position, const KVString &other);
    KVSTATUS Replace(uint32_t position, uint32_t count, const KVString &other);
    void ToLower();
    void ToUpper();
    void RemoveAccent();

    // Splits the string at the characters of separators into list. Options:
    // 1 trims white space from each piece, 2 splits at the first separator
    // only. 0 when a separator was found, KVWARN_NOT_FOUND when none was (the
    // list then holds the whole string as its one entry).
    KVSTATUS Parse(const KVString &separators, KVText *list, uint16_t options) const;

    // The character at index, over this string's (now private) body.
    KVChar operator[](uint32_t index) const;
    KVChar operator[](int index) const;

    // Makes the body private to this string when it is shared.
    KVStringBody *PrepareToModify();

private:
    void Setup(const char *native);
    void Setup(const char *native, uint32_t length);
    void Setup(const int *ombcs);
    void Setup(const int *ombcs, uint32_t length);
    void Take(KVStringBody *body);
    // The body; a handle whose body was released gets a new empty one.
    KVStringBody *Body() const;
    // Parse reads the separators' body.
    friend class KVStringBody;
};

// One character of a string body, by index; holds a count on the body.
class KVChar : public KVFolioClass {
public:
    KVChar(KVStringBody *body, uint32_t index);
    KVChar(const KVChar &other);
    // A stand-alone character made from one native byte.
    KVChar(char native);
    ~KVChar() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_Char; }
    int IsBody() const override;

    // OMBCS bytes of the character inside its body's text.
    const char *GetTextPtr() const;
    const char *GetCharPtr() const;
    uint32_t GetByteCount() const;
    // The character as one byte, native (raw 0) or OMBCS (raw non-zero): 0
    // when it is not one byte in that set, a line feed for the terminator.
    char GetChar(int raw) const;
    operator char() const { return GetChar(0); }
    int IsNull() const;

    int IsAlpha() const;
    int IsAlnum() const;
    int IsArith() const;
    int IsCntrl() const;
    int IsDigit() const;
    int IsLower() const;
    int IsPunct() const;
    int IsSpace() const;
    int IsUpper() const;

    KVChar &operator=(const KVChar &other);
    KVChar &operator=(char native) { return Assign(native, 0); }
    // Replaces the character by a native byte (raw 0) or an OMBCS byte.
    KVChar &Assign(char c, int raw);
    KVChar &ToLower();
    KVChar &ToUpper();
    KVChar &RemoveAccent();

    KVStringBody *GetStringBody() const;
    uint32_t GetIndex() const { return index_; }

private:
    void Setup(char c, int raw);
    int Classify(int kind) const;
    void Translate(uint16_t mode);
    void ReplaceWith(const char *ombcs);

    KVStringBody *body_ = nullptr; // counted hold on the body holding the character
    uint32_t index_ = 0;           // character index in body_'s text
};

// Locale-aware comparison (negative, 0, positive). flags: bit 0 accents
// count, bit 1 case counts; any other bit throws KVERR_INVALID_PARAMETER.
int KVStringCompare(const int *a, const int *b, uint32_t flags);
int KVStringCompare(const KVString &a, const KVString &b, uint32_t flags);
int KVStringCompare(const KVChar &a, const KVChar &b, uint32_t flags);
int KVStringCompare(char a, const KVChar &b, uint32_t flags);
int KVStringCompare(const KVChar &a, char b, uint32_t flags);

// External text (16-bit units or bytes, by charset) into out.
KVSTATUS KVStringTranslate(const void *src, KVCHARSET charset, KVString *out, uint32_t *length);
// src into external text in buf, which keeps four zero bytes after the text
// inside bufSize (so bufSize must be at least 4).
KVSTATUS KVStringTranslate(const KVString &src, KVCHARSET charset, uint32_t bufSize, void *buf,
                           uint32_t *length);
// The file name after the last '\\', '/' or ':' of path; empty for "." and "..".
KVString KVExtractFilename(const KVString &path);

bool operator==(const KVString &a, const KVString &b);
bool operator!=(const KVString &a, const KVString &b);
bool operator==(const KVString &a, const char *b);
bool operator!=(const KVString &a, const char *b);
bool operator==(const char *a, const KVString &b);
bool operator==(const KVChar &a, const KVChar &b);
bool operator!=(const KVChar &a, const KVChar &b);
bool operator==(const KVChar &a, char b);
bool operator!=(const KVChar &a, char b);
bool operator==(char a, const KVChar &b);
bool operator!=(char a, const KVChar &b);

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

// The text of one string, shared by the handles (and characters) that count
// it. Its caches are valid only for the text as it stood when they were
// filled; Update drops them after every change.
class KVStringBody : public KVBody {
public:
    KVStringBody() = default;
    KVStringBody(const KVStringBody &other);
    // Decimal digits of number, no sign and no leading zeros.
    explicit KVStringBody(uint32_t number);
    ~KVStringBody() override;
    KVStringBody &operator=(const KVStringBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_StringBody; }

    // Replace the text by native text of length bytes (converted) or by
    // OMBCS bytes (copied; NUL bytes inside become line feeds).
    void SetupBody(const char *native, uint32_t length);
    void SetupBody(const int *ombcs, uint32_t length);
    // A new body holding native (const char) or OMBCS (const int) text, as
    // SetupBody; a body whose set-up fails is freed before the status passes on.
    template <class Text> static KVStringBody *Make(const Text *text, uint32_t length) {
        KVStringBody *body = new KVStringBody;
        try {
            body->SetupBody(text, length);
        } catch (...) {
            delete body;
            throw;
        }
        return body;
    }
    // Frees the text and the native copy and clears every field.
    void DeleteAll();
    // After a change of the text: byte length recomputed, caches dropped.
    void Update();
    // The same after a change that left length bytes of text: NUL bytes among
    // them (which native text given with a length may bring) become line
    // feeds first, so the changed text is one run and loses nothing.
    void Update(uint32_t length);

    const char *GetBuf() const { return text_ ? text_ : KVEMPTYSTRING; }
    uint32_t GetBufLength() const;
    uint32_t GetLength() const;
    const char *GetPlatformTextPtr() const;
    // Byte offset of character index; KVERR_NOT_FOUND beyond the text.
    uint32_t GetCharByteOffset(uint32_t index) const;
    int IsEmpty() const { return text_ == nullptr || text_[0] == '\0'; }

    KVSTATUS Append(const KVStringBody &other);

    // Throws KVERR_SESSION_NOT_INITIALIZED before the library is started.
    static void CheckStarted();
    // A byte array (new[]) of size bytes; throws KVERR_NO_MEMORY.
    static char *NewText(uint32_t size);

    // Bounded conversions behind the string code and KVStringTranslate. No
    // result is ever cut: one that does not fit answers KVERR_STRING_TOO_LONG.
    // Native (mode 0) or external byte text (mode 24) of length bytes into a
    // new NUL-terminated OMBCS array (new[]) of at most 65534 bytes.
    static KVSTATUS TextToOmbcs(uint16_t mode, const char *src, uint32_t length, char **text,
                                uint32_t *textLength);
    // length bytes of OMBCS text through mode 1, 3, 4, 5, 20 or 22 into the
    // room bytes at out (not terminated here); *written gets the bytes written.
    static KVSTATUS OmbcsToText(uint16_t mode, const char *text, uint32_t length, char *out, uint32_t room,
                                uint32_t *written);
    // The text converted into a new block of room + 1 bytes, terminated
    // after the *written bytes of the result; throws the conversion's
    // failure (the block is then freed).
    static char *OmbcsToNewText(uint16_t mode, const char *text, uint32_t length, uint32_t room,
                                uint32_t *written);

    KVSTATUS Find(const KVStringBody &pattern, uint32_t start, uint32_t *position) const;
    KVSTATUS FindChar(const KVStringBody &set, uint32_t start, uint32_t *position) const;
    KVSTATUS FindNextWordStart(uint32_t start, uint32_t *position) const;
    KVSTATUS FindNextWordEnd(uint32_t start, uint32_t *position) const;
    KVSTATUS FindPreviousWordStart(uint32_t start, uint32_t *position) const;
    KVSTATUS FindPreviousWordEnd(uint32_t start, uint32_t *position) const;
    KVSTATUS GetSubString(uint32_t start, uint32_t count, KVString *out) const;
    // See KVString::Parse.
    KVSTATUS Parse(const KVString &separators, KVText *list, uint16_t options) const;
    KVSTATUS Insert(uint32_t position, const KVStringBody &other);
    KVSTATUS Delete(uint32_t position, uint32_t count);
    // Replaces count characters from position by the NUL-terminated OMBCS text.
    KVSTATUS Replace(uint32_t position, uint32_t count, const int *text);
    void ToLower();
    void ToUpper();
    void RemoveAccent();

private:
    KVSTATUS Search(int kind, const KVStringBody *what, uint32_t start, uint32_t *position) const;
    void Translate(uint16_t mode);
    // Takes text (new[]) of length bytes as the new text, as Update(length).
    void Adopt(char *text, uint32_t length);

    mutable uint32_t charCount_ = 0;  // characters of the text; 0 = not yet counted
    mutable uint32_t lastOffset_ = 0; // byte offset of the character last looked up
    mutable uint32_t lastIndex_ = 0;  // character index that lastOffset_ belongs to
    mutable char *native_ = nullptr;  // native conversion (new[]), made on demand
    char *text_ = nullptr;            // OMBCS text (new[]), NUL-terminated; null when empty
    mutable uint32_t byteLength_ = 0; // bytes before the terminator; 0 = recompute
};

// ---- Inline members of the handles above that need the bodies ----
inline const char *KVString::GetBuf() const {
    return Body()->GetBuf();
}
inline const char *KVString::GetTextPtr() const {
    return Body()->GetBuf();
}
inline uint32_t KVString::GetBufLength() const {
    return Body()->GetBufLength();
}
inline uint32_t KVString::GetByteCount() const {
    return Body()->GetBufLength();
}
inline uint32_t KVString::GetLength() const {
    return Body()->GetLength();
}
inline uint32_t KVString::GetCharacterCount() const {
    return Body()->GetLength();
}
inline const char *KVString::GetPlatformTextPtr() const {
    return Body()->GetPlatformTextPtr();
}
inline KVString::operator const char *() const {
    return Body()->GetPlatformTextPtr();
}

inline int KVChar::IsBody() const {
    return 0;
}
inline KVStringBody *KVChar::GetStringBody() const {
    return body_;
}

#endif
