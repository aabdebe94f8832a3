// File attachments on a note: attaching disk files, the names they take,
// copies between notes and databases, items for database objects, finding,
// deleting and writing attachments back to disk.
#include <algorithm>

#include "attach_fixture.h"

namespace attachtest {
namespace {

TEST_F(AttachTest, ADiskFileIsAttachedAndWrittenBack) {
    const std::string bytes = std::string(70000, 'z') + "end";
    WriteFile(File("report.txt"), bytes);
    KVNote note = NewNote();
    KVAttachment made;
    ASSERT_EQ(KVNOERROR, note.CreateAttachment(P("report.txt"), &made));
    KVAttachment plain;
    ASSERT_EQ(KVNOERROR, note.CreateAttachment(P("report.txt"), "plain.txt", 0, &plain));
    EXPECT_EQ("report.txt", Str(made.GetAttachmentName()));
    EXPECT_EQ(File("report.txt"), Str(made.GetFilepath()));
    EXPECT_EQ(bytes.size(), made.GetFileSize());
    EXPECT_EQ(1, made.IsCompressed());
    EXPECT_EQ(0, made.IsInRichText());
    EXPECT_EQ(KVATTACHMENTTYPE_FILE, made.GetAttachmentType());
    EXPECT_TRUE(note.HasAttachments());
    EXPECT_TRUE(note.HasAttachment("some/dir/report.txt"));
    EXPECT_TRUE(note.IsModified());
    ASSERT_EQ(KVNOERROR, note.Save());
    const NOTEID id = note.GetNoteID();
    note.Close();

    KVNote stored = OpenNote(id);
    KVAttachment found;
    ASSERT_EQ(KVNOERROR, stored.GetAttachment("report.txt", &found));
    EXPECT_EQ("", Str(found.GetFilepath()));
    EXPECT_EQ(bytes.size(), found.GetFileSize());
    ASSERT_EQ(KVNOERROR, stored.Detach("report.txt", P("copy.txt")));
    EXPECT_TRUE(ReadFile(File("copy.txt")) == bytes);
    // The note's size counts the attachments' objects besides its items:
    // the whole file once, stored as it is, and its compressed form.
    EXPECT_GT(stored.GetSize(), bytes.size());
    EXPECT_LT(stored.GetSize(), bytes.size() + 2000);
}

TEST_F(AttachTest, NamesAreTheFileNamePart) {
    WriteFile(File("f.bin"), "x");
    struct Case {
        const char *name;
        KVSTATUS status;
        const char *stored;
    } cases[] = {
        {"", KVNOERROR, "f.bin"},
        {"a/b/c.txt", KVNOERROR, "c.txt"},
        {"C:\\dir\\d.doc", KVNOERROR, "d.doc"},
        {"drive:e", KVNOERROR, "e"},
        {"../../up.txt", KVNOERROR, "up.txt"},
        {"dir/", KVERR_INVALID_PARAMETER, nullptr},
        {"dir/.", KVERR_INVALID_PARAMETER, nullptr},
        {"..", KVERR_INVALID_PARAMETER, nullptr},
        {"line\nfeed", KVMakeKVSTATUS(ERR_ATTACH_BAD_NAME), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVNote note = NewNote();
        KVAttachment made;
        EXPECT_EQ(c.status, note.CreateAttachment(P("f.bin"), c.name, 0, &made));
        if (c.stored != nullptr)
            EXPECT_EQ(c.stored, Str(made.GetAttachmentName()));
        else
            EXPECT_FALSE(note.HasAttachments());
    }
    KVNote note = NewNote();
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, note.CreateAttachment("", nullptr));
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              note.CreateAttachment(KVString((File("f.bin") + "/").c_str()), nullptr));
    // The same file twice without a new name: refused, one attachment.
    ASSERT_EQ(KVNOERROR, note.CreateAttachment(P("f.bin"), nullptr));
    EXPECT_EQ(KVERR_ITEM_ALREADY_EXISTS, note.CreateAttachment(P("f.bin"), nullptr));
    KVAttachmentArray all;
    ASSERT_EQ(KVNOERROR, note.GetAttachments(&all));
    EXPECT_EQ(1u, all.GetCount());
    EXPECT_EQ(KVMakeKVSTATUS(ERR_ATTACH_SOURCE), note.CreateAttachment(P("missing"), nullptr));
    KVNote closed(Db(), StoreNote(NOTE_CLASS_DOCUMENT, {}));
    EXPECT_EQ(KVERR_NOTE_CLOSED, closed.CreateAttachment(P("f.bin"), nullptr));
}

// Names that come from outside, with directory parts, absolute paths or
// control characters, never decide where a file is written: extraction
// writes the caller's path and nothing else.
TEST_F(AttachTest, StoredNamesNeverBecomePaths) {
    const std::string hostile[] = {
        "../escape",  "../../escape2", "/tmp/absolute-escape", std::string("nul\0x", 5),
        "line\nfeed", "C:\\dir\\win"};
    std::vector<RawItem> items;
    for (const std::string &name : hostile) {
        FILEOBJECT record = {};
        record.Header.RRV = NewObject("payload");
        record.FileSize = 7;
        items.push_back({"$FILE", TYPE_OBJECT, FileData(record, name), 0x0005});
    }
    KVNote note = OpenNote(StoreNote(NOTE_CLASS_DOCUMENT, items));
    KVAttachmentArray all;
    ASSERT_EQ(KVNOERROR, note.GetAttachments(&all));
    ASSERT_EQ(std::size(hostile), all.GetCount());
    mkdir(File("out").c_str(), 0700);
    for (uint32_t i = 0; i < all.GetCount(); ++i) {
        KVAttachment a = all[i];
        // Text reads a NUL byte as a line feed; every other name comes back whole.
        std::string name = hostile[i];
        std::replace(name.begin(), name.end(), '\0', '\n');
        EXPECT_EQ(name, Str(a.GetAttachmentName()));
        const std::string target = File("out/file" + std::to_string(i));
        ASSERT_EQ(KVNOERROR, a.Detach(KVString(target.c_str())));
        EXPECT_EQ("payload", ReadFile(target));
    }
    std::set<std::string> expected;
    for (uint32_t i = 0; i < all.GetCount(); ++i)
        expected.insert("file" + std::to_string(i));
    EXPECT_EQ(expected, Listing(File("out")));
    // Nothing named after the hostile names beside the extraction folder or
    // above it (other tests share those folders, so only these names count).
    for (const std::string &dir : {File(""), DataDir().Path() + "/..", DataDir().Path() + "/../.."})
        for (const char *name : {"escape", "escape2", "absolute-escape"})
            EXPECT_FALSE(std::ifstream(dir + "/" + name).good()) << dir << name;
    EXPECT_FALSE(std::ifstream("/tmp/absolute-escape").good());
    // Looking one up by such a name reduces it to its file-name part.
    EXPECT_FALSE(note.HasAttachment("../escape"));
}

TEST_F(AttachTest, CopiesHaveTheirOwnObject) {
    // 65536 bytes: the copy moves them in two rounds.
    const std::string bytes = std::string(65535, 'a') + "b";
    WriteFile(File("big.bin"), bytes);
    KVNote source = NewNote();
    KVAttachment original;
    ASSERT_EQ(KVNOERROR, source.CreateAttachment(P("big.bin"), "big.bin", 0, &original));
    EXPECT_EQ(KVERR_ITEM_ALREADY_EXISTS, source.CreateAttachment(original, nullptr));
    KVAttachment renamed;
    ASSERT_EQ(KVNOERROR, source.CreateAttachment(original, KVString("dir/a much longer name.bin"), &renamed));
    EXPECT_EQ("a much longer name.bin", Str(renamed.GetAttachmentName()));
    const FILEOBJECT a = original.GetAttachmentBody()->GetFileObject();
    const FILEOBJECT b = renamed.GetAttachmentBody()->GetFileObject();
    EXPECT_NE(DWORD(a.Header.RRV), DWORD(b.Header.RRV));
    EXPECT_EQ(DWORD(a.FileSize), DWORD(b.FileSize));
    EXPECT_EQ(0, std::memcmp(&a.Created, &b.Created, sizeof a.Created));
    EXPECT_EQ(original.GetAttachmentBody()->GetValueSize() + 22 - 7,
              renamed.GetAttachmentBody()->GetValueSize());
    ASSERT_EQ(KVNOERROR, source.Detach("a much longer name.bin", P("out.bin")));
    EXPECT_TRUE(ReadFile(File("out.bin")) == bytes);

    // Into another database: the object is made there.
    kvtest::CreatePlatformDatabase("other.vdb");
    KVDatabase other;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase("other.vdb", &other, KVString()));
    ASSERT_EQ(KVNOERROR, other.Open());
    KVSTATUS status = KVNOERROR;
    KVNote target;
    target = new KVNoteBody(other.GetDatabaseBody(), KVNOTETYPE_DOCUMENT, &status);
    ASSERT_EQ(KVNOERROR, status);
    KVAttachment copied;
    ASSERT_EQ(KVNOERROR, target.CreateAttachment(original, &copied));
    ASSERT_EQ(KVNOERROR, target.Detach("big.bin", P("other.bin")));
    EXPECT_TRUE(ReadFile(File("other.bin")) == bytes);
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, target.CreateAttachment(KVAttachment(), nullptr));
}

