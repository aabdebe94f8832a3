// Mail from documents: replies, forwards and invitations built in the
// user's mail database, and sending through the mail box "mail.box".
#include <string>
#include <vector>

#include "../../mail/mail_fixture.h"
#include "../../views/views_fixture.h"
#include "folio/compound.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/forms/kvformup.h"
#include "kvapi/design/forms/kvsbform.h"
#include "kvapi/mail/kvmailmsg.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/objects/kvrtsbfm.h"
#include "kvapi/views/viewnav.h"

namespace doctest {
namespace {

// One Composite Data record: its signature and its bytes after the header.
struct Record {
    uint16_t signature;
    std::string data;
};

// The records of composite values (type word removed), in order.
std::vector<Record> Records(const std::vector<RawItem> &values) {
    std::vector<Record> records;
    for (const RawItem &value : values) {
        const std::string &d = value.data;
        size_t offset = 0;
        // A signature word takes two bytes, so the walk of one value ends when fewer are left.
        // Each value starts again at offset 0, since a record does not run on into the next one.
        while (offset + 2 <= d.size()) {
            uint8_t low = static_cast<uint8_t>(d[offset]), high = static_cast<uint8_t>(d[offset + 1]);
            // The high byte of the signature word chooses the header: 0 means six bytes, 0xFF
            // four, and any other value two, with that byte being the length itself. The longer
            // headers have their length from byte 2 on, low byte first. So 0x85 0xFF 0x0A 0x00
            // gives a header of 4 and a length of 10, which leaves 6 bytes of data.
            size_t header = high == 0 ? 6 : high == 0xFF ? 4 : 2;
            size_t length = header == 2 ? high
                                        : static_cast<uint8_t>(d[offset + 2]) |
                                              static_cast<size_t>(static_cast<uint8_t>(d[offset + 3])) << 8;
            // Only the four-byte header keeps 0xFF in the signature, so low byte 0x85 becomes
            // 0xFF85. For the other two the high byte is a length or a zero and is dropped, which
            // lets the result be compared with the SIG_CD constants.
            uint16_t signature = header == 4 ? static_cast<uint16_t>(0xFF00 | low) : low;
            // The length counts the header too. A smaller one would underflow the data size below,
            // and a length of 0 would keep the loop at the same offset for good. The second test
            // catches a record that runs past its value.
            if (length < header || offset + length > d.size())
                throw std::runtime_error("malformed record");
            records.push_back({signature, d.substr(offset + header, length - header)});
            // Records start at even offsets: a length of 11 moves on by 12, over one pad byte that
            // the length does not count. If the last pad byte is missing, the offset passes the
            // end and the loop stops.
            offset += length + (length % 2);
        }
    }
    return records;
}

// The text of each text run (after its font ID), with the font ID.
std::vector<std::pair<uint32_t, std::string>> TextRuns(const std::vector<Record> &records) {
    std::vector<std::pair<uint32_t, std::string>> runs;
    for (const Record &r : records)
        if (r.signature == SIG_CD_TEXT) {
            uint32_t font = 0;
            // The font ID is copied out because the string's bytes need not be aligned for a
            // 32-bit read. A run that holds nothing but its font ID gives an empty text.
            memcpy(&font, r.data.data(), 4);
            runs.push_back({font, r.data.substr(4)});
        }
    return runs;
}

class MailTest : public MailDatabaseTest {
protected:
    // An open document with the items, stored in the test database.
    KVDocument Source(const std::vector<RawItem> &items) {
        return OpenDocument(StoreNote(KVNOTECLASS_DOCUMENT, items));
    }

