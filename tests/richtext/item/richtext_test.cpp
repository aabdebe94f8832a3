// Rich-text items: record headers, loading into a tree, writing back,
// damaged input, and the items of one rich text stored as several segments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../notes/notes_fixture.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {

using kvtest::RawItem;
using notetest::NotesTest;

// Records of the three header forms; size counts the header; odd sizes get
// their pad byte (fill) in the stream.
std::string ByteRec(uint8_t sig, uint8_t size, char fill = 'b') {
    // The size must be at least 2, since the fill length is size less the header. ByteRec(0x81, 7,
    // 'o') gives the two header bytes, five 'o' and one pad byte, 8 bytes in all, while the size
    // byte still says 7.
    std::string r;
    r += static_cast<char>(sig);
    r += static_cast<char>(size);
    r += std::string(size - 2, fill);
    if (size % 2)
        r += '\0';
    return r;
}
// Signature and size are both written low byte first; the 0xFF in the signature's high byte is
// what marks this form. WordRec(0xFF85, 9) is 85 FF 09 00, five fill bytes and a pad byte. The
// size must be at least 4.
std::string WordRec(uint16_t sig, uint16_t size, char fill = 'w') {
    std::string r;
    r += static_cast<char>(sig & 0xFF);
    r += static_cast<char>(sig >> 8);
    r += static_cast<char>(size & 0xFF);
    r += static_cast<char>(size >> 8);
    r += std::string(size - 4, fill);
    if (size % 2)
        r += '\0';
    return r;
}
// The zero after the signature byte marks the long form, whose size takes four bytes.
// LongRec(0x95, 11) has 6 header bytes, 5 of fill and a pad byte, so 12 in the stream. The size
// must be at least 6.
std::string LongRec(uint8_t sig, uint32_t size, char fill = 'l') {
    std::string r;
    r += static_cast<char>(sig);
    r += '\0';
    // Low byte first: a size of 0x10400 is written as 00 04 01 00.
    for (int i = 0; i < 4; ++i)
        r += static_cast<char>((size >> (8 * i)) & 0xFF);
    r += std::string(size - 6, fill);
    if (size % 2)
        r += '\0';
    return r;
}
// Opens a group: a byte-form record of 6 bytes that carries the signature of the record it
// brackets, low byte first. Begin(0xFF85) is DD 06 00 00 85 FF.
std::string Begin(uint16_t bracketed) {
    std::string r = "\xDD\x06";
    // The length is given because a plain literal would end at its first zero byte and add
    // nothing.
    r += std::string("\0\0", 2);
    r += static_cast<char>(bracketed & 0xFF);
    r += static_cast<char>(bracketed >> 8);
    return r;
}
// The closing record has the layout of the opening one and differs only in its first byte, so a
// group is well formed when both are given the same signature.
std::string End(uint16_t bracketed) {
    std::string r = Begin(bracketed);
    r[0] = '\xDE';
    return r;
}

// Stores hand-made record streams as note items and reads the stored items back, so that a test
// can compare bytes on both sides of a load, an edit or a save. Edits reach the database in two
// steps: the rich text is saved into its note, then the note is saved; StoredSegments shows the
// result only after the second.
class RichTextTest : public NotesTest {
protected:
    // Stores a note whose "Body" has one item per segment (records only,
    // the type word is added by the store).
    NOTEID StoreBody(const std::vector<std::string> &segments, const char *name = "Body") {
        // The text item in front keeps the rich text from being the first or only item of the
        // note.
        std::vector<RawItem> items;
        items.push_back({"Subject", TYPE_TEXT, "x"});
        for (const std::string &segment : segments)
            items.push_back({name, TYPE_COMPOSITE, segment});
        return StoreNote(NOTE_CLASS_DOCUMENT, items);
    }
    // Gives the stream without its segment boundaries, for comparisons where a save may divide the
    // records differently.
    static std::string Joined(const std::vector<std::string> &segments) {
        std::string all;
        for (const std::string &s : segments)
            all += s;
        return all;
    }
    // The record stream of the note's stored items of the name, in order.
    std::vector<std::string> StoredSegments(NOTEID id, const char *name = "Body") {
        // One entry per item of exactly this name, without the type word, so a stored value is two
        // bytes longer than its entry. An empty result means the note has no such item, while one
        // empty string means an item with no records.
        std::vector<std::string> out;
        for (const RawItem &item : ReadNote(id))
            if (item.name == name)
                out.push_back(item.data);
        return out;
    }
    // Reads from offset 0 into a buffer of 1 MiB and cuts it to the count reported. The buffer
    // must exceed the stream under test; the largest one read here is 80004 bytes.
    static std::string Stream(KVRichTextBody *body) {
        std::string all(1 << 20, '\0');
        uint32_t copied = 0;
        body->ReadStream(0, static_cast<uint32_t>(all.size()), &all[0], &copied);
        all.resize(copied);
        return all;
    }
    // Only the first item of the name is fetched; the rich text made from it finds the later
    // segments itself. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    static KVRichText Body(KVNote &note, const char *name = "Body") {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString(name), &item));
        return KVRichText(item);
    }
};

