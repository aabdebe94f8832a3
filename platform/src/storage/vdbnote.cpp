// The note functions of folio/vdb.h: opening, creating, storing, deleting,
// copying notes and their information members.
#include <atomic>
#include <cstring>

#include "acl/enforce.h"
#include "folio/idtable.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "names/identity.h"
#include "security/seal.h"
#include "storage/api.h"
#include "storage/attach.h"
#include "storage/unread.h"
#include "storage/values.h"

using namespace folio::storage;

namespace {

std::atomic<StoreJudgedHook> storeJudgedHook{nullptr};
// A write overtaken this many times in a row answers ERR_DB_BUSY.
constexpr int kJudgedRounds = 16;

// A new note in the table with its identity taken from a stored row.
STATUS OpenStored(const std::shared_ptr<DbEntry> &entry, DBHANDLE dbHandle, NOTEID noteID,
                  NOTEHANDLE *retNote) {
    NOTEID id = 0;
    STATUS status = ResolveNoteID(*entry->db, noteID, &id);
    if (status != NOERROR)
        return status;
    NoteRow row;
    std::vector<StoredItem> items;
    {
        // Large values stay where they are stored until they are asked for.
        Database::LeaveApartUnread unread(id);
        status = folio::acl::LoadReadable(entry->access, *entry->db, id, &row, &items);
    }
    if (status != NOERROR)
        return status;

    auto note = std::make_shared<Note>();
    note->access = entry->access;
    note->dbHandle = dbHandle;
    note->db = entry->db;
    note->objectsDb = entry->db;
    note->id = row.id;
    note->oid = row.oid;
    note->noteClass = row.noteClass;
    note->flags = row.flags;
    note->privileges = row.privileges;
    note->created = row.created;
    note->modified = row.modified;
    note->added = row.added;
    note->accessed = row.accessed;
    const NOTEHANDLE handle = AddNote(note);
    status = note->Load(items);
    if (status != NOERROR) {
        RemoveNote(handle);
        return status;
    }
    entry->db->TouchAccessed(row.id, row.accessed);
    *retNote = handle;
    return NOERROR;
}

// Reads the objects of the note's object items from the database they live
// in, for a note that is to be stored into another one.
STATUS GatherObjects(const Note &note, ItemSource &items, std::map<DWORD, ObjectData> *objects) {
    for (size_t i = 0; i < items.Count(); ++i) {
        ItemImage *item = nullptr;
        if (const STATUS status = items.At(i, &item))
            return status;
        DWORD objectID = 0;
        if (!ObjectOf(*item, &objectID) || objects->count(objectID))
            continue;
        ObjectData object;
        STATUS status = note.objectsDb->ReadWholeObject(objectID, &object);
        if (status != NOERROR)
            return status;
        objects->emplace(objectID, std::move(object));
    }
    return NOERROR;
}

} // namespace

namespace folio::storage {

std::string WriterName(const std::string &user) {
    std::string writer = user.empty() ? folio::ProcessIdentity() : user;
    std::string canonical;
    if (!writer.empty() && folio::CanonicalName(writer, &canonical) == NOERROR)
        writer = canonical;
    return writer;
}

bool StampedWriters(std::string_view value, const std::string &writer, bool alone, std::string *stamped) {
    // Past this many bytes the oldest names after the author are dropped, so
    // the summary item never grows without end.
    constexpr size_t kLimit = 4096;
    std::vector<std::string> names = alone ? std::vector<std::string>() : TextEntries(value);
    if (!names.empty() && folio::SameName(names.back(), writer))
        return false;
    names.push_back(writer);
    size_t bytes = 0;
    for (const std::string &name : names)
        bytes += 2 + name.size();
    while (bytes > kLimit && names.size() > 2) {
        bytes -= 2 + names[1].size();
        names.erase(names.begin() + 1);
    }
    *stamped = TextListValue(names);
    return true;
}

} // namespace folio::storage

