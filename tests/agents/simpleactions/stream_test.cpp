// The record stream of simple actions: stored lists of every kind load and
// save byte for byte, the reader's refusals and warnings, and reading stays
// inside the bytes it is given.
#include <vector>

#include "folio/os.h"
#include "sact_fixture.h"

namespace {

using namespace sacttest;

// A stored record of each kind, with flag bits the library does not know
// and, where the layout allows, bytes after the known parts.
struct StoredCase {
    // Shown in the failure trace, since the cases run in loops.
    const char *name;
    KVSIMPLEACTIONTYPE type;
    // Checked beside the type because delete, mark unread and send document share one body class
    // and differ only in type.
    KVCLASSID bodyClass;
    // The record with its own length filled in but without the pad byte an odd length needs in a
    // stream; Stream adds that.
    std::string record;
};

// Call this once the record is complete, because it stores the size the string has at that moment.
// Byte records keep their length at offset 1 in one byte, word records at offset 2 in two bytes,
// and field entries at offset 0 in two bytes. The size has to fit the width: one byte reaches only
// 255.
std::string WithLength(std::string record, size_t lengthOffset, size_t width) {
    uint32_t n = static_cast<uint32_t>(record.size());
    // Copies the first bytes of a 32-bit number, which are the low ones on a little-endian
    // machine: a size of 8 with width 1 stores 0x08.
    std::memcpy(&record[lengthOffset], &n, width);
    return record;
}

class StreamTest : public SimpleActionsTest {
protected:
    // Builds the records afresh for each test, as a member because Code comes from the fixture.
    // Lengths start as 0 and WithLength fills them in. The order matters: the test of one combined
    // list expects the delete record first.
    std::vector<StoredCase> Cases() {
        std::vector<StoredCase> cases;
        // Held as a counted string, since compiled code may contain zero bytes; three of the
        // records below embed it.
        std::string code = Code("@Today + 1");

        SACT_BYTE_RECORD del = {SIG_SACT_DELETE, 0, 0x11223344u};
        // Six fixed bytes and "xy" give a length of 8; the two extra bytes must come back on
        // saving.
        cases.push_back({"delete with kept bytes", KVSIMPLEACTIONTYPE_DELETE, KVCLASSID_SimpleActionBody,
                         WithLength(Bytes(del) + "xy", 1, 1)});
        SACT_BYTE_RECORD mark = {SIG_SACT_MARK_UNREAD, 0, 7};
        cases.push_back({"mark unread", KVSIMPLEACTIONTYPE_MARK_UNREAD, KVCLASSID_SimpleActionBody,
                         WithLength(Bytes(mark), 1, 1)});
        SACT_BYTE_RECORD send = {SIG_SACT_SEND_DOCUMENT, 0, 0};
        cases.push_back({"send document", KVSIMPLEACTIONTYPE_SEND_DOCUMENT, KVCLASSID_SimpleActionBody,
                         WithLength(Bytes(send), 1, 1)});

        SACT_RUN_FORMULA formula = {SIG_SACT_RUN_FORMULA_OLD, 0, 0x80000003u, static_cast<WORD>(code.size())};
        // The older signature loads as an ordinary run-formula action but has to be written back
        // unchanged. The formula length counts the code alone, while the record length also covers
        // the four bytes "kept" after it.
        cases.push_back({"run formula, older signature", KVSIMPLEACTIONTYPE_RUN_FORMULA,
                         KVCLASSID_SimpleRunFormulaActionBody,
                         WithLength(Bytes(formula) + code + "kept", 2, 2)});
        SACT_RUN_AGENT agent = {SIG_SACT_RUN_AGENT, 0, 0xAABBCCDDu, 5, 0x1234};
        // 12 fixed bytes and five letters give an odd length of 17. Stream adds a pad byte that
        // this length does not count, so the reader has to step over it to find the next record.
        cases.push_back({"run agent", KVSIMPLEACTIONTYPE_RUN_AGENT, KVCLASSID_SimpleRunAgentActionBody,
                         WithLength(Bytes(agent) + "Clean", 2, 2)});
        SACT_COPY_TO_DATABASE db = {SIG_SACT_COPY_TO_DATABASE, 0, 0x00010001u, 6, 11};
        // The two part lengths, 6 and 11, are the only thing separating the server from the path,
        // as no delimiter stands between them. The trailing "zz" belongs to the record but to
        // neither part.
        cases.push_back({"copy to database", KVSIMPLEACTIONTYPE_COPY_TO_DATABASE,
                         KVCLASSID_SimpleDatabaseActionBody,
                         WithLength(Bytes(db) + "Server" + "archive.vdb" + "zz", 2, 2)});
        SACT_FOLDER folder = {SIG_SACT_REMOVE_FROM_FOLDER, 0, 0x40000003u, 4, 0x55};
        cases.push_back({"remove from folder", KVSIMPLEACTIONTYPE_REMOVE_FROM_FOLDER,
                         KVCLASSID_SimpleFolderActionBody, WithLength(Bytes(folder) + "Done", 2, 2)});
        SACT_MODIFY_FIELD modify = {SIG_SACT_MODIFY_FIELD, 0, 0x00000003u, 6, 3};
        cases.push_back({"modify field", KVSIMPLEACTIONTYPE_MODIFY_FIELD,
                         KVCLASSID_SimpleModifyFieldActionBody,
                         WithLength(Bytes(modify) + "Status" + "Old", 2, 2)});

        // Send mail: To a formula, CC a text with its NUL, Body a text.
        SACT_SEND_MAIL mail = {
            SIG_SACT_SEND_MAIL, 0, 0x00000008u | 0x5u | 0x100u, {static_cast<WORD>(code.size()), 4, 0, 0, 6}};
        // The five lengths stand in a fixed order and the parts follow in that same order; a zero
        // length means no bytes at all. The strings are built with a count because the NUL is part
        // of the stored text.
        cases.push_back(
            {"send mail", KVSIMPLEACTIONTYPE_SEND_MAIL, KVCLASSID_SimpleSendMailActionBody,
             WithLength(Bytes(mail) + code + std::string("Ann\0", 4) + std::string("Hello\0", 6), 2, 2)});
        SACT_SEND_NEWSLETTER news = {SIG_SACT_SEND_NEWSLETTER,
                                     0,
                                     0x00000003u | 0x40u,
                                     5,
                                     3,
                                     0x77,
                                     {4, 0, 0, static_cast<WORD>(code.size()), 0}};
        // "All" takes the length 3 and comes before the five mail parts. Of those, the first holds
        // "Bob" with its NUL and the fourth holds the formula code.
        cases.push_back({"send newsletter", KVSIMPLEACTIONTYPE_SEND_NEWSLETTER,
                         KVCLASSID_SimpleSendNewsletterActionBody,
                         WithLength(Bytes(news) + "All" + std::string("Bob\0", 4) + code, 2, 2)});
        SACT_SEND_REPLY reply = {SIG_SACT_SEND_REPLY, 0, 0x00000013u, 3};
        cases.push_back({"send reply", KVSIMPLEACTIONTYPE_SEND_REPLY, KVCLASSID_SimpleSendReplyActionBody,
                         WithLength(Bytes(reply) + "Yes", 2, 2)});

        // Fields in form: two entries, the second with kept bytes.
        SACT_FIELD_ENTRY e1 = {0, 1, 4, 7, 0, 0};
        // The value length 7 covers the type word and "Memo!", so the entry is 12 + 4 + 7 = 23
        // bytes before padding.
        std::string entry1 = Bytes(e1) + "Type" + std::string("\x00\x05Memo", 6) + "!";
        // Padding comes before the length here, so the entry's own length is 24 and includes the
        // pad byte. For whole records it is the other way round.
        entry1 = WithLength(Even(entry1), 0, 2);
        SACT_FIELD_ENTRY e2 = {0, 9, 2, 4, 0x11, 0x22};
        // The literal is split after \x05 because a and b are hex digits and would be read as part
        // of the escape. The final "kk" lies beyond the name and value lengths, 2 and 4, and makes
        // the entry 20 bytes.
        std::string entry2 = Bytes(e2) + "To" +
                             std::string("\x00\x05"
                                         "ab",
                                         4) +
                             "kk";
        entry2 = WithLength(entry2, 0, 2);
        SACT_FIELDS_IN_FORM form = {SIG_SACT_FIELDS_IN_FORM, 0, 0x99u, 2, 4};
        // 12 fixed bytes, entries of 24 and 20 and the form name's four make a length of 60.
        cases.push_back({"fields in form", KVSIMPLEACTIONTYPE_FIELDS_IN_FORM,
                         KVCLASSID_SimpleFieldsInFormActionBody,
                         WithLength(Bytes(form) + entry1 + entry2 + "Memo", 2, 2)});
        return cases;
    }
};

TEST_F(StreamTest, StoredListsOfEveryKindSaveByteForByte) {
    for (const StoredCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        std::string stream = Stream({c.record});
        // Parse frees its block before returning, so everything written later has to come from the
        // list's own storage.
        KVSimpleActions list = Parse(stream);
        // Stops the test here if nothing was loaded, since list[0] would throw.
        ASSERT_EQ(list.GetCount(), 1u);
        EXPECT_EQ(list[0].GetSimpleActionType(), c.type);
        EXPECT_EQ(list[0].GetSimpleActionBody()->GetClassID(), c.bodyClass);
        EXPECT_EQ(Written(list), stream);
        // A copy of the list writes the same bytes.
        KVSimpleActions copy(list);
        EXPECT_EQ(Written(copy), stream);
    }
}

TEST_F(StreamTest, OneListOfEveryKindSavesByteForByte) {
    std::vector<StoredCase> cases = Cases();
    // Written out one by one because Stream takes an initializer list. A case added to Cases has
    // to be added here too, or the count check below fails.
    std::string stream = Stream({cases[0].record, cases[1].record, cases[2].record, cases[3].record,
                                 cases[4].record, cases[5].record, cases[6].record, cases[7].record,
                                 cases[8].record, cases[9].record, cases[10].record, cases[11].record});
    KVSimpleActions list = Parse(stream);
    ASSERT_EQ(list.GetCount(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(list[static_cast<uint32_t>(i)].GetSimpleActionType(), cases[i].type) << cases[i].name;
    EXPECT_EQ(Written(list), stream);
    // Holds only while Cases puts the delete record first.
    EXPECT_EQ(list.GetSimpleActionsBody()->GetFirstActionSignature(), 136.0); // delete, 0x88
}

TEST_F(StreamTest, HeaderOnlyGivesAnEmptyListAndSurplusHeaderBytesStay) {
    KVSimpleActions empty = Parse(Stream({}));
    EXPECT_EQ(empty.GetCount(), 0u);
    // A list without actions has no first signature and answers -1.
    EXPECT_EQ(empty.GetSimpleActionsBody()->GetFirstActionSignature(), -1.0);
    EXPECT_EQ(Written(empty), Stream({}));

    // The header states a length of 5 where its known part is 2, so "abc" is surplus that has to
    // survive saving, along with the pad byte that makes it six bytes. The literal is split
    // because a, b and c would extend the hex escape.
    std::string header = "\x81\x05"
                         "abc";
    std::string stream = Even(header) + Even(Stream({}).substr(0, 0));
    SACT_BYTE_RECORD del = {SIG_SACT_DELETE, 6, 0};
    stream += Bytes(del);
    KVSimpleActions list = Parse(stream);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(Written(list), stream);
}

TEST_F(StreamTest, TheReaderRefusesWhatItHasNoClassFor) {
    SACT_BYTE_RECORD del = {SIG_SACT_DELETE, 6, 0};
    // Uses the run-agent structure with a truthful length, so the kind is the only thing the
    // reader can object to.
    SACT_RUN_AGENT script = {SIG_SACT_RUN_SCRIPT, sizeof script, 0, 0, 0};
    // A list must start with its header; nothing is made.
    {
        KVSimpleActions list;
        std::string bytes = Bytes(del);
        EXPECT_EQ(list.ParseSimpleActions(&bytes[0], 6), KVERR_UNEXPECTED_RICHTEXT_TYPE);
        // The refusal comes before a body is made, so the handle is still null.
        EXPECT_TRUE(list.IsNull());
    }
    // An unknown kind between two good ones: the first is kept.
    {
        KVSimpleActions list =
            Parse(Stream({Bytes(del), Bytes(script), Bytes(del)}), KVERR_UNEXPECTED_RICHTEXT_TYPE);
        // Reading stops at the unknown record: the delete before it stays and the good one after
        // it is not taken.
        EXPECT_EQ(list.GetCount(), 1u);
    }
    // A second header is refused, and so is a header into a list that has one.
    {
        KVSimpleActions list = Parse(Stream({Stream({})}), KVERR_UNEXPECTED_RICHTEXT_TYPE);
        std::string again = Stream({});
        // These two bytes are a header alone. It is refused because the list already has a body
        // from the parse above.
        EXPECT_EQ(list.ParseSimpleActions(&again[0], 2), KVERR_UNEXPECTED_RICHTEXT_TYPE);
    }
    // Records without a header appended to a list that has a body.
    {
        KVSimpleActions list = Parse(Stream({Bytes(del)}));
        std::string more = Bytes(del) + Bytes(del);
        // Twelve bytes are two delete records. A list that has a body accepts them without a
        // header and adds them after the one it holds, which makes three.
        EXPECT_EQ(list.ParseSimpleActions(&more[0], 12), KVNOERROR);
        EXPECT_EQ(list.GetCount(), 3u);
    }
    // A first record longer than the bytes given.
    {
        KVSimpleActions list;
        // The header claims eight bytes and only two are given. This is an error, not the warning
        // a later record gets for running past the end.
        std::string header = "\x81\x08";
        EXPECT_EQ(list.ParseSimpleActions(&header[0], 2), KVERR_INVALID_RICHTEXT);
    }
}

TEST_F(StreamTest, ALastRecordRunningPastTheEndKeepsTheOnesBefore) {
    SACT_BYTE_RECORD del = {SIG_SACT_DELETE, 6, 0};
    // The record claims 40 bytes where 12 + 5 = 17 follow. The name length matches "Clean", so
    // only the record length is wrong.
    SACT_RUN_AGENT agent = {SIG_SACT_RUN_AGENT, 40, 0, 5, 0};
    std::string stream = Stream({Bytes(del)}) + Bytes(agent) + "Clean";
    KVSimpleActions list = Parse(stream, KVWARN_CD_LENGTH_MISMATCH);
    // The overlong record is dropped and the delete before it stays usable, which is why the
    // status is a warning.
    EXPECT_EQ(list.GetCount(), 1u);
}

// Damaged records from other replicas or from mail: every part length is
// checked against the record, and the reader never reads past the bytes it
// is given (the blocks are exactly as long as the stream).
TEST_F(StreamTest, DamagedRecordsAreRefusedWithoutReadingPastThem) {
    struct Damaged {
        const char *name;
        std::string record;
    };
    // In the records with an overlong part, the record length itself is true: here 14 is 12 fixed
    // bytes and "ab". Only the inner length, 200, points outside, so checking the record against
    // the stream would not be enough.
    SACT_RUN_AGENT longName = {SIG_SACT_RUN_AGENT, 14, 0, 200, 0};
    SACT_COPY_TO_DATABASE longPath = {SIG_SACT_COPY_TO_DATABASE, 16, 0, 2, 300};
    SACT_SEND_MAIL longBody = {SIG_SACT_SEND_MAIL, 20, 0, {0, 0, 0, 0, 900}};
    SACT_FIELDS_IN_FORM longForm = {SIG_SACT_FIELDS_IN_FORM, 16, 0, 0, 60};
    // The entry length of 12 leaves no room for a name, yet the name length says 90. The enclosing
    // record is correct at 12 + 12 = 24, so the check has to be made inside the entry.
    SACT_FIELD_ENTRY badEntry = {12, 1, 90, 2, 0, 0};
    SACT_FIELDS_IN_FORM withEntry = {SIG_SACT_FIELDS_IN_FORM, 24, 0, 1, 0};
    // Here the record length is below the fixed part. The bytes are cut to that same length in the
    // table, so reading the full structure would run off the block.
    SACT_RUN_FORMULA shortRecord = {SIG_SACT_RUN_FORMULA, 4, 0, 0};
    SACT_BYTE_RECORD shortDelete = {SIG_SACT_DELETE, 2, 0};
    // The last row has a length byte of 0, less than the two bytes that hold signature and length;
    // a reader that trusted it would not move forward.
    const Damaged cases[] = {
        {"name longer than the record", Bytes(longName) + "ab"},
        {"path longer than the record", Bytes(longPath) + "abcd"},
        {"mail body longer than the record", Bytes(longBody) + "hi"},
        {"form name longer than the record", Bytes(longForm) + "Memo"},
        {"entry name longer than the record", Bytes(withEntry) + Bytes(badEntry)},
        {"record shorter than its fixed part", Bytes(shortRecord).substr(0, 4)},
        {"byte record shorter than its fixed part", Bytes(shortDelete).substr(0, 2)},
        {"byte record shorter than its header", std::string("\x8A\x00\x00\x00\x00\x00", 6)},
    };
    for (const Damaged &c : cases) {
        SCOPED_TRACE(c.name);
        std::string stream = Stream({}) + c.record;
        KVSimpleActions list;
        // The heap block ends with the record's last byte, so a memory checker can notice a read
        // beyond it.
        auto block = Exact(stream);
        // Readers throw the refusal; the list reader answers it for a
        // header it cannot take.
        KVSTATUS answered = KVNOERROR;
        // If the call throws, answered keeps the KVNOERROR it started with; if it returns, nothing
        // was thrown. One of the two is therefore KVNOERROR, and combining them with | yields the
        // refusal whichever way it came.
        KVSTATUS thrown = ThrownBy(
            [&] { answered = list.ParseSimpleActions(block.get(), static_cast<uint32_t>(stream.size())); });
        EXPECT_EQ(thrown | answered, KVERR_INVALID_RICHTEXT);
        // The list header before the damaged record was good, but no action may be left behind.
        EXPECT_EQ(list.GetCount(), 0u);
    }
}

TEST_F(StreamTest, AListIsReadFromALockedMemoryBlockAtAnOffset) {
    SACT_BYTE_RECORD del = {SIG_SACT_DELETE, 6, 0};
    std::string stream = Stream({Bytes(del)});
    DHANDLE handle = 0;
    // The four extra bytes go in front of the stream, so a reader that ignored the offset would
    // not find the header first.
    ASSERT_EQ(OSMemAlloc(0, static_cast<DWORD>(stream.size() + 4), &handle), 0);
    std::memcpy(static_cast<char *>(OSLockObject(handle)) + 4, stream.data(), stream.size());
    // Unlocked before parsing, because the call below is given the handle and not a pointer.
    OSUnlockObject(handle);
    KVSimpleActions list;
    // The size is that of the stream alone; the four bytes skipped by the offset are not counted.
    EXPECT_EQ(list.ParseSimpleActions(handle, 4, static_cast<uint32_t>(stream.size())), KVNOERROR);
    EXPECT_EQ(list.GetCount(), 1u);
    // Parsing does not take over the block: the test allocated it and frees it.
    OSMemFree(handle);
}

} // namespace