    // The unsaved message's items, as its platform note holds them.
    static std::vector<RawItem> ItemsOf(const KVMailMessage &message) {
        std::vector<RawItem> items;
        NOTEHANDLE note = message.GetDocumentBody()->GetNoteHandle();
        BLOCKID item = {}, value = {};
        WORD type = 0;
        DWORD length = 0;
        // The null name of length 0 asks for items of whatever name. Each step starts from a copy
        // of the last item's block ID, since the call writes the next one into item, and the first
        // status other than NOERROR ends the walk.
        for (STATUS s = VDBItemInfo(note, nullptr, 0, &item, &type, &value, &length); s == NOERROR;
             s = VDBItemInfoNext(note, BLOCKID(item), nullptr, 0, &item, &type, &value, &length)) {
            char name[256] = {};
            WORD nameLength = 0, flags = 0;
            VDBItemQuery(note, item, name, sizeof name, &nameLength, &flags, nullptr, nullptr, nullptr);
            const char *p = static_cast<const char *>(OSLockBlock(value));
            // The length includes the type word in front of the value, so "Hello" is reported as 7
            // bytes and kept as 5. The bytes are copied into the string while the block is still
            // locked; p must not be used after the unlock.
            items.push_back({std::string(name, nameLength), type, std::string(p + 2, length - 2), flags});
            OSUnlockBlock(value);
        }
        return items;
    }
    static std::vector<RawItem> Named(const std::vector<RawItem> &items, const std::string &name) {
        return kvtest::ItemsNamed(items, name);
    }
    static std::vector<std::string> Entries(const KVDocumentBody *body, const char *name) {
        // The cast is needed because GetItem is called on a body that is not const. Any status but
        // KVNOERROR gives an empty list, so a missing item simply fails the comparison in the
        // test.
        KVText text;
        if (const_cast<KVDocumentBody *>(body)->GetItem(name, &text) != KVNOERROR)
            return {};
        return doctest::Entries(text);
    }

    // The notes of the mail box, read through the platform.
    std::vector<std::vector<RawItem>> MailBox() {
        DBHANDLE box = 0;
        Check(VDBDbOpen("mail.box", &box), "open mail.box");
        std::vector<NOTEID> ids;
        // The platform takes a plain function pointer, so the lambda captures nothing and gets the
        // vector through its first parameter. It collects IDs only; the notes are read once the
        // search is over, while the box is still open.
        Check(VDBSearch(
                  box, 0, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
                  [](void *p, const SEARCH_MATCH *m, const ITEM_TABLE *) -> STATUS {
                      static_cast<std::vector<NOTEID> *>(p)->push_back(m->NoteID);
                      return NOERROR;
                  },
                  &ids, nullptr),
              "search");
        std::vector<std::vector<RawItem>> notes;
        for (NOTEID id : ids)
            notes.push_back(kvtest::ReadNote(box, id));
        VDBDbClose(box);
        return notes;
    }

