// ID tables: the platform's set of note IDs, read run by run in place, and
// the side table of note bodies kept by note ID.
#include "kvapi/foundation/kvidtab.h"

#include "folio/idtable.h"
#include "folio/os.h"

namespace {

// Gives indexed, ascending access to a platform ID table and counts references to note bodies held
// beside it. Init reads the count and header; operator[] then hands an index to WalkTo, which
// steps through the stored runs in locked memory, or to ScanTo, which drives IDScan. Both start
// from the position the previous read left, so currentIndex_, currentRun_ and runOffset_ must
// change together. The changing methods unlock the block, call the platform, and end in Changed,
// which reads the table again. The side table is independent of the ID set: adding or removing an
// ID leaves its bodies alone.
const char kSourceName[] = "sources/kvidtab";

// The holder of one note body in the side table. It takes no reference of
// its own: the table counts the body when it adds the holder, and lets go of
// that count through the holder's release.
class KVHeldNoteBody : public KVFolioClass {
public:
    KVHeldNoteBody(KVBody *body, KVIDTable::ReleaseHeld release) : body_(body), release_(release) {}
    KVCLASSID GetClassID() const override { return KVCLASSID_NONE; }
    KVBody *GetBody() const { return body_; }
    KVIDTable::ReleaseHeld GetRelease() const { return release_; }

private:
    KVBody *body_;
    // Kept per holder because the body's own class is known only in the AddNoteBody template; here
    // it is a plain KVBody.
    KVIDTable::ReleaseHeld release_;
};

} // namespace

// Does not call Init: the member initialisers already describe an empty table, so every index is
// out of range.
KVIDTable::KVIDTable() {
    runSize_ = ODSLength(ODS_IDTABLE_RUN);
}

KVIDTable::KVIDTable(DHANDLE handle) : handle_(handle) {
    runSize_ = ODSLength(ODS_IDTABLE_RUN);
    Init();
}

KVIDTable::~KVIDTable() {
    try {
        // Within a destructor this call reaches KVIDTable::Close, not an override in a derived
        // class.
        if (!closed_)
            Close();
    } catch (KVSTATUS) {
        // A destructor reports nothing.
    }
}

KVSTATUS KVIDTable::Close() {
    if (closed_)
        return KVWARN_NOT_OPEN;
    if (handle_ != 0) {
        Unlock();
        IDDestroyTable(handle_);
        handle_ = 0;
    }
    count_ = 0;
    // Each pass removes the holder it looked at, which is what ends the loop. The key is fetched
    // because RemoveHeldBody searches by note ID and body.
    while (KVFolioClass *first = noteBodies_.GetFirst()) {
        KVBody *body = static_cast<KVHeldNoteBody *>(first)->GetBody();
        uint32_t noteID = 0;
        noteBodies_.GetKey(first, &noteID);
        RemoveHeldBody(body, noteID);
    }
    // Set only after the bodies are gone: RemoveHeldBody refuses to work on a closed table, so
    // setting it sooner would leave the loop above with the same first holder forever.
    closed_ = 1;
    return KVNOERROR;
}

void KVIDTable::ThrowIfClosed() const {
    if (closed_)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
}

// Does nothing when the block is already locked, so one Unlock is enough however often this was
// called.
bool KVIDTable::Lock() {
    if (locked_ == nullptr && handle_ != 0)
        locked_ = static_cast<uint8_t *>(OSLockObject(handle_));
    return locked_ != nullptr;
}

void KVIDTable::Unlock() {
    if (locked_ != nullptr) {
        OSUnlockObject(handle_);
        locked_ = nullptr;
    }
}

void KVIDTable::Init() {
    scanMode_ = 0;
    count_ = IDEntries(handle_);
    currentIndex_ = 0;
    currentRun_ = 0;
    lastRun_ = 0;
    runOffset_ = 0;
    header_ = IDTABLE_HEADER{};
    // A table without IDs has no run to walk, and a block that is no ID table
    // counts no IDs either: its memory may be too small for a table header,
    // so it is not read.
    if (count_ == 0 || !Lock()) {
        count_ = 0;
        return;
    }
    // ODSReadMemory gets the address of a pointer, so it is given a local copy and locked_ keeps
    // pointing at the start of the block.
    void *stored = locked_;
    ODSReadMemory(&stored, ODS_IDTABLE_HEADER, &header_, 1);
    if (header_.Flags & IDTABLE_SCAN_MODE) {
        scanMode_ = 1;
        Unlock();
        // Fetches the lowest ID now, so scannedID_ agrees with currentIndex_ 0 and ScanTo can
        // count its steps from there.
        IDScan(handle_, TRUE, &scannedID_);
    } else if (header_.Runs > 1) {
        // The last run's number, so 3 runs give 2. The test above keeps a run count of 0 from
        // wrapping around.
        lastRun_ = header_.Runs - 1u;
    }
}

