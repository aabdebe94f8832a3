// Library internal: helpers shared by the action, action-bar and agent
// sources. Nothing here is part of the programming interface.
//
// Thread rule: the helpers keep no state; ThrowAll changes the calling
// thread's throw-all-errors setting for its lifetime.
#ifndef KVACTINT_H
#define KVACTINT_H

#include <cstdint>
#include <cstring>
#include <string>

#include "folio/cdrec.h"
#include "folio/global.h"
#include "folio/ods.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kverrors.h"

namespace kvaction {

// n rounded up to even: records and their parts start at even offsets.
inline uint32_t Even(uint32_t n) {
    return n + (n & 1u);
}

// Writes length bytes at *pos and one zero byte when length is odd.
inline void PutPadded(unsigned char **pos, const void *bytes, uint32_t length) {
    if (length != 0)
        std::memcpy(*pos, bytes, length);
    *pos += length;
    if (length & 1u)
        *(*pos)++ = 0;
}

// The stored length of an image group (resource record, replica ID and the
// name or formula code) that names length bytes, and of a target-frame group
// of a name of length bytes: what the writer writes for them.
inline uint32_t ImageGroupLength(uint32_t length) {
    return ODSLength(ODS_CDRESOURCE) + ODSLength(ODS_TIMEDATE) + length;
}
inline uint32_t FrameGroupLength(uint32_t length) {
    return ODSLength(ODS_FRAME_FORMULA_RECORD) + length;
}

// True when a stored image group's record length is the one its name length
// gives, so that it is written back as it was read.
inline bool ImageGroupIsWhole(const CDRESOURCE &resource) {
    return resource.Length1 != 0 && resource.Header.Length == ImageGroupLength(resource.Length1);
}

// The status of reading stored formula code: the platform's refusal of
// damaged code is the stored record's damage, a library status.
inline KVSTATUS StoredCodeStatus(KVSTATUS status) {
    return status != 0 && (status >> 16) == 0 ? KVERR_OBJECT_CORRUPTED : status;
}

// Switches the thread's throw-all-errors setting for the life of the object.
class ThrowAll {
public:
    explicit ThrowAll(int on) : saved_(KVGetThrowAllErrors()) { KVSetThrowAllErrors(on); }
    ~ThrowAll() { KVSetThrowAllErrors(saved_); }
    ThrowAll(const ThrowAll &) = delete;
    ThrowAll &operator=(const ThrowAll &) = delete;

private:
    int saved_;
};

// The header record that leads an agent's action items, and the code
// description that a Java script library keeps in the same item.
std::string ActionHeader();

// The value of the note's item without its type word, and its data type:
// KVWARN_NOT_FOUND when the note has no such item or it is shorter than a
// type word, KVERR_OBJECT_CORRUPTED when its memory cannot be reached.
KVSTATUS ReadItemValue(NOTEHANDLE note, const char *name, uint16_t *type, std::string *value);

} // namespace kvaction

// The body of a handle setter: PrepareToModify(create), its failure through
// KVReturnError, then the body operation `call` of the handle's body getter.
#define KV_ACTION_FORWARD_SET(getBody, create, call)                                                         \
    if (KVSTATUS status = PrepareToModify(create))                                                           \
        return KVReturnError(status);                                                                        \
    return getBody()->call

// The two constructors of a typed simple-action body over Base: a new
// record of the layout, and a stored record read within its length.
#define KV_SIMPLE_BODY_CONSTRUCTORS(Class, Base, signature, type, layout, ...)                               \
    Class::Class() : Base(signature, type __VA_ARGS__) {                                                     \
        NewRecord(&layout, signature);                                                                       \
    }                                                                                                        \
    Class::Class(unsigned short, void *record, uint32_t length) : Base(signature, type __VA_ARGS__) {        \
        ReadRecord(&layout, record, length);                                                                 \
    }

#endif
