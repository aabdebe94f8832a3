// Access control applied: a user's grant from a database's stored list, the
// groups of the local address book, and the checks every family asks.
#include "acl/enforce.h"
#include "acl/rules.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "collection/index.h"
#include "core/config.h"
#include "folio/nls.h"
#include "folio/vdb.h"
#include "names/identity.h"
#include "security/crypto.h"
#include "storage/api.h"
#include "storage/changes.h"
#include "storage/database.h"
#include "storage/note.h"
#include "storage/sql.h"
#include "storage/values.h"

namespace folio::acl {
std::string Lower(std::string text) {
    bool ascii = true;
    for (char &c : text) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    if (ascii || text.size() > 0xFFFF)
        return text;
    // Letters beyond ASCII go through the platform's own lower case, one
    // character to one (its byte length may change).
    std::string folded(text.size() * 3 + 1, '\0');
    const WORD length = OSTranslate(OS_TRANSLATE_LOWERCASE, text.data(), WORD(text.size()), folded.data(),
                                    WORD(std::min<size_t>(folded.size(), 0xFFFF)));
    folded.resize(length);
    return folded;
}

// Blanks around a name are no part of it; flat and already canonical names
// are taken as they are, so the common case costs no parse.
std::string Key(const std::string &name) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t first = 0, last = name.size();
    while (first < last && blank(name[first]))
        ++first;
    while (last > first && blank(name[last - 1]))
        --last;
    const std::string trimmed = first == 0 && last == name.size() ? name : name.substr(first, last - first);
    if (trimmed.find('/') == std::string::npos || trimmed.find('=') != std::string::npos)
        return Lower(trimmed);
    std::string canonical;
    return Lower(CanonicalName(trimmed, &canonical) == NOERROR ? canonical : trimmed);
}

std::vector<std::string> Texts(const storage::StoredItem &item) {
    std::string value(reinterpret_cast<const char *>(&item.type), 2);
    return storage::TextEntries(value.append(item.data));
}

namespace {

// "*" followed by each organisation part of a canonical name, then "*".
std::vector<std::string> WildcardForms(const std::string &key) {
    std::vector<std::string> forms;
    for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
        forms.push_back("*" + key.substr(slash));
    forms.push_back("*");
    return forms;
}

// ---- Groups of the local address book ---------------------------------------

struct GroupBook {
    int64_t stamp = -1;                                      // the file's change time, ns
    std::map<std::string, std::vector<std::string>> members; // group key -> member keys
};

std::string FirstText(const std::vector<storage::StoredItem> &items, const char *name) {
    for (const storage::StoredItem &item : items)
        if (storage::SameItemName(item.name, name)) {
            std::string value(reinterpret_cast<const char *>(&item.type), 2);
            const std::vector<std::string> texts = storage::TextEntries(value.append(item.data));
            return texts.empty() ? std::string() : texts[0];
        }
    return std::string();
}

// The address book's change stamp, from the change times and sizes of the
// file and of its write-ahead log (where a change lies until the log is
// copied into the file); 0 without a file. Read for every grant that took
// groups from it, so a group changed by any process reaches the grant.
int64_t GroupsStamp(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    const auto of = [](const struct stat &s) {
        return uint64_t(s.st_mtim.tv_sec) * 1000000000u + uint64_t(s.st_mtim.tv_nsec) + uint64_t(s.st_size);
    };
    uint64_t stamp = of(st);
    if (::stat((path + "-wal").c_str(), &st) == 0)
        stamp = stamp * 31 + of(st);
    return int64_t(stamp & 0x7FFFFFFFFFFFFFFFu) | 1; // never 0 or negative
}

std::string GroupsPath() {
    return DataDirectory() + "/names.vdb";
}

// The address book's stamp as a check needs it: looked at on disk again
// once the coarse clock has moved on (a few milliseconds: so another
// process's change to the groups reaches a check within one tick) or this
// process has changed a database file since. A check per note open would
// otherwise cost a file-system call per note.
int64_t CurrentGroupsStamp() {
    struct Seen {
        std::string path;
        uint64_t changes = 0;
        int64_t tick = -1;
        int64_t stamp = 0;
    };
    static std::mutex mutex;
    static Seen seen;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const int64_t tick = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    // Read before the disk is: a change made meanwhile makes the next check
    // look again.
    const uint64_t changes = storage::LocalChanges();
    std::string path = GroupsPath();
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (seen.tick == tick && seen.changes == changes && seen.path == path)
            return seen.stamp;
    }
    const int64_t stamp = GroupsStamp(path);
    std::lock_guard<std::mutex> hold(mutex);
    seen.path = std::move(path);
    seen.changes = changes;
    seen.tick = tick;
    seen.stamp = stamp;
    return stamp;
}

