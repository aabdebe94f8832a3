// Saving rich text whose segments become item values as the write goes
// on: the stored bytes are those the tree writes, a picture comes back
// byte for byte across many values, a write that fails half way leaves the
// note as it was (and no value written ahead behind), and the values of a
// saved item are read from the note when somebody reads them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../notes/notes_fixture.h"
#include "../objects/graphics/picrecords.h"
#include "core/memory.h"
#include "folio/cdole.h"
#include "folio/cdrec.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "kvapi/design/resources/kvimage.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvfile.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {

using notetest::NotesTest;

std::string Picture(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char &c : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

int64_t DiskBytes(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : 0;
}

// A record that refuses to be written: the tree's write fails where it
// stands.
class RefusingRecord : public KVRTObjectBody {
public:
    RefusingRecord() : KVRTObjectBody(0x81) {}
    KVSTATUS Update(KVRTOutputStream &) override { return KVERR_OBJECT_CORRUPTED; }
    KVRTObjectBody *Clone() const override { return new RefusingRecord(); }
};

class SaveStreamTest : public NotesTest {
protected:
    // A graphic showing the bytes as a JPEG picture, its segments in a
    // record file from the size given.
    static KVGraphic GraphicOf(const std::string &bytes, uint64_t recordFileFrom = KVRT_RECORD_FILE_FROM) {
        CDGRAPHIC record;
        KVImageResourceBody::SetGraphicRecordDefaults(&record);
        KVGraphic graphic(new KVGraphicBody(record));
        size_t at = 0;
        EXPECT_EQ(KVNOERROR, graphic.GetGraphicBody()->SetImageFrom(
                                 bytes.size(), KVGRAPHICTYPE_JPEG,
                                 [&](char *buffer, uint32_t count) {
                                     bytes.copy(buffer, count, at);
                                     at += count;
                                     return KVNOERROR;
                                 },
                                 recordFileFrom));
        return graphic;
    }
    // A new note whose "Body" shows the bytes as a picture, the rich text
    // saved (the note not yet stored).
    KVNote NoteWithPicture(const std::string &bytes) {
        KVNote note = NewNote();
        KVRichText rt;
        EXPECT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
        EXPECT_EQ(KVNOERROR, rt.GetRTContainer().Append(GraphicOf(bytes), nullptr));
        EXPECT_EQ(KVNOERROR, rt.Save());
        return note;
    }
    // The values of the note's items of the name, in order (type word
    // included).
    static std::vector<std::string> NoteValues(NOTEHANDLE note, const char *name = "Body") {
        std::vector<std::string> values;
        BLOCKID item = {}, value = {};
        WORD type = 0;
        DWORD length = 0;
        const WORD nameLength = static_cast<WORD>(std::strlen(name));
        STATUS error = VDBItemInfo(note, name, nameLength, &item, &type, &value, &length);
        while (error == NOERROR) {
            const char *p = static_cast<const char *>(OSLockBlock(value));
            values.emplace_back(p, length);
            OSUnlockBlock(value);
            error = VDBItemInfoNext(note, item, name, nameLength, &item, &type, &value, &length);
        }
        return values;
    }
    // The segments a scratch write of the rich text gives.
    static std::vector<std::string> Written(KVRichTextBody *body) {
        KVRTOutputStream *out = nullptr;
        EXPECT_EQ(KVNOERROR, body->Update(&out));
        std::unique_ptr<KVRTOutputStream> owned(out);
        std::vector<std::string> segments;
        for (uint32_t i = 0; out != nullptr && i < out->GetSegmentCount(); ++i) {
            const char *p = static_cast<const char *>(OSLockObject(out->GetSegment(i)));
            segments.emplace_back(p, out->GetSegmentUsed(i));
            OSUnlockObject(out->GetSegment(i));
        }
        return segments;
    }
    // The picture the first graphic of the rich text shows, as written out
    // to a file.
    std::string Extracted(KVRichText &rt) { return Extracted(FirstGraphic(rt).GetRTObjectBody()); }
    // The note's Body.
    static KVRichText BodyOf(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    // The first graphic of the rich text, read into a tree.
    static KVRTObject FirstGraphic(KVRichText &rt) {
        KVRTObject found;
        EXPECT_EQ(KVNOERROR, rt.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_GRAPHIC, found));
        return found;
    }
    std::string Extracted(const KVRTObjectBody *graphic) {
        const std::string path = DataDir().File("extracted.JPG");
        {
            KVFile out{KVString(path.c_str())};
            EXPECT_EQ(KVNOERROR, out.Open(KVFILEOPENMODE_CREATE_BINARY));
            EXPECT_EQ(KVNOERROR, KVWriteImageSegments(graphic, &out));
            EXPECT_EQ(KVNOERROR, out.Close());
        }
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove(path.c_str());
        return bytes;
    }
    // A stored document whose Body holds the values (type word first), as
    // another program would write them.
    NOTEID StoredValues(const std::vector<std::string> &values) {
        KVNote note = NewNote();
        const NOTEHANDLE handle = note.GetNoteBody()->GetNoteHandle();
        for (const std::string &value : values)
            EXPECT_EQ(NOERROR, VDBItemAppend(handle, 0, "Body", 4, DATATYPE_COMPOSITE, value.data(),
                                             static_cast<DWORD>(value.size())));
        EXPECT_EQ(KVNOERROR, note.Save());
        return note.GetNoteID();
    }
    // The records of the values (each after its type word), a value of odd
    // length given the pad byte its last record lacks.
    static std::string Records(const std::vector<std::string> &values) {
        std::string joined;
        for (const std::string &value : values) {
            joined += value.substr(2);
            if (joined.size() % 2 != 0)
                joined += '\0';
        }
        return joined;
    }
    std::string ObjectFile() const { return DataDir().File(std::string(kDbName) + "-objects"); }
    // A stored document whose Body holds the text.
    NOTEID StoredText(const char *text) {
        KVNote note = NewNote();
        KVRichText rt;
        EXPECT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
        EXPECT_EQ(KVNOERROR, rt.Append(KVString(text), 0));
        EXPECT_EQ(KVNOERROR, rt.Save());
        EXPECT_EQ(KVNOERROR, note.Save());
        return note.GetNoteID();
    }
};

// Pictures of no byte, one byte, sizes about a segment record and an item
// value, and one of many values: the note holds exactly the segments the
// tree writes, and the picture reads back whole from the reopened note.
TEST_F(SaveStreamTest, APictureIsStoredAsTheTreeWritesItAndReadsBackWhole) {
    const size_t record = CDIMAGESEGMENT_MAX, value = CD_MAX_SEGMENT_SIZE;
    const size_t sizes[] = {0,          1,          record - 1, record,       record + 1, value - 100,
                            value + 50, 4 * record, 2 * value,  9 * value + 7, 300000};
    uint32_t seed = 1;
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string bytes = Picture(size, seed++);
        NOTEID id = 0;
        std::vector<std::string> expected;
        {
            KVNote note = NewNote();
            KVRichText rt;
            ASSERT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
            ASSERT_EQ(KVNOERROR, rt.Append(KVString("before"), 0));
            ASSERT_EQ(KVNOERROR, rt.GetRTContainer().Append(GraphicOf(bytes), nullptr));
            ASSERT_EQ(KVNOERROR, rt.Append(KVString("after"), 0));
            expected = Written(rt.GetRichTextBody());
            ASSERT_EQ(KVNOERROR, rt.Save());
            EXPECT_EQ(expected, NoteValues(note.GetNoteBody()->GetNoteHandle()));
            // The body answers the values it no longer holds from the note.
            KVRichTextBody *body = rt.GetRichTextBody();
            ASSERT_EQ(expected.size() - 1, body->GetBlockIDCount());
            for (uint32_t i = 0; i < body->GetBlockIDCount(); ++i) {
                BLOCKID at = {};
                uint32_t length = 0;
                body->GetBlockID(i, nullptr, &at, &length);
                ASSERT_NE(0u, at.pool);
                const char *p = static_cast<const char *>(OSLockBlock(at));
                EXPECT_EQ(expected[i + 1], std::string(p, length)) << "value " << i + 1;
                OSUnlockBlock(at);
            }
            ASSERT_EQ(KVNOERROR, note.Save());
            id = note.GetNoteID();
        }
        KVNote again = OpenNote(id);
        EXPECT_EQ(expected, NoteValues(again.GetNoteBody()->GetNoteHandle()));
        KVItem item;
        ASSERT_EQ(KVNOERROR, again.GetItem(KVString("Body"), &item));
        KVRichText rt(item);
        EXPECT_TRUE(Extracted(rt) == bytes);
        EXPECT_EQ(expected, Written(rt.GetRichTextBody()));
    }
}

