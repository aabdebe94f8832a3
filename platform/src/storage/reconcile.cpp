// Settling received versions against held ones (see reconcile.h).
#include "storage/reconcile.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "collection/design.h"
#include "security/crypto.h"
#include "storage/note.h"
#include "storage/values.h"

namespace folio::storage {

namespace {

constexpr char kConflictItem[] = "$Conflict";
constexpr char kConflictActionItem[] = "$ConflictAction";
constexpr char kParentItem[] = "$REF";
constexpr char kFormItem[] = "Form";

// Copies the value's bytes as they lie in memory. Where they feed a digest, T must have no
// padding, since padding bytes could differ between equal values and change the result.
template <typename T> void AppendBytes(std::string *out, const T &value) {
    out->append(reinterpret_cast<const char *>(&value), sizeof value);
}

// Appends the fields one by one, so padding inside Version never reaches a seed. The order of the
// fields is part of what gets digested: changing it changes every identity and tag derived here.
void AppendVersion(std::string *out, const Version &version) {
    AppendBytes(out, version.sequence);
    AppendBytes(out, version.time);
    AppendBytes(out, version.tag);
}

// The first eight bytes of the digest at offset.
uint64_t DigestWord(const std::string &digest, size_t offset) {
    uint64_t word = 0;
    // Copied because the digest's bytes need not be aligned for a 64-bit read. The caller keeps
    // offset plus eight within the digest; the offsets used are 0 and 8.
    std::memcpy(&word, digest.data() + offset, sizeof word);
    return word;
}

ItemImage MakeItem(const char *name, WORD flags, WORD type, std::string data, const TIMEDATE &stamp) {
    ItemImage item;
    item.name = name;
    item.flags = flags;
    item.type = type;
    item.data = std::move(data);
    item.modified = stamp;
    return item;
}

// Lays out a list of one entry: a WORD count of 1, then the parent's ID. ParentOf reads the same
// layout, so the two change together.
std::string ParentValue(const UNIVERSALNOTEID &parent) {
    std::string value;
    const WORD count = 1;
    AppendBytes(&value, count);
    AppendBytes(&value, parent);
    return value;
}

// The parent a "$REF" value (without its type word) names.
bool ParentOf(const ItemImage &item, UNIVERSALNOTEID *parent) {
    // The size is checked before anything is copied, and *parent is left alone on false. A list of
    // several entries is accepted, and its first one is the parent.
    const std::string_view value = item.Value();
    WORD count = 0;
    if (item.type != DATATYPE_NOTEREF_LIST || value.size() < sizeof count + sizeof *parent)
        return false;
    std::memcpy(&count, value.data(), sizeof count);
    if (count == 0)
        return false;
    std::memcpy(parent, value.data() + sizeof count, sizeof *parent);
    return true;
}

// The items of a note of one name, in order, with their stamps.
struct ItemGroup {
    std::string name;
    // These point into the grouped NoteImage, which must outlive the group and keep its item
    // vector unchanged.
    std::vector<const ItemImage *> items;
};

// Groups stand in the order their names first appear: items X, Y, X give X with two items, then Y
// with one.
std::vector<ItemGroup> GroupItems(const NoteImage &note) {
    std::vector<ItemGroup> groups;
    for (const ItemImage &item : note.items) {
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const ItemGroup &group) { return SameItemName(group.name, item.name); });
        if (it == groups.end()) {
            groups.push_back(ItemGroup{item.name, {}});
            // push_back may move the vector's storage, so the old iterator cannot be used and is
            // taken anew.
            it = groups.end() - 1;
        }
        it->items.push_back(&item);
    }
    return groups;
}

// The result points into groups and holds only while that vector is unchanged; null when no group
// has the name.
const ItemGroup *FindGroup(const std::vector<ItemGroup> &groups, const std::string &name) {
    for (const ItemGroup &group : groups)
        if (SameItemName(group.name, name))
            return &group;
    return nullptr;
}

// Compares the items pairwise in order, leaving out their stamps, so the same edit made on both
// sides does not count as a collision.
bool SameValues(const ItemGroup &a, const ItemGroup &b) {
    if (a.items.size() != b.items.size())
        return false;
    for (size_t i = 0; i < a.items.size(); ++i)
        if (a.items[i]->flags != b.items[i]->flags || a.items[i]->type != b.items[i]->type ||
            a.items[i]->Value() != b.items[i]->Value())
            return false;
    return true;
}