// A copy keeps what followed the source's name and drops its signature.
TEST_F(AttachTest, ACopyKeepsTheTailAndDropsTheSignature) {
    FILEOBJECT record = {};
    record.Header.RRV = NewObject("0123456789");
    record.FileSize = 10;
    record.AttachmentType = 0x0900;
    record.FileFlags = FILEFLAG_READONLY;
    record.AttachmentFlags = ATTACHFLAG_SIGNED | ATTACHFLAG_RICHTEXT;
    KVNote note = OpenNote(
        StoreNote(NOTE_CLASS_DOCUMENT, {{"$FILE", TYPE_OBJECT, FileData(record, "s.bin", "TAIL"), 0x0005}}));
    KVAttachment source;
    ASSERT_EQ(KVNOERROR, note.GetAttachment("s.bin", &source));
    EXPECT_EQ(1, source.IsSigned());
    KVAttachment copy;
    ASSERT_EQ(KVNOERROR, note.CreateAttachment(source, KVString("t.bin"), &copy));
    EXPECT_EQ(0, copy.IsSigned());
    EXPECT_EQ(1, copy.IsInRichText());
    EXPECT_EQ(1, copy.IsFileReadOnly());
    EXPECT_EQ(KVATTACHMENTTYPE_JAVA, copy.GetAttachmentType());
    EXPECT_EQ(0x0004, copy.GetAttachmentBody()->GetVDBFlags());
    KVItemValueLock lock(copy.GetAttachmentBody());
    EXPECT_EQ("t.binTAIL", std::string(lock.Get() + 2 + sizeof(FILEOBJECT), 9));
}

