// Access control of whole databases: a user of each level changes a
// database's title and replica settings, makes, brings up to date and
// removes its full-text index, compacts, replaces and deletes the file by
// its path, and finds it by its replica ID.
#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>

#include "../storage/storage_fixture.h"
#include "folio/acl.h"
#include "folio/ft.h"
#include "folio/time.h"

namespace {

using namespace storagetest;

const char kOwner[] = "CN=Test User/O=Example"; // the process's identity (the fixture's ini)
const char kAdmin[] = "CN=Admin/O=Example";     // manages every file below
const char kAnn[] = "CN=Ann/O=Example";
const char kProfile[] = "Settings";

// Stores a list: the default entry without access, the named entries.
STATUS StoreList(DBHANDLE db, const std::vector<std::pair<const char *, WORD>> &entries) {
    DHANDLE acl = NULLHANDLE;
    STATUS status = VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, nullptr, ACCLEVEL_NOACCESS, &acl);
    for (const auto &[name, level] : entries)
        if (status == NOERROR)
            status = ACLAddEntry(acl, name, level, nullptr, 0);
    if (status == NOERROR)
        status = VDBDbStoreACL(db, acl, 0, 0);
    if (acl != NULLHANDLE)
        OSMemFree(acl);
    return status;
}

// A handle of a database or directory for a user (a names list naming it),
// closed at the end; Status() tells how the open went.
class UserDb {
public:
    UserDb(const std::string &path, const char *user) {
        DHANDLE names = NULLHANDLE;
        status_ = VDBBuildNamesList(user, 0, &names);
        if (status_ == NOERROR)
            status_ = VDBDbOpenExtended(path.c_str(), 0, names, nullptr, &handle_, nullptr, nullptr);
        if (names != NULLHANDLE)
            OSMemFree(names);
    }
    ~UserDb() {
        if (handle_ != NULLHANDLE)
            VDBDbClose(handle_);
    }
    UserDb(const UserDb &) = delete;
    UserDb &operator=(const UserDb &) = delete;
    STATUS Status() const { return status_; }
    operator DBHANDLE() const { return handle_; }

private:
    DBHANDLE handle_ = NULLHANDLE;
    STATUS status_ = NOERROR;
};

// A readers item naming one user.
STATUS AppendReader(NOTEHANDLE note, const char *reader) {
    const WORD words[] = {1, WORD(std::strlen(reader))};
    const std::string list = std::string(reinterpret_cast<const char *>(words), sizeof words) + reader;
    return VDBItemAppend(note, ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS, "DocReaders", 10, DATATYPE_TEXT_LIST,
                         list.data(), DWORD(list.size()));
}

// A document, read by the reader alone when one is given, answering the
// parent when one is given.
NOTEID StoreDoc(DBHANDLE db, const char *reader = nullptr, NOTEID parent = 0) {
    Note note = Note::Create(db);
    EXPECT_EQ(NOERROR, AppendText(note, "Body", "apple"));
    if (reader != nullptr)
        EXPECT_EQ(NOERROR, AppendReader(note, reader));
    if (parent != 0) {
        ORIGINATORID oid{};
        EXPECT_EQ(NOERROR, VDBDbGetNoteInfo(db, parent, &oid, nullptr, nullptr));
        const std::string ref =
            std::string("\x01\x00", 2) + std::string(reinterpret_cast<const char *>(&oid), 16);
        EXPECT_EQ(NOERROR, VDBItemAppend(note, ITEM_SUMMARY, "$REF", 4, DATATYPE_NOTEREF_LIST, ref.data(),
                                         DWORD(ref.size())));
    }
    EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    return note.ID();
}

// The profile of the owner, made and, with a reader, read by it alone.
NOTEID StoreProfile(DBHANDLE db, const char *owner, const char *reader = nullptr) {
    NOTEHANDLE h = NULLHANDLE;
    EXPECT_EQ(NOERROR, VDBProfileOpen(db, kProfile, WORD(std::strlen(kProfile)), owner,
                                      WORD(std::strlen(owner)), TRUE, &h));
    Note note(h);
    if (reader != nullptr) {
        EXPECT_EQ(NOERROR, AppendReader(note, reader));
        EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    }
    return note.ID();
}

