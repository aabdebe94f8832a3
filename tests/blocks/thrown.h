// The status a call throws, or KVNOERROR when it returns.
#ifndef BLOCKS_THROWN_H
#define BLOCKS_THROWN_H

#include "kverrors.h"

template <class F> KVSTATUS Thrown(F f) {
    try {
        f();
    } catch (KVSTATUS s) {
        return s;
    }
    return KVNOERROR;
}

#endif