namespace {

// Appends the name the note's database handle works under (the names list's
// user, else the process's identity) to a document's or an agent's
// "$UpdatedBy". Nothing is stamped without an identity, nor into a value
// that is not text (a sealed one, say). A list's note names its last writer
// alone, whatever it held: replication lets a list travel only as far as
// that writer manages.
STATUS StampUpdatedBy(Note &note) {
    const bool list = (note.noteClass & NOTE_CLASS_ACL) != 0;
    if (!(note.noteClass & (NOTE_CLASS_DOCUMENT | NOTE_CLASS_FILTER)) && !list)
        return NOERROR;
    const std::shared_ptr<DbEntry> entry = FindDb(note.dbHandle);
    const std::string writer = WriterName(entry ? entry->user : std::string());
    if (writer.empty())
        return NOERROR;
    long index = note.Find(kUpdatedByItem, false, 0);
    if (list) {
        while (index >= 0) {
            if (const STATUS status = note.Delete(static_cast<size_t>(index)))
                return status;
            index = note.Find(kUpdatedByItem, false, 0);
        }
    }
    std::string value;
    if (index >= 0) {
        const Item &item = note.At(static_cast<size_t>(index));
        const WORD type = note.DataType(item);
        if (type != DATATYPE_TEXT && type != DATATYPE_TEXT_LIST)
            return NOERROR;
        if (const STATUS status = note.ReadValue(item, &value))
            return status;
    }
    std::string stamped;
    if (!StampedWriters(value, writer, list, &stamped))
        return NOERROR;
    if (index >= 0)
        return note.ReplaceValue(static_cast<size_t>(index), stamped);
    return note.AppendBytes(ITEM_SUMMARY | ITEM_NAMES, kUpdatedByItem, stamped, nullptr);
}

// A new private design note belongs to the user who makes it: one that
// names no owner is given the writer as its "$PrivateOwner" (the checks
// have already refused one naming somebody else for a writer who may not).
STATUS StampPrivateOwner(Note &note) {
    if (!(note.noteClass & NOTE_CLASS_PRIVATE) || folio::acl::IsDocument(note.noteClass) ||
        note.Find(kPrivateOwnerItem, false, 0) >= 0 || !note.access)
        return NOERROR;
    NoteRow row;
    if (note.id != 0 && note.db && note.db->ReadNote(note.id, &row) == NOERROR && !row.deleted)
        return NOERROR; // a stored note keeps what it was stored with
    const std::string &writer = note.access->User();
    if (writer.empty())
        return NOERROR;
    std::string value(2, '\0');
    const WORD type = DATATYPE_TEXT;
    std::memcpy(&value[0], &type, sizeof type);
    return note.AppendBytes(ITEM_SUMMARY, kPrivateOwnerItem, value + writer, nullptr);
}

// The note's value blocks locked while a store reads them in place.
class HeldValues {
public:
    HeldValues() = default;
    HeldValues(const HeldValues &) = delete;
    HeldValues &operator=(const HeldValues &) = delete;
    ~HeldValues() { Release(); }
    // The item's value (type word included) where the note holds it.
    STATUS View(const Note &note, const Item &item, std::string_view *value) {
        // Room first, so that noting the lock cannot fail once it is taken;
        // grown by doubling (a note may hold thousands of values).
        if (locked_.size() == locked_.capacity())
            locked_.reserve(locked_.size() * 2 + 16);
        const STATUS status = note.LockValue(item, value);
        if (status == NOERROR)
            locked_.push_back(item.value);
        return status;
    }
    void Release() {
        for (DHANDLE block : locked_)
            OSUnlockObject(block);
        locked_.clear();
    }

private:
    std::vector<DHANDLE> locked_;
};

// The note's items as a store takes them: each value is read where the
// note holds it (locked until the store is done) and checked once, before
// the store; each item's image is made only when the store asks for it, so
// that no image of the whole note is held beside it.
class NoteItems : public ItemSource {
public:
    explicit NoteItems(Note &note) : note_(note) {}
    // Locks and checks the values. Values may have been written in place
    // since they were appended: each is checked again, and the summary
    // limit holds for what is stored.
    STATUS Prepare() {
        const size_t count = note_.Count();
        values_.reserve(count);
        hashes_.reserve(count);
        size_t summary = 0;
        for (size_t i = 0; i < count; ++i) {
            const Item &item = note_.At(i);
            if (Unheld(item)) {
                values_.push_back(nullptr);
                hashes_.push_back(item.source.hash);
                continue;
            }
            std::string_view value;
            STATUS status = held_.View(note_, item, &value);
            if (status == NOERROR)
                status = CheckTypedValue(value);
            if (status != NOERROR)
                return status;
            WORD type = 0;
            std::memcpy(&type, value.data(), sizeof type);
            if ((item.flags & ITEM_SUMMARY) && HeldToSummaryLimit(type))
                summary += value.size();
            values_.push_back(value.data());
            hashes_.push_back(ItemHash(value));
        }
        if (summary > MAXSUMMARYVALUES)
            return ERR_SUMMARY_TOO_BIG;
        modified_.resize(count);
        return NOERROR;
    }
    size_t Count() const override { return note_.Count(); }
    STATUS At(size_t index, ItemImage **image) override {
        const Item &item = note_.At(index);
        ItemImage &out = image_;
        out.name.assign(item.name);
        out.data.clear();
        out.held = out.ahead = out.kept = std::string_view();
        out.flags = item.flags;
        out.modified = item.modified;
        out.unheldLength = 0;
        out.unheld = false;
        const size_t hash = hashes_[index];
        if (values_[index] == nullptr) {
            // Bytes the note does not hold cannot have changed: the store
            // names them where they lie (or, where it cannot, reads them).
            out.type = item.type;
            out.unheld = true;
            out.unheldLength = static_cast<DWORD>(item.length - sizeof item.type);
            out.kept = item.source.Reference();
            if (item.ahead.db == note_.db)
                out.ahead = item.ahead.reference;
            out.changed = note_.id == 0 || !item.stored;
        } else {
            const std::string_view value(values_[index], item.length);
            std::memcpy(&out.type, value.data(), sizeof out.type);
            // Only object items, whose descriptors a store into another
            // database rewrites, are copied.
            if (out.type == DATATYPE_OBJECT)
                out.data.assign(value.substr(2));
            else
                out.held = value.substr(2);
            // A copy written ahead is named only while the value is still
            // what it holds (callers may have written into the block since).
            if (item.ahead.db == note_.db && item.ahead.hashed && item.ahead.hash == hash)
                out.ahead = item.ahead.reference;
            // Bytes unchanged since they were read from (or written to)
            // where the stored rows may name them.
            if (item.source.Db() == note_.db && item.source.hashed && item.source.hash == hash)
                out.kept = item.source.Reference();
            out.changed = note_.id == 0 || !item.stored || item.storedHash != hash;
        }
        *image = &out;
        return NOERROR;
    }
    void Stored(size_t index, const ItemImage &item) override {
        modified_[index] = item.modified;
        if (item.type == DATATYPE_OBJECT)
            objects_[index] = item.data;
    }
    void Release() { held_.Release(); }
    size_t Hash(size_t index) const { return hashes_[index]; }
    void SetHash(size_t index, size_t hash) { hashes_[index] = hash; }
    const TIMEDATE &Modified(size_t index) const { return modified_[index]; }
    // An object item's stored value (without the type word).
    const std::string &Object(size_t index) { return objects_[index]; }

private:
    bool Unheld(const Item &item) const { return item.value == NULLHANDLE && item.source.Db() == note_.db; }