// The "Group" documents of "names.vdb", read again when the file changed;
// *stamp gets the stamp they were read at.
STATUS LoadGroups(std::map<std::string, std::vector<std::string>> *groups, int64_t *stamp) {
    static std::mutex mutex;
    static GroupBook book;
    const std::string path = GroupsPath();
    *stamp = GroupsStamp(path);
    if (*stamp == 0) {
        groups->clear();
        return NOERROR;
    }
    std::lock_guard<std::mutex> hold(mutex);
    if (book.stamp != *stamp) {
        std::shared_ptr<storage::Database> db;
        STATUS status = storage::Database::Open(path, &db);
        std::vector<storage::NoteRow> rows;
        if (status == NOERROR)
            status = db->LiveNotes(NOTE_CLASS_DOCUMENT, -1, &rows);
        if (status != NOERROR)
            return status;
        GroupBook read;
        read.stamp = *stamp;
        for (storage::NoteRow &row : rows) {
            std::vector<storage::StoredItem> items;
            if (db->LoadNote(row.id, &row, &items) != NOERROR || Lower(FirstText(items, "Form")) != "group")
                continue;
            std::vector<std::string> &members = read.members[Key(FirstText(items, "ListName"))];
            for (const storage::StoredItem &item : items)
                if (storage::SameItemName(item.name, "Members"))
                    for (const std::string &member : Texts(item))
                        members.push_back(Key(member));
        }
        book = std::move(read);
    }
    *groups = book.members;
    return NOERROR;
}

// The groups that hold any of the names, nested groups included (to a
// depth that stops a loop of groups).
std::vector<std::string> GroupsOf(const std::vector<std::string> &names,
                                  const std::map<std::string, std::vector<std::string>> &groups) {
    std::set<std::string> found;
    std::vector<std::string> frontier = names;
    for (int depth = 0; depth < 8 && !frontier.empty(); ++depth) {
        std::vector<std::string> next;
        for (const auto &group : groups) {
            if (found.count(group.first))
                continue;
            for (const std::string &member : group.second)
                if (std::find(frontier.begin(), frontier.end(), member) != frontier.end()) {
                    found.insert(group.first);
                    next.push_back(group.first);
                    break;
                }
        }
        frontier = std::move(next);
    }
    return std::vector<std::string>(found.begin(), found.end());
}

// ---- The grant ----------------------------------------------------------------

// What a names list names besides its user (its groups, roles and other
// names), and the user's wildcard forms, as keys; the user's own key
// first when there is one.
std::vector<std::string> OwnNames(const std::string &key, const std::vector<std::string> &listed) {
    std::vector<std::string> names;
    if (!key.empty())
        names.push_back(key);
    for (const std::string &form : WildcardForms(key))
        names.push_back(form);
    for (const std::string &name : listed) {
        std::string other = Key(name);
        if (!other.empty() && std::find(names.begin(), names.end(), other) == names.end())
            names.push_back(std::move(other));
    }
    return names;
}

STATUS Compute(storage::Database &db, const std::string &user, const std::vector<std::string> &listed,
               Grant *grant) {
    StoredList list;
    bool found = false;
    // A damaged "$ACLInfo" is answered by the list calls alone: access is
    // worked out from the entries, so that the files stay readable to those
    // the entries name and a manager can store a new list. A list whose
    // entries do not read is salvaged.
    STATUS status = ReadStoredList(db, &found, &list, true);
    if (status == ERR_FILE_CORRUPT && found)
        status = SalvageStoredList(db, &list);
    if (status != NOERROR)
        return status;
    const std::string key = Key(user);
    std::vector<std::string> names = OwnNames(key, listed);
    grant->user = key;
    grant->groupsStamp = -1;
    if (!found) {
        // A database never given a list: every opener manages it.
        grant->level = ACCLEVEL_MANAGER;
        grant->names = std::move(names);
        return NOERROR;
    }
    // Groups matter only when the list names something the user's own
    // names do not.
    bool others = false;
    for (size_t i = 1; i < list.entries.size() && !others; ++i)
        others = std::find(names.begin(), names.end(), Key(list.entries[i].name)) == names.end();
    if (others && !names.empty()) {
        std::map<std::string, std::vector<std::string>> groups;
        if ((status = LoadGroups(&groups, &grant->groupsStamp)) != NOERROR)
            return status;
        for (const std::string &group : GroupsOf(names, groups))
            if (std::find(names.begin(), names.end(), group) == names.end())
                names.push_back(group);
    }

    // The user's own entry, else the best of the entries of its other
    // names, groups and wildcard forms, else the default entry.
    std::vector<const ListEntry *> applying;
    for (size_t i = 1; i < list.entries.size() && applying.empty(); ++i)
        if (!key.empty() && Key(list.entries[i].name) == key)
            applying = {&list.entries[i]};
    if (applying.empty()) {
        int best = -1;
        for (size_t i = 1; i < list.entries.size(); ++i) {
            const ListEntry &entry = list.entries[i];
            if (std::find(names.begin(), names.end(), Key(entry.name)) == names.end())
                continue;
            if (int(entry.level) > best)
                applying.clear(), best = entry.level;
            if (int(entry.level) == best)
                applying.push_back(&entry);
        }
    }
    if (applying.empty())
        applying = {&list.entries[0]};
    grant->level = applying[0]->level;
    grant->flags = 0;
    ACL_PRIVILEGES privileges{};
    for (const ListEntry *entry : applying) {
        grant->flags |= entry->flags;
        for (size_t b = 0; b < sizeof privileges.BitMask; ++b)
            privileges.BitMask[b] |= entry->privileges.BitMask[b];
    }
    for (size_t slot = 0; slot < ACL_PRIVCOUNT; ++slot)
        if ((privileges.BitMask[slot / 8] & (1u << (slot % 8))) && !list.privNames[slot].empty())
            names.push_back("[" + Key(list.privNames[slot]) + "]");
    grant->names = std::move(names);
    return NOERROR;
}

