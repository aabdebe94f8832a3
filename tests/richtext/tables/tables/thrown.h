// The status an operation throws (KVNOERROR when it throws none).
#ifndef TABLES_THROWN_H
#define TABLES_THROWN_H

#include <utility>

#include "testutil.h"

namespace tablestest {
template <class F> KVSTATUS Thrown(F &&f) { return kvtest::ThrownBy(std::forward<F>(f)); }
} // namespace tablestest

#endif
