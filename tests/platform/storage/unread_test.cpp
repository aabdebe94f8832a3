// Unread marks per user: lists kept in the database file, marks written
// whole or as differences, changes by one user making documents unread for
// the others, tables brought up to date, and files made before the marks
// existed.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "folio/names.h"
#include "storage_fixture.h"

using namespace storagetest;

namespace {

const char kAda[] = "CN=Ada Lovelace/O=Example";
const char kBob[] = "CN=Bob Builder/O=Example";

std::vector<DWORD> Unread(DBHANDLE db, const std::string &user, BOOL create = FALSE) {
    DHANDLE table = NULLHANDLE;
    EXPECT_EQ(VDBDbGetUnreadNoteTable(db, user.data(), WORD(user.size()), create, &table), NOERROR);
    if (table == NULLHANDLE)
        return {DWORD(-1)}; // no list at all
    std::vector<DWORD> ids = TableIDs(table);
    IDDestroyTable(table);
    return ids;
}

// A new ID table of the IDs (the caller frees it).
DHANDLE Table(const std::vector<DWORD> &ids) {
    DHANDLE table = NULLHANDLE;
    IDCreateTable(4, &table);
    for (DWORD id : ids)
        IDInsert(table, id, nullptr);
    return table;
}

STATUS SetUnread(DBHANDLE db, const std::string &user, const std::vector<DWORD> *previous,
                 const std::vector<DWORD> &now, BOOL flush = TRUE) {
    DHANDLE before = previous ? Table(*previous) : NULLHANDLE;
    DHANDLE after = Table(now);
    STATUS status = VDBDbSetUnreadNoteTable(db, user.data(), WORD(user.size()), flush, before, after);
    if (before)
        IDDestroyTable(before);
    IDDestroyTable(after);
    return status;
}

// Changes a stored note through the handle db (so as db's user).
void Touch(DBHANDLE db, NOTEID id, const std::string &text) {
    Note note;
    ASSERT_EQ(note.Open(db, id), NOERROR);
    ASSERT_EQ(VDBItemSetText(note, "Subject", text.c_str(), 0xFFFF), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
}

// A database handle opened for another user, closed at the end.
class UserDb {
public:
    UserDb(const char *path, const char *user) {
        DHANDLE names = NULLHANDLE;
        if (VDBBuildNamesList(user, 0, &names) != NOERROR)
            throw std::runtime_error("VDBBuildNamesList failed");
        static_cast<NAMES_LIST *>(OSLockObject(names))->Authenticated = 2;
        OSUnlockObject(names);
        const STATUS status = VDBDbOpenExtended(path, 0, names, nullptr, &handle_, nullptr, nullptr);
        OSMemFree(names);
        if (status != NOERROR)
            throw std::runtime_error("VDBDbOpenExtended failed");
    }
    ~UserDb() { VDBDbClose(handle_); }
    UserDb(const UserDb &) = delete;
    UserDb &operator=(const UserDb &) = delete;
    operator DBHANDLE() const { return handle_; }

private:
    DBHANDLE handle_ = NULLHANDLE;
};

class UnreadTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        db_ = std::make_unique<Db>("mail.vdb");
        for (const char *subject : {"one", "two", "three"})
            docs_.push_back(StoreDocument(*db_, {{"Subject", subject}}));
        form_ = StoreDocument(*db_, {{"$TITLE", "Memo"}}, NOTE_CLASS_FORM);
    }
    void TearDown() override {
        db_.reset();
        StorageTest::TearDown();
    }
    DBHANDLE db() const { return *db_; }

    std::unique_ptr<Db> db_;
    std::vector<DWORD> docs_; // three documents
    NOTEID form_ = 0;         // a design note: never unread
};

