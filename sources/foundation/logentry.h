// KVLogEntry: one entry of the platform's activity log, built item by item
// (folio/log.h). The platform writes a completed entry as one document of the
// log database in the data directory.
//
// The session opens an entry (KVFolioSession::CreateLogEntry), and completes
// (CompleteLogEntry) or discards it (DiscardLogEntry); in between the program
// adds texts, numbers and date-times under item names with Append. The entry
// is a plain value of the program: it holds the platform's entry handle and
// the lock flag passed with every item, and owns nothing. A copy names the
// same open entry, and the destructor does not close it, so a program that
// drops an open entry without completing or discarding it leaves the
// platform's entry open.
//
// Thread rule: an entry belongs to the thread of its session.
#ifndef LOGENTRY_H
#define LOGENTRY_H

#include <cstdint>

#include "kvapi/foundation/kvcommon.h"

class KVDatetime;
class KVString;

class KVLogEntry : public KVFolioClass {
public:
    KVLogEntry() = default;
    // Both copy the session, the entry handle and the lock flag.
    KVLogEntry(const KVLogEntry &other) = default;
    KVLogEntry &operator=(const KVLogEntry &other) = default;

    KVCLASSID GetClassID() const override { return KVCLASSID_LogEntry; }

    // Add one value to the item itemName of the entry (a text list, number
    // list or time list item; a name keeps the type it was first given). A
    // platform failure, among them an entry that is not open, goes through
    // KVReturnError; so does KVERR_OBJECT_NOT_INITIALIZED for an undefined
    // date-time.
    KVSTATUS Append(const KVDatetime &value, const KVString &itemName);
    KVSTATUS Append(const double &value, const KVString &itemName);
    KVSTATUS Append(const KVString &value, const KVString &itemName);

    int GetLockEntry() const { return lockEntry_ != 0; }
    void SetLockEntry(int lock) { lockEntry_ = lock != 0; }
    // No entry is open: the entry may be created.
    int IsNewEntryValid() const { return entry_ == 0; }
    // An entry is open: items may be added and it may be completed.
    int IsEntryValid() const { return entry_ != 0; }

private:
    friend class KVFolioSession;

    // Closes the object's view of the entry (the platform's entry is
    // completed or discarded already).
    void Forget() {
        entry_ = 0;
        lockEntry_ = 0;
    }

    uint32_t entry_ = 0;     // the open platform entry (1 to 65535); 0 = none
    uint32_t lockEntry_ = 0; // 1: items are added with the lock flag set
};

#endif
