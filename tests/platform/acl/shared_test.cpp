// The shared databases the stand-in makes (the address book, the mail box,
// the requests database, the mail template and the mail files made from
// it) carry a list from the moment they exist, and a file of theirs made
// before such lists were given gets its list on its first open: a user
// reaches each only as its list says, so she joins no server group, reads
// and deletes no one else's memo and deletes no filed request, while the
// stand-in's own identity keeps delivering and reading.
#include <set>

#include "../storage/storage_fixture.h"
#include "folio/acl.h"
#include "folio/admin.h"
#include "folio/mail.h"
#include "folio/security.h"
#include "names/identity.h"

namespace {

using namespace storagetest;

const char kOwner[] = "CN=Test User/O=Example"; // the process's identity (the fixture's ini)
const char kAnn[] = "CN=Ann/O=Example";
const char kBob[] = "CN=Bob/O=Example";

// A handle opened for a user (null: the process's identity), closed at the
// end; status() tells how the open went.
class OpenedAs {
public:
    OpenedAs(const std::string &path, const char *user) {
        DHANDLE names = NULLHANDLE;
        status_ = user != nullptr ? VDBBuildNamesList(user, 0, &names) : NOERROR;
        if (status_ == NOERROR)
            status_ = VDBDbOpenExtended(path.c_str(), 0, names, nullptr, &handle_, nullptr, nullptr);
        if (names != NULLHANDLE)
            OSMemFree(names);
    }
    ~OpenedAs() {
        if (handle_ != NULLHANDLE)
            VDBDbClose(handle_);
    }
    OpenedAs(const OpenedAs &) = delete;
    OpenedAs &operator=(const OpenedAs &) = delete;
    STATUS status() const { return status_; }
    operator DBHANDLE() const { return handle_; }

private:
    DBHANDLE handle_ = NULLHANDLE;
    STATUS status_;
};

// The database's list as "name level flags" lines, the default entry first.
std::vector<std::string> ListOf(DBHANDLE db) {
    DHANDLE acl = NULLHANDLE;
    std::vector<std::string> entries;
    if (VDBDbReadACL(db, &acl) != NOERROR)
        return {"<unreadable>"};
    ACLEnumEntries(
        acl,
        [](void *param, char *name, WORD level, ACL_PRIVILEGES *, WORD flags) {
            static_cast<std::vector<std::string> *>(param)->push_back(
                std::string(name) + " " + std::to_string(level) + " " + std::to_string(flags));
        },
        &entries);
    OSMemFree(acl);
    return entries;
}

// The list every shared database of the default level gets: its maker
// manages it, the server groups too.
std::vector<std::string> SharedList(WORD defaultLevel) {
    const std::string groups =
        " " + std::to_string(ACCLEVEL_MANAGER) + " " + std::to_string(ACL_ENTRY_SERVER | ACL_ENTRY_GROUP);
    return {"-Default- " + std::to_string(defaultLevel) + " 0",
            std::string(kOwner) + " " + std::to_string(ACCLEVEL_MANAGER) + " 0",
            "LocalDomainServers" + groups, "OtherDomainServers" + groups};
}

// The level a user has in the database; -1 when it does not open for them.
int LevelOf(const std::string &path, const char *user) {
    OpenedAs db(path, user);
    WORD level = 0;
    if (db.status() != NOERROR || VDBDbAccessGet(db, &level, nullptr) != NOERROR)
        return -1;
    return level;
}

NOTEID StoreDocument(DBHANDLE db, const Items &texts) {
    Note note = Note::Create(db);
    for (const auto &[name, text] : texts)
        EXPECT_EQ(NOERROR, AppendText(note, name, text, ITEM_SUMMARY | ITEM_NAMES));
    EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    return note.ID();
}

std::set<NOTEID> Documents(DBHANDLE db) {
    std::set<NOTEID> ids;
    EXPECT_EQ(NOERROR, VDBSearch(
                           db, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
                           [](void *param, const SEARCH_MATCH *match, const ITEM_TABLE *) -> STATUS {
                               static_cast<std::set<NOTEID> *>(param)->insert(match->NoteID);
                               return NOERROR;
                           },
                           &ids, nullptr));
    return ids;
}

std::string TextOf(DBHANDLE db, NOTEID id, const char *item) {
    Note note;
    if (note.Open(db, id) != NOERROR)
        return "<unopened>";
    char text[256];
    return std::string(text, VDBItemGetText(note, item, text, sizeof text));
}

// A shared database and what a user the list does not name gets there.
struct Shared {
    const char *name;
    WORD defaultLevel;
};
const Shared kShared[] = {
    {"mail.box", ACCLEVEL_DEPOSITOR},
    {"admin4.vdb", ACCLEVEL_DEPOSITOR},
    {"mail.vtf", ACCLEVEL_READER},
    {"names.vdb", ACCLEVEL_READER},
};

class SharedTest : public StorageTest {};

TEST_F(SharedTest, TheFirstOpenMakesEachWithItsList) {
    for (const Shared &shared : kShared) {
        if (std::string(shared.name) == "names.vdb")
            continue; // made by registration, below
        SCOPED_TRACE(shared.name);
        EXPECT_EQ(LevelOf(shared.name, kAnn),
                  shared.defaultLevel == ACCLEVEL_NOACCESS ? -1 : shared.defaultLevel);
        OpenedAs made(shared.name, nullptr);
        EXPECT_EQ(ListOf(made), SharedList(shared.defaultLevel));
    }
}

TEST_F(SharedTest, OneMadeWithoutAListGetsItsListOnItsFirstOpenWhoeverOpensIt) {
    for (const Shared &shared : kShared) {
        SCOPED_TRACE(shared.name);
        // As an earlier version left it: a file without a list, which every
        // opener would manage.
        ASSERT_EQ(NOERROR, VDBDbCreateExtended(shared.name, 0, FALSE, 0, 0, 0));
        EXPECT_EQ(LevelOf(shared.name, kAnn),
                  shared.defaultLevel == ACCLEVEL_NOACCESS ? -1 : shared.defaultLevel);
        OpenedAs listed(shared.name, nullptr);
        EXPECT_EQ(ListOf(listed), SharedList(shared.defaultLevel));
        // A list its manager stores afterwards is kept.
        DHANDLE acl = NULLHANDLE;
        ASSERT_EQ(NOERROR, VDBDbReadACL(listed, &acl));
        ASSERT_EQ(NOERROR,
                  ACLUpdateEntry(acl, nullptr, ACL_UPDATE_LEVEL, nullptr, ACCLEVEL_EDITOR, nullptr, 0));
        EXPECT_EQ(NOERROR, VDBDbStoreACL(listed, acl, 0, 0));
        OSMemFree(acl);
        EXPECT_EQ(LevelOf(shared.name, kAnn), ACCLEVEL_EDITOR);
    }
}

TEST_F(SharedTest, AMailFileMadeFromTheTemplateIsItsMakersAlone) {
    DBHANDLE mail = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBDbCreateAndCopy(MAIL_TEMPLATE_PATH, "mine.vdb", NOTE_CLASS_ALL, 0, 0, &mail));
    EXPECT_EQ(ListOf(mail), SharedList(ACCLEVEL_NOACCESS));
    VDBDbClose(mail);
    EXPECT_EQ(LevelOf("mine.vdb", kAnn), -1);
    EXPECT_EQ(LevelOf("mine.vdb", nullptr), ACCLEVEL_MANAGER);
    // Ann, who only reads the template, makes her own mail file: it names
    // her, and the template's maker has no access to it.
    const std::string maker = folio::ProcessIdentity();
    ASSERT_EQ(NOERROR, OSSetEnvironmentVariable("UserName", kAnn));
    ASSERT_EQ(NOERROR, VDBDbCreateAndCopy(MAIL_TEMPLATE_PATH, "ann.vdb", NOTE_CLASS_ALL, 0, 0, &mail));
    VDBDbClose(mail);
    EXPECT_EQ(LevelOf("ann.vdb", nullptr), ACCLEVEL_MANAGER);
    EXPECT_EQ(LevelOf("ann.vdb", maker.c_str()), -1);
}

