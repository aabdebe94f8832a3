// The in-memory note behind a note handle, and the handle tables.
//
// A Note keeps its items in note order. Each item owns its ITEM_RECORD (the
// item BLOCKID is {record, 0}) and, while the note holds its bytes, its value
// block (data-type word first). The records are chained through their Next
// fields exactly as the vector orders them, and every field a caller may
// read from a record (Next, Flags, ValueLength, Value, NameLength, the name)
// is kept current; Value reads 0 while the note does not hold the value.
// The value block is the authority for the value's bytes (callers write into
// it in place); the item's length is the authority for its size.
//
// A value the note can read back from the object file of its database (one
// stored apart, or written ahead) need not be held: the item then has no
// value block, keeps its data type and the reference to the bytes
// (Item::source), and the block is read back, checked, the first time
// somebody needs the bytes (LockValue, ReadValue, a value BLOCKID handed
// out). A note opened holds none of its values stored apart; one written
// ahead is let go at once; VDBItemDropValue lets go of one again.
//
// A Note is used by one thread at a time (the rule for every handle). The
// tables and the block registry are guarded and may be used from any thread.
#ifndef FOLIO_STORAGE_NOTE_H
#define FOLIO_STORAGE_NOTE_H

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "folio/global.h"
#include "folio/vdb.h"
#include "storage/database.h"

namespace folio::acl {
class Access;
}

namespace folio::storage {

// Item names match without regard to the case of ASCII letters.
bool SameItemName(std::string_view a, std::string_view b);
// ERR_ITEM_NAME_TOO_LONG unless the name holds 1 to MAXITEMNAME bytes.
STATUS CheckItemName(std::string_view name);
// The BLOCKID {handle, 0} by which items and values are named.
inline BLOCKID BlockIDOf(DHANDLE handle) {
    BLOCKID id{};
    id.pool = handle;
    return id;
}

// What a database handle names.
struct DbEntry {
    bool directory = false;
    std::string path;             // absolute file or directory path
    std::string server;           // the server part the caller gave ("" for none)
    std::string canonical;        // as VDBDbPathGet answers it
    std::string user;             // the names list's user ("" for the process's identity)
    std::vector<std::string> names; // the names list's other names (groups, roles, wildcards)
    std::shared_ptr<acl::Access> access; // what the user may do (acl/enforce.h); null for a directory
    std::shared_ptr<Database> db; // null for a directory
};

// A copy of an item's value written ahead to the object file of the
// database its note is stored into (Database::WriteAheadValue), so that the
// store names it instead of writing the bytes then.
struct AheadValue {
    std::shared_ptr<Database> db; // the connection that wrote it; null for none
    std::string reference;
    // ItemHash of the value (type word first) it holds, once known: taken
    // when the note holds the value (a value dropped at once, as written
    // ahead values are, is hashed only if it is read back).
    bool hashed = false;
    size_t hash = 0;
    // Gives the copy back unless a store adopted it, and forgets it.
    void GiveBack();
};

// Where the bytes of an item's value can be read back from: a value stored
// apart (or written ahead) in the object file of a database. It holds those
// bytes (Database::HoldApart) while it names them.
class ValueSource {
public:
    ValueSource() = default;
    ~ValueSource() { Clear(); }
    ValueSource(ValueSource &&other) noexcept { *this = std::move(other); }
    ValueSource &operator=(ValueSource &&other) noexcept;
    ValueSource(const ValueSource &) = delete;
    ValueSource &operator=(const ValueSource &) = delete;

    // Names the bytes of the reference, read through db; the hash is left
    // as it is (the same value may move to other bytes).
    void Set(const std::shared_ptr<Database> &db, const std::string &reference);
    // Names nothing.
    void Clear();
    const std::shared_ptr<Database> &Db() const; // null for none
    const std::string &Reference() const;         // as a stored row keeps it

