// One open database file: its SQLite connection and every query the storage
// family makes on it.
//
// A Database belongs to one database handle (each handle has its own
// connection) and is shared with the notes opened through that handle, which
// keep it alive. Every member locks the connection's mutex for its own
// length, so notes of one database may be used from several threads. Each
// change is one transaction (BEGIN IMMEDIATE ... COMMIT), synced to disk at
// commit unless delay commit is asked for.
//
// Schema (PRAGMA user_version 3, 1 KB pages; later families add their tables
// with CREATE ... IF NOT EXISTS):
//   dbinfo   one row: magic, database ID (creation stamp), replica ID and
//            settings, information buffer (128 bytes), class, options, data
//            and design modification times, size limit, next note ID
//   notes    id, unid (unique), oid (ORIGINATORID), class, created,
//            modified (+ modified_at, its instant, indexed), added, accessed,
//            deleted, flags, privileges, parent_unid (from $REF),
//            item_count, crc, versions (tag and ancestors, versions.h;
//            gained by older files when this build first opens them)
//   items    note, position, name, flags, type, value (without the type
//            word), modified, crc; the rowid is note << 32 | position (a
//            version 1 file has sequential rowids and an index on note,
//            position). A large value is stored apart in the object file:
//            flags then carries 0x10000 and value is a 16-byte reference
//            (first byte in the object file, length, CRC-32 of the bytes)
// crc is a CRC-32 of the row (see HeaderChecksum, ItemChecksum), checked on
// every read: a mismatch answers ERR_FILE_CORRUPT for that note and lists it
// among the damaged notes. Files of versions 1 and 2 gain the column when
// this build first opens them; their rows without a checksum are read
// unchecked until they are written again.
//   objects  id (never reused), class, privileges, bytes (the first chunk)
//   object_chunks  object, seq, bytes: the further chunks of large objects
//   object_extents object, seq, at, length, crc: the further chunks of
//            streamed objects (attachments), kept in the object file beside
//            the database (ObjectFilePath) at byte at, crc the CRC-32 of
//            their bytes (checked whenever they are read; empty only in rows
//            written before version 4, see ExtentSumLocked);  object_space  one row:
//            next, the object file's first byte never handed out
//   folders  folder, note;  unread  user, note
#ifndef FOLIO_STORAGE_DATABASE_H
#define FOLIO_STORAGE_DATABASE_H

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "folio/global.h"
#include "folio/vdb.h"
#include "storage/sql.h"
#include "storage/versions.h"

