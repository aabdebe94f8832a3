// The "Body" of a forward, a reply with history and an invitation renders a
// document whose rich text names faces and links by the document's own
// tables: once saved and read again, the message's runs name the same
// faces and its links the same notes, through the message's own tables.
#include <map>
#include <string>
#include <vector>

#include "../../richtext/format/fonts/face_records.h"
#include "../mail_fixture.h"
#include "folio/cdrec.h"
#include "kvapi/mail/kvmailmsg.h"
#include "kvapi/richtext/item/kvrt.h"

namespace doctest {
namespace {

std::string Word(uint16_t w) {
    return std::string(reinterpret_cast<const char *>(&w), 2);
}
std::string Padded(std::string record) {
    if (record.size() % 2)
        record += '\0';
    return record;
}
std::string TextRun(uint32_t fontID, const std::string &text) {
    return Padded(Word(0xFF85) + Word(static_cast<uint16_t>(8 + text.size())) +
                  std::string(reinterpret_cast<const char *>(&fontID), 4) + text);
}
std::string Bracket(uint8_t signature) {
    return std::string(1, static_cast<char>(signature)) + std::string(1, 6) + Word(0) + Word(0xFF91);
}
// A document link: an in-item link record between begin and end records.
std::string DocLink(uint16_t id) {
    std::string text("see\0\0\0", 6);
    return Bracket(0xDD) + Word(0xFF91) + Word(static_cast<uint16_t>(6 + text.size())) + Word(id) + text +
           Bracket(0xDE);
}
std::string Links(const std::vector<char> &marks) {
    std::string value = Word(static_cast<uint16_t>(marks.size()));
    for (char m : marks)
        value += std::string(40, m);
    return value;
}

// What a stored message's Body says: the face name of each run by its text,
// and the note link (its mark byte) each link record names.
struct Rendered {
    std::map<std::string, std::string> faces;
    std::vector<char> links;
};

using facetest::FaceNames;
using facetest::FontsValue;

class MailRebaseTest : public MailDatabaseTest {
protected:
    // The source document's Body: runs in table faces 7 and 5, a standard
    // face, and a link to entry 1 of its links table.
    static std::string SourceBody() {
        const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
        return std::string(empty.begin(), empty.end()) + TextRun(0x0A000007, "in times") +
               TextRun(0x0A000005, "in arial") + TextRun(0x0A000001, "in sans") + DocLink(1);
    }

    // Saves the message and reads its Body back from the mail database.
    static Rendered Stored(KVMailMessage &message) {
        if (message.Save(0) != KVNOERROR)
            throw std::runtime_error("saving the message failed");
        NOTEID id = message.GetNoteID();
        message.Close();
        DBHANDLE db = 0;
        Check(VDBDbOpen("mymail.vdb", &db), "open the mail database");
        std::vector<RawItem> items = kvtest::ReadNote(db, id);
        VDBDbClose(db);
        std::string body, fonts, links;
        for (const RawItem &item : items) {
            if (item.name == "Body")
                body += item.data;
            else if (item.name == "$Fonts")
                fonts = item.data;
            else if (item.name == "$Links")
                links = item.data;
        }
        std::map<int, std::string> names = FaceNames(fonts);
        Rendered rendered;
        for (size_t offset = 0; offset + 4 <= body.size();) {
            uint8_t low = static_cast<uint8_t>(body[offset]), high = static_cast<uint8_t>(body[offset + 1]);
            size_t length = high == 0xFF
                                ? static_cast<uint8_t>(body[offset + 2]) |
                                      static_cast<size_t>(static_cast<uint8_t>(body[offset + 3])) << 8
                                : high;
            if (high == 0 || length < 2 || offset + length > body.size())
                throw std::runtime_error("malformed record");
            const uint16_t signature = high == 0xFF ? 0xFF00 | low : low;
            if (signature == 0xFF85 && length > 8)
                rendered.faces[body.substr(offset + 8, length - 8)] =
                    static_cast<uint8_t>(body[offset + 4]) < 5
                        ? "standard"
                        : names[static_cast<uint8_t>(body[offset + 4])];
            if (signature == 0xFF91) {
                uint16_t id = 0;
                memcpy(&id, body.data() + offset + 4, 2);
                rendered.links.push_back(4 + 40u * id < links.size() ? links[4 + 40u * id] : '?');
            }
            offset += length + (length % 2);
        }
        return rendered;
    }
};

TEST_F(MailRebaseTest, RenderedBodiesKeepTheirFacesAndLinks) {
    NOTEID sourceID =
        StoreNote(KVNOTECLASS_DOCUMENT, {{"From", DATATYPE_TEXT, "A/B"},
                                         {"Body", TYPE_COMPOSITE, SourceBody()},
                                         {"$Fonts", TYPE_COMPOSITE, FontsValue({{5, "Arial"}, {7, "Times"}})},
                                         {"$Links", DATATYPE_NOTELINK_LIST, Links({'a', 'b'})}});
    for (int kind = 0; kind < 3; ++kind) {
        KVDocument source = OpenDocument(sourceID);
        KVMailMessage message;
        KVSTATUS status = kind == 0   ? source.CreateForwardMessage(&message)
                          : kind == 1 ? source.CreateReplyMessage(&message, 1)
                                      : source.CreateInvitationMessage(&message);
        ASSERT_EQ(KVNOERROR, status) << kind;
        Rendered rendered = Stored(message);
        EXPECT_EQ("Times", rendered.faces["in times"]) << kind;
        EXPECT_EQ("Arial", rendered.faces["in arial"]) << kind;
        EXPECT_EQ("standard", rendered.faces["in sans"]) << kind;
        EXPECT_EQ(std::vector<char>{'b'}, rendered.links) << kind;
    }
}

TEST_F(MailRebaseTest, ADocumentWithoutFontsUsesItsFormsTable) {
    StoreNote(KVNOTECLASS_FORM, {{"$TITLE", DATATYPE_TEXT, "Letter|memoletter"},
                                 {"$Fonts", TYPE_COMPOSITE, FontsValue({{5, "Arial"}, {7, "Times"}})}});
    NOTEID sourceID =
        StoreNote(KVNOTECLASS_DOCUMENT, {{"Form", DATATYPE_TEXT, "memoletter"},
                                         {"Body", TYPE_COMPOSITE, SourceBody()},
                                         {"$Links", DATATYPE_NOTELINK_LIST, Links({'a', 'b'})}});
    KVDocument source = OpenDocument(sourceID);
    KVMailMessage forward;
    ASSERT_EQ(KVNOERROR, source.CreateForwardMessage(&forward));
    Rendered rendered = Stored(forward);
    EXPECT_EQ("Times", rendered.faces["in times"]);
    EXPECT_EQ("Arial", rendered.faces["in arial"]);

    // A form the database lacks gives no table, and no failure.
    NOTEID orphanID = StoreNote(KVNOTECLASS_DOCUMENT,
                                {{"Form", DATATYPE_TEXT, "Nowhere"}, {"Body", TYPE_COMPOSITE, SourceBody()}});
    KVDocument orphan = OpenDocument(orphanID);
    KVMailMessage second;
    ASSERT_EQ(KVNOERROR, orphan.CreateForwardMessage(&second));
    EXPECT_FALSE(second.GetDocumentBody()->HasItem("$Fonts"));
}

} // namespace
} // namespace doctest
