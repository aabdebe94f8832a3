// The document record of "$Info" and the auto-launch record of
// "$AUTOLAUNCH": written with their lengths, read back with the names they
// carry, colours filled in, and damaged or over-long values refused.
#include <string>
#include <vector>

#include "../../notes/notes_fixture.h"
#include "folio/cdfont.h"
#include "kvapi/design/notebody/desnoteb.h"
#include "kvapi/design/forms/kvformb.h"

namespace notetest {
namespace {

// Tests write through the record functions or store raw bytes. They then compare either the stored
// bytes, which show the layout, or the record read back, which shows what the reader makes of
// them.
class DesignRecordsTest : public NotesTest {
protected:
    // The stored bytes of the note's item (after the type word).
    std::string Stored(KVNote &note, const char *name) {
        // The save has to come first, because the item is then looked up in the note read back by
        // its ID and not in the open one.
        Check(note.GetNoteBody()->Save(0), "Save");
        const auto items = ItemsNamed(ReadNote(note.GetNoteID()), name);
        // An item that does not exist answers the seven letters "missing", so a size check fails
        // on it before any byte is indexed.
        return items.empty() ? "missing" : items[0].data;
    }
    static CDDOCUMENT Defaults() {
        CDDOCUMENT record;
        KVDesignNoteBody::SetInfoItemDefaults(&record);
        return record;
    }
    // Copies the record as it lies in memory, so a test can store values that the write function
    // would correct or refuse.
    static std::string RecordBytes(const CDDOCUMENT &record) { return Bytes(&record, sizeof record); }
};

TEST_F(DesignRecordsTest, TheInheritFieldNameFollowsTheDocumentRecord) {
    KVNote note = NewNote(KVNOTETYPE_FORM);
    CDDOCUMENT record = Defaults();
    // Bit 0x0001 is the one that makes the reader return the name. The second bit is there to show
    // that the flags come back whole, as 0x0009.
    record.Flags2 = 0x0001 | 0x0008;
    ASSERT_EQ(KVNOERROR, KVWriteDocumentRecord(note.GetNoteBody(), record, KVString("Body")));
    const std::string stored = Stored(note, "$Info");
    // 24 bytes of fixed record and the 4 letters of "Body", with no terminating zero and no
    // padding.
    ASSERT_EQ(28u, stored.size());
    EXPECT_EQ(0x86, static_cast<uint8_t>(stored[0]));
    EXPECT_EQ(28, static_cast<uint8_t>(stored[1]));
    EXPECT_EQ("Body", stored.substr(24));

    CDDOCUMENT read;
    KVString name;
    ASSERT_EQ(KVNOERROR, KVReadDocumentRecord(note.GetNoteBody(), &read, &name));
    EXPECT_EQ("Body", Str(name));
    // The test never sets this length. The writer derives it from the name it is given.
    EXPECT_EQ(4, read.InheritFieldNameLength);
    EXPECT_EQ(0x0009, read.Flags2);
    EXPECT_EQ(0x0080, read.Flags1);

    // Without the inherit bit the name is written but not read.
    record.Flags2 = 0;
    ASSERT_EQ(KVNOERROR, KVWriteDocumentRecord(note.GetNoteBody(), record, KVString("Body")));
    EXPECT_EQ("Body", Stored(note, "$Info").substr(24));
    ASSERT_EQ(KVNOERROR, KVReadDocumentRecord(note.GetNoteBody(), &read, &name));
    // The variable still held "Body" from the first read, so an empty result shows that the reader
    // clears it.
    EXPECT_EQ("", Str(name));
}

// An index of its own wins, so 7 stays 7 beside an old colour of 3. With index 0 the old colour 3
// is mapped to an index, and with both zero nothing is filled in.
TEST_F(DesignRecordsTest, AMissingColourValueIsFilledInFromTheIndexes) {
    struct {
        WORD index, old;
        WORD wantIndex;
    } cases[] = {
        {5, 0, 5},
        {0, 3, MapV3ColorToExtColor(3)},
        {0, 0, 0},
        {7, 3, 7},
    };
    for (const auto &c : cases) {
        CDDOCUMENT record = Defaults();
        // Flags 0x0001 with zero components is the state the reader is expected to replace by a
        // palette colour.
        record.BackgroundColor = COLOR_VALUE{0x0001, 0, 0, 0, 0};
        record.BackgroundColorIndex = c.index;
        record.OldBackgroundColor = c.old;
        // Stored as raw bytes, so that what is filled in can come from the read alone.
        const NOTEID id = StoreNote(KVNOTECLASS_FORM, {{"$TITLE", DATATYPE_TEXT, "F"},
                                                       {"$Info", DATATYPE_COMPOSITE, RecordBytes(record)}});
        KVNote note = OpenNote(id);
        CDDOCUMENT read;
        KVString name;
        ASSERT_EQ(KVNOERROR, KVReadDocumentRecord(note.GetNoteBody(), &read, &name));
        EXPECT_EQ(c.wantIndex, read.BackgroundColorIndex);
        // With neither index nor old colour the expected value is 0 and not palette entry 0. The
        // old colour is tested too, so a mapped index of 0 would still be looked up.
        const DWORD rgb = c.wantIndex || c.old ? FolioColorPalette[c.wantIndex] : 0;
        EXPECT_EQ(rgb, DWORD(read.BackgroundColor.Component1) << 16 |
                           DWORD(read.BackgroundColor.Component2) << 8 | read.BackgroundColor.Component3)
            << c.index << "/" << c.old;
        // The flag is cleared once a colour was found, and stays 0x0001 in the 0/0 case.
        EXPECT_EQ(c.index || c.old ? 0 : 0x0001, read.BackgroundColor.Flags);
    }
}

TEST_F(DesignRecordsTest, ANameBeyondTheOneByteLengthIsRefused) {
    KVNote note = NewNote(KVNOTETYPE_FORM);
    // 24 + 231 = 255 is the largest length one byte can hold. One more letter makes 256.
    ASSERT_EQ(KVNOERROR,
              KVWriteDocumentRecord(note.GetNoteBody(), Defaults(), KVString(std::string(231, 'n').c_str())));
    EXPECT_EQ(KVERR_STRING_TOO_LONG,
              KVWriteDocumentRecord(note.GetNoteBody(), Defaults(), KVString(std::string(232, 'n').c_str())));
    // Still the first record of 255 bytes: the refused write did not touch it.
    EXPECT_EQ(255u, Stored(note, "$Info").size());
}

TEST_F(DesignRecordsTest, DamagedOrMissingRecordsAreRefused) {
    CDDOCUMENT lying = Defaults();
    lying.Flags2 = 0x0001;
    lying.InheritFieldNameLength = 200; // more than the record holds
    CDDOCUMENT shortRecord = Defaults();
    // Shorter than the 24 bytes of the fixed part.
    shortRecord.Length = 10;
    // A well-formed record of 8 bytes with another signature byte, 0x85 and not 0x86. The count is
    // passed because the literal contains zero bytes.
    const std::string foreign = Bytes("\x85\x08\0\0\0\0\0\0", 8) + std::string(24, '\0');
    struct {
        std::vector<RawItem> items;
        KVSTATUS status;
    } cases[] = {
        {{}, KVERR_NOT_FOUND},
        {{{"$Info", DATATYPE_COMPOSITE, RecordBytes(lying)}}, KVERR_INVALID_RICHTEXT},
        // Records the rich-text reader itself refuses.
        {{{"$Info", DATATYPE_COMPOSITE, RecordBytes(shortRecord)}}, KVERR_OBJECT_CORRUPTED},
        {{{"$Info", DATATYPE_COMPOSITE, RecordBytes(Defaults()).substr(0, 20)}}, KVERR_OBJECT_CORRUPTED},
        {{{"$Info", DATATYPE_COMPOSITE, foreign}}, KVERR_INVALID_RICHTEXT},
        {{{"$Info", DATATYPE_TEXT, "x"}}, KVERR_INVALID_RICHTEXT},
    };
    // The records are read from a plain note: a form with a damaged "$Info"
    // is refused when it opens, before its record could be read.
    for (auto &c : cases) {
        // Every case gets a title, so the first one is a note that has an item but no "$Info".
        c.items.push_back({"$TITLE", DATATYPE_TEXT, "F"});
        KVNote note = OpenNote(StoreNote(KVNOTECLASS_DOCUMENT, c.items));
        CDDOCUMENT read;
        KVString name;
        EXPECT_EQ(c.status, KVReadDocumentRecord(note.GetNoteBody(), &read, &name));
    }
}

TEST_F(DesignRecordsTest, TheAutoLaunchFieldNameIsReadOnlyForItsOption) {
    for (DWORD option : {2u, 4u}) {
        KVNote note = NewNote(KVNOTETYPE_FORM);
        CDAUTOLAUNCH record = {};
        record.ObjectType = 1;
        record.CreateObjectInFieldOption = option;
        ASSERT_EQ(KVNOERROR, KVWriteAutoLaunchRecord(note.GetNoteBody(), record, KVString("Obj")));
        const std::string stored = Stored(note, "$AUTOLAUNCH");
        // 50 bytes of fixed record and the 3 letters of "Obj". The length is a 16-bit word here,
        // low byte first: 0x35 is 53.
        ASSERT_EQ(53u, stored.size());
        EXPECT_EQ(std::string("\xBF\xFF\x35\0", 4), stored.substr(0, 4));
        EXPECT_EQ("Obj", stored.substr(50));
        CDAUTOLAUNCH read;
        KVString name;
        ASSERT_EQ(KVNOERROR, KVReadAutoLaunchRecord(note.GetNoteBody(), &read, &name));
        // The length comes back as 3 under both options. Option 2 holds back the name alone.
        EXPECT_EQ(3, read.FieldNameLength);
        EXPECT_EQ(1u, read.ObjectType);
        EXPECT_EQ(option == 4 ? "Obj" : "", Str(name));
    }
}

} // namespace
} // namespace notetest
