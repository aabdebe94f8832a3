// The status a call throws, or KVNOERROR when it returns.
#ifndef BLOCKS_THROWN_H
#define BLOCKS_THROWN_H

#include "testutil.h"
#include "kvapi/foundation/kverrors.h"

using kvtest::ThrownBy;

#endif