// A saved rich text of many values is read, copied and saved again through
// the values the note gives back: nothing of it is lost.
TEST_F(SaveStreamTest, ASavedItemReadsCopiesAndSavesAgainFromTheNote) {
    const std::string bytes = Picture(5 * CD_MAX_SEGMENT_SIZE, 7);
    KVNote note = NewNote();
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer().Append(GraphicOf(bytes), nullptr));
    ASSERT_EQ(KVNOERROR, rt.Save());
    const std::vector<std::string> saved = NoteValues(note.GetNoteBody()->GetNoteHandle());
    ASSERT_GT(saved.size(), 4u);
    // A copy under another name carries every value.
    KVItem copy;
    ASSERT_EQ(KVNOERROR, note.CreateItem(KVString("Copy"), rt, 0, KVITEMOPTION_REFUSE_SAME_NAME, &copy));
    EXPECT_EQ(saved, NoteValues(note.GetNoteBody()->GetNoteHandle(), "Copy"));
    // Saved under a name that has items: they are replaced by the values.
    ASSERT_EQ(KVNOERROR, rt.GetRichTextBody()->Save("Copy"));
    EXPECT_EQ(saved, NoteValues(note.GetNoteBody()->GetNoteHandle(), "Copy"));
    EXPECT_TRUE(NoteValues(note.GetNoteBody()->GetNoteHandle(), "Body").empty());
    // Built again from the note's values, the same picture.
    KVItem reread;
    ASSERT_EQ(KVNOERROR, note.GetItem(KVString("Copy"), &reread));
    KVRichText again(reread);
    EXPECT_TRUE(Extracted(again) == bytes);
}

