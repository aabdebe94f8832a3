// The hotspot end record object.
#include "kvapi/richtext/hotspots/kvhotspt.h"

#include <memory>

#include "folio/cdrec.h"
#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"

KVHotspotEnd::KVHotspotEnd(uint16_t endSignature) {
    if (endSignature != 127 && endSignature != 170 && endSignature != 174)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    std::unique_ptr<KVRTObjectBody> body(new KVRTObjectBody(endSignature));
    body->SetRTType(KVRTTYPE_HOTSPOT_END);
    // The byte form: the signature byte, then the record's length.
    BSIG header;
    header.Signature = static_cast<BYTE>(endSignature);
    header.Length = static_cast<BYTE>(ODSLength(ODS_BSIG));
    KVSTATUS status = body->WriteODS(ODS_BSIG, &header, 0, ODSLength(ODS_BSIG), 1);
    if (status != KVNOERROR)
        throw status;
    KVRTObject::operator=(body.release());
}

void KVHotspotEnd::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVHotspotEnd::ValidateRTType(const KVRTObjectBody *body) const {
    if (body != nullptr && !body->IsType(KVRTTYPE_HOTSPOT) && !body->IsType(KVRTTYPE_HOTSPOT_END))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}