// Whether one side's items changed since the two sides parted. An item is
// stamped with the time of the version that changed it: an item one of
// whose stamps is the time of a version this side made since they parted,
// or of no version both know, was changed here. Times are only compared
// for equality, so clocks that differ between replicas tell nothing wrong;
// a time both a shared and an own version carry counts as a change.
class ChangedSince {
public:
    // Sorts the times of this side's current version and its ancestors into those the other side
    // knows and those it does not. With versions at t1 and t2, of which the other side knows only
    // t1, an item stamped t1 is unchanged, while one stamped t2, or with a time in neither set,
    // counts as changed.
    ChangedSince(const Version &side, const VersionHistory &history, const Version &other,
                 const VersionHistory &otherHistory) {
        const auto shared = [&](const Version &version) {
            // The other side's current version is tested apart because a history lists only its
            // ancestors.
            return SameVersion(version, other) || HasAncestor(otherHistory, version);
        };
        (shared(side) ? shared_ : own_).insert(Instant(side.time));
        for (const Version &version : history.ancestors)
            (shared(version) ? shared_ : own_).insert(Instant(version.time));
    }
    bool operator()(const ItemGroup &group) const {
        return std::any_of(group.items.begin(), group.items.end(), [&](const ItemImage *item) {
            const int64_t at = Instant(item->modified);
            return own_.count(at) != 0 || shared_.count(at) == 0;
        });
    }

private:
    // One time can be in both sets; the call operator then lets own_ decide.
    std::set<int64_t> own_, shared_;
};