// A write that fails after several values went to the note: the note holds
// the old segments alone, and the values written ahead for the failed save
// are given back to the disk.
TEST_F(SaveStreamTest, AWriteThatFailsHalfWayLeavesTheNoteAsItWas) {
    const NOTEID id = StoredText("the old text");
    KVNote note = OpenNote(id);
    const std::vector<std::string> old = NoteValues(note.GetNoteBody()->GetNoteHandle());
    const int64_t before = DiskBytes(ObjectFile());
    KVItem item;
    ASSERT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
    KVRichText rt(item);
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer().Append(GraphicOf(Picture(6 * CD_MAX_SEGMENT_SIZE, 3)), nullptr));
    const std::vector<std::string> intended = Written(rt.GetRichTextBody());
    ASSERT_GT(intended.size(), 5u);
    KVRTObject refusing;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer().Append(KVRTObject(new RefusingRecord()), &refusing));
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, rt.Save());
    EXPECT_EQ(old, NoteValues(note.GetNoteBody()->GetNoteHandle()));
    EXPECT_LE(DiskBytes(ObjectFile()), before);
    EXPECT_TRUE(rt.IsDirty());
    // Mended, the rich text saves whole and the note stores it.
    ASSERT_EQ(KVNOERROR, rt.Delete(&refusing));
    ASSERT_EQ(KVNOERROR, rt.Save());
    EXPECT_EQ(intended, NoteValues(note.GetNoteBody()->GetNoteHandle()));
    ASSERT_EQ(KVNOERROR, note.Save());
    EXPECT_EQ(intended, NoteValues(OpenNote(id).GetNoteBody()->GetNoteHandle()));
}