TEST(CDHeader, ReadsTheThreeFormsAndRefusesDamagedHeaders) {
    // The byte strings are built with explicit lengths because they hold zero bytes. In the case
    // over the limit the length reads 0x10401 and the buffer has 0x10406 bytes, so it is the limit
    // that refuses it and not a lack of bytes.
    struct Case {
        std::string bytes;
        int ok;
        uint16_t signature;
        uint32_t length;
    } cases[] = {
        {std::string("\x81\x06....", 6), 1, 0x81, 6},
        {std::string("\x85\xFF\x10\x00", 4) + std::string(12, 'x'), 1, 0xFF85, 16},
        {std::string("\x95\x00\x20\x00\x00\x00", 6) + std::string(26, 'x'), 1, 0x95, 32},
        {std::string("\x85\xFF\x00\x00", 4), 1, 0xFF85, 4},       // length 0 reads as the header
        {std::string("\x95\x00\x00\x00\x00\x00", 6), 1, 0x95, 6}, // the same for the long form
        {std::string("\x85\xFF\x10", 3), 0, 0, 0},                // header cut short
        {std::string("\x95\x00\x20\x00", 4), 0, 0, 0},            // long header cut short
        {std::string("\x85\xFF\x03\x00", 4), 0, 0, 0},            // length below the header
        {std::string("\x81\x01", 2), 0, 0, 0},                    // byte form below its header
        {std::string("\x81\x08....", 6), 0, 0, 0},                // runs past the bytes there
        {std::string("\x95\x00\x01\x04\x01\x00", 6) + std::string(0x10400, 'x'), 0, 0, 0}, // over the limit
        {std::string("\x95\x00\x00\x04\x01\x00", 6) + std::string(0x10400 - 6, 'x'), 1, 0x95,
         0x10400}, // the limit
        {std::string("\x81", 1), 0, 0, 0},
    };
    for (const Case &c : cases) {
        uint16_t signature = 0;
        uint32_t length = 0, header = 0;
        int ok = KVReadCDHeader(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                static_cast<uint32_t>(c.bytes.size()), &signature, &length, &header);
        // At most 6 bytes are printed, the longest header, so that a failing limit case does not
        // dump more than 66000 bytes.
        EXPECT_EQ(c.ok, ok) << kvtest::Bytes(c.bytes.data(), std::min<size_t>(c.bytes.size(), 6));
        // For a refused header only the answer is checked; the zeros in the table say nothing
        // about what the out-parameters hold then.
        if (ok) {
            EXPECT_EQ(c.signature, signature);
            EXPECT_EQ(c.length, length);
        }
    }
}

TEST_F(RichTextTest, ItemsLoadedAndWrittenGiveTheSameRecords) {
    // Each inner list is one rich text, one string per stored value. The last record is 40958
    // bytes because the type word adds 2 and a segment may hold 40960.
    const std::vector<std::vector<std::string>> items = {
        {ByteRec(0x81, 6)},
        {ByteRec(0x81, 7, 'o'), WordRec(0xFF85, 9), LongRec(0x95, 11)},         // odd lengths
        {Begin(0xFF85) + WordRec(0xFF85, 20) + ByteRec(0x81, 2) + End(0xFF85)}, // a bracketed group
        {Begin(0x81) + Begin(0x82) + ByteRec(0x82, 4) + End(0x82) + End(0x81)}, // nested groups
        {WordRec(0xFF42, 8) + ByteRec(0x3C, 10), "", WordRec(0xFFEE, 6)},       // unknown, an empty value
        {End(0x81) + ByteRec(0x81, 4)},                                         // a stray end record
        {WordRec(0xFF99, 40000), WordRec(0xFF99, 40000) + ByteRec(0x81, 4)},    // large records
        {LongRec(0x77, 40958)},                                                 // the largest a segment holds
    };
    for (const auto &segments : items) {
        NOTEID id = StoreBody(segments);
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        // The stream is read before anything asks for the tree, and this read must leave the rich
        // text unchanged, as the next check shows.
        EXPECT_EQ(Joined(segments), Stream(rt.GetRichTextBody()));
        EXPECT_FALSE(rt.IsDirty());
        // Saved again: the note holds the same record stream.
        ASSERT_EQ(KVNOERROR, rt.Save("Body"));
        ASSERT_EQ(KVNOERROR, note.Save());
        // Joined streams are compared, so the save is free to place the segment boundaries
        // elsewhere, for example to drop the empty value in the middle.
        EXPECT_EQ(Joined(segments), Joined(StoredSegments(id)));
    }
}