// A copy that fails leaves no object behind and the caller's
// throw-all-errors setting as it was.
TEST_F(AttachTest, AFailedCopyUndoesItself) {
    WriteFile(File("c.bin"), "copy me");
    KVNote note = NewNote();
    KVAttachment source;
    ASSERT_EQ(KVNOERROR, note.CreateAttachment(P("c.bin"), "c.bin", 0, &source));
    // A name that makes the value too large fails once the new object is
    // filled: the object the copy made goes again.
    const DWORD probe = NewObject("p");
    const std::string huge(65500, 'n');
    EXPECT_EQ(KVERR_STRING_TOO_LONG, note.CreateAttachment(source, KVString(huge.c_str()), nullptr));
    EXPECT_FALSE(HasObject(probe + 1));
    EXPECT_EQ(0, KVGetThrowAllErrors());
    // A source whose object is gone: the platform's status, masked.
    Check(VDBDbFreeObject(DbHandle(), source.GetAttachmentBody()->GetFileObject().Header.RRV),
          "VDBDbFreeObject");
    EXPECT_EQ(KVMakeKVSTATUS(ERR_OBJECT_NOT_FOUND),
              note.CreateAttachment(source, KVString("d.bin"), nullptr));
    EXPECT_FALSE(note.HasAttachment("d.bin"));
    KVSetThrowAllErrorsGlobal(1);
    EXPECT_EQ(KVMakeKVSTATUS(ERR_OBJECT_NOT_FOUND),
              ThrownBy([&] { note.CreateAttachment(source, KVString("d.bin"), nullptr); }));
    KVSetThrowAllErrorsGlobal(0);
    EXPECT_EQ(0, KVGetThrowAllErrors());
}

