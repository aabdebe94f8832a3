// Library internal: the forwarding members of the handles over form bodies
// (forms and pages). Each checks the handle, then calls the form body's
// operation of the same meaning. A member that returns a status answers the
// handle's failure through KVReturnError; one that returns a value or
// nothing throws it. The handle class provides Check() (the failure as a
// status), Body() (the checked body, throwing) and Unchecked() (the body).
// Also the steps that make and copy design notes for the database handle.
#ifndef KVFORMFW_H
#define KVFORMFW_H

#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/notes/kvnote.h"

#define KV_FORWARD_STATUS(Handle, Signature, call)                                                           \
    KVSTATUS Handle::Signature {                                                                             \
        if (KVSTATUS status = Check())                                                                       \
            return KVReturnError(status);                                                                    \
        return Unchecked()->call;                                                                            \
    }
#define KV_FORWARD_VALUE(Handle, Type, Signature, call)                                                      \
    Type Handle::Signature {                                                                                 \
        return Body()->call;                                                                                 \
    }
#define KV_FORWARD_FLAG(Handle, Property)                                                                    \
    KV_FORWARD_VALUE(Handle, int, Get##Property() const, Get##Property())                                    \
    void Handle::Set##Property(int on) {                                                                     \
        Body()->Set##Property(on);                                                                           \
    }
#define KV_FORWARD_OUT(Handle, Property, Type)                                                               \
    KV_FORWARD_STATUS(Handle, Get##Property(Type *out) const, Get##Property(out))                            \
    KV_FORWARD_STATUS(Handle, Set##Property(const Type &value), Set##Property(value))
#define KV_FORWARD_TEXT(Handle, Property)                                                                    \
    KV_FORWARD_VALUE(Handle, KVString, Get##Property() const, Get##Property())                               \
    KV_FORWARD_STATUS(Handle, Set##Property(const KVString &value), Set##Property(value))
#define KV_FORWARD_COLOR(Handle, Property)                                                                   \
    KV_FORWARD_VALUE(Handle, KVColor, Get##Property() const, Get##Property())                                \
    KV_FORWARD_STATUS(Handle, Set##Property(const KVColor &color), Set##Property(color))

// The database handle's lookups of one design kind: Exists, Get (by name,
// note ID and universal ID) and Delete (by name and handle), each through
// the body's design lookup with the kind's note type and default pattern.
#define KV_DATABASE_DESIGN_KIND(Exists, Get, Delete, Handle, noteType)                                       \
    int KVDatabase::Exists(const KVString &name) const {                                                     \
        return CheckedBody()->DesignNoteExists(name, noteType, KVString());                                  \
    }                                                                                                        \
    KVSTATUS KVDatabase::Get(const KVString &name, Handle *handle) const {                                   \
        return Forward(                                                                                      \
            [&](KVDatabaseBody *body) { return body->GetDesignNote(name, noteType, handle, KVString()); });  \
    }                                                                                                        \
    KVSTATUS KVDatabase::Delete(const KVString &name) {                                                      \
        return Forward(                                                                                      \
            [&](KVDatabaseBody *body) { return body->DeleteDesignNote(name, noteType, KVString()); });       \
    }                                                                                                        \
    KV_DATABASE_DESIGN_IDENTITY(Get, Delete, Handle)
// The lookups by note ID and universal ID, and the deletion by handle.
#define KV_DATABASE_DESIGN_IDENTITY(Get, Delete, Handle)                                                     \
    KVSTATUS KVDatabase::Get(uint32_t noteID, Handle *handle) const {                                        \
        return Forward([&](KVDatabaseBody *body) { return body->GetDesignNote(noteID, handle); });           \
    }                                                                                                        \
    KVSTATUS KVDatabase::Get(const UNIVERSALNOTEID *unid, Handle *handle) const {                            \
        return Forward([&](KVDatabaseBody *body) { return body->GetDesignNote(unid, handle); });             \
    }                                                                                                        \
    KVSTATUS KVDatabase::Delete(Handle *handle) {                                                            \
        return Forward([&](KVDatabaseBody *body) { return body->DeleteDesignNote(handle); });                \
    }

// A new body of the kind named name (or made from what name stands for,
// such as a field) in db, opened, into *out; a failure the constructor
// answers (through its status or thrown) comes back as a status with
// nothing left behind.
template <class Body, class Name>
KVSTATUS KVNewFormNoteBody(KVDatabaseBody *db, const Name &name, Body **out) {
    KVSTATUS status = KVNOERROR;
    Body *body = nullptr;
    try {
        body = new Body(db, name, &status);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (status != KVNOERROR) {
        delete body;
        return KVReturnError(status);
    }
    *out = body;
    return KVNOERROR;
}

// A new design body no handle takes: a plain note handle saves and closes
// it, and lets go of it after (a failure of either is answered).
inline KVSTATUS KVSaveAndCloseNewNote(KVNoteBody *body) {
    KVNote holder;
    holder = body;
    if (KVSTATUS status = holder.Save(0))
        return KVReturnError(status);
    return KVReturnError(holder.Close());
}

// A new body of the kind named name in db: to the handle, or without one
// saved and closed at once.
template <class Body, class Handle, class Name>
KVSTATUS KVCreateFormNote(KVDatabaseBody *db, const Name &name, Handle *handle) {
    Body *body = nullptr;
    if (KVSTATUS status = KVNewFormNoteBody(db, name, &body))
        return status;
    if (handle == nullptr)
        return KVSaveAndCloseNewNote(body);
    *handle = body;
    return KVNOERROR;
}

// A copy into db of an open design note whose body is of class bodyClass:
// the body writes its state in memory to its note first, so the copy
// carries what the source shows.
template <class Body, class Handle>
KVSTATUS KVCopyDesignNote(KVDatabaseBody *db, KVCLASSID bodyClass, Handle &source, Handle *copy) {
    if (!source.IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    KVNoteBody *body = source.GetNoteBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (body->GetClassID() != bodyClass)
        return KVReturnError(KVERR_NOTE_MISMATCH);
    if (KVSTATUS status = static_cast<Body *>(body)->Sync())
        return KVReturnError(status);
    return db->CreateNote(source, copy);
}

#endif