TEST_F(RichTextTest, GroupsBecomeCompositeContainersWithTheirOwnRecord) {
    NOTEID id =
        StoreBody({ByteRec(0x94, 4) + Begin(0xFF85) + WordRec(0xFF85, 6) + ByteRec(0x83, 4) + End(0xFF85)});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    EXPECT_EQ(KVRTTYPE_TOPCONTAINER, top.GetType());
    // Five records are stored but the top level has two children: the single record in front and
    // the whole group.
    ASSERT_EQ(2u, top.GetChildCount());
    KVRTObject raw, group;
    top.GetChild(0, &raw);
    top.GetChild(1, &group);
    EXPECT_EQ(KVRTTYPE_COMPOSITEDATA, raw.GetType());
    KVCompositeContainer composite;
    // Assigning a plain object to a container handle converts it by its run-time type; a mismatch
    // is thrown, as the end of this test shows, and not returned.
    composite = group;
    EXPECT_EQ(0xFF85, composite.GetBracketedSignature());
    EXPECT_EQ(0xFF85, composite.GetRTObjectBody()->GetCDSignature()); // its own record
    // Of the four records in the group only the 0x83 one is a child. The begin and end records are
    // the brackets, and the 0xFF85 record directly after the begin is the container's own.
    EXPECT_EQ(1u, composite.GetChildCount());
    KVRTObject parent;
    KVRTObject inner;
    composite.GetChild(0, &inner);
    EXPECT_EQ(KVNOERROR, inner.GetParentContainer(&parent));
    EXPECT_TRUE(parent == group);
    // A raw record cannot be taken as a container.
    KVRTContainer wrong;
    EXPECT_EQ(KVERR_INVALID_CONVERSION, kvtest::ThrownBy([&] { wrong = raw; }));
}

TEST_F(RichTextTest, DamagedRecordsEndTheLoadAndLeaveNoTree) {
    // In the first stream the last header claims 0x40 bytes where 4 are left. In the third the
    // long form claims 2 bytes, fewer than its 6-byte header. Good records stand in front each
    // time, so the load fails partway and has a partial tree to drop.
    const std::vector<std::string> damaged = {
        WordRec(0xFF85, 8) + std::string("\x85\xFF\x40\x00", 4),       // runs past its value
        ByteRec(0x81, 4) + std::string("\x85\xFF", 2),                 // header cut short
        ByteRec(0x81, 4) + std::string("\x95\x00\x02\x00\x00\x00", 6), // length below its header
    };
    for (const std::string &segment : damaged) {
        NOTEID id = StoreBody({segment});
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTContainer top;
        EXPECT_EQ(KVERR_OBJECT_CORRUPTED, rt.GetRTContainer(&top));
        EXPECT_FALSE(rt.GetRichTextBody()->IsInitialized());
        // Nothing half-built is written over the item.
        EXPECT_NE(KVNOERROR, rt.Save("Body"));
        EXPECT_EQ(std::vector<std::string>{segment}, StoredSegments(id));
    }
}

// The handler is a plain function with no context argument, so it hands the offset to the test
// through this global.
uint32_t g_handlerOffset = 0;
uint32_t KeepWhatWasRead(const KVRTPARSERERRORDATA &data) {
    g_handlerOffset = data.Offset;
    // Zero tells the loader to keep the records read so far and to report success; without this
    // handler the same kind of damage gives KVERR_OBJECT_CORRUPTED.
    return 0;
}

TEST_F(RichTextTest, AHandlerAnsweringZeroKeepsThePartialTree) {
    NOTEID id = StoreBody({ByteRec(0x81, 4) + WordRec(0xFF85, 6) + std::string("\x85\xFF\x40\x00", 4)});
    KVFolioSession *session = KVGetSession();
    // The handler belongs to the session and would outlast this test, so the old one is kept and
    // put back at the end. The checks in between are EXPECTs: a failing ASSERT would return early
    // and leave this handler installed for later tests.
    KVRTPARSERERRORHANDLER old = session->SetRTParserErrorHandler(KeepWhatWasRead);
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTContainer top;
    EXPECT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    EXPECT_EQ(2u, top.GetChildCount());
    // The offset is where the damaged header starts: 4 bytes of the first record and 6 of the
    // second come before it.
    EXPECT_EQ(10u, g_handlerOffset);
    session->SetRTParserErrorHandler(old);
}