std::string Profiles(DBHANDLE db) {
    std::ostringstream out;
    auto list = [](DBHANDLE, void *context, const char *, WORD, const char *owner, WORD ownerLength,
                   NOTEID id) -> STATUS {
        *static_cast<std::ostringstream *>(context) << std::string(owner, ownerLength) << ':' << id << ' ';
        return NOERROR;
    };
    const STATUS status = VDBProfileEnum(db, nullptr, 0, list, &out, 0);
    return status == NOERROR ? out.str() : "<status " + std::to_string(status) + ">";
}

std::string Modified(DBHANDLE db, WORD classMask) {
    TIMEDATE since{}, until{};
    TimeConstant(TIMEDATE_WILDCARD_STAMP, &since);
    DHANDLE table = NULLHANDLE;
    const STATUS status = VDBDbGetModifiedNoteTable(db, classMask, since, &until, &table);
    if (status != NOERROR)
        return "<status " + std::to_string(status) + ">";
    std::ostringstream out;
    for (DWORD id : TableIDs(table))
        out << id << ' ';
    IDDestroyTable(table);
    return out.str();
}

// What the file holds, read by its administrator: its settings, the state of
// its index, its profiles and every note with its modification time.
std::string FileState(const std::string &path) {
    UserDb db(path, kAdmin);
    if (db.Status() != NOERROR)
        return "<unopened>";
    std::ostringstream out;
    char info[DBINFO_SIZE] = {};
    DBREPLICAINFO replica{};
    TIMEDATE indexed{};
    out << VDBDbInfoGet(db, info) << ':' << info << " | " << VDBDbReplicaInfoGet(db, &replica) << ':'
        << replica.Flags << ':' << replica.CutoffInterval << " | " << FTGetLastIndexTime(db, &indexed) << ':'
        << indexed.Innards[0] << " | " << Profiles(db) << "|";
    TIMEDATE since{}, until{};
    TimeConstant(TIMEDATE_WILDCARD_STAMP, &since);
    DHANDLE table = NULLHANDLE;
    if (VDBDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, since, &until, &table) == NOERROR) {
        for (DWORD id : TableIDs(table)) {
            TIMEDATE modified{};
            out << ' ' << id << ':' << VDBDbGetNoteInfo(db, id, nullptr, &modified, nullptr) << ':'
                << modified.Innards[0] << '.' << modified.Innards[1];
        }
        IDDestroyTable(table);
    }
    return out.str();
}

// A database of the owner's with a document and a profile, whose list gives
// the process's identity the level and the administrator manager.
void MakeFile(const std::string &path, WORD level) {
    Db db(path);
    StoreDoc(db);
    StoreProfile(db, kAnn);
    ASSERT_EQ(NOERROR, FTIndex(db, FT_INDEX_AUTOOPTIONS, nullptr, nullptr));
    ASSERT_EQ(NOERROR, StoreList(db, {{kAdmin, ACCLEVEL_MANAGER}, {kOwner, level}}));
}

class DatabaseAccessTest : public StorageTest {};

// What the process's identity may do at a level; 1 allowed, 0 refused.
struct Row {
    WORD level;
    bool open, design, compact, manage;
};

const Row kRows[] = {
    {ACCLEVEL_NOACCESS, 0, 0, 0, 0}, {ACCLEVEL_DEPOSITOR, 1, 0, 0, 0}, {ACCLEVEL_READER, 1, 0, 1, 0},
    {ACCLEVEL_AUTHOR, 1, 0, 1, 0},   {ACCLEVEL_EDITOR, 1, 0, 1, 0},    {ACCLEVEL_DESIGNER, 1, 1, 1, 0},
    {ACCLEVEL_MANAGER, 1, 1, 1, 1},
};