// The graphic a program holds after the save still answers its picture.
TEST_F(SaveStreamTest, AGraphicUsedAfterItsSaveStillAnswersItsSegments) {
    const std::string bytes = Picture(3 * CD_MAX_SEGMENT_SIZE + 11, 5);
    KVNote note = NewNote();
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
    KVGraphic graphic = GraphicOf(bytes);
    KVRTObject inserted;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer().Append(graphic, &inserted));
    ASSERT_EQ(KVNOERROR, rt.Save());
    EXPECT_TRUE(Extracted(graphic.GetRTObjectBody()) == bytes);
    EXPECT_TRUE(Extracted(inserted.GetRTObjectBody()) == bytes);
    // Saved again unchanged in between, the same.
    ASSERT_EQ(KVNOERROR, rt.GetRichTextBody()->Save("Body"));
    EXPECT_TRUE(Extracted(inserted.GetRTObjectBody()) == bytes);
}

// Writing a picture out to a file that takes no bytes answers the failed
// write: at the write when the picture fills more than one piece of the
// writing, at the close at the latest when it fits one.
TEST_F(SaveStreamTest, APictureWrittenWhereNothingFitsAnswersTheFailure) {
    for (const size_t size : {size_t(3000), size_t(700000)}) {
        SCOPED_TRACE(size);
        KVGraphic graphic = GraphicOf(Picture(size, 41));
        KVFile out{KVString("/dev/full")};
        ASSERT_EQ(KVNOERROR, out.Open(KVFILEOPENMODE_CREATE_BINARY));
        const KVSTATUS written = KVWriteImageSegments(graphic.GetRTObjectBody(), &out);
        const KVSTATUS closed = out.Close();
        if (size > 256 * 1024) {
            EXPECT_EQ(KVERR_FILE_WRITE, written);
        }
        EXPECT_TRUE(written == KVERR_FILE_WRITE || closed == KVERR_FILE_CLOSE);
    }
}

// A picture whose stored bytes were damaged answers a status when it is
// read, and nothing crashes.
TEST_F(SaveStreamTest, APictureWhoseStoredBytesWereDamagedAnswersAStatus) {
    const std::string bytes = Picture(4 * CD_MAX_SEGMENT_SIZE, 9);
    NOTEID id = 0;
    {
        KVNote note = NoteWithPicture(bytes);
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(KVNOERROR, note.Save());
        id = note.GetNoteID();
    }
    db_ = KVDatabase();
    {
        std::fstream objects(ObjectFile(), std::ios::in | std::ios::out | std::ios::binary);
        objects.seekp(2 * CD_MAX_SEGMENT_SIZE + 100);
        objects.put('\x5A').put('\xA5');
    }
    ASSERT_EQ(KVNOERROR, Session().GetDatabase(kDbName, &db_, KVString()));
    ASSERT_EQ(KVNOERROR, db_.Open());
    KVNote note(Db(), id);
    KVSTATUS status = note.Open(0);
    if (status == KVNOERROR) {
        KVItem item;
        status = note.GetItem(KVString("Body"), &item);
        if (status == KVNOERROR) {
            KVRichText rt(item);
            status = rt.GetRichTextBody()->Initialize();
        }
    }
    EXPECT_NE(KVNOERROR, status);
}

// Storing or opening a document holds none of its rich text's further
// values: the note leaves them unread and the library asks only for the
// first, until the rich text is read.
TEST_F(SaveStreamTest, StoringOrOpeningANoteLeavesTheFurtherValuesOfItsRichTextUnread) {
    const std::string bytes = Picture(12 * CD_MAX_SEGMENT_SIZE, 11);
    NOTEID id = 0;
    size_t values = 0;
    {
        KVNote note = NoteWithPicture(bytes);
        ASSERT_FALSE(HasFailure());
        // Storing the note and taking up what it stored reads none back.
        const size_t saved = folio::MemBlockCount();
        ASSERT_EQ(KVNOERROR, note.Save());
        EXPECT_LT(folio::MemBlockCount(), saved + 6);
        id = note.GetNoteID();
        values = NoteValues(note.GetNoteBody()->GetNoteHandle()).size();
    }
    ASSERT_GE(values, 12u);
    const size_t before = folio::MemBlockCount();
    KVNote again = OpenNote(id);
    // A record block for each item, value blocks for the first value and the
    // note's few small items: far fewer than the values.
    const size_t opened = folio::MemBlockCount() - before;
    EXPECT_LT(opened, values + values / 2) << "blocks after the open: " << opened;
    KVItem item;
    ASSERT_EQ(KVNOERROR, again.GetItem(KVString("Body"), &item));
    KVRichText rt(item);
    EXPECT_TRUE(Extracted(rt) == bytes);
}

} // namespace

