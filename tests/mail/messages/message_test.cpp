// Mail messages: new memos from the session, the recipient lists and how a
// string of names splits, the one-letter items and their tables, the flags,
// and the refusals of a message without an open note.
#include <string>
#include <vector>

#include "../mail_fixture.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/mail/kvmailmsg.h"
#include "kvapi/richtext/item/kvrt.h"

namespace doctest {
namespace {

// The tests work on one unsaved memo and check each side of the message class against the
// platform: what a setter wrote is read back as raw items, and what a getter should read is put
// there as a raw item. A setter and a getter that are wrong in the same way would otherwise agree
// with each other. Named and Letter do the reading, PutText the writing.
class MailMessageTest : public MailDatabaseTest {
protected:
    // The mail database has to exist before the session can make a memo in it, so the base set-up
    // runs first and a failure there ends this one.
    void SetUp() override {
        MailDatabaseTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(KVNOERROR, Session().CreateMailMessage(&memo_));
    }
    // The memo's handle is emptied before the base fixture takes down the database the memo was
    // made in.
    void TearDown() override {
        memo_ = KVMailMessage();
        MailDatabaseTest::TearDown();
    }

    // The memo's items of the name, as its platform note holds them.
    std::vector<RawItem> Named(const std::string &name) const {
        // Collects every item of the name, not just the first, so that a test can tell a replaced
        // item from a second one added beside it.
        std::vector<RawItem> found;
        NOTEHANDLE note = memo_.GetDocumentBody()->GetNoteHandle();
        BLOCKID item = {}, value = {};
        WORD type = 0;
        DWORD length = 0;
        for (STATUS s = VDBItemInfo(note, name.c_str(), static_cast<WORD>(name.size()), &item, &type, &value,
                                    &length);
             s == NOERROR;
             s = VDBItemInfoNext(note, BLOCKID(item), name.c_str(), static_cast<WORD>(name.size()), &item,
                                 &type, &value, &length)) {
            WORD flags = 0;
            VDBItemQuery(note, item, nullptr, 0, nullptr, &flags, nullptr, nullptr, nullptr);
            const char *p = static_cast<const char *>(OSLockBlock(value));
            // The value begins with two bytes that do not belong to the data but are counted in
            // the length: the text "Memo" arrives with a length of 6. The data is copied here
            // because the pointer is good only until the block is unlocked.
            found.push_back({name, type, std::string(p + 2, length - 2), flags});
            OSUnlockBlock(value);
        }
        return found;
    }
    // Gives the data of the first item, or "(none)" without one, which keeps a missing item apart
    // from an empty text.
    std::string Letter(const std::string &name) const {
        std::vector<RawItem> items = Named(name);
        return items.empty() ? std::string("(none)") : items[0].data;
    }
    // A one-entry text item written through the platform.
    void PutText(const char *name, const std::string &text) {
        NOTEHANDLE note = memo_.GetDocumentBody()->GetNoteHandle();
        // Appending does not replace, so all items of the name are deleted first, until the
        // platform finds no more. Otherwise a getter could read an older item instead of the new
        // text.
        while (VDBItemDelete(note, name, static_cast<WORD>(strlen(name))) == NOERROR) {
        }
        ASSERT_EQ(NOERROR, VDBItemAppend(note, ITEM_SUMMARY, name, static_cast<WORD>(strlen(name)),
                                         DATATYPE_TEXT, text.data(), static_cast<DWORD>(text.size())));
    }

