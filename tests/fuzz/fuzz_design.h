// What the fuzz targets over stored design share: one database for the whole
// run, design notes stored through the platform with the fuzzed bytes as an
// item's value, and the stored value read back.
#ifndef KV_FUZZ_DESIGN_H
#define KV_FUZZ_DESIGN_H

#include <cstdint>
#include <string>
#include <vector>

#include "folio/os.h"
#include "folio/vdb.h"
#include "fuzz_session.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/notes/kvnote.h"

namespace fuzzsupport {

struct StoredItem {
    std::string name;
    WORD type;
    std::string data; // the value after its type word
    WORD flags = 0;
};

// The session started and one database of the run opened, on the first call.
inline KVDatabase &DesignDatabase(const char *target) {
    static KVDatabase db;
    if (db.GetDatabaseBody() != nullptr)
        return db;
    StartSessionOnce(target);
    Check(VDBDbCreateExtended("design.vdb", 0, FALSE, 0, 0, 0) == NOERROR, "database created");
    Check(SessionHolder()->GetDatabase("design.vdb", &db, KVString()) == KVNOERROR, "database found");
    Check(db.Open() == KVNOERROR, "database opened");
    // No ID file here to sign design notes with.
    db.GetDatabaseBody()->SetSignDesignNotes(0);
    return db;
}

// Stores a note of the class with the items; 0 when the platform refuses it.
inline NOTEID StoreDesignNote(KVDatabase &db, WORD noteClass, const std::vector<StoredItem> &items) {
    NOTEHANDLE note = 0;
    if (VDBNoteCreate(db.GetDatabaseBody()->GetDbHandle(), &note) != NOERROR)
        return 0;
    NOTEID id = 0;
    bool ok = VDBNoteSetInfo(note, NOTE_INFO_CLASS, &noteClass) == NOERROR;
    for (const StoredItem &item : items)
        ok =
            ok && VDBItemAppend(note, item.flags, item.name.data(), static_cast<WORD>(item.name.size()),
                                item.type, item.data.data(), static_cast<DWORD>(item.data.size())) == NOERROR;
    ok = ok && VDBNoteUpdate(note, 0) == NOERROR && VDBNoteGetInfo(note, NOTE_INFO_ID, &id) == NOERROR;
    VDBNoteClose(note);
    return ok ? id : 0;
}

// The stored values of the items of the name, joined, after their type words.
inline std::string StoredValue(KVDatabase &db, NOTEID id, const std::string &name) {
    NOTEHANDLE note = 0;
    Check(VDBNoteOpen(db.GetDatabaseBody()->GetDbHandle(), id, 0, &note) == NOERROR, "note read back");
    std::string out;
    BLOCKID item = {}, value = {};
    WORD type = 0;
    DWORD length = 0;
    STATUS status =
        VDBItemInfo(note, name.data(), static_cast<WORD>(name.size()), &item, &type, &value, &length);
    while (status == NOERROR) {
        const char *p = static_cast<const char *>(OSLockBlock(value));
        out.append(p + 2, length - 2);
        OSUnlockBlock(value);
        status = VDBItemInfoNext(note, item, name.data(), static_cast<WORD>(name.size()), &item, &type,
                                 &value, &length);
    }
    VDBNoteClose(note);
    return out;
}

// Deletes a note stored for one input, so that the database stays small.
inline void DropNote(KVDatabase &db, NOTEID id) {
    if (id != 0)
        VDBNoteDelete(db.GetDatabaseBody()->GetDbHandle(), id, 0);
}

} // namespace fuzzsupport

#endif