namespace {

// The image segments of a graphic, and how many of them keep their record
// in a record file.
struct Segments {
    uint32_t count = 0;
    uint32_t inFile = 0;
};
Segments SegmentsOf(const KVRTObjectBody *graphic) {
    Segments found;
    const auto *container = static_cast<const KVRTBaseContainerBody *>(graphic);
    for (uint32_t i = 0; i < container->GetChildCount(); ++i)
        if (container->GetChild(i)->GetCDSignature() == SIG_CD_IMAGESEGMENT) {
            ++found.count;
            found.inFile += container->GetChild(i)->IsRecordInFile() ? 1 : 0;
        }
    return found;
}

// A large picture is never whole in memory on its way through the library:
// imported, appended, saved, stored, reopened and read into a tree, its
// segments keep their records in a record file, and the picture written
// out is the one imported. A small one stays in memory, and so does a
// large one imported with a higher limit: the values stored are the same,
// byte for byte, whichever way its segments waited for the save.
TEST_F(SaveStreamTest, ALargePictureKeepsItsSegmentsInARecordFileFromImportToExport) {
    const size_t large = KVRT_RECORD_FILE_FROM + 3 * CD_MAX_SEGMENT_SIZE + 7;
    const struct {
        size_t size;
        uint64_t recordFileFrom; // the import's limit
        bool importedInFile, readInFile;
    } cases[] = {
        {KVRT_RECORD_FILE_FROM / 2, KVRT_RECORD_FILE_FROM, false, false},
        {large, KVRT_RECORD_FILE_FROM, true, true},
        {large, large, true, true},      // at the limit
        {large, large + 1, false, true}, // one byte below it: held in memory until the save
    };
    std::vector<std::string> largeValues; // the values the large picture's first case stored
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, a record file from " << c.recordFileFrom);
        const std::string bytes = Picture(c.size, 17);
        const uint32_t segments = static_cast<uint32_t>((c.size + CDIMAGESEGMENT_MAX - 1) / CDIMAGESEGMENT_MAX);
        auto expect = [&](const KVRTObjectBody *graphic, const char *where, bool inFile) {
            SCOPED_TRACE(where);
            const Segments found = SegmentsOf(graphic);
            EXPECT_EQ(segments, found.count);
            EXPECT_EQ(inFile ? segments : 0u, found.inFile);
        };
        KVNote note = NewNote();
        KVRichText rt;
        ASSERT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
        KVGraphic graphic = GraphicOf(bytes, c.recordFileFrom);
        expect(graphic.GetRTObjectBody(), "imported", c.importedInFile);
        KVRTObject inserted;
        ASSERT_EQ(KVNOERROR, rt.GetRTContainer().Append(graphic, &inserted));
        expect(inserted.GetRTObjectBody(), "appended", c.importedInFile);
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
        expect(inserted.GetRTObjectBody(), "saved", c.importedInFile);
        EXPECT_TRUE(Extracted(inserted.GetRTObjectBody()) == bytes);
        KVNote again = OpenNote(note.GetNoteID());
        const std::vector<std::string> stored = NoteValues(again.GetNoteBody()->GetNoteHandle());
        if (c.size == large) {
            if (largeValues.empty())
                largeValues = stored;
            EXPECT_TRUE(largeValues == stored) << "the values differ from the first way's";
        }
        KVItem item;
        ASSERT_EQ(KVNOERROR, again.GetItem(KVString("Body"), &item));
        KVRichText read(item);
        KVRTObject found;
        ASSERT_EQ(KVNOERROR, read.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_GRAPHIC, found));
        expect(found.GetRTObjectBody(), "read back", c.readInFile);
        EXPECT_TRUE(Extracted(found.GetRTObjectBody()) == bytes);
        // Saved again from the tree read back, the same values.
        read.GetRTContainer().SetDirty(1);
        ASSERT_EQ(KVNOERROR, read.Save());
        EXPECT_TRUE(stored == NoteValues(again.GetNoteBody()->GetNoteHandle()));
    }
}

} // namespace