namespace folio::storage {

// The index of the items that can keep a reader out or let an author in
// (ITEM_READERS | ITEM_READWRITERS), which RestrictedDocuments reads. A new
// file has it from the start, kept up as its items are written, so that no
// first refused reader pays for indexing every item of the file; an older
// file gets it on the first call.
constexpr const char *kNamesItemsIndex =
    "CREATE INDEX IF NOT EXISTS items_names ON items (note) WHERE (flags & 1056) <> 0";

struct FileKey;

// A stored note's header.
struct NoteRow {
    NOTEID id = 0;
    ORIGINATORID oid{};
    WORD noteClass = 0;
    TIMEDATE created{}, modified{}, added{}, accessed{};
    bool deleted = false;
    WORD flags = 0;
    WORD privileges = 0;
    bool hasParent = false;
    UNIVERSALNOTEID parentUnid{};
    int64_t itemCount = -1; // -1: a row written before item counts were kept
    bool damaged = false;   // listed by LiveNotes although its header failed its check
};

// What VDBDbGetNoteInfo reads of a note's header.
struct NoteStamp {
    ORIGINATORID oid{};
    TIMEDATE modified{};
    WORD noteClass = 0;
    bool deleted = false;
};

// A stored item: the value is the data after the type word.
struct StoredItem {
    std::string name;
    WORD flags = 0;
    WORD type = 0;
    std::string data;
    TIMEDATE modified{};
    // For a value stored apart, its row's reference (see StoredApart in
    // database.cpp); empty for a value kept in its row.
    std::string apart;
    // A value stored apart left unread (see Database::LeaveApartUnread):
    // data is empty, the bytes are read by ReadApart when needed.
    bool unread = false;
};

// A note as VDBNoteUpdate stores it. A note of many items is stored
// through one of these for each item: the wide fields come first and the
// narrow ones last, so that it pays no padding between them.
struct ItemImage {
    std::string name;
    std::string data; // without the type word; rewritten when objects are copied in
    // When set, the value (without the type word) where the note holds it,
    // kept locked for the store, instead of a copy in data: a large value
    // is never held twice. Object items always carry their own copy.
    std::string_view held;
    std::string_view Value() const { return held.data() != nullptr ? held : std::string_view(data); }
    // The reference of these bytes written ahead (Database::WriteAheadValue)
    // through the storing connection; empty when none. The store names those
    // bytes instead of writing the value again. Where the note's item keeps
    // it, which outlives the store.
    std::string_view ahead;
    // The reference of a value stored apart in this file that these bytes
    // equal (read from it, or adopted when written ahead); empty when none.
    // While the note's stored rows still name it, the new row names it too
    // and its bytes stay where they are. Where the note's item keeps it, as
    // ahead.
    std::string_view kept;
    TIMEDATE modified{}; // the stamp to keep when unchanged; the stored stamp on return
    // Set when the note does not hold the value: its bytes are those that
    // kept (or ahead) names, and this is their length without the type
    // word. Value() is then empty.
    DWORD unheldLength = 0;
    WORD flags = 0;
    WORD type = 0;
    bool unheld = false;
    bool changed = false; // new or changed since it was last stored: gets the new stamp
    size_t Size() const { return unheld ? unheldLength : Value().size(); }
};

// The object an object item (data type 3) names, from the OBJECT_DESCRIPTOR
// at the start of its data; false for any other item.
bool ObjectOf(const ItemImage &item, DWORD *objectID);

// Where a store takes a note's items from, one at a time, so that what it
// holds beside the note stays the same whatever the number of items.
class ItemSource {
public:
    virtual ~ItemSource() = default;
    virtual size_t Count() const = 0;
    // The image of item index, valid until the next call. The store may
    // ask for an item more than once (it is the same each time) and may
    // change the image it is given (the stamp, an object item's descriptor).
    virtual STATUS At(size_t index, ItemImage **item) = 0;
    // Item index as its row was written (the stored stamp, an object item's
    // rewritten descriptor); it counts only once the store has committed.
    virtual void Stored(size_t index, const ItemImage &item) {
        (void)index;
        (void)item;
    }
};

// An object of another database that the note's items refer to.
struct ObjectData {
    WORD objectClass = 0;
    WORD privileges = 0;
    std::string bytes;
};

// What a store was judged on, written only while it still holds: the
// stored note is still the version judged (note: its originator ID, all zero
// when there was none) and the file's list note still the one the grant
// came from (list 0: none; listOid its version). Checked inside the write
// transaction; a store that no longer holds answers ERR_STORE_JUDGED_STALE
// and writes nothing, so that its writer is judged again.
struct StoreCondition {
    bool set = false;
    bool noteKnown = true; // false: the stored note's header could not be read, and is not compared
    ORIGINATORID note{};
    NOTEID list = 0;
    ORIGINATORID listOid{};
};
// Never reaches a caller: VDBNoteUpdate judges the store again.
constexpr STATUS ERR_STORE_JUDGED_STALE = 0x3610;

struct NoteImage {
    NOTEID id = 0; // 0: a new note
    ORIGINATORID oid{};
    WORD noteClass = 0;
    WORD flags = 0;
    WORD privileges = 0;
    bool hasParent = false;
    UNIVERSALNOTEID parentUnid{};
    std::vector<ItemImage> items;
    // When set, the store takes the items from it instead of from items.
    ItemSource *source = nullptr;
    // Objects to copy in, by their ID in the other database; the object
    // items' descriptors are rewritten to the new IDs.
    std::map<DWORD, ObjectData> objects;
    // A version received from another replica: the originator ID (sequence
    // and sequence time) and the modification time below are stored as they
    // are instead of being moved on, unchanged items keep their times, and
    // the version may replace a deletion stub. The note still counts as
    // changed in this file now (modified_at), so that whatever reads the
    // file's changes since a time (full text, unread marks, searches) sees it.
    bool received = false;
    TIMEDATE modified{};
    StoreCondition condition;
    // The note's versions as versions.h encodes them: for a received
    // version its tag and ancestors as the sending file keeps them; for a
    // note stored anew under another file's originator ID (a copy) the
    // versions it carries there, which the stored version succeeds. A store
    // of a changed note makes them itself.
    std::string versions;
    // For a received version that replaces a note of the file: the version
    // the exchange decided to replace. The store refuses (ERR_REPL_NOT_NEWER)
    // when the note holds another one by then. Without it a received version
    // replaces only an older one.
    bool checkReplaced = false;
    Version replaced;
};

// While one lives, every object its thread makes in any database is
// recorded with the maker's key (acl/objects.cpp gives it) in the file, in
// table object_makers (made with the first such object); the row goes with
// its object. An object no stored note names is its maker's alone, in every
// process.
class ObjectMaker {
public:
    explicit ObjectMaker(std::string key);
    ~ObjectMaker();
    ObjectMaker(const ObjectMaker &) = delete;
    ObjectMaker &operator=(const ObjectMaker &) = delete;

private:
    std::string key_;
    const std::string *previous_;
};

struct StoreResult {
    NOTEID id = 0;
    ORIGINATORID oid{};
    TIMEDATE created{}, modified{}, added{}, accessed{};
    std::vector<size_t> rewritten; // items whose data changed (object IDs)
    // For each item, the reference its row keeps when the value is stored
    // apart; empty when the value is in the row. Ends with the last item
    // stored apart: items past its end are all kept in their rows.
    std::vector<std::string> apart;
};

class Database {
public:
    // Opens an existing database file (never creates one).
    static STATUS Open(const std::string &path, std::shared_ptr<Database> *out);
    // Creates a database file; see VDBDbCreateExtended.
    static STATUS Create(const std::string &path, WORD dbClass, bool overwrite, DWORD sizeLimit);

    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    const std::string &Path() const { return path_; }
    TIMEDATE ID() const { return id_; }
    // The file as the system knew it when it was opened: device and inode.
    // A copy of the file (which keeps the ID) is another file.
    void FileIdentity(uint64_t *device, uint64_t *inode) const;

    STATUS ModifiedTimes(TIMEDATE *data, TIMEDATE *design);
    // The 128-byte information buffer.
    STATUS InfoBuffer(std::string *info);