    Note &note_;
    HeldValues held_;
    std::vector<const char *> values_; // where each held value lies; null for one not held
    std::vector<size_t> hashes_;
    std::vector<TIMEDATE> modified_;
    std::map<size_t, std::string> objects_;
    ItemImage image_;
};

STATUS Update(Note &note, WORD flags, const StoreCondition &judged) {
    if (!note.db)
        return ERR_BAD_HANDLE;
    NoteImage image;
    image.condition = judged;
    image.id = note.id;
    image.oid = note.oid;
    image.noteClass = note.noteClass;
    image.flags = note.flags;
    image.privileges = note.privileges;
    image.hasParent = ParentUNID(note, &image.parentUnid);
    NoteItems items(note);
    STATUS status = items.Prepare();
    if (status != NOERROR)
        return status;
    image.source = &items;
    if (note.objectsDb && note.objectsDb != note.db) {
        status = GatherObjects(note, items, &image.objects);
        if (status != NOERROR)
            return status;
    }

    StoreResult result;
    status = note.db->StoreNote(&image, (flags & UPDATE_NOCOMMIT) != 0, &result);
    items.Release();
    if (status != NOERROR)
        return status;
    // Objects made for the note now belong to the stored note, unless it
    // went to another database, which received copies of them.
    ReleaseUnstoredObjects(note, note.objectsDb == note.db);
    note.id = result.id;
    note.oid = result.oid;
    note.created = result.created;
    note.modified = result.modified;
    note.added = result.added;
    note.accessed = result.accessed;
    note.objectsDb = note.db;
    // Values whose object IDs were rewritten get new blocks, so that a
    // caller's cached view of them sees the change.
    std::string bytes;
    for (size_t index : result.rewritten) {
        const WORD type = DATATYPE_OBJECT;
        bytes.assign(reinterpret_cast<const char *>(&type), sizeof type);
        bytes.append(items.Object(index));
        status = note.ReplaceValue(index, bytes);
        if (status != NOERROR)
            return status;
        items.SetHash(index, ItemHash(bytes));
    }
    for (size_t i = 0; i < note.Count(); ++i) {
        Item &item = note.At(i);
        item.stored = true;
        item.storedHash = items.Hash(i);
        item.modified = items.Modified(i);
        // Adopted by the store, or of no more use.
        item.ahead.GiveBack();
        // The bytes of a value stored apart can be read back from its row's
        // reference from now on.
        // (A value the note does not hold is always stored apart.)
        if (i < result.apart.size() && !result.apart[i].empty()) {
            item.source.Set(note.db, result.apart[i]);
            if (item.value != NULLHANDLE) {
                item.source.hash = items.Hash(i);
                item.source.hashed = true;
            }
        } else if (item.value != NULLHANDLE) {
            item.source.Clear();
        }
    }
    return NOERROR;
}

// Copies a member's value out to the caller, or the caller's value in.
template <typename T> STATUS CopyOut(void *value, const T &field) {
    std::memcpy(value, &field, sizeof field);
    return NOERROR;
}
template <typename T> STATUS CopyIn(T *field, const void *value) {
    std::memcpy(field, value, sizeof *field);
    return NOERROR;
}

STATUS GetInfo(Note &note, WORD member, void *value) {
    switch (member) {
    case NOTE_INFO_DB:
        return CopyOut(value, note.dbHandle);
    case NOTE_INFO_ID:
        return CopyOut(value, note.id);
    case NOTE_INFO_OID:
        return CopyOut(value, note.oid);
    case NOTE_INFO_CLASS:
        return CopyOut(value, note.noteClass);
    case NOTE_INFO_MODIFIED:
        return CopyOut(value, note.modified);
    case NOTE_INFO_PRIVILEGES:
        return CopyOut(value, note.privileges);
    case NOTE_INFO_FIRST_ITEM: {
        const BLOCKID first = BlockIDOf(note.Count() > 0 ? note.At(0).record : NULLHANDLE);
        return CopyOut(value, first);
    }
    case NOTE_INFO_FLAGS:
        return CopyOut(value, note.flags);
    case NOTE_INFO_ACCESSED:
        return CopyOut(value, note.accessed);
    case NOTE_INFO_ADDED_TO_FILE:
        return CopyOut(value, note.added);
    case NOTE_INFO_PARENT_NOTEID: {
        NOTEID parent = 0;
        UNIVERSALNOTEID unid;
        if (note.db && ParentUNID(note, &unid)) {
            NoteRow row;
            const STATUS status = note.db->ReadNoteByUNID(unid, &row);
            if (status == NOERROR)
                parent = row.id;
            else if (status != ERR_UNID_NOT_FOUND)
                return status;
        }
        return CopyOut(value, parent);
    }
    case NOTE_INFO_RESPONSE_COUNT:
    case NOTE_INFO_RESPONSES: {
        std::vector<NOTEID> ids;
        if (note.db && note.id != 0) {
            // Responses the user cannot read are not counted either.
            STATUS status = note.db->Responses(UnidOf(note.oid), &ids);
            if (status == NOERROR)
                status = folio::acl::KeepReadable(note.access, &ids);
            if (status != NOERROR)
                return status;
        }
        if (member == NOTE_INFO_RESPONSE_COUNT) {
            const DWORD count = static_cast<DWORD>(ids.size());
            return CopyOut(value, count);
        }
        if (note.responses != NULLHANDLE) {
            OSMemFree(note.responses);
            note.responses = NULLHANDLE;
        }
        DHANDLE table = NULLHANDLE;
        if (!ids.empty()) {
            if (const STATUS status = NewIDTable(ids, &table))
                return status;
        }
        note.responses = table;
        return CopyOut(value, table);
    }
    default:
        return ERR_BAD_PARAMETER;
    }
}

STATUS SetInfo(Note &note, WORD member, const void *value) {
    if (value == nullptr && member != NOTE_INFO_ID)
        return ERR_BAD_PARAMETER;
    switch (member) {
    case NOTE_INFO_DB: {
        DBHANDLE handle;
        std::memcpy(&handle, value, sizeof handle);
        std::shared_ptr<DbEntry> entry;
        const STATUS status = LookupDb(handle, true, &entry);
        if (status != NOERROR)
            return status;
        note.db = entry->db;
        note.dbHandle = handle;
        note.access = entry->access;
        return NOERROR;
    }
    case NOTE_INFO_ID: {
        NOTEID id = 0;
        if (value != nullptr)
            std::memcpy(&id, value, sizeof id);
        if (id % 4 != 0 || id >= 0x80000000u)
            return ERR_BAD_PARAMETER;
        note.id = id;
        return NOERROR;
    }
    case NOTE_INFO_OID:
        return CopyIn(&note.oid, value);
    case NOTE_INFO_CLASS:
        return CopyIn(&note.noteClass, value);
    case NOTE_INFO_PRIVILEGES:
        return CopyIn(&note.privileges, value);
    default:
        return ERR_BAD_PARAMETER;
    }
}

} // namespace

