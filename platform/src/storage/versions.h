// What the engine keeps of a note's versions besides its originator ID, so
// that replicas can tell a newer version from a concurrent one.
//
// A version is named by its originator ID's sequence number and sequence
// time and by a tag: eight random bytes given to every version a file makes.
// Two replicas that change a note in the same hundredth of a second make two
// versions with the same sequence number and time; the tag tells them apart
// and orders them, the same way in every file. Each note also keeps the
// versions it replaced (its ancestors, newest first, at most
// kVersionHistoryLimit): a version replaces another without a conflict only
// when it descends from it.
//
// Stored in the notes table's column "versions": the tag (8 bytes), then per
// ancestor its sequence number (4), sequence time (8) and tag (8). A note
// stored before tags were kept has none (tag 0, no ancestors); a version of
// unknown tag is the same as any version of its sequence number and time.
#ifndef FOLIO_STORAGE_VERSIONS_H
#define FOLIO_STORAGE_VERSIONS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "folio/global.h"
#include "folio/vdb.h"

namespace folio::storage {

struct Version {
    DWORD sequence = 0;
    TIMEDATE time{};
    uint64_t tag = 0; // 0: not known
};

// Versions of one note: the tag of the current one and its ancestors.
struct VersionHistory {
    uint64_t tag = 0;
    std::vector<Version> ancestors; // newest first
};

// Past this many ancestors the oldest are dropped: a replica still holding
// one of those then meets the note as a concurrent version (a conflict kept,
// nothing lost).
constexpr size_t kVersionHistoryLimit = 64;

Version VersionOf(const ORIGINATORID &oid, uint64_t tag);
std::string EncodeVersions(const VersionHistory &history);
// Bytes that are not whole entries leave the history empty.
VersionHistory DecodeVersions(std::string_view bytes);

// The order every replica computes alike: the higher sequence number, then
// the later sequence time, then the higher tag. Negative, 0 or positive.
int CompareVersions(const Version &a, const Version &b);
// The same sequence number and time, and the same tag unless one is unknown.
bool SameVersion(const Version &a, const Version &b);
// Whether the history names the version among its ancestors.
bool HasAncestor(const VersionHistory &history, const Version &version);

// A fresh tag (never 0).
uint64_t NewVersionTag();
// The history of a version made over `previous`, whose history is `before`:
// a fresh tag, `previous` first among the ancestors.
VersionHistory Succeed(const Version &previous, const VersionHistory &before);
// Adds the versions to the ancestors (the ones not named yet), keeping them
// newest first by CompareVersions and at most kVersionHistoryLimit.
void AddAncestors(VersionHistory *history, const std::vector<Version> &versions);

} // namespace folio::storage

#endif
