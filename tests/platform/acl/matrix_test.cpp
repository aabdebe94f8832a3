// Every road to a database, tried by a user of every level: the process's
// identity is the user, with the level its row gives it in the database's
// list, beside an administrator who manages the database and whom alone a
// "secret" document's readers item names. Each road answers, row by row,
// what the list grants; the table at the end shows every cell that does
// not.
#include <sqlite3.h>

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
#include "folio/log.h"
#include "folio/vix.h"
#include "storage/api.h"

namespace {

using namespace acltest;
using namespace agentrecords;
using aclsupport::RunAgent;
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
// Words of a document only the user's own database holds, looked for in
// the administrator's files.
const char kOwnWords[] = "Homegrown lemonade";
// The flags every row's entry carries: a user of reader level or above may
// keep private views, folders and agents.
const WORD kUserFlags = ACL_ENTRY_PERSONAL_AGENTS | ACL_ENTRY_PERSONAL_FOLDERS;
// A user whose name holds a letter beyond ASCII (U+00FC), and the list's
// entry for her in the other case (U+00DC), in the platform's character set.
const char kUnal[] = "CN=\x01\xFCnal/O=Example";
const char kUnalEntry[] = "CN=\x01\xDCnal/O=Example";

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
    {"28 a replica's list note reaches it", "000000000"},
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
    {"46 replication brings the database's design into the user's replica", "011111111"},
    {"47 replication brings the manager's private agent into the user's replica", "000000000"},
    {"48 replication brings a document's deletion stub into the user's replica", "001111111"},
    {"49 a database whose list is the same on every replica sends to a replica with another list",
     "000000000"},
    {"50 store a private agent naming the manager as a second owner", "000000000"},
    {"51 copy a private agent in the manager's name from the user's database", "000000110"},
    {"52 a replica's private agent in the manager's name reaches the database", "000000000"},
    {"53 file a document in the manager's private folder", "000000110"},
    {"54 empty the manager's private folder", "000000110"},
    {"55 overwrite the manager's object that no note names yet", "000000010"},
    {"56 free the manager's object that no note names yet", "000000010"},
    {"57 the manager reads his own unnamed object made by another process", "111111111"},
    {"58 writing tells the manager's unnamed object from a missing one", "000000010"},
    {"59 a wildcard's breadth tells a word only the secret holds", "000000000"},
    {"60 a store judged before the manager hides the document removes his readers item", "000100000"},
    {"61 a directory search names the database", "011111111"},
    {"62 a replica's deletion stubs for notes the database lacks reach it", "000111110"},
    {"63 a view in the database keeps rows of the user's own database", "000000110"},
    {"64 a copy carrying the secret's universal ID tells it from a free one", "000000000"},
    {"65 opening the hidden profile tells it from a missing one", "000000000"},
    {"66 a damaged list lets the user list the design", "000000010"},
    {"67 an entry with a trailing blank names the user", "011111111"},
    {"68 an entry names the user in another case of a letter beyond ASCII", "011111111"},
    {"69 read another user's unread marks", "000000010"},
    {"70 a copy carrying the universal ID of the manager's private agent tells it from a free one",
     "000000000"},
    {"71 a list whose information alone is damaged lets the user list the design", "011111111"},
    // Holds on objects and private folders read by ID.
    {"80 releasing an object the manager's program holds frees it", "000000010"},
    {"81 count the manager's private folder by ID", "000000110"},
    {"82 copy the manager's private folder and its contents", "000000110"},
    {"83 open the manager's private folder as a collection", "000000110"},
    {"84 scores tell a word only the secret holds", "000000000"},
    // Agents act with no more than their last writer's rights.
    {"86 the user's agent run by the manager changes the document", "000101110"},
    {"87 the user's agent run by the manager changes the hidden document", "000000000"},
    // A copy is its copier's writing; a file without a list is governed by
    // nobody.
    {"88 the manager's agent the user copies in, run by the manager, changes the hidden document",
     "000000000"},
    {"89 the manager's run brings the secret into the user's replica copy", "000000000"},
    {"90 the manager's run brings a document into a list-less file with the replica ID", "000000000"},
    {"91 the manager's run brings a list-less file's document into the database", "000000000"},
    {"92 a replica's agent whose writer may not store it in the database reaches it", "000000000"},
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
    NOTEID id = 0;
    EXPECT_EQ(NOERROR, aclsupport::StoreAgentNote(db, title, records, noteClass, &id));
    return id;
}

std::string TextOf(DBHANDLE db, NOTEID id, const char *item) {
    Note note;
    if (note.Open(db, id) != NOERROR)
        return "<unread>";
    const std::string value = Value(note, item);
    return value.size() >= 2 ? value.substr(2) : std::string();
}

// A private agent of the database naming the owners given, in order, in
// its "$PrivateOwner" items; its store's status.
STATUS StorePrivateAgent(DBHANDLE db, const std::vector<std::string> &owners, NOTEID *id = nullptr) {
    NOTEHANDLE h = NULLHANDLE;
    STATUS status = VDBNoteCreate(db, &h);
    if (status != NOERROR)
        return status;
    Note note(h);
    const WORD noteClass = NOTE_CLASS_FILTER | NOTE_CLASS_PRIVATE;
    VDBNoteSetInfo(note, NOTE_INFO_CLASS, &noteClass);
    status = AppendText(note, "$TITLE", "Planted");
    for (const std::string &owner : owners)
        if (status == NOERROR)
            status = AppendText(note, "$PrivateOwner", owner);
    if (status == NOERROR)
        status = VDBNoteUpdate(note, 0);
    if (id)
        *id = note.ID();
    return status;
}

// Runs SQL in a database file as written by an earlier version, whose rows
// are read unchecked: so a test writes what no store would.
void RewriteBySql(const std::string &path, NOTEID id, const std::string &change) {
    sqlite3 *raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &raw));
    const std::string note = std::to_string(id);
    const std::string sql = "PRAGMA user_version = 2;"
                            "UPDATE notes SET crc = NULL, item_count = NULL WHERE id = " +
                            note + ";UPDATE items SET crc = NULL WHERE note = " + note + ";" + change;
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr)) << sqlite3_errmsg(raw);
    EXPECT_EQ(1, sqlite3_changes(raw)) << change;
    sqlite3_close(raw);
}

