// Graphics: the graphic body over its record and its handle.
#include "kvapi/richtext/objects/kvgrphic.h"

#include <memory>

#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"

namespace {
constexpr KVRTTYPE kGraphicType = 8;
} // namespace

KVGraphicBody::KVGraphicBody(Empty) : KVRTElementBody(0) {
    SetRTType(kGraphicType);
}

KVGraphicBody::KVGraphicBody(CDGRAPHIC &record) : KVGraphicBody(Empty()) {
    KVSTATUS status = WriteODS(ODS_CDGRAPHIC, &record, 0, record.Header.Length, 1);
    if (status != KVNOERROR)
        throw status;
}

KVGraphicBody::KVGraphicBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length)
    : KVRTElementBody(signature, value, offset, length) {
    SetRTType(kGraphicType);
}

KVRTObjectBody *KVGraphicBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    std::unique_ptr<KVGraphicBody> copy(new KVGraphicBody(Empty()));
    CopyContentInto(copy.get());
    copy->graphicType_ = graphicType_;
    return copy.release();
}

void KVGraphic::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVGraphic::ValidateRTType(const KVRTObjectBody *body) const {
    // By class as well: the handle's members use the body's own.
    if (body != nullptr && (!body->IsType(kGraphicType) || body->GetClassID() != KVCLASSID_GraphicBody))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

KVGraphicBody *KVGraphic::GetGraphicBody() const {
    if (GetBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return static_cast<KVGraphicBody *>(GetRTObjectBody());
}
