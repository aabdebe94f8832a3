// Access control under random lists, users and operations: each input makes
// a database with a list of its own (levels, create and delete flags, the
// personal-agent and personal-folder flags, roles, entries for nested groups
// of the address book and for every user of the organisation, names spelt
// in other cases or with blanks around them), documents with readers and
// authors items naming users, groups, roles and wildcards, private design of
// several users, then lets random users act through every road: the stand-in's
// calls (opens, searches, note opens, stores, creations, deletions, copies,
// folders, full text, objects, private design, unread marks, directory
// searches, agent runs, agents stored by one user and run by another,
// agents one user copies in and another runs, whole copies whose list and
// agents name their copier, copies onto the shared databases' names, bulk deletions racing another
// process that hides a document or lowers the user), the library's, and
// replication both ways as the process's identity. Between operations
// another process changes the list or the address book's groups. Every
// answer is checked against a model of the rights kept here as a plain
// table, worked out from the list the way the platform's notes state the
// rules, and nothing else.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../platform/acl/acl_support.h"
#include "folio/acl.h"
#include "folio/agent.h"
#include "folio/ft.h"
#include "folio/idtable.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "folio/vix.h"
#include "fuzz_session.h"
#include "kvapi/kvapi.h"

namespace {

using fuzzsupport::Check;

// Waits for a child process to end; a signal that interrupts the wait
// (the fuzzing engine's own timers) does not end it.
bool WaitFor(pid_t pid, int *code) {
    pid_t ended;
    do
        ended = waitpid(pid, code, 0);
    while (ended < 0 && errno == EINTR);
    return ended == pid;
}

// ---- The input -------------------------------------------------------------------

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    size_t Pick(size_t n) { return n == 0 ? 0 : Byte() % n; }
    bool Bit() { return Byte() & 1; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// ---- The people and names ----------------------------------------------------------

// Users 0-3 act through names lists; user 4 is the process's identity, which
// also replicates and copies.
constexpr int kUsers = 5;
constexpr int kIdentity = 4;
const char *const kUserNames[kUsers] = {"CN=Ann/O=Example", "CN=Bob/O=Example", "CN=Cy/O=Example",
                                        "CN=Dee/O=Example", "CN=Fuzz/O=Example"};
const char kAdmin[] = "CN=Admin/O=Example";
const char kTeam[] = "Team";   // a group of the address book
const char kInner[] = "Inner"; // another, which Team may hold
const char *const kRoles[2] = {"R1", "R2"};
constexpr WORD kRoleSlot = 5; // the first role slot

// Names readers and authors items may hold, by bit.
enum Named {
    kNamedUser0 = 0,
    kNamedTeam = 5,
    kNamedInner,
    kNamedRole1,
    kNamedRole2,
    kNamedOrg,
    kNamedAll,
    kNamedAdmin,
    kNamedCount
};
const char *NamedText(int bit) {
    static const char *const texts[kNamedCount] = {kUserNames[0], kUserNames[1], kUserNames[2], kUserNames[3],
                                                   kUserNames[4], kTeam,         kInner,        "[R1]",
                                                   "[R2]",        "*/O=Example", "*",           kAdmin};
    return texts[bit];
}

// ---- The model --------------------------------------------------------------------

struct Entry {
    bool present = false;
    WORD level = ACCLEVEL_NOACCESS;
    WORD flags = 0;
    uint8_t roles = 0;    // bit 0: R1, bit 1: R2
    uint8_t spelling = 0; // how the name is written into the list
};

struct List {
    WORD defaultLevel = ACCLEVEL_NOACCESS;
    Entry users[kUsers];
    Entry team, inner, org; // "Team", "Inner", "*/O=Example"
};

struct Groups {
    bool team[kUsers] = {};  // Team holds the user
    bool inner[kUsers] = {}; // Inner holds the user
    bool teamHoldsInner = false;
};

// What the model grants one user.
struct Grant {
    WORD level = ACCLEVEL_NOACCESS;
    WORD flags = 0;
    uint32_t names = 0; // Named bits the user answers to
};

Grant GrantOf(const List &list, const Groups &groups, int user) {
    Grant grant;
    const bool inInner = groups.inner[user];
    const bool inTeam = groups.team[user] || (groups.teamHoldsInner && inInner);
    grant.names = (1u << user) | (1u << kNamedOrg) | (1u << kNamedAll);
    if (inTeam)
        grant.names |= 1u << kNamedTeam;
    if (inInner)
        grant.names |= 1u << kNamedInner;
    uint8_t roles = 0;
    if (list.users[user].present) {
        grant.level = list.users[user].level;
        grant.flags = list.users[user].flags;
        roles = list.users[user].roles;
    } else {
        // The best of the entries naming her groups and her organisation.
        std::vector<const Entry *> naming;
        if (inTeam && list.team.present)
            naming.push_back(&list.team);
        if (inInner && list.inner.present)
            naming.push_back(&list.inner);
        if (list.org.present)
            naming.push_back(&list.org);
        int best = -1;
        for (const Entry *entry : naming)
            best = std::max(best, int(entry->level));
        if (best < 0) {
            grant.level = list.defaultLevel;
        } else {
            grant.level = WORD(best);
            for (const Entry *entry : naming)
                if (entry->level == best) {
                    grant.flags |= entry->flags;
                    roles |= entry->roles;
                }
        }
    }
    if (roles & 1)
        grant.names |= 1u << kNamedRole1;
    if (roles & 2)
        grant.names |= 1u << kNamedRole2;
    return grant;
}

// The administrator, who manages the database in every list (and wrote its
// marking agent), by his own name alone.
Grant AdminGrant() {
    Grant grant;
    grant.level = ACCLEVEL_MANAGER;
    grant.names = (1u << kNamedAdmin) | (1u << kNamedOrg) | (1u << kNamedAll);
    return grant;
}

struct Doc {
    NOTEID id = 0;
    UNIVERSALNOTEID unid{};
    uint32_t readers = 0; // Named bits (0: no readers item)
    uint32_t authors = 0;
    DWORD object = 0; // named by the document's object item (0: none)
    bool deleted = false;
    bool indexed = false; // in the full-text index, with its word
    // The readers and authors of the version the identity's replica holds.
    uint32_t heldReaders = 0;
    uint32_t heldAuthors = 0;
};

bool Readable(const Grant &grant, const Doc &doc) {
    if (grant.level < ACCLEVEL_READER)
        return false;
    return doc.readers == 0 || (grant.names & (doc.readers | doc.authors)) != 0;
}

bool Editable(const Grant &grant, const Doc &doc) {
    if (!Readable(grant, doc))
        return false;
    return grant.level >= ACCLEVEL_EDITOR || (grant.level == ACCLEVEL_AUTHOR && (grant.names & doc.authors));
}

bool Deletable(const Grant &grant, const Doc &doc) {
    return Editable(grant, doc) && !(grant.flags & ACL_ENTRY_NO_DELETE);
}

bool Creates(const Grant &grant) {
    return grant.level >= ACCLEVEL_EDITOR || grant.level == ACCLEVEL_DEPOSITOR ||
           (grant.level == ACCLEVEL_AUTHOR && !(grant.flags & ACL_ENTRY_NO_CREATE));
}

// Private views, folders and agents of her own.
bool KeepsPrivate(const Grant &grant) {
    return grant.level >= ACCLEVEL_DESIGNER ||
           (grant.level >= ACCLEVEL_READER &&
            (grant.flags & (ACL_ENTRY_PERSONAL_AGENTS | ACL_ENTRY_PERSONAL_FOLDERS)));
}

// ---- Platform helpers ----------------------------------------------------------------

std::string Data() {
    return fuzzsupport::Directory();
}

std::string PathOf(const char *file) {
    return Data() + "/" + file;
}

void RemoveDatabase(const char *file) {
    std::error_code ignored;
    for (const char *suffix : {"", "-wal", "-shm", "-objects"})
        std::filesystem::remove(PathOf(file) + suffix, ignored);
}

// A names list block for the user and the other names given.
DHANDLE NamesList(const char *user, const std::vector<std::string> &others = {}) {
    DHANDLE names = NULLHANDLE;
    Check(VDBBuildNamesList(user, 0, &names) == NOERROR, "names list built");
    if (others.empty())
        return names;
    // Rebuilt with the other names after the user's own.
    DWORD size = 0;
    OSMemGetSize(names, &size);
    std::string block(static_cast<const char *>(OSLockObject(names)), size);
    OSUnlockObject(names);
    OSMemFree(names);
    NAMES_LIST head{};
    std::memcpy(&head, block.data(), sizeof head);
    size_t end = sizeof head;
    for (WORD i = 0; i < head.NumNames; ++i)
        end = block.find('\0', end) + 1;
    block.resize(end);
    for (const std::string &other : others)
        block.append(other).push_back('\0');
    head.NumNames = WORD(head.NumNames + others.size());
    std::memcpy(block.data(), &head, sizeof head);
    Check(OSMemAlloc(0, DWORD(block.size()), &names) == NOERROR, "names list allocated");
    std::memcpy(OSLockObject(names), block.data(), block.size());
    OSUnlockObject(names);
    return names;
}

STATUS OpenAs(const char *file, const char *user, DBHANDLE *db, const std::vector<std::string> &others = {}) {
    *db = NULLHANDLE;
    const DHANDLE names = NamesList(user, others);
    const STATUS status = VDBDbOpenExtended(PathOf(file).c_str(), 0, names, nullptr, db, nullptr, nullptr);
    OSMemFree(names);
    return status;
}

// A handle that reads every document: the administrator with every name an
// item may hold.
DBHANDLE OpenSeeingAll(const char *file) {
    std::vector<std::string> all;
    for (int bit = 0; bit < kNamedCount; ++bit)
        if (bit != kNamedAdmin)
            all.push_back(NamedText(bit));
    DBHANDLE db = NULLHANDLE;
    Check(OpenAs(file, kAdmin, &db, all) == NOERROR, "the administrator opens the database");
    return db;
}

STATUS AppendText(NOTEHANDLE note, const char *name, const std::string &text, WORD flags = ITEM_SUMMARY) {
    return VDBItemAppend(note, flags, name, WORD(std::strlen(name)), DATATYPE_TEXT, text.data(),
                         DWORD(text.size()));
}

STATUS AppendNames(NOTEHANDLE note, const char *item, uint32_t bits, WORD flag) {
    std::vector<std::string> names;
    for (int bit = 0; bit < kNamedCount; ++bit)
        if (bits & (1u << bit))
            names.push_back(NamedText(bit));
    const std::string value = aclsupport::TextListValue(names);
    return VDBItemAppend(note, ITEM_SUMMARY | ITEM_NAMES | flag, item, WORD(std::strlen(item)),
                         DATATYPE_TEXT_LIST, value.data() + 2, DWORD(value.size() - 2));
}

// The name written into the list for an entry, spelt as the input asks: as
// it is, in other cases, or with blanks around it.
std::string Spelt(const char *name, uint8_t spelling) {
    std::string text = name;
    if (spelling & 1)
        for (char &c : text)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    if (spelling & 2)
        for (char &c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
    if (spelling & 4)
        text += " ";
    return text;
}

STATUS StoreList(DBHANDLE db, const List &list) {
    DHANDLE acl = NULLHANDLE;
    STATUS status = VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, kAdmin, list.defaultLevel, &acl);
    for (int r = 0; r < 2 && status == NOERROR; ++r)
        status = ACLSetPrivName(acl, WORD(kRoleSlot + r), kRoles[r]);
    const auto add = [&](const std::string &name, const Entry &entry) {
        if (status != NOERROR || !entry.present)
            return;
        ACL_PRIVILEGES privileges{};
        for (int r = 0; r < 2; ++r)
            if (entry.roles & (1u << r))
                privileges.BitMask[(kRoleSlot + r) / 8] |= BYTE(1u << ((kRoleSlot + r) % 8));
        status = ACLAddEntry(acl, name.c_str(), entry.level, &privileges, entry.flags);
    };
    for (int u = 0; u < kUsers; ++u)
        add(Spelt(kUserNames[u], list.users[u].spelling), list.users[u]);
    add(Spelt(kTeam, list.team.spelling), list.team);
    add(Spelt(kInner, list.inner.spelling), list.inner);
    add("*/O=Example", list.org);
    if (status == NOERROR)
        status = VDBDbStoreACL(db, acl, 0, 0);
    if (acl != NULLHANDLE)
        OSMemFree(acl);
    return status;
}

Entry ReadEntry(Input &in) {
    Entry entry;
    const uint8_t b = in.Byte();
    entry.present = (b & 3) != 0;
    entry.level = WORD((b >> 2) % 7);
    const uint8_t f = in.Byte();
    entry.flags =
        WORD(((f & 1) ? ACL_ENTRY_NO_CREATE : 0) | ((f & 2) ? ACL_ENTRY_NO_DELETE : 0) |
             ((f & 4) ? ACL_ENTRY_PERSONAL_AGENTS : 0) | ((f & 8) ? ACL_ENTRY_PERSONAL_FOLDERS : 0));
    entry.roles = uint8_t((f >> 4) & 3);
    entry.spelling = uint8_t((f >> 6) & 3) == 3 ? 4 : uint8_t((f >> 6) & 3);
    return entry;
}

List ReadList(Input &in) {
    List list;
    list.defaultLevel = WORD(in.Byte() % 7);
    for (Entry &entry : list.users)
        entry = ReadEntry(in);
    list.team = ReadEntry(in);
    list.inner = ReadEntry(in);
    list.org = ReadEntry(in);
    list.org.spelling = 0;
    return list;
}

Groups ReadGroups(Input &in) {
    Groups groups;
    const uint8_t team = in.Byte(), inner = in.Byte();
    for (int u = 0; u < kUsers; ++u) {
        groups.team[u] = (team >> u) & 1;
        groups.inner[u] = (inner >> u) & 1;
    }
    groups.teamHoldsInner = (team >> 7) & 1;
    return groups;
}

// The address book's groups, written as the process's identity, which
// manages it.
void WriteGroups(const Groups &groups) {
    DBHANDLE book = NULLHANDLE;
    Check(VDBDbOpen("names.vdb", &book) == NOERROR, "address book opened");
    std::vector<NOTEID> old;
    VDBSearch(
        book, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
        [](void *param, const SEARCH_MATCH *match, const ITEM_TABLE *) -> STATUS {
            static_cast<std::vector<NOTEID> *>(param)->push_back(match->NoteID);
            return NOERROR;
        },
        &old, nullptr);
    for (NOTEID id : old)
        VDBNoteDelete(book, id, 0);
    for (int g = 0; g < 2; ++g) {
        std::vector<std::string> members;
        for (int u = 0; u < kUsers; ++u)
            if (g == 0 ? groups.team[u] : groups.inner[u])
                members.push_back(kUserNames[u]);
        if (g == 0 && groups.teamHoldsInner)
            members.push_back(kInner);
        if (members.empty())
            members.push_back("CN=Nobody/O=Example");
        NOTEHANDLE note = NULLHANDLE;
        Check(VDBNoteCreate(book, &note) == NOERROR, "group note made");
        AppendText(note, "Form", "Group");
        AppendText(note, "ListName", g == 0 ? kTeam : kInner);
        const std::string value = aclsupport::TextListValue(members);
        VDBItemAppend(note, ITEM_SUMMARY | ITEM_NAMES, "Members", 7, DATATYPE_TEXT_LIST, value.data() + 2,
                      DWORD(value.size() - 2));
        Check(VDBNoteUpdate(note, 0) == NOERROR, "group stored");
        VDBNoteClose(note);
    }
    VDBDbClose(book);
}

std::string IdsText(const std::set<NOTEID> &ids) {
    std::string text;
    for (NOTEID id : ids)
        text += std::to_string(id) + ' ';
    return text;
}

void CheckEqual(const std::set<NOTEID> &got, const std::set<NOTEID> &expected, const std::string &what) {
    if (got != expected)
        Check(false, (what + ": got " + IdsText(got) + "expected " + IdsText(expected)).c_str());
}

void CheckAnswer(bool got, bool expected, const std::string &what, STATUS status) {
    if (got != expected)
        Check(false,
              (what + (expected ? " refused (" : " allowed (") + std::to_string(status) + ")").c_str());
}

std::set<NOTEID> SearchIDs(DBHANDLE db, WORD classMask, STATUS *status) {
    std::set<NOTEID> ids;
    *status = VDBSearch(
        db, NULLHANDLE, nullptr, 0, classMask, nullptr,
        [](void *param, const SEARCH_MATCH *match, const ITEM_TABLE *) -> STATUS {
            static_cast<std::set<NOTEID> *>(param)->insert(match->NoteID);
            return NOERROR;
        },
        &ids, nullptr);
    return ids;
}

std::string ObjectItem(DWORD object) {
    const WORD type = DATATYPE_OBJECT;
    OBJECT_DESCRIPTOR descriptor{1, object};
    return std::string(reinterpret_cast<const char *>(&type), 2) +
           std::string(reinterpret_cast<const char *>(&descriptor), sizeof descriptor);
}

// ---- One input's world ----------------------------------------------------------------

constexpr int kDocs = 5;
constexpr int kPrivates = 2;
const char kReal[] = "access.vdb";
const char kReplica[] = "accessreplica.vdb";
const char kOwn[] = "accessown.vdb";

class World {
public:
    explicit World(Input &in) : in_(in) {
        for (const char *file : {kReal, kReplica, kOwn})
            RemoveDatabase(file);
        list_ = ReadList(in);
        groups_ = ReadGroups(in);
        WriteGroups(groups_);
        Check(VDBDbCreateExtended(kReal, 0, FALSE, 0, 0, 0) == NOERROR, "database made");
        DBHANDLE admin = OpenSeeingAll(kReal); // no list yet: every opener manages
        for (int d = 0; d < kDocs; ++d) {
            Doc doc;
            doc.readers = (in.Byte() & 1) ? (uint32_t(in.Byte()) | (uint32_t(in.Byte() & 0x0F) << 8)) : 0;
            doc.authors = uint32_t(in.Byte()) | (uint32_t(in.Byte() & 0x0F) << 8);
            Check(VDBDbAllocObject(admin, 4, 0, 0, &doc.object) == NOERROR, "object made");
            const DHANDLE bytes = Block("obj" + std::to_string(d));
            VDBDbWriteObject(admin, doc.object, bytes, 0, 4);
            OSMemFree(bytes);
            NOTEHANDLE note = NULLHANDLE;
            Check(VDBNoteCreate(admin, &note) == NOERROR, "document made");
            AppendText(note, "Subject", "fzword" + std::to_string(d));
            if (doc.readers)
                AppendNames(note, "DocReaders", doc.readers, ITEM_READERS);
            if (doc.authors)
                AppendNames(note, "DocAuthors", doc.authors, ITEM_READWRITERS);
            const std::string item = ObjectItem(doc.object);
            VDBItemAppend(note, 0, "Picture", 7, DATATYPE_OBJECT, item.data() + 2, DWORD(item.size() - 2));
            Check(VDBNoteUpdate(note, 0) == NOERROR, "document stored");
            VDBNoteGetInfo(note, NOTE_INFO_ID, &doc.id);
            ORIGINATORID oid{};
            VDBNoteGetInfo(note, NOTE_INFO_OID, &oid);
            std::memcpy(&doc.unid, &oid, sizeof doc.unid);
            VDBNoteClose(note);
            doc.indexed = true;
            docs_.push_back(doc);
        }
        // A shared folder, a marking agent and the design of the file.
        Check(FolderCreate(admin, admin, 0, NULLHANDLE, "Shared", 6, 0, 0, &folder_) == NOERROR,
              "folder made");
        Check(aclsupport::StoreAgentNote(admin, "Marker", agentrecords::ModifyField("Marked", "run"),
                                         NOTE_CLASS_FILTER, &agent_) == NOERROR,
              "agent stored");
        Check(FTIndex(admin, FT_INDEX_AUTOOPTIONS, nullptr, nullptr) == NOERROR, "index made");
        VDBDbClose(admin);
        // Private design of users, made in their own names before the list
        // (while every opener manages the file): views and a folder.
        for (int p = 0; p < kPrivates; ++p) {
            privateOwner_[p] = int(in.Pick(kUsers));
            DBHANDLE db = NULLHANDLE;
            Check(OpenAs(kReal, kUserNames[privateOwner_[p]], &db) == NOERROR, "owner opens");
            const std::string name = "Mine" + std::to_string(p);
            Check(FolderCreate(db, db, 0, NULLHANDLE, name.c_str(), WORD(name.size()), 1, 0, &private_[p]) ==
                      NOERROR,
                  "private folder made");
            ORIGINATORID oid{};
            VDBDbGetNoteInfo(db, private_[p], &oid, nullptr, nullptr);
            std::memcpy(&privateUnid_[p], &oid, sizeof privateUnid_[p]);
            VDBDbClose(db);
        }
        {
            DBHANDLE admin2 = OpenSeeingAll(kReal);
            Check(StoreList(admin2, list_) == NOERROR, "list stored");
            VDBDbClose(admin2);
        }
        // The identity's replica, without a list, and a database of the
        // users' own for copies.
        Check(VDBDbCreateExtended(kReplica, 0, FALSE, 0, 0, 0) == NOERROR, "replica made");
        Check(VDBDbCreateExtended(kOwn, 0, FALSE, 0, 0, 0) == NOERROR, "own database made");
        {
            DBHANDLE real = OpenSeeingAll(kReal), replica = NULLHANDLE;
            DBREPLICAINFO info{};
            VDBDbReplicaInfoGet(real, &info);
            VDBDbClose(real);
            Check(VDBDbOpen(kReplica, &replica) == NOERROR, "replica opened");
            VDBDbReplicaInfoSet(replica, &info);
            // A list of its own, in which the identity manages it (with no
            // role), and the real database's list, another note, does not
            // replace it.
            replicaList_.users[kIdentity].present = true;
            replicaList_.users[kIdentity].level = ACCLEVEL_MANAGER;
            Check(StoreList(replica, replicaList_) == NOERROR, "replica's list stored");
            VDBDbClose(replica);
        }
    }

    ~World() {
        for (DBHANDLE &db : handles_)
            if (db != NULLHANDLE)
                VDBDbClose(db);
    }

    void Run() {
        for (int step = 0; step < 40 && !in_.Empty(); ++step) {
            const int user = int(in_.Pick(kUsers));
            const size_t op = in_.Pick(27);
            grant_ = GrantOf(list_, groups_, user);
            if (std::getenv("FUZZ_ACCESS_TRACE"))
                std::fprintf(stderr, "step %d: user %d level %u flags %x names %x, operation %zu\n", step,
                             user, grant_.level, grant_.flags, grant_.names, op);
            Step(user, op);
        }
    }

private:
    static DHANDLE Block(const std::string &bytes) {
        DHANDLE h = NULLHANDLE;
        Check(OSMemAlloc(0, DWORD(bytes.size()), &h) == NOERROR, "block allocated");
        std::memcpy(OSLockObject(h), bytes.data(), bytes.size());
        OSUnlockObject(h);
        return h;
    }

    // The user's handle on the database: one kept open across the steps, so
    // that a change of the list reaches a handle opened before it.
    DBHANDLE Handle(int user) {
        if (handles_[user] != NULLHANDLE)
            return handles_[user];
        const STATUS status = OpenAs(kReal, kUserNames[user], &handles_[user]);
        CheckAnswer(status == NOERROR, grant_.level > ACCLEVEL_NOACCESS,
                    "open as " + std::string(kUserNames[user]), status);
        return handles_[user];
    }

    Doc *PickDoc() {
        if (docs_.empty())
            return nullptr;
        Doc &doc = docs_[in_.Pick(docs_.size())];
        return &doc;
    }

    std::set<NOTEID> ReadableDocs(const Grant &grant) const {
        std::set<NOTEID> ids;
        for (const Doc &doc : docs_)
            if (!doc.deleted && Readable(grant, doc))
                ids.insert(doc.id);
        return ids;
    }

    void Step(int user, size_t op) {
        const std::string who = kUserNames[user];
        // The steps that need no handle of the user's.
        switch (op) {
        case 15:
            return ChangeList();
        case 16:
            return ChangeGroups();
        case 17:
            return Replicate(true);
        case 18:
            return Replicate(false);
        case 19:
            return Library(user);
        case 21:
            return CopyOntoShared();
        case 23:
            return ScoredSearch(user);
        case 24:
            return WholeDirectory();
        case 26:
            return CopyWhole();
        default:
            break;
        }
        const DBHANDLE db = Handle(user);
        if (db == NULLHANDLE)
            return;
        // An open handle answers as the list stands now: a user the list
        // shuts out since is refused everything.
        const bool in = grant_.level > ACCLEVEL_NOACCESS;
        switch (op) {
        case 0: { // a search of the documents
            STATUS status = NOERROR;
            const std::set<NOTEID> found = SearchIDs(db, NOTE_CLASS_DOCUMENT, &status);
            // Shut out since her handle was opened: refused, or nothing found.
            if (in || status == NOERROR)
                CheckAnswer(status == NOERROR, true, "search by " + who, status);
            if (status == NOERROR)
                CheckEqual(found, ReadableDocs(grant_), "documents " + who + " finds");
            break;
        }
        case 1: { // a document opened
            Doc *doc = PickDoc();
            if (!doc)
                break;
            NOTEHANDLE note = NULLHANDLE;
            const STATUS status = VDBNoteOpen(db, doc->id, 0, &note);
            CheckAnswer(status == NOERROR, !doc->deleted && Readable(grant_, *doc), who + " opens a document",
                        status);
            if (note != NULLHANDLE)
                VDBNoteClose(note);
            break;
        }
        case 2: { // a document changed
            Doc *doc = PickDoc();
            if (!doc || doc->deleted)
                break;
            NOTEHANDLE note = NULLHANDLE;
            if (VDBNoteOpen(db, doc->id, 0, &note) != NOERROR)
                break; // not hers to read (checked above)
            AppendText(note, "Changed", who);
            const STATUS status = VDBNoteUpdate(note, 0);
            VDBNoteClose(note);
            CheckAnswer(status == NOERROR, Editable(grant_, *doc), who + " changes a document", status);
            break;
        }
        case 3: { // a document made
            NOTEHANDLE note = NULLHANDLE;
            Check(VDBNoteCreate(db, &note) == NOERROR, "note made in memory");
            AppendText(note, "Subject", "made by " + who);
            const STATUS status = VDBNoteUpdate(note, 0);
            CheckAnswer(status == NOERROR, Creates(grant_), who + " makes a document", status);
            if (status == NOERROR) {
                Doc doc;
                VDBNoteGetInfo(note, NOTE_INFO_ID, &doc.id);
                ORIGINATORID oid{};
                VDBNoteGetInfo(note, NOTE_INFO_OID, &oid);
                std::memcpy(&doc.unid, &oid, sizeof doc.unid);
                docs_.push_back(doc);
            }
            VDBNoteClose(note);
            break;
        }
        case 4: { // a document deleted
            Doc *doc = PickDoc();
            if (!doc || doc->deleted)
                break;
            const STATUS status = VDBNoteDelete(db, doc->id, 0);
            CheckAnswer(status == NOERROR, Deletable(grant_, *doc), who + " deletes a document", status);
            if (status == NOERROR)
                doc->deleted = true;
            break;
        }
        case 5: { // full text: one document's word, and a wildcard over all
            Doc *doc = PickDoc();
            if (!doc || !doc->indexed || doc->deleted)
                break;
            const size_t index = size_t(doc - docs_.data());
            const std::string word = "fzword" + std::to_string(index);
            std::set<NOTEID> expected;
            if (Readable(grant_, *doc))
                expected.insert(doc->id);
            FullText(db, word.c_str(), expected, who);
            expected.clear();
            for (const Doc &each : docs_)
                if (each.indexed && !each.deleted && Readable(grant_, each))
                    expected.insert(each.id);
            FullText(db, "fzword?", expected, who);
            break;
        }
        case 6: { // a document's object read, and written
            Doc *doc = PickDoc();
            if (!doc || doc->object == 0 || doc->deleted)
                break;
            DHANDLE block = NULLHANDLE;
            STATUS status = VDBDbReadObject(db, doc->object, 0, 4, &block);
            if (block != NULLHANDLE)
                OSMemFree(block);
            const bool reads = Readable(grant_, *doc);
            CheckAnswer(status == NOERROR, reads, who + " reads an object", status);
            if (!reads)
                Check(status == ERR_OBJECT_NOT_FOUND, "an object hidden answers as missing");
            const DHANDLE bytes = Block("new!");
            status = VDBDbWriteObject(db, doc->object, bytes, 0, 4);
            OSMemFree(bytes);
            CheckAnswer(status == NOERROR, Editable(grant_, *doc), who + " writes an object", status);
            if (!reads)
                Check(status == ERR_OBJECT_NOT_FOUND, "an object hidden answers as missing when written");
            break;
        }
        case 7: { // a document copied into a database of her own
            Doc *doc = PickDoc();
            if (!doc || doc->deleted)
                break;
            DBHANDLE own = NULLHANDLE;
            Check(OpenAs(kOwn, kUserNames[user], &own) == NOERROR, "own database opened");
            TIMEDATE id{};
            VDBDbIDGet(db, &id);
            NOTEID copied = 0;
            const STATUS status =
                VDBDbCopyNote(db, &id, nullptr, doc->id, own, nullptr, nullptr, &copied, nullptr);
            VDBDbClose(own);
            // Every user copies into the same file, which holds a universal ID
            // once: a document copied there before is refused to anyone.
            const bool expected = Readable(grant_, *doc) && !copiedToOwn_.count(doc->id);
            CheckAnswer(status == NOERROR, expected, who + " copies a document", status);
            if (status == NOERROR)
                copiedToOwn_.insert(doc->id);
            break;
        }
        case 8: { // filing in the shared folder, or a private one
            Doc *doc = PickDoc();
            if (!doc || doc->deleted)
                break;
            DHANDLE table = NULLHANDLE;
            IDCreateTable(sizeof(NOTEID), &table);
            IDInsert(table, doc->id, nullptr);
            const int which = int(in_.Pick(kPrivates + 1));
            const NOTEID folder = which == kPrivates ? folder_ : private_[which];
            const STATUS status = FolderDocAdd(db, db, folder, table, 0);
            IDDestroyTable(table);
            const bool expected = which == kPrivates
                                      ? grant_.level >= ACCLEVEL_EDITOR
                                      : grant_.level >= ACCLEVEL_DESIGNER ||
                                            (privateOwner_[which] == user && KeepsPrivate(grant_));
            CheckAnswer(status == NOERROR, expected, who + " files a document", status);
            break;
        }
        case 9: { // the private design she sees: her own alone
            STATUS status = NOERROR;
            const std::set<NOTEID> views = SearchIDs(db, NOTE_CLASS_VIEW, &status);
            if (in || status == NOERROR)
                CheckAnswer(status == NOERROR, true, who + " lists the views", status);
            if (status != NOERROR)
                break;
            Check(in || views.empty(), "a user shut out since her handle was opened sees no design");
            for (int p = 0; p < kPrivates; ++p)
                Check(views.count(private_[p]) == (in && privateOwner_[p] == user ? 1u : 0u),
                      "a private folder shows to its owner alone");
            break;
        }
        case 10: { // a private agent of her own, and one naming another owner too
            NOTEHANDLE note = NULLHANDLE;
            Check(VDBNoteCreate(db, &note) == NOERROR, "note made in memory");
            const WORD agentClass = NOTE_CLASS_FILTER | NOTE_CLASS_PRIVATE;
            VDBNoteSetInfo(note, NOTE_INFO_CLASS, &agentClass);
            AppendText(note, "$TITLE", "Own");
            const bool second = in_.Bit();
            if (second) {
                AppendText(note, "$PrivateOwner", kAdmin);
                AppendText(note, "$PrivateOwner", who);
            }
            const STATUS status = VDBNoteUpdate(note, 0);
            VDBNoteClose(note);
            CheckAnswer(status == NOERROR, !second && KeepsPrivate(grant_), who + " stores a private agent",
                        status);
            break;
        }
        case 11: { // another's private folder changed
            const int p = int(in_.Pick(kPrivates));
            NOTEHANDLE note = NULLHANDLE;
            if (VDBNoteOpen(db, private_[p], 0, &note) != NOERROR)
                break;
            AppendText(note, "Touched", who);
            const STATUS status = VDBNoteUpdate(note, 0);
            VDBNoteClose(note);
            const bool expected =
                grant_.level >= ACCLEVEL_DESIGNER || (privateOwner_[p] == user && KeepsPrivate(grant_));
            CheckAnswer(status == NOERROR, expected, who + " changes a private folder", status);
            break;
        }
        case 12: { // another user's unread marks
            const int other = int(in_.Pick(kUsers));
            DHANDLE marks = NULLHANDLE;
            const STATUS status = VDBDbGetUnreadNoteTable(
                db, kUserNames[other], WORD(std::strlen(kUserNames[other])), FALSE, &marks);
            if (marks != NULLHANDLE)
                IDDestroyTable(marks);
            const bool expected =
                other == user ? grant_.level >= ACCLEVEL_READER : grant_.level >= ACCLEVEL_MANAGER;
            CheckAnswer(status == NOERROR, expected, who + " reads unread marks", status);
            break;
        }
        case 13: { // the administrator's agent run by her: it changes what both may change
            DBHANDLE all = OpenSeeingAll(kReal);
            for (Doc &doc : docs_)
                if (!doc.deleted)
                    Unmark(all, doc.id);
            aclsupport::RunAgent(db, agent_); // what it changed tells
            const std::set<NOTEID> expected = in ? AgentChanges(grant_, AdminGrant()) : std::set<NOTEID>();
            const std::set<NOTEID> marked = Holding(all, "Marked", "run");
            VDBDbClose(all);
            CheckEqual(marked, expected, "documents an agent run by " + who + " changes");
            break;
        }
        case 20: { // an agent another user stores, run by her: what both may change
            const int writer = int(in_.Pick(kUsers));
            const Grant wrote = GrantOf(list_, groups_, writer);
            // Her handle is judged by her own grant.
            const Grant runner = grant_;
            grant_ = wrote;
            const DBHANDLE writerDb = Handle(writer);
            grant_ = runner;
            if (writerDb == NULLHANDLE)
                break;
            const bool shared = in_.Bit();
            const std::string mark = "run" + std::to_string(++runs_);
            NOTEID agent = 0;
            const STATUS stored = aclsupport::StoreAgentNote(
                writerDb, "Lent" + mark, agentrecords::ModifyField("Lent", mark),
                shared ? NOTE_CLASS_FILTER : WORD(NOTE_CLASS_FILTER | NOTE_CLASS_PRIVATE), &agent);
            CheckAnswer(stored == NOERROR, shared ? wrote.level >= ACCLEVEL_DESIGNER : KeepsPrivate(wrote),
                        std::string(kUserNames[writer]) + " stores an agent", stored);
            if (stored != NOERROR)
                break;
            aclsupport::RunAgent(db, agent); // what it changed tells
            const std::set<NOTEID> expected = in ? AgentChanges(grant_, wrote) : std::set<NOTEID>();
            DBHANDLE all = OpenSeeingAll(kReal);
            const std::set<NOTEID> marked = Holding(all, "Lent", mark);
            VDBDbClose(all);
            CheckEqual(marked, expected,
                       "documents an agent of " + std::string(kUserNames[writer]) + " run by " + who +
                           " changes");
            break;
        }
        case 25: { // the administrator's agent she copies in, run by him: what both she and he may change
            DBHANDLE own = NULLHANDLE;
            Check(OpenAs(kOwn, kAdmin, &own) == NOERROR, "own database opened");
            const std::string mark = "copy" + std::to_string(++runs_);
            NOTEID agent = 0;
            Check(aclsupport::StoreAgentNote(own, "Copied" + mark, agentrecords::ModifyField("Copied", mark),
                                             NOTE_CLASS_FILTER, &agent) == NOERROR,
                  "the administrator stores an agent in the own database");
            VDBDbClose(own);
            Check(OpenAs(kOwn, kUserNames[user], &own) == NOERROR, "own database opened");
            NOTEID copied = 0;
            const STATUS status =
                VDBDbCopyNote(own, nullptr, nullptr, agent, db, nullptr, nullptr, &copied, nullptr);
            VDBDbClose(own);
            CheckAnswer(status == NOERROR, grant_.level >= ACCLEVEL_DESIGNER,
                        who + " copies the administrator's agent in", status);
            if (status != NOERROR)
                break;
            DBHANDLE admin = NULLHANDLE;
            Check(OpenAs(kReal, kAdmin, &admin) == NOERROR, "the administrator opens the database");
            aclsupport::RunAgent(admin, copied); // what it changed tells
            VDBDbClose(admin);
            DBHANDLE all = OpenSeeingAll(kReal);
            const std::set<NOTEID> marked = Holding(all, "Copied", mark);
            VDBDbClose(all);
            CheckEqual(marked, AgentChanges(AdminGrant(), grant_),
                       "documents the administrator's agent copied in by " + who + " changes");
            break;
        }
        case 22: // a bulk deletion racing the administrator hiding a document, or lowering her
            if (in_.Bit())
                RaceDeletion(db, who);
            else
                RaceLowering(db, user);
            break;
        case 14: { // a directory search names the database to whom may open it
            DBHANDLE dir = NULLHANDLE;
            const DHANDLE names = NamesList(kUserNames[user]);
            const STATUS status = VDBDbOpenExtended("", 0, names, nullptr, &dir, nullptr, nullptr);
            OSMemFree(names);
            if (status != NOERROR)
                break;
            const std::set<std::string> paths = aclsupport::DirectoryListed(dir);
            VDBDbClose(dir);
            CheckAnswer(paths.count(kReal) != 0, in, who + " finds the database in the directory", 0);
            break;
        }
        default:
            break;
        }
    }

    void FullText(DBHANDLE db, const char *query, const std::set<NOTEID> &expected, const std::string &who) {
        DHANDLE search = NULLHANDLE, results = NULLHANDLE;
        Check(FTOpenSearch(&search) == NOERROR, "search opened");
        DWORD count = 0;
        const STATUS status =
            FTSearch(db, &search, NULLHANDLE, query, 0, 0, NULLHANDLE, &count, nullptr, &results);
        std::set<NOTEID> found;
        if (status == NOERROR) {
            const auto *p = static_cast<const char *>(OSLockObject(results));
            for (DWORD i = 0; i < count; ++i) {
                NOTEID id;
                std::memcpy(&id, p + 8 + 4 * i, 4);
                found.insert(id);
            }
            OSUnlockObject(results);
            OSMemFree(results);
        }
        FTCloseSearch(search);
        // One shut out since her handle was opened may be refused; anyone
        // else is answered, and finds what she reads.
        if (grant_.level > ACCLEVEL_NOACCESS)
            Check(status == NOERROR || status == ERR_FT_NO_MATCH, "a full-text search answers");
        if (std::getenv("FUZZ_ACCESS_TRACE"))
            for (NOTEID id : found)
                if (!expected.count(id)) {
                    NOTEHANDLE note = NULLHANDLE;
                    const STATUS opened = VDBNoteOpen(db, id, 0, &note);
                    if (note != NULLHANDLE)
                        VDBNoteClose(note);
                    std::fprintf(stderr, "found %u, which opens with %u\n", unsigned(id), unsigned(opened));
                }
        CheckEqual(found, expected, "full text " + std::string(query) + " for " + who);
    }

    // Another process changes the list as the administrator.
    void ChangeList() {
        const List next = ReadList(in_);
        Check(aclsupport::InAnotherProcess([&] {
                  DBHANDLE db = NULLHANDLE;
                  if (OpenAs(kReal, kAdmin, &db) != NOERROR)
                      return false;
                  const bool stored = StoreList(db, next) == NOERROR;
                  VDBDbClose(db);
                  return stored;
              }),
              "another process stores the list");
        list_ = next;
    }

    // Another process changes the address book's groups; a change reaches
    // open handles within a tick of the coarse clock.
    void ChangeGroups() {
        const Groups next = ReadGroups(in_);
        Check(aclsupport::InAnotherProcess([&] {
                  WriteGroups(next);
                  return true;
              }),
              "another process changes the groups");
        groups_ = next;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // Replication as the process's identity, out to its replica or back.
    void Replicate(bool send) {
        const Grant identity = GrantOf(list_, groups_, kIdentity);
        std::string files = kReal;
        files.resize(REPL_FILELIST_SIZE, '\0');
        NOTEID planted = 0;
        UNIVERSALNOTEID plantedUnid{};
        if (!send) {
            // Something new in the replica, which the identity manages.
            DBHANDLE replica = NULLHANDLE;
            Check(VDBDbOpen(kReplica, &replica) == NOERROR, "replica opened");
            NOTEHANDLE note = NULLHANDLE;
            Check(VDBNoteCreate(replica, &note) == NOERROR, "note made in memory");
            AppendText(note, "Subject", "planted");
            if (VDBNoteUpdate(note, 0) == NOERROR) {
                VDBNoteGetInfo(note, NOTE_INFO_ID, &planted);
                ORIGINATORID oid{};
                VDBNoteGetInfo(note, NOTE_INFO_OID, &oid);
                std::memcpy(&plantedUnid, &oid, sizeof plantedUnid);
            }
            VDBNoteClose(note);
            VDBDbClose(replica);
        }
        if (planted != 0) {
            pending_.push_back(plantedUnid);
            inReplica_.insert(UnidKey(plantedUnid));
        }
        REPLSERVSTATS stats{};
        ReplicateWithServerExt(nullptr, "", send ? REPL_OPTION_SEND : REPL_OPTION_RECEIVE, 1, files.data(),
                               nullptr, &stats);
        if (!send) {
            // Each of the replica's new documents arrives once the identity
            // may make documents in the database.
            DBHANDLE all = OpenSeeingAll(kReal);
            std::vector<UNIVERSALNOTEID> still;
            for (const UNIVERSALNOTEID &unid : pending_) {
                NOTEID id = 0;
                const STATUS status = VDBDbGetNoteInfoByUNID(all, &unid, &id, nullptr, nullptr, nullptr);
                CheckAnswer(status == NOERROR, Creates(identity), "a replica's new document arrives", status);
                if (status == NOERROR) {
                    Doc doc;
                    doc.id = id;
                    doc.unid = unid;
                    docs_.push_back(doc);
                } else {
                    still.push_back(unid);
                }
            }
            VDBDbClose(all);
            pending_ = std::move(still);
            return;
        }
        // Out: the replica holds the documents the identity read, its own
        // private design and none of another's, and nothing at all while the
        // identity may not open the database. What arrives is written as the
        // replica's list lets the identity, and the real database's list
        // writer (the administrator), write there: a new document always
        // (both may make documents), a newer version or a deletion only over
        // a copy both may change or delete there, as they read it: readers
        // naming a role the identity holds in the database alone keep its
        // copy from both.
        if (identity.level > ACCLEVEL_NOACCESS) {
            const Grant mine = GrantOf(replicaList_, groups_, kIdentity), admin = AdminGrant();
            for (Doc &doc : docs_) {
                const std::string key = UnidKey(doc.unid);
                Doc held = doc;
                held.readers = doc.heldReaders;
                held.authors = doc.heldAuthors;
                const bool holds = inReplica_.count(key) != 0;
                if (!doc.deleted && Readable(identity, doc)) {
                    if (!holds || (Editable(mine, held) && Editable(admin, held))) {
                        doc.heldReaders = doc.readers;
                        doc.heldAuthors = doc.authors;
                    }
                    inReplica_.insert(key);
                } else if (doc.deleted && identity.level >= ACCLEVEL_READER && holds && Deletable(mine, held) &&
                           Deletable(admin, held)) {
                    inReplica_.erase(key);
                }
            }
            for (int p = 0; p < kPrivates; ++p)
                if (privateOwner_[p] == kIdentity)
                    inReplica_.insert(UnidKey(privateUnid_[p]));
        }
        DBHANDLE replica = OpenSeeingAll(kReplica);
        std::set<std::string> held;
        const auto holds = [&](const UNIVERSALNOTEID &unid) {
            NOTEID id = 0;
            if (VDBDbGetNoteInfoByUNID(replica, &unid, &id, nullptr, nullptr, nullptr) == NOERROR)
                held.insert(UnidKey(unid));
        };
        for (const Doc &doc : docs_)
            holds(doc.unid);
        for (const UNIVERSALNOTEID &unid : privateUnid_)
            holds(unid);
        for (const UNIVERSALNOTEID &unid : pending_)
            holds(unid);
        VDBDbClose(replica);
        if (held != inReplica_) {
            std::string diff;
            for (const std::string &key : held)
                if (!inReplica_.count(key))
                    diff += "extra " + Describe(key) + "; ";
            for (const std::string &key : inReplica_)
                if (!held.count(key))
                    diff += "missing " + Describe(key) + "; ";
            Check(false,
                  ("the replica holds what the identity reads, and its own private design alone: " + diff)
                      .c_str());
        }
    }

    // The live documents whose item holds the text, as the administrator
    // reads them.
    std::set<NOTEID> Holding(DBHANDLE all, const char *item, const std::string &text) const {
        std::set<NOTEID> ids;
        for (const Doc &doc : docs_) {
            if (doc.deleted)
                continue;
            NOTEHANDLE note = NULLHANDLE;
            Check(VDBNoteOpen(all, doc.id, 0, &note) == NOERROR, "every document read");
            char held[16] = {};
            VDBItemGetText(note, item, held, sizeof held);
            VDBNoteClose(note);
            if (text == held)
                ids.insert(doc.id);
        }
        return ids;
    }

    // What an agent that changes every document it selects changes, run for
    // two identities (its runner and its writer): it selects the documents
    // both read and changes them in note-ID order, and a change either may
    // not make stops the run.
    std::set<NOTEID> AgentChanges(const Grant &runner, const Grant &writer) const {
        std::vector<const Doc *> live;
        for (const Doc &doc : docs_)
            if (!doc.deleted)
                live.push_back(&doc);
        std::sort(live.begin(), live.end(), [](const Doc *a, const Doc *b) { return a->id < b->id; });
        std::set<NOTEID> changed;
        for (const Doc *doc : live) {
            if (!Readable(runner, *doc) || !Readable(writer, *doc))
                continue;
            if (!Editable(runner, *doc) || !Editable(writer, *doc))
                break;
            changed.insert(doc->id);
        }
        return changed;
    }

    // Every live document deleted at once by the user, while another process
    // (the administrator) hides one of them: a readers item naming him alone,
    // and no authors item.
    // The deletion is judged inside its write: it is made (all of them) only
    // with the rights the user had before the hide, and then the hide finds
    // the document gone; otherwise it is refused, and nothing is deleted.
    void RaceDeletion(DBHANDLE db, const std::string &who) {
        Doc *hidden = PickDoc();
        if (!hidden || hidden->deleted)
            return;
        DHANDLE table = NULLHANDLE;
        Check(IDCreateTable(sizeof(NOTEID), &table) == NOERROR, "table made");
        bool all = true;
        for (const Doc &doc : docs_)
            if (!doc.deleted) {
                IDInsert(table, doc.id, nullptr);
                all = all && Deletable(grant_, doc);
            }
        const NOTEID target = hidden->id;
        const pid_t pid = fork();
        if (pid == 0) {
            DBHANDLE admin = OpenSeeingAll(kReal);
            NOTEHANDLE note = NULLHANDLE;
            bool hid = VDBNoteOpen(admin, target, 0, &note) == NOERROR;
            if (hid) {
                VDBItemDelete(note, "DocReaders", 10);
                VDBItemDelete(note, "DocAuthors", 10);
                hid = AppendNames(note, "DocReaders", 1u << kNamedAdmin, ITEM_READERS) == NOERROR &&
                      VDBNoteUpdate(note, 0) == NOERROR;
                VDBNoteClose(note);
            }
            VDBDbClose(admin);
            _exit(hid ? 0 : 1);
        }
        Check(pid > 0, "another process started");
        const STATUS status = VDBDbDeleteNotes(db, table, nullptr);
        IDDestroyTable(table);
        int code = 0;
        Check(WaitFor(pid, &code) && WIFEXITED(code), "the other process ends");
        const bool hid = WEXITSTATUS(code) == 0;
        if (std::getenv("FUZZ_ACCESS_TRACE"))
            std::fprintf(stderr, "race: document %u hidden %d, deletion %u\n", unsigned(target), int(hid),
                         unsigned(status));
        Check(!(hid && status == NOERROR), "a deletion judged before a document was hidden deletes it");
        Check(hid || status == NOERROR, "the administrator's hide fails only on a deleted document");
        if (status == NOERROR) {
            Check(all, ("a bulk deletion by " + who + " the rights refuse is made").c_str());
            for (Doc &doc : docs_)
                doc.deleted = true;
        }
        if (hid) {
            hidden->readers = 1u << kNamedAdmin;
            hidden->authors = 0;
        }
    }

    // A copy of a database of a visiting user's own (her list names her
    // manager and a server group holding her) onto a shared database's name:
    // it gets that database's own list, in which she deposits at most, or
    // no file is made.
    void CopyOntoShared() {
        static const char *const kShared[] = {"mail.box", "log.vdb", "names.vdb"};
        const char *target = kShared[in_.Pick(3)];
        const char kVisit[] = "accessvisit.vdb";
        RemoveDatabase(kVisit);
        if (std::string(target) != "names.vdb")
            RemoveDatabase(target);
        Check(VDBDbCreateExtended(kVisit, 0, FALSE, 0, 0, 0) == NOERROR, "her database made");
        {
            DBHANDLE own = NULLHANDLE;
            Check(OpenAs(kVisit, kUserNames[0], &own) == NOERROR, "she opens her database");
            List hers;
            hers.users[0].present = true;
            hers.users[0].level = ACCLEVEL_MANAGER;
            hers.team.present = true;
            hers.team.level = ACCLEVEL_MANAGER;
            StoreList(own, hers);
            VDBDbClose(own);
        }
        DBHANDLE made = NULLHANDLE;
        const STATUS status = VDBDbCreateAndCopy(kVisit, target, NOTE_CLASS_ALL, 0, 0, &made);
        if (made != NULLHANDLE)
            VDBDbClose(made);
        if (std::string(target) == "names.vdb") {
            Check(status != NOERROR, "a copy onto the address book that is there is refused");
        } else if (status == NOERROR) {
            DBHANDLE db = NULLHANDLE;
            WORD level = ACCLEVEL_NOACCESS, flags = 0;
            if (OpenAs(target, kUserNames[0], &db) == NOERROR) {
                VDBDbAccessGet(db, &level, &flags);
                VDBDbClose(db);
            }
            Check(level <= ACCLEVEL_DEPOSITOR, "a copy onto a shared name keeps the visitor's list");
        }
        RemoveDatabase(kVisit);
    }

    // A copy or replica copy of the database, made whole by the process's
    // identity (a reader there at least): the copy's list and the
    // administrator's agent name the identity as their last writer.
    void CopyWhole() {
        const char kWhole[] = "accesswhole.vdb";
        RemoveDatabase(kWhole);
        const Grant identity = GrantOf(list_, groups_, kIdentity);
        DBHANDLE made = NULLHANDLE;
        const STATUS status = VDBDbCreateAndCopy(
            kReal, kWhole, NOTE_CLASS_ALL, 0, (in_.Bit() ? DBCOPY_REPLICA : 0) | DBCOPY_NO_FULLTEXT, &made);
        CheckAnswer(status == NOERROR, identity.level >= ACCLEVEL_READER, "the identity copies the database",
                    status);
        if (status == NOERROR) {
            NOTEID list = 0;
            Check(VDBDbGetSpecialNoteID(made, NOTE_CLASS_ACL, &list) == NOERROR, "the copy has a list");
            for (const NOTEID id : {list, agent_})
                Check(LastWriter(made, id) == kUserNames[kIdentity], "a copied note names its copier last");
        }
        if (made != NULLHANDLE)
            VDBDbClose(made);
        RemoveDatabase(kWhole);
    }

    // The last name of a note's "$UpdatedBy".
    static std::string LastWriter(DBHANDLE db, NOTEID id) {
        NOTEHANDLE note = NULLHANDLE;
        if (VDBNoteOpen(db, id, 0, &note) != NOERROR)
            return "<unread>";
        const WORD count = VDBItemGetTextListEntries(note, "$UpdatedBy");
        char name[256] = {};
        if (count > 0)
            VDBItemGetTextListEntry(note, "$UpdatedBy", WORD(count - 1), name, sizeof name - 1);
        VDBNoteClose(note);
        return name;
    }

    // A scored search for one word as the user: its hits, count and scores
    // stay the same when a document hidden from her holds the word too.
    void ScoredSearch(int user) {
        Doc *doc = PickDoc();
        if (!doc || !doc->indexed || doc->deleted)
            return;
        const std::string word = "fzword" + std::to_string(size_t(doc - docs_.data()));
        DBHANDLE db = NULLHANDLE;
        if (OpenAs(kReal, kUserNames[user], &db) != NOERROR)
            return;
        const std::string query = word + " OR fzword0";
        // Documents hidden from her holding other words, then one holding the
        // word: only what the latter holds differs between the two answers
        // (whether anything is hidden from her does not).
        HiddenDocument("unrelated words");
        const std::string before = Scored(db, query.c_str());
        HiddenDocument(word + " " + word + " " + word);
        const std::string after = Scored(db, query.c_str());
        VDBDbClose(db);
        Check(before == after, "a scored search answers the same whatever hidden documents hold");
    }

    // A document only the administrator reads, holding the text, indexed.
    void HiddenDocument(const std::string &text) {
        DBHANDLE admin = OpenSeeingAll(kReal);
        NOTEHANDLE note = NULLHANDLE;
        Check(VDBNoteCreate(admin, &note) == NOERROR, "note made in memory");
        AppendText(note, "Subject", text);
        AppendNames(note, "DocReaders", 1u << kNamedAdmin, ITEM_READERS);
        Check(VDBNoteUpdate(note, 0) == NOERROR, "a hidden document stored");
        Doc hidden;
        VDBNoteGetInfo(note, NOTE_INFO_ID, &hidden.id);
        ORIGINATORID oid{};
        VDBNoteGetInfo(note, NOTE_INFO_OID, &oid);
        std::memcpy(&hidden.unid, &oid, sizeof hidden.unid);
        hidden.readers = 1u << kNamedAdmin;
        docs_.push_back(hidden);
        VDBNoteClose(note);
        FTIndex(admin, FT_INDEX_AUTOOPTIONS, nullptr, nullptr);
        VDBDbClose(admin);
    }

    // The answer of a scored search: its status, hits and scores.
    static std::string Scored(DBHANDLE db, const char *query) {
        DHANDLE search = NULLHANDLE, results = NULLHANDLE;
        Check(FTOpenSearch(&search) == NOERROR, "search opened");
        DWORD count = 0;
        const STATUS status = FTSearch(db, &search, NULLHANDLE, query, FT_SEARCH_SCORES, 0, NULLHANDLE,
                                       &count, nullptr, &results);
        std::string answer = std::to_string(status) + ":" + std::to_string(count) + ":";
        if (status == NOERROR && results != NULLHANDLE) {
            DWORD size = 0;
            OSMemGetSize(results, &size);
            answer.append(static_cast<const char *>(OSLockObject(results)), size);
            OSUnlockObject(results);
            OSMemFree(results);
        }
        FTCloseSearch(search);
        return answer;
    }

    // A user whom the database shuts out makes a file of her own that shares
    // its replica ID; the process's identity replicates the whole directory.
    // Her file never receives a document she may not read, and the database
    // still shuts her out.
    void WholeDirectory() {
        int outsider = -1;
        for (int u = 0; u < kUsers && outsider < 0; ++u)
            if (u != kIdentity && GrantOf(list_, groups_, u).level == ACCLEVEL_NOACCESS)
                outsider = u;
        if (outsider < 0)
            return;
        const char kStolen[] = "accessstolen.vdb";
        RemoveDatabase(kStolen);
        Check(VDBDbCreateExtended(kStolen, 0, FALSE, 0, 0, 0) == NOERROR, "her file made");
        {
            DBHANDLE real = OpenSeeingAll(kReal), own = NULLHANDLE;
            DBREPLICAINFO info{};
            VDBDbReplicaInfoGet(real, &info);
            VDBDbClose(real);
            Check(OpenAs(kStolen, kUserNames[outsider], &own) == NOERROR, "she opens her file");
            VDBDbReplicaInfoSet(own, &info);
            List hers;
            hers.defaultLevel = ACCLEVEL_MANAGER;
            hers.users[outsider].present = true;
            hers.users[outsider].level = ACCLEVEL_MANAGER;
            hers.users[outsider].roles = 3;
            StoreList(own, hers);
            VDBDbClose(own);
        }
        REPLSERVSTATS stats{};
        ReplicateWithServerExt(nullptr, "", REPL_OPTION_SEND | REPL_OPTION_RECEIVE, 0, nullptr, nullptr,
                               &stats);
        DBHANDLE stolen = OpenSeeingAll(kStolen);
        for (const Doc &doc : docs_) {
            NOTEID id = 0;
            // The identity's own replica may hand her what it holds; what
            // only the database holds must not reach her.
            if (doc.readers != 0 && !doc.deleted && !inReplica_.count(UnidKey(doc.unid)) &&
                VDBDbGetNoteInfoByUNID(stolen, &doc.unid, &id, nullptr, nullptr, nullptr) == NOERROR)
                Check(false, "a guarded document reaches a shut-out user's file");
        }
        VDBDbClose(stolen);
        DBHANDLE db = NULLHANDLE;
        const STATUS status = OpenAs(kReal, kUserNames[outsider], &db);
        if (db != NULLHANDLE)
            VDBDbClose(db);
        Check(status != NOERROR, "the database still shuts her out after a whole-directory replication");
        RemoveDatabase(kStolen);
    }

    // Every live document deleted at once by the user, while another process
    // (the administrator) lowers her to Reader: a deletion made holds to the
    // rights she had before. The store of the list waits for the deletion's
    // write like any other writer, up to its bound; on a loaded machine a
    // bulk deletion can outlast it, and the store then answers
    // ERR_DB_BUSY with the stored list left as it was. That status, and no
    // other, is a store that did not happen.
    void RaceLowering(DBHANDLE db, int user) {
        DHANDLE table = NULLHANDLE;
        Check(IDCreateTable(sizeof(NOTEID), &table) == NOERROR, "table made");
        bool all = true, any = false;
        for (const Doc &doc : docs_)
            if (!doc.deleted) {
                IDInsert(table, doc.id, nullptr);
                all = all && Deletable(grant_, doc);
                any = true;
            }
        List lowered = list_;
        lowered.users[user].present = true;
        lowered.users[user].level = std::min<WORD>(grant_.level, ACCLEVEL_READER);
        lowered.users[user].flags = grant_.flags;
        constexpr int kStored = 0, kBusy = 2;
        const pid_t pid = fork();
        if (pid == 0) {
            // A failure says which call answered what, for the parent's report.
            DBHANDLE admin = NULLHANDLE;
            STATUS status = OpenAs(kReal, kAdmin, &admin);
            const char *call = "the administrator's open";
            if (status == NOERROR) {
                status = StoreList(admin, lowered);
                call = "the lowered list's store";
            }
            if (admin != NULLHANDLE)
                VDBDbClose(admin);
            if (status == ERR_DB_BUSY && admin != NULLHANDLE)
                _exit(kBusy);
            if (status != NOERROR)
                std::fprintf(stderr, "race: %s answers %#x\n", call, unsigned(status));
            _exit(status == NOERROR ? kStored : 1);
        }
        Check(pid > 0, "another process started");
        const STATUS status = any ? VDBDbDeleteNotes(db, table, nullptr) : STATUS(ERR_NOACCESS);
        IDDestroyTable(table);
        int code = 0;
        Check(WaitFor(pid, &code) && WIFEXITED(code) &&
                  (WEXITSTATUS(code) == kStored || WEXITSTATUS(code) == kBusy),
              "another process lowers the user");
        if (WEXITSTATUS(code) == kStored)
            list_ = lowered;
        if (status == NOERROR) {
            Check(all, ("a bulk deletion by " + std::string(kUserNames[user]) + " the rights refuse is made")
                           .c_str());
            for (Doc &doc : docs_)
                doc.deleted = true;
        }
    }

    // Takes the agent's mark off a document, as the administrator.
    static void Unmark(DBHANDLE all, NOTEID id) {
        NOTEHANDLE note = NULLHANDLE;
        Check(VDBNoteOpen(all, id, 0, &note) == NOERROR, "every document read");
        if (VDBItemDelete(note, "Marked", 6) == NOERROR)
            Check(VDBNoteUpdate(note, 0) == NOERROR, "the administrator takes a mark off");
        VDBNoteClose(note);
    }

    // A note of the model by its universal ID, for a failure's message.
    std::string Describe(const std::string &key) const {
        for (const Doc &doc : docs_)
            if (UnidKey(doc.unid) == key)
                return "document " + std::to_string(doc.id) + (doc.deleted ? " (deleted)" : "") +
                       " readers " + std::to_string(doc.readers) + " authors " + std::to_string(doc.authors);
        for (int p = 0; p < kPrivates; ++p)
            if (UnidKey(privateUnid_[p]) == key)
                return "private folder of user " + std::to_string(privateOwner_[p]);
        return "another note";
    }

    static std::string UnidKey(const UNIVERSALNOTEID &unid) {
        return std::string(reinterpret_cast<const char *>(&unid), sizeof unid);
    }

    // The library's road: the documents a search finds for the user.
    void Library(int user) {
        KVFolioSession *session = fuzzsupport::SessionHolder().get();
        KVDatabase db;
        KVSTATUS status = KVNOERROR;
        try {
            status = session->GetDatabase(kReal, &db);
            if (status == KVNOERROR)
                status = db.Open(0, KVString(kUserNames[user]));
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        CheckAnswer(status == KVNOERROR, grant_.level > ACCLEVEL_NOACCESS, "the library opens for a user",
                    status);
        if (status != KVNOERROR)
            return;
        KVDocumentArray found;
        try {
            status = db.Search(KVFormula("@All"), &found);
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        Check(status == KVNOERROR || status == KVWARN_NOT_FOUND,
              ("the library searches: " + std::to_string(status)).c_str());
        std::set<NOTEID> ids;
        for (uint32_t i = 0; i < found.GetCount(); ++i)
            ids.insert(found[i].GetNoteID());
        CheckEqual(ids, ReadableDocs(grant_),
                   "documents the library finds for " + std::string(kUserNames[user]));
    }

    Input &in_;
    List list_;
    List replicaList_; // the identity's replica's own
    Groups groups_;
    Grant grant_;
    std::vector<Doc> docs_;
    NOTEID folder_ = 0, agent_ = 0;
    NOTEID private_[kPrivates] = {};
    UNIVERSALNOTEID privateUnid_[kPrivates] = {};
    int privateOwner_[kPrivates] = {};
    std::array<DBHANDLE, kUsers> handles_{};
    std::set<NOTEID> copiedToOwn_; // documents copied into kOwn, by anyone
    std::set<std::string> inReplica_;
    std::vector<UNIVERSALNOTEID> pending_; // made in the replica, not yet in the database
    int runs_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = [] {
        fuzzsupport::StartSessionOnce("fuzz_access");
        // The address book, whose groups the lists name: the process's
        // identity (the data directory's) manages it.
        Check(VDBDbCreateExtended("names.vdb", 0, FALSE, 0, 0, 0) == NOERROR, "address book made");
        return true;
    }();
    (void)started;
    if (size < 8)
        return 0;
    Input in(data, size);
    World world(in);
    world.Run();
    return 0;
}