TEST_F(AttachTest, ItemsForDatabaseObjects) {
    KVNote note = NewNote();
    KVAttachment sized;
    ASSERT_EQ(KVNOERROR, note.GetNoteBody()->CreateAttachment("x/data.bin", 1000, KVATTACHMENTTYPE_FILE,
                                                              &sized, "", 1, 1, 1, 0, 0));
    EXPECT_EQ("data.bin", Str(sized.GetAttachmentName()));
    EXPECT_EQ(1000u, sized.GetFileSize());
    EXPECT_EQ(1, sized.IsInRichText());
    EXPECT_EQ(1, sized.IsFileReadOnly());
    EXPECT_EQ(1, sized.IsFilePrivate());
    EXPECT_EQ(0, sized.IsCompressed());
    const FILEOBJECT record = sized.GetAttachmentBody()->GetFileObject();
    EXPECT_EQ(0, std::memcmp(&record.Created, &record.LastModified, sizeof record.Created));
    // "data.bin" is 8 bytes: 36 + 8 is even, no pad; a 7-byte name gets one.
    EXPECT_EQ(2u + 36 + 8, sized.GetAttachmentBody()->GetValueSize());
    KVAttachment odd;
    ASSERT_EQ(KVNOERROR, note.GetNoteBody()->CreateAttachmentItem("abc.bin", record.Header.RRV, 5,
                                                                  KVATTACHMENTTYPE_FILE, 0, 0, 0, &odd));
    EXPECT_EQ(2u + 36 + 8, odd.GetAttachmentBody()->GetValueSize());
    // The caller fills the object; the bytes come back through the item.
    char data[] = "hello";
    ASSERT_EQ(KVNOERROR, sized.GetAttachmentBody()->WriteData(10, 5, data));
    char back[6] = {};
    ASSERT_EQ(KVNOERROR, sized.GetAttachmentBody()->ReadData(10, 5, back));
    EXPECT_STREQ("hello", back);
    EXPECT_EQ(KVMakeKVSTATUS(ERR_OBJECT_RANGE), sized.GetAttachmentBody()->ReadData(998, 5, back));
    // These creations do not look for a name already in use.
    KVAttachment twin;
    EXPECT_EQ(KVNOERROR, note.GetNoteBody()->CreateAttachment("data.bin", 10, KVATTACHMENTTYPE_FILE, &twin,
                                                              "", 0, 0, 0, 0, 0));
    KVStorageElement element(Db(), record.Header.RRV);
    KVAttachment fromElement;
    ASSERT_EQ(KVNOERROR, note.GetNoteBody()->CreateAttachment("data.bin", element, KVATTACHMENTTYPE_FILE, 0,
                                                              0, 0, &fromElement));
    EXPECT_EQ(1000u, fromElement.GetFileSize());
    KVAttachmentArray all;
    ASSERT_EQ(KVNOERROR, note.GetAttachments(&all));
    EXPECT_EQ(4u, all.GetCount());
}

TEST_F(AttachTest, FindingAndDeleting) {
    WriteFile(File("a.txt"), "aaa");
    KVNote note = NewNote();
    KVAttachmentArray none;
    KVSetThrowAllErrorsGlobal(1);
    EXPECT_EQ(KVWARN_NOT_FOUND, note.GetAttachments(&none));
    EXPECT_EQ(KVERR_NOT_FOUND, ThrownBy([&] {
                  KVAttachment missing;
                  note.GetAttachment("nothing", &missing);
              }));
    KVSetThrowAllErrorsGlobal(0);
    EXPECT_EQ(0u, none.GetCount());
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, note.GetAttachment("a.txt", nullptr));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, ThrownBy([&] { note.HasAttachment(""); }));

    ASSERT_EQ(KVNOERROR, note.CreateAttachment(P("a.txt"), nullptr));
    ASSERT_EQ(KVNOERROR, note.Save());
    KVAttachment a;
    ASSERT_EQ(KVNOERROR, note.GetAttachment("a.txt", &a));
    const DWORD object = a.GetAttachmentBody()->GetFileObject().Header.RRV;
    KVAttachment empty;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, note.DeleteAttachment(&empty));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, note.DeleteAttachment(static_cast<KVAttachment *>(nullptr)));
    ASSERT_EQ(KVNOERROR, note.DeleteAttachment("a.txt"));
    EXPECT_FALSE(note.HasAttachments());
    EXPECT_TRUE(HasObject(object));
    ASSERT_EQ(KVNOERROR, note.Save());
    EXPECT_FALSE(HasObject(object));
    EXPECT_EQ(KVERR_NOT_FOUND, note.DeleteAttachment("a.txt"));
    // Deleting every item lets go of the attachments' objects too.
    ASSERT_EQ(KVNOERROR, note.CreateAttachment(P("a.txt"), &a));
    ASSERT_EQ(KVNOERROR, note.Save());
    const DWORD second = a.GetAttachmentBody()->GetFileObject().Header.RRV;
    ASSERT_EQ(KVNOERROR, note.DeleteAllItems());
    ASSERT_EQ(KVNOERROR, note.Save());
    EXPECT_FALSE(HasObject(second));
}

