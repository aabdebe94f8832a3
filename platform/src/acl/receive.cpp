// Access control on the receiving side of a replication, and the list's
// demand to be the same on every replica. Replication runs as the process's
// identity on both files; what it may read of the sending file is decided
// by FilterFor, what it may write into the receiving one here.
#include "acl/enforce.h"
#include "acl/rules.h"

#include "folio/acl.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "storage/api.h"
#include "storage/database.h"

namespace folio::acl {

namespace {

// Whether the database has a list, and whether that list asks to be the same
// on every replica.
STATUS ListKept(storage::Database &db, bool *found, bool *uniform) {
    StoredList list;
    const STATUS status = ReadStoredList(db, found, &list);
    *uniform = status == NOERROR && *found && (list.flags & ACL_UNIFORM_ACCESS) != 0;
    return status;
}

// The items of a received version, as the rules read stored notes.
std::vector<storage::StoredItem> ItemsOf(const storage::NoteImage &received) {
    std::vector<storage::StoredItem> items(received.items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].name = received.items[i].name;
        items[i].type = received.items[i].type;
        items[i].data = std::string(received.items[i].Value());
    }
    return items;
}

// A received list note is stored only when it reads back as a list: one
// that does not would lock the receiving database for everyone.
STATUS ParsesAsList(const storage::NoteImage &received) {
    StoredList list;
    return ParseStoredList(ItemsOf(received), &list);
}

} // namespace

STATUS Receiving::Start(AccessPtr access, AccessPtr governor, const std::shared_ptr<storage::Database> &db) {
    db_ = db.get();
    shared_ = db;
    judges_.clear();
    writers_.clear();
    for (const AccessPtr &judge : {access, governor}) {
        if (judge == nullptr)
            continue;
        judges_.push_back(Judge{judge, Filter()});
        if (STATUS status = FilterFor(judges_.back().access, &judges_.back().readable))
            return status;
    }
    return NOERROR;
}

STATUS Receiving::CheckNote(const storage::NoteRow *held, const storage::NoteImage &received) {
    for (Judge &judge : judges_)
        if (STATUS status = CheckNoteFor(judge, held, received))
            return status;
    // An agent carries its last writer's rights wherever it goes: it comes
    // here only when that writer may store it here too (a writer who is one
    // of the judges already was judged).
    if (!(received.noteClass & NOTE_CLASS_FILTER) || IsDocument(received.noteClass))
        return NOERROR;
    const std::string writer = AgentWriterOf(ItemsOf(received));
    if (writer.empty())
        return NOERROR; // an agent that names no writer runs for nobody
    const std::string key = Key(writer);
    for (const Judge &judge : judges_)
        if (Key(judge.access->User()) == key && judge.access->Writers().empty())
            return NOERROR;
    auto found = writers_.find(key);
    if (found == writers_.end())
        found = writers_.emplace(key, Judge{std::make_shared<Access>(shared_, writer), Filter()}).first;
    return CheckNoteFor(found->second, held, received);
}

STATUS Receiving::CheckNoteFor(Judge &judge, const storage::NoteRow *held,
                               const storage::NoteImage &received) {
    std::shared_ptr<const Grant> grant;
    STATUS status = GrantOf(judge.access, &grant);
    if (status != NOERROR)
        return status;
    // What arrives is held to what a store here would be: a note is never a
    // document and design at once, a readers item holds names, and a
    // private design note names the owner it is written for.
    if ((received.noteClass & NOTE_CLASS_DOCUMENT) && !IsDocument(received.noteClass))
        return ERR_NOTE_CLASS_MIXED;
    const bool privateDesign = (received.noteClass & NOTE_CLASS_PRIVATE) && !IsDocument(received.noteClass);
    std::string owner;
    size_t owners = 0;
    for (const storage::ItemImage &item : received.items) {
        const bool ownerItem = privateDesign && storage::SameItemName(item.name, storage::kPrivateOwnerItem);
        // A private note is judged by the one owner it carries.
        if (ownerItem && (++owners > 1 || item.type != DATATYPE_TEXT || item.unheld))
            return ERR_PRIVATE_OWNER_INVALID;
        if (item.unheld)
            continue; // bytes this file already holds under the note
        std::string value(reinterpret_cast<const char *>(&item.type), sizeof item.type);
        if (item.flags & ITEM_READERS) {
            if ((status = CheckNamesValue(item.flags, value.append(item.Value()))) != NOERROR)
                return status;
        } else if (ownerItem) {
            owner = std::string(item.Value());
        }
    }
    // A stub the version replaces holds nothing left to protect: the note
    // comes back as a new one.
    if (held == nullptr || held->deleted)
        status = privateDesign ? MayWritePrivate(*grant, received.noteClass, owner)
                               : MayCreate(*grant, received.noteClass);
    else if ((status = privateDesign ? MayWritePrivate(*grant, received.noteClass, owner)
                                     : MayWriteClass(*grant, received.noteClass)) == NOERROR)
        status = MayChangeHeld(judge, *grant, *held, received.noteClass);
    if (status == NOERROR && (received.noteClass & NOTE_CLASS_ACL))
        status = ParsesAsList(received);
    return status;
}