TEST_F(UnreadTest, AListIsMadeOnlyWhenAskedAndStartsWithEveryDocumentUnread) {
    EXPECT_EQ(Unread(db(), kAda), std::vector<DWORD>{DWORD(-1)});
    EXPECT_EQ(Unread(db(), kAda, TRUE), docs_);
    EXPECT_EQ(Unread(db(), kAda), docs_);
    EXPECT_EQ(Unread(db(), kBob), std::vector<DWORD>{DWORD(-1)}) << "lists are per user";

    // Stored in the file: another handle, later, finds it.
    db_.reset();
    Db again("mail.vdb", false);
    EXPECT_EQ(Unread(again, kAda), docs_);
}

TEST_F(UnreadTest, UserNamesAreCanonicalAndIgnoreCase) {
    Unread(db(), kAda, TRUE);
    ASSERT_EQ(SetUnread(db(), kAda, nullptr, {docs_[1]}), NOERROR);
    EXPECT_EQ(Unread(db(), "Ada Lovelace/Example"), std::vector<DWORD>{docs_[1]});
    EXPECT_EQ(Unread(db(), "cn=ada lovelace/o=EXAMPLE"), std::vector<DWORD>{docs_[1]});

    DHANDLE table = NULLHANDLE;
    EXPECT_EQ(VDBDbGetUnreadNoteTable(db(), "", 0, TRUE, &table), ERR_BAD_PARAMETER);
    EXPECT_EQ(VDBDbGetUnreadNoteTable(db(), "CN=A/B", 6, TRUE, &table), ERR_NAME_INVALID);
    EXPECT_EQ(VDBDbGetUnreadNoteTable(db(), kAda, WORD(sizeof kAda - 1), TRUE, nullptr), ERR_BAD_PARAMETER);
    EXPECT_EQ(table, NULLHANDLE);
}

TEST_F(UnreadTest, AWholeListReplacesEveryMarkAndIgnoresWhatIsNoLiveDocument) {
    NOTEID gone = StoreDocument(db(), {{"Subject", "gone"}});
    ASSERT_EQ(VDBNoteDelete(db(), gone, 0), NOERROR);
    ASSERT_EQ(SetUnread(db(), kAda, nullptr, {docs_[0], docs_[2], gone, form_, 4000}), NOERROR);
    EXPECT_EQ(Unread(db(), kAda), (std::vector<DWORD>{docs_[0], docs_[2]}));
    ASSERT_EQ(SetUnread(db(), kAda, nullptr, {}, FALSE), NOERROR);
    EXPECT_EQ(Unread(db(), kAda), std::vector<DWORD>{});
}

TEST_F(UnreadTest, DifferencesKeepMarksChangedMeanwhile) {
    const std::vector<DWORD> read = Unread(db(), kAda, TRUE); // all three unread
    // Meanwhile another program of Ada's marks the third read.
    ASSERT_EQ(SetUnread(db(), kAda, &read, {docs_[0], docs_[1]}), NOERROR);
    // This one read the first and had never seen the third as read: only
    // the first changes.
    ASSERT_EQ(SetUnread(db(), kAda, &read, {docs_[1], docs_[2]}), NOERROR);
    EXPECT_EQ(Unread(db(), kAda), std::vector<DWORD>{docs_[1]});
    // And back: a difference can mark unread too.
    const std::vector<DWORD> second = {docs_[1]};
    ASSERT_EQ(SetUnread(db(), kAda, &second, {docs_[0], docs_[1]}), NOERROR);
    EXPECT_EQ(Unread(db(), kAda), (std::vector<DWORD>{docs_[0], docs_[1]}));
}

