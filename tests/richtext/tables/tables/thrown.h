// The status an operation throws (KVNOERROR when it throws none).
#ifndef TABLES_THROWN_H
#define TABLES_THROWN_H

#include "kvapi/foundation/kvcommon.h"

namespace tablestest {
template <class F> KVSTATUS Thrown(F &&f) {
    try {
        f();
    } catch (KVSTATUS status) {
        return status;
    }
    return KVNOERROR;
}
} // namespace tablestest

#endif
