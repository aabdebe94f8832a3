// Attachments' objects under the database's list, through the library: a
// user who cannot read a document reaches none of its attachment's bytes,
// neither through an attachment made for the object's ID nor through a
// storage element of that ID; and a storage element given to two notes
// stays while the one not stored yet still holds it.
#include "attach_fixture.h"
#include "folio/acl.h"
#include "kvapi/notes/kvstoele.h"

namespace attachtest {
namespace {

const char kOwner[] = "CN=Test User/O=Example"; // the session's user
const char kEditor[] = "CN=Editor/O=Example";
const std::string kSecret = "for the owner's eyes";

class HiddenAttachmentTest : public AttachTest {
protected:
    void SetUp() override {
        AttachTest::SetUp();
        if (HasFatalFailure())
            return;
        // A document with an attached file whose readers item names its
        // owner alone, then a list that makes another user an editor.
        WriteFile(File("secret.txt"), kSecret);
        NOTEHANDLE note = 0;
        Check(VDBNoteCreate(DbHandle(), &note), "VDBNoteCreate");
        const std::string readers = TextList({kOwner});
        Check(VDBItemAppend(note, ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS, "DocReaders", 10,
                            DATATYPE_TEXT_LIST, readers.data(), static_cast<DWORD>(readers.size())),
              "VDBItemAppend");
        Check(VDBNoteAttachFile(note, "$FILE", 5, File("secret.txt").c_str(), "secret.txt", 0),
              "VDBNoteAttachFile");
        BLOCKID item{}, value{};
        DWORD length = 0;
        Check(VDBItemInfo(note, "$FILE", 5, &item, nullptr, &value, &length), "VDBItemInfo");
        FILEOBJECT record{};
        std::memcpy(&record, static_cast<const char *>(OSLockBlock(value)) + 2, sizeof record);
        OSUnlockBlock(value);
        object_ = record.Header.RRV;
        Check(VDBNoteUpdate(note, 0), "VDBNoteUpdate");
        Check(VDBNoteClose(note), "VDBNoteClose");

        DHANDLE acl = 0;
        Check(VDBDbCreateACLFromTemplate(0, 0, nullptr, ACCLEVEL_NOACCESS, &acl),
              "VDBDbCreateACLFromTemplate");
        Check(ACLAddEntry(acl, kOwner, ACCLEVEL_MANAGER, nullptr, 0), "ACLAddEntry");
        Check(ACLAddEntry(acl, kEditor, ACCLEVEL_EDITOR, nullptr, 0), "ACLAddEntry");
        Check(VDBDbStoreACL(DbHandle(), acl, 0, 0), "VDBDbStoreACL");
        OSMemFree(acl);
        ASSERT_EQ(KVNOERROR, Session().GetDatabase(kDbName, &editor_, KVString()));
        ASSERT_EQ(KVNOERROR, editor_.Open(0, KVString(kEditor)));
    }
    void TearDown() override {
        editor_ = static_cast<KVDatabaseBody *>(nullptr);
        AttachTest::TearDown();
    }

    KVDatabase editor_; // the database as the editor opened it
    DWORD object_ = 0;
};

TEST_F(HiddenAttachmentTest, AnAttachmentMadeForAHiddenObjectDetachesNothing) {
    KVSTATUS status = KVNOERROR;
    KVNote note;
    note = new KVNoteBody(editor_.GetDatabaseBody(), KVNOTETYPE_DOCUMENT, &status);
    ASSERT_EQ(KVNOERROR, status);
    KVAttachment made;
    ASSERT_EQ(KVNOERROR,
              note.GetNoteBody()->CreateAttachmentItem("secret.txt", object_, DWORD(kSecret.size()),
                                                       KVATTACHMENTTYPE_FILE, 0, 0, 0, &made));
    EXPECT_EQ(KVMakeKVSTATUS(ERR_OBJECT_NOT_FOUND), made.Detach(P("out.txt")));
    EXPECT_EQ(0u, Listing(DataDir().Path()).count("out.txt"));
    // Nor is it stored naming the object.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_NOACCESS), note.Save());

    // The owner, whom the readers item names, detaches it from its own.
    KVNote own = NewNote();
    ASSERT_EQ(KVNOERROR, own.GetNoteBody()->CreateAttachmentItem("secret.txt", object_, DWORD(kSecret.size()),
                                                                 KVATTACHMENTTYPE_FILE, 0, 0, 0, &made));
    ASSERT_EQ(KVNOERROR, made.Detach(P("out.txt")));
    EXPECT_EQ(kSecret, ReadFile(File("out.txt")));
}

TEST_F(HiddenAttachmentTest, AStorageElementOfAHiddenObjectReadsNothing) {
    char buffer[64] = {};
    KVStorageElement element = editor_.GetDatabaseBody()->GetStorageElement(object_);
    EXPECT_EQ(KVMakeKVSTATUS(ERR_OBJECT_NOT_FOUND), element.ReadData(0, DWORD(kSecret.size()), buffer));
    EXPECT_EQ(std::string(), std::string(buffer));
    EXPECT_EQ(KVMakeKVSTATUS(ERR_OBJECT_NOT_FOUND), kvtest::ThrownBy([&] { element.GetElementSize(); }));

    KVStorageElement own = Db()->GetStorageElement(object_);
    ASSERT_EQ(KVNOERROR, own.ReadData(0, DWORD(kSecret.size()), buffer));
    EXPECT_EQ(kSecret, std::string(buffer));
}

// A storage element given to two notes as an attachment: deleting it from
// the stored one keeps the object for the note not stored yet; deleting it
// from that one too, once stored, keeps it for the element still open, and
// the element's last handle going frees it.
TEST_F(AttachTest, AStorageElementStaysWhileAnotherNoteHoldsIt) {
    KVStorageElement element;
    ASSERT_EQ(KVNOERROR, Db()->CreateStorageElement(5, 0, 0, &element));
    ASSERT_EQ(KVNOERROR, element.WriteData(0, 5, "kept!"));
    KVNote first = NewNote(), second = NewNote();
    ASSERT_EQ(KVNOERROR, first.GetNoteBody()->CreateAttachment("a.bin", element, KVATTACHMENTTYPE_FILE, 0, 0,
                                                               0, nullptr));
    ASSERT_EQ(KVNOERROR, first.Save());
    ASSERT_EQ(KVNOERROR, second.GetNoteBody()->CreateAttachment("b.bin", element, KVATTACHMENTTYPE_FILE, 0, 0,
                                                                0, nullptr));
    ASSERT_EQ(KVNOERROR, first.DeleteAttachment("a.bin"));
    ASSERT_EQ(KVNOERROR, first.Save());
    char buffer[5] = {};
    ASSERT_EQ(KVNOERROR, element.ReadData(0, 5, buffer));
    EXPECT_EQ("kept!", std::string(buffer, 5));

    ASSERT_EQ(KVNOERROR, second.Save());
    ASSERT_EQ(KVNOERROR, second.DeleteAttachment("b.bin"));
    ASSERT_EQ(KVNOERROR, second.Save());
    const uint32_t id = element.GetStorageID();
    EXPECT_TRUE(HasObject(id));
    element = KVStorageElement();
    EXPECT_FALSE(HasObject(id));
}

} // namespace
} // namespace attachtest
