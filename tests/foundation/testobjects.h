// Small library objects for the foundation tests: a plain heap object, a
// body and its handle. Each records its id in a shared log when it is
// destroyed (and, for bodies, when it is closed), so tests can see the
// order in which owners let go of them.
#ifndef FOUNDATION_TESTOBJECTS_H
#define FOUNDATION_TESTOBJECTS_H

#include <functional>
#include <vector>

#include "testutil.h"
#include "kvapi/kvapi.h"

namespace foundation {

using kvtest::ThrownBy;

// Ids of destroyed objects, in order; cleared by each test that reads it.
std::vector<int> &DestroyedLog();
std::vector<int> &ClosedLog();

class TestObject : public KVFolioClass {
public:
    explicit TestObject(int id = 0) : id_(id) {}
    ~TestObject() override;
    KVCLASSID GetClassID() const override { return KVCLASSID_Element; }
    int Id() const { return id_; }
    // Run by the destructor (before it logs), e.g. to free other objects.
    std::function<void()> onDestroy;

private:
    int id_;
};

class CountedBody : public KVBody {
public:
    explicit CountedBody(int id = 0) : id_(id) {}
    // A copy made by copy on write has the id plus 1000.
    CountedBody(const CountedBody &other) : KVBody(other), value(other.value), id_(other.id_ + 1000) {}
    ~CountedBody() override;
    KVCLASSID GetClassID() const override { return KVCLASSID_Body; }
    KVSTATUS Close() override;
    int Id() const { return id_; }
    int closed = 0;
    int value = 0;
    KVSTATUS throwOnClose = KVNOERROR; // thrown by Close when non-zero

private:
    int id_;
};

class TestHandle : public KVSmartPtr {
public:
    TestHandle() = default;
    explicit TestHandle(CountedBody *body) : KVSmartPtr(body) {}
    TestHandle(const TestHandle &other) = default;
    TestHandle &operator=(const TestHandle &other) = default;
    using KVSmartPtr::operator=;
    ~TestHandle() = default;
    KVCLASSID GetClassID() const override { return KVCLASSID_SmartPtr; }

    CountedBody *Body() const { return static_cast<CountedBody *>(body_); }
    // Copy on write through the base class.
    CountedBody *Modify() { return PrepareToModify<CountedBody>(); }
    void Check() const { CheckBody(); }
    KVSTATUS CheckStatus() const { return CheckBodyStatus(); }
};


// Sets the global throw-all flag for one scope and puts the old value back.
class GlobalThrowAll {
public:
    explicit GlobalThrowAll(int on) : saved_(KVGetThrowAllErrorsGlobal()) { KVSetThrowAllErrorsGlobal(on); }
    ~GlobalThrowAll() { KVSetThrowAllErrorsGlobal(saved_); }

private:
    int saved_;
};

// The library started without a session or platform (KVInitializeAPI), for
// heap tests; Stop answers the final KVTerminateAPI.
class StartedLibrary {
public:
    StartedLibrary();
    ~StartedLibrary();
    KVSTATUS Stop();

private:
    bool running_ = false;
};

} // namespace foundation

#endif