    static std::vector<RawItem> Standard() {
        return {{"Subject", DATATYPE_TEXT, "Hello"},
                {"From", DATATYPE_TEXT, "A/B", 0x0045},
                {"FromDomain", DATATYPE_TEXT, "D"},
                {"SendTo", DATATYPE_TEXT_LIST, TextList({"x", "y"})},
                {"CopyTo", DATATYPE_TEXT_LIST, TextList({"z"})},
                {"Note", DATATYPE_TEXT, "some text"}};
    }
};

TEST_F(MailTest, ReplyWithHistoryAddressesTheSenderAndRendersTheSource) {
    KVDocument source = Source(Standard());
    KVMailMessage reply;
    ASSERT_EQ(KVNOERROR, source.CreateReplyMessage(&reply, 1));
    KVDocumentBody *body = reply.GetDocumentBody();
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(KVMAILMSGTYPE_REPLY_WITH_HISTORY, body->GetMailMessageType());
    EXPECT_EQ(0u, reply.GetNoteID()); // not saved
    EXPECT_EQ((std::vector<std::string>{"Reply With History"}), Entries(body, "Form"));
    EXPECT_EQ((std::vector<std::string>{"Re: Hello"}), Entries(body, "Subject"));
    // The sender "A/B" and the domain "D" are joined into one address.
    EXPECT_EQ((std::vector<std::string>{"A/B @ D"}), Entries(body, "SendTo"));
    std::vector<RawItem> items = ItemsOf(reply);
    // The address has the same flags that the From item has in Standard.
    EXPECT_EQ(0x0045, Named(items, "SendTo").at(0).flags);
    EXPECT_TRUE(Named(items, "CopyTo").empty());
    // The body: an empty paragraph, then the source rendered (its form is
    // not in the database: its items as "name: value" lines).
    std::vector<Record> records = Records(Named(items, "Body"));
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(SIG_CD_PABDEFINITION, records[0].signature);
    EXPECT_EQ(SIG_CD_PARAGRAPH, records[1].signature);
    EXPECT_EQ(SIG_CD_PABREFERENCE, records[2].signature);
    auto runs = TextRuns(records);
    // One run for each of the six source items; the empty paragraph in front adds none.
    ASSERT_EQ(6u, runs.size());
    EXPECT_EQ("Subject: Hello", runs[0].second);
    EXPECT_EQ("SendTo: x, y", runs[3].second);
    EXPECT_EQ("Note: some text", runs[5].second);
    // The reply is made in the user's mail database, not in the database of its source.
    EXPECT_EQ("mymail.vdb", Str(reply.GetDatabaseBody()->GetFilename()));
}

TEST_F(MailTest, ReplyToAllCopiesTheOtherRecipientsAndHasAnEmptyBody) {
    KVDocument source = Source(Standard());
    KVMailMessage reply;
    ASSERT_EQ(KVNOERROR, source.CreateReplyMessage(&reply, 2));
    KVDocumentBody *body = reply.GetDocumentBody();
    EXPECT_EQ((std::vector<std::string>{"Reply"}), Entries(body, "Form"));
    // The copy list takes the source's SendTo first, x and y, and then its CopyTo, z.
    EXPECT_EQ((std::vector<std::string>{"x", "y", "z"}), Entries(body, "CopyTo"));
    std::vector<RawItem> items = ItemsOf(reply);
    EXPECT_EQ(0x0045, Named(items, "CopyTo").at(0).flags);
    ASSERT_EQ(1u, Named(items, "Body").size());
    // The records of an empty rich text: no run holds any text.
    for (const auto &run : TextRuns(Records(Named(items, "Body"))))
        EXPECT_EQ("", run.second);
}

TEST_F(MailTest, ReplySubjectsGetTheirPrefixOnce) {
    // The prefix counts as present whatever its case, but only with its colon: "RE: Hi" stays as
    // it is, while "Re" becomes "Re: Re". Without a subject the prefix stands alone.
    struct {
        std::vector<RawItem> subject;
        const char *expected;
    } cases[] = {
        {{{"Subject", DATATYPE_TEXT, "Re: Hi"}}, "Re: Hi"},
        {{{"Subject", DATATYPE_TEXT, "RE: Hi"}}, "RE: Hi"},
        {{{"Subject", DATATYPE_TEXT, "Re"}}, "Re: Re"},
        {{}, "Re: "},
    };
    for (const auto &c : cases) {
        std::vector<RawItem> items = c.subject;
        // A sender is needed in each case, as a source without one cannot be replied to.
        items.push_back({"From", DATATYPE_TEXT, "A/B"});
        KVDocument source = Source(items);
        KVMailMessage reply;
        ASSERT_EQ(KVNOERROR, source.CreateReplyMessage(&reply, 0));
        EXPECT_EQ((std::vector<std::string>{c.expected}), Entries(reply.GetDocumentBody(), "Subject"));
    }
}

TEST_F(MailTest, MessagesThatCannotBeBuiltAreRefused) {
    KVDocument source = Source({{"Subject", DATATYPE_TEXT, "no sender"}});
    KVMailMessage reply;
    EXPECT_EQ(KVERR_INVALID_MAIL_MESSAGE, source.CreateReplyMessage(&reply, 0));
    // A failed call leaves the caller's handle null, with no half-built message in it.
    EXPECT_TRUE(reply.IsNull());
    // The source has no sender either, so this status shows that the message type is checked
    // before the document is.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, source.CreateReplyMessage(&reply, 4));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, source.CreateForwardMessage(nullptr));
    KVDocument closed;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, closed.CreateForwardMessage(&reply));
}

TEST_F(MailTest, ForwardCarriesTheHeaderBeforeTheRenderedDocument) {
    KVDocument source = Source(Standard());
    KVMailMessage forward;
    ASSERT_EQ(KVNOERROR, source.CreateForwardMessage(&forward));
    KVDocumentBody *body = forward.GetDocumentBody();
    EXPECT_EQ((std::vector<std::string>{"Memo"}), Entries(body, "Form"));
    EXPECT_EQ((std::vector<std::string>{"Hello"}), Entries(body, "Subject"));
    // A forward has no addressee yet; the caller names one when sending, for example through
    // SendTo.
    EXPECT_FALSE(body->HasItem("SendTo"));
    auto runs = TextRuns(Records(Named(ItemsOf(forward), "Body")));
    // Three runs make up the header line, and at least one more must follow from the document.
    ASSERT_GE(runs.size(), 4u);
    EXPECT_EQ("---------------------- ", runs[0].second);
    EXPECT_EQ(0x0A0B0001u, runs[0].first);
    // A result of 0 from find means that the run begins with this text. What follows "on " is left
    // open, and the whole run is printed if the test fails.
    EXPECT_EQ(0u, runs[1].second.find("Forwarded by Test User/Example on ")) << runs[1].second;
    EXPECT_EQ(0x090B0001u, runs[1].first);
    EXPECT_EQ(" ---------------------------", runs[2].second);
    EXPECT_EQ("Subject: Hello", runs[3].second);
}

// A document whose form places a subform is forwarded as the user sees it:
// the subform's text and fields at its place, none of its design records.
TEST_F(MailTest, AForwardRendersTheSubformsItsFormPlaces) {
    Db()->SetSignDesignNotes(0); // no ID file to sign with here
    KVDatabase db;
    db = Db();
    // The calls below work on the container body of a rich text, and this reaches it. The
    // static_cast checks nothing, so it relies on the base body being a KVRTContainerBody.
    const auto top = [](KVRichText &rt) {
        return static_cast<KVRTContainerBody *>(rt.GetRTContainer().GetRTBaseContainerBody());
    };
    KVSubform footer;
    ASSERT_EQ(KVNOERROR, db.CreateSubform(KVString("Footer"), &footer));
    KVRichText design;
    ASSERT_EQ(KVNOERROR, footer.GetSubformBody(&design));
    ASSERT_EQ(KVNOERROR, design.Append(KVString("Signed: "), 0));
    ASSERT_EQ(KVNOERROR,
              KVCreateFormField(top(design), KVString("Signer"), KVRTTYPE_TEXTFIELD, nullptr, nullptr));
    ASSERT_EQ(KVNOERROR, footer.Save());
    footer.Close();

    KVForm form;
    ASSERT_EQ(KVNOERROR, db.CreateForm(KVString("Letter"), &form));
    KVRichText layout;
    ASSERT_EQ(KVNOERROR, form.GetFormBody(&layout));
    ASSERT_EQ(KVNOERROR,
              KVCreateFormField(top(layout), KVString("Note"), KVRTTYPE_TEXTFIELD, nullptr, nullptr));
    // The form refers to the subform by name only, so the forward has to find "Footer" in the
    // database while rendering. The subform was saved and closed above for that reason.
    ASSERT_EQ(KVNOERROR,
              top(layout)->InsertObject(KVRTSubform(KVString("Footer")), 1, 0, 1, nullptr, nullptr));
    ASSERT_EQ(KVNOERROR, form.Save());
    form.Close();

    std::vector<RawItem> items = Standard();
    // Form names the layout to render with, and Signer supplies the value for the field that sits
    // inside the subform.
    items.push_back({"Form", DATATYPE_TEXT, "Letter"});
    items.push_back({"Signer", DATATYPE_TEXT, "Ann"});
    KVDocument source = Source(items);
    KVMailMessage forward;
    ASSERT_EQ(KVNOERROR, source.CreateForwardMessage(&forward));
    const std::vector<Record> records = Records(Named(ItemsOf(forward), "Body"));
    std::vector<std::string> texts;
    for (const auto &run : TextRuns(records))
        if (!run.second.empty())
            texts.push_back(run.second);
    // Three texts from the header line and three from the form: the Note field, the subform's
    // label and its Signer field. Subject and the other items are not placed on the form, so they
    // do not appear. Empty runs were left out above.
    ASSERT_EQ(6u, texts.size());
    EXPECT_EQ((std::vector<std::string>{"some text", "Signed: ", "Ann"}),
              std::vector<std::string>(texts.begin() + 3, texts.end()));
    for (const Record &record : records)
        EXPECT_NE(SIG_CD_HOTSPOTBEGIN, record.signature);
    // The message saves, and its Body reads back.
    ASSERT_EQ(KVNOERROR, forward.Save(0));
}

TEST_F(MailTest, APrivateDocumentIsForwardedWithoutBody) {
    std::vector<RawItem> items = Standard();
    items.push_back({"$KeepPrivate", DATATYPE_TEXT, "1"});
    KVDocument source = Source(items);
    KVMailMessage forward;
    // Forwarding still succeeds for a private document; the missing Body item is the only sign
    // that its content was held back.
    ASSERT_EQ(KVNOERROR, source.CreateForwardMessage(&forward));
    EXPECT_FALSE(forward.GetDocumentBody()->HasItem("Body"));
}

TEST_F(MailTest, InvitationHasNoticeFormAndNoHeader) {
    KVDocument source = Source(Standard());
    KVMailMessage invitation;
    ASSERT_EQ(KVNOERROR, source.CreateInvitationMessage(&invitation));
    KVDocumentBody *body = invitation.GetDocumentBody();
    EXPECT_EQ((std::vector<std::string>{"Notice"}), Entries(body, "Form"));
    EXPECT_FALSE(body->HasItem("SendTo"));
    auto runs = TextRuns(Records(Named(ItemsOf(invitation), "Body")));
    ASSERT_FALSE(runs.empty());
    // The source's first line is also the first run, where a forward has its three header runs.
    EXPECT_EQ("Subject: Hello", runs[0].second);
}

TEST_F(MailTest, SendingWithoutRecipientsStoresNothing) {
    KVDocument document = Source({{"Subject", DATATYPE_TEXT, "s"}});
    // The document names no recipient, so it is refused. The checks below show how far the call
    // got: a From has been put on the document, but no PostedDate, and nothing has reached the
    // mail box.
    EXPECT_EQ(KVERR_INVALID_MAIL_MESSAGE, document.Send(0));
    EXPECT_FALSE(document.HasItem("PostedDate"));
    EXPECT_TRUE(document.HasItem("From"));
    EXPECT_TRUE(MailBox().empty());
}

TEST_F(MailTest, SendToDepositsOneCompleteCopy) {
    KVDocument document = Source({{"Subject", DATATYPE_TEXT, "s"}, {"BlindCopyTo", DATATYPE_TEXT, "hidden"}});
    // The string is split at its comma into two recipients, and the blind copy recipient joins
    // them further down.
    ASSERT_EQ(KVNOERROR, document.SendTo(KVString("a,b"), 0));
    // Sending changes the document in memory as well, so a caller that wants to keep those items
    // has to save it.
    EXPECT_TRUE(document.IsModified());
    std::vector<std::vector<RawItem>> box = MailBox();
    ASSERT_EQ(1u, box.size());
    // Returns a pointer into box[0], valid as long as box is left unchanged, or null if no item
    // has the name.
    auto find = [&](const std::string &name) -> const RawItem * {
        for (const RawItem &item : box[0])
            if (item.name == name)
                return &item;
        return nullptr;
    };
    ASSERT_NE(nullptr, find("Recipients"));
    // One list holds everyone the message goes to, primary recipients first: a and b, then the
    // blind copy.
    EXPECT_EQ(TextList({"a", "b", "hidden"}), find("Recipients")->data);
    EXPECT_EQ(TextList({"a", "b"}), find("SendTo")->data);
    ASSERT_NE(nullptr, find("From"));
    EXPECT_NE(std::string::npos, find("From")->data.find("Test User"));
    EXPECT_NE(nullptr, find("PostedDate"));
}

TEST_F(MailTest, RecipientsBeginWithAnEmptyEntryWithoutPrimaryRecipients) {
    KVDocument document = Source({{"CopyTo", DATATYPE_TEXT_LIST, TextList({"c", "d"})}});
    ASSERT_EQ(KVNOERROR, document.Send(0));
    std::vector<std::vector<RawItem>> box = MailBox();
    ASSERT_EQ(1u, box.size());
    std::vector<RawItem> recipients = Named(box[0], "Recipients");
    ASSERT_EQ(1u, recipients.size());
    // With no SendTo, an empty entry stands in first place, so c and d follow from position 1.
    EXPECT_EQ(TextList({"", "c", "d"}), recipients[0].data);
}

TEST_F(MailTest, SendToRefusesEmptyRecipients) {
    KVDocument document = Source({{"Subject", DATATYPE_TEXT, "s"}});
    // Two refusals with different statuses: a null string here, a text object without a body in
    // the next line.
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, document.SendTo(KVString(), 0));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, document.SendTo(KVText(), 0));
    EXPECT_TRUE(MailBox().empty());
}