TEST_F(RichTextTest, AnOpenGroupAtTheEndIsTruncated) {
    // Each record here is sound and only the end record is lacking, which is told apart from
    // damage by a status of its own.
    NOTEID id = StoreBody({Begin(0x81) + ByteRec(0x81, 4)});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTContainer top;
    EXPECT_EQ(KVERR_RT_ITEM_TRUNCATED, rt.GetRTContainer(&top));
    EXPECT_FALSE(rt.GetRichTextBody()->IsInitialized());
}

TEST_F(RichTextTest, SavedTreesAreSplitIntoSegmentsOfAtMost40960Bytes) {
    // Records are never divided between segments. Two of 20480 bytes come to 40960, but with the
    // type word to 40962, so they go into two values of 20482 each. One record of 40958 fills a
    // segment exactly.
    struct Case {
        std::vector<uint32_t> records;
        std::vector<size_t> segments; // sizes of the stored values, type word included
    } cases[] = {
        {{30000}, {30002}},
        {{40958}, {40960}},
        {{20480, 20480}, {20482, 20482}},
        {{20480, 20480, 20480, 20480}, {20482, 20482, 20482, 20482}},
    };
    for (const Case &c : cases) {
        NOTEID id = StoreBody({ByteRec(0x81, 4)});
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTContainer top;
        ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
        KVRTObject first;
        top.GetChild(0, &first);
        // The record the note was stored with is taken out, so that the sizes measured below come
        // from the records of the case alone.
        first.RemoveThis();
        for (uint32_t size : c.records) {
            std::string r = WordRec(0xFF99, static_cast<uint16_t>(size));
            // The body starts with signature 0 and gets its whole record, header included, through
            // Write. The type marks it as a raw record, the kind the loader makes for records it
            // builds no object for.
            KVRTObject raw(new KVRTElementBody(0));
            raw.GetRTObjectBody()->SetRTType(KVRTTYPE_COMPOSITEDATA);
            ASSERT_EQ(KVNOERROR,
                      raw.GetRTObjectBody()->Write(static_cast<uint32_t>(r.size()), r.data(), 0, 0));
            ASSERT_EQ(KVNOERROR, top.AppendChild(raw));
        }
        EXPECT_TRUE(rt.IsDirty());
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
        // Two bytes are added to each entry for the type word, which StoredSegments leaves out.
        std::vector<size_t> sizes;
        for (const std::string &s : StoredSegments(id))
            sizes.push_back(s.size() + 2);
        EXPECT_EQ(c.segments, sizes);
        // The count covers the continuation items only: a single segment gives 0 and four segments
        // give 3.
        EXPECT_EQ(c.segments.size() - 1, rt.GetRichTextBody()->GetBlockIDCount());
    }
}

TEST_F(RichTextTest, ARecordTooLargeForASegmentFailsTheSaveAndKeepsTheItem) {
    // With the type word this value takes 40962 bytes, 2 over the limit for a segment. The fixture
    // stores it directly and it loads, but the rich text cannot write it back.
    NOTEID id = StoreBody({WordRec(0xFF99, 40960)});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    // Nothing in the tree has changed; marking it dirty makes the save write the tree out and so
    // meet the oversized record.
    top.SetDirty(1);
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, rt.Save());
    EXPECT_EQ(std::vector<std::string>{WordRec(0xFF99, 40960)}, StoredSegments(id));
}

TEST_F(RichTextTest, AnEmptyTreeIsSavedAsTheTypeWordAlone) {
    NOTEID id = StoreBody({ByteRec(0x81, 4)});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    KVRTObject only;
    top.GetChild(0, &only);
    ASSERT_EQ(KVNOERROR, only.RemoveThis());
    EXPECT_TRUE(rt.IsEmpty());
    ASSERT_EQ(KVNOERROR, rt.Save());
    ASSERT_EQ(KVNOERROR, note.Save());
    // One empty entry, not an empty list: the item stays in the note although it has no records
    // left.
    EXPECT_EQ(std::vector<std::string>{""}, StoredSegments(id));
}

TEST_F(RichTextTest, SavingUnderANameThatHasItemsReplacesThem) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, ByteRec(0x81, 4)},
                                                {"Other", TYPE_COMPOSITE, ByteRec(0x82, 4)},
                                                {"Other", TYPE_COMPOSITE, ByteRec(0x83, 4)}});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    ASSERT_EQ(KVNOERROR, rt.Save("Other"));
    ASSERT_EQ(KVNOERROR, note.Save());
    // The two old "Other" items give way to the one saved segment. The rich text moves to the new
    // name, so "Body" is gone as well and not left as a second copy.
    EXPECT_EQ(std::vector<std::string>{ByteRec(0x81, 4)}, StoredSegments(id, "Other"));
    EXPECT_TRUE(StoredSegments(id, "Body").empty());
}