TEST_F(SharedTest, AUserPutsHerselfInNoServerGroup) {
    // The address book as an earlier version left it, holding the servers'
    // group and Ann's person document, which names her its author; a
    // database the library made lets that group manage it.
    ASSERT_EQ(NOERROR, VDBDbCreateExtended("names.vdb", 0, FALSE, 0, 0, 0));
    NOTEID group = 0, person = 0;
    {
        OpenedAs book("names.vdb", nullptr);
        group = StoreDocument(
            book, {{"Form", "Group"}, {"ListName", "LocalDomainServers"}, {"Members", "CN=Hub/O=Example"}});
        Note note = Note::Create(book);
        ASSERT_EQ(NOERROR, AppendText(note, "Form", "Person"));
        ASSERT_EQ(NOERROR, AppendText(note, "FullName", kAnn, ITEM_SUMMARY | ITEM_NAMES));
        ASSERT_EQ(NOERROR, AppendText(note, "Owner", kAnn, ITEM_SUMMARY | ITEM_NAMES | ITEM_READWRITERS));
        ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        person = note.ID();
    }
    Db app(Dir().File("app.vdb"));
    DHANDLE acl = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, kOwner, ACCLEVEL_READER, &acl));
    ASSERT_EQ(NOERROR, ACLAddEntry(acl, "LocalDomainServers", ACCLEVEL_MANAGER, nullptr,
                                   ACL_ENTRY_SERVER | ACL_ENTRY_GROUP));
    EXPECT_EQ(NOERROR, VDBDbStoreACL(app, acl, 0, 0));
    OSMemFree(acl);

    OpenedAs book("names.vdb", kAnn);
    ASSERT_EQ(NOERROR, book.status());
    // Adding herself to the group, making a group of its name, or making her
    // own document one: each is refused.
    Note joined;
    ASSERT_EQ(NOERROR, joined.Open(book, group));
    ASSERT_EQ(NOERROR, AppendText(joined, "Members", kAnn, ITEM_SUMMARY | ITEM_NAMES));
    EXPECT_EQ(ERR_NOACCESS, VDBNoteUpdate(joined, 0));
    Note made = Note::Create(book);
    ASSERT_EQ(NOERROR, AppendText(made, "Form", "Group"));
    ASSERT_EQ(NOERROR, AppendText(made, "ListName", "LocalDomainServers"));
    ASSERT_EQ(NOERROR, AppendText(made, "Members", kAnn, ITEM_SUMMARY | ITEM_NAMES));
    EXPECT_EQ(ERR_NOACCESS, VDBNoteUpdate(made, 0));
    Note own;
    ASSERT_EQ(NOERROR, own.Open(book, person));
    ASSERT_EQ(NOERROR, VDBItemSetText(own, "Form", "Group", 0xFFFF));
    ASSERT_EQ(NOERROR, AppendText(own, "ListName", "LocalDomainServers"));
    ASSERT_EQ(NOERROR, AppendText(own, "Members", kAnn, ITEM_SUMMARY | ITEM_NAMES));
    EXPECT_EQ(ERR_NOACCESS, VDBNoteUpdate(own, 0));
    EXPECT_EQ(ERR_NOACCESS, VDBNoteDelete(book, group, 0));

    EXPECT_EQ(LevelOf("app.vdb", kAnn), ACCLEVEL_READER);
    EXPECT_EQ(TextOf(book, group, "Members"), "CN=Hub/O=Example");
    EXPECT_EQ(Documents(book), (std::set<NOTEID>{group, person}));
}

