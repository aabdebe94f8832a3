// The kinds of simple action: new records, setters and their length words,
// flags, conversions between handles, and lengths that would not fit.
#include "sact_fixture.h"

namespace {

using namespace sacttest;

// Gives the length as the record's 16-bit field would hold it. Depending on which setter ran last,
// this is the exact size or the size rounded up to even, so it can be one less than GetSize.
uint16_t LengthWord(const KVSimpleAction &action) {
    return static_cast<uint16_t>(action.GetSimpleActionBody()->GetRecordLength());
}
// The flags are the 32 bits at offset 4, after the 16-bit signature and the 16-bit length. Use
// this only for kinds whose fixed part is at least 8 bytes; a delete or send document record ends
// at byte 6. The copy with memcpy avoids a misaligned read.
uint32_t Flags(const KVSimpleAction &action) {
    uint32_t flags;
    std::memcpy(&flags, action.GetSimpleActionBody()->GetRecord() + 4, sizeof flags);
    return flags;
}

class KindsTest : public SimpleActionsTest {};

TEST_F(KindsTest, NewActionsWriteTheirFixedPartAlone) {
    // One row per kind: size is the whole new record in bytes, with no texts yet, and flags is
    // what a fresh body starts with. The flags of the 6-byte kinds are not compared.
    struct NewCase {
        const char *name;
        KVSimpleAction action;
        size_t size;
        uint16_t signature;
        uint32_t flags;
    };
    // Two kinds do not start from zero flags: a newsletter begins with 1 and a reply with 8. A new
    // kind with its own starting flags needs them in its row here.
    const NewCase cases[] = {
        {"delete", KVSimpleAction(KVSIMPLEACTIONTYPE_DELETE), 6, SIG_SACT_DELETE, 0},
        {"send document", KVSimpleAction(KVSIMPLEACTIONTYPE_SEND_DOCUMENT), 6, SIG_SACT_SEND_DOCUMENT, 0},
        {"run agent", KVSimpleRunAgentAction(new KVSimpleRunAgentActionBody()), 12, SIG_SACT_RUN_AGENT, 0},
        {"copy to database", KVSimpleDatabaseAction(new KVSimpleDatabaseActionBody()), 12,
         SIG_SACT_COPY_TO_DATABASE, 0},
        {"move to folder", KVSimpleFolderAction(KVSIMPLEACTIONTYPE_MOVE_TO_FOLDER), 12,
         SIG_SACT_MOVE_TO_FOLDER, 0},
        {"remove from folder", KVSimpleFolderAction(KVSIMPLEACTIONTYPE_REMOVE_FROM_FOLDER), 12,
         SIG_SACT_REMOVE_FROM_FOLDER, 0},
        {"modify field", KVSimpleModifyFieldAction(new KVSimpleModifyFieldActionBody()), 12,
         SIG_SACT_MODIFY_FIELD, 0},
        {"fields in form", KVSimpleFieldsInFormAction(new KVSimpleFieldsInFormActionBody()), 12,
         SIG_SACT_FIELDS_IN_FORM, 0},
        {"send mail", KVSimpleSendMailAction(new KVSimpleSendMailActionBody()), 18, SIG_SACT_SEND_MAIL, 0},
        {"send newsletter", KVSimpleSendNewsletterAction(new KVSimpleSendNewsletterActionBody()), 26,
         SIG_SACT_SEND_NEWSLETTER, 1},
        {"send reply", KVSimpleSendReplyAction(new KVSimpleSendReplyActionBody()), 10, SIG_SACT_SEND_REPLY,
         8},
    };
    for (const NewCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = Written(c.action);
        ASSERT_EQ(bytes.size(), c.size);
        // The 6-byte records pack signature and length into one byte each, so they are checked
        // bytewise. They must skip the rest of the loop: Flags would read four bytes from offset
        // 4, past their end.
        if (c.size == 6) {
            EXPECT_EQ(static_cast<uint8_t>(bytes[0]), c.signature);
            EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 6);
            continue;
        }
        uint16_t signature, length;
        std::memcpy(&signature, &bytes[0], 2);
        std::memcpy(&length, &bytes[2], 2);
        EXPECT_EQ(signature, c.signature);
        EXPECT_EQ(length, c.size);
        EXPECT_EQ(Flags(c.action), c.flags);
    }
    // The generic constructor takes only some types, and the folder constructor only folder ones.
    // Any other type throws instead of giving a handle with a mismatched record.
    EXPECT_EQ(ThrownBy([] { KVSimpleAction a(KVSIMPLEACTIONTYPE_RUN_FORMULA); }), KVERR_INVALID_PARAMETER);
    EXPECT_EQ(ThrownBy([] { KVSimpleFolderAction a(KVSIMPLEACTIONTYPE_COPY_TO_DATABASE); }),
              KVERR_INVALID_PARAMETER);
}