    KVMailMessage memo_;
};

TEST_F(MailMessageTest, SessionMakesAnUnsavedMemoInTheMailDatabase) {
    EXPECT_EQ(KVCLASSID(150), memo_.GetClassID());
    EXPECT_EQ("Memo", Letter("Form"));
    ASSERT_EQ(1u, Named("Body").size());
    EXPECT_EQ(DATATYPE_COMPOSITE, Named("Body")[0].type);
    // A note ID of 0 shows that the memo has not been saved.
    EXPECT_EQ(0u, memo_.GetNoteID());
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().CreateMailMessage(nullptr));
    KVRichText body;
    EXPECT_EQ(KVNOERROR, memo_.GetBody(&body));
    EXPECT_FALSE(body.IsNull());
}

// Each comma ends an entry, so a string with n commas gives n + 1 entries: "a,,b" gives three, the
// middle one empty. Nothing is trimmed, and both the empty and the null string give one empty
// entry.
TEST_F(MailMessageTest, NamesSplitAtEveryCommaKeepingBlanksAndEmptyPieces) {
    struct Case {
        KVString names;
        std::vector<std::string> entries;
    } cases[] = {{KVString("a,b"), {"a", "b"}},
                 {KVString("a, b"), {"a", " b"}},
                 {KVString("a,,b"), {"a", "", "b"}},
                 {KVString("a,"), {"a", ""}},
                 {KVString(",a"), {"", "a"}},
                 {KVString(""), {""}},
                 {KVString(), {""}}};
    for (const Case &c : cases) {
        ASSERT_EQ(KVNOERROR, memo_.SetRecipients(KVRECIPIENTTYPE_CC, c.names));
        KVText list;
        ASSERT_EQ(KVNOERROR, memo_.GetCC(&list));
        EXPECT_EQ(c.entries, Entries(list)) << c.names.GetTextPtr();
    }
    // All the passes above wrote to the same memo, and still there is one item: each call replaces
    // the list.
    EXPECT_EQ(1u, Named("CopyTo").size());
}

TEST_F(MailMessageTest, EachRecipientListHasItsItemAndFlagsAndIsReplaced) {
    KVText list;
    list << KVString("x") << KVString("y");
    const char *items[] = {"SendTo", "CopyTo", "BlindCopyTo"};
    const WORD flags[] = {0x0045, 0x0045, 0x0044};
    // The type is used as the index into both arrays, so their order must follow the enumeration.
    for (uint32_t type = 0; type < 3; ++type) {
        KVText none;
        // Asked before anything is written: the missing list is a warning, and the caller's list
        // stays null.
        EXPECT_EQ(KVWARN_NOT_FOUND, memo_.GetRecipients(KVRECIPIENTTYPE(type), &none));
        EXPECT_TRUE(none.IsNull());
        // An older value is written first, so that the check for a single item below shows it was
        // replaced and not joined by the new list.
        ASSERT_EQ(KVNOERROR, memo_.SetRecipients(KVRECIPIENTTYPE(type), KVString("old")));
        ASSERT_EQ(KVNOERROR, memo_.SetRecipients(KVRECIPIENTTYPE(type), list));
        std::vector<RawItem> written = Named(items[type]);
        ASSERT_EQ(1u, written.size()) << items[type];
        EXPECT_EQ(TextList({"x", "y"}), written[0].data);
        // Only the low byte is compared. It differs for BlindCopyTo, whose lowest bit is not set.
        EXPECT_EQ(flags[type], written[0].flags & 0x00FF) << items[type];
    }
    // A null list is written as one empty entry.
    ASSERT_EQ(KVNOERROR, memo_.SetRecipients(KVText()));
    EXPECT_EQ(TextList({""}), Named("SendTo")[0].data);
    // A type outside the three is thrown, although these methods otherwise return their status.
    EXPECT_EQ(KVERR_ASSERT_FAILED, kvtest::ThrownBy([&] { memo_.GetRecipients(KVRECIPIENTTYPE(3), &list); }));
    // This message has no note either, but it is the type that is reported, so the type is checked
    // before the note.
    EXPECT_EQ(KVERR_ASSERT_FAILED,
              kvtest::ThrownBy([&] { KVMailMessage().SetRecipients(KVRECIPIENTTYPE(3), list); }));
}

// The subject is set as one string but read as a list, which comes back with one entry.
TEST_F(MailMessageTest, SubjectIsWrittenSignedAsAList) {
    ASSERT_EQ(KVNOERROR, memo_.SetSubject(KVString("Lunch")));
    std::vector<RawItem> subject = Named("Subject");
    ASSERT_EQ(1u, subject.size());
    EXPECT_EQ(0x0005, subject[0].flags & 0x00FF);
    KVText read;
    ASSERT_EQ(KVNOERROR, memo_.GetSubject(&read));
    EXPECT_EQ((std::vector<std::string>{"Lunch"}), Entries(read));
}

// Each setting is a number that picks a letter from its table, such as 3 for "T" in the delivery
// report. Numbers outside the table, negative ones included, are refused.
TEST_F(MailMessageTest, LettersAreWrittenFromTheirTablesAndRefusedOutsideThem) {
    ASSERT_EQ(KVNOERROR, memo_.SetDeliveryReport(KVDELIVERYREPORT(3)));
    EXPECT_EQ("T", Letter("DeliveryReport"));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, memo_.SetDeliveryReport(KVDELIVERYREPORT(6)));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, memo_.SetDeliveryReport(KVDELIVERYREPORT(-1)));
    // The two refused calls have left the earlier letter in place.
    EXPECT_EQ("T", Letter("DeliveryReport"));
    EXPECT_EQ(KVDELIVERYREPORT(3), memo_.GetDeliveryReport());
    ASSERT_EQ(KVNOERROR, memo_.SetMoodStamp(KVMOODSTAMP(10)));
    EXPECT_EQ("M", Letter("SenderTag"));
    EXPECT_EQ(KVMOODSTAMP(10), memo_.GetMoodStamp());
    // 10 was accepted just above, so 11 is the first number past the end of this table.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, memo_.SetMoodStamp(KVMOODSTAMP(11)));
    ASSERT_EQ(KVNOERROR, memo_.SetDeliveryPriority(KVDELIVERYPRIORITY_LOW));
    EXPECT_EQ("L", Letter("DeliveryPriority"));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, memo_.SetDeliveryPriority(KVDELIVERYPRIORITY(3)));
    ASSERT_EQ(KVNOERROR, memo_.SetMailImportance(KVMAILIMPORTANCE_HIGH));
    EXPECT_EQ("1", Letter("Importance"));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, memo_.SetMailImportance(KVMAILIMPORTANCE(3)));
    EXPECT_EQ(0x0004, Named("Importance")[0].flags & 0x00FF);
}

