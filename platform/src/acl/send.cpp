// Access control on the sending side of a replication: what the replicating
// identity may take out of a file. Nothing leaves a file the identity may
// not open; a document travels only to one who reads it there, a private
// design note only to its owner; and a pair one of whose lists asks to be
// the same on every replica exchanges nothing but the list until both lists
// are the same.
#include "acl/enforce.h"
#include "acl/rules.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// The file's own list note and the name of its last writer ("" when its
// "$UpdatedBy" names none); *found false when the file has no list.
STATUS ListWriter(storage::Database &db, bool *found, NOTEID *id, std::string *writer) {
    writer->clear();
    storage::NoteRow row;
    STATUS status = ListNote(db, found, &row);
    if (id != nullptr)
        *id = *found ? row.id : 0;
    if (status != NOERROR || !*found)
        return status;
    std::vector<storage::StoredItem> items;
    status = db.LoadNote(row.id, &row, &items);
    if (status == ERR_FILE_CORRUPT)
        return NOERROR; // a damaged list note has no writer to trust
    if (status != NOERROR)
        return status;
    for (const storage::StoredItem &item : items)
        if (storage::SameItemName(item.name, storage::kUpdatedByItem) &&
            (item.type == DATATYPE_TEXT || item.type == DATATYPE_TEXT_LIST)) {
            const std::vector<std::string> names = Texts(item);
            *writer = names.empty() ? std::string() : names.back();
        }
    return NOERROR;
}

} // namespace

STATUS GovernorIn(storage::Database &governed, const std::shared_ptr<storage::Database> &other,
                  const std::string &identity, AccessPtr *governor) {
    governor->reset();
    bool found = false;
    std::string writer;
    const STATUS status = ListWriter(governed, &found, nullptr, &writer);
    if (status != NOERROR || Key(writer) == Key(identity))
        return status;
    // No writer: nobody, whom other's list grants what it grants a name it
    // does not list.
    *governor = std::make_shared<Access>(other, writer);
    return NOERROR;
}

STATUS Sending::StartTaker(AccessPtr access, Taker *taker) {
    taker->access = std::move(access);
    std::shared_ptr<const Grant> grant;
    STATUS status = GrantOf(taker->access, &grant);
    if (status != NOERROR)
        return status;
    taker->opens = grant->level > ACCLEVEL_NOACCESS;
    taker->user = grant->user;
    return taker->opens ? FilterFor(taker->access, &taker->readable) : STATUS(NOERROR);
}

STATUS Sending::Start(AccessPtr access, AccessPtr governor, storage::Database &from,
                      const std::shared_ptr<storage::Database> &to) {
    from_ = &from;
    to_ = to.get();
    listsChecked_ = false;
    pending_ = false;
    takers_.clear();
    for (const AccessPtr &taker : {access, governor}) {
        if (taker == nullptr)
            continue;
        takers_.emplace_back();
        if (STATUS status = StartTaker(taker, &takers_.back()))
            return status;
    }
    // The sending file's own list travels to a file that has none or holds
    // the same list note (another list note would govern nothing there, and
    // could be made to later), and only when its writer may change the
    // receiving file's list as it stands now (a file without a list is
    // anyone's to give one).
    bool found = false, held = false;
    std::string writer;
    storage::NoteRow sentRow, heldRow;
    STATUS status = ListWriter(from, &found, &list_, &writer);
    if (status == NOERROR && found)
        status = ListNote(from, &found, &sentRow);
    if (status == NOERROR)
        status = ListNote(*to_, &held, &heldRow);
    if (status != NOERROR)
        return status;
    const UNIVERSALNOTEID sentUnid = storage::UnidOf(sentRow.oid), heldUnid = storage::UnidOf(heldRow.oid);
    listTravels_ = false;
    if (found && !writer.empty() && (!held || std::memcmp(&sentUnid, &heldUnid, sizeof sentUnid) == 0)) {
        std::shared_ptr<const Grant> grant;
        if ((status = GrantOf(std::make_shared<Access>(to, writer), &grant)) != NOERROR)
            return status;
        listTravels_ = MayWriteClass(*grant, NOTE_CLASS_ACL) == NOERROR;
    }
    StoredList list;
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
    for (const Taker &taker : takers_)
        if (!taker.opens)
            return NOERROR; // a file the taker may not open gives nothing, stubs included
    if (row.noteClass & NOTE_CLASS_ACL) {
        // Only the file's own list, and never a stub of one: a list note
        // left in a file (a copy of another's, rewritten) governs nothing
        // there and is no one's to hand on.
        *sends = !row.deleted && row.id == list_ && listTravels_;
        return NOERROR;
    }
    if (sameLists_ && !listsChecked_) {
        // The lists went first: from here on only when they are the same.
        if (STATUS status = CheckListsAgree())
            return status;
        listsChecked_ = true;
    }
    if (pending_)
        return NOERROR;
    const bool document = IsDocument(row.noteClass);
    const bool privateDesign = !document && (row.noteClass & NOTE_CLASS_PRIVATE);
    if (privateDesign)
        return TakesPrivate(row, held, sends);
    *sends = true;
    for (const Taker &taker : takers_) {
        // A stub tells that the note was: a document's only to one who reads
        // documents.
        if (document)
            *sends = *sends && (row.deleted ? taker.readable.ReadsDocuments()
                                            : !taker.readable.Hides(row.id, row.noteClass));
    }
    return NOERROR;
}

STATUS Sending::TakesPrivate(const storage::NoteRow &row, const storage::NoteRow *held, bool *takes) {
    // A private note's stub only to a file that holds the note; the note
    // itself only to its one owner.
    if (row.deleted) {
        *takes = held != nullptr && !held->deleted;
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
    *takes = PrivateOwner(items, &owner) && !owner.empty();
    for (const Taker &taker : takers_)
        *takes = *takes && Key(owner) == taker.user;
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
