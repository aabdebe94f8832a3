// Replication with this machine's own server: every database taking part is
// replicated with the other databases of the data directory (and its
// subdirectories) that share its replica ID.
//
// Each direction of a pair compares notes of the sending file with what the
// receiving file holds of them, matched by universal ID, and settles each
// version against the one held (reconcile.h): a newer one, or the winner of
// two made since the files last met, is written there and a losing document
// version is kept as a conflict response, through the engine's own store
// functions, one note per transaction with delay commit; a checkpoint makes
// the file durable when its exchange is done. The receiving file records
// how far both files' change sequences were compared and which notes were
// left behind (refused, unreadable, failed), and the next exchange compares
// only those and the notes changed since on either side, a batch at a
// time; without a record that matches (a first exchange, another file, a
// file replaced by an older copy, other settings) it compares every note. A run stopped half way leaves whole
// notes only and records nothing, so the next run completes the exchange
// without a note twice (the universal ID is unique in a file) or one lost.
// Each write checks again that the receiving file still holds the version
// the exchange settled against, so a note changed there meanwhile is never
// overwritten; a losing version is kept before the winner replaces it.
//
// What travels is what the replicating identity, and the receiving file's
// governor (its list's writer), may take out of the sending file
// (folio::acl::Sending), and of that only what the receiving file's own
// list lets the identity, and the sending file's governor, write there
// (folio::acl::Receiving): a refused note is counted as failed and the
// others still travel. A pair with a file the identity may not open is
// passed over unseen. A pair of which one file's
// list asks to be the same on every replica and the other has no list is not
// replicated at all; with another list, the lists are sent first and nothing
// else travels until they are the same.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "acl/enforce.h"
#include "core/statustext.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "names/identity.h"
#include "storage/api.h"
#include "storage/changes.h"
#include "storage/copy.h"
#include "storage/directory.h"
#include "storage/reconcile.h"
#include "storage/replicate.h"

using namespace folio::storage;

namespace {

static_assert(sizeof(REPLFILESTATS) == 32 && sizeof(REPLSERVSTATS) == 80 &&
                  offsetof(REPLSERVSTATS, Sent) == 32 && offsetof(REPLSERVSTATS, StubsInitialized) == 64 &&
                  offsetof(REPLSERVSTATS, LastError) == 76,
              "the library reads the statistics by these offsets");

const folio::StatusText kTexts[] = {
    {ERR_REPL_NOT_NEWER, "The replica already holds this version of the note or a newer one"},
    {ERR_REPL_LIST_REQUIRED, "The database's access control list is to be the same on every replica, and a "
                             "replica has none"},
};

[[maybe_unused]] const bool kRegistered =
    folio::RegisterStatusTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

std::atomic<uint64_t> g_compared{0};
std::atomic<ReplicationWriteHook> g_writeHook{nullptr};

// A set of change numbers of one file, kept as spans of consecutive numbers
// in rising order: the notes an exchange writes one after another take
// consecutive numbers, but for those written in another millisecond.
class Sequences {
public:
    using Span = std::pair<int64_t, int64_t>; // first and last number
    static_assert(sizeof(Span) == 16, "the record keeps 16 bytes a span");

    void Add(int64_t n) {
        if (!spans_.empty() && n >= spans_.back().first && n <= spans_.back().second + 1) {
            spans_.back().second = std::max(spans_.back().second, n);
            return;
        }
        ordered_ = ordered_ && (spans_.empty() || n > spans_.back().second);
        spans_.emplace_back(n, n);
    }
    void Add(const Sequences &other) {
        spans_.insert(spans_.end(), other.spans_.begin(), other.spans_.end());
        ordered_ = false;
    }
    // Forgets the numbers up to n.
    void KeepAbove(int64_t n) {
        Order();
        std::vector<Span> kept;
        for (const Span &span : spans_)
            if (span.second > n)
                kept.emplace_back(std::max(span.first, n + 1), span.second);
        spans_.swap(kept);
    }
    bool Contains(int64_t n) {
        Order();
        auto after = std::upper_bound(spans_.begin(), spans_.end(), n,
                                      [](int64_t value, const Span &span) { return value < span.first; });
        return after != spans_.begin() && n <= std::prev(after)->second;
    }
    // As the record keeps them: 16 bytes a span. A value that is not one
    // gives no numbers.
    std::string Encode() {
        Order();
        std::string value;
        for (const Span &span : spans_) {
            value.append(reinterpret_cast<const char *>(&span.first), sizeof span.first);
            value.append(reinterpret_cast<const char *>(&span.second), sizeof span.second);
        }
        return value;
    }
    static Sequences Decode(std::string_view value) {
        Sequences sequences;
        if (value.size() % sizeof(Span) != 0)
            return sequences;
        for (size_t at = 0; at < value.size(); at += sizeof(Span)) {
            Span span;
            std::memcpy(&span.first, value.data() + at, sizeof span.first);
            std::memcpy(&span.second, value.data() + at + sizeof span.first, sizeof span.second);
            if (span.first > span.second)
                return Sequences();
            sequences.spans_.push_back(span);
        }
        sequences.ordered_ = false;
        return sequences;
    }

private:
    // Sorted, overlapping and adjacent spans joined.
    void Order() {
        if (ordered_)
            return;
        std::sort(spans_.begin(), spans_.end());
        std::vector<Span> joined;
        for (const Span &span : spans_)
            if (!joined.empty() && span.first <= joined.back().second + 1)
                joined.back().second = std::max(joined.back().second, span.second);
            else
                joined.push_back(span);
        spans_.swap(joined);
        ordered_ = true;
    }
    std::vector<Span> spans_;
    bool ordered_ = true;
};

// One database file taking part or found as a partner.
struct Replica {
    std::string path; // absolute
    std::shared_ptr<Database> db;
    DBREPLICAINFO info{};
    std::shared_ptr<folio::acl::Access> access; // the replicating identity's
};

// Replica priorities ranked: low 0, medium 1, high 2.
int PriorityRank(WORD replicaFlags) {
    switch (replicaFlags & DBREPLICA_PRIORITY_MASK) {
    case 0x4000:
        return 2;
    case 0xC000:
        return 0;
    default:
        return 1;
    }
}

// The least rank the option word lets take part.
int LeastRank(DWORD options) {
    if (options & REPL_OPTION_PRIORITY_HIGH)
        return 2;
    return (options & REPL_OPTION_PRIORITY_MEDIUM) ? 1 : 0;
}

bool TakesPart(const Replica &replica, DWORD options) {
    return (replica.info.Flags & (DBREPLICA_DISABLED | DBREPLICA_NEVER)) == 0 &&
           PriorityRank(replica.info.Flags) >= LeastRank(options);
}

// The names of a file list: count NUL-terminated names within
// REPL_FILELIST_SIZE bytes; false when they do not end there.
bool ParseFileList(const char *list, WORD count, std::vector<std::string> *names) {
    size_t offset = 0;
    for (WORD i = 0; i < count; ++i) {
        const void *nul = std::memchr(list + offset, '\0', REPL_FILELIST_SIZE - offset);
        if (nul == nullptr)
            return false;
        const size_t length = static_cast<const char *>(nul) - (list + offset);
        names->emplace_back(list + offset, length);
        offset += length + 1; // at most REPL_FILELIST_SIZE: the NUL lies inside
    }
    return true;
}

// The run's counts and its last error.
struct Run {
    REPLSERVSTATS stats{};
    STATUS failure = NOERROR; // the last database exchange that failed