TEST_F(DatabaseAccessTest, EachLevelGetsTheWholeDatabaseCallsItsListGrantsAndARefusalChangesNothing) {
    for (const Row &row : kRows) {
        SCOPED_TRACE("level " + std::to_string(row.level));
        const std::string path = Dir().File("level" + std::to_string(row.level) + ".vdb");
        ASSERT_NO_FATAL_FAILURE(MakeFile(path, row.level));
        auto expect = [&](const char *what, bool allowed, const std::function<STATUS()> &op) {
            const std::string before = FileState(path);
            ASSERT_NE(before, "<unopened>");
            EXPECT_EQ(op(), allowed ? NOERROR : ERR_NOACCESS) << what;
            if (!allowed)
                EXPECT_EQ(FileState(path), before) << what;
        };
        auto asAdmin = [&](const std::function<STATUS(DBHANDLE)> &op) {
            UserDb admin(path, kAdmin);
            ASSERT_EQ(NOERROR, admin.Status());
            EXPECT_EQ(NOERROR, op(admin));
        };

        DBHANDLE db = NULLHANDLE;
        EXPECT_EQ(VDBDbOpen(path.c_str(), &db), row.open ? NOERROR : ERR_NOACCESS);
        if (row.open) {
            expect("set the title", row.design, [&] {
                char info[DBINFO_SIZE] = {};
                STATUS status = VDBDbInfoModify(info, INFOPARSE_TITLE, "Renamed");
                return status == NOERROR ? VDBDbInfoSet(db, info) : status;
            });
            expect("set the replica settings", row.design, [&] {
                DBREPLICAINFO replica{};
                STATUS status = VDBDbReplicaInfoGet(db, &replica);
                replica.Flags ^= DBREPLICA_DISABLED;
                replica.CutoffInterval = 30;
                return status == NOERROR ? VDBDbReplicaInfoSet(db, &replica) : status;
            });
            // A search brings the index up to date: so may every opener.
            asAdmin(
                [](DBHANDLE admin) { return StoreDoc(admin) != 0 ? STATUS(NOERROR) : ERR_NOTE_NOT_FOUND; });
            FT_INDEX_STATS stats{};
            EXPECT_EQ(NOERROR, FTIndex(db, 0, nullptr, &stats));
            EXPECT_EQ(stats.DocsAdded, 1u);
            expect("delete the index", row.design, [&] { return FTDeleteIndex(db); });
            asAdmin([](DBHANDLE admin) {
                const STATUS status = FTDeleteIndex(admin);
                return status == ERR_FT_NO_INDEX ? STATUS(NOERROR) : status;
            });
            expect("make the index", row.design,
                   [&] { return FTIndex(db, FT_INDEX_AUTOOPTIONS, nullptr, nullptr); });
            VDBDbClose(db);
        }

        // By path, as the process's identity.
        expect("compact", row.compact, [&] { return VDBDbCompact(path.c_str(), 0, nullptr); });
        expect("make a database in its place", row.manage,
               [&] { return VDBDbCreateExtended(path.c_str(), 0, TRUE, 0, 0, 0); });
        if (row.manage) {
            // The new file has no list yet: everybody manages it.
            ASSERT_EQ(NOERROR, VDBDbDelete(path.c_str()));
            ASSERT_NO_FATAL_FAILURE(MakeFile(path, row.level));
        }
        expect("delete", row.manage, [&] { return VDBDbDelete(path.c_str()); });
        EXPECT_EQ(fs::exists(path), !row.manage);
    }
}

// A file the list opens to no one but the administrator: the process's
// identity finds it by replica ID no more than it opens it.
TEST_F(DatabaseAccessTest, AReplicaIDLeadsOnlyToADatabaseTheUserMayOpen) {
    ASSERT_NO_FATAL_FAILURE(MakeFile(Dir().File("closed.vdb"), ACCLEVEL_NOACCESS));
    DBREPLICAINFO replica{};
    {
        UserDb admin(Dir().File("closed.vdb"), kAdmin);
        ASSERT_EQ(NOERROR, VDBDbReplicaInfoGet(admin, &replica));
    }
    for (const auto &[user, found] : {std::pair<const char *, bool>{kOwner, false}, {kAdmin, true}}) {
        SCOPED_TRACE(user);
        UserDb directory("", user);
        ASSERT_EQ(NOERROR, directory.Status());
        char path[MAXPATH] = {};
        EXPECT_EQ(VDBDbLocateByReplicaID(directory, &replica.ID, path, sizeof path),
                  found ? NOERROR : ERR_REPLICA_NOT_FOUND);
        EXPECT_STREQ(path, found ? "closed.vdb" : "");
    }
}

} // namespace
