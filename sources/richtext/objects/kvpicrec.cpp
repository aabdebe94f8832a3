// Helpers shared by the picture records of graphics.
#include "kvapi/richtext/objects/kvpicrec.h"

KVSTATUS KVReadPictureData(const KVRTObjectBody *body, uint16_t type, uint64_t limit, uint32_t count,
                           void *buffer, uint32_t offset) {
    if (buffer == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (static_cast<uint64_t>(offset) + count > limit)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    return body->Read(count, buffer, offset + ODSLength(type));
}

KVSTATUS KVCheckCopyTarget(const KVRTObjectBody *target) {
    return target->IsClosed() ? KVReturnError(KVERR_OBJECT_CLOSED) : KVNOERROR;
}

void KVValidatePictureType(const KVRTObjectBody *body, KVRTTYPE type) {
    if (body != nullptr && !body->IsType(type))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}