    void Error(STATUS status) {
        ++stats.NumberErrors;
        stats.LastError = status;
    }
};

// Where a version goes in the receiving file: the note it replaces there
// (null for a new note) and the version that note must still hold.
struct Place {
    const NoteRow *held = nullptr;
    Version version;
};

// One direction of an exchange: the two files, what the receiving one lets
// the replicating identity write, and the counts.
class Receiver {
public:
    Receiver(const Replica &to, Run *run, REPLFILESTATS *counts) : to_(to), run_(run), counts_(counts) {}
    folio::acl::Receiving &Access() { return receiving_; }

    // Stores a live version in place of what place names: the sending
    // file's own (copy), or one made from it (a merge, a conflict
    // response). The status of the store; *fatal is set when the exchange
    // cannot go on.
    STATUS Store(NoteImage *image, const Place &place, bool copy, STATUS *fatal) {
        STATUS status = receiving_.CheckNote(place.held, *image);
        StoreResult result;
        if (status == NOERROR) {
            image->received = true;
            image->id = place.held != nullptr ? place.held->id : 0;
            image->checkReplaced = place.held != nullptr;
            image->replaced = place.version;
            status = to_.db->StoreNote(image, true, &result);
        }
        if (status == NOERROR) {
            ++counts_->Successful;
            if (place.held == nullptr)
                ++counts_->NotesAdded;
            else
                ++counts_->NotesUpdated;
            *fatal = receiving_.Written(image->noteClass);
            Wrote(result.id, image->oid, image->versions, copy, fatal);
        }
        return status;
    }

    // Stores a deletion stub in place of what place names.
    STATUS StoreStub(const NoteRow &stub, const std::string &versions, const Place &place, STATUS *fatal) {
        NOTEID id = 0;
        bool made = false;
        STATUS status = receiving_.CheckStub(place.held, stub.noteClass);
        if (status == NOERROR)
            status =
                to_.db->StoreReceivedStub(stub.oid, stub.noteClass, stub.modified, versions,
                                          place.held != nullptr ? &place.version : nullptr, true, &id, &made);
        if (status == NOERROR) {
            ++counts_->Successful;
            if (made)
                ++run_->stats.StubsInitialized;
            else if (place.held != nullptr && !place.held->deleted)
                ++counts_->NotesDeleted;
            *fatal = receiving_.Written(stub.noteClass);
            Wrote(id, stub.oid, versions, true, fatal);
        }
        return status;
    }

    // Keeps a losing document version as a conflict response to its winner.
    // A file that holds the response already (made here or received, changed
    // or deleted since) keeps what it holds.
    STATUS KeepLoser(const NoteImage &loser, const Version &version, STATUS *fatal) {
        NoteImage response = ConflictResponse(loser, version, UnidOf(loser.oid));
        const STATUS status = Store(&response, Place(), false, fatal);
        return status == ERR_UNID_IN_USE ? STATUS(NOERROR) : status;
    }

    // The change numbers of what this exchange wrote into the file, and of
    // those writes the versions of the sending file's own.
    Sequences TakeWritten() { return std::move(written_); }
    Sequences TakeCopied() { return std::move(copied_); }

private:
    // Remembers the change number the write of note id gave it, when the
    // note still holds the version written: a change someone else made to
    // it since (another process, another exchange) has a number of its own
    // and is never taken for this one. Someone who stored the same version
    // after it (another exchange) may have given the number: the note then
    // holds what this exchange wrote all the same.
    void Wrote(NOTEID id, const ORIGINATORID &oid, const std::string &versions, bool copy, STATUS *fatal) {
        if (const ReplicationWriteHook hook = g_writeHook.load())
            if (const STATUS status = hook(to_.path, id); status != NOERROR && *fatal == NOERROR)
                *fatal = status;
        int64_t sequence = 0;
        bool same = false;
        to_.db->ReadTables([&](Database::Tables &tables) -> STATUS {
            Database::Cached query(tables, "SELECT c.seq, n.oid, n.versions FROM notes n JOIN note_changes c "
                                           "ON c.note = n.id WHERE n.id = ?");
            query->Bind(1, id);
            if (query->NextRow(ERR_NOTE_NOT_FOUND) != NOERROR)
                return NOERROR;
            const std::string_view stored = query->Blob(1);
            same = stored.size() == sizeof oid && std::memcmp(stored.data(), &oid, sizeof oid) == 0 &&
                   (query->IsNull(2) ? versions.empty() : query->Blob(2) == versions);
            sequence = query->Int(0);
            return NOERROR;
        });
        if (!same)
            return;
        written_.Add(sequence);
        if (copy)
            copied_.Add(sequence);
    }