// Setters store the new lengths; an odd total is followed by one fill
// byte, and a record read back is written at the same length.
TEST_F(KindsTest, TextSettersKeepLengthsAndFillBytes) {
    // 12 fixed bytes and the 5 of "Clean" make 17. This setter stores the rounded 18, so the
    // length word already counts the zero fill byte seen at the end of the text.
    KVSimpleRunAgentAction agent;
    ASSERT_EQ(agent.SetAgentName("Clean"), KVNOERROR);
    EXPECT_EQ(LengthWord(agent), 18); // the even size
    std::string bytes = Written(agent);
    EXPECT_EQ(bytes.size(), 18u);
    EXPECT_EQ(bytes.substr(12), std::string("Clean\0", 6));

    // Here the length word stays odd: 12 + 5 for "Alpha" + 12 for the path = 29. GetSize still
    // reports 30, because the fill byte is written though the length does not count it.
    KVSimpleDatabaseAction db;
    ASSERT_EQ(db.SetServerName("Alpha"), KVNOERROR);
    ASSERT_EQ(db.SetDatabasePathname("mail/big.vdb"), KVNOERROR);
    EXPECT_EQ(LengthWord(db), 12 + 17); // the exact size
    EXPECT_EQ(db.GetSize(), 30u);
    EXPECT_EQ(Text(db.GetServerName()), "Alpha");

    // Read back, the fill byte counted by the length word is kept as extra
    // data and the action is written at the same length.
    KVSimpleActions list = Parse(Stream({Written(agent), Written(db)}));
    EXPECT_EQ(list[0].GetSize(), 18u);
    EXPECT_EQ(Written(list), Stream({Written(agent), Written(db)}));
    // The action read back carries that extra byte after its name, so a longer name has to resize
    // a record with trailing data. The bytes written must still agree with GetSize.
    KVSimpleRunAgentAction again(list[0]);
    ASSERT_EQ(again.SetAgentName("Clean up"), KVNOERROR);
    EXPECT_EQ(Written(again).size(), again.GetSize());
}

// Each setter must change its own bit and keep the others. For modify field, replace is 1 and
// append is 2; both together give 3, and clearing replace leaves 2.
TEST_F(KindsTest, FlagsAreSetOneAtATimeAndLeaveTheLengthAlone) {
    KVSimpleModifyFieldAction modify;
    ASSERT_EQ(modify.SetReplaceField(1), KVNOERROR);
    ASSERT_EQ(modify.SetAppendToField(1), KVNOERROR);
    EXPECT_EQ(Flags(modify), 3u);
    EXPECT_EQ(LengthWord(modify), 12);
    ASSERT_EQ(modify.SetReplaceField(0), KVNOERROR);
    EXPECT_EQ(Flags(modify), 2u);

    // Create new folder is bit 1 and private folder is bit 2, so clearing the first after setting
    // both leaves 2.
    KVSimpleFolderAction folder(KVSIMPLEACTIONTYPE_COPY_TO_FOLDER);
    folder.SetCreateNewFolder(1);
    folder.SetPrivateFolder(1);
    folder.SetCreateNewFolder(0);
    EXPECT_EQ(Flags(folder), 2u);

    // Bit 8 is stored inverted: it is set while replies to agents are off. Turning them on clears
    // 8 to 0, including the document adds 2, and turning them off again gives 8 + 2 = 0xA.
    KVSimpleSendReplyAction reply(new KVSimpleSendReplyActionBody());
    EXPECT_FALSE(reply.GetReplyToAgents());
    reply.SetReplyToAgents(1);
    EXPECT_EQ(Flags(reply), 0u);
    reply.SetIncludeDocument(1);
    EXPECT_EQ(Flags(reply), 2u);
    reply.SetReplyToAgents(0);
    EXPECT_EQ(Flags(reply), 0xAu);

    // Options can be set before there is a formula, but the action has no size until SetFormula
    // has run; asking earlier throws.
    KVSimpleRunFormulaAction formula;
    ASSERT_EQ(formula.SetSelectDocuments(1), KVNOERROR);
    EXPECT_EQ(formula.GetCopyToNewDocument(), 0);
    EXPECT_EQ(ThrownBy([&] { formula.GetSize(); }), KVERR_OBJECT_NOT_INITIALIZED);
    ASSERT_EQ(formula.SetFormula(KVFormula("@True")), KVNOERROR);
    EXPECT_EQ(Written(formula).size(), formula.GetSize());
    EXPECT_EQ(formula.GetSimpleRunFormulaActionBody()->GetActionSignature(), 65412.0);
}

