// Options of a find by key.
#include "kvapi/views/vfindopt.h"

#include "kvapi/foundation/kverrors.h"

namespace {
constexpr uint16_t kComparisonMask = 0x08C0;
}

KVVFFindOptions &KVVFFindOptions::operator=(const KVVFFindOptions &other) {
    if (this != &other) {
        KVFolioClass::operator=(other);
        flags_ = other.flags_;
    }
    return *this;
}

KVSTATUS KVVFFindOptions::SetComparison(uint16_t comparison) {
    // Checked before flags_ is touched, so a refused value leaves the options unchanged.
    if (comparison & ~kComparisonMask)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Clears the old comparison before setting the new one: 0x008B with comparison 0x0000 gives
    // 0x000B, where a plain OR would leave 0x0080 set.
    flags_ = static_cast<uint16_t>((flags_ & ~kComparisonMask) | comparison);
    return KVNOERROR;
}

void KVVFFindOptions::SetFlag(uint16_t bits, int on) {
    if (on)
        flags_ = static_cast<uint16_t>(flags_ | bits);
    else
        flags_ = static_cast<uint16_t>(flags_ & ~bits);
}