    bool hashed = false; // hash is known
    size_t hash = 0;     // ItemHash of the value (type word first)

private:
    // Apart from the item, since most items of most notes name nothing:
    // a note of many small items then keeps one pointer for each.
    struct Named {
        std::shared_ptr<Database> db; // never null
        std::string reference;
    };
    std::unique_ptr<Named> named_; // null while it names nothing
};

// The narrow fields come first, so that a note of many items pays no
// padding between them.
struct Item {
    DHANDLE record = NULLHANDLE;
    DHANDLE value = NULLHANDLE; // NULLHANDLE while the note does not hold the value
    DWORD length = 0;           // value bytes, type word included
    WORD type = 0;              // the data type while value is NULLHANDLE
    WORD flags = 0;
    bool stored = false; // storedHash is the hash of the value the database holds
    // The note's name index files the item under its name: never changed in place.
    std::string name;
    TIMEDATE modified{}; // see VDBItemGetModifiedTimeByBLOCKID
    size_t storedHash = 0;
    size_t position = 0; // index in the note (see Note::PositionOf)
    // Given back when the item lets go of its value, or once a store has
    // adopted it or found that it no longer matches the value.
    AheadValue ahead;
    // Bytes in storage equal to the value when it was read or written there
    // (a block written into since no longer equals them: compare the hash).
    // Set whenever value is NULLHANDLE.
    ValueSource source;
};

// Objects the platform made for an in-memory note on its own (the sealed
// or opened forms of its files, see RecodeAttachmentObjects) that no stored
// note names yet. Copies of the note (VDBNoteCopy) share them. Once one
// holder is stored into the objects' database they belong to the stored
// note for good; when the last holder is closed or stored elsewhere, each
// object that no stored item names is freed (see ReleaseUnstoredObjects).
struct UnstoredObjects {
    std::shared_ptr<Database> db;
    std::vector<DWORD> ids;
    bool stored = false;
};

// The items of one name in note order, as a note's name index files them.
// Most names of a note of many items name one item: that one is held in
// place, and only a name of several items keeps a list of its own.
class NamedItems {
public:
    Item *const *begin() const { return many_ ? many_->data() : &one_; }
    Item *const *end() const { return many_ ? many_->data() + many_->size() : &one_ + (one_ != nullptr); }
    bool empty() const { return begin() == end(); }
    // Appends the item; on failure the list is as it was.
    void PushBack(Item *item);
    // Removes the item wherever it is filed.
    void Erase(const Item *item);

private:
    Item *one_ = nullptr;                       // the only item, while many_ is null
    std::unique_ptr<std::vector<Item *>> many_; // two or more items
};

class Note {
public:
    Note() = default;
    ~Note(); // frees every block the note owns
    Note(const Note &) = delete;
    Note &operator=(const Note &) = delete;

    // Identity and stamps.
    NOTEHANDLE handle = NULLHANDLE;
    DBHANDLE dbHandle = NULLHANDLE;
    std::shared_ptr<Database> db;        // where VDBNoteUpdate stores the note
    std::shared_ptr<Database> objectsDb; // where its object items' objects live
    std::shared_ptr<acl::Access> access; // of the handle it came through (acl/enforce.h)
    NOTEID id = 0;
    ORIGINATORID oid{};
    WORD noteClass = NOTE_CLASS_DOCUMENT;
    WORD flags = 0;
    WORD privileges = 0;
    TIMEDATE created{}, modified{}, added{}, accessed{};
    DHANDLE responses = NULLHANDLE; // the last NOTE_INFO_RESPONSES table
    // Objects of detached attachments, freed once the note is next stored
    // (the stored note may still refer to them until then).
    std::vector<std::pair<std::shared_ptr<Database>, DWORD>> releasedObjects;
    // Objects made for this note and not stored yet (null when none).
    std::shared_ptr<UnstoredObjects> unstoredObjects;
    // The attachment key of the seal this note was opened from (empty when
    // none), so that sealing it again keeps its encrypted attachments
    // readable. Wiped with the note.
    std::string sealAttachmentKey;

    size_t Count() const { return items_.size(); }
    Item &At(size_t index) { return *items_[index]; }
    const Item &At(size_t index) const { return *items_[index]; }
    // The index of the item whose record the BLOCKID names, or -1.
    long IndexOf(BLOCKID item) const;
    // The index of the first item of the name (of any name when anyName) at
    // or after from, or -1.
    long Find(std::string_view name, bool anyName, size_t from) const;

    // Appends an item whose value block (length bytes) the note takes over.
    // On failure the block stays the caller's. The item's time is
    // *modified, or now when it is null.
    STATUS Append(WORD flags, std::string_view name, DHANDLE value, DWORD length, Item **added,
                  const TIMEDATE *modified = nullptr);
    // Appends a copy of the bytes (type word first).
    STATUS AppendBytes(WORD flags, std::string_view name, std::string_view bytes, Item **added,
                       const TIMEDATE *modified = nullptr);
    STATUS Delete(size_t index);
    // Gives the item a new name and moves it last, as an append of its
    // value under that name would place it; its record keeps its handle.
    // ERR_BLOCK_LOCKED when somebody holds the record locked.
    STATUS Rename(size_t index, std::string_view name);
    // Writes a value (type word first) that items of the flags would hold
    // ahead to the object file of the note's database, into *ahead, when it
    // is one a store puts apart; otherwise, or when the note has no
    // database, *ahead stays empty.
    STATUS WriteAhead(WORD flags, std::string_view value, AheadValue *ahead) const;
    // Gives the item a new value block holding the bytes; the old block is freed.
    STATUS ReplaceValue(size_t index, std::string_view bytes);
    STATUS Resize(size_t index, DWORD length);

