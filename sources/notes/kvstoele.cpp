// Storage elements: the body's platform calls and the handle's forwarders.
#include "kvapi/notes/kvstoele.h"

#include <cstring>

#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/database/kvdb.h"

namespace {

// Which value of GetElementInfo a getter answers.
enum ElementValue { kSize, kClass, kPrivileges };

} // namespace

// --- The body -------------------------------------------------------------------------------

KVStorageElementBody::KVStorageElementBody(KVDatabaseBody *database, uint32_t objectID)
    : KVBody(database != nullptr ? database->GetSession() : nullptr), objectID_(objectID), hasObject_(1) {
    // The database reference has to be in place before Hold, which reads it. Nothing here asks
    // whether objectID exists: when the platform refuses the hold, held_ stays 0 and the
    // constructor still succeeds, so a bad ID shows only in the status of a later call.
    database_.Set(database);
    Hold();
}

// The copy takes a hold of its own instead of copying held_, because each body's destructor
// releases one hold. Two bodies sharing a single hold would release it twice.
KVStorageElementBody::KVStorageElementBody(const KVStorageElementBody &other)
    : KVBody(other), database_(other.database_), objectID_(other.objectID_), hasObject_(other.hasObject_) {
    Hold();
}

KVStorageElementBody &KVStorageElementBody::operator=(const KVStorageElementBody &other) {
    if (this == &other)
        return *this;
    // The old object is released while database_ and objectID_ still name it. After the
    // assignments below, LetGo would release the new object instead.
    LetGo();
    KVBody::operator=(other);
    database_ = other.database_;
    objectID_ = other.objectID_;
    hasObject_ = other.hasObject_;
    Hold();
    return *this;
}

KVStorageElementBody::~KVStorageElementBody() {
    LetGo();
}

// Tries to take a hold and records in held_ whether it worked. Failure is not reported: a body
// without a hold can still read and write its object, and LetGo then has nothing to undo.
void KVStorageElementBody::Hold() {
    held_ = 0;
    if (!hasObject_ || !database_.IsOpen())
        return;
    try {
        held_ = VDBDbHoldObject(database_.GetDbHandle(), objectID_) == NOERROR;
    } catch (KVSTATUS) {
        // A database closed meanwhile: there is nothing to hold the object in.
    }
}

void KVStorageElementBody::LetGo() {
    if (!held_)
        return;
    // Cleared before the platform call, so that a throw from GetDbHandle cannot leave the flag set
    // and lead to a second release. The destructor runs this too, which is why a KVSTATUS must not
    // escape.
    held_ = 0;
    try {
        VDBDbReleaseObject(database_.GetDbHandle(), objectID_);
    } catch (KVSTATUS) {
        // The database closed first: its handle let go of nothing it held.
    }
}

// Tests only whether the body was ever given an object. It still passes after Free, since Free
// leaves hasObject_ set, and the platform then decides what a later call answers.
KVSTATUS KVStorageElementBody::CheckObject() const {
    return hasObject_ ? KVNOERROR : KVReturnError(KVERR_CLOSED_OBJECT_PARAMETER);
}

