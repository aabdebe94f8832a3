// Test helper: the records an object writes, as one stream (a scratch write;
// the segments' type words left out).
#ifndef TESTS_RICHTEXT_WRITTEN_H
#define TESTS_RICHTEXT_WRITTEN_H
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "folio/os.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace rttest {

// The records a stream holds, once finished.
inline std::string Finished(KVRTOutputStream &out) {
    EXPECT_EQ(KVNOERROR, out.Finish());
    std::string bytes;
    for (uint32_t i = 0; i < out.GetSegmentCount(); ++i) {
        const char *p = static_cast<const char *>(OSLockObject(out.GetSegment(i)));
        bytes.append(p + 2, out.GetSegmentUsed(i) - 2);
        OSUnlockObject(out.GetSegment(i));
    }
    return bytes;
}

inline std::string Written(KVRTObjectBody *object) {
    KVRTOutputStream out(object->GetSize(), 1);
    EXPECT_EQ(KVNOERROR, out.UpdateCDRECORDS(object));
    return Finished(out);
}

inline std::string Written(const KVRTObject &object) {
    return Written(object.GetRTObjectBody());
}

} // namespace rttest

#endif