STATUS Receiving::MayChangeHeld(const Judge &judge, const Grant &grant, const storage::NoteRow &held,
                                WORD receivedClass) {
    // A stored document's items can only hide it (readers items, which the
    // set of what the judge reads holds) or widen who may change it
    // (authors items): one that the grant may change without reading them
    // and that is not hidden may be changed, and its items are not read.
    if (held.noteClass == NOTE_CLASS_DOCUMENT && !judge.readable.Hides(held.id, held.noteClass) &&
        MayChangeStored(grant, held, {}) == NOERROR)
        return NOERROR;
    storage::NoteRow row;
    std::vector<storage::StoredItem> stored;
    const STATUS status = LoadStored(*db_, held.id, &row, &stored);
    if (status == ERR_NOTE_DELETED || status == ERR_NOTE_NOT_FOUND || (status == NOERROR && row.deleted))
        return MayCreate(grant, receivedClass); // deleted since the exchange read the header
    return status != NOERROR ? status : MayChangeStored(grant, row, stored);
}

STATUS Receiving::CheckStub(const storage::NoteRow *held, WORD stubClass) {
    for (Judge &judge : judges_) {
        std::shared_ptr<const Grant> grant;
        STATUS status = GrantOf(judge.access, &grant);
        // A stub for a note the file does not hold, or holds as a stub only,
        // deletes nothing, but is written only for one who may delete such
        // notes: no one else fills the file with stubs.
        if (status == NOERROR)
            status = held == nullptr || held->deleted ? MayDeleteClass(*grant, stubClass)
                                                      : MayDelete(*grant, *db_, held->id);
        if (status != NOERROR)
            return status;
    }
    return NOERROR;
}

STATUS Receiving::Written(WORD noteClass) {
    // The notes after a list are judged by it: the grant follows the stored
    // list, the set of hidden documents is taken again.
    if (!(noteClass & NOTE_CLASS_ACL))
        return NOERROR;
    for (Judge &judge : judges_)
        if (STATUS status = FilterFor(judge.access, &judge.readable))
            return status;
    return NOERROR;
}

STATUS CheckNewReplica(storage::Database &source, bool keepsList) {
    if (keepsList)
        return NOERROR;
    bool found = false, uniform = false;
    const STATUS status = ListKept(source, &found, &uniform);
    return status != NOERROR ? status : uniform ? STATUS(ERR_REPL_LIST_REQUIRED) : STATUS(NOERROR);
}

STATUS CheckReplicaPair(storage::Database &a, storage::Database &b) {
    bool foundA = false, uniformA = false, foundB = false, uniformB = false;
    STATUS status = ListKept(a, &foundA, &uniformA);
    if (status == NOERROR)
        status = ListKept(b, &foundB, &uniformB);
    if (status != NOERROR)
        return status;
    return (uniformA && !foundB) || (uniformB && !foundA) ? STATUS(ERR_REPL_LIST_REQUIRED) : STATUS(NOERROR);
}

STATUS CheckReplicationRecord(const AccessPtr &access) {
    // The record names the notes the identity's exchanges dealt with, and
    // the file's change sequence: what a reader of the file may know.
    return AtLeast(access, ACCLEVEL_READER);
}

} // namespace folio::acl