void folio::storage::SetStoreJudgedHook(StoreJudgedHook hook) {
    storeJudgedHook = hook;
}

STATUS folio::storage::DeleteJudged(DbEntry &entry, const std::vector<NOTEID> &ids, bool delayCommit) {
    // A deletion is written only while what it was judged on holds (each
    // note's version and the list); one overtaken by another writer is
    // judged again, as a store is (VDBNoteUpdate).
    std::vector<StoreCondition> judged;
    STATUS status = folio::acl::CheckDelete(entry.access, *entry.db, ids, &judged);
    if (status == NOERROR && !ids.empty())
        if (const StoreJudgedHook hook = storeJudgedHook.load())
            hook(ids.front());
    for (int round = 0; status == NOERROR; ++round) {
        status = entry.db->DeleteNotes(ids, delayCommit, &judged);
        if (status != ERR_STORE_JUDGED_STALE)
            break;
        status = round + 1 < kJudgedRounds ? folio::acl::CheckDelete(entry.access, *entry.db, ids, &judged)
                                           : STATUS(ERR_DB_BUSY);
    }
    return status;
}

extern "C" {

FOLIO_API STATUS VDBNoteOpen(DBHANDLE db, NOTEID noteID, WORD flags, NOTEHANDLE *retNote) {
    return VDBNoteOpenExt(db, noteID, flags, retNote);
}

FOLIO_API STATUS VDBNoteOpenExt(DBHANDLE db, NOTEID noteID, DWORD flags, NOTEHANDLE *retNote) {
    (void)flags; // every note opens whole
    return Guarded([&]() -> STATUS {
        if (retNote == nullptr)
            return ERR_BAD_PARAMETER;
        *retNote = NULLHANDLE;
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        return status != NOERROR ? status : OpenStored(entry, db, noteID, retNote);
    });
}

FOLIO_API STATUS VDBNoteCreate(DBHANDLE db, NOTEHANDLE *retNote) {
    return Guarded([&]() -> STATUS {
        if (retNote == nullptr)
            return ERR_BAD_PARAMETER;
        *retNote = NULLHANDLE;
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        if (status != NOERROR)
            return status;
        UNIVERSALNOTEID unid;
        status = entry->db->NewUNID(&unid);
        if (status != NOERROR)
            return status;
        auto note = std::make_shared<Note>();
        note->access = entry->access;
        note->dbHandle = db;
        note->db = entry->db;
        note->objectsDb = entry->db;
        note->oid.File = unid.File;
        note->oid.Note = unid.Note;
        note->oid.SequenceTime = unid.Note;
        note->created = unid.Note;
        *retNote = AddNote(std::move(note));
        return NOERROR;
    });
}

FOLIO_API STATUS VDBNoteUpdate(NOTEHANDLE note, WORD flags) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> n;
        STATUS status = LookupNote(note, &n);
        // A note is a document or a design element, never both.
        if (status == NOERROR && (n->noteClass & NOTE_CLASS_DOCUMENT) &&
            !folio::acl::IsDocument(n->noteClass))
            status = ERR_NOTE_CLASS_MIXED;
        // A list note is stored only when it reads back as a list: one that
        // does not would lock the database for everyone.
        if (status == NOERROR && (n->noteClass & NOTE_CLASS_ACL))
            status = folio::acl::CheckListNote(*n);
        // A decrypted note that still names its keys is never stored in the
        // clear: its writer seals it again first.
        if (status == NOERROR)
            status = folio::security::CheckStaysSealed(*n);
        // The check reads the stored note's readers and authors only.
        StoreCondition judged;
        const auto check = [&] {
            Database::LeaveApartUnread unread(n->id);
            return folio::acl::CheckUpdate(*n, &judged);
        };
        if (status == NOERROR)
            status = check();
        if (status == NOERROR)
            if (const StoreJudgedHook hook = storeJudgedHook.load())
                hook(n->id);
        if (status == NOERROR)
            status = OpenAttachmentObjectsForStore(*n);
        if (status == NOERROR && n->db)
            status = StampUpdatedBy(*n);
        if (status == NOERROR && n->db)
            status = StampPrivateOwner(*n);
        // The store is written only while what it was judged on holds; one
        // overtaken by another writer (the note, or the list) is judged again.
        for (int round = 0; status == NOERROR; ++round) {
            status = Update(*n, flags, judged);
            if (status != ERR_STORE_JUDGED_STALE)
                break;
            status = round + 1 < kJudgedRounds ? check() : STATUS(ERR_DB_BUSY);
        }
        if (status == NOERROR) {
            KeepReadByWriter(*n, flags);
            FreeReleasedObjects(*n);
        }
        return status;
    });
}

