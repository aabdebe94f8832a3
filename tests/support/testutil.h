// Small helpers shared by every test folder; they need nothing but the
// status type, so the platform's own tests can use them too.
#ifndef KVTEST_TESTUTIL_H
#define KVTEST_TESTUTIL_H

#include <cstdlib>
#include <ctime>
#include <string>

#include "kvapi/foundation/kverrors.h"

namespace kvtest {

// The status that f throws, or 0 when it throws nothing.
template <class F> KVSTATUS ThrownBy(F f) {
    try {
        f();
    } catch (KVSTATUS status) {
        return status;
    }
    return KVNOERROR;
}

// Sets TZ for the life of the object and puts the old value back.
class ScopedTZ {
public:
    explicit ScopedTZ(const char *zone) {
        const char *old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTZ() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTZ(const ScopedTZ &) = delete;
    ScopedTZ &operator=(const ScopedTZ &) = delete;

private:
    bool had_ = false;
    std::string old_;
};

} // namespace kvtest

#endif