const uint8_t *KVIDTable::RunAddress(uint32_t run) const {
    // Uses the stored sizes from ODSLength rather than sizeof, as the in-memory structures may be
    // laid out differently. The block must be locked.
    return locked_ + ODSLength(ODS_IDTABLE_HEADER) + size_t(run) * runSize_;
}

void KVIDTable::ReadRun(uint32_t run, uint32_t *further, uint32_t *first) const {
    IDTABLE_RUN stored;
    void *p = const_cast<uint8_t *>(RunAddress(run));
    ODSReadMemory(&p, ODS_IDTABLE_RUN, &stored, 1);
    *further = stored.Count;
    *first = stored.First;
}

uint32_t KVIDTable::operator[](uint32_t index) {
    ThrowIfClosed();
    if (index >= count_)
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    uint32_t id = scanMode_ ? ScanTo(index) : WalkTo(index);
    // Updated only after the read, because ScanTo and WalkTo measure the distance from the old
    // index.
    currentIndex_ = index;
    return id;
}

uint32_t KVIDTable::ScanTo(uint32_t index) {
    uint32_t steps;
    // The scan only goes forward, so a lower index starts again. After index 5, index 7 takes two
    // steps, while index 3 restarts and takes three.
    if (index == 0 || index < currentIndex_) {
        IDScan(handle_, TRUE, &scannedID_);
        steps = index;
    } else {
        steps = index - currentIndex_;
    }
    for (; steps > 0; --steps)
        IDScan(handle_, FALSE, &scannedID_);
    return scannedID_;
}

uint32_t KVIDTable::WalkTo(uint32_t index) {
    if (!Lock())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED); // the table's memory is gone
    uint32_t further, first;
    if (index == 0) {
        currentRun_ = 0;
        runOffset_ = 0;
    } else if (index == count_ - 1) {
        // The last ID is the end of the last run, so no run between is read. The subtraction
        // cannot wrap, since operator[] lets no index through when the count is 0.
        currentRun_ = lastRun_;
        ReadRun(currentRun_, &further, &first);
        runOffset_ = further;
    } else if (index >= currentIndex_) {
        uint32_t d = index - currentIndex_;
        ReadRun(currentRun_, &further, &first);
        // A run holds its first ID and `further` more, so further - runOffset_ IDs remain after
        // the current one.
        if (d <= further - runOffset_) {
            runOffset_ += d;
        } else {
            d -= further - runOffset_;
            for (;;) {
                if (currentRun_ >= lastRun_)
                    throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
                ReadRun(++currentRun_, &further, &first);
                if (d <= further + 1)
                    break;
                d -= further + 1;
            }
            // The step into a run lands on offset 0 and uses up one of d. With runs of 3 and 4
            // IDs, going from index 1 to 4 gives d = 3; one step finishes the first run, 2 remain,
            // and the offset is 1.
            runOffset_ = d - 1;
        }
    } else {
        uint32_t d = currentIndex_ - index;
        if (d <= runOffset_) {
            runOffset_ -= d;
        } else {
            d -= runOffset_;
            for (;;) {
                if (currentRun_ == 0)
                    throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
                ReadRun(--currentRun_, &further, &first);
                if (d <= further + 1)
                    break;
                d -= further + 1;
            }
            // Entering a run backwards lands on its last ID. With the same runs, going from index
            // 5 to 1 gives d = 4; two steps reach the start of the second run, 2 remain, and the
            // offset is 2 - 1 = 1.
            runOffset_ = further - (d - 1);
        }
    }
    ReadRun(currentRun_, &further, &first);
    // IDs within a run are Step apart, so only the first one is stored.
    return first + runOffset_ * header_.Step;
}

