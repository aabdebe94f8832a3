// The hotspot end record object (rich-text type 68): the byte-form record
// that closes a hotspot's records. Its body is a plain record body of type
// 68 holding the end record; embedded objects keep it as their last child.
//
// KVHotspotEnd is a handle (counted body). Thread rule: a tree belongs to
// one thread.
#ifndef KVHOTSPT_H
#define KVHOTSPT_H

#include "kvapi/richtext/model/kvrtobj.h"

// Rich-text type of a hotspot end record, and of a hotspot.
constexpr KVRTTYPE KVRTTYPE_HOTSPOT_END = 68;
constexpr KVRTTYPE KVRTTYPE_HOTSPOT = 24;

class KVHotspotEnd : public KVRTObject {
public:
    KVHotspotEnd() = default;
    // A new end record of the signature: 127, 170 or 174, else
    // KVERR_INVALID_PARAMETER is thrown; a failure to write it is thrown.
    explicit KVHotspotEnd(uint16_t endSignature);
    KVHotspotEnd(const KVHotspotEnd &other) : KVRTObject(other) {}
    // Shares the object's body; no type test.
    explicit KVHotspotEnd(const KVRTObject &object) : KVRTObject(object) {}
    KVHotspotEnd &operator=(const KVHotspotEnd &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Validated: null, or of type 24 or 68 (or below them), else
    // KVERR_INVALID_CONVERSION is thrown.
    KVHotspotEnd &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_HotspotEnd; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
};

#endif