// Changes only ASCII letters, whatever the locale. Load and AsksToMerge must both build their keys
// with it, or names would not meet.
std::string Upper(std::string_view name) {
    std::string upper(name);
    for (char &c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// The text of the note's first item of the name ("" when it has none).
std::string FirstText(const NoteImage &note, std::string_view name) {
    for (const ItemImage &item : note.items) {
        if (!SameItemName(item.name, name))
            continue;
        // TextEntries is given the value with its type word in front, which the item keeps as a
        // separate field.
        std::string value;
        AppendBytes(&value, item.type);
        value.append(item.Value());
        const std::vector<std::string> texts = TextEntries(value);
        // The first item of the name decides, even when it holds no text; later ones are not
        // tried.
        return texts.empty() ? std::string() : texts[0];
    }
    return std::string();
}

} // namespace

// Descent is asked before any ordering: a received version found in the held history is Older even
// if its time is later. Only when neither side descends from the other is it a conflict, which
// CompareVersions decides.
Settled Settle(const Version &received, const VersionHistory &receivedHistory, const Version &held,
               const VersionHistory &heldHistory) {
    if (SameVersion(received, held))
        return Settled::Same;
    if (HasAncestor(heldHistory, received))
        return Settled::Older;
    if (HasAncestor(receivedHistory, held))
        return Settled::Newer;
    return CompareVersions(received, held) > 0 ? Settled::Wins : Settled::Loses;
}

// Builds a response to the winner that carries the loser's content. Everything in it comes from
// the arguments, with no clock or random value, so that files settling the same conflict
// separately arrive at one note instead of duplicates.
NoteImage ConflictResponse(const NoteImage &loser, const Version &loserVersion, const UNIVERSALNOTEID &winner) {
    // Every file derives the same note from the same losing version.
    std::string seed = "conflict";
    AppendBytes(&seed, winner);
    AppendVersion(&seed, loserVersion);
    const std::string digest = security::Sha256(seed);

    NoteImage response;
    response.received = true;
    response.modified = loser.modified;
    std::memcpy(&response.oid.File, digest.data(), sizeof response.oid.File);
    response.oid.Note = loserVersion.time;
    response.oid.Sequence = loserVersion.sequence;
    response.oid.SequenceTime = loserVersion.time;
    response.noteClass = loser.noteClass;
    response.flags = loser.flags;
    response.privileges = loser.privileges;
    response.hasParent = true;
    response.parentUnid = winner;
    response.objects = loser.objects;
    VersionHistory versions;
    // Takes a different part of the digest than the one at the front that makes the note's
    // identity. Zero is replaced by 1, so the tag is never zero.
    versions.tag = DigestWord(digest, 8) != 0 ? DigestWord(digest, 8) : 1;
    response.versions = EncodeVersions(versions);
    // The loser may itself be a response or an earlier conflict. Dropping its own two items leaves
    // one of each, with the parent reference naming the winner.
    for (const ItemImage &item : loser.items)
        if (!SameItemName(item.name, kConflictItem) && !SameItemName(item.name, kParentItem))
            response.items.push_back(item);
    // Stamped with the same time as the response's SequenceTime, so the item's stamp matches a
    // version of the note.
    response.items.push_back(MakeItem(kConflictItem, ITEM_SUMMARY, DATATYPE_TEXT, "", loserVersion.time));
    response.items.push_back(
        MakeItem(kParentItem, ITEM_SUMMARY, DATATYPE_NOTEREF_LIST, ParentValue(winner), loserVersion.time));
    return response;
}

// Takes each item name whole from one side, or returns false when that cannot be decided. *merged
// is untouched on false, and must be neither winner nor loser, since the chosen groups point into
// both until they are copied.
bool MergeVersions(const NoteImage &winner, const VersionHistory &winnerHistory, const NoteImage &loser,
                   const VersionHistory &loserHistory, NoteImage *merged) {
    // The merged note is given no objects, so a note with an item of object type is refused
    // instead of losing what the item refers to.
    const auto holdsObject = [](const NoteImage &note) {
        return std::any_of(note.items.begin(), note.items.end(),
                           [](const ItemImage &item) { return item.type == DATATYPE_OBJECT; });
    };
    if (holdsObject(winner) || holdsObject(loser))
        return false;
    // They must descend from a version both know.
    if (std::none_of(winnerHistory.ancestors.begin(), winnerHistory.ancestors.end(),
                     [&](const Version &version) { return HasAncestor(loserHistory, version); }))
        return false;
    const Version winnerVersion = VersionOf(winner.oid, winnerHistory.tag);
    const Version loserVersion = VersionOf(loser.oid, loserHistory.tag);
    const ChangedSince winnerChanged(winnerVersion, winnerHistory, loserVersion, loserHistory);
    const ChangedSince loserChanged(loserVersion, loserHistory, winnerVersion, winnerHistory);

    const std::vector<ItemGroup> mine = GroupItems(winner), theirs = GroupItems(loser);
    std::vector<const ItemGroup *> taken;
    for (const ItemGroup &group : mine) {
        const ItemGroup *other = FindGroup(theirs, group.name);
        // Who changed it takes no part in whether two versions collide.
        if (SameItemName(group.name, kUpdatedByItem) || (other != nullptr && SameValues(group, *other))) {
            taken.push_back(&group);
            continue;
        }
        const bool changedHere = winnerChanged(group);
        const bool changedThere = other != nullptr ? loserChanged(*other) : false;
        if (other == nullptr) {
            // Removed by the loser unless the winner made or changed it since.
            if (changedHere)
                taken.push_back(&group);
            continue;
        }
        if (changedHere == changedThere)
            return false; // both changed it (or the stamps cannot tell who did)
        // Exactly one side changed the name, so all its items come from that side; values of one
        // name are never mixed.
        taken.push_back(changedHere ? &group : other);
    }
    // The first loop walked the winner's names only, so names that just the loser holds are
    // settled here.
    for (const ItemGroup &group : theirs)
        if (FindGroup(mine, group.name) == nullptr && loserChanged(group))
            taken.push_back(&group); // made by the loser since; else removed by the winner

    *merged = NoteImage();
    merged->received = true;
    merged->noteClass = winner.noteClass;
    merged->flags = winner.flags;
    merged->privileges = winner.privileges;
    merged->oid = winner.oid;
    // The sequence rises above both sides: 5 and 7 give 8. The times are the later of the two
    // sides' and not the current time, which keeps the result the same wherever the merge is made.
    merged->oid.Sequence = std::max(winner.oid.Sequence, loser.oid.Sequence) + 1;
    if (Instant(loser.oid.SequenceTime) > Instant(winner.oid.SequenceTime))
        merged->oid.SequenceTime = loser.oid.SequenceTime;
    merged->modified = Instant(loser.modified) > Instant(winner.modified) ? loser.modified : winner.modified;
    for (const ItemGroup *group : taken)
        for (const ItemImage *item : group->items) {
            // Items keep their own stamps, so a later merge can still match them to the versions
            // that changed them.
            merged->items.push_back(*item);
            if (SameItemName(item->name, kParentItem) && !merged->hasParent)
                merged->hasParent = ParentOf(*item, &merged->parentUnid);
        }
    // The winner goes first, so the tag depends on which side is which; callers must pass the
    // sides in the order Settle gives.
    std::string seed = "merge";
    AppendVersion(&seed, winnerVersion);
    AppendVersion(&seed, loserVersion);
    VersionHistory versions;
    versions.tag = DigestWord(security::Sha256(seed), 0);
    if (versions.tag == 0)
        versions.tag = 1;
    // With both versions as ancestors, a file holding either one finds the merged note Newer, not
    // in conflict.
    versions.ancestors = {winnerVersion, loserVersion};
    AddAncestors(&versions, winnerHistory.ancestors);
    AddAncestors(&versions, loserHistory.ancestors);
    merged->versions = EncodeVersions(versions);
    return true;
}

void MergeForms::Load() {
    // Set before reading, so a failed read is not repeated for each document; names not loaded get
    // the default answer.
    loaded_ = true;
    std::vector<NoteRow> forms;
    if (db_.LiveNotes(NOTE_CLASS_FORM, -1, &forms) != NOERROR)
        return;
    for (const NoteRow &form : forms) {
        // Private forms give neither a name nor the default.
        if (form.noteClass & NOTE_CLASS_PRIVATE)
            continue;
        NoteRow row;
        std::vector<StoredItem> items;
        if (db_.LoadNote(form.id, &row, &items) != NOERROR)
            continue;
        // The item's presence alone asks for merging; its value is not looked at.
        const bool merges = std::any_of(items.begin(), items.end(), [](const StoredItem &item) {
            return SameItemName(item.name, kConflictActionItem);
        });
        if (row.noteClass & NOTE_CLASS_DEFAULT)
            defaultMerges_ = merges;
        for (const std::string &name : collection::TitleNames(items))
            byName_.emplace(Upper(name), merges); // the first form of a name counts
    }
}

// The forms are read once, at the first question, and later changes to them are not seen by this
// object. A document whose form name is not found gets the default form's answer.
bool MergeForms::AsksToMerge(const NoteImage &document) {
    if (!loaded_)
        Load();
    const auto found = byName_.find(Upper(FirstText(document, kFormItem)));
    return found != byName_.end() ? found->second : defaultMerges_;
}

} // namespace folio::storage