// One rich text stored as three items of one name.
class ThreeSegmentTest : public RichTextTest {
protected:
    // Signatures and sizes (4, 10 and 6 bytes) differ, so a lost, repeated or reordered segment
    // shows in the joined stream. The sizes are even, so no pad bytes are involved.
    const std::vector<std::string> segments_ = {ByteRec(0x81, 4), WordRec(0xFF85, 10), ByteRec(0x83, 6)};
};

TEST_F(ThreeSegmentTest, TheBodyCoversEverySegment) {
    NOTEID id = StoreBody(segments_);
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    // Three items less the first, which is the rich text's own.
    EXPECT_EQ(2u, rt.GetRichTextBody()->GetBlockIDCount());
    EXPECT_EQ(Joined(segments_), Stream(rt.GetRichTextBody()));
}

TEST_F(ThreeSegmentTest, DeletingByNameOrHandleTakesEverySegment) {
    // Despite its name the variable counts three ways: 0 deletes by name, 1 by item handle, 2
    // deletes all items of the note. Each pass stores a new note because the one before has lost
    // its items.
    for (int byHandle = 0; byHandle < 3; ++byHandle) {
        NOTEID id = StoreBody(segments_);
        KVNote note = OpenNote(id);
        if (byHandle == 0) {
            EXPECT_EQ(KVNOERROR, note.DeleteItem(KVString("Body")));
        } else if (byHandle == 1) {
            KVItem item;
            ASSERT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
            // The handle stands for the first stored item only, yet the two continuation items
            // must go with it; left behind, they would read as a rich text of their own.
            EXPECT_EQ(KVNOERROR, note.DeleteItem(&item));
        } else {
            EXPECT_EQ(KVNOERROR, note.DeleteAllItems());
        }
        ASSERT_EQ(KVNOERROR, note.Save());
        EXPECT_TRUE(StoredSegments(id).empty()) << byHandle;
    }
}

TEST_F(ThreeSegmentTest, RenamingMovesEverySegment) {
    NOTEID id = StoreBody(segments_);
    KVNote note = OpenNote(id);
    ASSERT_EQ(KVNOERROR, note.RenameItem(KVString("Body"), KVString("Text")));
    ASSERT_EQ(KVNOERROR, note.Save());
    EXPECT_TRUE(StoredSegments(id).empty());
    // The old name must have no items left and the new one the whole stream in its order, so a
    // rename that moved only the first item would fail both checks.
    EXPECT_EQ(Joined(segments_), Joined(StoredSegments(id, "Text")));
}

} // namespace

namespace {

TEST_F(ThreeSegmentTest, ACopyToAnotherNoteTakesEverySegment) {
    NOTEID from = StoreBody(segments_);
    NOTEID to = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", TYPE_TEXT, "y"}});
    KVNote source = OpenNote(from);
    KVNote target = OpenNote(to);
    KVItem item;
    ASSERT_EQ(KVNOERROR, source.GetItem(KVString("Body"), &item));
    KVItem copy;
    // Only the first item's handle is passed; the copy is expected to bring the continuation items
    // along.
    ASSERT_EQ(KVNOERROR, target.CreateItem(item, KVITEMOPTION_REPLACE_SAME_NAME, &copy));
    KVRichText rt(copy);
    EXPECT_EQ(2u, rt.GetRichTextBody()->GetBlockIDCount());
    ASSERT_EQ(KVNOERROR, target.Save());
    // The lists are compared entry by entry, not joined: a copy keeps the segment boundaries of
    // its source.
    EXPECT_EQ(segments_, StoredSegments(to));
}

TEST_F(RichTextTest, ANewEmptyRichTextItemHoldsTheRecordsOfAnEmptyRichText) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", TYPE_TEXT, "y"}});
    KVNote note = OpenNote(id);
    KVRichText created;
    ASSERT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &created, 0, KVITEMOPTION_REFUSE_SAME_NAME));
    KVItem value;
    // The second way to make the item: the general call with type 1 and a null value of length 0.
    // It must end in the same stored records as the call that takes a rich text.
    ASSERT_EQ(KVNOERROR,
              note.CreateItem(KVString("Text"), 1, nullptr, 0, 0, KVITEMOPTION_REFUSE_SAME_NAME, &value));
    ASSERT_EQ(KVNOERROR, note.Save());
    const std::vector<uint8_t> &records = KVEmptyRichTextRecords();
    const std::string expected(records.begin(), records.end());
    EXPECT_EQ(std::vector<std::string>{expected}, StoredSegments(id));
    EXPECT_EQ(std::vector<std::string>{expected}, StoredSegments(id, "Text"));
    // Three records: paragraph definition, its reference, an empty text run.
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, created.GetRTContainer(&top));
    ASSERT_EQ(3u, top.GetChildCount());
    KVRTObject run;
    top.GetChild(2, &run);
    EXPECT_EQ(0xFF85, run.GetRTObjectBody()->GetCDSignature());
}

} // namespace

