// Access control of whole databases and of what lookups tell: a user of each
// level changes a database's title and replica settings, makes, brings up
// to date and removes its full-text index, deletes a profile document,
// compacts, replaces and deletes the file by its path; and a document whose
// readers item names only the manager stays unknown to every other user
// through note information, modified-note tables, response counts, profile
// listings and unread tables.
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

STATUS DeleteProfile(DBHANDLE db, const char *owner) {
    return VDBProfileDelete(db, kProfile, WORD(std::strlen(kProfile)), owner, WORD(std::strlen(owner)));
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
    bool open, design, deleteProfile, compact, manage;
};

const Row kRows[] = {
    {ACCLEVEL_NOACCESS, 0, 0, 0, 0, 0}, {ACCLEVEL_DEPOSITOR, 1, 0, 0, 0, 0},
    {ACCLEVEL_READER, 1, 0, 0, 1, 0},   {ACCLEVEL_AUTHOR, 1, 0, 0, 1, 0},
    {ACCLEVEL_EDITOR, 1, 0, 1, 1, 0},   {ACCLEVEL_DESIGNER, 1, 1, 1, 1, 0},
    {ACCLEVEL_MANAGER, 1, 1, 1, 1, 1},
};

TEST_F(DatabaseAccessTest, EachLevelGetsTheWholeDatabaseCallsItsListGrantsAndARefusalChangesNothing) {
    for (const Row &row : kRows) {
        SCOPED_TRACE("level " + std::to_string(row.level));
        const std::string path = Dir().File("level" + std::to_string(row.level) + ".vdb");
        ASSERT_NO_FATAL_FAILURE(MakeFile(path, row.level));
        auto expect = [&](const char *what, bool allowed, const std::function<STATUS()> &op,
                          STATUS refusal = ERR_NOACCESS) {
            const std::string before = FileState(path);
            ASSERT_NE(before, "<unopened>");
            EXPECT_EQ(op(), allowed ? NOERROR : refusal) << what;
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
            // Whoever may search the index may bring it up to date.
            asAdmin(
                [](DBHANDLE admin) { return StoreDoc(admin) != 0 ? STATUS(NOERROR) : ERR_NOTE_NOT_FOUND; });
            FT_INDEX_STATS stats{};
            expect("bring the index up to date", row.compact,
                   [&] { return FTIndex(db, 0, nullptr, &stats); });
            EXPECT_EQ(stats.DocsAdded, row.compact ? 1u : 0u);
            expect("delete the index", row.design, [&] { return FTDeleteIndex(db); });
            asAdmin([](DBHANDLE admin) {
                const STATUS status = FTDeleteIndex(admin);
                return status == ERR_FT_NO_INDEX ? STATUS(NOERROR) : status;
            });
            expect("make the index", row.design,
                   [&] { return FTIndex(db, FT_INDEX_AUTOOPTIONS, nullptr, nullptr); });
            // A profile the user cannot read is not there to delete.
            expect(
                "delete a profile", row.deleteProfile, [&] { return DeleteProfile(db, kAnn); },
                row.level < ACCLEVEL_READER ? ERR_PROFILE_NOT_FOUND : ERR_NOACCESS);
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

// A document and a profile whose readers items name only the manager, and a
// response of each kind to a document everybody reads.
class HiddenDocumentTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        path_ = Dir().File("hidden.vdb");
        Db db(path_);
        ASSERT_EQ(NOERROR, StoreList(db, {{kOwner, ACCLEVEL_MANAGER},
                                          {kAdmin, ACCLEVEL_MANAGER},
                                          {kAnn, ACCLEVEL_READER},
                                          {"CN=Eve/O=Example", ACCLEVEL_EDITOR},
                                          {"CN=Dan/O=Example", ACCLEVEL_DEPOSITOR}}));
        secret_ = StoreDoc(db, kAdmin);
        parent_ = StoreDoc(db);
        StoreDoc(db, nullptr, parent_);
        hiddenResponse_ = StoreDoc(db, kAdmin, parent_);
        shownProfile_ = StoreProfile(db, kAnn);
        hiddenProfile_ = StoreProfile(db, kAdmin, kAdmin);
        form_ = StoreDocument(db, {{"$TITLE", "Memo"}}, NOTE_CLASS_FORM);
        UserDb admin(path_, kAdmin);
        ORIGINATORID oid{};
        ASSERT_EQ(NOERROR, VDBDbGetNoteInfo(admin, secret_, &oid, nullptr, nullptr));
        secretUnid_ = UNIVERSALNOTEID{oid.File, oid.Note};
    }

    std::string path_;
    NOTEID secret_ = 0, parent_ = 0, hiddenResponse_ = 0, shownProfile_ = 0, hiddenProfile_ = 0, form_ = 0;
    UNIVERSALNOTEID secretUnid_{};
};

struct Reader {
    const char *user;
    bool documents; // reads documents at all
    bool secret;    // reads the hidden document
    bool deletes;   // may delete a profile it reads
};

const Reader kReaders[] = {
    {"CN=Dan/O=Example", false, false, false},
    {kAnn, true, false, false},
    {"CN=Eve/O=Example", true, false, true},
    {kAdmin, true, true, true},
};

TEST_F(HiddenDocumentTest, LookupsAnswerForADocumentTheUserCannotReadAsIfItWereAbsent) {
    for (const Reader &reader : kReaders) {
        SCOPED_TRACE(reader.user);
        UserDb db(path_, reader.user);
        ASSERT_EQ(NOERROR, db.Status());
        constexpr NOTEID kMissing = 0x7FFC;
        const STATUS absent = VDBDbGetNoteInfo(db, kMissing, nullptr, nullptr, nullptr);
        ASSERT_EQ(absent, ERR_NOTE_NOT_FOUND);

        // Note information, by note ID and by UNID: nothing is filled in.
        ORIGINATORID oid{};
        WORD noteClass = 0xFFFF;
        EXPECT_EQ(VDBDbGetNoteInfo(db, secret_, &oid, nullptr, &noteClass), reader.secret ? NOERROR : absent);
        EXPECT_EQ(noteClass, reader.secret ? NOTE_CLASS_DOCUMENT : 0xFFFF);
        EXPECT_EQ(VDBDbGetNoteInfo(db, parent_, nullptr, nullptr, nullptr),
                  reader.documents ? NOERROR : absent);
        EXPECT_EQ(VDBDbGetNoteInfo(db, form_, nullptr, nullptr, nullptr), NOERROR)
            << "design is every opener's";
        NOTEID id = 0;
        EXPECT_EQ(VDBDbGetNoteInfoByUNID(db, &secretUnid_, &id, nullptr, nullptr, nullptr),
                  reader.secret ? NOERROR : ERR_UNID_NOT_FOUND);
        EXPECT_EQ(id, reader.secret ? secret_ : 0);

        // Tables, counts and listings leave it out.
        const std::string listed = Modified(db, NOTE_CLASS_DOCUMENT);
        EXPECT_EQ(listed.find(std::to_string(secret_) + ' ') != std::string::npos, reader.secret) << listed;
        EXPECT_EQ(Modified(db, NOTE_CLASS_FORM), std::to_string(form_) + ' ');
        if (reader.documents) {
            Note note;
            ASSERT_EQ(NOERROR, note.Open(db, parent_));
            DWORD count = 0;
            EXPECT_EQ(NOERROR, VDBNoteGetInfo(note, NOTE_INFO_RESPONSE_COUNT, &count));
            EXPECT_EQ(count, reader.secret ? 2u : 1u);
        } else {
            EXPECT_EQ(listed, "<status " + std::to_string(ERR_NO_MODIFIED_NOTES) + ">");
        }
        const std::string profiles = Profiles(db);
        EXPECT_EQ(profiles.find(':' + std::to_string(shownProfile_) + ' ') != std::string::npos,
                  reader.documents);
        EXPECT_EQ(profiles.find(':' + std::to_string(hiddenProfile_) + ' ') != std::string::npos,
                  reader.secret);

        // A hidden profile is not there to delete; one that is needs the
        // rights to delete its note.
        const std::string before = FileState(path_);
        EXPECT_EQ(DeleteProfile(db, kAdmin), reader.secret ? NOERROR : ERR_PROFILE_NOT_FOUND);
        if (!reader.secret)
            EXPECT_EQ(FileState(path_), before);
        EXPECT_EQ(DeleteProfile(db, kAnn), !reader.documents ? ERR_PROFILE_NOT_FOUND
                                           : reader.deletes  ? NOERROR
                                                             : ERR_NOACCESS);
        if (reader.deletes) {
            Db owner(path_, false);
            if (reader.secret)
                hiddenProfile_ = StoreProfile(owner, kAdmin, kAdmin);
            shownProfile_ = StoreProfile(owner, kAnn);
        }
    }
}

// Another user's unread marks are no reader's to read; the user's own, and
// a table brought up to date, hold no more than the user reads: a table
// keeps a hidden document no more than an ID that names nothing.
TEST_F(HiddenDocumentTest, UnreadTablesHoldOnlyWhatTheUserReads) {
    UserDb admin(path_, kAdmin), ann(path_, kAnn);
    ASSERT_EQ(NOERROR, admin.Status());
    ASSERT_EQ(NOERROR, ann.Status());
    DHANDLE marks = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBDbGetUnreadNoteTable(admin, kAdmin, WORD(std::strlen(kAdmin)), TRUE, &marks));
    const std::vector<DWORD> adminUnread = TableIDs(marks);
    IDDestroyTable(marks);
    ASSERT_NE(std::find(adminUnread.begin(), adminUnread.end(), secret_), adminUnread.end());

    marks = NULLHANDLE;
    EXPECT_EQ(ERR_NOACCESS, VDBDbGetUnreadNoteTable(ann, kAdmin, WORD(std::strlen(kAdmin)), FALSE, &marks));
    EXPECT_EQ(marks, NULLHANDLE);

    DHANDLE table = NULLHANDLE;
    ASSERT_EQ(NOERROR, IDCreateTable(sizeof(NOTEID), &table));
    for (NOTEID id : {parent_, secret_, NOTEID(0x7FFC)})
        ASSERT_EQ(NOERROR, IDInsert(table, id, nullptr));
    EXPECT_EQ(NOERROR, VDBDbUpdateUnread(ann, table));
    EXPECT_EQ(TableIDs(table), std::vector<DWORD>{parent_});
    IDDestroyTable(table);

    // Her own list, started now, holds every document but those hidden.
    ASSERT_EQ(NOERROR, VDBDbGetUnreadNoteTable(ann, kAnn, WORD(std::strlen(kAnn)), TRUE, &marks));
    std::vector<DWORD> shown;
    for (DWORD id : adminUnread)
        if (id != secret_ && id != hiddenResponse_ && id != hiddenProfile_)
            shown.push_back(id);
    EXPECT_EQ(TableIDs(marks), shown);
    IDDestroyTable(marks);
}