STATUS ReadListStamp(storage::Database &db, ListStamp *stamp) {
    *stamp = ListStamp();
    STATUS status = db.SpecialNote(NOTE_CLASS_ACL, &stamp->id);
    if (ERR(status) == ERR_SPECIAL_NOTE_NOT_FOUND || ERR(status) == ERR_NOTE_NOT_FOUND) {
        stamp->id = 0;
        return NOERROR;
    }
    storage::NoteStamp note;
    if (status == NOERROR)
        status = db.ReadNoteStamp(stamp->id, &note);
    if (status == NOERROR) {
        stamp->oid = note.oid;
        stamp->modified = note.modified;
    }
    return status;
}

} // namespace

STATUS ReplicationRightsStamp(storage::Database &from, storage::Database &to, std::string *stamp) {
    stamp->clear();
    const auto append = [stamp](const auto &value) {
        stamp->append(reinterpret_cast<const char *>(&value), sizeof value);
    };
    for (storage::Database *db : {&from, &to}) {
        ListStamp list;
        if (const STATUS status = ReadListStamp(*db, &list))
            return status;
        append(list.id);
        append(list.oid);
        append(list.modified);
    }
    // The groups themselves, not the address book's file stamp: a run opens
    // the address book as it opens every database of the directory, which
    // moves the file's stamp without changing a group.
    std::map<std::string, std::vector<std::string>> groups;
    int64_t groupsStamp = 0;
    if (const STATUS status = LoadGroups(&groups, &groupsStamp))
        return status;
    std::string members;
    for (const auto &[group, names] : groups) {
        members.append(group).push_back('\0');
        for (const std::string &name : names)
            members.append(name).push_back('\1');
        members.push_back('\0');
    }
    stamp->append(security::Sha256(members));
    return NOERROR;
}

bool IsDocument(WORD noteClass) {
    constexpr WORD kDesign = NOTE_CLASS_ALL & ~(NOTE_CLASS_DOCUMENT | NOTE_CLASS_PRIVATE);
    return (noteClass & NOTE_CLASS_DOCUMENT) && !(noteClass & kDesign);
}

// Readers and authors items of a stored note: the names in them, and
// whether it has readers items that name anybody (an empty entry names
// nobody, and a readers item of empty entries only restricts nothing).
bool Restricted(const std::vector<storage::StoredItem> &items, std::vector<std::string> *allowed) {
    bool restricted = false;
    for (const storage::StoredItem &item : items) {
        const bool readers = (item.flags & ITEM_READERS) != 0;
        if (!readers && !(item.flags & ITEM_READWRITERS))
            continue;
        for (std::string &name : Texts(item)) {
            if (name.empty())
                continue;
            restricted = restricted || readers;
            allowed->push_back(std::move(name));
        }
    }
    return restricted;
}

STATUS CheckNamesValue(WORD flags, std::string_view value) {
    if (!(flags & ITEM_READERS))
        return NOERROR;
    WORD type = 0;
    if (value.size() >= sizeof type)
        std::memcpy(&type, value.data(), sizeof type);
    if (type != DATATYPE_TEXT && type != DATATYPE_TEXT_LIST)
        return ERR_READERS_NAME_INVALID;
    for (const std::string &name : storage::TextEntries(std::string(value))) {
        if (name.empty())
            continue;
        const auto space = [](unsigned char c) { return c == ' ' || c == '\t'; };
        if (space(name.front()) || space(name.back()))
            return ERR_READERS_NAME_INVALID;
        for (unsigned char c : name)
            if (c < 0x20 || c == 0x7F)
                return ERR_READERS_NAME_INVALID;
    }
    return NOERROR;
}

bool PrivateOwner(const std::vector<storage::StoredItem> &items, std::string *owner) {
    owner->clear();
    size_t count = 0;
    bool text = true;
    for (const storage::StoredItem &item : items)
        if (storage::SameItemName(item.name, storage::kPrivateOwnerItem)) {
            ++count;
            text = item.type == DATATYPE_TEXT;
            *owner = item.data;
        }
    if (count <= 1 && text)
        return true;
    owner->clear();
    return false;
}

bool ShowsPrivate(WORD noteClass, const std::vector<storage::StoredItem> &items, const std::string &user) {
    if (!(noteClass & NOTE_CLASS_PRIVATE) || IsDocument(noteClass))
        return true;
    std::string owner;
    if (!PrivateOwner(items, &owner))
        return false; // a note of more than one owner is nobody's
    // A private note that names no owner is hidden from no one.
    return owner.empty() || Key(owner) == Key(user);
}

std::vector<std::string> Authors(const std::vector<storage::StoredItem> &items) {
    std::vector<std::string> authors;
    for (const storage::StoredItem &item : items)
        if (item.flags & ITEM_READWRITERS)
            for (std::string &name : Texts(item))
                authors.push_back(std::move(name));
    return authors;
}

// A rule of one note for each identity of a joint grant: whether it holds
// for all of them, or the first refusal.
template <typename Rule> static bool ForEach(const Grant &grant, Rule rule) {
    return std::all_of(grant.each.begin(), grant.each.end(), rule);
}
template <typename Rule> static STATUS EachAnswer(const Grant &grant, Rule rule) {
    for (const Grant &one : grant.each)
        if (STATUS status = rule(one))
            return status;
    return NOERROR;
}

