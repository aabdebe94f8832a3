// Script values: the source text of a script and its compiled object code,
// as design elements keep them in a pair of items (see
// KVNoteBody::GetOrielScript and SetOrielScript).
//
// KVOrielScript is a handle over a shared KVOrielScriptBody; assignment
// shares the body and every change copies a shared body first, so handles
// behave as values. The body owns its copy of the object code; nothing here
// compiles or looks into it.
//
// A null value (no body) is not the same as an empty one: the four readers
// GetSource, GetSourceCodeLength, GetObjectCode and GetObjectCodeLength throw
// KVERR_OBJECT_NOT_INITIALIZED for it whatever the throw-all-errors setting;
// HasSource and HasObjectCode answer false. The first change gives a null
// value a body.
//
// Thread rule: a script value belongs to one session's thread.
#ifndef KVOSCRIPT_H
#define KVOSCRIPT_H

#include <cstdint>
#include <vector>

#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"

// The bodies behind the handles, declared at the end of this header.
class KVOrielScriptBody;

class KVOrielScript : public KVSmartPtr {
public:
    KVOrielScript() = default;
    KVOrielScript(const KVOrielScript &other) : KVSmartPtr(other) {}
    // A new value with the source and no object code.
    explicit KVOrielScript(const KVString &source);
    // A new value with no source and a copy of length bytes of object code.
    KVOrielScript(const char *objectCode, uint32_t length);
    KVOrielScript(const KVString &source, const char *objectCode, uint32_t length);
    // The source from sourceLength bytes of native text.
    KVOrielScript(const char *source, uint32_t sourceLength, const char *objectCode,
                  uint32_t objectCodeLength);
    // Shares an existing body.
    explicit KVOrielScript(KVOrielScriptBody *body);
    KVOrielScript &operator=(const KVOrielScript &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_OrielScript; }

    // The source text and its length in bytes of the platform character set.
    KVString GetSource() const;
    uint32_t GetSourceCodeLength() const;
    // The body's own object code (null when there is none; valid until the
    // object code changes) and its length.
    const char *GetObjectCode() const;
    uint32_t GetObjectCodeLength() const;
    int HasSource() const;
    int HasObjectCode() const;
    // Copies length bytes from offset: KVERR_NULL_POINTER_PARAMETER for a
    // null buffer, KVERR_PARAMETER_OUT_OF_RANGE for an offset not below the
    // length (through KVReturnError); fewer bytes left than asked copies
    // what is left and answers the warning KVWARN_END_OF_DATA.
    KVSTATUS ReadObjectCode(uint32_t offset, char *buffer, uint32_t length) const;

    // An empty source leaves the value without source.
    KVSTATUS SetSource(const KVString &source);
    // A copy of length bytes of code (length 0 removes the object code).
    KVSTATUS SetObjectCode(const char *code, uint32_t length);
    // Cuts or zero-extends the object code to length bytes.
    KVSTATUS SetObjectCodeLength(uint32_t length);
    // Copies length bytes to offset, growing the object code when they
    // reach past its end.
    KVSTATUS WriteObjectCode(uint32_t offset, const char *data, uint32_t length);

protected:
    // The body; throws KVERR_OBJECT_NOT_INITIALIZED for a null value.
    KVOrielScriptBody *GetOrielScriptBody() const;
    // The body, made or unshared so that this handle may change it.
    KVOrielScriptBody *PrepareToModify();

private:
    KVOrielScriptBody *Body() const;
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

class KVOrielScriptBody : public KVBody {
public:
    KVOrielScriptBody() = default;
    explicit KVOrielScriptBody(const KVString &source) : source_(source) {}
    KVOrielScriptBody(const char *objectCode, uint32_t length);
    KVOrielScriptBody(const KVString &source, const char *objectCode, uint32_t length);
    // The source from sourceLength bytes of native text (none when 0).
    KVOrielScriptBody(const char *source, uint32_t sourceLength, const char *objectCode,
                      uint32_t objectCodeLength);
    KVOrielScriptBody(const KVOrielScriptBody &other) : KVBody() { CopyBody(other); }
    KVCLASSID GetClassID() const override { return KVCLASSID_OrielScriptBody; }
    // The source string is shared; the object code is copied.
    void CopyBody(const KVOrielScriptBody &other);

    // The readers and setters of the handle, without its null checks and
    // without copy-on-write.
    KVString GetSource() const { return source_; }
    uint32_t GetSourceCodeLength() const { return source_.GetByteCount(); }
    const char *GetObjectCode() const { return objectCode_.empty() ? nullptr : objectCode_.data(); }
    uint32_t GetObjectCodeLength() const { return static_cast<uint32_t>(objectCode_.size()); }
    int HasSource() const { return source_.GetByteCount() != 0; }
    int HasObjectCode() const { return !objectCode_.empty(); }
    KVSTATUS ReadObjectCode(uint32_t offset, char *buffer, uint32_t length) const;
    KVSTATUS SetSource(const KVString &source);
    KVSTATUS SetObjectCode(const char *code, uint32_t length);
    KVSTATUS SetObjectCodeLength(uint32_t length);
    KVSTATUS WriteObjectCode(uint32_t offset, const char *data, uint32_t length);

private:
    KVString source_;
    std::vector<char> objectCode_;
};

// ---- Inline members of the handles above that need the bodies ----
inline KVOrielScriptBody *KVOrielScript::Body() const {
    return static_cast<KVOrielScriptBody *>(body_);
}

#endif
