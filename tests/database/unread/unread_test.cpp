// A database's modified notes and unread lists as note arrays: warnings for
// nothing found, the user a list belongs to, storing marks, bringing a list
// up to date after another user's change, and the arrays each call accepts.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "folio/names.h"
#include "kvdbtest.h"

namespace {

using kvtest::RawItem;
using kvtest::ThrownBy;
using IDs = std::vector<uint32_t>;

const char kAda[] = "CN=Ada Lovelace/O=Example";

IDs Contents(const KVNoteArray &array) {
    IDs ids;
    for (uint32_t i = 0; i < array.GetCount(); ++i)
        ids.push_back(array.GetNoteID(i));
    return ids;
}

class UnreadTest : public kvtest::OpenDatabaseTest {
protected:
    UnreadTest() : OpenDatabaseTest("mail.vdb") {}
    void SetUp() override {
        OpenDatabaseTest::SetUp();
        for (const char *subject : {"one", "two", "three"})
            docs_.push_back(
                StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, subject, ITEM_SUMMARY}}));
        form_ = StoreNote(NOTE_CLASS_FORM, {{"$TITLE", DATATYPE_TEXT, "Memo", ITEM_SUMMARY}});
    }

    // Changes a document as another user, through a handle of their own.
    void ChangeAs(const char *user, uint32_t id) {
        KVDatabase other;
        ASSERT_EQ(Session().GetDatabase("mail.vdb", &other, KVString()), KVNOERROR);
        ASSERT_EQ(other.Open(0, KVString(user)), KVNOERROR);
        KVNote note;
        ASSERT_EQ(other.GetNote(id, &note), KVNOERROR);
        ASSERT_EQ(note.Open(), KVNOERROR);
        KVText subject;
        ASSERT_EQ(note.CreateItem(KVString("Subject"), &subject, 0, KVITEMOPTION_REPLACE_SAME_NAME),
                  KVNOERROR);
        ASSERT_EQ(subject.Append(KVString("changed")), KVNOERROR);
        ASSERT_EQ(note.Save(), KVNOERROR);
    }

    IDs docs_;
    uint32_t form_ = 0;
};

TEST_F(UnreadTest, ModifiedNotesSinceATime) {
    KVNoteArray notes;
    KVDatetime until;
    // A change in the hundredth of a listing may be listed again next time.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(db_.GetModifiedNotes(KVDatetime(KVDATETIMESPECIAL_MINIMUM), &notes, 0x10001, &until),
              KVNOERROR);
    EXPECT_EQ(Contents(notes), docs_) << "the low 16 bits are the class mask";
    EXPECT_EQ(notes.GetNoteType(), 0x10001u);
    EXPECT_EQ(notes.GetDatabaseBody(), Db());
    EXPECT_FALSE(until.IsNull());

    // From the time answered on, nothing has changed: a warning, never thrown,
    // an empty array of this database and the time again.
    kvtest::ThrowAll on(1);
    KVDatetime later;
    EXPECT_EQ(db_.GetModifiedNotes(until, &notes, NOTE_CLASS_ALL, &later), KVWARN_NOT_FOUND);
    EXPECT_EQ(notes.GetCount(), 0u);
    EXPECT_EQ(notes.GetDatabaseBody(), Db());
    EXPECT_FALSE(later.IsNull());
    EXPECT_EQ(db_.GetModifiedNotes(until, &notes, NOTE_CLASS_ALL, nullptr), KVWARN_NOT_FOUND);

    EXPECT_EQ(ThrownBy([&] { db_.GetModifiedNotes(KVDatetime(), &notes, 1, nullptr); }),
              KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    EXPECT_EQ(ThrownBy([&] { db_.GetModifiedNotes(until, nullptr, 1, nullptr); }),
              KVERR_NULL_POINTER_PARAMETER);
    EXPECT_EQ(ThrownBy([&] { KVDatabase().GetModifiedNotes(until, &notes, 1, nullptr); }),
              KVERR_OBJECT_NOT_INITIALIZED);
    db_.Close();
    EXPECT_EQ(ThrownBy([&] { db_.GetModifiedNotes(until, &notes, 1, nullptr); }), KVERR_DATABASE_CLOSED);
}

TEST_F(UnreadTest, AUserWithoutAListGetsAnEmptyArrayUnlessOneIsMade) {
    KVNoteArray unread;
    EXPECT_EQ(db_.GetUnreadList(&unread, 0), KVWARN_NOT_FOUND);
    EXPECT_EQ(unread.GetCount(), 0u);
    EXPECT_EQ(unread.GetDatabaseBody(), Db());
    EXPECT_EQ(db_.GetUnreadList(&unread, 1), KVNOERROR);
    EXPECT_EQ(Contents(unread), docs_) << "a new list holds every document";
    EXPECT_EQ(unread.GetNoteType(), 0u);

    // Every document read: the list exists and is empty.
    KVNoteArray none(db_);
    ASSERT_EQ(db_.SetUnreadList(&none, nullptr, 0), KVNOERROR);
    EXPECT_EQ(db_.GetUnreadList(&unread, 0), KVWARN_NOT_FOUND);
    EXPECT_EQ(unread.GetCount(), 0u);
}