bool Readable(const Grant &grant, WORD noteClass, const std::vector<storage::StoredItem> &items) {
    if (!grant.each.empty())
        return ForEach(grant, [&](const Grant &one) { return Readable(one, noteClass, items); });
    if (grant.level == ACCLEVEL_NOACCESS)
        return false; // a handle whose user the list shuts out since it was opened reads nothing
    if (!IsDocument(noteClass))
        return true; // design is read by every opener
    if (grant.level < ACCLEVEL_READER)
        return false;
    // A document no readers item guards is read by every reader: its
    // authors' names are not gathered only to be left unused.
    if (std::none_of(items.begin(), items.end(),
                     [](const storage::StoredItem &item) { return (item.flags & ITEM_READERS) != 0; }))
        return true;
    std::vector<std::string> allowed;
    return !Restricted(items, &allowed) || grant.Names(allowed);
}

STATUS GrantOf(const AccessPtr &access, std::shared_ptr<const Grant> *grant) {
    if (!access)
        return ERR_NOACCESS; // nothing is granted without a user's access
    return access->Current(grant);
}

STATUS Refuse() {
    return ERR_NOACCESS;
}

// The user's level is the level given or above.
STATUS AtLeast(const AccessPtr &access, WORD level) {
    std::shared_ptr<const Grant> grant;
    if (STATUS status = GrantOf(access, &grant))
        return status;
    return grant->level >= level ? STATUS(NOERROR) : Refuse();
}

// A document the user may change as its author or as an editor.
bool MayEdit(const Grant &grant, const std::vector<storage::StoredItem> &stored) {
    if (!grant.each.empty())
        return ForEach(grant, [&](const Grant &one) { return MayEdit(one, stored); });
    if (grant.level >= ACCLEVEL_EDITOR)
        return true;
    return grant.level == ACCLEVEL_AUTHOR && grant.Names(Authors(stored));
}

STATUS MayWriteClass(const Grant &grant, WORD noteClass) {
    if (!grant.each.empty())
        return EachAnswer(grant, [&](const Grant &one) { return MayWriteClass(one, noteClass); });
    if (noteClass & NOTE_CLASS_ACL)
        return grant.level >= ACCLEVEL_MANAGER ? STATUS(NOERROR) : Refuse();
    if (IsDocument(noteClass))
        return NOERROR;
    // A private view, folder or agent needs the flag that allows it.
    if ((noteClass & NOTE_CLASS_PRIVATE) && grant.level >= ACCLEVEL_READER &&
        (grant.flags & (ACL_ENTRY_PERSONAL_FOLDERS | ACL_ENTRY_PERSONAL_AGENTS)))
        return NOERROR;
    return grant.level >= ACCLEVEL_DESIGNER ? STATUS(NOERROR) : Refuse();
}

// The stored note a change is judged by: the items of it the rules read,
// and no other, so that a note of many items is not held whole to judge a
// write to it. A note whose items are damaged (every item row is checked,
// the rows left out too) comes back with its header alone and no items, so
// that only those who may change every note of its class (authors' and
// readers' names cannot be read) may delete or rewrite it; one whose
// header is damaged too counts as a design note.
STATUS LoadStored(storage::Database &db, NOTEID id, storage::NoteRow *row,
                  std::vector<storage::StoredItem> *items, unsigned also) {
    const storage::Database::ItemWanted judged = [also](std::string_view name, WORD flags, WORD type) {
        return (flags & (ITEM_READERS | ITEM_READWRITERS)) != 0 ||
               storage::SameItemName(name, storage::kPrivateOwnerItem) ||
               ((also & kStoredObjects) && type == DATATYPE_OBJECT) ||
               ((also & kStoredWriter) && storage::SameItemName(name, storage::kUpdatedByItem));
    };
    STATUS status = db.LoadNoteItems(id, judged, row, items);
    if (status != ERR_FILE_CORRUPT)
        return status;
    items->clear();
    status = db.ReadNote(id, row);
    if (status == ERR_FILE_CORRUPT) {
        *row = storage::NoteRow();
        row->id = id;
        status = NOERROR;
    }
    return status;
}

// A stored note the user may change, by the rules of its stored class and
// items.
STATUS MayChangeStored(const Grant &grant, const storage::NoteRow &row,
                       const std::vector<storage::StoredItem> &stored) {
    if (!IsDocument(row.noteClass)) {
        if (!(row.noteClass & NOTE_CLASS_PRIVATE))
            return MayWriteClass(grant, row.noteClass);
        // A stored note of more than one owner is nobody's: a designer's.
        std::string owner;
        PrivateOwner(stored, &owner);
        return MayWritePrivate(grant, row.noteClass, owner);
    }
    return Readable(grant, row.noteClass, stored) && MayEdit(grant, stored) ? STATUS(NOERROR) : Refuse();
}

STATUS MayChangeNote(const Grant &grant, storage::Database &db, NOTEID id, WORD *noteClass) {
    storage::NoteRow row;
    std::vector<storage::StoredItem> stored;
    if (STATUS status = LoadStored(db, id, &row, &stored))
        return status;
    if (noteClass)
        *noteClass = row.noteClass;
    return MayChangeStored(grant, row, stored);
}

STATUS MayWritePrivate(const Grant &grant, WORD noteClass, const std::string &owner) {
    if (!grant.each.empty())
        return EachAnswer(grant, [&](const Grant &one) { return MayWritePrivate(one, noteClass, owner); });
    if (grant.level < ACCLEVEL_DESIGNER && (owner.empty() || Key(owner) != grant.user))
        return Refuse();
    return MayWriteClass(grant, noteClass);
}