// Allocates first and changes the body only after that succeeded, so a failure keeps the old
// object named and held. Class and privileges are cut to 16 bits: 0x10002 would be passed on as 2.
KVSTATUS KVStorageElementBody::Allocate(KVDatabaseBody *database, uint32_t size, uint32_t objectClass,
                                        uint32_t privileges) {
    if (database == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    DWORD objectID = 0;
    STATUS status = VDBDbAllocObject(database->GetDbHandle(), size, static_cast<WORD>(objectClass),
                                     static_cast<WORD>(privileges), &objectID);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    // The object named before is left in the database, and no longer held.
    LetGo();
    database_.Set(database);
    // A body made without a database has no session yet and takes the one of its first database. A
    // session already set is kept, even when the new object lies in another database.
    if (GetSession() == nullptr)
        SetSession(database->GetSession());
    objectID_ = objectID;
    hasObject_ = 1;
    Hold();
    return KVNOERROR;
}

KVSTATUS KVStorageElementBody::Free() {
    if (KVSTATUS status = CheckObject())
        return status;
    STATUS status = VDBDbFreeObject(database_.GetDbHandle(), objectID_);
    return status != NOERROR ? KVReturnError(KVMakeKVSTATUS(status)) : KVNOERROR;
}

// Fetches all three values in one platform call into locals and copies them out only on success,
// so the caller's variables stay untouched on failure.
KVSTATUS KVStorageElementBody::GetElementInfo(uint32_t *size, uint32_t *objectClass, uint32_t *privileges) {
    if (KVSTATUS status = CheckObject())
        return status;
    // The platform always wants a place for the size.
    DWORD bytes = 0;
    WORD wordClass = 0, wordPrivileges = 0;
    STATUS status =
        VDBDbGetObjectSize(database_.GetDbHandle(), objectID_, 0xFFFF, &bytes, &wordClass, &wordPrivileges);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    if (size != nullptr)
        *size = bytes;
    if (objectClass != nullptr)
        *objectClass = wordClass;
    if (privileges != nullptr)
        *privileges = wordPrivileges;
    return KVNOERROR;
}

KVSTATUS KVStorageElementBody::ReadData(uint32_t offset, uint32_t length, DHANDLE *block) {
    if (block == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *block = 0;
    if (KVSTATUS status = CheckObject())
        return status;
    STATUS status = VDBDbReadObject(database_.GetDbHandle(), objectID_, offset, length, block);
    return status != NOERROR ? KVReturnError(KVMakeKVSTATUS(status)) : KVNOERROR;
}

// Reads through the block overload and copies the bytes out, so that the object check and platform
// errors are handled in one place. The temporary block belongs to this method and is freed whether
// or not it could be locked.
KVSTATUS KVStorageElementBody::ReadData(uint32_t offset, uint32_t length, char *buffer) {
    if (buffer == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    DHANDLE block = 0;
    if (KVSTATUS status = ReadData(offset, length, &block))
        return status;
    // A read of no bytes counts as done without locking the block. For other lengths the flag
    // stays false until the copy is made, so a failed lock answers ERR_BAD_HANDLE.
    bool copied = length == 0;
    if (const void *bytes = length != 0 ? OSLockObject(block) : nullptr) {
        std::memcpy(buffer, bytes, length);
        OSUnlockObject(block);
        copied = true;
    }
    OSMemFree(block);
    return copied ? KVNOERROR : KVReturnError(KVMakeKVSTATUS(ERR_BAD_HANDLE));
}

KVSTATUS KVStorageElementBody::WriteData(uint32_t offset, uint32_t length, DHANDLE block) {
    if (KVSTATUS status = CheckObject())
        return status;
    STATUS status = VDBDbWriteObject(database_.GetDbHandle(), objectID_, block, offset, length);
    return status != NOERROR ? KVReturnError(KVMakeKVSTATUS(status)) : KVNOERROR;
}

// Null data is accepted only together with length 0. The object is checked before the block is
// allocated, so a body without an object costs no memory.
KVSTATUS KVStorageElementBody::WriteData(uint32_t offset, uint32_t length, const char *data) {
    if (data == nullptr && length != 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (KVSTATUS status = CheckObject())
        return status;
    DHANDLE block = 0;
    STATUS status = OSMemAlloc(0, length, &block);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    bool filled = length == 0;
    if (void *bytes = length != 0 ? OSLockObject(block) : nullptr) {
        std::memcpy(bytes, data, length);
        OSUnlockObject(block);
        filled = true;
    }
    KVSTATUS result;
    try {
        // Both the nested WriteData and KVReturnError may throw, the first for a closed database
        // whatever the throw-all setting. The catch frees the block before passing the exception
        // on; otherwise it would leak.
        result = filled ? WriteData(offset, length, block) : KVReturnError(KVMakeKVSTATUS(ERR_BAD_HANDLE));
    } catch (...) {
        OSMemFree(block);
        throw;
    }
    OSMemFree(block);
    return result;
}

// --- The handle -----------------------------------------------------------------------------

KVStorageElement::KVStorageElement(KVDatabaseBody *database, uint32_t objectID)
    : KVSmartPtr(new KVStorageElementBody(database, objectID)) {}

// Turns the null-handle check into a pointer the callers can test: they forward to the body when
// it is not null and return the status otherwise.
KVStorageElementBody *KVStorageElement::Body(KVSTATUS *status) const {
    *status = CheckBodyStatus();
    return *status == KVNOERROR ? GetStorageElementBody() : nullptr;
}

KVSTATUS KVStorageElement::Allocate(KVDatabaseBody *database, uint32_t size, uint32_t objectClass,
                                    uint32_t privileges) {
    // Only a null handle gets a new body. An existing one is reused, so handles that share it see
    // the new object as well.
    if (body_ == nullptr)
        KVSmartPtr::operator=(new KVStorageElementBody);
    return GetStorageElementBody()->Allocate(database, size, objectClass, privileges);
}

KVSTATUS KVStorageElement::Free() {
    KVSTATUS status;
    KVStorageElementBody *body = Body(&status);
    return body != nullptr ? body->Free() : status;
}

// Asks for all three values and picks one by its ElementValue, which doubles as the array index. A
// failure returned as a status is thrown here, because a getter has no other way to report it.
uint32_t KVStorageElement::ElementInfo(int which) const {
    CheckBody();
    uint32_t values[3] = {};
    KVSTATUS status =
        GetStorageElementBody()->GetElementInfo(&values[kSize], &values[kClass], &values[kPrivileges]);
    if (status != KVNOERROR)
        throw status;
    return values[which];
}

uint32_t KVStorageElement::GetElementSize() const {
    return ElementInfo(kSize);
}

uint32_t KVStorageElement::GetElementClass() const {
    return ElementInfo(kClass);
}

uint32_t KVStorageElement::GetElementPrivileges() const {
    return ElementInfo(kPrivileges);
}

uint32_t KVStorageElement::GetStorageID() const {
    // Throws for a null handle, but needs neither an object nor an open database: the ID comes
    // from the body's own field.
    CheckBody();
    return GetStorageElementBody()->GetStorageID();
}

KVDatabaseBody *KVStorageElement::GetDatabaseBodyPtr() const {
    CheckBody();
    return GetStorageElementBody()->GetDatabaseBodyPtr();
}

KVSTATUS KVStorageElement::ReadData(uint32_t offset, uint32_t length, DHANDLE *block) {
    KVSTATUS status;
    KVStorageElementBody *body = Body(&status);
    return body != nullptr ? body->ReadData(offset, length, block) : status;
}

KVSTATUS KVStorageElement::ReadData(uint32_t offset, uint32_t length, char *buffer) {
    KVSTATUS status;
    KVStorageElementBody *body = Body(&status);
    return body != nullptr ? body->ReadData(offset, length, buffer) : status;
}

KVSTATUS KVStorageElement::WriteData(uint32_t offset, uint32_t length, DHANDLE block) {
    KVSTATUS status;
    KVStorageElementBody *body = Body(&status);
    return body != nullptr ? body->WriteData(offset, length, block) : status;
}

KVSTATUS KVStorageElement::WriteData(uint32_t offset, uint32_t length, const char *data) {
    KVSTATUS status;
    KVStorageElementBody *body = Body(&status);
    return body != nullptr ? body->WriteData(offset, length, data) : status;
}
