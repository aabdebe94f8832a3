// Script values: source text and object code with shared, copied-on-change
// bodies.
#include "kvapi/design/kvoscript.h"

KVString KVOrielScript::GetSource() const {
    return Body() != nullptr ? Body()->source : KVString();
}

uint32_t KVOrielScript::GetSourceCodeLength() const {
    return Body() != nullptr ? Body()->source.GetByteCount() : 0;
}

const char *KVOrielScript::GetObjectCode() const {
    return Body() != nullptr && !Body()->objectCode.empty() ? Body()->objectCode.data() : nullptr;
}

uint32_t KVOrielScript::GetObjectCodeLength() const {
    return Body() != nullptr ? static_cast<uint32_t>(Body()->objectCode.size()) : 0;
}

KVOrielScriptBody *KVOrielScript::PrepareToModify() {
    if (Body() == nullptr)
        KVSmartPtr::operator=(static_cast<KVBody *>(new KVOrielScriptBody));
    else if (Body()->GetRefCount() > 1)
        KVSmartPtr::operator=(static_cast<KVBody *>(new KVOrielScriptBody(*Body())));
    return Body();
}

KVSTATUS KVOrielScript::SetSource(const KVString &source) {
    PrepareToModify()->source = source;
    return KVNOERROR;
}

KVSTATUS KVOrielScript::SetObjectCode(const char *code, uint32_t length) {
    if (code == nullptr && length != 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    PrepareToModify()->objectCode.assign(code, code + length);
    return KVNOERROR;
}

KVSTATUS KVOrielScript::SetObjectCodeLength(uint32_t length) {
    PrepareToModify()->objectCode.resize(length, '\0');
    return KVNOERROR;
}