    // Note headers. Special IDs are not resolved here.
    STATUS ReadNote(NOTEID id, NoteRow *row);
    // Part of the header through the connection's cache: what
    // VDBDbGetNoteInfo answers, read before almost every note open.
    STATUS ReadNoteStamp(NOTEID id, NoteStamp *stamp);
    STATUS ReadNoteByUNID(const UNIVERSALNOTEID &unid, NoteRow *row);
    // The live special note of the class (the lowest ID when several are).
    STATUS SpecialNote(WORD noteClass, NOTEID *id);
    // A note's header and items as one consistent reading.
    STATUS LoadNote(NOTEID id, NoteRow *row, std::vector<StoredItem> *items);
    // Which items a reading keeps, by an item row's name, flags and type.
    using ItemWanted = std::function<bool(std::string_view name, WORD flags, WORD type)>;
    // LoadNote keeping only the items wanted, with their values: every item
    // row is checked as LoadNote checks it (so a note answers the statuses
    // LoadNote does, its damage included), but a value not kept is not
    // copied, and one stored apart is not read (its row's checksum vouches
    // for the row). A note of many items costs no more memory than the
    // items kept. LeaveApartUnread counts this as a LoadNote.
    STATUS LoadNoteItems(NOTEID id, const ItemWanted &wanted, NoteRow *row, std::vector<StoredItem> *items);
    // Reads each note as LoadNote does, in order, all in one reading of the
    // file (a reading of its own costs more than a small note): each(id,
    // status, items) gets every note's status and items, and a status other
    // than 0 it answers ends the reading with that status. each runs with
    // the connection held: it calls nothing of this Database.
    using LoadedNote = std::function<STATUS(NOTEID id, STATUS status, std::vector<StoredItem> &items)>;
    STATUS LoadNotes(const std::vector<NOTEID> &ids, const LoadedNote &each);
    // What tells whether anybody (this connection included) committed a
    // change to the file: two equal stamps mean nothing was committed in
    // between. False when the file keeps no log index to tell it by.
    using CommitStamp = std::array<unsigned char, 48>;
    bool ReadCommitStamp(CommitStamp *stamp);
    // A fresh UNID no note holds (creation stamp: now).
    STATUS NewUNID(UNIVERSALNOTEID *unid);
    // Live notes whose class has a bit of mask, modified after the instant
    // (or any time when sinceInstant is negative), in note-ID order.
    STATUS LiveNotes(WORD mask, int64_t sinceInstant, std::vector<NoteRow> *rows);
    // The same notes visited in note-ID order, read a batch of headers at a
    // time (no lock is held while visit runs, so it may read the notes):
    // what a walk over the whole file holds stays the same whatever the
    // number of notes. A status of visit other than NOERROR ends the walk
    // and is returned.
    STATUS EachLiveNote(WORD mask, int64_t sinceInstant, const std::function<STATUS(NoteRow &)> &visit);
    // Note IDs of live notes whose $REF names the UNID.
    STATUS Responses(const UNIVERSALNOTEID &unid, std::vector<NOTEID> *ids);

    STATUS StoreNote(NoteImage *image, bool delayCommit, StoreResult *result);
    // ---- Values written ahead of a store ----------------------------------
    // Whether a value (without its type word) of the type, length and item
    // flags is one that a store puts apart (in the object file).
    static bool GoesApart(WORD flags, WORD type, size_t length);
    // Writes such a value to new bytes of the object file now, ahead of the
    // store of its note, and answers the reference a stored row would keep
    // (see StoredApart in database.cpp). The bytes are handed out in a
    // transaction of their own; no row names them until a store whose item
    // carries the reference (ItemImage::ahead) adopts them. One that no
    // store adopts is given back by GiveBackAhead (a crash of the process
    // leaves its blocks unused in the object file).
    STATUS WriteAheadValue(std::string_view value, std::string *reference);
    // Gives back the blocks of a value written ahead through this connection
    // that no committed store adopted; any other reference is left alone.
    void GiveBackAhead(std::string_view reference);
    // ---- Values left unread ------------------------------------------------
    // While one lives on a thread, the next LoadNote of note id on that
    // thread (through any connection) leaves its values stored apart unread
    // (StoredItem::unread): a note opened holds none of its large values
    // until they are asked for, and the checks made around an open or a
    // store read the rest only. Other readings, of other notes or after
    // that one, need every value and read them as before.
    class LeaveApartUnread {
    public:
        explicit LeaveApartUnread(NOTEID id);
        ~LeaveApartUnread();
        LeaveApartUnread(const LeaveApartUnread &) = delete;
        LeaveApartUnread &operator=(const LeaveApartUnread &) = delete;

    private:
        NOTEID before_;
    };
    // The length of the value (without its type word) a reference names; 0
    // for a reference that is not sound.
    static size_t ApartLength(std::string_view reference);
    // Reads the bytes (without the type word) a reference to a value stored
    // apart names, for note id (0: a note not stored yet), checked against
    // the reference's CRC-32: ERR_FILE_CORRUPT when they fail (the note is
    // then listed as damaged if its stored rows still name the bytes).
    STATUS ReadApart(std::string_view reference, NOTEID id, std::string *value);
    // The same into the caller's bytes, which must be exactly the value's
    // length (ERR_FILE_CORRUPT otherwise): no copy of the value in between.
    STATUS ReadApartInto(std::string_view reference, NOTEID id, char *bytes, size_t size);
    // While an open note may read a value back from its reference, it holds
    // the bytes: a store or delete (through any connection of this process)
    // that stops naming them gives their blocks back only once nobody holds
    // them any more. Each HoldApart is matched by one LetGoApart.
    void HoldApart(std::string_view reference);
    void LetGoApart(std::string_view reference);
    // Makes the notes deletion stubs in one transaction; with conditions
    // (one per ID), only while each still holds (ERR_STORE_JUDGED_STALE and
    // nothing deleted otherwise).
    STATUS DeleteNotes(const std::vector<NOTEID> &ids, bool delayCommit,
                       const std::vector<StoreCondition> *conditions = nullptr);
    // A deletion received from another replica, in one transaction: the note
    // of the originator ID's UNID (live or a stub) becomes a stub carrying
    // this originator ID and modification time, or, when the file holds no
    // note of that UNID, a new stub of the class is made (*made true).
    // versions are the stub's (see NoteImage::versions); a replaced version,
    // when given, is the one the note must still hold (else
    // ERR_REPL_NOT_NEWER), and without one the stub replaces only an older
    // version.
    STATUS StoreReceivedStub(const ORIGINATORID &oid, WORD noteClass, const TIMEDATE &modified,
                             const std::string &versions, const Version *replaced, bool delayCommit,
                             NOTEID *id, bool *made);
    // The stored versions (versions.h) of every note that has them, by note ID.
    STATUS NoteVersions(std::unordered_map<NOTEID, std::string> *versions);
    // Records that the note was read today; skipped when the database is busy.
    void TouchAccessed(NOTEID id, const TIMEDATE &stored);

