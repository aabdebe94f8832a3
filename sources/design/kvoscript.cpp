// Script values: source text and object code with shared, copied-on-change
// bodies.
#include "kvapi/design/kvoscript.h"

#include <cstring>

namespace {

// The object code checks its data pointer like ReadObjectCode checks its
// buffer: a null pointer with bytes to copy is refused.
void CopyCode(std::vector<char> *to, const char *code, uint32_t length) {
    if (length != 0 && code == nullptr)
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    // Replaces the whole content. With length 0 the range is empty and the vector ends up empty,
    // even for a null pointer.
    to->assign(code, code + length);
}

} // namespace

KVOrielScript::KVOrielScript(const KVString &source)
    : KVSmartPtr(static_cast<KVBody *>(new KVOrielScriptBody(source))) {}

KVOrielScript::KVOrielScript(const char *objectCode, uint32_t length)
    : KVOrielScript(KVString(), objectCode, length) {}

// The handle takes the body only in the last step. Until then nothing else owns it, so a throw
// from the copy, for a null pointer or lack of memory, has to delete it here.
KVOrielScript::KVOrielScript(const KVString &source, const char *objectCode, uint32_t length) {
    KVOrielScriptBody *body = new KVOrielScriptBody(source);
    try {
        CopyCode(&body->objectCode, objectCode, length);
    } catch (...) {
        delete body;
        throw;
    }
    KVSmartPtr::operator=(static_cast<KVBody *>(body));
}

// With sourceLength 0 the source pointer is not used at all, so it may be null.
KVOrielScript::KVOrielScript(const char *source, uint32_t sourceLength, const char *objectCode,
                             uint32_t objectCodeLength)
    : KVOrielScript(sourceLength != 0 ? KVString(source, sourceLength) : KVString(), objectCode,
                    objectCodeLength) {}

KVOrielScript::KVOrielScript(KVOrielScriptBody *body) : KVSmartPtr(static_cast<KVBody *>(body)) {}

// The getters for source, object code and their lengths come through here and throw on a null
// handle. HasSource and HasObjectCode answer 0 instead, so they can be asked first.
KVOrielScriptBody *KVOrielScript::GetOrielScriptBody() const {
    if (Body() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return Body();
}

KVString KVOrielScript::GetSource() const {
    return GetOrielScriptBody()->source;
}

uint32_t KVOrielScript::GetSourceCodeLength() const {
    return GetOrielScriptBody()->source.GetByteCount();
}

// The pointer leads into the body's own vector. It holds only until the object code changes or the
// body goes away, so callers who need it longer must copy the bytes.
const char *KVOrielScript::GetObjectCode() const {
    const KVOrielScriptBody *body = GetOrielScriptBody();
    return body->objectCode.empty() ? nullptr : body->objectCode.data();
}

uint32_t KVOrielScript::GetObjectCodeLength() const {
    return static_cast<uint32_t>(GetOrielScriptBody()->objectCode.size());
}

int KVOrielScript::HasSource() const {
    return Body() != nullptr && Body()->source.GetByteCount() != 0;
}

int KVOrielScript::HasObjectCode() const {
    return Body() != nullptr && !Body()->objectCode.empty();
}

// An offset equal to the code's size is already out of range, even for length 0, so reading from
// empty code fails.
KVSTATUS KVOrielScript::ReadObjectCode(uint32_t offset, char *buffer, uint32_t length) const {
    if (Body() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (buffer == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    const std::vector<char> &code = Body()->objectCode;
    if (offset >= code.size())
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    // Compared as a remainder, so offset + length never wraps.
    const size_t left = code.size() - offset;
    // With 10 bytes of code, offset 8 and length 5, the last 2 bytes are copied and the warning is
    // returned. The count copied isn't reported; it is the code length less the offset.
    if (length > left) {
        std::memcpy(buffer, code.data() + offset, left);
        return KVWARN_END_OF_DATA;
    }
    if (length != 0)
        std::memcpy(buffer, code.data() + offset, length);
    return KVNOERROR;
}

// The copy takes source and object code together. References into the body must be fetched after
// this call, since it may put another body behind the handle.
KVOrielScriptBody *KVOrielScript::PrepareToModify() {
    if (Body() == nullptr)
        KVSmartPtr::operator=(static_cast<KVBody *>(new KVOrielScriptBody));
    else if (Body()->GetRefCount() > 1)
        KVSmartPtr::operator=(static_cast<KVBody *>(new KVOrielScriptBody(*Body())));
    return Body();
}

// Only the source changes; the object code stays, even if it belonged to the earlier text.
KVSTATUS KVOrielScript::SetSource(const KVString &source) {
    PrepareToModify()->source = source;
    return KVNOERROR;
}

KVSTATUS KVOrielScript::SetObjectCode(const char *code, uint32_t length) {
    // Refusing here gives a status where CopyCode would throw, and leaves the handle untouched.
    if (code == nullptr && length != 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    CopyCode(&PrepareToModify()->objectCode, code, length);
    return KVNOERROR;
}

KVSTATUS KVOrielScript::SetObjectCodeLength(uint32_t length) {
    PrepareToModify()->objectCode.resize(length, '\0');
    return KVNOERROR;
}

KVSTATUS KVOrielScript::WriteObjectCode(uint32_t offset, const char *data, uint32_t length) {
    // Every setter gives a null value its body, even one that writes nothing.
    std::vector<char> &code = PrepareToModify()->objectCode;
    // A write of no bytes never extends the code, however large the offset is.
    if (length == 0)
        return KVNOERROR;
    if (data == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // An end past 32 bits is out of range rather than wrapped.
    const uint64_t end = uint64_t(offset) + length;
    if (end > UINT32_MAX)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    // Grows the code but never cuts it. Writing 2 bytes at offset 6 into 4 bytes of code gives 8
    // bytes, with bytes 4 and 5 zero.
    if (end > code.size())
        code.resize(static_cast<size_t>(end), '\0');
    std::memcpy(code.data() + offset, data, length);
    return KVNOERROR;
}