// A new note of the class.
STATUS MayCreate(const Grant &grant, WORD noteClass) {
    if (!grant.each.empty())
        return EachAnswer(grant, [&](const Grant &one) { return MayCreate(one, noteClass); });
    if (!IsDocument(noteClass))
        return MayWriteClass(grant, noteClass);
    const bool create = grant.level >= ACCLEVEL_EDITOR || grant.level == ACCLEVEL_DEPOSITOR ||
                        (grant.level == ACCLEVEL_AUTHOR && !(grant.flags & ACL_ENTRY_NO_CREATE));
    return create ? STATUS(NOERROR) : Refuse();
}

bool Grant::Names(const std::vector<std::string> &entries) const {
    for (const std::string &entry : entries) {
        if (entry.empty())
            continue;
        const std::string key = Key(entry);
        if (std::find(names.begin(), names.end(), key) != names.end())
            return true;
    }
    return false;
}

bool ListStamp::operator==(const ListStamp &other) const {
    return id == other.id && std::memcmp(&oid, &other.oid, sizeof oid) == 0 &&
           std::memcmp(&modified, &other.modified, sizeof modified) == 0;
}

// The canonical form of a name, or the name as given when it has none.
static std::string Canonical(const std::string &name) {
    std::string canonical;
    return name.empty() || CanonicalName(name, &canonical) != NOERROR ? name : canonical;
}

Access::Access(std::shared_ptr<storage::Database> db, std::string user, std::vector<std::string> names)
    : db_(std::move(db)), user_(Canonical(user)), listed_(std::move(names)) {}

std::shared_ptr<Access> Access::Joining(std::shared_ptr<storage::Database> db,
                                        const std::string &writer) const {
    auto joint = std::make_shared<Access>(std::move(db), user_, listed_);
    joint->writers_ = writers_;
    joint->writers_.push_back(Canonical(writer));
    return joint;
}

namespace {

// Makes the grant a joint one that acts for the other identity too (see
// Grant::each).
void Narrow(Grant *grant, const Grant &other) {
    if (grant->each.empty())
        grant->each.push_back(*grant);
    constexpr WORD kForbidding = ACL_ENTRY_NO_CREATE | ACL_ENTRY_NO_DELETE;
    grant->level = std::min(grant->level, other.level);
    grant->flags =
        WORD(((grant->flags & other.flags) & ~kForbidding) | ((grant->flags | other.flags) & kForbidding));
    if (grant->user != other.user)
        grant->user.clear();
    grant->each.push_back(other);
    grant->groupsStamp = std::max(grant->groupsStamp, other.groupsStamp);
}

} // namespace

STATUS Access::Current(std::shared_ptr<const Grant> *grant, ListStamp *stamp) {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto answer = [&] {
        *grant = grant_;
        if (stamp)
            *stamp = listStamp_;
        return STATUS(NOERROR);
    };
    // The file's commit stamp is read before anything else of it, so a list
    // stored meanwhile only makes the next call look again.
    storage::Database::CommitStamp commit{};
    const bool committed = db_->ReadCommitStamp(&commit);
    const bool groupsSame = !grant_ || grant_->groupsStamp < 0 || CurrentGroupsStamp() == grant_->groupsStamp;
    if (grant_ && groupsSame && committed && commitKnown_ && commit == commitStamp_)
        return answer();
    ListStamp list;
    if (STATUS status = ReadListStamp(*db_, &list))
        return status;
    if (!grant_ || !groupsSame || !(list == listStamp_)) {
        auto fresh = std::make_shared<Grant>();
        if (STATUS status = Compute(*db_, user_, listed_, fresh.get()))
            return status;
        for (const std::string &writer : writers_) {
            Grant other;
            if (STATUS status = Compute(*db_, writer, {}, &other))
                return status;
            Narrow(fresh.get(), other);
        }
        grant_ = std::move(fresh);
        listStamp_ = list;
        hiddenAt_ = -1;
    }
    commitKnown_ = committed;
    commitStamp_ = commit;
    return answer();
}

STATUS Access::Hidden(std::shared_ptr<const std::unordered_set<NOTEID>> *hidden) {
    std::shared_ptr<const Grant> grant;
    if (STATUS status = Current(&grant))
        return status;
    return Hidden(grant, hidden);
}

STATUS Access::Hidden(const std::shared_ptr<const Grant> &grant,
                      std::shared_ptr<const std::unordered_set<NOTEID>> *hidden) {
    // The stamp is read before anything else of the file, so a commit made
    // meanwhile only makes the next call look again.
    storage::Database::CommitStamp stamp{};
    const bool stamped = db_->ReadCommitStamp(&stamp);
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (stamped && stamped_ && hiddenAt_ >= 0 && grant == grant_ && stamp == hiddenStamp_) {
            *hidden = hidden_;
            return NOERROR;
        }
    }
    // A file that has never counted its changes (no view or index asked it
    // to) gets its set made afresh each time.
    int64_t last = 0;
    if (storage::LastChange(*db_, &last) != NOERROR)
        last = -1;
    std::lock_guard<std::mutex> hold(mutex_);
    if (grant != grant_)
        hiddenAt_ = -1; // the list changed since the grant was read
    if (last < 0 || hiddenAt_ != last) {
        if (STATUS status = RefreshHidden(*grant, last)) {
            hiddenAt_ = -1;
            stamped_ = false;
            return status;
        }
    }
    hiddenAt_ = last;
    stamped_ = stamped && last >= 0;
    hiddenStamp_ = stamp;
    if (last < 0)
        tracked_ = false; // not worth keeping for each open
    *hidden = hidden_;
    return NOERROR;
}