FOLIO_API STATUS VDBNoteDelete(DBHANDLE db, NOTEID noteID, WORD flags) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        if (status != NOERROR)
            return status;
        NoteRow row;
        status = ReadNoteByID(*entry->db, noteID, &row);
        if (status == NOERROR && row.deleted)
            status = ERR_NOTE_DELETED;
        return status != NOERROR ? status : DeleteJudged(*entry, {row.id}, (flags & UPDATE_NOCOMMIT) != 0);
    });
}

FOLIO_API STATUS VDBNoteClose(NOTEHANDLE note) {
    return Guarded([&]() -> STATUS {
        const std::shared_ptr<Note> n = RemoveNote(note);
        if (!n)
            return ERR_BAD_HANDLE;
        ReleaseUnstoredObjects(*n, false);
        return NOERROR;
    });
}

FOLIO_API STATUS VDBNoteGetInfo(NOTEHANDLE note, WORD member, void *value) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> n;
        STATUS status = LookupNote(note, &n);
        if (status != NOERROR)
            return status;
        return value == nullptr ? ERR_BAD_PARAMETER : GetInfo(*n, member, value);
    });
}

FOLIO_API STATUS VDBNoteSetInfo(NOTEHANDLE note, WORD member, const void *value) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> n;
        STATUS status = LookupNote(note, &n);
        return status != NOERROR ? status : SetInfo(*n, member, value);
    });
}

FOLIO_API STATUS VDBNoteCopy(NOTEHANDLE note, NOTEHANDLE *retCopy) {
    return Guarded([&]() -> STATUS {
        if (retCopy == nullptr)
            return ERR_BAD_PARAMETER;
        *retCopy = NULLHANDLE;
        std::shared_ptr<Note> source;
        STATUS status = LookupNote(note, &source);
        if (status != NOERROR)
            return status;
        return CopyNote(*source, nullptr, retCopy);
    });
}

} // extern "C"
