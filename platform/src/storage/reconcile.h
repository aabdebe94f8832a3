// How a file receiving a version of a note from a replica settles it against
// the version it holds, so that replicas that have exchanged in both
// directions hold the same notes whatever the order of their exchanges.
//
// A version that descends from the one held replaces it; one the held
// version descends from is passed over. Two versions of which neither
// descends from the other were both made since the replicas last met: the
// greater by CompareVersions wins in every file. For documents the loser is
// not dropped: a live losing version is kept as a replication-conflict
// response to the winner (the loser's items, "$Conflict" and a "$REF" naming
// the winner), made the same way in every file, with a universal ID and a
// version computed from the losing version, so that two files making it hold
// one and the same note. When the winner's form carries "$ConflictAction" and
// the two versions changed different items, they are merged into one new
// version instead, also computed alike in every file.
#ifndef FOLIO_STORAGE_RECONCILE_H
#define FOLIO_STORAGE_RECONCILE_H

#include <map>
#include <string>

#include "folio/global.h"
#include "storage/database.h"
#include "storage/versions.h"

namespace folio::storage {

// The outcome for a received version against the held one.
enum class Settled {
    Same,     // the file holds this version: nothing to do
    Older,    // the held version descends from it: nothing to do
    Newer,    // it descends from the held version: it replaces it
    Wins,     // concurrent, and it is the greater: it replaces the held one
    Loses,    // concurrent, and the held version is the greater
};
Settled Settle(const Version &received, const VersionHistory &receivedHistory, const Version &held,
               const VersionHistory &heldHistory);

// The replication-conflict response keeping the losing version of a
// document (an image read with ReadNoteImage, its modification time set)
// whose winner has the universal ID `winner`: a new note (id 0), stored as a
// received one.
NoteImage ConflictResponse(const NoteImage &loser, const Version &loserVersion, const UNIVERSALNOTEID &winner);

// The merge of two concurrent versions of a document, when they changed
// different items since they parted: the winner's items with the ones only
// the loser changed (or added) taken from the loser, and the ones only the
// loser removed left out. False when they cannot be merged: they name no
// version in common, both changed an item (or the stamps cannot tell which
// did), or either holds an object item (an attachment's bytes live in one
// file only).
bool MergeVersions(const NoteImage &winner, const VersionHistory &winnerHistory, const NoteImage &loser,
                   const VersionHistory &loserHistory, NoteImage *merged);

// Whether a document's form asks for replication conflicts to be merged:
// the form of the receiving file that the document's "Form" item names (by
// name or alias), else the file's default form, carries "$ConflictAction".
// Forms are read once per exchange.
class MergeForms {
public:
    explicit MergeForms(Database &db) : db_(db) {}
    bool AsksToMerge(const NoteImage &document);

private:
    Database &db_;
    bool loaded_ = false;
    std::map<std::string, bool> byName_; // names and aliases, upper-cased
    bool defaultMerges_ = false;
    void Load();
};

} // namespace folio::storage

#endif