STATUS Access::RefreshHidden(const Grant &grant, int64_t last) {
    // Past this many changed notes one walk over the readers items costs
    // less than reading each changed note.
    constexpr size_t kNoteByNote = 256;
    std::vector<NOTEID> changed;
    if (last >= 0 && hiddenAt_ >= 0) {
        if (STATUS status = storage::ChangedAfter(*db_, hiddenAt_, &changed))
            return status;
    }
    if (last < 0 || hiddenAt_ < 0 || changed.size() > kNoteByNote) {
        auto set = std::make_shared<std::unordered_set<NOTEID>>();
        if (STATUS status = storage::RestrictedDocuments(*db_, [&](const storage::NamesItems &note) {
                if (!Readable(grant, NOTE_CLASS_DOCUMENT, note.items))
                    set->insert(note.note);
            }))
            return status;
        hidden_ = set->empty() ? nullptr : std::move(set);
        return NOERROR;
    }
    auto set = hidden_ ? std::make_shared<std::unordered_set<NOTEID>>(*hidden_)
                       : std::make_shared<std::unordered_set<NOTEID>>();
    for (NOTEID id : changed) {
        storage::NoteRow row;
        std::vector<storage::StoredItem> items;
        STATUS status;
        {
            // Readers and authors items are never stored apart: a picture's
            // values are not read for them.
            storage::Database::LeaveApartUnread unread(id);
            status = db_->LoadNote(id, &row, &items);
        }
        if (status == ERR_NOTE_NOT_FOUND || status == ERR_NOTE_DELETED) {
            set->erase(id);
            continue;
        }
        if (status != NOERROR)
            return status;
        if (Readable(grant, row.noteClass, items))
            set->erase(id);
        else
            set->insert(id);
    }
    hidden_ = set->empty() ? nullptr : std::move(set);
    return NOERROR;
}

STATUS CheckOpen(storage::DbEntry &entry) {
    if (entry.directory)
        return NOERROR;
    entry.access =
        std::make_shared<Access>(entry.db, entry.user.empty() ? ProcessIdentity() : entry.user, entry.names);
    std::shared_ptr<const Grant> grant;
    STATUS status = entry.access->Current(&grant);
    if (status == NOERROR && grant->level == ACCLEVEL_NOACCESS)
        status = Refuse();
    // A damaged file still opens, so that its damage can be listed and
    // repaired; every check then answers the damage (nothing is granted).
    return status == ERR_FILE_CORRUPT ? STATUS(NOERROR) : status;
}

STATUS LevelOf(const AccessPtr &access, WORD *level, WORD *flags) {
    std::shared_ptr<const Grant> grant;
    if (STATUS status = GrantOf(access, &grant))
        return status;
    *level = grant->level;
    *flags = grant->flags;
    return NOERROR;
}

bool CanRead(const AccessPtr &access, WORD noteClass, const std::vector<storage::StoredItem> &items) {
    return CheckRead(access, noteClass, items) == NOERROR;
}

STATUS LoadReadable(const AccessPtr &access, storage::Database &db, NOTEID id, storage::NoteRow *row,
                    std::vector<storage::StoredItem> *items) {
    std::shared_ptr<const Grant> grant;
    if (STATUS status = GrantOf(access, &grant))
        return status;
    if (access->Tracked()) {
        std::shared_ptr<const std::unordered_set<NOTEID>> hidden;
        // A set that cannot be had leaves the note to the full check.
        if (access->Hidden(grant, &hidden) == NOERROR && hidden && hidden->count(id))
            return Refuse();
    }
    STATUS status = db.LoadNote(id, row, items);
    if (status == NOERROR && !Readable(*grant, row->noteClass, *items))
        status = Refuse();
    if (status == ERR_NOACCESS && IsDocument(row->noteClass))
        access->Track();
    return status;
}

STATUS CheckRead(const AccessPtr &access, WORD noteClass, const std::vector<storage::StoredItem> &items) {
    std::shared_ptr<const Grant> grant;
    if (STATUS status = GrantOf(access, &grant))
        return status;
    return Readable(*grant, noteClass, items) ? STATUS(NOERROR) : Refuse();
}

// A write is made only while the note is still the version judged; a note
// gone, or a header that could not be read, is not compared (the write
// answers for those as it would anyway).
static void HoldTo(STATUS loaded, const storage::NoteRow &row, storage::StoreCondition *judged) {
    judged->note = row.oid;
    judged->noteKnown = loaded == NOERROR && (row.oid.Sequence != 0 || row.oid.File.Innards[0] != 0 ||
                                              row.oid.File.Innards[1] != 0);
}

