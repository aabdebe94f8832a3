// The rich-text type tree.
#include "kvapi/richtext/model/kvrttype.h"

#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kverrors.h"

namespace {
// Parent of each type, indexed by type.
const uint8_t kParent[KVRTTYPE_LAST + 1] = {
    0,  0,  73, 2,  6,  2,  73, 6, 2,  73, 9,  1,  9,  1,  9,  1,  9, 73, 1,  1,  1,  1,  2,  22, 6,  24, 25,
    25, 24, 24, 24, 24, 2,  6,  1, 6,  6,  6,  2,  38, 39, 40, 41, 2, 2,  44, 44, 44, 44, 44, 44, 44, 44, 52,
    52, 86, 86, 2,  2,  58, 2,  1, 61, 62, 61, 61, 61, 1,  1,  1,  1, 1,  1,  1,  1,  1,  1,  1,  1,  1,  6,
    1,  1,  1,  1,  1,  2,  1,  1, 1,  1,  1,  1,  1,  1,  1,  1,  1, 1,  1,  1,  1,  1,  1,  1,  1,  4};
} // namespace

KVRTTYPE KVGetRTParentType(KVRTTYPE type) {
    return type <= KVRTTYPE_LAST ? kParent[type] : 0;
}

KVRichTextType::KVRichTextType(KVRTTYPE type) {
    // The test stands before SetRTType, so without a started library the session error is reported
    // even when the type itself is out of range.
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    SetRTType(type);
}

void KVRichTextType::SetRTType(KVRTTYPE type) {
    // KVRTTYPE is unsigned, so this one bound covers the whole range 0 to 106, and the throw comes
    // before type_ is touched.
    if (type > KVRTTYPE_LAST)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    type_ = type;
}

int KVRichTextType::IsType(KVRTTYPE type) const {
    return ISRTTYPE(type_, type);
}

int ISRTTYPE(KVRTTYPE a, KVRTTYPE b) {
    // An a of 0 is let through and yields 0, as the loop is not entered. For a valid a the loop
    // climbs the parent table: 7 against 73 goes 7, 6, 73 and gives 1, while 7 against 2 goes 7,
    // 6, 73, 1, 0 and gives 0.
    if (a > KVRTTYPE_LAST || b < 1 || b > KVRTTYPE_LAST)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    // The tree is shallow; the step bound guards against a cycle.
    for (int steps = 0; a > 0 && a <= KVRTTYPE_LAST && steps <= static_cast<int>(KVRTTYPE_LAST); ++steps) {
        if (a == b)
            return 1;
        a = kParent[a];
    }
    return 0;
}