TEST_F(MailTest, SendingWithTheFormStoresItsItemsInTheCopy) {
    // The form is stored as a bare note with a title for the lookup and one item, $Fields, that
    // can be recognized in the sent copy.
    StoreNote(KVNOTECLASS_FORM, {{"$TITLE", DATATYPE_TEXT, "Letter"}, {"$Fields", DATATYPE_TEXT, "f"}});
    KVDocument document = Source({{"Form", DATATYPE_TEXT, "Letter"}, {"SendTo", DATATYPE_TEXT, "a"}});
    ASSERT_EQ(KVNOERROR, document.Send(1));
    std::vector<std::vector<RawItem>> box = MailBox();
    ASSERT_EQ(1u, box.size());
    std::vector<std::string> names;
    for (const RawItem &item : box[0])
        names.push_back(item.name);
    // The copy now carries the form's own items, so the Form item that named it is gone.
    EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "Form"));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "$Fields"));
}

TEST_F(MailTest, AFormThatCannotBeStoredLeavesTheMailBoxEmpty) {
    KVDocument document = Source({{"Form", DATATYPE_TEXT, "Nowhere"}, {"SendTo", DATATYPE_TEXT, "a"}});
    // The form lookup fails before the document is dated or deposited, so neither PostedDate nor a
    // note in the box is left behind.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_UNID_NOT_FOUND), document.Send(1));
    EXPECT_FALSE(document.HasItem("PostedDate"));
    EXPECT_TRUE(MailBox().empty());
}