    // --- For the files that keep their own queries and tables (full text,
    // copies, database information, directories) ---
    // Runs fn(conn) on this connection with its mutex held; fn leaves no
    // transaction open. The window of note headers is dropped first, since
    // fn may change the file.
    template <typename Fn> auto WithConnection(Fn &&fn) {
        std::lock_guard<std::mutex> lock(mutex_);
        ForgetHeaders();
        return fn(conn_);
    }
    // The notes, live and deleted, whose class has a bit of mask and that
    // changed after the instant (or at any time when sinceInstant is
    // negative), in note-ID order.
    struct ChangedNote {
        NOTEID id = 0;
        int64_t modifiedAt = 0; // the instant of the last change (see Instant)
        bool deleted = false;
    };
    STATUS ChangedNotes(WORD mask, int64_t sinceInstant, std::vector<ChangedNote> *notes);

    STATUS AllocObject(DWORD size, WORD objectClass, WORD privileges, DWORD *id);
    STATUS FreeObject(DWORD id);
    // The key of the object's maker as recorded (see ObjectMaker); empty
    // when none was.
    STATUS ObjectMakerOf(DWORD id, std::string *maker);
    // Frees the object unless an item of a stored note names it, or an open
    // holder holds it (then NOERROR, the object kept), in one transaction.
    // An object kept for a holder is freed this way once the last holder
    // lets go.
    STATUS FreeObjectUnlessNamed(DWORD id);
    // While an open handle names an object (a storage element), it holds
    // it (through any connection of this process): a note that stops naming
    // it does not free it then. A hold is the holder's (the handle that
    // took it): each HoldObject is matched by one LetGoObject of the same
    // holder, or, when the holder holds none, of another holder (the
    // caller has judged that one as freeing the object).
    void HoldObject(DWORD id, DBHANDLE holder);
    bool HeldBy(DWORD id, DBHANDLE holder);
    void LetGoObject(DWORD id, DBHANDLE holder);
    STATUS ObjectInfo(DWORD id, DWORD *size, WORD *objectClass, WORD *privileges);
    STATUS ReadObject(DWORD id, DWORD offset, DWORD length, void *out);
    STATUS WriteObject(DWORD id, DWORD offset, DWORD length, const void *in);
    STATUS ReadWholeObject(DWORD id, ObjectData *object);
    // Gives an object kept in one row (at most kObjectChunk bytes, before
    // and after) new bytes of any size, keeping its ID, class and
    // privileges: an agent run rewrites its run information this way.
    STATUS ReplaceSmallObject(DWORD id, const void *bytes, DWORD length);

    // ---- Streamed objects (attachments) ------------------------------------
    // Objects larger than kObjectChunk bytes are kept as chunk rows; these
    // calls move one chunk at a time, so no object is ever held whole.
    static constexpr uint64_t kObjectChunk = 1u << 20;
    // Fills *chunk with the next bytes (at most kObjectChunk); empty at the end.
    using ObjectSource = std::function<STATUS(std::string *chunk)>;
    using ObjectSink = std::function<STATUS(const char *bytes, size_t length)>;
    // A new object holding what source gives, in one transaction; *size its
    // length (ERR_ATTACH_TOO_LARGE beyond 4 GB).
    STATUS AddObjectStream(WORD objectClass, WORD privileges, const ObjectSource &source, DWORD *id,
                           uint64_t *size);
    // Hands the object's bytes to sink in order, from one consistent version.
    STATUS ReadObjectStream(DWORD id, const ObjectSink &sink);
    // As AddObjectStream with the bytes fd reads from its position to its
    // end, one chunk at a time.
    STATUS AddObjectFromFile(WORD objectClass, WORD privileges, int fd, DWORD *id, uint64_t *size);
    // Writes the object's bytes to fd at its position, from one consistent
    // version, each extent checked before it is written.
    STATUS CopyObjectToFile(DWORD id, int fd);
    // One stored piece of an object: the object's own row, a chunk row, or
    // an extent of the object file.
    enum class SegmentKind { kRow, kChunk, kExtent };
    struct ObjectSegment {
        int64_t rowid; // the row; for an extent, its seq
        SegmentKind kind;
        int64_t length;
        int64_t at = 0;   // an extent's first byte in the object file
        int64_t crc = -1; // an extent's CRC-32, -1 when its row has none
    };

    // ---- Tables of other families (unread marks, profiles) ----------------
    // Such a family keeps tables of its own in the file and works on them
    // through a Tables, under the connection's mutex: Prepare answers the
    // connection's cached statement for an SQL literal (the caller resets it
    // after use). ReadTables runs fn(Tables &) as it is; ChangeTables inside
    // one transaction, synced at commit unless delayCommit, committed when
    // fn answers NOERROR and rolled back otherwise.
    class Tables {
    public:
        Statement &Prepare(const char *sql) { return db_.Prepare(sql); }
        sqlite3 *Connection() const { return db_.conn_; }
        // A second, read-only connection to the file that reads it through
        // a memory mapping kept as long as the database is open: a reading
        // of a whole table then costs a memory access per page, with no
        // mapping made again or page faulted in again for each reading (the
        // main connection keeps read pages in its page cache instead, which
        // random reads need: SQLite keeps no mapped page, so each visit to
        // one would fetch it and check its sums again). It sees what is
        // committed, not an open transaction of the main connection. Null
        // when it cannot be opened on the same file.
        sqlite3 *MappedConnection() const { return db_.MappedReader(); }

    private:
        friend class Database;
        explicit Tables(Database &db) : db_(db) {}
        Database &db_;
    };
    // A cached statement, reset when the scope ends.
    class Cached {
    public:
        Cached(Tables &tables, const char *sql) : statement_(tables.Prepare(sql)) {}
        ~Cached() { statement_.Reset(); }
        Cached(const Cached &) = delete;
        Cached &operator=(const Cached &) = delete;
        Statement *operator->() { return &statement_; }
        Statement &operator*() { return statement_; }

