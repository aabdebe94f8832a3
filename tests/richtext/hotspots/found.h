// The hotspot tests' look-up of the objects of a type in a rich text.
#ifndef KVTEST_RT_FOUND_H
#define KVTEST_RT_FOUND_H

#include <gtest/gtest.h>

#include <vector>

#include "kvapi/richtext/item/kvrt.h"

namespace rthotspot {

// The objects of a type at the top of a rich text, in order.
inline std::vector<KVRTObject> Found(KVRichText &rt, KVRTTYPE type) {
    std::vector<KVRTObject> found;
    KVRTContainer top;
    EXPECT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    KVRTObject at;
    KVSTATUS status = top.GetRTBaseContainerBody()->FindFirst(type, at);
    while (status == KVNOERROR) {
        found.push_back(at);
        status = top.GetRTBaseContainerBody()->FindNext(at, type, at);
    }
    return found;
}

} // namespace rthotspot

#endif