TEST_F(KindsTest, NullHandlesGetBodiesOnlyWhereTheKindAllows) {
    // The first setter on a null database handle creates the body, after which unset texts read as
    // empty instead of throwing.
    KVSimpleDatabaseAction db;
    ASSERT_EQ(db.SetDeleteFromSource(1), KVNOERROR);
    EXPECT_EQ(Flags(db), 1u);
    EXPECT_EQ(db.GetServerName().GetByteCount(), 0u);

    // A folder action is built for a given folder type, and a default handle was given none. Its
    // setter therefore reports an error and leaves the handle null, while the getter, having no
    // status to return, throws.
    KVSimpleFolderAction folder;
    EXPECT_EQ(folder.SetFolderName("x"), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_TRUE(folder.IsNull());
    EXPECT_EQ(ThrownBy([&] { folder.GetFolderName(); }), KVERR_OBJECT_NOT_INITIALIZED);

    // On a null mail handle a getter that returns its value throws, while one that fills an
    // argument returns the status. The first setter then creates the body, with no mail parts in
    // it.
    KVSimpleSendMailAction mail;
    EXPECT_EQ(ThrownBy([&] { mail.GetToString(); }), KVERR_OBJECT_NOT_INITIALIZED);
    KVFormula out;
    EXPECT_EQ(mail.GetToFormula(&out), KVERR_OBJECT_NOT_INITIALIZED);
    ASSERT_EQ(mail.SetIncludeDocument(1), KVNOERROR);
    EXPECT_EQ(Flags(mail), 1u);
    EXPECT_FALSE(mail.HasToField());
}

// Conversions from a generic handle copy the action; a different kind is
// refused; what a null source gives depends on the kind.
TEST_F(KindsTest, ConversionsCopyAndCheckTheKind) {
    // The typed handle made from a list entry has its own body, so changing it leaves the entry as
    // it was. To change a list, the altered action has to be put back.
    KVSimpleRunFormulaAction formula;
    formula.SetFormula(KVFormula("1"));
    KVSimpleActions list;
    list.Append(formula);
    KVSimpleRunFormulaAction copy(list[0]);
    copy.SetSelectDocuments(1);
    EXPECT_EQ(KVSimpleRunFormulaAction(list[0]).GetSelectDocuments(), 0);

    KVSimpleAction del(KVSIMPLEACTIONTYPE_DELETE);
    EXPECT_EQ(ThrownBy([&] { KVSimpleRunFormulaAction f(del); }), KVERR_INVALID_CONVERSION);
    EXPECT_EQ(ThrownBy([&] {
                  KVSimpleAction slot = list[0];
                  KVSimpleFolderAction f(slot);
              }),
              KVERR_INVALID_CONVERSION);
    // The cast passes the typed handle as its generic base, so the refusal rests on the kind of
    // the action held, not on the handle's declared type.
    EXPECT_EQ(ThrownBy([&] { KVSimpleRunAgentAction a(static_cast<const KVSimpleAction &>(formula)); }),
              KVERR_INVALID_CONVERSION);

    // A null source converts to an empty, readable modify field action, but database and folder
    // conversions throw at once.
    KVSimpleAction none;
    EXPECT_EQ(KVSimpleModifyFieldAction(none).GetFieldName().GetByteCount(), 0u);
    EXPECT_EQ(ThrownBy([&] { KVSimpleDatabaseAction d(none); }), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(ThrownBy([&] { KVSimpleFolderAction f(none); }), KVERR_OBJECT_NOT_INITIALIZED);

    // A typed copy keeps the folder kind and signature.
    KVSimpleFolderAction folder(KVSIMPLEACTIONTYPE_COPY_TO_FOLDER);
    KVSimpleFolderAction folderCopy(folder);
    EXPECT_EQ(folderCopy.GetSimpleActionType(), KVSIMPLEACTIONTYPE_COPY_TO_FOLDER);
    EXPECT_EQ(static_cast<uint8_t>(Written(folderCopy)[0]), SIG_SACT_COPY_TO_FOLDER & 0xFF);
    EXPECT_NE(folderCopy.GetBody(), folder.GetBody());

    // A generic handle shares.
    KVSimpleAction shared(del);
    EXPECT_EQ(shared.GetBody(), del.GetBody());
}

TEST_F(KindsTest, MailPartsAreTextsOrFormulas) {
    KVSimpleSendMailAction mail;
    struct TextLength {
        const char *text;
        uint16_t stored;
    };
    // The stored length is the text plus its null byte, rounded up to even: "ab" is 3, stored as
    // 4; "abc" is exactly 4; "" is 1, stored as 2. An empty text therefore still counts as a
    // present field.
    for (const TextLength &c : {TextLength{"ab", 4}, TextLength{"abc", 4}, TextLength{"", 2}}) {
        ASSERT_EQ(mail.SetToString(c.text), KVNOERROR);
        const SACT_SEND_MAIL *record =
            reinterpret_cast<const SACT_SEND_MAIL *>(mail.GetSimpleSendMailActionBody()->GetRecord());
        EXPECT_EQ(record->FieldLen[0], c.stored) << c.text;
        EXPECT_TRUE(mail.HasToField());
        EXPECT_EQ(Text(mail.GetToString()), c.text);
    }
    // A part is either text or formula, and setting one form replaces the other. Reading it in the
    // wrong form gives an error naming what it does contain, distinct from the one for a part
    // never set.
    ASSERT_EQ(mail.SetToFormula(KVFormula("\"a\" : \"b\"")), KVNOERROR);
    EXPECT_TRUE(mail.IsToFormula());
    EXPECT_EQ(ThrownBy([&] { mail.GetToString(); }), KVERR_FIELD_CONTAINS_FORMULA);
    ASSERT_EQ(mail.SetToString("Ann"), KVNOERROR);
    EXPECT_FALSE(mail.IsToFormula());
    KVFormula out;
    EXPECT_EQ(mail.GetToFormula(&out), KVERR_FIELD_CONTAINS_STRING);
    EXPECT_EQ(mail.GetCCFormula(&out), KVERR_FIELD_NOT_FOUND);
    EXPECT_EQ(ThrownBy([&] { mail.GetMessageBody(); }), KVERR_FIELD_NOT_FOUND);
    ASSERT_EQ(mail.SetSubjectFormula(KVFormula("Subject")), KVNOERROR);
    ASSERT_EQ(mail.SetMessageBody("Body text"), KVNOERROR);

    // Written and read back: the same parts.
    KVSimpleActions list = Parse(Stream({Written(mail)}));
    KVSimpleSendMailAction back(list[0]);
    EXPECT_EQ(Text(back.GetToString()), "Ann");
    EXPECT_TRUE(back.IsSubjectFormula());
    EXPECT_EQ(Text(back.GetMessageBody()), "Body text");
    EXPECT_EQ(Written(back), Written(mail));
}

TEST_F(KindsTest, NewslettersGatherAndNameTheirView) {
    KVSimpleSendNewsletterAction news;
    news.SetViewName("All");
    EXPECT_TRUE(news.GetIncludeSummary());
    EXPECT_FALSE(news.HasGatherCount());
    EXPECT_EQ(ThrownBy([&] { news.GetGatherCount(); }), KVERR_NO_GATHER_COUNT);
    // A gather count of 0 means none: after SetGatherCount(0) the getter throws just as it did
    // before any count was set.
    news.SetGatherCount(5);
    EXPECT_TRUE(news.HasGatherCount());
    EXPECT_EQ(news.GetGatherCount(), 5u);
    news.SetGatherCount(0);
    EXPECT_EQ(ThrownBy([&] { news.GetGatherCount(); }), KVERR_NO_GATHER_COUNT);

    // The view name is followed by the To text with no fill byte between.
    news.SetToString("B");
    // The fixed part is 26 bytes, "All" takes 3 and "B" with its null byte 2, which makes 31.
    // Setting the view name again stores the same contents as 32.
    std::string bytes = Written(news);
    EXPECT_EQ(bytes.substr(26, 5), std::string("AllB\0", 5));
    EXPECT_EQ(LengthWord(news), 26 + 3 + 2); // a mail part stores the exact size
    news.SetViewName("All");
    EXPECT_EQ(LengthWord(news), 32); // the view name the even one
    // The list is a temporary that ends with this statement; the conversion copies the action, so
    // the handle keeps a body of its own.
    KVSimpleSendNewsletterAction back(Parse(Stream({bytes}))[0]);
    EXPECT_EQ(Text(back.GetViewName()), "All");
    EXPECT_EQ(Text(back.GetToString()), "B");
}

// A length that would not fit its 16-bit field is refused before anything
// changes, so the record never claims fewer bytes than it holds.
TEST_F(KindsTest, LengthsThatDoNotFitAreRefusedUnchanged) {
    // 12 fixed bytes + 6 for "Status" + 65530 = 65548, which in 16 bits would wrap to 12, as if
    // the record held no texts at all.
    std::string nearly(65530, 'y');
    KVSimpleModifyFieldAction modify;
    modify.SetFieldName("Status");
    std::string before = Written(modify);
    EXPECT_EQ(modify.SetValueString(KVString(nearly.c_str())), KVERR_SIZE_LIMIT_EXCEEDED);
    EXPECT_EQ(Written(modify), before);

    KVSimpleSendMailAction mail;
    // With its null byte this text is 65535 bytes, and rounding to even gives 65536, which a
    // 16-bit length would store as 0.
    EXPECT_EQ(mail.SetMessageBody(KVString(std::string(65534, 'z').c_str())), KVERR_SIZE_LIMIT_EXCEEDED);
    EXPECT_FALSE(mail.HasMessageBody());

    KVSimpleRunAgentAction agent;
    // 12 + 65000 = 65012 still fits. It is above 32767, so the length has to be handled as
    // unsigned throughout.
    EXPECT_EQ(agent.SetAgentName(KVString(std::string(65000, 'a').c_str())), KVNOERROR);
    EXPECT_EQ(Written(agent).size(), agent.GetSize());
}

TEST_F(KindsTest, UpdateChecksItsArguments) {
    KVSimpleAction del(KVSIMPLEACTIONTYPE_DELETE);
    // The alignment makes buffer + 1 certain to be an odd address, which Update refuses. On that
    // failure the end pointer must stay where it was.
    alignas(2) char buffer[16] = {};
    void *end = buffer;
    EXPECT_EQ(del.Update(buffer + 1, &end), KVERR_INVALID_PARAMETER);
    EXPECT_EQ(end, buffer);
    EXPECT_EQ(del.Update(nullptr, &end), KVERR_INVALID_PARAMETER);
    EXPECT_EQ(del.Update(buffer, nullptr), KVERR_INVALID_PARAMETER);
    // Both arguments are valid here, so the error comes from the null handle alone.
    KVSimpleAction none;
    EXPECT_EQ(none.Update(buffer, &end), KVERR_OBJECT_NOT_INITIALIZED);
}

} // namespace