namespace {

TEST_F(RichTextTest, EditsSurviveAReadOfTheStreamAndAreSavedWithTheNote) {
    NOTEID id = StoreBody({ByteRec(0x81, 4), WordRec(0xFF85, 10)});
    {
        // The inner scope ends the life of the note and its rich text, so the reads after it see
        // what was stored and not the edited objects.
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTContainer top;
        ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
        KVRTObject first;
        top.GetChild(0, &first);
        ASSERT_EQ(KVNOERROR, first.RemoveThis());
        // Reading writes the tree out for the read only: the edit stays
        // pending and the note's save writes it.
        EXPECT_EQ(WordRec(0xFF85, 10), Stream(rt.GetRichTextBody()));
        EXPECT_TRUE(rt.IsDirty());
        // The rich text is not saved by itself here: the note's save finds the pending edit,
        // writes it and clears the dirty mark.
        ASSERT_EQ(KVNOERROR, note.Save());
        EXPECT_FALSE(rt.IsDirty());
    }
    EXPECT_EQ(std::vector<std::string>{WordRec(0xFF85, 10)}, StoredSegments(id));
    KVNote again = OpenNote(id);
    KVRichText reread = Body(again);
    EXPECT_EQ(WordRec(0xFF85, 10), Stream(reread.GetRichTextBody()));
}

} // namespace

namespace {

TEST_F(RichTextTest, EmptyAndPlainTextAreToldByTheTopLevelRecords) {
    const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
    const std::string paragraphs(empty.begin(), empty.begin() + 86); // definition and reference
    // The length 0x0B is the 8 bytes in front of the text plus the 3 of "abc"; the zero at the end
    // is the pad byte and is not counted.
    const std::string run = std::string("\x85\xFF\x0B\x00\x01\x00\x00\x0A", 8) + "abc" + std::string(1, '\0');
    // Empty is the stricter answer. A second paragraph or a text run in front of the paragraph
    // records makes the text not empty even when no run has characters, while it stays plain. No
    // records at all count as both.
    struct Case {
        std::string records;
        int empty, plain;
    } cases[] = {
        {std::string(empty.begin(), empty.end()), 1, 1},
        {"", 1, 1},
        {paragraphs + run, 0, 1},                                   // a run with text
        {paragraphs + ByteRec(0x81, 2) + WordRec(0xFF85, 8), 0, 1}, // a new paragraph
        {paragraphs + WordRec(0xFF99, 8), 0, 0},                    // anything else
        {WordRec(0xFF85, 8) + paragraphs, 0, 1},                    // a paragraph after the runs
    };
    for (const Case &c : cases) {
        NOTEID id = StoreBody({c.records});
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        EXPECT_EQ(c.empty, rt.IsEmpty()) << c.records.size();
        EXPECT_EQ(c.plain, rt.IsPlainText()) << c.records.size();
    }
}

} // namespace

