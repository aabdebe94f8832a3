// KVIDTable: the body that carries a set of note IDs (the note arrays of a
// database, search and full-text results, unread and modified-note tables).
// It owns one platform ID table (folio/idtable.h) and destroys it when it is
// closed, and it keeps a side table of note bodies by note ID, holding one
// reference on each.
//
// Indexed access reads the IDs in ascending order without copying them: the
// table keeps the platform block locked between reads and walks its stored
// runs in place, remembering where the last read stopped, so reading the IDs
// in order costs one step each and the first and last index are reached
// directly. A table whose header is flagged IDTABLE_SCAN_MODE cannot be
// walked that way and is read with the platform's IDScan instead. The block
// is unlocked before every change and before the handle is handed out
// (GetIDTable); after a change made here the table is read again. A caller
// that lets the platform change the table through GetIDTable() calls Init()
// afterwards.
//
// After Close every operation fails with KVERR_OBJECT_NOT_INITIALIZED:
// operator[], GetCount, Contains, GetIDTable and GetNoteBody throw it, the
// others return it through KVReturnError (Close itself answers
// KVWARN_NOT_OPEN).
//
// Thread rule: a table belongs to one session's thread.
#ifndef KVIDTAB_H
#define KVIDTAB_H

#include <cstdint>

#include "folio/global.h"
#include "folio/ods.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/objlist.h"

class KVNoteBody;

class KVIDTable : public KVBody {
public:
    // No platform table (every change then answers the platform's status for
    // a bad handle).
    KVIDTable();
    // Takes over the platform table `handle` and reads it; a handle that is
    // no ID table gives a table without IDs.
    explicit KVIDTable(DHANDLE handle);
    // Close, then the note-body list.
    ~KVIDTable() override;
    KVIDTable(const KVIDTable &) = delete;
    KVIDTable &operator=(const KVIDTable &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_IDTable; }
    // Unlocks and destroys the platform table, drops every held note body
    // (oldest first), and marks the table closed for good.
    KVSTATUS Close() override;

    // Adds one note ID (asserted non-zero); the platform's status for an ID
    // already present. The table is read again whatever the result.
    virtual KVSTATUS Add(uint32_t noteID);
    // Adds every ID of the platform table idTable, which must exist and not
    // be empty (asserted).
    virtual KVSTATUS AddTable(DHANDLE idTable);
    // 1 when the note ID (asserted non-zero) is in the table.
    virtual int Contains(uint32_t noteID);
    // The platform table, unlocked, for platform calls that take it.
    virtual DHANDLE GetIDTable();
    // The ID at index (0 = lowest); KVERR_SUBSCRIPT_OUT_OF_RANGE is thrown
    // for an index not below the count.
    virtual uint32_t operator[](uint32_t index);
    // The number of IDs as of the last read of the table.
    virtual uint32_t GetCount() const;
    // Removes one note ID (asserted non-zero); the platform's status for an
    // absent one.
    virtual KVSTATUS Remove(uint32_t noteID);
    // Removes every ID of idTable (which must exist and not be empty).
    virtual KVSTATUS RemoveTable(DHANDLE idTable);
    virtual KVSTATUS RemoveAll();

    // Reads the table again: count, header and the start of the walk (the
    // next indexed read starts over from index 0).
    void Init();

    // The note-body side table. The body is kept under its note ID
    // (NoteBody::GetNoteID()) and the table holds one reference on it until
    // RemoveNoteBody or Close. The table lets go of that reference as a note
    // handle does: through NoteBody::Release(NoteBody *) when the class has
    // one (the note body's, which first closes a body that nothing but its
    // own items holds any more), else by deleting a body whose count reaches
    // 0. These are templates only so that this header does not need the note
    // body's declaration; NoteBody is KVNoteBody in the library.
    template <class NoteBody> KVSTATUS AddNoteBody(NoteBody *body) {
        return body ? AddHeldBody(body, body->GetNoteID(), ReleaseFor<NoteBody>(0))
                    : AddHeldBody(nullptr, 0, nullptr);
    }
    // KVWARN_NOT_FOUND when the body is not held.
    template <class NoteBody> KVSTATUS RemoveNoteBody(NoteBody *body) {
        return body ? RemoveHeldBody(body, body->GetNoteID()) : RemoveHeldBody(nullptr, 0);
    }
    // The body held for the note ID, or null.
    template <class NoteBody = KVNoteBody> NoteBody *GetNoteBody(uint32_t noteID) const {
        return static_cast<NoteBody *>(FindHeldBody(noteID));
    }

    // How the table lets go of its reference on one held body.
    using ReleaseHeld = void (*)(KVBody *body);

protected:
    // Throws KVERR_OBJECT_NOT_INITIALIZED once the table is closed.
    void ThrowIfClosed() const;
    int IsClosed() const { return closed_ != 0; }

private:
    // The release of a body class with its own Release(NoteBody *)...
    template <class NoteBody>
    static auto ReleaseFor(int)
        -> decltype(NoteBody::Release(static_cast<NoteBody *>(nullptr)), ReleaseHeld()) {
        return [](KVBody *body) { NoteBody::Release(static_cast<NoteBody *>(body)); };
    }
    // ...and of any other: the count alone.
    template <class NoteBody> static ReleaseHeld ReleaseFor(long) { return &DropReference; }
    static void DropReference(KVBody *body);

    KVSTATUS AddHeldBody(KVBody *body, uint32_t noteID, ReleaseHeld release);
    KVSTATUS RemoveHeldBody(KVBody *body, uint32_t noteID);
    KVBody *FindHeldBody(uint32_t noteID) const;

    // Unlocks the table's memory when this table holds it locked.
    void Unlock();
    // Locks the memory when it is not locked; false when the handle gives no
    // memory.
    bool Lock();
    // After a change of the table through the platform: the status through
    // KVReturnError, the table read again whatever the result.
    KVSTATUS Changed(STATUS status);
    // Reading the stored runs of the locked memory.
    const uint8_t *RunAddress(uint32_t run) const;
    void ReadRun(uint32_t run, uint32_t *further, uint32_t *first) const;
    uint32_t ScanTo(uint32_t index);
    uint32_t WalkTo(uint32_t index);

    uint32_t closed_ = 0;       // 1 after Close
    uint32_t runOffset_ = 0;    // position of the current ID within the current run
    uint32_t scannedID_ = 0;    // the ID IDScan gave last (scan mode)
    uint32_t currentIndex_ = 0; // index of the ID located last
    // Runs are remembered by their number, not by address, so a read never
    // goes through an address of memory that was unlocked in between.
    uint32_t currentRun_ = 0;       // the run holding the current ID
    uint32_t scanMode_ = 0;         // 1 when the runs may not be walked (IDTABLE_SCAN_MODE)
    uint32_t lastRun_ = 0;          // the last run
    uint32_t count_ = 0;            // IDs in the table (IDEntries)
    DHANDLE handle_ = 0;            // the platform table, owned; 0 = none
    uint8_t *locked_ = nullptr;     // the table's memory while this table holds it locked
    IDTABLE_HEADER header_{};       // step, run count, flags
    uint32_t runSize_ = 0;          // stored size of one run (ODSLength)
    KVSortedObjectList noteBodies_; // holders of note bodies, keyed by note ID
};

#endif