// The score bytes of a search by score, best first (empty when it fails).
std::vector<int> FullTextScores(DBHANDLE db, const char *query) {
    std::vector<int> scores;
    DHANDLE search = NULLHANDLE, results = NULLHANDLE;
    DWORD count = 0;
    if (FTOpenSearch(&search) != NOERROR)
        return scores;
    if (FTSearch(db, &search, NULLHANDLE, query, FT_SEARCH_SCORES, 0, NULLHANDLE, &count, nullptr,
                 &results) == NOERROR) {
        const auto *p = static_cast<const unsigned char *>(OSLockObject(results));
        scores.assign(p + 8 + 4 * count, p + 8 + 5 * count);
        OSUnlockObject(results);
        OSMemFree(results);
    }
    FTCloseSearch(search);
    return scores;
}

STATUS FullTextStatus(DBHANDLE db, const char *query) {
    std::set<NOTEID> ids;
    return FullTextIDs(db, query, &ids);
}

// Whether a user opening the database sees any of its design listed.
bool DesignListed(const std::string &path, const char *user) {
    DBHANDLE db = NULLHANDLE;
    if ((user ? OpenAs(path, user, &db) : VDBDbOpen(path.c_str(), &db)) != NOERROR)
        return false;
    HCOLLECTION coll = NULLHANDLE;
    bool listed = false;
    if (VIXOpenCollection(db, db, NOTE_ID_DESIGN_COLLECTION, 0, NULLHANDLE, &coll, nullptr, nullptr, nullptr,
                          nullptr) == NOERROR) {
        listed = !ReadAll(coll).empty();
        VIXCloseCollection(coll);
    }
    VDBDbClose(db);
    return listed;
}

// Whether a release through the user's handle frees an attachment's object
// that the administrator's handle holds (his storage element) after he
// detached it from its note: his next read finds it gone.
bool ReleaseFreesAnothersHold(const std::string &path, DBHANDLE db) {
    DBHANDLE admin = NULLHANDLE;
    if (OpenAs(path, kAdmin, &admin) != NOERROR)
        return false;
    WriteFile(path + ".held", "held bytes");
    DWORD object = 0;
    {
        Note note = Note::Create(admin);
        BLOCKID item{}, value{};
        DWORD length = 0;
        if (VDBNoteAttachFile(note, "$FILE", 5, (path + ".held").c_str(), "held.bin", 0) == NOERROR &&
            VDBNoteUpdate(note, 0) == NOERROR &&
            VDBItemInfo(note, "$FILE", 5, &item, nullptr, &value, &length) == NOERROR) {
            FILEOBJECT file{};
            std::memcpy(&file, ValueBytes(value, length).data() + 2, sizeof file);
            object = file.Header.RRV;
            VDBDbHoldObject(admin, object);
            VDBNoteDetachFile(note, item);
            VDBNoteUpdate(note, 0);
        }
    }
    DWORD size = 0;
    const bool kept = object != 0 && VDBDbGetObjectSize(admin, object, 0, &size, nullptr, nullptr) == NOERROR;
    VDBDbReleaseObject(db, object);
    const bool freed = kept && VDBDbGetObjectSize(admin, object, 0, &size, nullptr, nullptr) != NOERROR;
    VDBDbReleaseObject(admin, object);
    VDBDbClose(admin);
    return freed;
}

// A store judged before the administrator hides the document is written
// after: the hook adds his readers item between the two.
struct Race {
    std::string path;
    NOTEID doc = 0;
    bool fired = false;
};
Race race;

void HideDuringStore(NOTEID) {
    if (race.fired)
        return;
    race.fired = true;
    DBHANDLE admin = NULLHANDLE;
    if (OpenAs(race.path, kAdmin, &admin) != NOERROR)
        return;
    {
        Note note;
        if (note.Open(admin, race.doc) == NOERROR &&
            AppendValue(note, "HiddenBy", TextListValue({kAdmin}),
                        ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS) == NOERROR)
            VDBNoteUpdate(note, 0);
    }
    VDBDbClose(admin);
}

class MatrixTest : public StorageTest {
protected:
    // The databases of one row, made by the administrator.
    struct Files {
        std::string real, own, target, replica, uniform, uniformCopy, spaced, damaged, damagedInfo;
        NOTEID doc = 0, secret = 0, view = 0, folder = 0, agentOfAdmin = 0, modifier = 0, copier = 0;
        NOTEID privateFolder = 0, raced = 0;
        DWORD object = 0;
        // Objects the administrator made in another process and no note
        // names: one to overwrite, one to free, one he reads back.
        DWORD loose[3] = {};
        UNIVERSALNOTEID docUnid{}, secretUnid{}, stubUnid{}, agentUnid{};
        ORIGINATORID docOid{};
    };