    private:
        Statement &statement_;
    };
    template <typename Fn> STATUS ReadTables(Fn fn) {
        std::lock_guard<std::mutex> hold(mutex_);
        Tables tables(*this);
        return fn(tables);
    }
    template <typename Fn> STATUS ChangeTables(bool delayCommit, Fn fn) {
        std::lock_guard<std::mutex> hold(mutex_);
        STATUS status = Begin(delayCommit);
        if (status != NOERROR)
            return status;
        Tables tables(*this);
        try {
            status = fn(tables);
        } catch (...) {
            Rollback();
            throw;
        }
        if (status != NOERROR) {
            Rollback();
            return status;
        }
        return Commit();
    }

    // Makes the index (create: its CREATE INDEX IF NOT EXISTS statement)
    // when the file lacks it, once per open database. An index only makes
    // queries fast: a file that cannot take it (read only, say) is read
    // without it.
    void EnsureIndex(const char *name, const char *create);

    // Copies the write-ahead log into the file on a thread of its own (a
    // passive checkpoint through a connection of its own), for a large table
    // read whole whose pages lay in the log: the mapped reading connection
    // then finds them in the file at its next reading instead of reading
    // each from the log with a system call. The caller goes on at once;
    // nothing waits for the copy but the next one, Compact, WaitForLogCopy
    // and the database's close. Does nothing while a copy is running.
    void CopyLogAside();
    // Waits for a copy CopyLogAside started, if any is running (before a
    // checkpoint of the caller's own, which a running copy would make
    // answer busy).
    void WaitForLogCopy();

    // Rewrites the file without its free space (VDBDbCompact), in place and
    // in one transaction, keeping every row, item key and object; a file
    // without page checksums gains them. *before and *after: the file's
    // size in bytes (clamped to 32 bits) with the log emptied into it.
    STATUS Compact(DWORD *before, DWORD *after);