namespace {

// The item interface sees a rich text as its record stream: its size and
// its bytes run over every value, type words left out.
TEST_F(RichTextTest, TheValueIsTheRecordStreamOfEveryValue) {
    const std::string first = WordRec(0xFF99, 22), second = WordRec(0xFF98, 28);
    NOTEID id = StoreBody({first, second});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    // The item shares the body with the rich text, so the reads through it further down see the
    // tree that is built and changed through rt.
    KVItem item(rt);
    // Before the tree is built: the stored values; after it: what the tree
    // writes. Both are the 50 bytes of records.
    EXPECT_EQ(50u, rt.GetValueSize());
    // The qualified call passes by the rich-text override and gives the size of the first stored
    // value alone: 22 bytes of record and the type word.
    EXPECT_EQ(24u, rt.GetRichTextBody()->KVItemBody::GetValueSize());
    // Called for its effect: it builds the tree, and from here on sizes and bytes come from there.
    rt.GetRTContainer();
    EXPECT_EQ(50u, item.GetValueSize());
    struct Case {
        uint32_t offset, length;
        KVSTATUS status;
        std::string bytes;
    } cases[] = {
        {0, 50, KVNOERROR, first + second},
        {18, 10, KVNOERROR, (first + second).substr(18, 10)}, // across the two values
        {22, 4, KVNOERROR, second.substr(0, 4)},              // no type word between them
        {46, 10, KVWARN_END_OF_DATA, second.substr(24)},
        {60, 2, KVWARN_END_OF_DATA, ""},
    };
    // Offsets count through the joined 50 bytes. Offset 18 takes the last 4 bytes of the first
    // record and 6 of the second. At 46 only 4 of the 10 bytes asked for are left, which is a
    // warning with those 4 delivered; past the end it is the same warning with none.
    for (const Case &c : cases) {
        // The buffer starts as 0x5A, a value other than the records' fill byte, so bytes that were
        // not written do not pass as read ones.
        std::string got(c.length, '\x5A');
        EXPECT_EQ(c.status, item.Read(c.offset, c.length, &got[0])) << c.offset;
        EXPECT_EQ(c.bytes, got.substr(0, c.bytes.size())) << c.offset;
    }
    // Text appended to the tree is in the size and the bytes at once.
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("abc"), 0));
    // The size is asked for again after the append, and a read of exactly that length must succeed
    // without the end-of-data warning.
    const uint32_t grown = rt.GetValueSize();
    EXPECT_LT(50u, grown);
    std::string all(grown, '\0');
    EXPECT_EQ(KVNOERROR, item.Read(0, grown, &all[0]));
    EXPECT_EQ(first + second, all.substr(0, 50));
}