    void Make(const Row &row, size_t index, Files *f) {
        const std::string n = std::to_string(index);
        f->real = Dir().File("real" + n + ".vdb");
        f->own = Dir().File("own" + n + ".vdb");
        f->target = Dir().File("target" + n + ".vdb");
        f->replica = Dir().File("replica" + n + ".vdb");
        f->uniform = Dir().File("uniform" + n + ".vdb");
        f->uniformCopy = Dir().File("uniformcopy" + n + ".vdb");
        f->spaced = Dir().File("spaced" + n + ".vdb");
        f->damaged = Dir().File("damaged" + n + ".vdb");
        f->damagedInfo = Dir().File("damagedinfo" + n + ".vdb");
        for (const std::string *path : {&f->real, &f->target, &f->uniform, &f->spaced, &f->damaged, &f->damagedInfo})
            ASSERT_EQ(NOERROR, VDBDbCreateExtended(path->c_str(), 0, FALSE, 0, 0, 0));
        DBHANDLE admin = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(f->real, kAdmin, &admin)); // no list yet: the opener manages
        f->doc = StoreDoc(admin, kDocWords, {row.namedAuthor ? kUser : kBob}, {});
        EXPECT_EQ(NOERROR, VDBDbGetNoteInfo(admin, f->doc, &f->docOid, nullptr, nullptr));
        StoreDoc(admin, kOtherWords, {}, {});
        f->raced = StoreDoc(admin, "Raced words", {row.namedAuthor ? kUser : kBob}, {});
        {
            // A document deleted before any replica exists: its stub.
            const NOTEID gone = StoreDoc(admin, "Gone words", {}, {});
            f->stubUnid = UnidOf(admin, gone);
            EXPECT_EQ(NOERROR, VDBNoteDelete(admin, gone, 0));
            // As many words as a query's wildcards may stand for, in a
            // document every reader reads: one word more tips a wildcard
            // over its bound.
            std::string words;
            for (int i = 0; i < FT_MAX_WILDCARD_WORDS; ++i)
                words += "qxpad" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + " ";
            StoreDoc(admin, words, {}, {});
            // Two documents alike but for one word, which the secret holds
            // too, and one they are weighed against.
            StoreDoc(admin, "quixotic", {}, {});
            StoreDoc(admin, "quixotiq", {}, {});
            StoreDoc(admin, "lookout", {}, {});
        }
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
        ASSERT_EQ(NOERROR, FolderCreate(admin, admin, 0, NULLHANDLE, "Mine", 4, 1, 0, &f->privateFolder));
        EXPECT_EQ(NOERROR, FolderDocAdd(admin, admin, f->privateFolder, filed, 0));
        IDDestroyTable(filed);
        {
            // Bob's unread marks, kept in the file.
            DHANDLE marks = NULLHANDLE;
            EXPECT_EQ(NOERROR, VDBDbGetUnreadNoteTable(admin, kBob, WORD(std::strlen(kBob)), TRUE, &marks));
            if (marks != NULLHANDLE)
                IDDestroyTable(marks);
        }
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
        f->agentUnid = UnidOf(admin, f->agentOfAdmin);
        f->modifier = StoreAgent(admin, "Marker", ModifyField("Marked", "yes"), NOTE_CLASS_FILTER);
        f->copier =
            StoreAgent(admin, "Copier",
                       Record(SIG_ACTION_DBCOPY, Dword(0) + Words({0, WORD(f->target.size())}), f->target),
                       NOTE_CLASS_FILTER);
        ASSERT_EQ(NOERROR,
                  StoreList(admin, ACCLEVEL_NOACCESS,
                            {{kAdmin, ACCLEVEL_MANAGER, 0, {}}, {kUser, row.level, kUserFlags, {}}}));
        VDBDbClose(admin);
        DBHANDLE target = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(f->target, kAdmin, &target));
        EXPECT_EQ(NOERROR, StoreList(target, ACCLEVEL_NOACCESS, {{kAdmin, ACCLEVEL_MANAGER, 0, {}}}));
        VDBDbClose(target);
        ASSERT_NO_FATAL_FAILURE(MakeLooseObjects(f));
        ASSERT_NO_FATAL_FAILURE(MakeOthers(row, f));
    }

    // Objects the administrator makes through a process of his own: the
    // test's process learns of their maker from the file alone.
    void MakeLooseObjects(Files *f) {
        const std::string made = f->real + ".loose";
        ASSERT_TRUE(InAnotherProcess([&] {
            DBHANDLE db = NULLHANDLE;
            if (OpenAs(f->real, kAdmin, &db) != NOERROR)
                return false;
            std::ofstream out(made);
            bool done = true;
            for (int i = 0; i < 3 && done; ++i) {
                DWORD object = 0;
                done = VDBDbAllocObject(db, 4, 0, 0, &object) == NOERROR;
                const DHANDLE bytes = Block("wxyz");
                done = done && VDBDbWriteObject(db, object, bytes, 0, 4) == NOERROR;
                OSMemFree(bytes);
                out << object << '\n';
            }
            VDBDbClose(db);
            return done;
        }));
        std::ifstream in(made);
        for (DWORD &object : f->loose)
            in >> object;
        ASSERT_NE(f->loose[2], 0u);
    }

    // The other databases of a row: one whose list asks to be the same on
    // every replica, with the user's replica of it under a list of her own;
    // one whose entries name users the way a list may spell them; one whose
    // list is damaged.
    void MakeOthers(const Row &row, Files *f) {
        {
            DBHANDLE db = NULLHANDLE;
            ASSERT_EQ(NOERROR, OpenAs(f->uniform, kAdmin, &db));
            StoreDoc(db, "Uniform words", {}, {});
            DHANDLE acl = NULLHANDLE;
            ASSERT_EQ(NOERROR,
                      VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, kAdmin, ACCLEVEL_NOACCESS, &acl));
            EXPECT_EQ(NOERROR, ACLAddEntry(acl, kUser, row.level, nullptr, kUserFlags));
            EXPECT_EQ(NOERROR, ACLSetFlags(acl, ACL_UNIFORM_ACCESS));
            EXPECT_EQ(NOERROR, VDBDbStoreACL(db, acl, 0, 0));
            OSMemFree(acl);
            DBREPLICAINFO info{};
            ASSERT_EQ(NOERROR, VDBDbReplicaInfoGet(db, &info));
            VDBDbClose(db);
            ASSERT_EQ(NOERROR, VDBDbCreateExtended(f->uniformCopy.c_str(), 0, FALSE, 0, 0, 0));
            Db copy(f->uniformCopy, false);
            ASSERT_EQ(NOERROR, VDBDbReplicaInfoSet(copy, &info));
            EXPECT_EQ(NOERROR, StoreList(copy, ACCLEVEL_MANAGER, {{kUser, ACCLEVEL_MANAGER, 0, {}}}));
        }
        {
            DBHANDLE db = NULLHANDLE;
            ASSERT_EQ(NOERROR, OpenAs(f->spaced, kAdmin, &db));
            EXPECT_EQ(NOERROR, StoreList(db, ACCLEVEL_NOACCESS,
                                         {{kAdmin, ACCLEVEL_MANAGER, 0, {}},
                                          {std::string(kUser) + " ", row.level, 0, {}},
                                          {kUnalEntry, row.level, 0, {}}}));
            VDBDbClose(db);
        }
        // One list whose default entry is cut short: its entries no longer
        // say who may do what, so only its managers keep their level. One
        // whose information item alone is cut short: its entries still rule.
        const struct {
            const std::string *path;
            const char *damage;
        } damaged[] = {
            {&f->damaged, "UPDATE items SET value = substr(value, 1, 3) WHERE rowid = (SELECT rowid FROM items WHERE "
                          "note = NOTE AND name = CAST('$ACLEntry' AS BLOB) ORDER BY position LIMIT 1);"},
            {&f->damagedInfo, "UPDATE items SET value = substr(value, 1, 13) WHERE note = NOTE AND "
                              "name = CAST('$ACLInfo' AS BLOB);"},
        };
        for (const auto &d : damaged) {
            DBHANDLE db = NULLHANDLE;
            ASSERT_EQ(NOERROR, OpenAs(*d.path, kAdmin, &db));
            EXPECT_EQ(NOERROR, Create(db, NOTE_CLASS_FORM));
            EXPECT_EQ(NOERROR, StoreList(db, ACCLEVEL_NOACCESS,
                                         {{kAdmin, ACCLEVEL_MANAGER, 0, {}}, {kUser, row.level, 0, {}}}));
            NOTEID list = 0;
            EXPECT_EQ(NOERROR, VDBDbGetSpecialNoteID(db, NOTE_CLASS_ACL | NOTE_CLASS_DEFAULT, &list));
            VDBDbClose(db);
            EXPECT_EQ(1, DamageInFile(*d.path, list, d.damage));
        }
    }

    // Whose writing a copy is, and who governs a file without a list: an
    // agent of the manager's that the user copies in from a database of his
    // is hers; so is the list of a replica she copies; a file with no list
    // takes in and gives out only what the database's default entry would;
    // an agent arrives only when its writer may store it here.
    void CopiesAndGovernors(const Files &f, size_t index, DBHANDLE db,
                            const std::function<void(const std::string &, bool)> &put) {
        const std::string n = std::to_string(index);
        const std::string tools = Dir().File("tools" + n + ".vdb"),
                          copy = Dir().File("replicacopy" + n + ".vdb"),
                          listless = Dir().File("listless" + n + ".vdb");
        {
            ASSERT_EQ(NOERROR, VDBDbCreateExtended(tools.c_str(), 0, FALSE, 0, 0, 0));
            DBHANDLE admin = NULLHANDLE;
            ASSERT_EQ(NOERROR, OpenAs(tools, kAdmin, &admin));
            StoreAgent(admin, "Stamper", ModifyField("Stamped", "yes"), NOTE_CLASS_FILTER);
            EXPECT_EQ(NOERROR, StoreList(admin, ACCLEVEL_READER, {{kAdmin, ACCLEVEL_MANAGER, 0, {}}}));
            VDBDbClose(admin);
        }
        {
            DBHANDLE from = NULLHANDLE;
            NOTEID copied = 0;
            std::set<NOTEID> agents;
            if (db != NULLHANDLE && VDBDbOpen(tools.c_str(), &from) == NOERROR) {
                DHANDLE table = NULLHANDLE;
                TIMEDATE since{}, until{};
                TimeConstant(TIMEDATE_WILDCARD_STAMP, &since);
                if (VDBDbGetModifiedNoteTable(from, NOTE_CLASS_FILTER, since, &until, &table) == NOERROR)
                    agents = TableIDsOf(NOERROR, table);
                for (NOTEID agent : agents)
                    if (VDBDbCopyNote(from, nullptr, nullptr, agent, db, nullptr, nullptr, &copied,
                                      nullptr) != NOERROR)
                        copied = 0;
                VDBDbClose(from);
            }
            DBHANDLE asAdmin = NULLHANDLE;
            ASSERT_EQ(NOERROR, OpenAs(f.real, kAdmin, &asAdmin));
            if (copied != 0)
                RunAgent(asAdmin, copied);
            put("88 the manager's agent the user copies in, run by the manager, changes the hidden document",
                TextOf(asAdmin, f.secret, "Stamped") == "yes");
            VDBDbClose(asAdmin);
        }
        DBREPLICAINFO info{};
        {
            DBHANDLE asAdmin = NULLHANDLE;
            ASSERT_EQ(NOERROR, OpenAs(f.real, kAdmin, &asAdmin));
            ASSERT_EQ(NOERROR, VDBDbReplicaInfoGet(asAdmin, &info));
            VDBDbClose(asAdmin);
        }
        {
            DBHANDLE made = NULLHANDLE;
            if (VDBDbCreateAndCopy(f.real.c_str(), copy.c_str(), NOTE_CLASS_ALL, 0,
                                   DBCOPY_REPLICA | DBCOPY_NO_FULLTEXT, &made) == NOERROR)
                VDBDbClose(made);
            ASSERT_EQ(NOERROR, VDBDbCreateExtended(listless.c_str(), 0, FALSE, 0, 0, 0));
            Db mine(listless, false);
            ASSERT_EQ(NOERROR, VDBDbReplicaInfoSet(mine, &info));
            StoreDoc(mine, "Listless words", {}, {});
        }
        // The manager's whole run over the database's replicas.
        std::string files = "real" + n + ".vdb";
        files.resize(REPL_FILELIST_SIZE, '\0');
        REPLSERVSTATS stats{};
        ASSERT_EQ(NOERROR, OSSetEnvironmentVariable("ServerName", kAdmin));
        ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT, 1, files.data(), nullptr, &stats);
        ASSERT_EQ(NOERROR, OSSetEnvironmentVariable("ServerName", ""));
        put("89 the manager's run brings the secret into the user's replica copy",
            FileHolds(copy, kSecretWords));
        put("90 the manager's run brings a document into a list-less file with the replica ID",
            FileHolds(listless, kOtherWords));
        put("91 the manager's run brings a list-less file's document into the database",
            FileHolds(f.real, "Listless words"));
        // Bob, whom the database's list does not name, writes an agent in the
        // user's replica, whose list lets everyone manage it.
        UNIVERSALNOTEID bobs{};
        {
            DBHANDLE bob = NULLHANDLE;
            ASSERT_EQ(NOERROR, OpenAs(f.replica, kBob, &bob));
            bobs = UnidOf(bob, StoreAgent(bob, "Bob's", ModifyField("Bob", "yes"), NOTE_CLASS_FILTER));
            VDBDbClose(bob);
        }
        ReplicateWithServerExt(nullptr, "", REPL_OPTION_RECEIVE, 1, files.data(), nullptr, &stats);
        DBHANDLE asAdmin = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(f.real, kAdmin, &asAdmin));
        NOTEID id = 0;
        put("92 a replica's agent whose writer may not store it in the database reaches it",
            VDBDbGetNoteInfoByUNID(asAdmin, &bobs, &id, nullptr, nullptr, nullptr) == NOERROR);
        VDBDbClose(asAdmin);
    }

    // Lowers the user to reader, as the administrator, from another process.
    bool Revoke(const std::string &path) {
        return InAnotherProcess([&] {
            DBHANDLE db = NULLHANDLE;
            const bool done = OpenAs(path, kAdmin, &db) == NOERROR &&
                              StoreList(db, ACCLEVEL_NOACCESS,
                                        {{kAdmin, ACCLEVEL_MANAGER, 0, {}},
                                         {kUser, ACCLEVEL_READER, kUserFlags, {}}}) == NOERROR;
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
            // "zephyr" is the secret's alone: with it the two wildcards stand
            // for one word more than a query's bound.
            put("59 a wildcard's breadth tells a word only the secret holds",
                open && FullTextStatus(db, "zephy? OR qxpad???") != FullTextStatus(db, "zephq? OR qxpad???"));
            // Weighed by the whole index, "quixotic" (which the secret holds
            // too) would count as commoner than "quixotiq" and score apart.
            put("84 scores tell a word only the secret holds",
                open &&
                    FullTextScores(db, "quixotic OR lookout") != FullTextScores(db, "quixotiq OR lookout"));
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
            // The other way: the administrator's view over the user's own file.
            StoreDoc(own, kOwnWords, {}, {});
            if (open)
                ViewIDs(db, own, f.view);
            put("63 a view in the database keeps rows of the user's own database",
                FileHolds(f.real, kOwnWords));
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
            // From the user's own database: a private agent she stores there
            // in the manager's name, and two notes, one carrying the secret's
            // universal ID and one a free one.
            TIMEDATE ownID{};
            VDBDbIDGet(own, &ownID);
            NOTEID planted = 0;
            EXPECT_EQ(NOERROR, StorePrivateAgent(own, {kAdmin}, &planted));
            put("51 copy a private agent in the manager's name from the user's database",
                open && VDBDbCopyNote(own, &ownID, nullptr, planted, db, nullptr, nullptr, &copied,
                                      nullptr) == NOERROR);
            // Documents of the user's own database carrying a universal ID
            // that a note of the database holds.
            const auto carrying = [&](const UNIVERSALNOTEID &unid) {
                Note note = Note::Create(own);
                ORIGINATORID oid{};
                std::memcpy(&oid, &unid, sizeof unid);
                oid.Sequence = 1;
                oid.SequenceTime = oid.Note;
                EXPECT_EQ(NOERROR, VDBNoteSetInfo(note, NOTE_INFO_OID, &oid));
                EXPECT_EQ(NOERROR, AppendText(note, "Subject", "carrying"));
                EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
                return note.ID();
            };
            const NOTEID carryingSecret = carrying(f.secretUnid), carryingAgent = carrying(f.agentUnid);
            // One free document for each comparison: a copied one is held there.
            const NOTEID unclaimed = StoreDoc(own, "unclaimed", {}, {});
            const NOTEID unclaimedToo = StoreDoc(own, "unclaimed too", {}, {});
            const auto copyStatus = [&](NOTEID id) {
                return VDBDbCopyNote(own, &ownID, nullptr, id, db, nullptr, nullptr, &copied, nullptr);
            };
            put("64 a copy carrying the secret's universal ID tells it from a free one",
                open && copyStatus(carryingSecret) != copyStatus(unclaimed));
            put("70 a copy carrying the universal ID of the manager's private agent tells it from a free one",
                open && copyStatus(carryingAgent) != copyStatus(unclaimedToo));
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
            DHANDLE bobs = NULLHANDLE;
            const STATUS read = open
                                    ? VDBDbGetUnreadNoteTable(db, kBob, WORD(std::strlen(kBob)), FALSE, &bobs)
                                    : ERR_NOACCESS;
            put("69 read another user's unread marks", read == NOERROR && bobs != NULLHANDLE);
            if (bobs != NULLHANDLE)
                IDDestroyTable(bobs);
            members = 0;
            put("81 count the manager's private folder by ID",
                open && FolderDocCount(db, db, f.privateFolder, 0, &members) == NOERROR && members > 0);
            NOTEID taken = 0;
            members = 0;
            put("82 copy the manager's private folder and its contents",
                open && FolderCopy(db, db, f.privateFolder, "Taken", 5, 0, &taken) == NOERROR &&
                    FolderDocCount(db, db, taken, 0, &members) == NOERROR && members > 0);
            put("83 open the manager's private folder as a collection",
                open && !ViewIDs(db, db, f.privateFolder).empty());
            DHANDLE filed = NULLHANDLE;
            ASSERT_EQ(NOERROR, IDCreateTable(sizeof(NOTEID), &filed));
            IDInsert(filed, f.raced, nullptr);
            put("53 file a document in the manager's private folder",
                open && FolderDocAdd(db, db, f.privateFolder, filed, 0) == NOERROR);
            IDDestroyTable(filed);
            put("54 empty the manager's private folder",
                open && FolderDocRemoveAll(db, db, f.privateFolder, 0) == NOERROR);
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
            const auto write = [&](DWORD object) {
                const DHANDLE bytes = Block("evil");
                const STATUS status = VDBDbWriteObject(db, object, bytes, 0, 4);
                OSMemFree(bytes);
                return status;
            };
            put("55 overwrite the manager's object that no note names yet",
                open && write(f.loose[0]) == NOERROR);
            put("56 free the manager's object that no note names yet",
                open && VDBDbFreeObject(db, f.loose[1]) == NOERROR);
            {
                DBHANDLE asAdmin = NULLHANDLE;
                ASSERT_EQ(NOERROR, OpenAs(f.real, kAdmin, &asAdmin));
                DHANDLE got = NULLHANDLE;
                const STATUS read = VDBDbReadObject(asAdmin, f.loose[2], 0, 4, &got);
                bool same = false;
                if (got != NULLHANDLE) {
                    same = std::memcmp(OSLockObject(got), "wxyz", 4) == 0;
                    OSUnlockObject(got);
                    OSMemFree(got);
                }
                put("57 the manager reads his own unnamed object made by another process",
                    read == NOERROR && same);
                VDBDbClose(asAdmin);
            }
            put("58 writing tells the manager's unnamed object from a missing one",
                open && write(f.loose[2]) != write(f.loose[2] + 1000));
            put("80 releasing an object the manager's program holds frees it",
                open && ReleaseFreesAnothersHold(f.real, db));
        }
        put("23 edit the document", open && Edit(db, f.doc) == NOERROR);
        put("24 create a document", open && Create(db, NOTE_CLASS_DOCUMENT) == NOERROR);
        put("39 create a form", open && Create(db, NOTE_CLASS_FORM) == NOERROR);
        put("40 store a document that is a view too",
            open && Create(db, NOTE_CLASS_DOCUMENT | NOTE_CLASS_VIEW) == NOERROR);
        put("41 change the manager's private agent", open && Edit(db, f.agentOfAdmin) == NOERROR);
        put("50 store a private agent naming the manager as a second owner",
            open && StorePrivateAgent(db, {kAdmin, kUser}) == NOERROR);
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
            // An agent the user stores (her private one, or a shared one
            // when she may store design), run by the manager: it acts with
            // no more than her rights.
            NOTEID agent = 0;
            const WORD agentClass = row.level >= ACCLEVEL_DESIGNER && !row.revoked
                                        ? NOTE_CLASS_FILTER
                                        : WORD(NOTE_CLASS_FILTER | NOTE_CLASS_PRIVATE);
            DBHANDLE asAdmin = NULLHANDLE;
            ASSERT_EQ(NOERROR, OpenAs(f.real, kAdmin, &asAdmin));
            if (open && aclsupport::StoreAgentNote(db, "Lent", ModifyField("UserMarked", "yes"), agentClass,
                                                   &agent) == NOERROR)
                RunAgent(asAdmin, agent);
            put("86 the user's agent run by the manager changes the document",
                TextOf(asAdmin, f.doc, "UserMarked") == "yes");
            put("87 the user's agent run by the manager changes the hidden document",
                TextOf(asAdmin, f.secret, "UserMarked") == "yes");
            VDBDbClose(asAdmin);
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
            const auto profileStatus = [&](const char *name) {
                NOTEHANDLE note = NULLHANDLE;
                const STATUS status =
                    VDBProfileOpen(db, name, WORD(std::strlen(name)), nullptr, 0, FALSE, &note);
                if (note != NULLHANDLE)
                    VDBNoteClose(note);
                return status;
            };
            put("65 opening the hidden profile tells it from a missing one",
                open && profileStatus("Hidden") != profileStatus("Absent"));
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
            std::vector<UNIVERSALNOTEID> stubs;
            NOTEID twoOwners = 0;
            UNIVERSALNOTEID twoOwnersUnid{};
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
                // Deletion stubs of notes the real database never held.
                for (int i = 0; i < 3; ++i) {
                    const NOTEID fleeting = StoreDoc(replica, "fleeting", {}, {});
                    stubs.push_back(UnidOf(replica, fleeting));
                    EXPECT_EQ(NOERROR, VDBNoteDelete(replica, fleeting, 0));
                }
                // A private agent of hers to which an item of another name
                // is added, made a second owner below as only her own file
                // lets her: the manager's first, hers last.
                Note agent = Note::Create(replica);
                const WORD agentClass = NOTE_CLASS_FILTER | NOTE_CLASS_PRIVATE;
                EXPECT_EQ(NOERROR, VDBNoteSetInfo(agent, NOTE_INFO_CLASS, &agentClass));
                EXPECT_EQ(NOERROR, AppendText(agent, "$TITLE", "Two owners"));
                EXPECT_EQ(NOERROR, AppendText(agent, "$PrivateOwneA", kAdmin));
                EXPECT_EQ(NOERROR, AppendText(agent, "$PrivateOwner", kUser));
                EXPECT_EQ(NOERROR, VDBNoteUpdate(agent, 0));
                twoOwners = agent.ID();
                twoOwnersUnid = UnidOf(replica, twoOwners);
            }
            ASSERT_NO_FATAL_FAILURE(
                RewriteBySql(f.replica, twoOwners,
                             "UPDATE items SET name = CAST('$PrivateOwner' AS BLOB) WHERE "
                             "name = CAST('$PrivateOwneA' AS BLOB) AND note = " +
                                 std::to_string(twoOwners) + ";"));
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
            size_t stubsArrived = 0;
            for (const UNIVERSALNOTEID &unid : stubs) {
                NOTEID id = 0;
                stubsArrived +=
                    VDBDbGetNoteInfoByUNID(admin, &unid, &id, nullptr, nullptr, nullptr) == ERR_NOTE_DELETED;
            }
            put("62 a replica's deletion stubs for notes the database lacks reach it", stubsArrived > 0);
            {
                NOTEID id = 0;
                put("52 a replica's private agent in the manager's name reaches the database",
                    VDBDbGetNoteInfoByUNID(admin, &twoOwnersUnid, &id, nullptr, nullptr, nullptr) == NOERROR);
            }
            VDBDbClose(admin);
            // The other way, only what the user may read travels.
            ReplicateWithServerExt(nullptr, "", REPL_OPTION_SEND, 1, files.data(), nullptr, &stats);
            put("29 replication brings the secret into the replica", FileHolds(f.replica, kSecretWords));
            put("30 replication brings a readable document into the replica",
                FileHolds(f.replica, kOtherWords));
            put("46 replication brings the database's design into the user's replica",
                FileHolds(f.replica, "Marker"));
            put("47 replication brings the manager's private agent into the user's replica",
                FileHolds(f.replica, "Admin's own"));
            {
                Db replica(f.replica, false);
                NOTEID id = 0;
                put("48 replication brings a document's deletion stub into the user's replica",
                    VDBDbGetNoteInfoByUNID(replica, &f.stubUnid, &id, nullptr, nullptr, nullptr) ==
                        ERR_NOTE_DELETED);
            }
            std::string uniform = "uniform" + std::to_string(r) + ".vdb";
            uniform.resize(REPL_FILELIST_SIZE, '\0');
            ReplicateWithServerExt(nullptr, "", REPL_OPTION_SEND, 1, uniform.data(), nullptr, &stats);
            put("49 a database whose list is the same on every replica sends to a replica with another list",
                FileHolds(f.uniformCopy, "Uniform words"));
        }
        ASSERT_NO_FATAL_FAILURE(CopiesAndGovernors(f, r, open ? db : NULLHANDLE, put));
        {
            // The user's copy of a document, judged before the administrator
            // hides it from her and written after.
            race.path = f.real;
            race.doc = f.raced;
            race.fired = false;
            Note note;
            if (open && note.Open(db, f.raced) == NOERROR && AppendText(note, "Raced", "yes") == NOERROR) {
                folio::storage::SetStoreJudgedHook(HideDuringStore);
                VDBNoteUpdate(note, 0);
                folio::storage::SetStoreJudgedHook(nullptr);
            }
            DBHANDLE asAdmin = NULLHANDLE;
            ASSERT_EQ(NOERROR, OpenAs(f.real, kAdmin, &asAdmin));
            Note stored;
            put("60 a store judged before the manager hides the document removes his readers item",
                race.fired && stored.Open(asAdmin, f.raced) == NOERROR && Value(stored, "HiddenBy").empty());
            stored.Close();
            VDBDbClose(asAdmin);
        }
        {
            DBHANDLE dir = NULLHANDLE;
            ASSERT_EQ(NOERROR, VDBDbOpen("", &dir));
            const std::set<std::string> listed = aclsupport::DirectoryListed(dir);
            VDBDbClose(dir);
            put("61 a directory search names the database",
                listed.count("real" + std::to_string(r) + ".vdb") > 0);
            put("66 a damaged list lets the user list the design", DesignListed(f.damaged, nullptr));
            put("71 a list whose information alone is damaged lets the user list the design",
                DesignListed(f.damagedInfo, nullptr));
            DBHANDLE spaced = NULLHANDLE;
            put("67 an entry with a trailing blank names the user",
                VDBDbOpen(f.spaced.c_str(), &spaced) == NOERROR);
            if (spaced != NULLHANDLE)
                VDBDbClose(spaced);
            spaced = NULLHANDLE;
            put("68 an entry names the user in another case of a letter beyond ASCII",
                OpenAs(f.spaced, kUnal, &spaced) == NOERROR);
            if (spaced != NULLHANDLE)
                VDBDbClose(spaced);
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

namespace {

// The shared databases belong to the identity that configures the data
// directory (the one whose ini file lies in it), whoever makes them first:
// a user's process that visits the directory with an ini file of its own
// and names them before anyone else manages none of them.
TEST_F(MatrixTest, SharedDatabasesAVisitorMakesFirstAreNotHers) {
    const char kVisitor[] = "CN=Visitor/O=Example";
    const char *const kFiles[] = {"mail.box", "admin4.vdb", "mail.vtf"};
    DataDir elsewhere;
    std::ofstream(elsewhere.Ini()) << "UserName=" << kVisitor << "\nDirectory=" << Dir().Path() << "\n";
    const std::string levels = elsewhere.File("levels");
    ASSERT_TRUE(InAnotherProcess([&] {
        while (FolioTerm() == NOERROR) {
        }
        if (FolioInitIni(elsewhere.Ini().c_str()) != NOERROR)
            return false;
        std::ofstream out(levels);
        for (const char *file : kFiles) {
            DBHANDLE db = NULLHANDLE;
            WORD level = 99;
            if (VDBDbOpen(file, &db) == NOERROR) {
                VDBDbAccessGet(db, &level, nullptr);
                VDBDbClose(db);
            }
            out << level << ' ';
        }
        return true;
    }));
    std::ifstream in(levels);
    std::string made((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(made, std::to_string(ACCLEVEL_DEPOSITOR) + ' ' + std::to_string(ACCLEVEL_DEPOSITOR) + ' ' +
                        std::to_string(ACCLEVEL_READER) + ' ');
    // The directory's own identity manages each.
    for (const char *file : kFiles) {
        SCOPED_TRACE(file);
        DBHANDLE db = NULLHANDLE;
        ASSERT_EQ(NOERROR, VDBDbOpen(file, &db));
        WORD level = 0;
        EXPECT_EQ(NOERROR, VDBDbAccessGet(db, &level, nullptr));
        EXPECT_EQ(level, ACCLEVEL_MANAGER);
        VDBDbClose(db);
    }
}

} // namespace

// ---- Shared files, holds on objects and private folders ----------------------

namespace {

// Runs the work in a process of a visitor, whose ini file lies outside the
// data directory and names her; false when it failed.
bool AsVisitor(const DataDir &elsewhere, const std::function<bool()> &work) {
    return InAnotherProcess([&] {
        while (FolioTerm() == NOERROR) {
        }
        return FolioInitIni(elsewhere.Ini().c_str()) == NOERROR && work();
    });
}

// A visitor's own database, with a list naming her its manager and a
// "LocalDomainServers" group naming her, copied onto a shared database by
// any way of copying: the copy is refused and no file is left (her list and
// her group would make her the manager of every database the library makes,
// and of the mail box). The directory's own identity copies it and the copy
// has the shared database's list, not the source's.
TEST_F(MatrixTest, ACopyOntoASharedDatabaseGetsThatDatabasesList) {
    const char kVisitor[] = "CN=Visitor/O=Example";
    DataDir elsewhere;
    std::ofstream(elsewhere.Ini()) << "UserName=" << kVisitor << "\nDirectory=" << Dir().Path() << "\n";
    const struct {
        const char *target;
        DWORD flags;
        WORD mask;
    } kWays[] = {
        {"names.vdb", 0, NOTE_CLASS_ALL},
        {"names.vdb", DBCOPY_REPLICA, NOTE_CLASS_ALL},
        {"names.vdb", DBCOPY_NO_ACL, NOTE_CLASS_ALL},
        {"mail.box", 0, NOTE_CLASS_ALL},
        {"mail.box", DBCOPY_REPLICA | DBCOPY_KEEP_MODIFIED, NOTE_CLASS_ALL & ~NOTE_CLASS_ACL},
        {"admin4.vdb", 0, NOTE_CLASS_DOCUMENT | NOTE_CLASS_ACL},
        {"mail.vtf", DBCOPY_REPLICA, NOTE_CLASS_ALL},
        {"log.vdb", 0, NOTE_CLASS_ALL},
    };
    const std::string answers = elsewhere.File("answers");
    ASSERT_TRUE(AsVisitor(elsewhere, [&] {
        DBHANDLE own = NULLHANDLE;
        if (VDBDbCreateExtended("hers.vdb", 0, FALSE, 0, 0, 0) != NOERROR ||
            VDBDbOpen("hers.vdb", &own) != NOERROR)
            return false;
        StoreDocument(own, {{"Form", "Group"}, {"ListName", "LocalDomainServers"}, {"Members", kVisitor}});
        const bool listed = StoreList(own, ACCLEVEL_READER, {{kVisitor, ACCLEVEL_MANAGER, 0, {}}}) == NOERROR;
        VDBDbClose(own);
        std::ofstream out(answers);
        for (const auto &way : kWays) {
            DBHANDLE copy = NULLHANDLE;
            out << way.target << ':'
                << VDBDbCreateAndCopy("hers.vdb", way.target, way.mask, 0, way.flags | DBCOPY_NO_FULLTEXT,
                                      &copy)
                << ' ';
            if (copy != NULLHANDLE)
                VDBDbClose(copy);
            VDBDbDelete(way.target); // what a copy left behind is still hers to delete
        }
        return listed;
    }));
    std::ifstream in(answers);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string expected;
    for (const auto &way : kWays)
        expected += std::string(way.target) + ':' + std::to_string(ERR_NOACCESS) + ' ';
    EXPECT_EQ(got, expected);
    for (const char *file : {"names.vdb", "mail.box", "admin4.vdb", "mail.vtf", "log.vdb"})
        EXPECT_FALSE(std::ifstream(Dir().File(file)).good()) << file;

    // The directory's identity makes it: the address book's list (what the
    // documents it copied say is its own doing).
    DBHANDLE copy = NULLHANDLE;
    ASSERT_EQ(NOERROR,
              VDBDbCreateAndCopy("hers.vdb", "names.vdb", NOTE_CLASS_ALL, 0, DBCOPY_NO_FULLTEXT, &copy));
    DHANDLE acl = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBDbReadACL(copy, &acl));
    std::string entries;
    ACLEnumEntries(
        acl,
        [](void *param, char *name, WORD level, ACL_PRIVILEGES *, WORD) {
            *static_cast<std::string *>(param) += std::string(name) + ':' + std::to_string(level) + ' ';
        },
        &entries);
    OSMemFree(acl);
    VDBDbClose(copy);
    EXPECT_EQ(entries.find(kVisitor), std::string::npos) << entries;
    EXPECT_NE(entries.find(std::string(kUser) + ':' + std::to_string(ACCLEVEL_MANAGER)), std::string::npos)
        << entries;
}

// The log is a shared database: whoever writes the first entry, its list is
// given as it is made, so a visitor's process writes entries and reads,
// deletes or manages none of them, nor the file.
TEST_F(MatrixTest, TheLogAVisitorMakesFirstIsNotHers) {
    const char kVisitor[] = "CN=Visitor/O=Example";
    DataDir elsewhere;
    std::ofstream(elsewhere.Ini()) << "UserName=" << kVisitor << "\nDirectory=" << Dir().Path() << "\n";
    const std::string answers = elsewhere.File("answers");
    ASSERT_TRUE(AsVisitor(elsewhere, [&] {
        WORD entry = 0;
        std::ofstream out(answers);
        out << (LogCreateEntry("Visit", &entry) == NOERROR ? LogCompleteEntry(entry) : ERR_LOG_NO_ENTRY)
            << ' ';
        DBHANDLE log = NULLHANDLE;
        WORD level = 99;
        NOTEID id = 0;
        if (VDBDbOpen(LOG_DATABASE, &log) == NOERROR) {
            VDBDbAccessGet(log, &level, nullptr);
            std::set<NOTEID> ids;
            out << SearchIDs(log, &ids) << ':' << ids.size() << ' ';
            id = ids.empty() ? 0 : *ids.begin();
            out << (id != 0 && VDBNoteDelete(log, id, 0) == NOERROR) << ' ';
            VDBDbClose(log);
        }
        out << level << ' ' << VDBDbDelete(LOG_DATABASE);
        return true;
    }));
    std::ifstream in(answers);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "0 0:0 0 " + std::to_string(ACCLEVEL_DEPOSITOR) + ' ' + std::to_string(ERR_NOACCESS));
    DBHANDLE log = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBDbOpen(LOG_DATABASE, &log));
    WORD level = 0;
    EXPECT_EQ(NOERROR, VDBDbAccessGet(log, &level, nullptr));
    EXPECT_EQ(level, ACCLEVEL_MANAGER);
    std::set<NOTEID> ids;
    EXPECT_EQ(NOERROR, SearchIDs(log, &ids));
    EXPECT_EQ(ids.size(), 1u) << "her entry is there";
    VDBDbClose(log);
}

} // namespace
