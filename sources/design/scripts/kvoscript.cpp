// Script values: source text and object code with shared, copied-on-change
// bodies.
#include "kvapi/design/scripts/kvoscript.h"

#include <cstring>

namespace {

// The object code checks its data pointer like ReadObjectCode checks its
// buffer: a null pointer with bytes to copy is refused.
void CopyCode(std::vector<char> *to, const char *code, uint32_t length) {
    // Throws because the constructors that call this have no status to return; SetObjectCode makes
    // the same test first and returns the error instead.
    if (length != 0 && code == nullptr)
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    // The bytes must not lie inside *to itself, which vector::assign doesn't allow. Length 0
    // leaves the vector empty, and code may then be null.
    to->assign(code, code + length);
}

} // namespace

KVOrielScriptBody::KVOrielScriptBody(const char *objectCode, uint32_t length)
    : KVOrielScriptBody(KVString(), objectCode, length) {}

KVOrielScriptBody::KVOrielScriptBody(const KVString &source, const char *objectCode, uint32_t length)
    : source_(source) {
    CopyCode(&objectCode_, objectCode, length);
}

// With sourceLength 0 the source pointer isn't touched, so it may be null.
KVOrielScriptBody::KVOrielScriptBody(const char *source, uint32_t sourceLength, const char *objectCode,
                                     uint32_t objectCodeLength)
    : KVOrielScriptBody(sourceLength != 0 ? KVString(source, sourceLength) : KVString(), objectCode,
                        objectCodeLength) {}

void KVOrielScriptBody::CopyBody(const KVOrielScriptBody &other) {
    source_ = other.source_;
    objectCode_ = other.objectCode_;
}

