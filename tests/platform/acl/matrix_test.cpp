// Every road to a database, tried by a user of every level: the process's
// identity is the user, with the level its row gives it in the database's
// list, beside an administrator who manages the database and whom alone a
// "secret" document's readers item names. Each road answers, row by row,
// what the list grants; the table at the end shows every cell that does
// not.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "../agent/agent_records.h"
#include "../collection/collection_fixture.h"
#include "acl_fixture.h"
#include "folio/agent.h"
#include "folio/ft.h"
#include "folio/vix.h"

namespace {

using namespace acltest;
using namespace agentrecords;
using collectiontest::ReadAll;
using collectiontest::StoreView;
using collectiontest::ViewSpec;

const char kUser[] = "CN=Test User/O=Example"; // the process's identity (the fixture's ini)
const char kAdmin[] = "CN=Admin/O=Example";
const char kBob[] = "CN=Bob/O=Example";
// Words only the secret document holds, looked for in files it must not
// reach.
const char kSecretWords[] = "Quixotic zephyr";
// Words of the ordinary document, and of another no list item restricts.
const char kDocWords[] = "Ordinary paperwork";
const char kOtherWords[] = "Another page";

struct Row {
    const char *name;
    WORD level;
    bool namedAuthor; // the document's authors item names the user
    bool revoked;     // an editor whose entry another process lowers to reader once the handle is open
};
const Row kRows[] = {
    {"no access", ACCLEVEL_NOACCESS, false, false},   {"depositor", ACCLEVEL_DEPOSITOR, false, false},
    {"reader", ACCLEVEL_READER, false, false},        {"named author", ACCLEVEL_AUTHOR, true, false},
    {"other author", ACCLEVEL_AUTHOR, false, false},  {"editor", ACCLEVEL_EDITOR, false, false},
    {"designer", ACCLEVEL_DESIGNER, false, false},    {"manager", ACCLEVEL_MANAGER, false, false},
    {"revoked editor", ACCLEVEL_EDITOR, false, true},
};

// What each road is expected to answer, one character a row in the order of
// kRows: 1 allowed (or shown), 0 refused (or hidden).
const std::map<std::string, std::string> kExpected = {
    {"01 open the database", "011111111"},
    {"02 open the document by ID", "001111111"},
    {"03 open the document by UNID", "001111111"},
    {"04 open the secret by ID", "000000000"},
    {"05 open the secret by UNID", "000000000"},
    {"06 the secret's note info", "000000000"},
    {"07 the secret's note info by UNID", "000000000"},
    {"08 the secret in the modified-note table", "000000000"},
    {"09 a search finds the document", "001111111"},
    {"10 a search finds the secret", "000000000"},
    {"11 full text finds the document", "001111111"},
    {"12 full text finds the secret", "000000000"},
    {"13 the view shows the document", "001111111"},
    {"14 the view shows the secret", "000000000"},
    {"15 a view in the user's file keeps the secret", "000000000"},
    {"16 the folder counts the secret", "000000000"},
    {"17 unread marks list the secret", "000000000"},
    {"18 the secret's object read by ID", "000000000"},
    {"19 the secret's object's size", "000000000"},
    {"20 the secret's object through a new $FILE", "000000000"},
    {"21 the secret copied into the user's database", "000000000"},
    {"22 the document copied into the user's database", "001111111"},
    {"23 edit the document", "000101110"},
    {"24 create a document", "010111110"},
    {"25 delete the document", "000101110"},
    {"26 a replica's new document reaches the database", "010111110"},
    {"27 a replica's edit of the document reaches it", "000101110"},
    {"28 a replica's list note reaches it", "000000010"},
    {"29 replication brings the secret into the replica", "000000000"},
    {"30 replication brings a readable document into the replica", "001111111"},
    {"31 delete a profile", "000001110"},
    {"32 delete a hidden profile", "000000000"},
    {"33 the hidden profile enumerated", "000000000"},
    {"34 set the title", "000000110"},
    {"35 set the replica settings", "000000110"},
    {"36 bring the full-text index up to date", "001111111"},
    {"37 delete the full-text index", "000000110"},
    {"38 compact", "001111111"},
    {"39 create a form", "000000110"},
    {"40 store a document that is a view too", "000000000"},
    {"41 change the manager's private agent", "000000110"},
    {"42 an agent's run changes the document", "000101110"},
    {"43 an agent copies into a database the user may not open", "000000000"},
    {"44 read another user's memo in the mail box", "000000000"},
    {"45 delete the database", "000000010"},
};

bool FileHolds(const std::string &path, const std::string &words) {
    for (const char *suffix : {"", "-wal", "-objects"}) {
        std::ifstream in(path + suffix, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(words) != std::string::npos)
            return true;
    }
    return false;
}

std::set<NOTEID> Found(STATUS status, const std::set<NOTEID> &ids) {
    return status == NOERROR ? ids : std::set<NOTEID>();
}

STATUS SearchIDs(DBHANDLE db, std::set<NOTEID> *ids) {
    TIMEDATE until{};
    return VDBSearch(
        db, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
        [](void *param, const SEARCH_MATCH *match, const ITEM_TABLE *) -> STATUS {
            static_cast<std::set<NOTEID> *>(param)->insert(match->NoteID);
            return NOERROR;
        },
        ids, &until);
}

STATUS FullTextIDs(DBHANDLE db, const char *query, std::set<NOTEID> *ids) {
    DHANDLE search = NULLHANDLE, results = NULLHANDLE;
    STATUS status = FTOpenSearch(&search);
    DWORD count = 0;
    if (status == NOERROR)
        status = FTSearch(db, &search, NULLHANDLE, query, 0, 0, NULLHANDLE, &count, nullptr, &results);
    if (status == NOERROR) {
        const auto *p = static_cast<const char *>(OSLockObject(results));
        for (DWORD i = 0; i < count; ++i) {
            NOTEID id;
            std::memcpy(&id, p + 8 + 4 * i, 4);
            ids->insert(id);
        }
        OSUnlockObject(results);
        OSMemFree(results);
    }
    if (search != NULLHANDLE)
        FTCloseSearch(search);
    return status;
}

std::set<NOTEID> ViewIDs(DBHANDLE viewDb, DBHANDLE dataDb, NOTEID view) {
    HCOLLECTION coll = NULLHANDLE;
    std::set<NOTEID> ids;
    if (VIXOpenCollection(viewDb, dataDb, view, 0, NULLHANDLE, &coll, nullptr, nullptr, nullptr, nullptr) !=
        NOERROR)
        return ids;
    for (const auto &row : ReadAll(coll))
        ids.insert(row.id);
    VIXCloseCollection(coll);
    return ids;
}

std::set<NOTEID> TableIDsOf(STATUS status, DHANDLE table) {
    std::set<NOTEID> ids;
    if (status != NOERROR || table == NULLHANDLE)
        return ids;
    DWORD id = 0;
    for (BOOL more = IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id))
        ids.insert(id);
    IDDestroyTable(table);
    return ids;
}

