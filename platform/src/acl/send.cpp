// Access control on the sending side of a replication: what the replicating
// identity may take out of a file. Nothing leaves a file the identity may
// not open; a document travels only to one who reads it there, a private
// design note only to its owner; and a pair one of whose lists asks to be
// the same on every replica exchanges nothing but the list until both lists
// are the same.
#include "acl/enforce.h"
#include "acl/rules.h"

#include <cstring>

#include "folio/status.h"
#include "folio/vdb.h"
#include "storage/api.h"
#include "storage/database.h"

namespace folio::acl {

namespace {

bool SameEntries(const StoredList &a, const StoredList &b) {
    if (a.flags != b.flags || a.privNames != b.privNames || a.entries.size() != b.entries.size())
        return false;
    for (size_t i = 0; i < a.entries.size(); ++i) {
        const ListEntry &x = a.entries[i], &y = b.entries[i];
        if (x.level != y.level || x.flags != y.flags || x.name != y.name ||
            std::memcmp(&x.privileges, &y.privileges, sizeof x.privileges) != 0)
            return false;
    }
    return true;
}

// The header of the file's list note; *found false when it has none.
STATUS ListNote(storage::Database &db, bool *found, storage::NoteRow *row) {
    NOTEID id = 0;
    STATUS status = db.SpecialNote(NOTE_CLASS_ACL, &id);
    *found = ERR(status) != ERR_SPECIAL_NOTE_NOT_FOUND && ERR(status) != ERR_NOTE_NOT_FOUND;
    if (!*found)
        return NOERROR;
    return status != NOERROR ? status : db.ReadNote(id, row);
}

} // namespace

STATUS Sending::Start(AccessPtr access, storage::Database &from, storage::Database &to) {
    access_ = std::move(access);
    from_ = &from;
    to_ = &to;
    listsChecked_ = false;
    std::shared_ptr<const Grant> grant;
    STATUS status = GrantOf(access_, &grant);
    if (status != NOERROR)
        return status;
    opens_ = grant->level > ACCLEVEL_NOACCESS;
    user_ = grant->user;
    if (opens_ && (status = FilterFor(access_, &readable_)) != NOERROR)
        return status;
    StoredList list;
    bool found = false;
    bool uniform = false;
    for (storage::Database *db : {from_, to_}) {
        if ((status = ReadStoredList(*db, &found, &list)) != NOERROR)
            return status;
        uniform = uniform || (found && (list.flags & ACL_UNIFORM_ACCESS));
    }
    sameLists_ = uniform;
    return NOERROR;
}

STATUS Sending::Sends(const storage::NoteRow &row, const storage::NoteRow *held, bool *sends) {
    *sends = false;
    if (!opens_)
        return NOERROR; // a file the identity may not open gives nothing, stubs included
    if (sameLists_ && !(row.noteClass & NOTE_CLASS_ACL) && !listsChecked_) {
        // The lists went first: from here on only when they are the same.
        if (STATUS status = CheckListsAgree())
            return status;
        listsChecked_ = true;
    }
    if (pending_)
        return NOERROR;
    const bool document = IsDocument(row.noteClass);
    const bool privateDesign = !document && (row.noteClass & NOTE_CLASS_PRIVATE);
    if (row.deleted) {
        // A stub tells that the note was: a document's only to one who reads
        // documents, a private note's only to a file that holds the note.
        *sends =
            document ? readable_.ReadsDocuments() : !privateDesign || (held != nullptr && !held->deleted);
        return NOERROR;
    }
    if (document) {
        *sends = !readable_.Hides(row.id, row.noteClass);
        return NOERROR;
    }
    if (!privateDesign) {
        *sends = true;
        return NOERROR;
    }
    storage::NoteRow read;
    std::vector<storage::StoredItem> items;
    STATUS status;
    {
        storage::Database::LeaveApartUnread unread(row.id);
        status = from_->LoadNote(row.id, &read, &items);
    }
    if (status == ERR_NOTE_NOT_FOUND || status == ERR_NOTE_DELETED || status == ERR_FILE_CORRUPT)
        return NOERROR; // gone since the headers were read, or unreadable: its owner is not known
    if (status != NOERROR)
        return status;
    std::string owner;
    *sends = PrivateOwner(items, &owner) && !owner.empty() && Key(owner) == user_;
    return NOERROR;
}

STATUS Sending::CheckListsAgree() {
    StoredList sent, held;
    bool sentFound = false, heldFound = false;
    STATUS status = ReadStoredList(*from_, &sentFound, &sent);
    if (status == NOERROR)
        status = ReadStoredList(*to_, &heldFound, &held);
    if (status != NOERROR)
        return status;
    if (sentFound && heldFound && SameEntries(sent, held))
        return NOERROR;
    // The receiving file holding a newer version of this file's list: the
    // other direction brings the lists together, and this one waits for it.
    storage::NoteRow sentRow, heldRow;
    if ((status = ListNote(*from_, &sentFound, &sentRow)) == NOERROR)
        status = ListNote(*to_, &heldFound, &heldRow);
    if (status != NOERROR)
        return status;
    const UNIVERSALNOTEID sentUnid = storage::UnidOf(sentRow.oid), heldUnid = storage::UnidOf(heldRow.oid);
    if (sentFound && heldFound && std::memcmp(&sentUnid, &heldUnid, sizeof sentUnid) == 0 &&
        storage::IsNewerVersion(heldRow.oid, sentRow.oid)) {
        pending_ = true;
        return NOERROR;
    }
    return ERR_REPL_LIST_REQUIRED;
}

} // namespace folio::acl