    const Replica &to_;
    Run *run_;
    REPLFILESTATS *counts_;
    folio::acl::Receiving receiving_;
    Sequences written_, copied_;
};

// ---- What the last exchange reached ------------------------------------------------
//
// A receiving file keeps, per sending file and replicating identity, the
// place in both files' change sequences (changes.h) up to which a direction
// has been compared: every note of the sender changed up to `sent`, and every
// note of the receiver changed up to `held`, was settled, except the notes
// of the sender listed as left behind: unreadable or failed, compared again
// by every exchange, or refused for rights, compared again only when what
// the rights were judged by (folio::acl::ReplicationRightsStamp: both files'
// lists and the address book) has changed since, since a refused note that
// did not change is refused again while they stay the same. The next
// exchange compares only the notes changed after them on either side and
// those left behind, but for the changes exchanges between the same two
// files made themselves: the notes this direction wrote into the receiver
// (`wrote`, the receiver's change numbers) hold what it settled, and the
// versions the other direction copied from the receiver into the sender
// (`copied`, the sender's numbers, recorded here by that direction) are
// ones the receiver held. A note is passed over only while its latest
// change is one of those numbers: whoever changes it after (another
// process, another replica's exchange) gives it a number of its own. The
// record is trusted only for the same two files (device, inode and database ID of
// each), the same replica ID, the same settings that choose what travels,
// and sequences that have not gone back (a file replaced by an older copy);
// else the exchange compares every note, as a first one does. A file put
// back from an older copy takes its record of its partner back with it,
// and with it the versions it held that the partner was spared comparing.

constexpr char kHistorySchema[] =
    "CREATE TABLE IF NOT EXISTS replication_history (partner TEXT NOT NULL, identity TEXT NOT NULL, "
    "replica BLOB NOT NULL, own TEXT NOT NULL, settings BLOB NOT NULL, sent INTEGER NOT NULL, "
    "held INTEGER NOT NULL, behind BLOB, refused BLOB, rights BLOB, wrote BLOB, copied BLOB, "
    "PRIMARY KEY (partner, identity))";
// A record table made before refused notes were kept apart gains their
// columns when next written; until then its rows match no exchange.
constexpr char kRefusedColumns[] = "ALTER TABLE replication_history ADD COLUMN refused BLOB; "
                                   "ALTER TABLE replication_history ADD COLUMN rights BLOB";
// One made before the exchanges' own writes were recorded gains their
// columns when next written; until then its rows pass none over.
constexpr char kWrittenColumns[] = "ALTER TABLE replication_history ADD COLUMN wrote BLOB; "
                                   "ALTER TABLE replication_history ADD COLUMN copied BLOB";

struct History {
    int64_t sent = 0;            // the sender's sequence compared up to
    int64_t held = 0;            // the receiver's
    std::vector<NOTEID> behind;  // notes of the sender unreadable or failed, in ID order
    std::vector<NOTEID> refused; // notes of the sender refused for rights, in ID order
    std::string rights;          // what the rights were judged by
    Sequences wrote;             // the receiver's changes this direction made
    Sequences copied;            // the sender's changes copying the receiver's versions
};

// A list of note IDs as the record keeps it (4 bytes each); false when the
// value is not one.
bool DecodeIDs(std::string_view value, std::vector<NOTEID> *ids) {
    ids->resize(value.size() / sizeof(NOTEID));
    if (!ids->empty())
        std::memcpy(ids->data(), value.data(), ids->size() * sizeof(NOTEID));
    return value.size() % sizeof(NOTEID) == 0;
}

// A file as the record names it: device, inode and database ID.
std::string FileKey(const Database &db) {
    uint64_t device = 0, inode = 0;
    db.FileIdentity(&device, &inode);
    const TIMEDATE id = db.ID();
    char key[96];
    std::snprintf(key, sizeof key, "%llx:%llx:%08x%08x", static_cast<unsigned long long>(device),
                  static_cast<unsigned long long>(inode), id.Innards[1], id.Innards[0]);
    return key;
}

// What chooses the notes that travel in a direction, besides the notes
// themselves: the receiver's cut-off date and whether the sender sends
// deletions.
std::string Settings(const Replica &from, const Replica &to) {
    std::string settings(reinterpret_cast<const char *>(&to.info.Cutoff), sizeof to.info.Cutoff);
    settings += (from.info.Flags & DBREPLICA_NO_SEND_DELETIONS) ? '1' : '0';
    return settings;
}

struct HistoryKey {
    std::string partner, identity, own, settings;
    const TIMEDATE *replica = nullptr;
};

HistoryKey KeyOf(const Replica &from, const Replica &to, const std::string &identity) {
    return HistoryKey{FileKey(*from.db), identity, FileKey(*to.db), Settings(from, to), &from.info.ID};
}

// The record of the last exchange from the partner, when there is one that
// matches the key; false otherwise (none, or any mismatch).
// Whether the record table holds the named column (false when there is
// no table).
bool HasColumn(Database::Tables &tables, const char *sql) {
    Database::Cached column(tables, sql);
    return column->NextRow(ERR_UNID_NOT_FOUND) == NOERROR;
}
constexpr char kRightsColumn[] = "SELECT 1 FROM pragma_table_info('replication_history') WHERE name = 'rights'";
constexpr char kCopiedColumn[] = "SELECT 1 FROM pragma_table_info('replication_history') WHERE name = 'copied'";

// Whether a row's replica ID, receiving file and settings are the key's.
bool SameExchange(const Statement &row, int column, const HistoryKey &key) {
    const std::string_view replica = row.Blob(column);
    return replica.size() == sizeof *key.replica &&
           std::memcmp(replica.data(), key.replica, sizeof *key.replica) == 0 && row.Blob(column + 1) == key.own &&
           row.Blob(column + 2) == key.settings;
}

// The record of the last exchange from the partner, when there is one that
// matches the key; false otherwise (none, or any mismatch).
bool ReadHistory(Database &to, const HistoryKey &key, History *history) {
    bool found = false;
    to.ReadTables([&](Database::Tables &tables) -> STATUS {
        if (!HasColumn(tables, kRightsColumn))
            return NOERROR;
        const bool written = HasColumn(tables, kCopiedColumn);
        Database::Cached query(tables, written ? "SELECT replica, own, settings, sent, held, behind, refused, "
                                                 "rights, wrote, copied FROM replication_history WHERE "
                                                 "partner = ? AND identity = ?"
                                               : "SELECT replica, own, settings, sent, held, behind, refused, "
                                                 "rights FROM replication_history WHERE partner = ? AND "
                                                 "identity = ?");
        query->BindText(1, key.partner).BindText(2, key.identity);
        if (query->NextRow(ERR_UNID_NOT_FOUND) != NOERROR)
            return NOERROR;
        history->sent = query->Int(3);
        history->held = query->Int(4);
        found = DecodeIDs(query->Blob(5), &history->behind) && DecodeIDs(query->Blob(6), &history->refused) &&
                SameExchange(*query, 0, key);
        history->rights.assign(query->Blob(7));
        if (written) {
            history->wrote = Sequences::Decode(query->Blob(8));
            history->copied = Sequences::Decode(query->Blob(9));
        }
        return NOERROR;
    });
    return found;
}

// Gives a record table of an earlier form the current columns.
STATUS CurrentColumns(Database::Tables &tables) {
    if (!HasColumn(tables, kRightsColumn))
        if (const int rc = Exec(tables.Connection(), kRefusedColumns); rc != SQLITE_OK)
            return SqlStatus(rc);
    if (!HasColumn(tables, kCopiedColumn))
        if (const int rc = Exec(tables.Connection(), kWrittenColumns); rc != SQLITE_OK)
            return SqlStatus(rc);
    return NOERROR;
}

// The copies the other direction recorded in the row of the key (the
// partner's change numbers) after the sequence: those at or below it are
// behind the row's sender place and no longer needed. None when the row
// does not match the key.
Sequences CopiedAfter(Database::Tables &tables, const HistoryKey &key, int64_t sequence) {
    Database::Cached query(tables, "SELECT replica, own, settings, copied FROM replication_history WHERE "
                                   "partner = ? AND identity = ?");
    query->BindText(1, key.partner).BindText(2, key.identity);
    Sequences copied;
    if (query->NextRow(ERR_UNID_NOT_FOUND) == NOERROR && SameExchange(*query, 0, key)) {
        copied = Sequences::Decode(query->Blob(3));
        copied.KeepAbove(sequence);
    }
    return copied;
}

// Writes the record of an exchange; the copies the other direction
// recorded in the row since the exchange began stay. The record is the
// replicating identity's own, kept in the file only as its list lets her.
STATUS WriteHistory(const Replica &to, const HistoryKey &key, History &history) {
    if (const STATUS status = folio::acl::CheckReplicationRecord(to.access); status != NOERROR)
        return status;
    return to.db->ChangeTables(true, [&](Database::Tables &tables) -> STATUS {
        if (const int rc = Exec(tables.Connection(), kHistorySchema); rc != SQLITE_OK)
            return SqlStatus(rc);
        if (const STATUS status = CurrentColumns(tables); status != NOERROR)
            return status;
        history.copied.Add(CopiedAfter(tables, key, history.sent));
        const std::string wrote = history.wrote.Encode(), copied = history.copied.Encode();
        Database::Cached write(tables, "INSERT OR REPLACE INTO replication_history (partner, identity, "
                                       "replica, own, settings, sent, held, behind, refused, rights, wrote, "
                                       "copied) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        write->BindText(1, key.partner).BindText(2, key.identity);
        write->BindBlob(3, key.replica, sizeof *key.replica).BindText(4, key.own);
        write->BindBlob(5, key.settings.data(), key.settings.size());
        write->Bind(6, history.sent).Bind(7, history.held);
        write->BindBlob(8, history.behind.data(), history.behind.size() * sizeof(NOTEID));
        write->BindBlob(9, history.refused.data(), history.refused.size() * sizeof(NOTEID));
        write->BindBlob(10, history.rights.data(), history.rights.size());
        write->BindBlob(11, wrote.data(), wrote.size());
        write->BindBlob(12, copied.data(), copied.size());
        return SqlStatus(write->Step());
    });
}

// Records, in the sending file's record of the other direction (key), the
// versions of the sending file this exchange copied into the partner (the
// partner's change numbers): that direction passes them over while they
// stay as copied. Nothing when the file keeps no such record that matches
// (its next exchange compares every note), or when the file's list does not
// let the identity keep her record there (that direction then compares
// those notes again: a refused record costs comparisons, never a note).
STATUS RecordCopies(const Replica &from, const HistoryKey &key, Sequences copies) {
    if (const STATUS status = folio::acl::CheckReplicationRecord(from.access); status != NOERROR)
        return status;
    return from.db->ChangeTables(true, [&](Database::Tables &tables) -> STATUS {
        if (!HasColumn(tables, kRightsColumn))
            return NOERROR;
        if (const STATUS status = CurrentColumns(tables); status != NOERROR)
            return status;
        int64_t sent = 0;
        {
            Database::Cached query(tables, "SELECT sent FROM replication_history WHERE partner = ? AND "
                                           "identity = ?");
            query->BindText(1, key.partner).BindText(2, key.identity);
            if (query->NextRow(ERR_UNID_NOT_FOUND) != NOERROR)
                return NOERROR;
            sent = query->Int(0);
        }
        copies.Add(CopiedAfter(tables, key, sent));
        const std::string copied = copies.Encode();
        Database::Cached write(tables, "UPDATE replication_history SET copied = ? WHERE partner = ? AND "
                                       "identity = ? AND replica = ? AND own = ? AND settings = ?");
        write->BindBlob(1, copied.data(), copied.size());
        write->BindText(2, key.partner).BindText(3, key.identity);
        write->BindBlob(4, key.replica, sizeof *key.replica).BindText(5, key.own);
        write->BindBlob(6, key.settings.data(), key.settings.size());
        return SqlStatus(write->Step());
    });
}

// The notes of `from` changed after history.sent or left behind (those
// refused for rights only when the rights changed since), and those holding
// the universal ID of a note of `to` changed after history.held, in note-ID
// order, but for the changes the exchanges between the two made themselves
// (history.wrote and history.copied) while they stay the notes' latest.
// False (compare every note) when a note of `to` changed since is gone from
// it or cannot be read: only a whole comparison settles it.
bool ChangedOnEither(const Replica &from, const Replica &to, History &history, bool rightsChanged,
                     std::vector<NOTEID> *ids) {
    std::vector<NoteChange> ours, theirs;
    if (ChangedAfter(*from.db, history.sent, &ours) != NOERROR ||
        ChangedAfter(*to.db, history.held, &theirs) != NOERROR)
        return false;
    ids->clear();
    for (const NoteChange &change : ours)
        if (!history.copied.Contains(change.sequence))
            ids->push_back(change.note);
    ids->insert(ids->end(), history.behind.begin(), history.behind.end());
    if (rightsChanged)
        ids->insert(ids->end(), history.refused.begin(), history.refused.end());
    for (const NoteChange &change : theirs) {
        if (history.wrote.Contains(change.sequence))
            continue;
        NoteRow row, mine;
        if (to.db->ReadNote(change.note, &row) != NOERROR)
            return false;
        const STATUS status = from.db->ReadNoteByUNID(UnidOf(row.oid), &mine);
        if (status == NOERROR)
            ids->push_back(mine.id);
        else if (status != ERR_UNID_NOT_FOUND)
            return false;
    }
    std::sort(ids->begin(), ids->end());
    ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
    return true;
}

// The notes an exchange compares, handed out in batches in note-ID order:
// the listed ones, or every note of the file, read a page at a time.
class Candidates {
public:
    static constexpr size_t kBatch = 256;

    Candidates(Database &db, const std::vector<NOTEID> *listed) : db_(db), listed_(listed) {}

    // The next batch (empty at the end).
    STATUS Next(std::vector<NOTEID> *batch) {
        batch->clear();
        if (listed_ != nullptr) {
            const size_t end = std::min(listed_->size(), at_ + kBatch);
            batch->assign(listed_->begin() + static_cast<std::ptrdiff_t>(at_),
                          listed_->begin() + static_cast<std::ptrdiff_t>(end));
            at_ = end;
            return NOERROR;
        }
        return db_.ReadTables([&](Database::Tables &tables) -> STATUS {
            Database::Cached page(tables, "SELECT id FROM notes WHERE id > ? ORDER BY id LIMIT ?");
            page->Bind(1, after_).Bind(2, static_cast<int64_t>(kBatch));
            STATUS s;
            while ((s = page->NextRow(ERR_UNID_NOT_FOUND)) == NOERROR)
                batch->push_back(static_cast<NOTEID>(page->Int(0)));
            if (!batch->empty())
                after_ = batch->back();
            return s == ERR_UNID_NOT_FOUND ? NOERROR : s;
        });
    }

private:
    Database &db_;
    const std::vector<NOTEID> *listed_;
    size_t at_ = 0;
    int64_t after_ = 0;
};

// ---- One direction ---------------------------------------------------------------

// The stored versions of a note (empty when it has none).
STATUS ReadVersions(Database &db, NOTEID id, std::string *versions) {
    versions->clear();
    return db.ReadTables([&](Database::Tables &tables) -> STATUS {
        Database::Cached query(tables, "SELECT versions FROM notes WHERE id = ?");
        query->Bind(1, id);
        const STATUS s = query->NextRow(ERR_NOTE_NOT_FOUND);
        if (s == NOERROR && !query->IsNull(0))
            versions->assign(query->Blob(0));
        return s;
    });
}

// A live version read whole for storing elsewhere, with its modification
// time and versions; ERR_REPL_NOT_NEWER when the note is no longer the
// version whose header (oid) and versions the exchange read.
STATUS ReadVersion(Database &db, const NoteRow &header, const std::string &versions, NoteImage *image) {
    NoteRow read;
    const STATUS status = ReadNoteImage(db, header.id, &read, image);
    if (status == NOERROR && std::memcmp(&read.oid, &header.oid, sizeof read.oid) != 0)
        return ERR_REPL_NOT_NEWER;
    image->modified = read.modified;
    image->versions = versions;
    return status;
}

// One direction of an exchange: compares the notes of `from` with what `to`
// holds of them and writes what travels.
class Sender {
public:
    Sender(const Replica &from, const Replica &to, Run *run, REPLFILESTATS *counts)
        : from_(from), to_(to), run_(run), counts_(counts), receiver_(to, run, counts), forms_(*to.db) {}

    STATUS Start(const std::string &identity) {
        // Each file's governor (its list's writer) beside the identity: what
        // `to`'s takes out of `from`, what `from`'s writes into `to`.
        folio::acl::AccessPtr toGovernor, fromGovernor;
        STATUS status = folio::acl::GovernorIn(*to_.db, from_.db, identity, &toGovernor);
        if (status == NOERROR)
            status = folio::acl::GovernorIn(*from_.db, to_.db, identity, &fromGovernor);
        if (status == NOERROR)
            status = sending_.Start(from_.access, toGovernor, *from_.db, to_.db);
        if (status == NOERROR)
            status = receiver_.Access().Start(to_.access, fromGovernor, to_.db);
        return status;
    }

    // Compares the candidates (lists first when they are to be the same).
    STATUS CompareAll(const std::vector<NOTEID> *listed) {
        for (int pass = sending_.ListsFirst() ? 0 : 1; pass < 2; ++pass) {
            Candidates candidates(*from_.db, listed);
            std::vector<NOTEID> batch;
            STATUS status;
            while ((status = candidates.Next(&batch)) == NOERROR && !batch.empty())
                for (const NOTEID id : batch)
                    if ((status = Compare(id, pass)) != NOERROR)
                        return status;
            if (status != NOERROR)
                return status;
        }
        return NOERROR;
    }

    // The notes compared that neither travelled nor were settled by their
    // versions: unreadable or failed (a later exchange compares them again)
    // and refused for rights (compared again once the rights change).
    std::vector<NOTEID> TakeBehind() { return Sorted(&behind_); }
    std::vector<NOTEID> TakeRefused() { return Sorted(&refused_); }
    Receiver &Written() { return receiver_; }

private:
    static std::vector<NOTEID> Sorted(std::vector<NOTEID> *ids) {
        std::sort(ids->begin(), ids->end());
        ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
        return std::move(*ids);
    }

    // A note that could not be read or written (or that the receiving file
    // refused): counted, the others travel.
    void Failed(NOTEID id, STATUS status) {
        ++counts_->Failed;
        run_->Error(status);
        (status == ERR_NOACCESS ? refused_ : behind_).push_back(id);
    }

    STATUS Compare(NOTEID id, int pass) {
        NoteRow row;
        STATUS status = from_.db->ReadNote(id, &row);
        if (status == ERR_NOTE_NOT_FOUND)
            return NOERROR; // gone since it was listed
        if (status != NOERROR) {
            Failed(id, status);
            return NOERROR;
        }
        const bool list = (row.noteClass & NOTE_CLASS_ACL) != 0;
        if (sending_.ListsFirst() && list != (pass == 0))
            return NOERROR;
        ++g_compared;
        const bool cutoff = Instant(to_.info.Cutoff) > 0 && !IsWildcard(to_.info.Cutoff);
        const int64_t cutoffAt = Instant(to_.info.Cutoff);
        const bool sendStubs = (from_.info.Flags & DBREPLICA_NO_SEND_DELETIONS) == 0;
        if ((cutoff && Instant(row.modified) < cutoffAt) || (row.deleted && !sendStubs))
            return NOERROR;
        std::string sentVersions, heldVersions;
        if ((status = ReadVersions(*from_.db, id, &sentVersions)) == ERR_NOTE_NOT_FOUND)
            return NOERROR;
        if (status != NOERROR)
            return status;
        const VersionHistory sentHistory = DecodeVersions(sentVersions);
        const Version sent = VersionOf(row.oid, sentHistory.tag);
        NoteRow heldRow;
        Place place;
        status = to_.db->ReadNoteByUNID(UnidOf(row.oid), &heldRow);
        if (status == NOERROR)
            place.held = &heldRow;
        else if (status != ERR_UNID_NOT_FOUND) {
            Failed(id, status);
            return NOERROR;
        }
        bool sends = false;
        if ((status = sending_.Sends(row, place.held, &sends)) != NOERROR)
            return status;
        if (!sends) {
            refused_.push_back(id); // it may travel when rights change
            return NOERROR;
        }
        Settled settled = Settled::Newer;
        VersionHistory heldHistory;
        if (place.held != nullptr) {
            if ((status = ReadVersions(*to_.db, place.held->id, &heldVersions)) != NOERROR)
                return status == ERR_NOTE_NOT_FOUND ? NOERROR : status; // changed meanwhile: next run
            heldHistory = DecodeVersions(heldVersions);
            place.version = VersionOf(place.held->oid, heldHistory.tag);
            settled = Settle(sent, sentHistory, place.version, heldHistory);
        }
        if (settled == Settled::Same || settled == Settled::Older)
            return NOERROR;
        // Both changed since they last met: a losing live document is kept.
        const bool documents = (row.noteClass & NOTE_CLASS_DOCUMENT) != 0;
        const bool keepHeld = settled == Settled::Wins && documents && !place.held->deleted;
        const bool keepSent = settled == Settled::Loses && documents && !row.deleted;
        if (settled == Settled::Loses && !keepSent)
            return NOERROR; // a losing deletion, or a losing version of a design note

        STATUS fatal = NOERROR;
        NoteImage image, heldImage;
        if (!row.deleted) {
            status = ReadVersion(*from_.db, row, sentVersions, &image);
            if (status == ERR_NOTE_DELETED || status == ERR_NOTE_NOT_FOUND || status == ERR_REPL_NOT_NEWER)
                return NOERROR; // changed since the header was read: the next run sends it
            if (status == NOERROR && cutoff && Instant(image.modified) < cutoffAt)
                return NOERROR;
        }
        if (status == NOERROR && (keepHeld || keepSent) && !place.held->deleted)
            status = ReadVersion(*to_.db, *place.held, heldVersions, &heldImage);
        // Changed here since the header was read: the next run compares again.
        if (status == ERR_NOTE_DELETED || status == ERR_NOTE_NOT_FOUND)
            status = ERR_REPL_NOT_NEWER;

        if (status == NOERROR && (keepHeld || keepSent) && !row.deleted && !place.held->deleted) {
            // Two live versions: merged where the winner's form asks and they
            // changed different items, else the loser is kept.
            const NoteImage &winner = keepHeld ? image : heldImage;
            const NoteImage &loser = keepHeld ? heldImage : image;
            NoteImage merged;
            if (forms_.AsksToMerge(winner) &&
                MergeVersions(winner, keepHeld ? sentHistory : heldHistory, loser,
                              keepHeld ? heldHistory : sentHistory, &merged))
                status = receiver_.Store(&merged, place, false, &fatal);
            // A winner the file would refuse leaves the held version alone.
            else if ((!keepHeld || (status = receiver_.Access().CheckNote(place.held, image)) == NOERROR) &&
                     (status = receiver_.KeepLoser(loser, keepHeld ? place.version : sent, &fatal)) ==
                         NOERROR &&
                     fatal == NOERROR && keepHeld)
                status = receiver_.Store(&image, place, true, &fatal);
        } else if (status == NOERROR && keepHeld) {
            // A deletion wins over a live version: the version is kept first.
            status = receiver_.Access().CheckStub(place.held, row.noteClass);
            if (status == NOERROR)
                status = receiver_.KeepLoser(heldImage, place.version, &fatal);
            if (status == NOERROR && fatal == NOERROR)
                status = receiver_.StoreStub(row, sentVersions, place, &fatal);
        } else if (status == NOERROR && keepSent) {
            status = receiver_.KeepLoser(image, sent, &fatal);
        } else if (status == NOERROR) {
            status = row.deleted ? receiver_.StoreStub(row, sentVersions, place, &fatal)
                                 : receiver_.Store(&image, place, true, &fatal);
        }
        if (fatal != NOERROR)
            return fatal;
        // Changed in the receiving file since its header was read: what it
        // holds now is kept, and the next run compares again.
        if (status == ERR_REPL_NOT_NEWER || status == ERR_UNID_IN_USE)
            return NOERROR;
        if (status == ERR_FILE_CORRUPT || status == ERR_NOACCESS) {
            Failed(id, status); // this note only: the others still travel
            return NOERROR;
        }
        return status;
    }

    const Replica &from_;
    const Replica &to_;
    Run *run_;
    REPLFILESTATS *counts_;
    Receiver receiver_;
    MergeForms forms_;
    folio::acl::Sending sending_; // what may be taken out of `from`
    std::vector<NOTEID> behind_, refused_;
};

// Writes into `to` every version of `from` that it does not hold and that
// does not lose to the one it holds, keeps losing document versions as
// conflict responses (or merges them where the form asks), and counts. Only
// the notes changed on either side since the last exchange, and those it
// left behind, are compared when `to` keeps a record of it that matches;
// else every note of `from`.
STATUS Send(const Replica &from, const Replica &to, Run *run, REPLFILESTATS *counts) {
    const std::string identity = folio::ProcessIdentity();
    // Where both sequences stand before anything is read: whatever changes
    // later is compared again by the next exchange.
    bool fromNew = false, toNew = false;
    History reached;
    STATUS status = EnsureChangeLog(*from.db, &fromNew);
    if (status == NOERROR)
        status = EnsureChangeLog(*to.db, &toNew);
    if (status == NOERROR)
        status = LastChange(*from.db, &reached.sent);
    if (status == NOERROR)
        status = LastChange(*to.db, &reached.held);
    if (status == NOERROR)
        status = folio::acl::ReplicationRightsStamp(*from.db, *to.db, &reached.rights);
    if (status != NOERROR)
        return status;
    const HistoryKey key = KeyOf(from, to, identity);
    History last;
    std::vector<NOTEID> changed;
    const bool sinceLast = !fromNew && !toNew && ReadHistory(*to.db, key, &last) &&
                           last.sent <= reached.sent && last.held <= reached.held &&
                           ChangedOnEither(from, to, last, last.rights != reached.rights, &changed);
    // Refused notes this exchange does not compare stay refused.
    std::vector<NOTEID> stillRefused;
    if (sinceLast)
        std::set_difference(last.refused.begin(), last.refused.end(), changed.begin(), changed.end(),
                            std::back_inserter(stillRefused));
    else
        std::vector<NOTEID>().swap(changed);

    Sender sender(from, to, run, counts);
    status = sender.Start(identity);
    if (status == NOERROR)
        status = sender.CompareAll(sinceLast ? &changed : nullptr);
    if (status != NOERROR)
        return status;
    // The delayed commits reach the disk with the log's checkpoint (a copy
    // running aside would make it answer busy and leave them to later).
    to.db->WaitForLogCopy();
    status = to.db->WithConnection([](sqlite3 *conn) {
        Statement checkpoint(conn, "PRAGMA wal_checkpoint(PASSIVE)");
        const int rc = checkpoint.Step();
        return rc == SQLITE_ROW || rc == SQLITE_DONE ? NOERROR : SqlStatus(rc);
    });
    // Recorded after the checkpoint: a record never names writes the file
    // could still lose. One that cannot be written, or that the file's list
    // does not let the identity keep there, costs a whole comparison.
    // The copies are recorded in the other direction's row after this
    // direction's: a record lost between the two costs comparisons only.
    if (status == NOERROR) {
        reached.behind = sender.TakeBehind();
        const std::vector<NOTEID> refused = sender.TakeRefused();
        std::set_union(refused.begin(), refused.end(), stillRefused.begin(), stillRefused.end(),
                       std::back_inserter(reached.refused));
        reached.wrote = sender.Written().TakeWritten();
        if (WriteHistory(to, key, reached) == NOERROR)
            RecordCopies(from, KeyOf(to, from, identity), sender.Written().TakeCopied());
    }
    return status;
}

// One direction of a pair, counted. A pair with a file the identity may not
// open is no business of its run: it shows in no count and no error.
void Exchange(const Replica &from, const Replica &to, Run *run, REPLFILESTATS *counts) {
    const std::string identity = folio::ProcessIdentity();
    if (!folio::acl::MayFind(from.db, identity, {}) || !folio::acl::MayFind(to.db, identity, {}))
        return;
    ++counts->TotalFiles;
    STATUS status = folio::acl::CheckReplicaPair(*from.db, *to.db);
    if (status == NOERROR)
        status = Send(from, to, run, counts);
    if (status == NOERROR) {
        ++counts->FilesCompleted;
        return;
    }
    ++counts->NumberErrors;
    run->Error(status);
    run->failure = status;
}

// Kilobytes of pages a replica's connection keeps in memory. A run reads
// each note it compares once or twice, scattered over the file, so a larger
// cache only fills with pages it will not read again and the run's memory
// would grow with the files, not with the notes compared. The connection is
// the run's own and closes with it.
constexpr int kReplicaCacheKB = 2048;

// Opens a database file and reads its replica information.
STATUS OpenReplica(const std::string &path, Replica *replica) {
    replica->path = path;
    STATUS status = Database::Open(path, &replica->db);
    if (status == NOERROR)
        status = replica->db->WithConnection([](sqlite3 *conn) {
            return SqlStatus(Exec(conn, ("PRAGMA cache_size = -" + std::to_string(kReplicaCacheKB)).c_str()));
        });
    if (status == NOERROR)
        status = ReadReplicaInfo(*replica->db, &replica->info);
    if (status == NOERROR)
        replica->access = std::make_shared<folio::acl::Access>(replica->db, folio::ProcessIdentity());
    if (status != NOERROR)
        replica->db.reset();
    return status;
}

STATUS Replicate(DWORD options, WORD fileCount, const char *fileList, Run *run) {
    // The data directory as the system names it.
    ResolvedPath data;
    STATUS status = ResolvePath("", &data);
    std::vector<std::string> files;
    if (status == NOERROR)
        status = ListFiles(data.absolute, FILE_TYPE_ANY | FILE_TYPE_RECURSE, &files);
    if (status != NOERROR)
        return status;

    // Every database of the data directory that opens, with its replica ID.
    std::vector<Replica> all;
    for (const std::string &file : files) {
        Replica replica;
        if (OpenReplica(file, &replica) == NOERROR)
            all.push_back(std::move(replica));
    }

    // The files taking part, by their index in `all`.
    std::vector<size_t> chosen;
    if (fileCount > 0) {
        std::vector<std::string> names;
        ParseFileList(fileList, fileCount, &names); // checked by the caller
        for (const std::string &name : names) {
            ResolvedPath resolved;
            status = ResolvePath(name.c_str(), &resolved);
            auto it = std::find_if(all.begin(), all.end(),
                                   [&](const Replica &r) { return r.path == resolved.absolute; });
            if (status == NOERROR && it == all.end())
                status = ERR_DB_NOT_FOUND;
            if (status != NOERROR) {
                run->Error(status);
                run->failure = status;
                continue;
            }
            chosen.push_back(static_cast<size_t>(it - all.begin()));
        }
    } else {
        for (size_t i = 0; i < all.size(); ++i) {
            const bool isTemplate =
                all[i].path.size() >= 4 && all[i].path.compare(all[i].path.size() - 4, 4, ".vtf") == 0;
            if (options & (isTemplate ? REPL_OPTION_TEMPLATES : REPL_OPTION_DATABASES))
                chosen.push_back(i);
        }
    }
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());

    // Each pair once: a partner that takes part itself pairs with the
    // earlier file only.
    for (size_t local : chosen) {
        if (!TakesPart(all[local], options))
            continue;
        for (size_t other = 0; other < all.size(); ++other) {
            if (other == local ||
                std::memcmp(&all[other].info.ID, &all[local].info.ID, sizeof(TIMEDATE)) != 0)
                continue;
            if (other < local && std::binary_search(chosen.begin(), chosen.end(), other))
                continue;
            if (!TakesPart(all[other], options))
                continue;
            if (options & REPL_OPTION_RECEIVE)
                Exchange(all[other], all[local], run, &run->stats.Received);
            if (options & REPL_OPTION_SEND)
                Exchange(all[local], all[other], run, &run->stats.Sent);
        }
    }
    return run->failure;
}

} // namespace