// A value that other writers end on an odd-length record without its pad
// byte is followed by the next value's first record at that value's offset
// 2: the item loads whole, answers its stored bytes, and a change saves
// and loads again.
TEST_F(RichTextTest, AValueEndingWithoutItsPadByteIsFollowedByTheNextValue) {
    const std::string para("\x81\x02", 2);
    // Unlike WordRec this adds no pad byte. The size byte is followed by five zeros, the size's
    // high byte and the rest of the 8 bytes before the text; "abc" gives 11 bytes, and with the
    // paragraph record in front the value is 13 bytes long.
    const auto text = [](const std::string &s) {
        std::string r("\x85\xFF", 2);
        r += static_cast<char>(8 + s.size());
        r += std::string(5, '\0');
        return r + s;
    };
    // The words are the text expected across the values, with one space for the paragraph break.
    // In the last case the first value is 14 bytes, so only the end of the whole stream is odd.
    struct Case {
        const char *what;
        std::vector<std::string> segments;
        const char *words;
    } cases[] = {
        {"two values", {para + text("abc"), para + text("xyz")}, "abc xyz"},
        {"empty value between", {para + text("abc"), "", para + text("defgh")}, "abc defgh"},
        {"first value even", {para + text("abcd"), para + text("xyz")}, "abcd xyz"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const NOTEID id = StoreBody(c.segments);
        const std::string stored = Joined(c.segments);
        {
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            KVString got;
            ASSERT_EQ(KVNOERROR, rt.GetText(&got, nullptr));
            std::string words(got.GetBuf());
            // A paragraph break comes out as a line-end character; it is turned into a space so
            // that one search string covers both runs.
            for (char &ch : words)
                if (ch == '\n' || ch == '\r')
                    ch = ' ';
            EXPECT_NE(std::string::npos, words.find(c.words)) << words;
            // No pad byte is slipped in between the values: two values of 13 bytes answer 26.
            ASSERT_EQ(stored.size(), rt.GetValueSize());
            std::string read(stored.size(), '\x5A');
            EXPECT_EQ(KVNOERROR, rt.Read(0, static_cast<uint32_t>(read.size()), &read[0]));
            EXPECT_EQ(stored, read);
            // The append changes the tree, so the note's save has to write out records that were
            // loaded without their padding. The capital Z occurs in none of the stored texts.
            ASSERT_EQ(KVNOERROR, rt.Append(KVString("Z"), 0));
            ASSERT_EQ(KVNOERROR, note.Save());
        }
        KVNote again = OpenNote(id);
        KVRichText rt = Body(again);
        KVString got;
        ASSERT_EQ(KVNOERROR, rt.GetText(&got, nullptr));
        const std::string text2(got.GetBuf());
        EXPECT_NE(std::string::npos, text2.find('Z')) << text2;
        // The pointer is moved to the last word: in "abc xyz" the space is at 3, so the search is
        // for "xyz". The text of the last value must survive the rewrite.
        EXPECT_NE(std::string::npos, text2.find(c.words + std::string(c.words).rfind(' ') + 1)) << text2;
    }
}

// Bytes are never written into a rich text through the item interface: its
// value is replaced whole when the tree is saved.
TEST_F(RichTextTest, ByteEditsThroughTheItemAreRefusedOrDoNothing) {
    NOTEID id = StoreBody({WordRec(0xFF99, 10)});
    KVNote note = OpenNote(id);
    KVRichText stored = Body(note);
    // A rich text that belongs to no note. It is saved once so that it starts out not dirty, as
    // the check at the end of the loop needs.
    KVRichText standing(KVString("abc"));
    ASSERT_EQ(KVNOERROR, standing.Save());
    for (KVRichText *rt : {&stored, &standing}) {
        KVItem item(*rt);
        const uint32_t size = rt->GetValueSize();
        std::string before(size, '\0');
        ASSERT_EQ(KVNOERROR, item.Read(0, size, &before[0]));
        char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        WORD word = 0x1234;
        // The four calls run in order while the table is filled, so the comparison with the
        // earlier bytes covers their joint effect.
        struct Case {
            const char *what;
            KVSTATUS status;
        } cases[] = {
            {"Write", item.Write(2, 4, bytes)},
            {"WriteODS", item.WriteODS(2, ODS_WORD, &word)},
            {"Expand", item.Expand(2, 4)},
            {"Shorten", item.Shorten(2, 2)},
        };
        // The two writes are refused with an error. Expand and Shorten answer success but change
        // nothing, so a caller cannot take their status as a sign that the size is different.
        const KVSTATUS expected[] = {KVERR_UNANTICIPATED_FUNCTION_CALLED, KVERR_UNANTICIPATED_FUNCTION_CALLED,
                                     KVNOERROR, KVNOERROR};
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(expected[i], cases[i].status)
                << cases[i].what << (rt == &standing ? " free" : " stored");
        std::string after(size, '\0');
        EXPECT_EQ(size, rt->GetValueSize());
        ASSERT_EQ(KVNOERROR, item.Read(0, size, &after[0]));
        EXPECT_EQ(before, after);
        EXPECT_FALSE(rt->IsDirty());
    }
}

TEST_F(RichTextTest, TheContinuationItemsAreGivenThroughTheOutPointers) {
    // The three sizes differ, so the length given for an index shows which item it belongs to.
    const std::vector<std::string> segments = {WordRec(0xFF99, 10), WordRec(0xFF98, 20), WordRec(0xFF97, 30)};
    NOTEID id = StoreBody(segments);
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRichTextBody *body = rt.GetRichTextBody();
    ASSERT_EQ(2u, body->GetBlockIDCount());
    for (uint32_t i = 0; i < 2; ++i) {
        BLOCKID item = {}, value = {};
        uint32_t length = 0;
        body->GetBlockID(i, &item, &value, &length);
        // Index 0 is the second item, since the first is not a continuation. The length includes
        // the type word: 22 for index 0 and 32 for index 1.
        EXPECT_EQ(segments[i + 1].size() + 2, length);
        EXPECT_TRUE(body->IsBlockID(item));
        EXPECT_NE(0u, value.pool);
        // Each out-pointer may be left out.
        uint32_t alone = 0;
        body->GetBlockID(i, nullptr, nullptr, &alone);
        EXPECT_EQ(length, alone);
        body->GetBlockID(i, nullptr, nullptr, nullptr);
    }
    // With two continuation items the valid indexes are 0 and 1. A bad index is thrown even when
    // no out-pointer is given.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE,
              kvtest::ThrownBy([&] { body->GetBlockID(2, nullptr, nullptr, nullptr); }));
}

// The rich-text body is a composite item body: its first block follows the
// item's own value, also once a save has replaced it.
TEST_F(RichTextTest, TheFirstBlockFollowsTheValueThroughASave) {
    NOTEID id = StoreBody({WordRec(0xFF99, 10)});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    // This pointer is taken before the edit and used after the save, so the save has to replace
    // the value inside the same body object.
    KVCompositeItemBody *composite = rt.GetRichTextBody();
    // The block's size counts the type word: 10 bytes of record and 2 more.
    EXPECT_EQ(12u, composite->GetFirstBlock().GetSize());
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("abc"), 0));
    ASSERT_EQ(KVNOERROR, rt.Save());
    // The value's block is asked for only after the save, because the save puts a new value in
    // place of the old one.
    BLOCKID first = {}, value = composite->GetValueBlockID();
    ASSERT_EQ(KVNOERROR, composite->GetFirstBlock().GetBlockID(&first));
    EXPECT_EQ(value.pool, first.pool);
    EXPECT_EQ(value.block, first.block);
    // The qualified call gives the size of the stored value with its type word, as the block does;
    // the rich-text override would leave the type word out.
    EXPECT_EQ(composite->KVItemBody::GetValueSize(), composite->GetFirstBlock().GetSize());
}

} // namespace