TEST_F(SharedTest, AUserDepositsMailButReadsAndDeletesNoOneElsesMemo) {
    NOTEID delivered = 0, bobs = 0;
    {
        OpenedAs box("mail.box", nullptr); // the stand-in's own delivery
        delivered = StoreDocument(box, {{"Form", "Memo"}, {"SendTo", kAnn}});
    }
    {
        OpenedAs box("mail.box", kBob);
        ASSERT_EQ(NOERROR, box.status());
        bobs = StoreDocument(box, {{"Form", "Memo"}, {"SendTo", kOwner}});
    }
    OpenedAs box("mail.box", kAnn);
    ASSERT_EQ(NOERROR, box.status());
    const NOTEID anns = StoreDocument(box, {{"Form", "Memo"}, {"SendTo", kBob}});
    for (NOTEID id : {delivered, bobs, anns}) {
        Note note;
        EXPECT_EQ(ERR_NOACCESS, note.Open(box, id));
        EXPECT_EQ(ERR_NOACCESS, VDBNoteDelete(box, id, 0));
    }
    EXPECT_TRUE(Documents(box).empty());
    OpenedAs standIn("mail.box", nullptr);
    EXPECT_EQ(Documents(standIn), (std::set<NOTEID>{delivered, bobs, anns}));
    EXPECT_EQ(TextOf(standIn, bobs, "SendTo"), kOwner);
}