TEST_F(UnreadTest, AChangeMakesADocumentUnreadForEveryoneButItsWriter) {
    UserDb ada("mail.vdb", kAda);
    UserDb bob("mail.vdb", kBob);
    ASSERT_EQ(SetUnread(ada, kAda, nullptr, {}), NOERROR);
    ASSERT_EQ(SetUnread(bob, kBob, nullptr, {}), NOERROR);

    Touch(bob, docs_[1], "changed by Bob");
    EXPECT_EQ(Unread(db(), kAda), std::vector<DWORD>{docs_[1]});
    EXPECT_EQ(Unread(db(), kBob), std::vector<DWORD>{});

    // A new document is unread for everybody but the one who made it.
    const NOTEID added = StoreDocument(ada, {{"Subject", "new"}});
    EXPECT_EQ(Unread(db(), kAda), std::vector<DWORD>{docs_[1]});
    EXPECT_EQ(Unread(db(), kBob), std::vector<DWORD>{added});

    // A design note changes nobody's marks; a deleted document leaves the lists.
    Touch(bob, form_, "Memo 2");
    ASSERT_EQ(VDBNoteDelete(db(), docs_[1], 0), NOERROR);
    EXPECT_EQ(Unread(db(), kAda), std::vector<DWORD>{});
}

TEST_F(UnreadTest, UpdatingATableAddsChangedDocumentsAndDropsDeletedOnes) {
    UserDb bob("mail.vdb", kBob);
    ASSERT_EQ(SetUnread(db(), kAda, nullptr, {docs_[0]}), NOERROR);
    DHANDLE table = NULLHANDLE;
    ASSERT_EQ(VDBDbGetUnreadNoteTable(db(), kAda, WORD(sizeof kAda - 1), FALSE, &table), NOERROR);
    ASSERT_EQ(TableIDs(table), std::vector<DWORD>{docs_[0]});

    // Ada reads the first in her table and has not stored that yet; Bob
    // changes the second, deletes the first and adds one.
    IDDelete(table, docs_[0], nullptr);
    Touch(bob, docs_[1], "changed");
    ASSERT_EQ(VDBNoteDelete(bob, docs_[0], 0), NOERROR);
    const NOTEID added = StoreDocument(bob, {{"Subject", "new"}});
    IDInsert(table, docs_[0], nullptr); // marked unread again locally
    // Changes in the hundredth a table is read in count as later ones.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(VDBDbUpdateUnread(db(), table), NOERROR);
    EXPECT_EQ(TableIDs(table), (std::vector<DWORD>{docs_[1], added}));

    // Nothing changed since: a local mark stays as the program left it.
    IDDelete(table, added, nullptr);
    ASSERT_EQ(VDBDbUpdateUnread(db(), table), NOERROR);
    EXPECT_EQ(TableIDs(table), std::vector<DWORD>{docs_[1]});
    IDDestroyTable(table);

    // A table of the program's own is brought up to date for the opener,
    // with every document unread for it.
    Unread(db(), "CN=Test User/O=Example", TRUE);
    DHANDLE own = Table({docs_[2], 4000});
    ASSERT_EQ(VDBDbUpdateUnread(db(), own), NOERROR);
    EXPECT_EQ(TableIDs(own), (std::vector<DWORD>{docs_[1], docs_[2], added}));
    IDDestroyTable(own);

    DHANDLE junk = Block(std::string(6, 'x'));
    EXPECT_EQ(VDBDbUpdateUnread(db(), junk), ERR_IDTABLE_INVALID);
    EXPECT_EQ(VDBDbSetUnreadNoteTable(db(), kAda, WORD(sizeof kAda - 1), TRUE, 0, junk), ERR_IDTABLE_INVALID);
    OSMemFree(junk);
}

TEST_F(UnreadTest, FilesMadeBeforeUnreadMarksTakeThem) {
    fs::copy_file(std::string(KV_TEST_SOURCE_DIR) + "/platform/storage/version1.vdb",
                  Dir().File("earlier.vdb"));
    Db earlier("earlier.vdb", false);
    EXPECT_EQ(Unread(earlier, kAda), std::vector<DWORD>{DWORD(-1)});
    EXPECT_EQ(Unread(earlier, kAda, TRUE), (std::vector<DWORD>{4, 12}));
    Touch(earlier, 12, "changed");
    ASSERT_EQ(SetUnread(earlier, kAda, nullptr, {4}), NOERROR);
    EXPECT_EQ(Unread(earlier, kAda), std::vector<DWORD>{4});
}

} // namespace