    // For a file filled with rows copied from another (copy.cpp): checks
    // each note row and its items against the checksums they carry (rows of
    // a file made before checksums carry none), then gives them this file's
    // item counts and checksums; with modified, every note is modified then.
    // rewrite (when given) may change a checked item kept in its row (its
    // type and value) of a live note of the class before it is sealed, and
    // answers whether it did. ERR_FILE_CORRUPT, nothing changed, when a row
    // is damaged.
    using CopiedItemRewrite = std::function<bool(WORD noteClass, StoredItem *item)>;
    STATUS SealCopiedNotes(const TIMEDATE *modified, const CopiedItemRewrite &rewrite = nullptr);
    // The notes of the file whose headers or items were found damaged in
    // this process and not written or deleted since, in note-ID order.
    void DamagedNotes(std::vector<NOTEID> *ids);
    // Whether SQLite found the file itself damaged (it then takes no writes).
    bool FileDamaged();

private:
    Database() = default;
    // The connection's cached statement for the SQL text (keyed by its
    // address, so pass literals).
    Statement &Prepare(const char *sql);
    // Steps a cached statement without parameters once; the SQLite code.
    int Run(const char *sql);
    // Sets how commits reach the disk: synced (FULL) or at checkpoints only
    // (NORMAL, durable across a crash of the process), and how long the log
    // may grow before a commit copies it into the file; an SQLite code.
    int Synchronous(bool full);
    STATUS Begin(bool delayCommit);
    STATUS Commit();
    void Rollback();
    // Opens the mapped reading connection at its first call (under mutex_).
    sqlite3 *MappedReader();
    // A second connection to the file the main connection has open, with
    // the flags of sqlite3_open_v2, registered for the damage it meets;
    // null when it cannot be opened or the path no longer names that file.
    sqlite3 *OpenSecondConnection(int flags) const;
    // Closes a connection OpenSecondConnection opened.
    static void CloseSecondConnection(sqlite3 *conn);
    // Reads the header row the query stands on (NOTE_COLUMNS) and checks
    // it; ERR_FILE_CORRUPT (the note recorded as damaged) when it fails.
    STATUS ParseNoteRow(Statement &query, NoteRow *row);
    STATUS ReadNoteLocked(Statement &query, NoteRow *row);
    // ERR_FILE_CORRUPT once SQLite has found the file damaged.
    STATUS CheckWritable();
    void RecordDamagedNote(NOTEID id);
    void RecordRepairedNote(NOTEID id);
    // The note's items; count is the item count its header holds (-1: a
    // note written before checksums). *damaged tells a row that failed its
    // checks (ERR_FILE_CORRUPT) from other failures.
    // *apartFailed (when given) tells that bytes of a value stored apart
    // failed their check.
    // With leaveApartUnread, values stored apart are left unread. With
    // wanted, only the items it wants are kept (see LoadNoteItems).
    STATUS ReadItemsLocked(NOTEID id, int64_t count, std::vector<StoredItem> *items, bool *damaged,
                           bool *apartFailed = nullptr, bool leaveApartUnread = false,
                           const ItemWanted *wanted = nullptr);
    // One reading of LoadNote; the note is recorded as damaged for a value
    // stored apart only on the last one.
    STATUS LoadNoteLocked(NOTEID id, NoteRow *row, std::vector<StoredItem> *items, bool *apartFailed,
                          bool last, bool leaveApartUnread, const ItemWanted *wanted);
    // LoadNote under the mutex: read again while a value stored apart fails.
    STATUS LoadNoteAgainLocked(NOTEID id, NoteRow *row, std::vector<StoredItem> *items,
                               bool leaveApartUnread, const ItemWanted *wanted = nullptr);
    // Values stored apart (large values in the object file; see
    // StoredApart in database.cpp): reads the bytes a row's reference names
    // and checks them (ERR_FILE_CORRUPT when they fail); writes a value at a
    // new place of the object file and answers its reference; gives back,
    // at commit, the bytes of the note's values stored apart (before its
    // rows are erased).
    STATUS ReadApartLocked(std::string_view reference, std::string *value);
    STATUS ReadApartLocked(std::string_view reference, char *bytes, size_t size);
    // ReadApartLocked for note id through readAhead_: a value outside it
    // fills it first with the run of values held (HoldApart) that follow
    // one another in the object file from that value on, up to kReadAhead
    // bytes, in one read. A value served from it is checked as any other;
    // one that fails is read on its own before it counts as damaged.
    STATUS ReadApartAheadLocked(std::string_view reference, NOTEID id, char *bytes, size_t size);
    // The end of that run from the value of length bytes at `at`, within
    // most bytes from `at` (at + length when no held value follows).
    int64_t HeldRunEndLocked(int64_t at, int64_t length, int64_t most) const;
    STATUS WriteApartLocked(std::string_view value, std::string *reference);
    // With keep, references that keep names and a sound row of the note
    // carries are left in place and move to *kept instead (a store's new
    // rows name them again).
    STATUS ReleaseApartLocked(NOTEID id, const std::set<std::string> *keep = nullptr,
                              std::set<std::string> *kept = nullptr);
    // Gives back the blocks of releasedExtents_ (after a commit) that no open
    // note holds; a held one is given back when its last holder lets go.
    void GiveBackUnheldLocked();
    // Whether a value written ahead (its reference) may be named by a row
    // of the open transaction, as length bytes: then it is marked adopted
    // (see Commit).
    bool AdoptAheadLocked(std::string_view reference, size_t length);
    // Whether the file has the object file's tables (made by this
    // connection or another since the file was opened).
    bool SeesExtentTablesLocked();
    // An item's rowid in a keyed file: the note ID in the high 32 bits, the
    // position in the low ones, so a note's items are one range in order.
    static int64_t ItemKey(NOTEID id, size_t position);
    // Objects (see AddObjectStream): the rows of an object in order.
    STATUS ObjectSegmentsLocked(DWORD id, std::vector<ObjectSegment> *segments, WORD *objectClass,
                                WORD *privileges);
    STATUS TransferLocked(DWORD id, std::vector<ObjectSegment> &segments, uint64_t offset, uint64_t length,
                          char *bytes, bool write);
    // The object file (see ObjectFilePath): its tables, made with the first
    // streamed object; the descriptor, opened on first use.
    STATUS EnsureExtentTablesLocked();
    STATUS ObjectFileLocked(int *fd);
    // Hands out length bytes of the object file that no extent uses, past
    // every byte handed out before (ERR_DB_FULL beyond the size limit).
    // The first byte handed out is a multiple of align.
    STATUS AllocateExtentLocked(uint64_t length, int64_t *at, int64_t align = 1);
    // Writes the bytes at a new place of the object file as chunk seq of
    // object id (inside the caller's transaction); with a source file, the
    // same bytes are copied from it at sourceAt by the kernel instead.
    STATUS AppendExtentLocked(DWORD id, int64_t seq, const char *bytes, size_t length, int source = -1,
                              int64_t sourceAt = 0);
    // Commits a transaction that made a new object: its object-file bytes
    // are synced with the next commit (the store of the note naming it).
    STATUS CommitNewObjectLocked();
    // Hands the object's bytes to sink in order, from one consistent
    // version, each extent checked before any of its bytes is handed on;
    // with fd (not -1) a checked extent goes from the object file straight
    // to fd instead, copied by the kernel.
    STATUS StreamObject(DWORD id, int fd, const ObjectSink &sink);
    // Reads n bytes of an extent from its byte from on into out, after
    // checking the whole extent against its sum (ERR_FILE_CORRUPT when it
    // fails or the object file is shorter than the row says); see
    // checkedExtent_.
    STATUS ReadExtentLocked(DWORD id, ObjectSegment &segment, uint64_t from, uint64_t n, char *out);
    // Checks an extent's bytes, read whole, against its row's sum. A row
    // without one (written before version 4) takes the sum of the bytes
    // as they are first read, where the file can be written then; in a
    // version 4 file such a row is damage.
    STATUS ExtentSumLocked(DWORD id, ObjectSegment &segment, const char *bytes);
    // Rewrites part of an extent: the patched extent goes to a new place
    // and the old one is released at commit, so a crash leaves either.
    STATUS RewriteExtentLocked(DWORD id, ObjectSegment &segment, uint64_t from, const char *bytes,
                               uint64_t length);
    STATUS EnsureChunkTableLocked();
    // Frees the object, its chunk rows first, inside the caller's
    // transaction (ERR_OBJECT_NOT_FOUND when it is not there); with
    // unlessNamed an object that an item of a stored note names is kept.
    STATUS FreeObjectLocked(DWORD id, bool unlessNamed);
    // Records the maker of the thread's ObjectMaker (if any) for a new object.
    STATUS RecordMakerLocked(DWORD id);
    STATUS InsertChunksLocked(DWORD id, int64_t firstSeq, const char *bytes, uint64_t length, bool zero);
    // A new object of length bytes (zeros when bytes is null), split into
    // chunk rows past kObjectChunk; inside the caller's transaction.
    STATUS InsertObjectLocked(WORD objectClass, WORD privileges, const char *bytes, uint64_t length,
                              DWORD *id);
    // Binds the note's items (parameter 1, and 2 in a keyed file) to a
    // statement that selects them.
    void BindItemRange(Statement &statement, NOTEID id);
    STATUS EraseItems(NOTEID id, const std::set<std::string> *keep = nullptr,
                      std::set<std::string> *kept = nullptr);
    // Makes note id a deletion stub of version oid modified at modified,
    // changed in this file now, its items erased (inside a transaction).
    STATUS MakeStubLocked(const NoteRow &row, const ORIGINATORID &oid, const TIMEDATE &modified,
                          const TIMEDATE &now, const std::string &versions);
    // The versions column of note id (empty when it has none; inside a
    // transaction or under the mutex).
    STATUS ReadVersionsLocked(NOTEID id, std::string *versions);
    // Inserts the note's items; a changed item gets the stamp now first.
    // Large values are stored apart (see StoredApart in database.cpp).
    // Values whose rows keep a reference in kept (see ItemImage::kept) name
    // it again; each is taken out of kept as it is named.
    // Values whose old object IDs renumbered holds name the new ones (see
    // CopyObjectsIn); the items rewritten so are added to rewritten.
    STATUS InsertItems(NOTEID id, const TIMEDATE &now, ItemSource &items, bool apartAllowed,
                       const std::map<DWORD, DWORD> &renumbered, std::set<std::string> *kept,
                       std::vector<std::string> *apart, std::vector<size_t> *rewritten);
    STATUS ObjectInfoLocked(DWORD id, DWORD *size, WORD *objectClass, WORD *privileges);
    // 0 when bytes offset..offset+length lie inside object id, else the
    // object's status or ERR_OBJECT_RANGE (the caller holds the mutex).
    STATUS CheckObjectRangeLocked(DWORD id, DWORD offset, DWORD length);
    STATUS BumpModified(WORD noteClass, const TIMEDATE &now);
    // Hands out the next note ID and moves the data or design time.
    STATUS TakeNoteID(WORD noteClass, const TIMEDATE &now, NOTEID *id);
    // The note that holds the UNID, 0 for none.
    STATUS UnidOwner(const UNIVERSALNOTEID &unid, NOTEID *owner);
    // Copies the image's objects in; renumbered maps each one's ID in the
    // other database to its new ID here.
    STATUS CopyObjectsIn(const NoteImage &image, std::map<DWORD, DWORD> *renumbered);
    // Whether a store's condition still holds, for note id (0: a new note);
    // inside the caller's write transaction.
    STATUS CheckConditionLocked(const StoreCondition &condition, NOTEID id);
    // Empties the header cache; called by every change this connection
    // makes (SQLite's data version only counts other connections' commits).
    void ForgetHeaders();
    // Reads the headers of count notes from first on into the window
    // (a damaged row is kept as ERR_FILE_CORRUPT); fails when the query
    // fails.
    STATUS CacheHeadersLocked(NOTEID first, NOTEID count);