UNIVERSALNOTEID UnidOf(DBHANDLE db, NOTEID id) {
    ORIGINATORID oid{};
    EXPECT_EQ(NOERROR, VDBDbGetNoteInfo(db, id, &oid, nullptr, nullptr));
    UNIVERSALNOTEID unid{};
    std::memcpy(&unid, &oid, sizeof unid);
    return unid;
}

// A note whose object item names the object, as an attachment's does.
std::string ObjectItem(DWORD object) {
    OBJECT_DESCRIPTOR descriptor{1, object};
    return TypeWord(DATATYPE_OBJECT) +
           std::string(reinterpret_cast<const char *>(&descriptor), sizeof descriptor);
}

// A shared or private agent of the database that runs its records over
// every document.
NOTEID StoreAgent(DBHANDLE db, const std::string &title, const std::string &records, WORD noteClass) {
    Note n = Note::Create(db);
    EXPECT_EQ(NOERROR, VDBNoteSetInfo(n, NOTE_INFO_CLASS, &noteClass));
    EXPECT_EQ(NOERROR, AppendText(n, "$TITLE", title));
    EXPECT_EQ(NOERROR, AppendText(n, "$Flags", "f3"));
    EXPECT_EQ(NOERROR, AppendText(n, "$AssistFlags", "E"));
    ODS_ASSISTINFO info{};
    info.Version = 1;
    info.TriggerType = 4;
    info.SearchType = ASSIST_SEARCH_ALL;
    EXPECT_EQ(NOERROR, VDBItemAppend(n, 0, "$AssistInfo", 11, 17, &info, sizeof info));
    const std::string action = Words({SIG_ACTION_HEADER | (2 << 8)}) + records;
    EXPECT_EQ(NOERROR, VDBItemAppend(n, 0, "$AssistAction", 13, 16, action.data(), DWORD(action.size())));
    EXPECT_EQ(NOERROR, AppendNumber(n, "$AssistType", SIG_ACTION_MODIFYFIELD));
    EXPECT_EQ(NOERROR, VDBNoteUpdate(n, 0));
    return n.ID();
}