// The same text is put in all three items, and each getter knows only its own letters. "H" is
// therefore a high priority but gives the default importance and report, and "R" means something
// only to the report.
TEST_F(MailMessageTest, StoredLettersReadAsTheirValueOrTheDefault) {
    struct Case {
        const char *stored; // null: no item
        KVDELIVERYPRIORITY priority;
        KVMAILIMPORTANCE importance;
        KVDELIVERYREPORT report;
    } cases[] = {{nullptr, KVDELIVERYPRIORITY_NORMAL, KVMAILIMPORTANCE_NORMAL, KVDELIVERYREPORT(0)},
                 {"H", KVDELIVERYPRIORITY_HIGH, KVMAILIMPORTANCE_NORMAL, KVDELIVERYREPORT(0)},
                 {"Hx", KVDELIVERYPRIORITY_NORMAL, KVMAILIMPORTANCE_NORMAL, KVDELIVERYREPORT(0)},
                 {"L", KVDELIVERYPRIORITY_LOW, KVMAILIMPORTANCE_NORMAL, KVDELIVERYREPORT(0)},
                 {"3", KVDELIVERYPRIORITY_NORMAL, KVMAILIMPORTANCE_LOW, KVDELIVERYREPORT(0)},
                 {"1", KVDELIVERYPRIORITY_NORMAL, KVMAILIMPORTANCE_HIGH, KVDELIVERYREPORT(0)},
                 {"R", KVDELIVERYPRIORITY_NORMAL, KVMAILIMPORTANCE_NORMAL, KVDELIVERYREPORT(4)},
                 {"Z", KVDELIVERYPRIORITY_NORMAL, KVMAILIMPORTANCE_NORMAL, KVDELIVERYREPORT(0)},
                 {"", KVDELIVERYPRIORITY_NORMAL, KVMAILIMPORTANCE_NORMAL, KVDELIVERYREPORT(0)}};
    for (const Case &c : cases) {
        if (c.stored) {
            PutText("DeliveryPriority", c.stored);
            PutText("Importance", c.stored);
            PutText("DeliveryReport", c.stored);
        }
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        EXPECT_EQ(c.priority, memo_.GetDeliveryPriority());
        EXPECT_EQ(c.importance, memo_.GetMailImportance());
        EXPECT_EQ(c.report, memo_.GetDeliveryReport());
    }
}

// A flag is set by writing its item and cleared by removing it. The raw items are looked at where
// the getter alone could not show the difference between no item and a stored "0".
TEST_F(MailMessageTest, FlagsAreAOneOrNoItem) {
    // Clearing a flag that was never set is a success.
    EXPECT_EQ(KVNOERROR, memo_.SetReturnReceipt(0));
    EXPECT_FALSE(memo_.GetReturnReceipt());
    // Any number but 0 sets the flag, and it is stored as "1": the 7 is not kept.
    ASSERT_EQ(KVNOERROR, memo_.SetReturnReceipt(7));
    EXPECT_EQ("1", Letter("ReturnReceipt"));
    EXPECT_TRUE(memo_.GetReturnReceipt());
    ASSERT_EQ(KVNOERROR, memo_.SetReturnReceipt(0));
    EXPECT_TRUE(Named("ReturnReceipt").empty());
    ASSERT_EQ(KVNOERROR, memo_.SetPreventCopying(1));
    EXPECT_TRUE(memo_.GetPreventCopying());
    ASSERT_EQ(KVNOERROR, memo_.SetPreventCopying(0));
    EXPECT_FALSE(memo_.GetPreventCopying());
    // The getter takes more than the exact text "1": "2" and even "x2y" also read as set, while
    // "0" below does not.
    for (const char *keep : {"1", "2", "x2y"}) {
        PutText("$KeepPrivate", keep);
        EXPECT_TRUE(memo_.GetPreventCopying()) << keep;
    }
    PutText("$KeepPrivate", "0");
    EXPECT_FALSE(memo_.GetPreventCopying());
    EXPECT_FALSE(memo_.IsSentByAgent());
    // An empty text is enough, so it is the presence of the item that counts and not its value.
    PutText("$AssistMail", "");
    EXPECT_TRUE(memo_.IsSentByAgent());
}