STATUS CheckUpdate(const storage::Note &note, storage::StoreCondition *judged) {
    *judged = storage::StoreCondition();
    std::shared_ptr<const Grant> grant;
    ListStamp judgedList;
    if (STATUS status = note.access ? note.access->Current(&grant, &judgedList) : STATUS(ERR_NOACCESS))
        return status;
    judged->list = judgedList.id;
    judged->listOid = judgedList.oid;
    // What the note is to become: its class, and the owner a private note
    // names (the writer, when it names none: the store adds it).
    std::string owner = grant->user;
    size_t owners = 0;
    for (size_t i = 0; i < note.Count(); ++i) {
        const storage::Item &item = note.At(i);
        const bool names = (item.flags & ITEM_READERS) != 0;
        const bool ownerItem = (note.noteClass & NOTE_CLASS_PRIVATE) &&
                               storage::SameItemName(item.name, storage::kPrivateOwnerItem);
        if (!names && !ownerItem)
            continue;
        std::string value;
        if (STATUS status = note.ReadValue(item, &value))
            return status;
        if (STATUS status = CheckNamesValue(item.flags, value))
            return status;
        if (ownerItem) {
            if (++owners > 1 || note.DataType(item) != DATATYPE_TEXT || value.size() < 2)
                return ERR_PRIVATE_OWNER_INVALID;
            owner = value.substr(2);
        }
    }
    if (STATUS status = (note.noteClass & NOTE_CLASS_PRIVATE) && !IsDocument(note.noteClass)
                            ? MayWritePrivate(*grant, note.noteClass, owner)
                            : MayWriteClass(*grant, note.noteClass))
        return status;
    storage::NoteRow row;
    std::vector<storage::StoredItem> stored;
    bool exists = false;
    if (note.id != 0 && note.db) {
        const STATUS status = LoadStored(*note.db, note.id, &row, &stored, kStoredObjects);
        if (status != NOERROR && status != ERR_NOTE_NOT_FOUND && status != ERR_NOTE_DELETED)
            return status;
        exists = status == NOERROR && !row.deleted;
        HoldTo(status, row, judged);
    }
    judged->set = true;
    if (STATUS status = CheckNoteObjects(note, exists ? &stored : nullptr))
        return status;
    if (!exists)
        return IsDocument(note.noteClass) ? MayCreate(*grant, note.noteClass) : STATUS(NOERROR);
    // A stored note's own rules hold, whatever the in-memory copy says now.
    return MayChangeStored(*grant, row, stored);
}

STATUS CheckCopy(const AccessPtr &from, storage::Database &db, NOTEID id, const AccessPtr &to,
                 storage::Database &toDb, bool *freshUnid) {
    *freshUnid = false;
    storage::NoteRow row;
    std::vector<storage::StoredItem> items;
    STATUS status = db.LoadNote(id, &row, &items);
    if (status == NOERROR)
        status = CheckRead(from, row.noteClass, items);
    std::shared_ptr<const Grant> grant;
    if (status == NOERROR)
        status = GrantOf(to, &grant);
    if (status != NOERROR)
        return status;
    // The copy is judged by what it carries, as a store here would be.
    if ((row.noteClass & NOTE_CLASS_DOCUMENT) && !IsDocument(row.noteClass))
        return ERR_NOTE_CLASS_MIXED;
    for (const storage::StoredItem &item : items)
        if (item.flags & ITEM_READERS) {
            std::string value(reinterpret_cast<const char *>(&item.type), sizeof item.type);
            if ((status = CheckNamesValue(item.flags, value.append(item.data))) != NOERROR)
                return status;
        }
    if ((row.noteClass & NOTE_CLASS_PRIVATE) && !IsDocument(row.noteClass)) {
        std::string owner;
        if (!PrivateOwner(items, &owner))
            return ERR_PRIVATE_OWNER_INVALID;
        status = MayWritePrivate(*grant, row.noteClass, owner);
    } else {
        status = MayCreate(*grant, row.noteClass);
    }
    if (status != NOERROR)
        return status;
    // A note here the user cannot read is not there for her: the copy takes
    // a universal ID of its own rather than answer that the one it carries
    // is held.
    storage::NoteRow holder;
    status = toDb.ReadNoteByUNID(storage::UnidOf(row.oid), &holder);
    if (status == ERR_UNID_NOT_FOUND)
        return NOERROR;
    if (status != NOERROR || holder.deleted)
        return status;
    std::vector<storage::StoredItem> held;
    status = toDb.LoadNote(holder.id, &holder, &held);
    if (status == ERR_FILE_CORRUPT || (status == NOERROR && (!Readable(*grant, holder.noteClass, held) ||
                                                             !ShowsPrivate(holder.noteClass, held, grant->user)))) {
        *freshUnid = true;
        status = NOERROR;
    }
    return status == ERR_NOTE_NOT_FOUND || status == ERR_NOTE_DELETED ? STATUS(NOERROR) : status;
}

STATUS CheckDelete(const AccessPtr &access, storage::Database &db, const std::vector<NOTEID> &ids,
                   std::vector<storage::StoreCondition> *judged) {
    judged->assign(ids.size(), storage::StoreCondition());
    std::shared_ptr<const Grant> grant;
    ListStamp judgedList;
    if (STATUS status = access ? access->Current(&grant, &judgedList) : STATUS(ERR_NOACCESS))
        return status;
    for (size_t i = 0; i < ids.size(); ++i) {
        storage::StoreCondition &condition = (*judged)[i];
        condition.list = judgedList.id;
        condition.listOid = judgedList.oid;
        if (STATUS status = MayDelete(*grant, db, ids[i], &condition))
            return status;
    }
    return NOERROR;
}