TEST_F(MailTest, RecipientItemsOfAMailMessage) {
    KVDocument source = Source(Standard());
    KVMailMessage reply;
    ASSERT_EQ(KVNOERROR, source.CreateReplyMessage(&reply, 0));
    KVText list;
    // A plain reply copies nobody, unlike the reply to all above. The warning leaves the list
    // empty, not null, so it can still be counted.
    EXPECT_EQ(KVWARN_NOT_FOUND, reply.GetCC(&list));
    EXPECT_EQ(0u, list.GetCount());
    // Two commas in a row keep an empty entry between them, so "p,,q" gives three entries and not
    // two.
    ASSERT_EQ(KVNOERROR, reply.SetRecipients(KVString("p,,q")));
    ASSERT_EQ(KVNOERROR, reply.GetRecipients(&list));
    EXPECT_EQ((std::vector<std::string>{"p", "", "q"}), doctest::Entries(list));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, reply.GetBCC(nullptr));
    EXPECT_FALSE(reply.GetPreventCopying());
}

// The user's location document names local mail in a database of its own,
// while the ini file names a mail server that cannot be reached.
class LocalMailTest : public MailTest {
protected:
    std::string ExtraIni() const override {
        // Appended to the base lines, so the rest of the setup stays as it was. The value Home has
        // to match the Name item of the location document stored in SetUp.
        return MailTest::ExtraIni() + "MailServer=CN=Faraway/O=Elsewhere\nLocation=Home\n";
    }