// The note handle forwards only to an open body of a note it names.
TEST_F(AttachTest, ForwardersNeedAnOpenNote) {
    KVNote null;
    KVNote closed(Db(), StoreNote(NOTE_CLASS_DOCUMENT, {}));
    KVAttachment a;
    KVAttachmentArray all;
    KVOLEObject o;
    struct Case {
        KVNote *note;
        KVSTATUS status;
    } cases[] = {{&null, KVERR_OBJECT_NOT_INITIALIZED}, {&closed, KVERR_NOTE_CLOSED}};
    for (const Case &c : cases) {
        KVNote &n = *c.note;
        EXPECT_EQ(c.status, n.CreateAttachment(P("x"), &a));
        EXPECT_EQ(c.status, n.CreateAttachment(a, KVString("y"), &a));
        EXPECT_EQ(c.status, n.GetAttachment("x", &a));
        EXPECT_EQ(c.status, n.GetAttachments(&all));
        EXPECT_EQ(c.status, n.DeleteAttachment("x"));
        EXPECT_EQ(c.status, n.Detach("x", P("x")));
        EXPECT_EQ(c.status, n.GetOLEObject("x", &o));
        EXPECT_EQ(c.status, n.DeleteOLEObject("x"));
        EXPECT_EQ(c.status, ThrownBy([&] { n.HasAttachments(); }));
        EXPECT_EQ(c.status, ThrownBy([&] { n.HasOLEObject("x"); }));
        EXPECT_EQ(c.status, ThrownBy([&] { n.GetSize(); }));
    }
}

// The body reads the stored record as it stands.
TEST_F(AttachTest, StoredRecordsAreReadAsTheyStand) {
    struct Case {
        WORD objectType, attachmentType, compression;
        std::string name;
        int compressed;
        KVATTACHMENTTYPE type;
    } cases[] = {
        {0x0000, 0x0000, 2, "", 0, KVATTACHMENTTYPE_FILE},
        {0xC000, 0x1900, 0x0011, "n", 1, KVATTACHMENTTYPE_JAVA},
        {0x4000, 0x0900, 1, "e", 1, KVATTACHMENTTYPE_JAVA},
    };
    std::vector<RawItem> items;
    for (const Case &c : cases) {
        FILEOBJECT record = {};
        record.Header.ObjectType = c.objectType;
        record.AttachmentType = c.attachmentType;
        record.Compression = c.compression;
        record.AttachmentFlags = ATTACHFLAG_RICHTEXT;
        items.push_back({"$FILE", TYPE_OBJECT, FileData(record, c.name), 0});
    }
    // An object item that holds no file object stays a plain item.
    FILEOBJECT other = {};
    other.Header.ObjectType = 0x0001;
    items.push_back({"$FILE", TYPE_OBJECT, FileData(other, "o"), 0});
    KVNote note = OpenNote(StoreNote(NOTE_CLASS_DOCUMENT, items));
    KVAttachmentArray all;
    ASSERT_EQ(KVNOERROR, note.GetAttachments(&all));
    ASSERT_EQ(std::size(cases), all.GetCount());
    for (uint32_t i = 0; i < all.GetCount(); ++i) {
        SCOPED_TRACE(i);
        KVAttachment a = all[i];
        EXPECT_EQ(cases[i].name, Str(a.GetAttachmentName()));
        EXPECT_EQ(cases[i].compressed, a.IsCompressed());
        EXPECT_EQ(cases[i].type, a.GetAttachmentType());
    }
    // The shown-in-rich-text flag is written into the value in place.
    KVAttachment first = all[0];
    const uint32_t size = first.GetAttachmentBody()->GetValueSize();
    ASSERT_EQ(KVNOERROR, first.GetAttachmentBody()->SetInRichText(0));
    EXPECT_EQ(0, first.IsInRichText());
    EXPECT_EQ(size, first.GetAttachmentBody()->GetValueSize());
    ASSERT_EQ(KVNOERROR, note.Save());
    const auto stored = ReadNote(note.GetNoteID());
    FILEOBJECT record;
    std::memcpy(&record, stored[0].data.data(), sizeof record);
    EXPECT_EQ(0, record.AttachmentFlags);
    // An encrypted object is not extracted without the note's key.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_ATTACH_NEED_KEY), KVAttachment(all[2]).Detach(P("e")));
}

