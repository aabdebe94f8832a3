// Replication with this machine's own server: every database taking part is
// replicated with the other databases of the data directory (and its
// subdirectories) that share its replica ID.
//
// Each direction of a pair reads the headers of every note of both files
// (live notes and stubs), matches them by universal ID and settles each
// version against the one the receiving file holds (reconcile.h): a newer
// one, or the winner of two made since the files last met, is written there
// and a losing document version is kept as a conflict response, through
// the engine's own store functions, one note per transaction with delay
// commit; a checkpoint makes the file durable when its exchange is done. A
// run stopped half way leaves whole notes only, and the next run compares
// everything again, so it completes the exchange without a note twice (the
// universal ID is unique in a file) or one lost. Each write checks again
// that the receiving file still holds the version the exchange settled
// against, so a note changed there meanwhile is never overwritten; a losing
// version is kept before the winner replaces it.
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
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "acl/enforce.h"
#include "core/statustext.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "names/identity.h"
#include "storage/api.h"
#include "storage/copy.h"
#include "storage/directory.h"
#include "storage/reconcile.h"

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

struct UnidHash {
    size_t operator()(const UNIVERSALNOTEID &unid) const {
        uint64_t words[2];
        std::memcpy(words, &unid, sizeof words);
        return std::hash<uint64_t>()(words[0] ^ (words[1] * 0x9E3779B97F4A7C15ull));
    }
};
struct UnidEqual {
    bool operator()(const UNIVERSALNOTEID &a, const UNIVERSALNOTEID &b) const {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
};

// The headers of every note of the file, stubs included, in note-ID order.
// A header that cannot be read is counted in *unreadable and left out.
STATUS ReadHeaders(Database &db, std::vector<NoteRow> *rows, DWORD *unreadable, STATUS *lastError) {
    std::vector<Database::ChangedNote> notes;
    STATUS status = db.ChangedNotes(NOTE_CLASS_ALL, -1, &notes);
    if (status != NOERROR)
        return status;
    rows->clear();
    rows->reserve(notes.size());
    for (const Database::ChangedNote &note : notes) {
        NoteRow row;
        status = db.ReadNote(note.id, &row);
        if (status == ERR_NOTE_NOT_FOUND)
            continue; // gone since it was listed
        if (status != NOERROR) {
            ++*unreadable;
            *lastError = status;
            continue;
        }
        rows->push_back(row);
    }
    return NOERROR;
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

    // Stores a live version in place of what place names. The status of the
    // store; *fatal is set when the exchange cannot go on.
    STATUS Store(NoteImage *image, const Place &place, STATUS *fatal) {
        STATUS status = receiving_.CheckNote(place.held, *image);
        if (status == NOERROR) {
            image->received = true;
            image->id = place.held != nullptr ? place.held->id : 0;
            image->checkReplaced = place.held != nullptr;
            image->replaced = place.version;
            StoreResult result;
            status = to_.db->StoreNote(image, true, &result);
        }
        if (status == NOERROR) {
            ++counts_->Successful;
            if (place.held == nullptr)
                ++counts_->NotesAdded;
            else
                ++counts_->NotesUpdated;
            *fatal = receiving_.Written(image->noteClass);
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
        }
        return status;
    }

    // Keeps a losing document version as a conflict response to its winner.
    // A file that holds the response already (made here or received, changed
    // or deleted since) keeps what it holds.
    STATUS KeepLoser(const NoteImage &loser, const Version &version, STATUS *fatal) {
        NoteImage response = ConflictResponse(loser, version, UnidOf(loser.oid));
        const STATUS status = Store(&response, Place(), fatal);
        return status == ERR_UNID_IN_USE ? STATUS(NOERROR) : status;
    }

private:
    const Replica &to_;
    Run *run_;
    REPLFILESTATS *counts_;
    folio::acl::Receiving receiving_;
};

// The stored versions of a note (empty when it has none).
const std::string &VersionsIn(const std::unordered_map<NOTEID, std::string> &all, NOTEID id) {
    static const std::string none;
    const auto found = all.find(id);
    return found == all.end() ? none : found->second;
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

// Writes into `to` every version of `from` that it does not hold and that
// does not lose to the one it holds, keeps losing document versions as
// conflict responses (or merges them where the form asks), and counts.
STATUS Send(const Replica &from, const Replica &to, Run *run, REPLFILESTATS *counts) {
    std::vector<NoteRow> source, target;
    std::unordered_map<NOTEID, std::string> sourceVersions, targetVersions;
    STATUS lastBad = NOERROR;
    STATUS status = ReadHeaders(*from.db, &source, &counts->Failed, &lastBad);
    if (status == NOERROR)
        status = ReadHeaders(*to.db, &target, &counts->Failed, &lastBad);
    if (lastBad != NOERROR)
        run->Error(lastBad);
    if (status == NOERROR)
        status = from.db->NoteVersions(&sourceVersions);
    if (status == NOERROR)
        status = to.db->NoteVersions(&targetVersions);
    // Each file's governor (its list's writer) beside the identity: what
    // `to`'s takes out of `from`, what `from`'s writes into `to`.
    folio::acl::AccessPtr toGovernor, fromGovernor;
    const std::string identity = folio::ProcessIdentity();
    if (status == NOERROR)
        status = folio::acl::GovernorIn(*to.db, from.db, identity, &toGovernor);
    if (status == NOERROR)
        status = folio::acl::GovernorIn(*from.db, to.db, identity, &fromGovernor);
    folio::acl::Sending sending; // what may be taken out of `from`
    if (status == NOERROR)
        status = sending.Start(from.access, toGovernor, *from.db, to.db);
    Receiver receiver(to, run, counts);
    if (status == NOERROR)
        status = receiver.Access().Start(to.access, fromGovernor, to.db);
    if (status != NOERROR)
        return status;
    MergeForms forms(*to.db);

    std::unordered_map<UNIVERSALNOTEID, const NoteRow *, UnidHash, UnidEqual> held;
    held.reserve(target.size());
    for (const NoteRow &row : target)
        held.emplace(UnidOf(row.oid), &row);

    const bool cutoff = Instant(to.info.Cutoff) > 0 && !IsWildcard(to.info.Cutoff);
    const int64_t cutoffAt = Instant(to.info.Cutoff);
    const bool sendStubs = (from.info.Flags & DBREPLICA_NO_SEND_DELETIONS) == 0;
    // Lists that are to be the same on both files go first.
    if (sending.ListsFirst())
        std::stable_partition(source.begin(), source.end(),
                              [](const NoteRow &row) { return (row.noteClass & NOTE_CLASS_ACL) != 0; });

    for (const NoteRow &row : source) {
        if ((cutoff && Instant(row.modified) < cutoffAt) || (row.deleted && !sendStubs))
            continue;
        const std::string &sentVersions = VersionsIn(sourceVersions, row.id);
        const VersionHistory sentHistory = DecodeVersions(sentVersions);
        const Version sent = VersionOf(row.oid, sentHistory.tag);
        const auto found = held.find(UnidOf(row.oid));
        Place place;
        place.held = found == held.end() ? nullptr : found->second;
        bool sends = false;
        if ((status = sending.Sends(row, place.held, &sends)) != NOERROR)
            return status;
        if (!sends)
            continue;
        Settled settled = Settled::Newer;
        VersionHistory heldHistory;
        if (place.held != nullptr) {
            heldHistory = DecodeVersions(VersionsIn(targetVersions, place.held->id));
            place.version = VersionOf(place.held->oid, heldHistory.tag);
            settled = Settle(sent, sentHistory, place.version, heldHistory);
        }
        if (settled == Settled::Same || settled == Settled::Older)
            continue;
        // Both changed since they last met: a losing live document is kept.
        const bool documents = (row.noteClass & NOTE_CLASS_DOCUMENT) != 0;
        const bool keepHeld = settled == Settled::Wins && documents && !place.held->deleted;
        const bool keepSent = settled == Settled::Loses && documents && !row.deleted;
        if (settled == Settled::Loses && !keepSent)
            continue; // a losing deletion, or a losing version of a design note

        STATUS fatal = NOERROR;
        NoteImage image, heldImage;
        if (!row.deleted) {
            status = ReadVersion(*from.db, row, sentVersions, &image);
            if (status == ERR_NOTE_DELETED || status == ERR_NOTE_NOT_FOUND || status == ERR_REPL_NOT_NEWER)
                continue; // changed since the headers were read: the next run sends it
            if (status == NOERROR && cutoff && Instant(image.modified) < cutoffAt)
                continue;
        }
        if (status == NOERROR && (keepHeld || keepSent) && !place.held->deleted)
            status = ReadVersion(*to.db, *place.held, VersionsIn(targetVersions, place.held->id), &heldImage);
        // Changed here since the headers were read: the next run compares again.
        if (status == ERR_NOTE_DELETED || status == ERR_NOTE_NOT_FOUND)
            status = ERR_REPL_NOT_NEWER;

        if (status == NOERROR && (keepHeld || keepSent) && !row.deleted && !place.held->deleted) {
            // Two live versions: merged where the winner's form asks and they
            // changed different items, else the loser is kept.
            const NoteImage &winner = keepHeld ? image : heldImage;
            const NoteImage &loser = keepHeld ? heldImage : image;
            NoteImage merged;
            if (forms.AsksToMerge(winner) &&
                MergeVersions(winner, keepHeld ? sentHistory : heldHistory, loser,
                              keepHeld ? heldHistory : sentHistory, &merged))
                status = receiver.Store(&merged, place, &fatal);
            // A winner the file would refuse leaves the held version alone.
            else if ((!keepHeld || (status = receiver.Access().CheckNote(place.held, image)) == NOERROR) &&
                     (status = receiver.KeepLoser(loser, keepHeld ? place.version : sent, &fatal)) ==
                         NOERROR &&
                     fatal == NOERROR && keepHeld)
                status = receiver.Store(&image, place, &fatal);
        } else if (status == NOERROR && keepHeld) {
            // A deletion wins over a live version: the version is kept first.
            status = receiver.Access().CheckStub(place.held, row.noteClass);
            if (status == NOERROR)
                status = receiver.KeepLoser(heldImage, place.version, &fatal);
            if (status == NOERROR && fatal == NOERROR)
                status = receiver.StoreStub(row, sentVersions, place, &fatal);
        } else if (status == NOERROR && keepSent) {
            status = receiver.KeepLoser(image, sent, &fatal);
        } else if (status == NOERROR) {
            status = row.deleted ? receiver.StoreStub(row, sentVersions, place, &fatal)
                                 : receiver.Store(&image, place, &fatal);
        }
        if (fatal != NOERROR)
            return fatal;
        // Changed in the receiving file since its headers were read: what
        // it holds now is kept, and the next run compares again.
        if (status == ERR_REPL_NOT_NEWER || status == ERR_UNID_IN_USE)
            status = NOERROR;
        else if (status == ERR_FILE_CORRUPT || status == ERR_NOACCESS) {
            ++counts->Failed; // this note only: the others still travel
            run->Error(status);
            status = NOERROR;
        }
        if (status != NOERROR)
            return status;
    }
    // The delayed commits reach the disk with the log's checkpoint (a copy
    // running aside would make it answer busy and leave them to later).
    to.db->WaitForLogCopy();
    return to.db->WithConnection([](sqlite3 *conn) {
        Statement checkpoint(conn, "PRAGMA wal_checkpoint(PASSIVE)");
        const int rc = checkpoint.Step();
        return rc == SQLITE_ROW || rc == SQLITE_DONE ? NOERROR : SqlStatus(rc);
    });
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

// Opens a database file and reads its replica information.
STATUS OpenReplica(const std::string &path, Replica *replica) {
    replica->path = path;
    STATUS status = Database::Open(path, &replica->db);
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
