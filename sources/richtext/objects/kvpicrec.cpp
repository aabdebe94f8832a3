// Helpers shared by the picture records of graphics.
#include "kvapi/richtext/objects/kvpicrec.h"

#include "folio/cdrec.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/records/kvrtinit.h"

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

KVSTATUS KVCopyPictureContainer(KVRTBaseContainerBody *target, const KVRTObjectBody *source,
                                KVRTCOPYOPTIONS options) {
    KVSTATUS status = KVRTCheckCopySource(target, source, target->GetType());
    return status != KVNOERROR ? status : target->KVRTBaseContainerBody::CopyRTObject(source, options);
}

void KVValidatePictureType(const KVRTObjectBody *body, KVRTTYPE type) {
    if (body != nullptr && !body->IsType(type))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

bool KVStoredRecordAt(const std::vector<uint8_t> &value, uint32_t offset, KVStoredRecord *record) {
    uint32_t header = 0;
    if (offset >= value.size() ||
        !KVReadCDHeader(value.data() + offset, static_cast<uint32_t>(value.size()) - offset,
                        &record->signature, &record->length, &header) ||
        record->length > value.size() - offset)
        return false;
    record->offset = offset;
    record->next = offset + ((record->length + 1) & ~1u);
    return true;
}

uint16_t KVStoredBracket(const std::vector<uint8_t> &value, const KVStoredRecord &record) {
    if (record.length < ODSLength(ODS_CDBEGINRECORD))
        return 0;
    CDBEGINRECORD bracket;
    void *p = const_cast<uint8_t *>(value.data() + record.offset);
    ODSReadMemory(&p, ODS_CDBEGINRECORD, &bracket, 1);
    return bracket.Signature;
}