namespace {

// Stored rich text of 1 MB and more whose pictures are bitmaps and
// metafiles, written value by value as another program would: read into a
// tree, each picture holds all its segments (those of later values too),
// their records kept in a record file, the segments read back their data,
// and the tree writes the records back byte for byte.
TEST_F(SaveStreamTest, BitmapAndMetafileSegmentsOfALargeItemAreReadFromARecordFile) {
    using namespace pictest;
    const std::string data = Picture(10000, 23);
    const struct {
        const char *what;
        std::string head;                            // the graphic's records before its segments
        std::string (*segment)(const std::string &); // one data segment
        uint16_t signature;
    } cases[] = {
        {"bitmap", Graphic() + BitmapHeader(120, 0, 0),
         [](const std::string &d) { return BitmapSegment(7, d); }, SIG_CD_BITMAPSEGMENT},
        {"windows metafile", Graphic() + WinHeader(0x9F, 2910, 120),
         [](const std::string &d) { return MetaSegment(0x9B, d); }, SIG_CD_WINMETASEG},
        {"pm metafile", Graphic() + WinHeader(0x9E, 100, 120),
         [](const std::string &d) { return MetaSegment(0x9A, d); }, SIG_CD_PMMETASEG},
        {"mac metafile", Graphic() + MacHeader(120), [](const std::string &d) { return MetaSegment(0x9C, d); },
         SIG_CD_MACMETASEG},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The records in values of at most 60 kB, each after its type word.
        std::vector<std::string> values(1, c.head);
        for (int i = 0; i < 120; ++i) {
            const std::string record = c.segment(data.substr(0, 9000 + i));
            if (values.back().size() + record.size() > 60000)
                values.emplace_back();
            values.back() += record;
        }
        KVNote again = OpenNote(StoredValues(values));
        const std::vector<std::string> stored = NoteValues(again.GetNoteBody()->GetNoteHandle());
        KVRichText rt = BodyOf(again);
        const KVRTObject found = FirstGraphic(rt);
        ASSERT_FALSE(HasFailure());
        const auto *graphic = static_cast<const KVRTBaseContainerBody *>(found.GetRTObjectBody());
        ASSERT_GT(graphic->GetChildCount(), 0u);
        const auto *picture = static_cast<const KVRTBaseContainerBody *>(graphic->GetChild(0));
        uint32_t segments = 0, inFile = 0;
        for (uint32_t i = 0; i < picture->GetChildCount(); ++i)
            if (picture->GetChild(i)->GetCDSignature() == c.signature) {
                ++segments;
                inFile += picture->GetChild(i)->IsRecordInFile() ? 1 : 0;
            }
        EXPECT_EQ(120u, segments);
        EXPECT_EQ(120u, inFile);
        // The last segment's data as the segment reads it.
        const KVRTObjectBody *last = picture->GetChild(picture->GetChildCount() - 1);
        const std::string expected = c.segment(data.substr(0, 9119));
        std::string record(last->GetRecordSize(), '\0');
        ASSERT_EQ(KVNOERROR, last->Read(last->GetRecordSize(), &record[0], 0));
        EXPECT_TRUE(expected == record);
        // Saved again, the same records (packed into values the library's way).
        rt.GetRTContainer().SetDirty(1);
        ASSERT_EQ(KVNOERROR, rt.Save());
        EXPECT_TRUE(Records(stored) == Records(NoteValues(again.GetNoteBody()->GetNoteHandle())));
    }
}

// A large item read into a tree value by value: the records of a value
// that go to the record file free the value's block for the next value,
// those that stay in memory (segments below the record file's least size)
// keep theirs. Values of both kinds in turn, and values of odd length:
// every segment reads back its own bytes, the picture is written out whole
// and the tree writes the records back as stored.
TEST_F(SaveStreamTest, SegmentsReadFromALargeItemKeepTheirBytesWhateverValueComesNext) {
    using namespace pictest;
    const std::string data = Picture(9000, 29);
    const struct {
        const char *what;
        size_t largeEvery; // every how many values holds large segments (the others small ones)
        bool oddValues;    // the small segments' values end without their last pad byte
    } cases[] = {
        {"large and small in turn", 2, false},
        {"one large, then two small", 3, false},
        {"odd values between large ones", 2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string expected;
        std::vector<std::string> values(1, Graphic());
        std::vector<std::string> segments;
        for (size_t v = 1; expected.size() < KVRT_RECORD_FILE_FROM + CD_MAX_SEGMENT_SIZE; ++v) {
            const bool large = v % c.largeEvery == 1 % c.largeEvery;
            std::string value;
            for (int i = 0; i < (large ? 3 : 20); ++i) {
                // Each segment's data tells it from every other one.
                std::string part = large ? data : data.substr(v % 97, 401 + 2 * i);
                part[0] = static_cast<char>(v), part[1] = static_cast<char>(i);
                segments.push_back(part);
                value += ImageSegment(part);
                expected += part;
            }
            if (c.oddValues && !large)
                value.pop_back(); // the pad byte of an odd record of 401 + 2i bytes of data
            values.push_back(value);
        }
        values[0] += ImageHeader(2, 640, 480, static_cast<uint32_t>(expected.size()),
                                 static_cast<uint32_t>(segments.size()));
        KVNote again = OpenNote(StoredValues(values));
        const std::vector<std::string> stored = NoteValues(again.GetNoteBody()->GetNoteHandle());
        KVRichText rt = BodyOf(again);
        const KVRTObject found = FirstGraphic(rt);
        ASSERT_FALSE(HasFailure());
        // Each segment holds its own data: none was read over a later value.
        std::vector<std::string> read;
        uint32_t inFile = 0;
        // Where the write-out finds them: below the graphic, or after it.
        std::vector<const KVRTObjectBody *> bodies;
        const auto *graphic = static_cast<const KVRTBaseContainerBody *>(found.GetRTObjectBody());
        for (uint32_t i = 0; i < graphic->GetChildCount(); ++i)
            bodies.push_back(graphic->GetChild(i));
        const KVRTBaseContainerBody *parent = graphic->GetParentBody();
        ASSERT_NE(nullptr, parent);
        for (uint32_t i = static_cast<uint32_t>(parent->FindChild(graphic)) + 1; i < parent->GetChildCount(); ++i)
            bodies.push_back(parent->GetChild(i));
        for (const KVRTObjectBody *segment : bodies) {
            if (segment->GetCDSignature() != SIG_CD_IMAGESEGMENT)
                continue;
            inFile += segment->IsRecordInFile() ? 1 : 0;
            const uint32_t fixed = ODSLength(ODS_CDIMAGESEGMENT);
            std::string bytes(segment->GetRecordSize() - fixed, '\0');
            ASSERT_EQ(KVNOERROR, segment->Read(static_cast<uint32_t>(bytes.size()), &bytes[0], fixed));
            read.push_back(bytes.substr(0, segments[std::min(read.size(), segments.size() - 1)].size()));
        }
        ASSERT_EQ(segments.size(), read.size());
        EXPECT_GT(inFile, 0u);
        EXPECT_LT(inFile, read.size());
        for (size_t i = 0; i < segments.size(); ++i)
            ASSERT_TRUE(segments[i] == read[i]) << "segment " << i;
        EXPECT_TRUE(Extracted(found.GetRTObjectBody()) == expected);
        // Written back, the records as stored.
        EXPECT_TRUE(Records(stored) == Records(Written(rt.GetRichTextBody())));
    }
}

} // namespace