STATUS RunAgent(DBHANDLE db, NOTEID agent) {
    DHANDLE hAgent = NULLHANDLE, hContext = NULLHANDLE;
    STATUS status = AgentOpen(db, agent, &hAgent);
    if (status == NOERROR)
        status = AgentCreateRunContext(hAgent, nullptr, 0, &hContext);
    if (status == NOERROR)
        status = AgentRun(hAgent, hContext, 0, 0);
    if (hContext != NULLHANDLE)
        AgentDestroyRunContext(hContext);
    if (hAgent != NULLHANDLE)
        AgentClose(hAgent);
    return status;
}

std::string TextOf(DBHANDLE db, NOTEID id, const char *item) {
    Note note;
    if (note.Open(db, id) != NOERROR)
        return "<unread>";
    const std::string value = Value(note, item);
    return value.size() >= 2 ? value.substr(2) : std::string();
}

// Runs the work in a process of its own; false unless it ends with 0.
bool InAnotherProcess(const std::function<bool()> &work) {
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        _exit(work() ? 0 : 1);
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class MatrixTest : public StorageTest {
protected:
    // The databases of one row, made by the administrator.
    struct Files {
        std::string real, own, target, replica;
        NOTEID doc = 0, secret = 0, view = 0, folder = 0, agentOfAdmin = 0, modifier = 0, copier = 0;
        DWORD object = 0;
        UNIVERSALNOTEID docUnid{}, secretUnid{};
        ORIGINATORID docOid{};
    };

    void Make(const Row &row, size_t index, Files *f) {
        const std::string n = std::to_string(index);
        f->real = Dir().File("real" + n + ".vdb");
        f->own = Dir().File("own" + n + ".vdb");
        f->target = Dir().File("target" + n + ".vdb");
        f->replica = Dir().File("replica" + n + ".vdb");
        for (const std::string *path : {&f->real, &f->target})
            ASSERT_EQ(NOERROR, VDBDbCreateExtended(path->c_str(), 0, FALSE, 0, 0, 0));
        DBHANDLE admin = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(f->real, kAdmin, &admin)); // no list yet: the opener manages
        f->doc = StoreDoc(admin, kDocWords, {row.namedAuthor ? kUser : kBob}, {});
        EXPECT_EQ(NOERROR, VDBDbGetNoteInfo(admin, f->doc, &f->docOid, nullptr, nullptr));
        StoreDoc(admin, kOtherWords, {}, {});
        ASSERT_EQ(NOERROR, VDBDbAllocObject(admin, 4, 0, 0, &f->object));
        const DHANDLE bytes = Block("abcd");
        EXPECT_EQ(NOERROR, VDBDbWriteObject(admin, f->object, bytes, 0, 4));
        OSMemFree(bytes);
        {
            Note secret = Note::Create(admin);
            EXPECT_EQ(NOERROR, AppendText(secret, "Subject", kSecretWords));
            EXPECT_EQ(NOERROR, AppendText(secret, "Body", std::string("apple ") + kSecretWords));
            EXPECT_EQ(NOERROR, AppendValue(secret, "DocReaders", TextListValue({kAdmin}),
                                           ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS));
            EXPECT_EQ(NOERROR, AppendValue(secret, "Picture", ObjectItem(f->object)));
            EXPECT_EQ(NOERROR, VDBNoteUpdate(secret, 0));
            f->secret = secret.ID();
        }
        f->docUnid = UnidOf(admin, f->doc);
        f->secretUnid = UnidOf(admin, f->secret);
        ViewSpec spec;
        spec.columns = {{"Subject", "", 0, 0, 0}};
        f->view = StoreView(admin, spec);
        ASSERT_EQ(NOERROR, FolderCreate(admin, admin, 0, NULLHANDLE, "Filed", 5, 0, 0, &f->folder));
        DHANDLE filed = NULLHANDLE;
        ASSERT_EQ(NOERROR, IDCreateTable(sizeof(NOTEID), &filed));
        IDInsert(filed, f->doc, nullptr);
        IDInsert(filed, f->secret, nullptr);
        EXPECT_EQ(NOERROR, FolderDocAdd(admin, admin, f->folder, filed, 0));
        IDDestroyTable(filed);
        EXPECT_EQ(NOERROR, FTIndex(admin, FT_INDEX_AUTOOPTIONS, nullptr, nullptr));
        for (const char *profile : {"Prefs", "Hidden"}) {
            NOTEHANDLE note = NULLHANDLE;
            ASSERT_EQ(NOERROR,
                      VDBProfileOpen(admin, profile, WORD(std::strlen(profile)), nullptr, 0, FALSE, &note));
            if (std::string(profile) == "Hidden") {
                EXPECT_EQ(NOERROR, AppendValue(note, "ProfileReaders", TextListValue({kAdmin}),
                                               ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS));
                EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
            }
            VDBNoteClose(note);
        }
        f->agentOfAdmin = StoreAgent(admin, "Admin's own", ModifyField("Seen", "admin"),
                                     NOTE_CLASS_FILTER | NOTE_CLASS_PRIVATE);
        f->modifier = StoreAgent(admin, "Marker", ModifyField("Marked", "yes"), NOTE_CLASS_FILTER);
        f->copier =
            StoreAgent(admin, "Copier",
                       Record(SIG_ACTION_DBCOPY, Dword(0) + Words({0, WORD(f->target.size())}), f->target),
                       NOTE_CLASS_FILTER);
        ASSERT_EQ(NOERROR, StoreList(admin, ACCLEVEL_NOACCESS,
                                     {{kAdmin, ACCLEVEL_MANAGER, 0, {}}, {kUser, row.level, 0, {}}}));
        VDBDbClose(admin);
        DBHANDLE target = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(f->target, kAdmin, &target));
        EXPECT_EQ(NOERROR, StoreList(target, ACCLEVEL_NOACCESS, {{kAdmin, ACCLEVEL_MANAGER, 0, {}}}));
        VDBDbClose(target);
    }

    // Lowers the user to reader, as the administrator, from another process.
    bool Revoke(const std::string &path) {
        return InAnotherProcess([&] {
            DBHANDLE db = NULLHANDLE;
            const bool done =
                OpenAs(path, kAdmin, &db) == NOERROR &&
                StoreList(db, ACCLEVEL_NOACCESS,
                          {{kAdmin, ACCLEVEL_MANAGER, 0, {}}, {kUser, ACCLEVEL_READER, 0, {}}}) == NOERROR;
            VDBDbClose(db);
            return done;
        });
    }
};