TEST_F(UnreadTest, ListsBelongToTheCanonicalUser) {
    KVNoteArray unread;
    ASSERT_EQ(db_.GetUnreadList(&unread, KVString("Ada Lovelace/Example"), 1), KVNOERROR);
    ASSERT_EQ(unread.Remove(docs_[0]), KVNOERROR);
    ASSERT_EQ(db_.SetUnreadList(&unread, nullptr, KVString(kAda), 0), KVNOERROR);
    KVNoteArray again;
    EXPECT_EQ(db_.GetUnreadList(&again, KVString(kAda), 0), KVNOERROR);
    EXPECT_EQ(Contents(again), (IDs{docs_[1], docs_[2]}));
    // The session's user has no list of its own.
    EXPECT_EQ(db_.GetUnreadList(&again, 0), KVWARN_NOT_FOUND);

    EXPECT_EQ(db_.GetUnreadList(&again, KVString(""), 0), KVERR_NULL_STRING_PARAMETER);
    EXPECT_EQ(db_.GetUnreadList(nullptr, 0), KVERR_NULL_POINTER_PARAMETER);
    EXPECT_EQ(db_.GetUnreadList(&again, KVString("CN=A/B"), 0), KVMakeKVSTATUS(ERR_NAME_INVALID));
}

TEST_F(UnreadTest, MarksStoredAsDifferencesKeepWhatOthersChanged) {
    KVNoteArray unread, previous;
    ASSERT_EQ(db_.GetUnreadList(&unread, 1), KVNOERROR);
    ASSERT_EQ(unread.Copy(&previous), KVNOERROR);
    // Meanwhile another program of the same user reads the third.
    KVNoteArray elsewhere;
    ASSERT_EQ(db_.GetUnreadList(&elsewhere, 0), KVNOERROR);
    ASSERT_EQ(elsewhere.Remove(docs_[2]), KVNOERROR);
    ASSERT_EQ(db_.SetUnreadList(&elsewhere, nullptr, 1), KVNOERROR);
    // This one reads the first; storing the difference keeps the third read.
    ASSERT_EQ(unread.Remove(docs_[0]), KVNOERROR);
    ASSERT_EQ(db_.SetUnreadList(&unread, &previous, 1), KVNOERROR);
    KVNoteArray stored;
    ASSERT_EQ(db_.GetUnreadList(&stored, 0), KVNOERROR);
    EXPECT_EQ(Contents(stored), IDs{docs_[1]});

    // Then another user changes the first: it is unread again, and the list
    // the program holds learns so from UpdateUnreadList.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ChangeAs(kAda, docs_[0]);
    ASSERT_EQ(db_.UpdateUnreadList(&stored), KVNOERROR);
    EXPECT_EQ(Contents(stored), (IDs{docs_[0], docs_[1]}));
    EXPECT_EQ(stored.Contains(docs_[0]), 1) << "the table is read again";
}

TEST_F(UnreadTest, TheArraysTheCallsAccept) {
    KVNoteArray unread;
    ASSERT_EQ(db_.GetUnreadList(&unread, 1), KVNOERROR);
    KVNoteArray empty;
    EXPECT_EQ(db_.SetUnreadList(nullptr, nullptr, 0), KVERR_NULL_POINTER_PARAMETER);
    EXPECT_EQ(db_.SetUnreadList(&empty, nullptr, 0), KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    EXPECT_EQ(db_.SetUnreadList(&unread, &empty, 0), KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    EXPECT_EQ(db_.SetUnreadList(&unread, nullptr, KVString(""), 0), KVERR_NULL_STRING_PARAMETER);
    EXPECT_EQ(db_.UpdateUnreadList(nullptr), KVERR_NULL_POINTER_PARAMETER);
    EXPECT_EQ(db_.UpdateUnreadList(&empty), KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    EXPECT_EQ(KVDatabase().UpdateUnreadList(&unread), KVERR_OBJECT_NOT_INITIALIZED);

    // The IDs of another database's array would mark unrelated notes.
    kvtest::CreatePlatformDatabase("other.vdb");
    KVDatabase other;
    ASSERT_EQ(Session().GetDatabase("other.vdb", &other, KVString()), KVNOERROR);
    ASSERT_EQ(other.Open(), KVNOERROR);
    KVNoteArray foreign(other);
    EXPECT_EQ(db_.SetUnreadList(&foreign, nullptr, 0), KVERR_WRONG_DATABASE);
    EXPECT_EQ(db_.UpdateUnreadList(&foreign), KVERR_WRONG_DATABASE);

    kvtest::ThrowAll on(1);
    EXPECT_EQ(ThrownBy([&] { db_.SetUnreadList(&empty, nullptr, 0); }), KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    db_.Close();
    EXPECT_EQ(ThrownBy([&] { db_.GetUnreadList(&unread, 0); }), KVERR_DATABASE_CLOSED);
}

TEST_F(UnreadTest, DelayCommitLetsTheCallerChooseWhenMarksReachTheDisk) {
    // Only what can be seen from outside: both forms store the marks.
    ASSERT_EQ(db_.Close(), KVNOERROR);
    ASSERT_EQ(db_.Open(KVDBOPEN_DELAY_COMMIT, KVString()), KVNOERROR);
    KVNoteArray unread;
    ASSERT_EQ(db_.GetUnreadList(&unread, 1), KVNOERROR);
    ASSERT_EQ(unread.Remove(docs_[2]), KVNOERROR);
    ASSERT_EQ(db_.SetUnreadList(&unread, nullptr, 0), KVNOERROR);
    KVNoteArray stored;
    ASSERT_EQ(db_.GetUnreadList(&stored, 0), KVNOERROR);
    EXPECT_EQ(Contents(stored), (IDs{docs_[0], docs_[1]}));
}

} // namespace