KVSTATUS KVOrielScriptBody::ReadObjectCode(uint32_t offset, char *buffer, uint32_t length) const {
    // Refused even when length is 0, unlike the setters, which accept a null pointer with no
    // bytes.
    if (buffer == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // An offset equal to the size is already out of range, so empty object code refuses every
    // offset, and left below is at least 1.
    if (offset >= objectCode_.size())
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    // Compared as a remainder, so offset + length never wraps.
    const size_t left = objectCode_.size() - offset;
    // With 10 bytes of code, offset 8 and length 5, left is 2: two bytes are copied and the rest
    // of the buffer stays as it was. The caller isn't told the count and has to work it out from
    // GetObjectCodeLength.
    if (length > left) {
        std::memcpy(buffer, objectCode_.data() + offset, left);
        return KVWARN_END_OF_DATA;
    }
    if (length != 0)
        std::memcpy(buffer, objectCode_.data() + offset, length);
    return KVNOERROR;
}

KVSTATUS KVOrielScriptBody::SetSource(const KVString &source) {
    source_ = source;
    return KVNOERROR;
}

KVSTATUS KVOrielScriptBody::SetObjectCode(const char *code, uint32_t length) {
    if (code == nullptr && length != 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    CopyCode(&objectCode_, code, length);
    return KVNOERROR;
}

KVSTATUS KVOrielScriptBody::SetObjectCodeLength(uint32_t length) {
    // Bytes cut off are gone: shortening 10 bytes to 4 and going back to 10 leaves zeros in the
    // last 6. Length 0 makes GetObjectCode answer null.
    objectCode_.resize(length, '\0');
    return KVNOERROR;
}

KVSTATUS KVOrielScriptBody::WriteObjectCode(uint32_t offset, const char *data, uint32_t length) {
    // Tested first, so an empty write succeeds with any offset and a null data pointer, and
    // doesn't grow the code.
    if (length == 0)
        return KVNOERROR;
    if (data == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // An end past 32 bits is out of range rather than wrapped.
    const uint64_t end = uint64_t(offset) + length;
    // Keeps the size within 32 bits, which the cast in GetObjectCodeLength relies on.
    if (end > UINT32_MAX)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    // The offset may lie past the end: writing 2 bytes at offset 6 into 4 bytes of code grows it
    // to 8, with bytes 4 and 5 zero. Growing can move the storage, which ends pointers got from
    // GetObjectCode.
    if (end > objectCode_.size())
        objectCode_.resize(static_cast<size_t>(end), '\0');
    std::memcpy(objectCode_.data() + offset, data, length);
    return KVNOERROR;
}

// Even an empty source gives the value a body, so its readers don't throw.
KVOrielScript::KVOrielScript(const KVString &source)
    : KVSmartPtr(static_cast<KVBody *>(new KVOrielScriptBody(source))) {}

KVOrielScript::KVOrielScript(const char *objectCode, uint32_t length)
    : KVSmartPtr(static_cast<KVBody *>(new KVOrielScriptBody(objectCode, length))) {}

KVOrielScript::KVOrielScript(const KVString &source, const char *objectCode, uint32_t length)
    : KVSmartPtr(static_cast<KVBody *>(new KVOrielScriptBody(source, objectCode, length))) {}

KVOrielScript::KVOrielScript(const char *source, uint32_t sourceLength, const char *objectCode,
                             uint32_t objectCodeLength)
    : KVSmartPtr(
          static_cast<KVBody *>(new KVOrielScriptBody(source, sourceLength, objectCode, objectCodeLength))) {}

// No copy is made; the first change through this handle copies the body if others hold it too.
KVOrielScript::KVOrielScript(KVOrielScriptBody *body) : KVSmartPtr(static_cast<KVBody *>(body)) {}

KVOrielScriptBody *KVOrielScript::GetOrielScriptBody() const {
    if (Body() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return Body();
}

KVString KVOrielScript::GetSource() const {
    return GetOrielScriptBody()->GetSource();
}

uint32_t KVOrielScript::GetSourceCodeLength() const {
    return GetOrielScriptBody()->GetSourceCodeLength();
}

const char *KVOrielScript::GetObjectCode() const {
    // The pointer belongs to the body held now. If that body is shared, a change through this
    // handle moves it to a new body, and the pointer still shows the old code.
    return GetOrielScriptBody()->GetObjectCode();
}

uint32_t KVOrielScript::GetObjectCodeLength() const {
    return GetOrielScriptBody()->GetObjectCodeLength();
}

int KVOrielScript::HasSource() const {
    return Body() != nullptr && Body()->HasSource();
}

int KVOrielScript::HasObjectCode() const {
    return Body() != nullptr && Body()->HasObjectCode();
}

KVSTATUS KVOrielScript::ReadObjectCode(uint32_t offset, char *buffer, uint32_t length) const {
    // Answers a status where the other object code readers throw, so Body() is used instead of
    // GetOrielScriptBody().
    if (Body() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return Body()->ReadObjectCode(offset, buffer, length);
}

// Every setter calls this before touching the body. The copy of a shared body takes the whole
// object code along, even when the setter then replaces it.
KVOrielScriptBody *KVOrielScript::PrepareToModify() {
    if (Body() == nullptr)
        KVSmartPtr::operator=(static_cast<KVBody *>(new KVOrielScriptBody));
    else if (Body()->GetRefCount() > 1)
        KVSmartPtr::operator=(static_cast<KVBody *>(new KVOrielScriptBody(*Body())));
    return Body();
}

KVSTATUS KVOrielScript::SetSource(const KVString &source) {
    return PrepareToModify()->SetSource(source);
}

KVSTATUS KVOrielScript::SetObjectCode(const char *code, uint32_t length) {
    // A refused call still leaves a null value with an empty body, since that is made before the
    // arguments are checked.
    return PrepareToModify()->SetObjectCode(code, length);
}

KVSTATUS KVOrielScript::SetObjectCodeLength(uint32_t length) {
    return PrepareToModify()->SetObjectCodeLength(length);
}

KVSTATUS KVOrielScript::WriteObjectCode(uint32_t offset, const char *data, uint32_t length) {
    // Every setter gives a null value its body, even one that writes nothing.
    return PrepareToModify()->WriteObjectCode(offset, data, length);
}