    void SetUp() override {
        MailTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only. Without this check
        // the setup would go on with a fixture that is not ready.
        if (HasFatalFailure())
            return;
        kvtest::CreatePlatformDatabase("local.vdb");
        kvtest::CreatePlatformDatabase("names.vdb");
        KVDatabase names;
        ASSERT_EQ(KVNOERROR, Session().GetDatabase(KVString("names.vdb"), &names, KVString()));
        ASSERT_EQ(KVNOERROR, names.Open());
        const DBHANDLE book = names.GetDatabaseBody()->GetDbHandle();
        // The locations view: by owner, then location name.
        const NOTEID id = kvtest::StoreNote(book, NOTE_CLASS_VIEW,
                                            {viewtest::Text("$TITLE", "($Locations)"),
                                             viewtest::Text("$Flags", ""),
                                             {"$ViewFormat", 5, viewtest::ViewFormat().Bytes(), 0x0005}});
        KVViewFolder view(names.GetDatabaseBody(), id);
        ASSERT_EQ(KVNOERROR, view.Open(0));
        KVViewFolderBody *body = view.GetViewFolderBody();
        ASSERT_EQ(KVNOERROR, body->InsertColumns(0, 2));
        const char *columns[] = {"Owner", "Name"};
        for (uint32_t i = 0; i < 2; ++i) {
            ASSERT_EQ(KVNOERROR, body->GetColumnBody(i)->SetFieldName(KVString(columns[i])));
            ASSERT_EQ(KVNOERROR, body->GetColumnBody(i)->SetSortOption(KVVFSORTOPTION_ASCENDING));
        }
        ASSERT_EQ(KVNOERROR, view.Save());
        view.Close();
        // The document that the Home setting leads to. Its MailFile is the database in which the
        // test expects new messages, in place of anything on the server named in the ini file.
        kvtest::StoreNote(book, NOTE_CLASS_DOCUMENT,
                          {viewtest::Text("Owner", "*"), viewtest::Text("Name", "Home"),
                           viewtest::Text("MailType", "1"), viewtest::Text("MailFile", "local.vdb")});
        names.Close();
    }
};

