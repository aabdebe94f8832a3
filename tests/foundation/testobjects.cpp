/*
 * Logs the ids of test objects as they are closed or destroyed, and ties the library's run to a
 * scope. Both logs keep their ids until cleared.
 */
#include "testobjects.h"

#include <gtest/gtest.h>

namespace foundation {

std::vector<int> &DestroyedLog() {
    static std::vector<int> log;
    return log;
}

std::vector<int> &ClosedLog() {
    static std::vector<int> log;
    return log;
}

TestObject::~TestObject() {
    if (onDestroy)
        onDestroy();
    DestroyedLog().push_back(id_);
}

CountedBody::~CountedBody() {
    DestroyedLog().push_back(id_);
}

KVSTATUS CountedBody::Close() {
    ++closed;
    ClosedLog().push_back(id_);
    // Counted and logged first, so a throwing close still shows.
    if (throwOnClose != KVNOERROR)
        throw KVSTATUS(throwOnClose);
    return KVNOERROR;
}

StartedLibrary::StartedLibrary() {
    EXPECT_EQ(KVNOERROR, KVInitializeAPI(KVAPIVERSION));
    running_ = true;
}

StartedLibrary::~StartedLibrary() {
    if (running_)
        Stop();
}

KVSTATUS StartedLibrary::Stop() {
    // Cleared first, so the destructor does not terminate the library again.
    running_ = false;
    return KVTerminateAPI();
}

} // namespace foundation
