// Storage elements: raw objects that the platform keeps inside a database
// file apart from any note (a run of bytes with a 32-bit object ID, an object
// class and privileges), read and written by offset. Attachments keep their
// file bytes in such objects.
//
// KVStorageElement is the handle, KVStorageElementBody its body; copies of a
// handle share the body, so an Allocate through one is seen by all. A body
// names its object by database and object ID. It holds a counted reference
// to the database body, so an element stays safe to use after the program
// let go of its database handles (its operations then answer
// KVERR_DATABASE_CLOSED once the database is closed). The object lives in
// the database independently of the handles: Free frees it, letting go of
// the last handle does not. While a body names the object, a note that
// stops naming it (its attachment deleted) does not free it either.
//
// Rules: a handle without a body answers KVERR_OBJECT_NOT_INITIALIZED
// (thrown by the value getters, through KVReturnError by the others); a body
// without an object (an Allocate failed) answers
// KVERR_CLOSED_OBJECT_PARAMETER; a closed database throws
// KVERR_DATABASE_CLOSED whatever the throw-all setting; platform failures
// pass through KVReturnError unchanged.
//
// Thread rule: an element belongs to the session of one thread.
#ifndef KVSTOELE_H
#define KVSTOELE_H

#include <cstdint>

#include "folio/global.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/notes/kvnote.h"

// The bodies behind the handles, declared at the end of this header.
class KVStorageElementBody;

class KVDatabaseBody;

class KVStorageElement : public KVSmartPtr {
public:
    KVStorageElement() = default;
    // A new body naming the existing object objectID of database.
    KVStorageElement(KVDatabaseBody *database, uint32_t objectID);
    KVStorageElement(const KVStorageElement &other) : KVSmartPtr(other) {}
    KVStorageElement &operator=(const KVStorageElement &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }

    KVCLASSID GetClassID() const override { return KVCLASSID_StorageElement; }
    KVStorageElementBody *GetStorageElementBody() const;

    // A null handle first gets a body without an object, which keeps it
    // when the allocation fails.
    KVSTATUS Allocate(KVDatabaseBody *database, uint32_t size, uint32_t objectClass, uint32_t privileges);
    KVSTATUS Free();
    // Value getters: failures are thrown.
    uint32_t GetElementSize() const;
    uint32_t GetElementClass() const;
    uint32_t GetElementPrivileges() const;
    uint32_t GetStorageID() const;
    KVDatabaseBody *GetDatabaseBodyPtr() const;
    KVSTATUS ReadData(uint32_t offset, uint32_t length, DHANDLE *block);
    KVSTATUS ReadData(uint32_t offset, uint32_t length, char *buffer);
    KVSTATUS WriteData(uint32_t offset, uint32_t length, DHANDLE block);
    KVSTATUS WriteData(uint32_t offset, uint32_t length, const char *data);

private:
    // The body after the null-handle check of a status-returning member;
    // null with *status set when there is none.
    KVStorageElementBody *Body(KVSTATUS *status) const;
    // One of the three values of GetElementInfo; thrown failures.
    uint32_t ElementInfo(int which) const;
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

class KVStorageElementBody : public KVBody {
public:
    // A body without an object.
    KVStorageElementBody() = default;
    // A body naming the existing object objectID of database.
    KVStorageElementBody(KVDatabaseBody *database, uint32_t objectID);
    KVStorageElementBody(const KVStorageElementBody &other);
    KVStorageElementBody &operator=(const KVStorageElementBody &other);
    // Leaves the object in the database.
    ~KVStorageElementBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_StorageElementBody; }

    // Allocates a zero-filled object of size bytes in database (not the one
    // the body may name already: that object is left as it is) with the
    // class and privileges (16 bits each), and names it. A null database is
    // KVERR_NULL_POINTER_PARAMETER; on failure the body is unchanged.
    KVSTATUS Allocate(KVDatabaseBody *database, uint32_t size, uint32_t objectClass, uint32_t privileges);
    // Frees the object; the body keeps naming it.
    KVSTATUS Free();
    // Size, class and privileges of the object, into the pointers that are
    // not null.
    KVSTATUS GetElementInfo(uint32_t *size, uint32_t *objectClass, uint32_t *privileges);
    // length bytes from offset into a new block (*block, which the caller
    // frees; set to 0 first), or into buffer (nothing written on failure).
    // A null block or buffer is KVERR_NULL_POINTER_PARAMETER.
    KVSTATUS ReadData(uint32_t offset, uint32_t length, DHANDLE *block);
    KVSTATUS ReadData(uint32_t offset, uint32_t length, char *buffer);
    // Writes length bytes from the block's start (the caller keeps it), or
    // from data, at offset; the object keeps its size.
    KVSTATUS WriteData(uint32_t offset, uint32_t length, DHANDLE block);
    KVSTATUS WriteData(uint32_t offset, uint32_t length, const char *data);

    // The object ID (0 for a body that never named an object).
    uint32_t GetStorageID() const { return objectID_; }
    KVDatabaseBody *GetDatabaseBodyPtr() const { return database_.Get(); }

private:
    // KVERR_CLOSED_OBJECT_PARAMETER (through KVReturnError) without an object.
    KVSTATUS CheckObject() const;
    // The body holds the object it names while it lives (VDBDbHoldObject),
    // so that a note letting go of it does not free it under the body.
    void Hold();
    void LetGo();

    KVNoteDatabaseRef database_; // the object's database; one counted reference
    uint32_t objectID_ = 0;      // 0 when there is none
    int hasObject_ = 0;          // 1 once the body names an object
    int held_ = 0;               // 1 while the platform holds the object for the body
};

// ---- Inline members of the handles above that need the bodies ----
inline KVStorageElementBody *KVStorageElement::GetStorageElementBody() const {
    return static_cast<KVStorageElementBody *>(body_);
}

#endif