    // The item's value bytes (type word first). A value the note does not
    // hold is read from storage without the note taking it up.
    STATUS ReadValue(const Item &item, std::string *bytes) const;
    // The same where the note holds them (read back first when it does not):
    // the block stays locked (one OSUnlockObject of item.value) when this
    // answers NOERROR.
    STATUS LockValue(const Item &item, std::string_view *bytes) const;
    // The value of an item the note does not hold (no value block), type
    // word first, read into the caller's item.length bytes.
    STATUS ReadSourceInto(const Item &item, char *bytes) const;
    // Makes the note hold the item's value again (a new value block read
    // from storage and checked); NOERROR at once when it holds it. Reading
    // a value back changes nothing of the note a caller can tell, so this
    // is a const member.
    STATUS HoldValue(const Item &item) const;
    // Lets go of the item's value block when its bytes can be read back
    // and are unchanged since, and nobody holds the block locked; otherwise
    // the value is kept. Either way NOERROR. With unchanged, the caller
    // knows the bytes are those the source names (just written ahead from
    // them), and they are not hashed again.
    STATUS DropValue(Item &item, bool unchanged = false);
    // The value's data type; 0 when the block cannot be read.
    WORD DataType(const Item &item) const;
    // Whether appending a value of the type and length with these flags
    // would carry the summary values past MAXSUMMARYVALUES; only text,
    // number and time values (and their lists) are held to that limit.
    bool SummaryRefused(WORD flags, WORD type, DWORD length) const;

    // Replaces the items by stored ones (a note read from its database
    // through db). Each stored value is let go once the note holds its
    // block, so that a large value is never held twice; one left unread
    // (StoredItem::unread) is read back when it is needed.
    STATUS Load(std::vector<StoredItem> &stored);
    // What a copy of a note holds for one item of the note it copies:
    // given the item and its value (type word first), answers NOERROR with
    // *rewritten false to take the value as it is, or true with the copy's
    // own value (type word first) in *out; any other status ends the copy.
    using ValueRewrite =
        std::function<STATUS(const Item &item, std::string_view value, std::string *out, bool *rewritten)>;
    // Copies every item of another note, in order with its flags; each
    // value goes through rewrite when there is one, so that a copy that
    // must hold other bytes never holds the first ones. A rewritten value
    // is changed now, as a value replaced after the copy would be.
    STATUS CopyItems(const Note &from, const ValueRewrite &rewrite = nullptr);

private:
    STATUS NewRecord(std::string_view name, WORD flags, DHANDLE value, DWORD length, DHANDLE *record);
    // Rewrites the record fields that can change: Next, ValueLength, Value.
    void WriteRecord(size_t index);
    void FreeItem(Item &item);
    // Reads the value a source names (type word first) into bytes.
    STATUS ReadSource(const Item &item, std::string *bytes) const;

    // Hashes names so that names SameItemName finds equal hash alike.
    static size_t NameHash(std::string_view name);
    // Forgets the item in byName_.
    void Unname(const Item &item);
    // The item's index. A delete leaves the positions of the items after it
    // one too high until they are numbered again (Renumber).
    size_t PositionOf(const Item &item) const;
    void Renumber() const;
    static constexpr size_t kNoneStale = ~size_t(0);
    static constexpr size_t kDeletesBeforeRenumber = 64;

    std::vector<std::unique_ptr<Item>> items_;
    std::unordered_map<DHANDLE, Item *> byRecord_;
    // The items of each name in note order, so that a lookup by name does
    // not walk every item of a note of many items. Entered by the name's
    // hash (NameHash), so that the index holds no copy of the names: items
    // of other names under the same hash are passed over by the lookup.
    std::unordered_map<size_t, NamedItems> byName_;
    // Items from this index on may carry positions up to deletedSince_ too
    // high; those before it are right.
    mutable size_t stale_ = kNoneStale;
    mutable size_t deletedSince_ = 0;
};

// Whether summary values of the type count toward MAXSUMMARYVALUES: text,
// number and time values and their lists.
bool HeldToSummaryLimit(WORD type);

// The parent a note's $REF item names (its first entry); false when the note
// has no usable $REF.
bool ParentUNID(const Note &note, UNIVERSALNOTEID *parent);

// The hash by which an update tells changed values from stored ones.
size_t ItemHash(std::string_view bytes);

// A new value block holding the bytes.
STATUS NewBlock(std::string_view bytes, DHANDLE *block);

// Handle tables. Handles of databases and notes come from one counter and
// are never reused while the process lives.
DBHANDLE AddDb(std::shared_ptr<DbEntry> entry);
std::shared_ptr<DbEntry> FindDb(DBHANDLE handle);
std::shared_ptr<DbEntry> RemoveDb(DBHANDLE handle);
// Whether any open handle names the file.
bool IsDbOpen(const std::string &path);

NOTEHANDLE AddNote(std::shared_ptr<Note> note);
std::shared_ptr<Note> FindNote(NOTEHANDLE handle);
std::shared_ptr<Note> RemoveNote(NOTEHANDLE handle);

// A new open note that is a copy of the source (VDBNoteCopy): its identity,
// stamps, database and objects, and its items (Note::CopyItems, through
// rewrite when there is one). On failure there is no copy.
STATUS CopyNote(const Note &source, const Note::ValueRewrite &rewrite, NOTEHANDLE *copy);

// The registry of blocks owned by open notes: records and values.
void RegisterBlocks(std::initializer_list<DHANDLE> blocks, NOTEHANDLE owner);
void UnregisterBlocks(std::initializer_list<DHANDLE> blocks);
// The owning note's handle, or 0 for a block no open note owns.
NOTEHANDLE BlockOwner(DHANDLE block);

} // namespace folio::storage

#endif