STATUS MayDelete(const Grant &grant, storage::Database &db, NOTEID id, storage::StoreCondition *judged) {
    storage::NoteRow row;
    std::vector<storage::StoredItem> stored;
    const STATUS loaded = LoadStored(db, id, &row, &stored);
    if (judged) {
        HoldTo(loaded, row, judged);
        judged->set = true;
    }
    if (STATUS status = loaded)
        return status == ERR_NOTE_DELETED || status == ERR_NOTE_NOT_FOUND ? STATUS(NOERROR) : status;
    if (IsDocument(row.noteClass) && (grant.flags & ACL_ENTRY_NO_DELETE))
        return Refuse();
    return MayChangeStored(grant, row, stored);
}

STATUS MayDeleteClass(const Grant &grant, WORD noteClass) {
    if (!grant.each.empty())
        return EachAnswer(grant, [&](const Grant &one) { return MayDeleteClass(one, noteClass); });
    if (!IsDocument(noteClass))
        return MayWriteClass(grant, noteClass);
    const bool deletes = (grant.level >= ACCLEVEL_EDITOR || grant.level == ACCLEVEL_AUTHOR) &&
                         !(grant.flags & ACL_ENTRY_NO_DELETE);
    return deletes ? STATUS(NOERROR) : Refuse();
}

STATUS CheckChangeList(const AccessPtr &access) {
    return AtLeast(access, ACCLEVEL_MANAGER);
}

STATUS CheckDesign(const AccessPtr &access) {
    return AtLeast(access, ACCLEVEL_DESIGNER);
}

STATUS FilterFor(const AccessPtr &access, Filter *filter) {
    std::shared_ptr<const Grant> grant;
    if (STATUS status = GrantOf(access, &grant))
        return status;
    filter->nothing_ = grant->level == ACCLEVEL_NOACCESS;
    filter->noDocuments_ = grant->level < ACCLEVEL_READER;
    return filter->noDocuments_ ? STATUS(NOERROR) : access->Hidden(grant, &filter->hidden_);
}

STATUS FilterForHandle(DBHANDLE db, Filter *filter) {
    std::shared_ptr<storage::DbEntry> entry;
    STATUS status = storage::LookupDb(db, true, &entry);
    return status != NOERROR ? status : FilterFor(entry->access, filter);
}

std::shared_ptr<const collection::RowList> ReadableRows(const storage::DbEntry &entry,
                                                        std::shared_ptr<const collection::RowList> rows) {
    // A failure to work the access out shows nothing rather than everything.
    Filter filter;
    if (!rows || FilterFor(entry.access, &filter) != NOERROR)
        return std::make_shared<collection::RowList>(rows ? collection::RowList::Sharing(*rows)
                                                          : collection::RowList());
    if (filter.HidesNothing())
        return rows;
    // The readable rows hold the whole reading too: the index's next
    // handle finds it kept while a handle lives (the collection's row
    // cache holds a reading only as long as someone does) instead of
    // reading every row again into a store of its own.
    struct Readable {
        std::shared_ptr<const collection::RowList> whole;
        collection::RowList list;
    };
    auto readable = std::make_shared<Readable>(Readable{rows, collection::RowList::Sharing(*rows)});
    readable->list.reserve(rows->size());
    for (collection::RowPtr row : *rows)
        if (!filter.Hides(row->note, row->noteClass))
            readable->list.push_back(row);
    return std::shared_ptr<const collection::RowList>(readable, &readable->list);
}

} // namespace folio::acl

namespace folio::acl {

// ---- Whole databases, objects, unread marks and folders ---------------------

STATUS CheckCopyDatabase(const AccessPtr &access, std::vector<NOTEID> *leaveOut) {
    leaveOut->clear();
    if (STATUS status = AtLeast(access, ACCLEVEL_READER))
        return status;
    std::shared_ptr<const std::unordered_set<NOTEID>> hidden;
    if (STATUS status = access->Hidden(&hidden))
        return status;
    if (hidden)
        leaveOut->assign(hidden->begin(), hidden->end());
    return NOERROR;
}

STATUS CheckUnreadMarks(const AccessPtr &access) {
    return AtLeast(access, ACCLEVEL_READER);
}

STATUS CheckUnreadMarksOf(const AccessPtr &access, const std::string &user) {
    const bool own = access && !access->User().empty() && Key(access->User()) == Key(user);
    return AtLeast(access, own ? ACCLEVEL_READER : ACCLEVEL_MANAGER);
}

STATUS CheckReadFolder(const AccessPtr &access, WORD folderClass,
                       const std::vector<storage::StoredItem> &items) {
    std::shared_ptr<const Grant> grant;
    if (STATUS status = GrantOf(access, &grant))
        return status;
    return grant->level >= ACCLEVEL_DESIGNER || ShowsPrivate(folderClass, items, grant->user)
               ? STATUS(NOERROR)
               : Refuse();
}

STATUS CheckFolderContents(const AccessPtr &access, storage::Database &db, NOTEID folder) {
    std::shared_ptr<const Grant> grant;
    if (STATUS status = GrantOf(access, &grant))
        return status;
    WORD folderClass = 0;
    const STATUS changes = MayChangeNote(*grant, db, folder, &folderClass);
    if (changes != NOERROR && changes != ERR_NOACCESS)
        return changes;
    if (folderClass & NOTE_CLASS_PRIVATE)
        return changes;
    return grant->level >= ACCLEVEL_EDITOR ? STATUS(NOERROR) : Refuse();
}

} // namespace folio::acl