TEST_F(LocalMailTest, RepliesForwardsAndSendsUseTheLocationsMail) {
    KVDocument source = Source(Standard());
    KVMailMessage reply, forward;
    ASSERT_EQ(KVNOERROR, source.CreateReplyMessage(&reply, 0));
    ASSERT_EQ(KVNOERROR, source.CreateForwardMessage(&forward));
    for (KVMailMessage *message : {&reply, &forward}) {
        EXPECT_EQ("local.vdb", Str(message->GetDatabaseBody()->GetFilename()));
        // An empty server name means this machine, so the MailServer setting was not followed.
        EXPECT_EQ("", Str(message->GetDatabaseBody()->GetServer()));
    }
    // Messages of the mail database go to the mail box of its server, a
    // plain document to the mail box of the user's mail server: here both
    // are this machine's.
    ASSERT_EQ(KVNOERROR, reply.Send(0));
    // A forward starts without SendTo, so the recipient is given here; the reply above already had
    // its address from the source.
    ASSERT_EQ(KVNOERROR, forward.SendTo(KVString("f"), 0));
    ASSERT_EQ(KVNOERROR, source.SendTo(KVString("p"), 0));
    // One entry for each SendTo item in the box. A single recipient is stored as plain text; a
    // text list would show up as "<list>" and fail the comparison.
    std::vector<std::string> sent;
    for (const std::vector<RawItem> &note : MailBox())
        for (const RawItem &item : Named(note, "SendTo"))
            sent.push_back(item.type == DATATYPE_TEXT ? item.data : "<list>");
    // Sorted so that the result does not depend on the order in which the search returns the
    // notes: "A/B @ D" is the reply, "f" the forward and "p" the plain document.
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ((std::vector<std::string>{"A/B @ D", "f", "p"}), sent);
}

} // namespace
} // namespace doctest
