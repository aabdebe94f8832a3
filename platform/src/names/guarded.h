// The C boundary of the services families (ID tables, lists, names, add-in,
// queues): nothing may be thrown out of a platform function, so bodies that
// allocate run inside Guarded, which turns any exception (std::bad_alloc in
// practice) into a failure answer.
#ifndef FOLIO_NAMES_GUARDED_H
#define FOLIO_NAMES_GUARDED_H

#include "folio/global.h"
#include "folio/status.h"

namespace folio {

// fn()'s answer, or onFailure when it throws.
template <typename Fn, typename Result> Result Guarded(Fn fn, Result onFailure) {
    try {
        return fn();
    } catch (...) {
        return onFailure;
    }
}

// fn()'s status, or ERR_MEMORY when it throws.
template <typename Fn> STATUS Guarded(Fn fn) {
    return Guarded(fn, STATUS(ERR_MEMORY));
}

} // namespace folio

#endif