    std::mutex mutex_;
    std::set<std::string> indexesEnsured_; // EnsureIndex's, under mutex_
    sqlite3 *conn_ = nullptr;
    sqlite3 *mappedConn_ = nullptr;        // the mapped reading connection, once opened
    bool mappedRefused_ = false;           // it could not be opened on this file
    std::mutex logCopyMutex_;              // guards logCopy_
    std::thread logCopy_;                  // the copy CopyLogAside started, until joined
    std::atomic<bool> logCopyDone_{false}; // set by it as it ends
    std::string path_;
    TIMEDATE id_{};
    int synchronous_ = -1;            // 2 FULL, 1 NORMAL, -1 not known
    int64_t pageSize_ = 1024;         // bytes
    bool keyedItems_ = false;         // items are found by their rowid (ItemKey), not by an index
    bool readingMany_ = false;        // LoadNotes holds a reading open for LoadNoteLocked
    bool checksumsRequired_ = false;  // every row has a checksum (a file made with them)
    bool chunkTable_ = false;         // the file has the object_chunks table
    bool extentTables_ = false;       // the file has object_extents and object_space
    bool extentSumsRequired_ = false; // every extent row has a sum (a version 4 file)
    DWORD sizeLimit_ = 0;             // bytes, 0 for none (DBCREATE_MAX_SIZE)
    int objectFd_ = -1;               // the object file, once opened
    bool objectFileDirty_ = false;    // written since it was last synced to disk
    bool deferObjectSync_ = false;    // this commit leaves the object file to the next one
    // Extents of the object file that the open transaction stops using:
    // their disk space is given back once it commits.
    std::vector<std::pair<int64_t, int64_t>> releasedExtents_;
    // Values written ahead and not adopted by a committed store: first
    // byte, bytes taken. The open transaction's adoptions leave the map
    // when it commits.
    std::map<int64_t, int64_t> aheadExtents_;
    // Bytes of the object file read ahead of one note's values: used for
    // that note only, and only while this process has written nothing to
    // its files nor given any blocks back since they were read, and the
    // object file's change time is the one it had then.
    static constexpr int64_t kReadAhead = 256 * 1024;
    struct ReadAhead {
        NOTEID note = 0;
        uint64_t writes = 0;        // the process's count of writes when read
        struct timespec changed {}; // the object file's change time then
        int64_t at = 0;             // the first byte's place in the object file
        size_t size = 0;            // bytes read ahead (0: none)
        std::string bytes;          // holds them (kept for the next run)
    } readAhead_;
    std::vector<int64_t> adoptedAhead_;
    // Bytes handed out for values written ahead and not used yet: the next
    // ones take theirs from here without a transaction of their own. What a
    // connection never uses stays a hole of the object file (no disk blocks).
    int64_t aheadRunAt_ = 0, aheadRunEnd_ = 0;
    // Bytes written ahead since the disk was last asked to start writing
    // them out (see WriteAheadValue).
    int64_t aheadUnstarted_ = 0;
    // Values the open transaction wrote apart: given back if it rolls back.
    std::vector<std::pair<int64_t, int64_t>> writtenApart_;
    // The last extent a read of part of one checked (first byte, sum, the
    // object file's times and size then, bytes): a read of another part
    // takes its bytes from here while the object file shows no change.
    // Extents are written once and their bytes never handed out again (but
    // for a transaction rolled back, whose bytes the next extent may reuse
    // with another sum), so its place and sum name it.
    using ExtentStamp = std::array<int64_t, 5>;
    int64_t checkedExtentAt_ = -1;
    int64_t checkedExtentCrc_ = -1;
    ExtentStamp checkedExtentStamp_{};
    std::string checkedExtent_;
    std::unique_ptr<FileKey> damageKey_; // the file, as the damage registry knows it
    std::unordered_map<const char *, std::unique_ptr<Statement>> statements_;