namespace folio::storage {

uint64_t ReplicationComparisons() {
    return g_compared.load();
}

void SetReplicationWriteHook(ReplicationWriteHook hook) {
    g_writeHook.store(hook);
}

} // namespace folio::storage

extern "C" {

FOLIO_API STATUS ReplicateWithServerExt(const char *port, const char *server, DWORD options, WORD fileCount,
                                        const char *fileList, const void *extendedOptions,
                                        REPLSERVSTATS *retStats) {
    (void)port;
    Run run;
    const STATUS status = Guarded([&]() -> STATUS {
        if (server != nullptr && server[0] != '\0' && !folio::IsThisMachine(server))
            return ERR_SERVER_UNREACHABLE;
        if (extendedOptions != nullptr || (options & (REPL_OPTION_RECEIVE | REPL_OPTION_SEND)) == 0 ||
            (fileCount > 0 && fileList == nullptr))
            return ERR_BAD_PARAMETER;
        std::vector<std::string> names;
        if (fileCount > 0 && !ParseFileList(fileList, fileCount, &names))
            return ERR_BAD_PARAMETER;
        return Replicate(options, fileCount, fileList, &run);
    });
    if (status != NOERROR && run.stats.LastError == 0)
        run.Error(status);
    if (retStats != nullptr)
        *retStats = run.stats;
    return status;
}

} // extern "C"
