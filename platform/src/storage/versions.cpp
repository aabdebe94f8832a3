// Versions of notes: their tags, ancestors and order (see versions.h).
#include "storage/versions.h"

#include <algorithm>
#include <cstring>

#include "security/crypto.h"
#include "storage/database.h"

namespace folio::storage {

namespace {

// Stored sizes are summed field by field rather than taken from sizeof(Version), so padding in the
// struct never reaches the bytes. With 4, 8 and 8 byte fields an entry takes 20, and a history of
// two ancestors 8 + 2 * 20 = 48.
constexpr size_t kTagBytes = sizeof(uint64_t);
constexpr size_t kEntryBytes = sizeof(DWORD) + sizeof(TIMEDATE) + sizeof(uint64_t);

} // namespace

Version VersionOf(const ORIGINATORID &oid, uint64_t tag) {
    Version version;
    version.sequence = oid.Sequence;
    version.time = oid.SequenceTime;
    version.tag = tag;
    return version;
}

std::string EncodeVersions(const VersionHistory &history) {
    std::string bytes(kTagBytes + kEntryBytes * history.ancestors.size(), '\0');
    char *at = &bytes[0];
    std::memcpy(at, &history.tag, kTagBytes);
    at += kTagBytes;
    for (const Version &version : history.ancestors) {
        std::memcpy(at, &version.sequence, sizeof version.sequence);
        std::memcpy(at + sizeof(DWORD), &version.time, sizeof version.time);
        std::memcpy(at + sizeof(DWORD) + sizeof(TIMEDATE), &version.tag, sizeof version.tag);
        at += kEntryBytes;
    }
    return bytes;
}

VersionHistory DecodeVersions(std::string_view bytes) {
    VersionHistory history;
    // The length is tested first because the subtraction is unsigned and would wrap for fewer than
    // 8 bytes. 48 bytes pass (40 % 20 is 0), 50 do not.
    if (bytes.size() < kTagBytes || (bytes.size() - kTagBytes) % kEntryBytes != 0)
        return history;
    std::memcpy(&history.tag, bytes.data(), kTagBytes);
    // Entries past the limit are ignored; as the newest are stored first, those are the oldest.
    const size_t count = std::min((bytes.size() - kTagBytes) / kEntryBytes, kVersionHistoryLimit);
    history.ancestors.resize(count);
    const char *at = bytes.data() + kTagBytes;
    for (Version &version : history.ancestors) {
        std::memcpy(&version.sequence, at, sizeof version.sequence);
        std::memcpy(&version.time, at + sizeof(DWORD), sizeof version.time);
        std::memcpy(&version.tag, at + sizeof(DWORD) + sizeof(TIMEDATE), sizeof version.tag);
        at += kEntryBytes;
    }
    return history;
}

int CompareVersions(const Version &a, const Version &b) {
    if (a.sequence != b.sequence)
        return a.sequence < b.sequence ? -1 : 1;
    const int64_t at = Instant(a.time), bt = Instant(b.time);
    if (at != bt)
        return at < bt ? -1 : 1;
    if (a.tag != b.tag)
        return a.tag < b.tag ? -1 : 1;
    return 0;
}

bool SameVersion(const Version &a, const Version &b) {
    // An unknown tag makes this looser than CompareVersions and not transitive: tag 0 matches both
    // 5 and 7, which differ from each other, while CompareVersions still orders 0 below 5.
    return a.sequence == b.sequence && Instant(a.time) == Instant(b.time) &&
           (a.tag == b.tag || a.tag == 0 || b.tag == 0);
}

bool HasAncestor(const VersionHistory &history, const Version &version) {
    return std::any_of(history.ancestors.begin(), history.ancestors.end(),
                       [&](const Version &ancestor) { return SameVersion(ancestor, version); });
}

uint64_t NewVersionTag() {
    std::string bytes;
    uint64_t tag = 0;
    if (security::RandomBytes(kTagBytes, &bytes) == NOERROR)
        std::memcpy(&tag, bytes.data(), kTagBytes);
    // Zero would read as unknown and match every tag in SameVersion, so 1 takes its place, also
    // when RandomBytes fails.
    return tag != 0 ? tag : 1;
}

VersionHistory Succeed(const Version &previous, const VersionHistory &before) {
    VersionHistory history;
    history.tag = NewVersionTag();
    history.ancestors.reserve(std::min(before.ancestors.size() + 1, kVersionHistoryLimit));
    history.ancestors.push_back(previous);
    // Copying in order after `previous` keeps the list newest first without a sort. From a full
    // history of 64, the first 63 are taken and the last is dropped.
    for (const Version &ancestor : before.ancestors) {
        if (history.ancestors.size() == kVersionHistoryLimit)
            break;
        history.ancestors.push_back(ancestor);
    }
    return history;
}

void AddAncestors(VersionHistory *history, const std::vector<Version> &versions) {
    // Each version is checked against the growing list, so one given twice is added once.
    for (const Version &version : versions)
        if (!HasAncestor(*history, version))
            history->ancestors.push_back(version);
    // Sorting must come before the cut, or resize could drop newer versions than it keeps.
    std::stable_sort(history->ancestors.begin(), history->ancestors.end(),
                     [](const Version &a, const Version &b) { return CompareVersions(a, b) > 0; });
    if (history->ancestors.size() > kVersionHistoryLimit)
        history->ancestors.resize(kVersionHistoryLimit);
}

} // namespace folio::storage