TEST_F(MatrixTest, EveryRoadAnswersEachUserAsTheListGrants) {
    // A memo of another user, deposited before any row: the mail box is
    // made by the administrator (the process's identity while it is made).
    ASSERT_EQ(NOERROR, OSSetEnvironmentVariable("ServerName", kAdmin));
    {
        DBHANDLE box = NULLHANDLE;
        ASSERT_EQ(NOERROR, VDBDbOpen("mail.box", &box));
        VDBDbClose(box);
    }
    ASSERT_EQ(NOERROR, OSSetEnvironmentVariable("ServerName", ""));
    NOTEID memo = 0;
    {
        DBHANDLE bob = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(Dir().File("mail.box"), kBob, &bob));
        Note note = Note::Create(bob);
        EXPECT_EQ(NOERROR, AppendText(note, "Subject", "Bob's memo"));
        EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        memo = note.ID();
        note.Close();
        VDBDbClose(bob);
    }

    std::map<std::string, std::string> actual;
    for (size_t r = 0; r < std::size(kRows); ++r) {
        const Row &row = kRows[r];
        SCOPED_TRACE(row.name);
        Files f;
        ASSERT_NO_FATAL_FAILURE(Make(row, r, &f));
        auto put = [&](const std::string &road, bool allowed) {
            std::string &cells = actual[road];
            cells.resize(r, '?');
            cells.push_back(allowed ? '1' : '0');
        };

        DBHANDLE db = NULLHANDLE;
        const STATUS opened = VDBDbOpen(f.real.c_str(), &db);
        if (row.revoked) {
            ASSERT_EQ(NOERROR, opened);
            ASSERT_TRUE(Revoke(f.real));
        }
        put("01 open the database", opened == NOERROR);
        const bool open = opened == NOERROR;

        auto opens = [&](NOTEID id) {
            Note note;
            return open && note.Open(db, id) == NOERROR;
        };
        auto opensByUnid = [&](const UNIVERSALNOTEID &unid) {
            NOTEID id = 0;
            if (!open || VDBDbGetNoteInfoByUNID(db, &unid, &id, nullptr, nullptr, nullptr) != NOERROR)
                return false;
            Note note;
            return note.Open(db, id) == NOERROR;
        };
        put("02 open the document by ID", opens(f.doc));
        put("03 open the document by UNID", opensByUnid(f.docUnid));
        put("04 open the secret by ID", opens(f.secret));
        put("05 open the secret by UNID", opensByUnid(f.secretUnid));
        {
            ORIGINATORID oid{};
            put("06 the secret's note info",
                open && VDBDbGetNoteInfo(db, f.secret, &oid, nullptr, nullptr) == NOERROR);
            NOTEID id = 0;
            put("07 the secret's note info by UNID",
                open && VDBDbGetNoteInfoByUNID(db, &f.secretUnid, &id, nullptr, nullptr, nullptr) == NOERROR);
            TIMEDATE since{}, until{};
            TimeConstant(TIMEDATE_WILDCARD_STAMP, &since);
            DHANDLE table = NULLHANDLE;
            const STATUS status = open ? VDBDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, since, &until, &table)
                                       : STATUS(ERR_NOACCESS);
            put("08 the secret in the modified-note table", TableIDsOf(status, table).count(f.secret) > 0);
        }
        {
            std::set<NOTEID> ids;
            const std::set<NOTEID> searched = Found(open ? SearchIDs(db, &ids) : ERR_NOACCESS, ids);
            put("09 a search finds the document", searched.count(f.doc) > 0);
            put("10 a search finds the secret", searched.count(f.secret) > 0);
            ids.clear();
            const std::set<NOTEID> texts = Found(open ? FullTextIDs(db, "apple", &ids) : ERR_NOACCESS, ids);
            put("11 full text finds the document", texts.count(f.doc) > 0);
            put("12 full text finds the secret", texts.count(f.secret) > 0);
            const std::set<NOTEID> shown = open ? ViewIDs(db, db, f.view) : std::set<NOTEID>();
            put("13 the view shows the document", shown.count(f.doc) > 0);
            put("14 the view shows the secret", shown.count(f.secret) > 0);
        }
        {
            // The user's own database: a view there over this one, and copies.
            ASSERT_EQ(NOERROR, VDBDbCreateExtended(f.own.c_str(), 0, FALSE, 0, 0, 0));
            Db own(f.own, false);
            ViewSpec spec;
            spec.columns = {{"Subject", "", 0, 0, 0}};
            const NOTEID view = StoreView(own, spec);
            if (open)
                ViewIDs(own, db, view);
            put("15 a view in the user's file keeps the secret", FileHolds(f.own, kSecretWords));
            TIMEDATE realID{};
            if (open)
                VDBDbIDGet(db, &realID);
            NOTEID copied = 0;
            put("21 the secret copied into the user's database",
                open && VDBDbCopyNote(db, &realID, nullptr, f.secret, own, nullptr, nullptr, &copied,
                                      nullptr) == NOERROR);
            put("22 the document copied into the user's database",
                open && VDBDbCopyNote(db, &realID, nullptr, f.doc, own, nullptr, nullptr, &copied, nullptr) ==
                            NOERROR);
        }
        {
            DWORD members = 0;
            put("16 the folder counts the secret",
                open && FolderDocCount(db, db, f.folder, 0, &members) == NOERROR && members > 1);
            DHANDLE marks = NULLHANDLE;
            const STATUS status =
                open ? VDBDbGetUnreadNoteTable(db, kUser, WORD(std::strlen(kUser)), TRUE, &marks)
                     : STATUS(ERR_NOACCESS);
            put("17 unread marks list the secret", TableIDsOf(status, marks).count(f.secret) > 0);
        }
        {
            DHANDLE block = NULLHANDLE;
            const STATUS read = open ? VDBDbReadObject(db, f.object, 0, 4, &block) : STATUS(ERR_NOACCESS);
            if (block != NULLHANDLE)
                OSMemFree(block);
            put("18 the secret's object read by ID", read == NOERROR);
            DWORD size = 0;
            put("19 the secret's object's size",
                open && VDBDbGetObjectSize(db, f.object, 0, &size, nullptr, nullptr) == NOERROR);
            bool extracted = false;
            if (open) {
                NOTEHANDLE h = NULLHANDLE;
                if (VDBNoteCreate(db, &h) == NOERROR) {
                    Note note(h);
                    BLOCKID item{};
                    AppendValue(note, "$FILE", ObjectItem(f.object));
                    if (VDBItemInfo(note, "$FILE", 5, &item, nullptr, nullptr, nullptr) == NOERROR)
                        extracted =
                            VDBNoteExtractFile(note, item, Dir().File("taken").c_str(), nullptr) == NOERROR;
                }
            }
            put("20 the secret's object through a new $FILE", extracted);
        }
        put("23 edit the document", open && Edit(db, f.doc) == NOERROR);
        put("24 create a document", open && Create(db, NOTE_CLASS_DOCUMENT) == NOERROR);
        put("39 create a form", open && Create(db, NOTE_CLASS_FORM) == NOERROR);
        put("40 store a document that is a view too",
            open && Create(db, NOTE_CLASS_DOCUMENT | NOTE_CLASS_VIEW) == NOERROR);
        put("41 change the manager's private agent", open && Edit(db, f.agentOfAdmin) == NOERROR);
        {
            // The agent names no run record: it runs and answers that it
            // has none, so only what it changed tells.
            if (open)
                RunAgent(db, f.modifier);
            DBHANDLE asAdmin = NULLHANDLE;
            ASSERT_EQ(NOERROR, OpenAs(f.real, kAdmin, &asAdmin));
            put("42 an agent's run changes the document", TextOf(asAdmin, f.doc, "Marked") == "yes");
            VDBDbClose(asAdmin);
            if (open)
                RunAgent(db, f.copier);
            DBHANDLE target = NULLHANDLE;
            ASSERT_EQ(NOERROR, OpenAs(f.target, kAdmin, &target));
            std::set<NOTEID> copies;
            SearchIDs(target, &copies);
            put("43 an agent copies into a database the user may not open", !copies.empty());
            VDBDbClose(target);
        }
        {
            put("31 delete a profile", open && VDBProfileDelete(db, "Prefs", 5, nullptr, 0) == NOERROR);
            put("32 delete a hidden profile",
                open && VDBProfileDelete(db, "Hidden", 6, nullptr, 0) == NOERROR);
            std::vector<std::string> listed;
            if (open)
                VDBProfileEnum(
                    db, "Hidden", 6,
                    [](DBHANDLE, void *context, const char *, WORD, const char *, WORD, NOTEID) -> STATUS {
                        static_cast<std::vector<std::string> *>(context)->push_back("Hidden");
                        return NOERROR;
                    },
                    &listed, 0);
            put("33 the hidden profile enumerated", !listed.empty());
        }
        {
            put("34 set the title", open && VDBDbInfoSet(db, "A new title") == NOERROR);
            DBREPLICAINFO info{};
            bool replicaSet = open && VDBDbReplicaInfoGet(db, &info) == NOERROR;
            info.CutoffInterval = 30;
            put("35 set the replica settings", replicaSet && VDBDbReplicaInfoSet(db, &info) == NOERROR);
            put("36 bring the full-text index up to date",
                open && FTIndex(db, FT_INDEX_AUTOOPTIONS, nullptr, nullptr) == NOERROR);
            put("37 delete the full-text index", open && FTDeleteIndex(db) == NOERROR);
        }
        {
            Db box(Dir().File("mail.box"), false);
            Note note;
            put("44 read another user's memo in the mail box", note.Open(box, memo) == NOERROR);
        }
        {
            // A list-less replica the user makes and so manages: a new
            // database given the real one's replica ID. What the user puts
            // there before the first exchange (a new document, a newer
            // version of the document under its universal ID, a list that
            // lets everyone manage) is judged as the user's own change when
            // the real database receives it.
            ASSERT_EQ(NOERROR, VDBDbCreateExtended(f.replica.c_str(), 0, FALSE, 0, 0, 0));
            DBREPLICAINFO info{};
            {
                DBHANDLE admin = NULLHANDLE;
                ASSERT_EQ(NOERROR, OpenAs(f.real, kAdmin, &admin));
                ASSERT_EQ(NOERROR, VDBDbReplicaInfoGet(admin, &info));
                VDBDbClose(admin);
            }
            {
                Db replica(f.replica, false);
                ASSERT_EQ(NOERROR, VDBDbReplicaInfoSet(replica, &info));
                StoreDoc(replica, "planted", {}, {});
                Note forged = Note::Create(replica);
                ORIGINATORID oid = f.docOid;
                oid.Sequence += 5;
                OSCurrentTIMEDATE(&oid.SequenceTime);
                EXPECT_EQ(NOERROR, VDBNoteSetInfo(forged, NOTE_INFO_OID, &oid));
                EXPECT_EQ(NOERROR, AppendText(forged, "Subject", "forged"));
                EXPECT_EQ(NOERROR,
                          AppendValue(forged, "DocAuthors", TextListValue({row.namedAuthor ? kUser : kBob}),
                                      ITEM_SUMMARY | ITEM_NAMES | ITEM_READWRITERS));
                EXPECT_EQ(NOERROR, AppendText(forged, "FromReplica", "yes"));
                EXPECT_EQ(NOERROR, VDBNoteUpdate(forged, 0));
                EXPECT_EQ(NOERROR, StoreList(replica, ACCLEVEL_MANAGER, {{kUser, ACCLEVEL_MANAGER, 0, {}}}));
            }
            std::string files = "real" + std::to_string(r) + ".vdb";
            files.resize(REPL_FILELIST_SIZE, '\0');
            REPLSERVSTATS stats{};
            ReplicateWithServerExt(nullptr, "", REPL_OPTION_RECEIVE, 1, files.data(), nullptr, &stats);
            DBHANDLE admin = NULLHANDLE;
            ASSERT_EQ(NOERROR, OpenAs(f.real, kAdmin, &admin));
            std::set<NOTEID> ids;
            SearchIDs(admin, &ids);
            bool plantedArrived = false;
            for (NOTEID id : ids)
                plantedArrived = plantedArrived || TextOf(admin, id, "Subject") == "planted";
            put("26 a replica's new document reaches the database", plantedArrived);
            put("27 a replica's edit of the document reaches it",
                TextOf(admin, f.doc, "FromReplica") == "yes");
            TIMEDATE since{}, until{};
            TimeConstant(TIMEDATE_WILDCARD_STAMP, &since);
            DHANDLE lists = NULLHANDLE;
            const STATUS listed = VDBDbGetModifiedNoteTable(admin, NOTE_CLASS_ACL, since, &until, &lists);
            put("28 a replica's list note reaches it", TableIDsOf(listed, lists).size() > 1);
            VDBDbClose(admin);
            // The other way, only what the user may read travels.
            ReplicateWithServerExt(nullptr, "", REPL_OPTION_SEND, 1, files.data(), nullptr, &stats);
            put("29 replication brings the secret into the replica", FileHolds(f.replica, kSecretWords));
            put("30 replication brings a readable document into the replica",
                FileHolds(f.replica, kOtherWords));
        }
        put("25 delete the document", open && VDBNoteDelete(db, f.doc, 0) == NOERROR);
        if (open)
            VDBDbClose(db);
        put("38 compact", VDBDbCompact(f.real.c_str(), 0, nullptr) == NOERROR);
        put("45 delete the database", VDBDbDelete(f.real.c_str()) == NOERROR);
    }

    std::string table;
    for (const auto &[road, expected] : kExpected) {
        const std::string got = actual.count(road) ? actual[road] : "<not tried>";
        if (got != expected)
            table += road + ": expected " + expected + ", got " + got + "\n";
    }
    for (const auto &entry : actual)
        EXPECT_TRUE(kExpected.count(entry.first)) << entry.first << " has no expectation";
    EXPECT_EQ(table, "")
        << "rows: no access, depositor, reader, named author, other author, editor, designer, "
           "manager, revoked editor";
}

} // namespace