    // Headers read for ReadNoteStamp: a window of consecutive note IDs.
    // They stay valid while nobody has committed a change to the file since
    // they were read and this connection has changed nothing. Whether
    // anybody committed shows in the header of the write-ahead log's index
    // (see LogIndexStamp); where that cannot be read, in the file's data
    // version, which costs a read transaction. A miss just after the window
    // (a walk in note-ID order) reads the next kHeaderRange IDs in one
    // query; any other miss reads one row.
    static constexpr NOTEID kHeaderRange = 256;
    static constexpr size_t kLogIndexHeader = 48;
    using LogIndexHeader = std::array<unsigned char, kLogIndexHeader>;
    // Finds the connection's own mapping of the log index's first region
    // ("-shm" next to the file), once; false when it has none.
    bool MapLogIndex();
    // The log index header as it stands now (copied from the mapping).
    LogIndexHeader LogIndexStamp() const;
    // The file's data version (a read transaction); -1 when it fails.
    int64_t DataVersionLocked();

    struct CachedStamp {
        STATUS status = ERR_NOTE_NOT_FOUND; // NOERROR, or what reading the row answers
        NoteRow row;                        // checked against its checksum
    };
    // The window's header of the note when it still holds what the file
    // holds (nobody committed since it was read); null otherwise.
    const NoteRow *CurrentWindowRow(NOTEID id) const;
    std::vector<CachedStamp> window_; // note IDs windowFirst_, +4, ...
    NOTEID windowFirst_ = 0;
    bool windowValid_ = false; // window_ belongs to the stamp or version below
    LogIndexHeader windowStamp_{};
    int64_t windowVersion_ = -1;
    // The file part of new UNIDs (see NewUNID).
    bool unidSeeded_ = false;
    DWORD unidPrefix_ = 0;
    uint32_t unidCounter_ = 0;

    const volatile unsigned char *logIndex_ = nullptr; // mapped log index, or null
    size_t logIndexLength_ = 0;
    bool logIndexTried_ = false;
};

// The database ID and replica ID of a new database made at now: now, or
// just after the last stamp handed out, so that no two databases share one
// by accident. The last stamp is kept by the process and, across processes,
// in a file of the data directory (dbinfo.cpp).
TIMEDATE NewCreationStamp(const TIMEDATE &now);

// A path beside target, for a file made there and moved into place (or
// removed): target, a dot, the purpose, this process and a counter.
std::string TemporaryBeside(const std::string &target, const char *purpose);

// Removes the write-ahead log and its index (and a rollback journal) left
// beside a path where no file is: SQLite would read them into a new file of
// that name. Creating, copying or replacing a database calls this first.
FOLIO_API void RemoveStaleLogs(const std::string &path);
// Deletes a database file together with its log, index and journal.
FOLIO_API void RemoveDatabaseFile(const std::string &path);

// How many changes this process has made to database files (commits, files
// made, copied or removed). What caches a file's state and looks at the
// disk again only now and then follows this too, so that a change made
// here is seen at once.
FOLIO_API uint64_t LocalChanges();
void CountLocalChange();
// The object file beside a database file: the bytes of its streamed
// objects past their first chunk.
std::string ObjectFilePath(const std::string &databasePath);
// For a file filled with rows copied from another (copy.cpp, source
// attached as "source"): copies the object-file extents of the objects into
// the new file's own object file, synced, inside the caller's transaction.
STATUS CopyObjectExtents(sqlite3 *conn, const std::string &sourcePath, const std::set<DWORD> &objects);
// For the same file, before CopyObjectExtents: copies the bytes of the
// copied items' values stored apart into the new file's object file, each
// at its own place, synced; ERR_FILE_CORRUPT when a reference or its bytes
// are damaged.
STATUS CopyApartValues(sqlite3 *conn, const std::string &sourcePath);
// Records that SQLite found the connection's file damaged: from then on it
// takes no writes in this process (called for every SQLITE_CORRUPT and
// SQLITE_NOTADB a statement answers).
void NoteFileCorrupt(sqlite3 *conn);

// Time helpers shared by the storage family.
TIMEDATE Now();
// Hundredths of a second since the start of day 0, for ordering stamps
// (the zone byte plays no part).
int64_t Instant(const TIMEDATE &td);
bool IsWildcard(const TIMEDATE &td);
// Whether version a of a note is newer than version b: the higher sequence
// number, or at equal numbers the later sequence time.
bool IsNewerVersion(const ORIGINATORID &a, const ORIGINATORID &b);
// The instant a note changed in its file (the notes column modified_at):
// now, or its modification time when that is later (a version received from
// a replica whose clock runs ahead), since no change can be older than the
// version it wrote.
int64_t ChangedAt(const TIMEDATE &modified, const TIMEDATE &now);
// The database's replica information (dbinfo.cpp).
STATUS ReadReplicaInfo(Database &db, DBREPLICAINFO *info);
// The universal ID at the start of an originator ID.
inline UNIVERSALNOTEID UnidOf(const ORIGINATORID &oid) {
    return UNIVERSALNOTEID{oid.File, oid.Note};
}

// Set once by the collection family: called inside the transaction that
// stores a note holding sealed values (sealed) or deletes a view or folder
// note, so that stored view indexes keep no clear value of a sealed item
// and no index of a view that is gone. A failure rolls the write back.
using NoteChangeHook = STATUS (*)(sqlite3 *connection, NOTEID id, bool sealed);
void SetNoteChangeHook(NoteChangeHook hook);

} // namespace folio::storage

#endif