// A "$FILE" whose name runs past its value leaves the rest of the note
// usable: the note opens, the other attachment is found and written out, the
// damaged one answers its status when its name is asked for, and its file
// can still be written out.
TEST_F(AttachTest, ADamagedNameSpoilsOnlyItsOwnAttachment) {
    FILEOBJECT good = {};
    good.Header.RRV = NewObject("good bytes");
    good.FileSize = 10;
    FILEOBJECT bad = good;
    bad.Header.RRV = NewObject("bad bytes");
    bad.FileSize = 9;
    std::string damaged = FileData(bad, "abc");
    FILEOBJECT claimed = bad;
    claimed.NameLength = 200;
    damaged.replace(0, sizeof claimed, Bytes(&claimed, sizeof claimed));
    KVNote note =
        OpenNote(StoreNote(NOTE_CLASS_DOCUMENT, {{"$FILE", TYPE_OBJECT, damaged, 0},
                                                 {"$FILE", TYPE_OBJECT, FileData(good, "good.txt"), 0},
                                                 {"Subject", TYPE_TEXT, "still here", 0}}));
    ASSERT_TRUE(note.IsOpen());
    EXPECT_TRUE(note.HasItem(KVString("Subject")));
    KVAttachment found;
    ASSERT_EQ(KVNOERROR, note.GetAttachment(KVString("good.txt"), &found));
    ASSERT_EQ(KVNOERROR, found.Detach(P("good.out")));
    EXPECT_EQ("good bytes", ReadFile(File("good.out")));

    KVAttachmentArray all;
    ASSERT_EQ(KVNOERROR, note.GetAttachments(&all));
    ASSERT_EQ(2u, all.GetCount());
    KVAttachment broken = all[0];
    try {
        broken.GetAttachmentName();
        ADD_FAILURE() << "a damaged name was answered";
    } catch (KVSTATUS thrown) {
        EXPECT_EQ(KVERR_OBJECT_CORRUPTED, thrown);
    }
    ASSERT_EQ(KVNOERROR, broken.Detach(P("bad.out")));
    EXPECT_EQ("bad bytes", ReadFile(File("bad.out")));
    // Copying it under its own name has no name to give the copy.
    KVNote other = OpenNote(StoreNote(NOTE_CLASS_DOCUMENT, {}));
    KVAttachment copy;
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, other.CreateAttachment(broken, &copy));
}

TEST_F(AttachTest, HandlesAcceptOnlyAttachmentBodies) {
    WriteFile(File("h.txt"), "h");
    KVNote note = NewNote();
    ASSERT_EQ(KVNOERROR, note.CreateAttachment(P("h.txt"), nullptr));
    KVItem item;
    ASSERT_EQ(KVNOERROR, note.GetItem("$FILE", &item));
    EXPECT_EQ(KVERR_ITEM_MISMATCH, ThrownBy([&] { KVText text(item); }));
    KVAttachment viaItem(item);
    EXPECT_EQ("h.txt", Str(viaItem.GetAttachmentName()));
    KVText subject;
    ASSERT_EQ(KVNOERROR, note.CreateItem("Subject", &subject, 0, KVITEMOPTION_ADD_SAME_NAME));
    KVItem textItem;
    ASSERT_EQ(KVNOERROR, note.GetItem("Subject", &textItem));
    EXPECT_EQ(KVERR_ITEM_MISMATCH, ThrownBy([&] { KVAttachment bad(textItem); }));
    EXPECT_EQ(KVERR_ITEM_MISMATCH, ThrownBy([&] { KVAttachment bad(subject); }));
    KVAttachment empty;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.GetFileSize(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.Detach(P("x")));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, viaItem.Detach(""));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, note.Detach("h.txt", ""));
    EXPECT_EQ(KVERR_NOT_FOUND, note.Detach("none.txt", P("none")));
    EXPECT_FALSE(std::ifstream(File("none")).good());
}

} // namespace
} // namespace attachtest