uint32_t KVIDTable::GetCount() const {
    ThrowIfClosed();
    return count_;
}

int KVIDTable::Contains(uint32_t noteID) {
    ThrowIfClosed();
    KVAssert(noteID != 0, "noteid", kSourceName, 567);
    return IDIsPresent(handle_, noteID) ? 1 : 0;
}

DHANDLE KVIDTable::GetIDTable() {
    ThrowIfClosed();
    // The caller gets the handle but not its ownership; Close still destroys it.
    Unlock();
    return handle_;
}

KVSTATUS KVIDTable::Changed(STATUS status) {
    // The platform call is this method's argument, so it has finished before the table is read
    // again. The walk restarts at index 0 even after a failed change.
    Init();
    return status != NOERROR ? KVReturnError(KVMakeKVSTATUS(status)) : KVNOERROR;
}

KVSTATUS KVIDTable::Add(uint32_t noteID) {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVAssert(noteID != 0, "noteid", kSourceName, 377);
    Unlock();
    return Changed(IDInsert(handle_, noteID, nullptr));
}

KVSTATUS KVIDTable::AddTable(DHANDLE idTable) {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVAssert(idTable != 0 && IDEntries(idTable) != 0, "idtable && IDEntries(idtable)", kSourceName, 395);
    Unlock();
    return Changed(IDInsertTable(handle_, idTable));
}

KVSTATUS KVIDTable::Remove(uint32_t noteID) {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVAssert(noteID != 0, "noteid", kSourceName, 869);
    Unlock();
    return Changed(IDDelete(handle_, noteID, nullptr));
}

KVSTATUS KVIDTable::RemoveTable(DHANDLE idTable) {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVAssert(idTable != 0 && IDEntries(idTable) != 0, "idtable && IDEntries(idtable)", kSourceName, 887);
    Unlock();
    return Changed(IDDeleteTable(handle_, idTable));
}

KVSTATUS KVIDTable::RemoveAll() {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    Unlock();
    return Changed(IDDeleteAll(handle_));
}

void KVIDTable::DropReference(KVBody *body) {
    if (body->DecRef() == 0)
        delete body;
}

KVSTATUS KVIDTable::AddHeldBody(KVBody *body, uint32_t noteID, ReleaseHeld release) {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (body == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVHeldNoteBody *holder;
    try {
        holder = new KVHeldNoteBody(body, release);
    } catch (KVSTATUS) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    KVSTATUS status;
    try {
        // The body is counted only once its holder is in the list, so the failure paths delete the
        // holder and leave the body's count as it was.
        status = noteBodies_.AddObject(holder, noteID);
    } catch (KVSTATUS) {
        delete holder;
        throw;
    }
    if (status != KVNOERROR) {
        delete holder;
        return status;
    }
    body->IncRef();
    return KVNOERROR;
}

KVSTATUS KVIDTable::RemoveHeldBody(KVBody *body, uint32_t noteID) {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (body == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // Several holders may share a note ID; the one holding this body goes.
    KVElement *element = noteBodies_.GetElement(noteID);
    // The walk stops at the end of the list, at another note ID or at the wanted body; the test
    // after it tells the last case from the others.
    while (element != nullptr && static_cast<KVSortedElement *>(element)->key == noteID &&
           static_cast<KVHeldNoteBody *>(element->object)->GetBody() != body)
        element = element->next;
    if (element == nullptr || static_cast<KVSortedElement *>(element)->key != noteID)
        return KVWARN_NOT_FOUND;
    // The holder leaves the list before the body is let go of, so a body
    // closed or deleted on the way finds the table consistent.
    KVHeldNoteBody *holder = static_cast<KVHeldNoteBody *>(element->object);
    // Copied out first, as the holder is gone by the time the release is called.
    const ReleaseHeld release = holder->GetRelease();
    delete holder;
    release(body);
    return KVNOERROR;
}

KVBody *KVIDTable::FindHeldBody(uint32_t noteID) const {
    ThrowIfClosed();
    KVFolioClass *holder = noteBodies_.FindObject(noteID);
    // No reference is added for the caller, so the pointer is good only while the table or someone
    // else holds the body.
    return holder ? static_cast<KVHeldNoteBody *>(holder)->GetBody() : nullptr;
}
