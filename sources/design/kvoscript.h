// Script values: the source text of a script and its compiled object code,
// as design elements keep them in a pair of items (see
// KVNoteBody::GetOrielScript and SetOrielScript).
//
// KVOrielScript is a handle over a shared KVOrielScriptBody; assignment
// shares the body and every change copies a shared body first, so handles
// behave as values. The body owns its copy of the object code.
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
    KVOrielScript &operator=(const KVOrielScript &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_OrielScript; }

    // The source text (empty without a body) and its length in bytes.
    KVString GetSource() const;
    uint32_t GetSourceCodeLength() const;
    // The object code (null when there is none) and its length.
    const char *GetObjectCode() const;
    uint32_t GetObjectCodeLength() const;

    KVSTATUS SetSource(const KVString &source);
    // A copy of length bytes of code (null code with length 0 empties it).
    KVSTATUS SetObjectCode(const char *code, uint32_t length);
    // Cuts or zero-extends the object code to length bytes.
    KVSTATUS SetObjectCodeLength(uint32_t length);

private:
    KVOrielScriptBody *Body() const;
    // The body, made or unshared so that this handle may change it.
    KVOrielScriptBody *PrepareToModify();
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

class KVOrielScriptBody : public KVBody {
public:
    KVOrielScriptBody() = default;
    KVOrielScriptBody(const KVOrielScriptBody &other)
        : KVBody(), source(other.source), objectCode(other.objectCode) {}
    KVCLASSID GetClassID() const override { return KVCLASSID_OrielScriptBody; }

    KVString source;
    std::vector<char> objectCode;
};

// ---- Inline members of the handles above that need the bodies ----
inline KVOrielScriptBody *KVOrielScript::Body() const {
    return static_cast<KVOrielScriptBody *>(body_);
}

#endif