TEST_F(SharedTest, AUserFilesARequestButReadsAndDeletesNoFiledOne) {
    unsigned char params[ADMIN_PARAMS_SIZE] = {};
    const char type = '0';
    {
        OpenedAs admin("admin4.vdb", nullptr);
        ASSERT_EQ(NOERROR, ADMINReqDeleteInACL(admin, nullptr, "CN=Carl/O=Example", "", "", &type, params,
                                               ADMIN_PARAMS_SIZE));
    }
    OpenedAs admin("admin4.vdb", kAnn);
    ASSERT_EQ(NOERROR, admin.status());
    ASSERT_EQ(NOERROR, ADMINReqDeleteInNAB(admin, nullptr, "CN=Carl/O=Example", "", "", &type, params,
                                           ADMIN_PARAMS_SIZE));
    OpenedAs standIn("admin4.vdb", nullptr);
    const std::set<NOTEID> filed = Documents(standIn);
    ASSERT_EQ(2u, filed.size());
    for (NOTEID id : filed) {
        Note note;
        EXPECT_EQ(ERR_NOACCESS, note.Open(admin, id));
        EXPECT_EQ(ERR_NOACCESS, VDBNoteDelete(admin, id, 0));
    }
    EXPECT_EQ(Documents(standIn), filed);
    EXPECT_EQ(TextOf(standIn, *filed.rbegin(), "ProxyAction"), "2");
}

// Registration makes the address book; a person request made through it
// is filed as the user of that handle.
TEST_F(SharedTest, RegistrationMakesTheBookWithItsListAndTheRequestsMadeThroughItNameItsUser) {
    const char bob[] = "CN=Bob Babbage/O=Example";
    ASSERT_EQ(NOERROR, REGNewCertifier(NULLHANDLE, REG_CERTIFIER_ROOT, nullptr, nullptr, "Example", nullptr,
                                       "", "org.id", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0,
                                       nullptr, nullptr));
    DHANDLE certifier = NULLHANDLE;
    ASSERT_EQ(NOERROR, SECKFMGetCertifierCtx("org.id", nullptr, nullptr, nullptr, nullptr, &certifier,
                                             nullptr, nullptr));
    EXPECT_EQ(NOERROR, REGNewWorkstationExtended(certifier, 0, nullptr, nullptr, "Babbage", "Bob", nullptr,
                                                 "bob-pass-1195", "bob.id", nullptr, nullptr, 0, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr));
    {
        OpenedAs book("names.vdb", kAnn);
        ASSERT_EQ(NOERROR, book.status());
        WORD level = 0;
        EXPECT_EQ(NOERROR, VDBDbAccessGet(book, &level, nullptr));
        EXPECT_EQ(ACCLEVEL_READER, level);
        NOTEID person = 0;
        ASSERT_EQ(NOERROR, REGFindAddressBookEntry(book, "$Users", bob, &person));
        Note note;
        ASSERT_EQ(NOERROR, note.Open(book, person));
        // The person is the author of their own document.
        BLOCKID item{};
        WORD flags = 0;
        ASSERT_EQ(NOERROR, VDBItemInfo(note, "Owner", 5, &item, nullptr, nullptr, nullptr));
        ASSERT_EQ(NOERROR, VDBItemQuery(note, item, nullptr, 0, nullptr, &flags, nullptr, nullptr, nullptr));
        EXPECT_EQ(ITEM_READWRITERS | ITEM_NAMES, flags & (ITEM_READWRITERS | ITEM_NAMES));
        EXPECT_EQ(TextOf(book, person, "Owner"), bob);
        unsigned char params[ADMIN_PARAMS_SIZE] = {};
        EXPECT_EQ(NOERROR,
                  ADMINReqRecertify(certifier, book, note, nullptr, nullptr, params, ADMIN_PARAMS_SIZE));
    }
    EXPECT_EQ(NOERROR, SECKFMFreeCertifierCtx(certifier));
    {
        OpenedAs book("names.vdb", nullptr);
        EXPECT_EQ(ListOf(book), SharedList(ACCLEVEL_READER));
    }
    OpenedAs standIn("admin4.vdb", nullptr);
    const std::set<NOTEID> filed = Documents(standIn);
    ASSERT_EQ(1u, filed.size());
    EXPECT_EQ(TextOf(standIn, *filed.begin(), "ProxyAuthor"), kAnn);
    EXPECT_EQ(TextOf(standIn, *filed.begin(), "ProxyNameList"), bob);
}

} // namespace