TEST_F(MailMessageTest, SenderAndDateSentComeFromSending) {
    // The sender and the date start with values of their own, so the checks show that a failed
    // lookup clears them and leaves no old value behind.
    KVString sender("unset");
    EXPECT_EQ(KVWARN_NOT_FOUND, memo_.GetSender(&sender));
    EXPECT_EQ("", Str(sender));
    KVDatetime date = Session().GetCurrentDatetime();
    EXPECT_EQ(KVWARN_NOT_FOUND, memo_.GetDateSent(&date));
    EXPECT_FALSE(date.IsDateDefined());
    ASSERT_EQ(KVNOERROR, memo_.SetRecipients(KVString("Someone")));
    ASSERT_EQ(KVNOERROR, memo_.Send(0));
    ASSERT_EQ(KVNOERROR, memo_.GetSender(&sender));
    // Before sending there was no sender at all; Send puts in the name of the session's user.
    EXPECT_EQ(Str(Session().GetUserName()), Str(sender));
    ASSERT_EQ(KVNOERROR, memo_.GetDateSent(&date));
    EXPECT_TRUE(date.IsDateDefined());
}

// Two states are told apart: a message that stands for no document is not initialized, while one
// assigned to a stored document but not opened has a closed note.
TEST_F(MailMessageTest, AMessageWithoutAnOpenNoteIsRefused) {
    KVMailMessage none;
    KVText list;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.GetRecipients(&list));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetSubject(KVString("x")));
    // A getter that returns its value directly has no room for a status, so it throws the error
    // that the others return.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, kvtest::ThrownBy([&] { none.GetDeliveryPriority(); }));
    KVMailMessage closed;
    closed.Assign(Db(), StoreDocument("stored"));
    EXPECT_EQ(KVERR_NOTE_CLOSED, closed.GetCC(&list));
    // The report number is outside its table as well, but the closed note is what is reported.
    // Here the note is checked first, unlike the recipient type above.
    EXPECT_EQ(KVERR_NOTE_CLOSED, closed.SetDeliveryReport(KVDELIVERYREPORT(9)));
    EXPECT_EQ(KVERR_NOTE_CLOSED, kvtest::ThrownBy([&] { closed.GetPreventCopying(); }));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, memo_.GetSubject(nullptr));
}

// A message is a document: a closed one opens with the document's Open and
// reads what was saved (the message's own helpers hide none of it).
TEST_F(MailMessageTest, AClosedMessageOpensAsAnyDocument) {
    KVMailMessage closed;
    closed.Assign(Db(), StoreDocument("stored"));
    KVText list;
    ASSERT_EQ(KVERR_NOTE_CLOSED, closed.GetCC(&list));
    ASSERT_EQ(KVNOERROR, closed.Open());
    // Opening again is a warning, and the message stays usable.
    EXPECT_EQ(KVWARN_ALREADY_OPEN, closed.Open(0));
    // The same call now reaches the items: the status has changed from a closed note to a list
    // that the stored document does not have.
    EXPECT_EQ(KVWARN_NOT_FOUND, closed.GetCC(&list));
}

// Without a mail file named anywhere there is no memo to make.
class NoMailDatabaseTest : public DocumentsTest {};

// The fixture is based directly on DocumentsTest, so the ini file gets no MailFile line from
// MailDatabaseTest.
TEST_F(NoMailDatabaseTest, CreateMailMessageReportsTheMissingMailDatabase) {
    KVMailMessage memo;
    EXPECT_EQ(KVERR_NO_MAIL_DATABASE, Session().CreateMailMessage(&memo));
    // The failed call leaves the caller's message null, not half made.
    EXPECT_TRUE(memo.IsNull());
}

} // namespace
} // namespace doctest