// A document changed since the user's set of hidden documents was made is
// judged again by its readers items alone: its large values (kept in the
// object file) are not read for that. Bytes of such a value gone bad leave
// every lookup answering as before; the document answers the damage when
// its value is read.
TEST_F(HiddenDocumentTest, TheHiddenSetReadsNoLargeValueOfAChangedDocument) {
    UserDb ann(path_, kAnn);
    ASSERT_EQ(NOERROR, ann.Status());
    ASSERT_EQ(ERR_NOTE_NOT_FOUND, VDBDbGetNoteInfo(ann, secret_, nullptr, nullptr, nullptr));
    NOTEID shown = 0, hidden = 0;
    {
        Db owner(path_, false);
        for (const char *reader : {static_cast<const char *>(nullptr), kAdmin}) {
            Note note = Note::Create(owner);
            ASSERT_EQ(NOERROR,
                      AppendValue(note, "Picture", TypeWord(DATATYPE_COMPOSITE) + std::string(60000, 'p')));
            if (reader != nullptr)
                ASSERT_EQ(NOERROR, AppendReader(note, reader));
            ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
            (reader != nullptr ? hidden : shown) = note.ID();
        }
    }
    {
        const std::string objects = path_ + "-objects";
        const std::string junk(std::filesystem::file_size(objects), 'x');
        std::fstream out(objects, std::ios::in | std::ios::out | std::ios::binary);
        out.write(junk.data(), std::streamsize(junk.size()));
    }
    EXPECT_EQ(NOERROR, VDBDbGetNoteInfo(ann, parent_, nullptr, nullptr, nullptr));
    EXPECT_EQ(NOERROR, VDBDbGetNoteInfo(ann, shown, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERR_NOTE_NOT_FOUND, VDBDbGetNoteInfo(ann, hidden, nullptr, nullptr, nullptr));
    Note note;
    ASSERT_EQ(NOERROR, note.Open(ann, shown));
    BLOCKID value{};
    EXPECT_EQ(ERR_FILE_CORRUPT, VDBItemInfo(note, "Picture", 7, nullptr, nullptr, &value, nullptr));
}

// A deletion stub tells of a deleted note to everybody alike, as an open of
// it does.
TEST_F(HiddenDocumentTest, ADeletedDocumentAnswersAsDeletedWhoeverItHidFrom) {
    UserDb admin(path_, kAdmin), ann(path_, kAnn);
    ASSERT_EQ(NOERROR, VDBNoteDelete(admin, secret_, 0));
    EXPECT_EQ(ERR_NOTE_DELETED, VDBDbGetNoteInfo(ann, secret_, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERR_NOTE_DELETED, VDBDbGetNoteInfo(admin, secret_, nullptr, nullptr, nullptr));
}

} // namespace
