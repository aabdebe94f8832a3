// Framesets: a new frameset's stored records, splitting and removing frames
// (in place, nested, collapsed), a tree of three levels saved and reloaded
// equal, kept bytes and a nested frameset's ID-name record written back as
// read, records behind the tree dropped, and damaged values refused.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "folio/vdb.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/framesets/kvfrmst.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/richtext/hotspots/kvanchor.h"
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvdbtest.h"
#include "testutil.h"

namespace {

using kvtest::RawItem;
using kvtest::Str;
using kvtest::ThrowAll;

// The two bytes come out in the host's own byte order, so expected strings built from Word match
// records that the library lays down as native 16-bit fields.
std::string Word(uint16_t w) {
    return std::string(reinterpret_cast<const char *>(&w), 2);
}

// Tests work from two sides: the tree in memory, reached through GetFramesetBody, and the bytes of
// the saved note, read back with Stored. A check on Stored says something about a change only
// after the frameset was saved.
class FramesetTest : public kvtest::OpenDatabaseTest {
protected:
    FramesetTest() : OpenDatabaseTest("framesets.vdb") {}

    // Returns the data of the first item with that name, without the leading type word. Offsets
    // into it are therefore 2 lower than offsets into a KVItemBody: the first default frame is at
    // 86 here and at 88 there. A missing item and an empty one both give "", so a comparison with
    // "" cannot tell them apart.
    std::string Stored(NOTEID id, const std::string &name) {
        for (const RawItem &item : ReadNote(id))
            if (item.name == name)
                return item.data;
        return "";
    }
    // The frame names in depth-first order.
    static std::vector<std::string> Names(const KVFrameset &frameset) {
        std::vector<std::string> names;
        // The frameset's index counts frames alone, from 0 and across all levels; nested framesets
        // take no number of their own.
        for (uint32_t i = 0; i < frameset.GetFrameCount(); ++i)
            names.push_back(Str(frameset[i].GetFrameName()));
        return names;
    }
    // The size is the first frame's share in percent, and the second gets the rest up to 100. A
    // vertical value of 1 puts the frames side by side as columns, 0 puts them above each other as
    // rows.
    static KVFrameSplitOptions Options(const char *first, const char *second, uint32_t size, int vertical) {
        KVFrameSplitOptions options;
        options.SetFirstFrameName(KVString(first));
        options.SetSecondFrameName(KVString(second));
        options.SetFirstFrameSize(size);
        options.SetVertical(vertical);
        return options;
    }
    // The entries of the rows come first, then those of the columns. With one row, entry 0 is the
    // row and the columns start at 1; with two rows and one column, the column is entry 2. An
    // index past the entries throws from at() instead of reading on.
    static uint32_t Entry(const KVFramesetTreeBody *frameset, size_t index) {
        return frameset->sizes.at(index);
    }
    // Packs an entry as the tree holds it: the unit in the low half, the value in the high half.
    // Size(2, 30) is 2 | 30 << 16 = 0x001E0002.
    static uint32_t Size(uint16_t unit, uint16_t value) { return uint32_t(unit) | uint32_t(value) << 16; }
};

TEST_F(FramesetTest, ANewFramesetIsStoredAsItsRecords) {
    // No handle is asked for and nothing is saved here, so the note found below by its name must
    // have been stored by CreateFrameset itself.
    ASSERT_EQ(KVNOERROR, db_.CreateFrameset(KVString("Main"), KVFrameSplitOptions(), nullptr));
    NOTEID id = 0;
    ASSERT_EQ(NOERROR, VIXFindDesignNote(DbHandle(), "Main", KVNOTECLASS_FORM, &id));
    EXPECT_EQ("C#O34", Stored(id, "$Flags"));
    EXPECT_EQ("", Stored(id, "$WindowTitle"));
    const std::string value = Stored(id, "$FrameSet");
    // Header: signature, length 24, 1, three records.
    ASSERT_GE(value.size(), 24u + 50u + 12u + 2u * 36u);
    // The count of three covers the frameset record and the two frame records; the header does not
    // count itself.
    EXPECT_EQ(Word(0xFFEF) + Word(24) + Word(1) + Word(3), value.substr(0, 8));
    // The frameset record: 1 row, 2 columns, entries (3, 1), (2, 20), (2, 80).
    const std::string frameset = value.substr(24, 62);
    // The length 62 is 50 fixed bytes and three entries of 4 bytes, one for the row and two for
    // the columns.
    EXPECT_EQ(Word(0xFFF0) + Word(62), frameset.substr(0, 4));
    EXPECT_EQ(Word(1) + Word(2), frameset.substr(34, 4));
    // The row's entry stands before the columns' entries. The default split gives the first column
    // 20, and the second gets 100 - 20 = 80.
    EXPECT_EQ(Word(3) + Word(1) + Word(2) + Word(20) + Word(2) + Word(80), frameset.substr(50, 12));
    // Two frames named FirstFrame and SecondFrame, nothing after them.
    const std::string first = value.substr(86, 36 + 10);
    // The record starts at 86 = 24 + 62, and its length is 36 fixed bytes and the 10 letters of
    // the name, which has no terminating zero.
    EXPECT_EQ(Word(0xFFF1) + Word(46), first.substr(0, 4));
    EXPECT_EQ("FirstFrame", first.substr(36));
    // SecondFrame has 11 letters, so its record is 47 bytes long and takes 48 with a fill byte to
    // the next even offset: 86 + 46 + 48 = 180.
    EXPECT_EQ(86u + 46u + 36u + 12u, value.size());
}

TEST_F(FramesetTest, SplittingInPlaceAndNestedAndRemovingAgain) {
    KVFrameset frameset;
    ASSERT_EQ(KVNOERROR, db_.CreateFrameset(KVString("F"), Options("A", "B", 30, 1), &frameset));
    // This pointer is used after all the splits and removals below, which works because they
    // change the root in place and do not put another object there.
    KVFramesetTreeBody *root = frameset.GetFramesetBody()->tree.GetRoot();
    // In place: the root gains a column behind the split frame.
    KVFrame added;
    // Split keeps the frame at its place under the first name and returns the second, new frame
    // through the out parameter, here A2.
    ASSERT_EQ(KVNOERROR, frameset[0].Split(Options("A1", "A2", 30, 1), &added));
    EXPECT_EQ((std::vector<std::string>{"A1", "A2", "B"}), Names(frameset));
    EXPECT_EQ(3u, root->record.Columns);
    // The split shares out 30 and 70 between A1 and A2 and leaves B's 70 alone, so the column
    // values add up to 170 and not to 100.
    EXPECT_EQ(Size(2, 30), Entry(root, 1));
    EXPECT_EQ(Size(2, 70), Entry(root, 2));
    EXPECT_EQ(Size(2, 70), Entry(root, 3));
    // One frameset and three frames.
    EXPECT_EQ(4u, frameset.GetFramesetBody()->tree.header.RecordCount);
    // Nested: a horizontal split of a frame of a one-row frameset.
    KVFrame lower;
    // A split across the direction of a frameset with a single row cannot just add a column. A1's
    // place is taken by a new frameset holding Top and Bottom, which adds two records, the
    // frameset and one frame: 4 + 2 = 6.
    ASSERT_EQ(KVNOERROR, frameset[0].Split(Options("Top", "Bottom", 40, 0), &lower));
    EXPECT_EQ((std::vector<std::string>{"Top", "Bottom", "A2", "B"}), Names(frameset));
    EXPECT_EQ(6u, frameset.GetFramesetBody()->tree.header.RecordCount);
    // The children are indexed by position, which counts from 1, while frameset[0] counts from 0.
    // Child 1 is thus the first column.
    ASSERT_FALSE(root->children[1]->IsFrame());
    // Removing the new frame collapses the nested frameset again.
    ASSERT_EQ(KVNOERROR, lower.RemoveThis());
    EXPECT_EQ((std::vector<std::string>{"Top", "A2", "B"}), Names(frameset));
    EXPECT_TRUE(root->children[1]->IsFrame());
    EXPECT_EQ(1u, root->children[1]->position);
    EXPECT_EQ(4u, frameset.GetFramesetBody()->tree.header.RecordCount);
    // A removed frame no longer reaches the tree.
    ThrowAll off(0);
    // The handle itself is still there after the removal, but its frame has left the tree, so a
    // second removal is refused with a status.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, lower.RemoveThis());
    // The last frame stays.
    ASSERT_EQ(KVNOERROR, frameset.DeleteFrame(KVString("A2")));
    ASSERT_EQ(KVNOERROR, frameset.DeleteFrame(KVString("B")));
    EXPECT_EQ(KVERR_LAST_FRAME, frameset.DeleteFrame(KVString("Top")));
    // With one frame left an unknown name still gives the warning and not KVERR_LAST_FRAME, so the
    // name is looked up before the rule about the last frame applies.
    EXPECT_EQ(KVWARN_NOT_FOUND, frameset.DeleteFrame(KVString("nothing")));
    EXPECT_EQ(1u, frameset.GetFrameCount());
}

TEST_F(FramesetTest, AThreeLevelFramesetSavesAndReloadsEqual) {
    KVFrameset frameset;
    ASSERT_EQ(KVNOERROR, db_.CreateFrameset(KVString("Deep"), Options("Nav", "Body", 25, 1), &frameset));
    KVFrame body, detail, side;
    ASSERT_EQ(KVNOERROR, frameset.GetFrame(KVString("Body"), &body));
    // Body is split against the root's direction and so becomes a nested frameset of two rows. The
    // next split, of Detail, goes against those rows in turn and makes the third level.
    ASSERT_EQ(KVNOERROR, body.Split(Options("List", "Detail", 50, 0), &detail));
    ASSERT_EQ(KVNOERROR, detail.Split(Options("Text", "Side", 70, 1), &side));
    // The value 2 is meant to disable, not to enable: the reloaded frame must report its border as
    // off.
    side.SetBorderEnabled(2);
    side.SetAllowResizing(0);
    ASSERT_EQ(KVNOERROR, side.SetScrollType(KVFRAMESCROLLTYPE(1)));
    ASSERT_EQ(KVNOERROR, side.SetDefaultTargetName(KVString("List")));
    ASSERT_EQ(KVNOERROR, frameset.SetWindowTitleFormula(KVFormula("\"Deep\"")));
    ASSERT_EQ(KVNOERROR, frameset.Save());
    // Frame handles taken before the save still reach the tree.
    EXPECT_EQ("Side", Str(side.GetFrameName()));
    // Changing the name through the old handle must mark the tree as changed again after the first
    // save; otherwise the second save would leave the stored value at Side.
    ASSERT_EQ(KVNOERROR, side.SetFrameName(KVString("Aside")));
    ASSERT_EQ(KVNOERROR, frameset.Save());
    const NOTEID id = frameset.GetNoteID();
    const std::string stored = Stored(id, "$FrameSet");
    ASSERT_EQ(KVNOERROR, frameset.Close());

    // The handle is built from the note ID alone, so what is checked from here on comes from the
    // stored value and not from the tree built above.
    KVFrameset again(Db(), id);
    ASSERT_EQ(KVNOERROR, again.Open());
    EXPECT_EQ((std::vector<std::string>{"Nav", "List", "Text", "Aside"}), Names(again));
    KVFrame aside;
    ASSERT_EQ(KVNOERROR, again.GetFrame(KVString("Aside"), &aside));
    EXPECT_FALSE(aside.GetBorderEnabled());
    EXPECT_FALSE(aside.GetAllowResizing());
    EXPECT_EQ(KVFRAMESCROLLTYPE(1), aside.GetScrollType());
    EXPECT_EQ("List", Str(aside.GetDefaultTargetName()));
    KVFormula title;
    ASSERT_EQ(KVNOERROR, again.GetWindowTitleFormula(&title));
    EXPECT_FALSE(title.IsNull());
    // Three framesets, one for each level, and the four frames Nav, List, Text and Aside.
    EXPECT_EQ(7u, again.GetFramesetBody()->tree.header.RecordCount);
    // Saved again unchanged, the value is the same bytes.
    again.GetFramesetBody()->tree.inStep = 0;
    // A freshly loaded tree is marked as in step with its item and would not be written. With the
    // mark cleared the save really builds the value anew, so the comparison tests the writer and
    // not the old bytes.
    ASSERT_EQ(KVNOERROR, again.Save());
    EXPECT_EQ(stored, Stored(id, "$FrameSet"));
    // A null window title removes the stored one.
    ASSERT_EQ(KVNOERROR, again.SetWindowTitleFormula(KVFormula()));
    ASSERT_EQ(KVNOERROR, again.Save());
    EXPECT_EQ("", Stored(id, "$WindowTitle"));
    ThrowAll off(0);
    // With throwing turned off the null out parameter comes back as a status, although the
    // frameset is open and the call would otherwise succeed.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, again.GetWindowTitleFormula(nullptr));
}

TEST_F(FramesetTest, BytesTheLibraryDoesNotReadAreWrittenBackAsRead) {
    KVFrameset frameset;
    ASSERT_EQ(KVNOERROR, db_.CreateFrameset(KVString("Kept"), KVFrameSplitOptions(), &frameset));
    ASSERT_EQ(KVNOERROR, frameset.Save());
    const NOTEID id = frameset.GetNoteID();
    ASSERT_EQ(KVNOERROR, frameset.Close());
    // The first frame gets 3 bytes behind its name and a content record
    // (word form, 6 bytes), as another program may have stored them.
    std::string value = Stored(id, "$FrameSet");
    // The first frame follows the header of 24 bytes and the frameset record of 62. This holds for
    // the default split with its three entries.
    const size_t frame = 86;
    uint16_t length = 0;
    // The length is the second word of a record, behind the signature. For FirstFrame it is 46.
    std::memcpy(&length, &value[frame + 2], 2);
    // The bytes go in at 86 + 46 = 132, right behind the name. The zero after xyz fills the record
    // up to an even offset, since 46 + 3 = 49 is odd; the count of 4 is needed because the literal
    // alone would end at that zero. The content record's length of 6 includes its own two words.
    value.insert(frame + length, std::string("xyz\0", 4) + Word(0xFFF6) + Word(6) + "ct");
    // The record's length becomes 49. The fill byte is left out of it, as in the records the
    // library writes itself.
    length = static_cast<uint16_t>(length + 3);
    std::memcpy(&value[frame + 2], &length, 2);
    NOTEHANDLE note = 0;
    ASSERT_EQ(NOERROR, VDBNoteOpen(DbHandle(), id, 0, &note));
    // The 9 is the length of the name without its terminating zero. The old item is deleted first
    // because VDBItemAppend adds an item and does not replace one of the same name.
    ASSERT_EQ(NOERROR, VDBItemDelete(note, "$FrameSet", 9));
    ASSERT_EQ(NOERROR,
              VDBItemAppend(note, 0, "$FrameSet", 9, DATATYPE_COMPOSITE, value.data(), DWORD(value.size())));
    ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    ASSERT_EQ(NOERROR, VDBNoteClose(note));

    KVFrameset again(Db(), id);
    ASSERT_EQ(KVNOERROR, again.Open());
    EXPECT_TRUE(again[0].HasContent());
    EXPECT_FALSE(again[1].HasContent());
    // Renaming the other frame marks the tree as changed, so the save writes the whole value again
    // while the first frame, whose bytes are compared, is left untouched.
    ASSERT_EQ(KVNOERROR, again[1].SetFrameName(KVString("Renamed")));
    ASSERT_EQ(KVNOERROR, again.Save());
    const std::string written = Stored(id, "$FrameSet");
    // Compares 86 + 49 + 1 + 6 = 142 bytes: header, frameset, the first frame with its fill byte,
    // and its content. The header is part of this, so its record count must still be three: the
    // content record does not raise it. The renamed frame lies behind the compared part.
    EXPECT_EQ(value.substr(0, frame + length + 1 + 6), written.substr(0, frame + length + 1 + 6));
}

TEST_F(FramesetTest, ANestedFramesetsIDNameIsKeptAndBytesBehindTheTreeAreNot) {
    KVFrameset frameset;
    ASSERT_EQ(KVNOERROR, db_.CreateFrameset(KVString("Nest"), Options("A", "B", 30, 1), &frameset));
    KVFrame lower;
    ASSERT_EQ(KVNOERROR, frameset[0].Split(Options("Top", "Bottom", 40, 0), &lower));
    KVHTMLTags tags;
    tags.SetIdTag(KVString("inner"));
    // Called on the frameset, this sets the ID name of the root, which is why the record can be
    // taken from the root below.
    ASSERT_EQ(KVNOERROR, frameset.SetHTMLTags(tags));
    KVFramesets &tree = frameset.GetFramesetBody()->tree;
    // No operation sets a nested frameset's ID-name record: the root's is
    // moved there, as another program may have stored it.
    auto *nested = static_cast<KVFramesetTreeBody *>(tree.GetRoot()->children[1]);
    ASSERT_FALSE(nested->IsFrame());
    // Writing the fields directly passes by the setters that mark the tree as changed. The save
    // below relies on the split and SetHTMLTags having marked it already.
    nested->idName = tree.GetRoot()->idName;
    tree.GetRoot()->idName.clear();
    ASSERT_EQ(KVNOERROR, frameset.Save());
    const NOTEID id = frameset.GetNoteID();
    ASSERT_EQ(KVNOERROR, frameset.Close());
    const std::string stored = Stored(id, "$FrameSet");

    // A record behind the root's last child is read past and dropped.
    std::string longer = stored + Word(0xFF99) + Word(4);
    // The added record is no more than its signature and its length of 4, and the header's record
    // count is not raised for it.
    NOTEHANDLE note = 0;
    ASSERT_EQ(NOERROR, VDBNoteOpen(DbHandle(), id, 0, &note));
    ASSERT_EQ(NOERROR, VDBItemDelete(note, "$FrameSet", 9));
    ASSERT_EQ(NOERROR, VDBItemAppend(note, 0, "$FrameSet", 9, DATATYPE_COMPOSITE, longer.data(),
                                     DWORD(longer.size())));
    ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    ASSERT_EQ(NOERROR, VDBNoteClose(note));
    KVFrameset again(Db(), id);
    ASSERT_EQ(KVNOERROR, again.Open());
    EXPECT_EQ((std::vector<std::string>{"Top", "Bottom", "B"}), Names(again));
    KVFramesetTreeBody *root = again.GetFramesetBody()->tree.GetRoot();
    ASSERT_FALSE(root->children[1]->IsFrame());
    // The ID name must come back at the level where it was stored. A reader that gave it to the
    // root would still show the same frame names above.
    EXPECT_FALSE(static_cast<KVFramesetTreeBody *>(root->children[1])->idName.empty());
    EXPECT_TRUE(root->idName.empty());
    // Clears the mark set by loading, so that the value is written from the tree. Without this the
    // longer value would stay in the note and the comparison below would fail.
    again.GetFramesetBody()->tree.inStep = 0;
    ASSERT_EQ(KVNOERROR, again.Save());
    EXPECT_EQ(stored, Stored(id, "$FrameSet"));
}

TEST_F(FramesetTest, DamagedValuesAreRefusedNotReadPast) {
    KVFrameset frameset;
    ASSERT_EQ(KVNOERROR, db_.CreateFrameset(KVString("Damaged"), KVFrameSplitOptions(), &frameset));
    ASSERT_EQ(KVNOERROR, frameset.Save());
    const NOTEID id = frameset.GetNoteID();
    ASSERT_EQ(KVNOERROR, frameset.Close());
    const std::string good = Stored(id, "$FrameSet");
    // Each case overwrites bytes at an offset and then may shorten the value. The frameset record
    // starts at 24, so 26 is its length word, and 24 + 200 lies past the value's 180 bytes. The
    // first frame starts at 86, so a cut at 100 ends inside its 36 fixed bytes and a cut at 10
    // inside the header.
    struct {
        const char *what;
        size_t at;
        std::string bytes;
        size_t cut; // keep only this many bytes (0: all)
    } cases[] = {
        {"header signature", 0, Word(0x1234), 0},
        {"frameset length", 26, Word(200), 0},
        {"frame name past the record", 86 + 22, Word(0x4000), 0},
        {"value ends inside a frame", 0, "", 100},
        {"value ends inside the header", 0, "", 10},
        {"a child that is no frame", 86, Word(0xFF99), 0},
    };
    for (const auto &c : cases) {
        // Each case starts from a fresh copy of the good value, so damage does not add up from one
        // case to the next.
        std::string value = good;
        // For the two cut cases the bytes are empty, and replacing nothing at offset 0 leaves the
        // value as it is.
        value.replace(c.at, c.bytes.size(), c.bytes);
        if (c.cut)
            value.resize(c.cut);
        NOTEHANDLE note = 0;
        ASSERT_EQ(NOERROR, VDBNoteOpen(DbHandle(), id, 0, &note));
        VDBItemDelete(note, "$FrameSet", 9);
        ASSERT_EQ(NOERROR, VDBItemAppend(note, 0, "$FrameSet", 9, DATATYPE_COMPOSITE, value.data(),
                                         DWORD(value.size())));
        ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        ASSERT_EQ(NOERROR, VDBNoteClose(note));
        // Made inside the loop, so throwing is off just for the Open below, which must then return
        // its error; the name of the case is printed if it does not.
        ThrowAll off(0);
        KVFrameset damaged(Db(), id);
        EXPECT_EQ(KVERR_OBJECT_CORRUPTED, damaged.Open()) << c.what;
    }
}

TEST_F(FramesetTest, OptionsAndHandleChecks) {
    // With throwing off, most failures here come back as a status. Calls that return a value, such
    // as GetFrameName or operator[], have no status to give and still throw; CreateFrameset also
    // throws for a size it cannot lay out.
    ThrowAll off(0);
    // A first share of 101 percent would leave the second frame less than nothing, so the split is
    // refused; 100 is the most that fits.
    EXPECT_THROW(db_.CreateFrameset(KVString("Wide"), Options("a", "b", 101, 1), nullptr), KVSTATUS);
    KVFrameset frameset;
    ASSERT_EQ(KVNOERROR, db_.CreateFrameset(KVString("H"), Options("Top", "Bottom", 20, 0), &frameset));
    KVFramesetTreeBody *root = frameset.GetFramesetBody()->tree.GetRoot();
    // A vertical value of 0 gives two rows and one column, so the shares 20 and 80 are entries 0
    // and 1, and the single column comes last.
    EXPECT_EQ(2u, root->record.Rows);
    EXPECT_EQ(Size(2, 20), Entry(root, 0));
    EXPECT_EQ(Size(2, 80), Entry(root, 1));
    EXPECT_EQ(Size(3, 1), Entry(root, 2));
    // Two frames have the indexes 0 and 1, so 2 is the first one past the end.
    EXPECT_THROW(frameset[2], KVSTATUS);
    KVFrame none;
    EXPECT_EQ(KVWARN_NOT_FOUND, frameset.GetFrame(KVString("Middle"), &none));
    // A search without a match is a warning and leaves the handle null, so a caller has to look at
    // the status or at IsNull before using the handle.
    EXPECT_TRUE(none.IsNull());
    EXPECT_THROW(none.GetFrameName(), KVSTATUS);
    KVFrameset empty;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.GetFrame(KVString("Top"), &none));
    EXPECT_THROW(empty.GetFrameCount(), KVSTATUS);
    // A frame handle's setters: 1 enables, anything else disables.
    KVFrame top = frameset[0];
    top.SetBorderEnabled(2);
    EXPECT_FALSE(top.GetBorderEnabled());
    top.SetAllowResizing(2);
    EXPECT_FALSE(top.GetAllowResizing());
}

TEST_F(FramesetTest, FrameContentSavesAndReloadsEqual) {
    ThrowAll off(0);
    KVFrameset frameset;
    ASSERT_EQ(KVNOERROR, db_.CreateFrameset(KVString("Content"), Options("Nav", "Page", 25, 1), &frameset));
    KVFrame nav = frameset[0];
    KVFrame page = frameset[1];
    // A frame without content has no kind.
    try {
        // The kind is the return value, so its absence is thrown. The test catches it by hand
        // because EXPECT_THROW would check the type but not which status it was.
        nav.GetContentType();
        ADD_FAILURE() << "no throw";
    } catch (KVSTATUS status) {
        EXPECT_EQ(KVERR_OBJECT_CORRUPTED, status);
    }
    // The inner quotes belong to the formula, which makes it a text constant and not a field name.
    const KVFormula title(KVString("\"nav.html\""));
    ASSERT_EQ(KVNOERROR, nav.SetURLFormula(title));
    EXPECT_EQ(KVFRAMECONTENTTYPE_URL_FORMULA, nav.GetContentType());
    // Setting a plain URL over the URL formula replaces the content together with its kind; the
    // two do not stand side by side.
    ASSERT_EQ(KVNOERROR, nav.SetURL(KVString("http://example.org/nav.html")));
    EXPECT_EQ(KVFRAMECONTENTTYPE_URL, nav.GetContentType());
    TIMEDATE replica = {{0x1234, 0x5678}};
    ASSERT_EQ(KVNOERROR, page.SetNamedElement(KVString("Home"), 2, replica));
    EXPECT_EQ(KVFRAMECONTENTTYPE_NAMED_ELEMENT, page.GetContentType());
    ASSERT_EQ(KVNOERROR, frameset.Save());
    const NOTEID id = frameset.GetNoteID();
    ASSERT_EQ(KVNOERROR, frameset.Close());

    KVFrameset again(Db(), id);
    ASSERT_EQ(KVNOERROR, again.Open());
    KVFrame nav2 = again[0];
    KVFrame page2 = again[1];
    EXPECT_EQ("http://example.org/nav.html", Str(nav2.GetURL()));
    KVString name;
    // Starts as 0, so the check for 2 below shows that the reader really filled it in. The zeroed
    // replica ID after it serves the same end.
    KVNAMEDELEMENT kind = 0;
    TIMEDATE back = {};
    ASSERT_EQ(KVNOERROR, page2.GetNamedElement(&name, &kind, &back));
    EXPECT_EQ("Home", Str(name));
    EXPECT_EQ(2u, kind);
    EXPECT_EQ(0, std::memcmp(&replica, &back, sizeof back));
    // A reader of another kind is refused, and the content stays.
    KVFormula formula;
    // Each getter answers for one kind of content. nav2 holds a plain URL, so even the closely
    // related getter for a URL formula is refused.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, nav2.GetURLFormula(&formula));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, page2.GetNamedElementFormula(&formula, &kind, &back));
    EXPECT_THROW(page2.GetURL(), KVSTATUS);
    // A refused value leaves the content as it was.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, page2.SetNamedElement(KVString("Other"), 8, replica));
    ASSERT_EQ(KVNOERROR, page2.GetNamedElement(&name, &kind, &back));
    EXPECT_EQ("Home", Str(name));
    // Kinds change whole: a named element becomes a URL formula, then a
    // named element of a special database given by a formula.
    ASSERT_EQ(KVNOERROR, page2.SetURLFormula(title));
    ASSERT_EQ(KVNOERROR, page2.GetURLFormula(&formula));
    // Compares the compiled code with its explicit length, since such code may contain zero bytes
    // at which a C string comparison would stop.
    EXPECT_EQ(std::string(title.GetCode(), title.GetCodeLength()),
              std::string(formula.GetCode(), formula.GetCodeLength()));
    ASSERT_EQ(KVNOERROR, page2.SetNamedElementSpecialFormula(title, 1, 2));
    EXPECT_EQ(KVFRAMECONTENTTYPE_NAMED_ELEMENT_SPECIAL_FORMULA, page2.GetContentType());
    KVNAMEDELEMENTDB database = 0;
    ASSERT_EQ(KVNOERROR, page2.GetNamedElementSpecialFormula(&formula, &kind, &database));
    EXPECT_EQ(1u, kind);
    EXPECT_EQ(2u, database);
    ASSERT_EQ(KVNOERROR, nav2.RemoveFrameContents());
    // Removing the content leaves the frame itself in place, now without any kind.
    EXPECT_FALSE(nav2.HasContent());
}

TEST_F(FramesetTest, TheHandleForwardsTheIDNameValue) {
    ThrowAll off(0);
    KVHTMLTags tags;
    tags.SetIdTag(KVString("outer"));
    KVHTMLTags back;
    KVFrameset none;
    // Three states are told apart in this test: a handle without a note gives
    // KVERR_OBJECT_NOT_INITIALIZED, one with a note that is not open gives KVERR_NOTE_CLOSED, and
    // an open one answers.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetHTMLTags(tags));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.GetHTMLTags(&back));
    KVFrameset frameset;
    ASSERT_EQ(KVNOERROR, db_.CreateFrameset(KVString("Tags"), KVFrameSplitOptions(), &frameset));
    ASSERT_EQ(KVNOERROR, frameset.SetHTMLTags(tags));
    ASSERT_EQ(KVNOERROR, frameset.Save());
    const NOTEID id = frameset.GetNoteID();
    ASSERT_EQ(KVNOERROR, frameset.Close());
    KVFrameset closed(Db(), id);
    EXPECT_EQ(KVERR_NOTE_CLOSED, closed.GetHTMLTags(&back));
    ASSERT_EQ(KVNOERROR, closed.Open());
    ASSERT_EQ(KVNOERROR, closed.GetHTMLTags(&back));
    EXPECT_EQ("outer", Str(back.GetIdTag()));
}

TEST_F(FramesetTest, TheWindowTitleOfAHandleWithoutOpenBodyIsThrown) {
    KVFrameset frameset;
    ASSERT_EQ(KVNOERROR, db_.CreateFrameset(KVString("Titled"), KVFrameSplitOptions(), &frameset));
    ASSERT_EQ(KVNOERROR, frameset.Save());
    const NOTEID id = frameset.GetNoteID();
    ASSERT_EQ(KVNOERROR, frameset.Close());
    const KVFrameset none;
    // This handle knows its note but was not opened, so it has no body to take a title from.
    // Unlike for the HTML tags, the error is the same as for a handle without a note.
    const KVFrameset closed(Db(), id);
    // Turning throwing off must make no difference here: the missing body is thrown all the same.
    ThrowAll off(0);
    for (const KVFrameset *handle : {&none, &closed}) {
        KVFormula title;
        // Starts as success, so a call that merely returned its error, or none at all, leaves it
        // there and fails the check below.
        KVSTATUS thrown = KVNOERROR;
        try {
            handle->GetWindowTitleFormula(&title);
        } catch (KVSTATUS status) {
            thrown = status;
        }
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, thrown) << (handle == &none ? "no note" : "not open");
    }
}

TEST_F(FramesetTest, LinkContentNamesAnEntryOfTheLinksTable) {
    ThrowAll off(0);
    const TIMEDATE replica = {{0x11, 0x22}};
    // All the numbers in the three IDs differ, so a link that mixed up its view and its note, or
    // the halves of one ID, would fail the byte comparisons after reloading.
    const UNIVERSALNOTEID view = {{{1, 2}}, {{3, 4}}};
    const UNIVERSALNOTEID note = {{{5, 6}}, {{7, 8}}};
    const KVViewLink viewLink(replica, &view, KVString("the view"), &Session());
    const KVDocumentLink documentLink(replica, &view, &note, KVString("a note"), &Session());
    const KVAnchorLink anchorLink(replica, &view, &note, KVString("a place"), KVString("Chapter2"),
                                  &Session());
    KVFrameset frameset;
    ASSERT_EQ(KVNOERROR, db_.CreateFrameset(KVString("Links"), Options("Index", "Body", 30, 1), &frameset));
    KVFrame index = frameset[0];
    KVFrame body = frameset[1];
    // Takes entry 0 of the links table; the body's link then takes entry 1.
    ASSERT_EQ(KVNOERROR, index.SetLink(viewLink));
    EXPECT_EQ(KVFRAMECONTENTTYPE_VIEW_LINK, index.GetContentType());
    ASSERT_EQ(KVNOERROR, body.SetLink(documentLink));
    EXPECT_EQ(KVFRAMECONTENTTYPE_DOCUMENT_LINK, body.GetContentType());
    // Setting the same link again takes a new entry; refused links change
    // nothing, the frame keeps what it showed.
    ASSERT_EQ(KVNOERROR, index.SetLink(viewLink));
    // Entries count from 0. The index frame first had entry 0 and now has 2, because a new link is
    // added behind the others and the old entry is not used again.
    EXPECT_EQ(2u, index.GetFrameBody()->GetLinkIndex());
    const KVDatabaseLink databaseLink(replica, KVString("a database"), &Session());
    // A database link is no view link: the handle refuses it before any frame
    // sees it.
    EXPECT_EQ(KVERR_INVALID_CONVERSION,
              kvtest::ThrownBy([&] { KVViewLink wrapped{KVRTObject(databaseLink)}; }));
    // A link handle without a body is refused before the frame's content is touched, so the
    // document link set above is still there.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, body.SetLink(KVViewLink()));
    EXPECT_EQ(KVFRAMECONTENTTYPE_DOCUMENT_LINK, body.GetContentType());
    ASSERT_EQ(KVNOERROR, body.SetLink(anchorLink));
    ASSERT_EQ(KVNOERROR, frameset.Save());
    const NOTEID id = frameset.GetNoteID();
    ASSERT_EQ(KVNOERROR, frameset.Close());
    const std::string table = Stored(id, "$FormLinks");
    // The value is a count word and four link entries: two for the index frame, one for the
    // document link and one for the anchor link. Entries 0 and 1 stay although no frame shows them
    // any more, which keeps the indexes held by the frames valid.
    ASSERT_EQ(2 + 4 * sizeof(NOTELINK), table.size());
    EXPECT_EQ(Word(4), table.substr(0, 2));

    KVFrameset again(Db(), id);
    ASSERT_EQ(KVNOERROR, again.Open());
    KVViewLink back;
    ASSERT_EQ(KVNOERROR, again[0].GetLink(&back));
    EXPECT_EQ(KVCLASSID_ViewLink, back.GetClassID());
    EXPECT_EQ(0, std::memcmp(&replica, &back.GetRTLinkBody()->GetTarget().File, sizeof replica));
    EXPECT_EQ(0, std::memcmp(&view, &back.GetRTLinkBody()->GetTarget().View, sizeof view));
    // A view link handle is enough to receive an anchor link; the frame's content type, not the
    // type of the handle, tells which kind it is.
    KVViewLink anchored;
    ASSERT_EQ(KVNOERROR, again[1].GetLink(&anchored));
    EXPECT_EQ(KVFRAMECONTENTTYPE_ANCHOR_LINK, again[1].GetContentType());
    EXPECT_EQ(0, std::memcmp(&note, &anchored.GetRTLinkBody()->GetTarget().Note, sizeof note));
    EXPECT_EQ("Chapter2", Str(anchored.GetRTLinkBody()->GetAnchorText()));
    // Readers of another kind, and a null out.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, again[0].GetLink(nullptr));
    ASSERT_EQ(KVNOERROR, again[0].SetURL(KVString("http://example.org/")));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, again[0].GetLink(&back));
    // After the URL has replaced the link there is no index to return, and the getter throws
    // because it has no status.
    EXPECT_THROW(again[0].GetFrameBody()->GetLinkIndex(), KVSTATUS);
    EXPECT_THROW(again[1].GetURL(), KVSTATUS);
}

// A free value of composite data holding only its type word.
std::unique_ptr<KVItemBody> EmptyComposite() {
    uint16_t type = DATATYPE_COMPOSITE;
    // The length of 2 counts the type word, so there is no room yet for a header or any record.
    return std::unique_ptr<KVItemBody>(new KVItemBody(&type, type, uint16_t(2)));
}

TEST_F(FramesetTest, TheTreeAndItsBodiesReadAndWriteItemBodies) {
    ThrowAll off(0);
    // A tree laid out on its own, with no note or database behind it, so reading and writing are
    // tested on item bodies alone.
    KVFramesets laid(Options("Left", "Right", 40, 1));
    std::vector<uint8_t> value;
    ASSERT_EQ(KVNOERROR, laid.Update(&value));
    // Both sizes include the type word: 2 + 24 + 62 + 40 for Left + 42 for Right with its fill
    // byte, 170 in all.
    EXPECT_EQ(value.size(), laid.GetSize());
    // Written into a value holding only the type word, the value takes the
    // tree's size and bytes.
    std::unique_ptr<KVItemBody> item = EmptyComposite();
    ASSERT_EQ(KVNOERROR, laid.Update(item.get()));
    ASSERT_EQ(value.size(), item->GetValueSize());
    std::vector<uint8_t> bytes(value.size());
    ASSERT_EQ(KVNOERROR, item->Read(0, static_cast<uint32_t>(bytes.size()), bytes.data()));
    EXPECT_EQ(value, bytes);

    // Starts as an error, so the check below shows that the constructor itself reported success. A
    // constructor has no return value and gives its status through this pointer.
    KVSTATUS status = KVERR_ASSERT_FAILED;
    KVFramesets read(item.get(), &status);
    ASSERT_EQ(KVNOERROR, status);
    // A tree just read matches its item, so it starts out marked as in step.
    EXPECT_EQ(1, read.inStep);
    ASSERT_EQ(2u, read.GetRoot()->GetFrameCount());
    EXPECT_EQ("Right", Str((*read.GetRoot())[1]->name));

    // One frame alone at its offset (type word, header of 24, frameset of
    // 50 + 12): next is the offset behind its 36 + 4 bytes.
    const uint32_t at = 2 + 24 + 62;
    uint32_t next = 0;
    KVFrame left(new KVFrameBody(item.get(), at, &next, &status));
    ASSERT_EQ(KVNOERROR, status);
    EXPECT_EQ("Left", Str(left.GetFrameName()));
    // The record of Left is 36 + 4 bytes long, so next is 88 + 40 = 128. Such an offset is what a
    // reader of the whole tree needs to find the following record.
    EXPECT_EQ(at + 40, next);
    // Written back where it was read, the value is unchanged.
    next = 0;
    ASSERT_EQ(KVNOERROR, left.GetFrameBody()->Update(item.get(), at, &next));
    EXPECT_EQ(at + 40, next);
    ASSERT_EQ(KVNOERROR, item->Read(0, static_cast<uint32_t>(bytes.size()), bytes.data()));
    EXPECT_EQ(value, bytes);
    // Bytes past the value, a record of another kind, and wrong item bodies.
    const uint32_t size = item->GetValueSize();
    // Only 10 bytes are left from this offset and the record needs 40, so nothing may be written.
    EXPECT_EQ(KVERR_OFFSET_OUT_OF_RANGE, left.GetFrameBody()->Update(item.get(), size - 10, &next));
    EXPECT_EQ(KVERR_OFFSET_OUT_OF_RANGE, left.GetFrameBody()->Load(item.get(), size + 2, &next));
    // Offset 26 is 2 + 24, where the frameset record stands. Its signature is not that of a frame,
    // so it is refused although the bytes are there.
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, left.GetFrameBody()->Load(item.get(), 26, &next));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, left.GetFrameBody()->Load(nullptr, 0, &next));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, laid.Load(nullptr));
    // A value of 4 bytes: the type word for text and two letters. Its type rules it out before any
    // record is looked at.
    uint16_t text[2] = {DATATYPE_TEXT, 0x4141};
    std::unique_ptr<KVItemBody> other(new KVItemBody(text, uint16_t(DATATYPE_TEXT), uint16_t(4)));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, laid.Update(other.get()));
    KVFramesets refused(other.get(), &status);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, status);
    // After a refused load the tree has no root, so GetSize has nothing to measure and throws.
    EXPECT_EQ(nullptr, refused.GetRoot());
    EXPECT_THROW(refused.GetSize(), KVSTATUS);
    std::unique_ptr<KVItemBody> cut = EmptyComposite();
    KVFramesets damaged(cut.get(), &status);
    // The type is right this time but the header is missing, so the value counts as damaged and
    // not as a wrong parameter.
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, status);
    EXPECT_EQ(nullptr, damaged.GetRoot());
}

TEST_F(FramesetTest, TreeBodiesTakeTheirDefaults) {
    // An empty frameset with its default entries and two unnamed frames.
    KVFramesetTreeBody *empty = new KVFramesetTreeBody();
    KVFramesets holder;
    holder.SetRoot(empty);
    // Sets the entries for one row and two columns, the same layout as a default split; the call
    // after it adds a frame for each column.
    empty->SetFramesetLengthDefaults();
    empty->SetFramesDefault();
    EXPECT_EQ(Size(3, 1), Entry(empty, 0));
    EXPECT_EQ(Size(2, 20), Entry(empty, 1));
    EXPECT_EQ(Size(2, 80), Entry(empty, 2));
    ASSERT_EQ(2u, empty->GetFrameCount());
    // The index counts from 0 and the position from 1, so the second frame has position 2.
    EXPECT_EQ(2u, (*empty)[1]->position);
    EXPECT_EQ("", Str((*empty)[0]->name));
    // Type word, header, frameset record and two frames without names, which are just their 36
    // fixed bytes: 160 in all.
    EXPECT_EQ(2u + 24u + 62u + 2u * 36u, holder.GetSize());
    std::vector<uint8_t> value;
    ASSERT_EQ(KVNOERROR, holder.Update(&value));
    EXPECT_EQ(holder.GetSize(), value.size());

    // Laid out around a frame of its own: the frame is the first child and
    // takes the first name.
    KVFrameBody *kept = new KVFrameBody();
    // Serves as a mark: if the scroll type is still 1 after the layout, the frame was taken over
    // with its settings and not replaced by a new one.
    kept->record.ScrollType = 1;
    KVFrame handle(kept);
    KVFramesetTreeBody *nested = new KVFramesetTreeBody(Options("Top", "Bottom", 30, 0), kept);
    KVFramesets other;
    other.SetRoot(nested);
    // Compares the pointers, so the tree must hold this very body and not a copy. That is why the
    // handle made before sees the new name.
    EXPECT_EQ(kept, (*nested)[0]);
    EXPECT_EQ("Top", Str(handle.GetFrameName()));
    EXPECT_EQ(KVFRAMESCROLLTYPE(1), handle.GetScrollType());
    EXPECT_EQ(2u, nested->record.Rows);
    // The share is checked while the frameset is laid out, so the error comes from the
    // constructor, both here and when the holder builds the root itself.
    EXPECT_THROW(KVFramesetTreeBody(Options("a", "b", 101, 0)), KVSTATUS);
    EXPECT_THROW(KVFramesets(Options("a", "b", 101, 0)), KVSTATUS);

    // A frame's content and ID-name record cleared apart.
    kept->content = "cc";
    kept->idName = "ii";
    // Clears the content alone; the ID-name record stays until its own call below. The two letters
    // in each are no real records, which is enough since nothing here reads or writes them as
    // such.
    kept->SetResourceDefaults();
    EXPECT_FALSE(handle.HasContent());
    EXPECT_EQ("ii", kept->idName);
    kept->SetHTMLTagsDefaults();
    EXPECT_EQ("", kept->idName);
}

TEST_F(FramesetTest, TheBodyLoadsAndSyncsItsOwnItemsByTheirMarks) {
    KVFrameset frameset;
    ASSERT_EQ(KVNOERROR, db_.CreateFrameset(KVString("Marks"), KVFrameSplitOptions(), &frameset));
    ASSERT_EQ(KVNOERROR, frameset.Save());
    const NOTEID id = frameset.GetNoteID();
    KVFramesetBody *body = frameset.GetFramesetBody();
    // Marked, the tree is written though nothing changed in it.
    ASSERT_EQ(KVNOERROR, frameset[0].SetFrameName(KVString("Renamed")));
    // The rename marked the tree as changed; this sets it back to in step by hand. Sync goes by
    // the mark and does not compare, so the new name stays out of the saved value.
    body->tree.inStep = 1;
    ASSERT_EQ(KVNOERROR, body->Sync());
    ASSERT_EQ(KVNOERROR, frameset.Save());
    EXPECT_EQ(std::string::npos, Stored(id, "$FrameSet").find("Renamed"));
    // Takes the in-step mark away again, and the same Sync now writes the name that is still in
    // the tree.
    body->InitializeFlags(1);
    ASSERT_EQ(KVNOERROR, body->Sync());
    ASSERT_EQ(KVNOERROR, frameset.Save());
    EXPECT_NE(std::string::npos, Stored(id, "$FrameSet").find("Renamed"));
    // Load reads the tree from the note again.
    ASSERT_EQ(KVNOERROR, frameset[0].SetFrameName(KVString("Unsaved")));
    ASSERT_EQ(KVNOERROR, body->Load());
    // Loading replaces what is in memory: the unsaved name is gone, the last saved one is back,
    // and the tree counts as in step.
    EXPECT_EQ("Renamed", Str(frameset[0].GetFrameName()));
    EXPECT_EQ(1, body->tree.inStep);
}

TEST_F(FramesetTest, AFrameBodyOutsideATreeWorksOnItselfOnly) {
    ThrowAll off(0);
    KVFrameBody *body = new KVFrameBody();
    KVFrame frame(body);
    ASSERT_EQ(KVNOERROR, body->SetFrameName(KVString("Alone")));
    // The setters keep the record's length up to date: 36 fixed bytes and 5 letters. The length is
    // the true one, odd here, without a fill byte.
    EXPECT_EQ(36u + 5u, body->record.Length);
    ASSERT_EQ(KVNOERROR, body->SetDefaultTargetName(KVString("_top")));
    // The target name is counted into the same record, which gives 36 + 5 + 4 = 45.
    EXPECT_EQ(36u + 5u + 4u, body->record.Length);
    ASSERT_EQ(KVNOERROR, body->SetScrollType(KVFRAMESCROLLTYPE(2)));
    // Bit 0x0010 says that a scroll type was set. Going back to the default clears the bit, so the
    // record does not claim a choice that was not made.
    EXPECT_EQ(0x0010u, body->record.Flags & 0x0010u);
    ASSERT_EQ(KVNOERROR, body->SetScrollType(KVFRAMESCROLLTYPE_DEFAULT));
    EXPECT_EQ(0u, body->record.Flags & 0x0010u);
    body->SetBorderEnabled(1);
    EXPECT_EQ(0x0001u, body->record.Flags & 0x0001u);
    EXPECT_TRUE(frame.GetBorderEnabled());
    EXPECT_THROW(body->GetContentType(), KVSTATUS);
    ASSERT_EQ(KVNOERROR, body->SetURL(KVString("http://example.org/")));
    EXPECT_EQ(KVFRAMECONTENTTYPE_URL, frame.GetContentType());
    EXPECT_EQ("http://example.org/", Str(body->GetURL()));
    KVString name;
    // The wrong kind is what gets reported, although two of the out parameters are null as well.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, body->GetNamedElement(&name, nullptr, nullptr));
    // What needs the tree is refused, and changes nothing.
    KVViewLink link;
    // A link's content is an index into a table kept with the frameset, so a frame outside a tree
    // can neither read nor set one. Its URL, which lies in the frame itself, works above.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, body->GetLink(&link));
    const TIMEDATE replica = {{0x11, 0x22}};
    const UNIVERSALNOTEID view = {{{1, 2}}, {{3, 4}}};
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED,
              body->SetLink(KVViewLink(replica, &view, KVString("v"), &Session())));
    EXPECT_EQ(KVFRAMECONTENTTYPE_URL, body->GetContentType());
    // Removing and splitting change the parent's children and entries, and this frame has no
    // parent.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, body->RemoveThis());
    KVFrame added;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, body->Split(KVFrameSplitOptions(), &added));
    ASSERT_EQ(KVNOERROR, body->RemoveFrameContents());
    EXPECT_FALSE(body->HasContent());

    // The split options return to their defaults; the holder is a handle
    // of its own class without a body.
    KVFrameSplitOptions options = Options("a", "b", 55, 0);
    // All four values set above differ from the defaults, so each of the checks below shows a
    // value that was really put back.
    options.SetFramesetSplitDefaults();
    EXPECT_EQ("FirstFrame", Str(options.GetFirstFrameName()));
    EXPECT_EQ("SecondFrame", Str(options.GetSecondFrameName()));
    EXPECT_EQ(20u, options.GetFirstFrameSize());
    EXPECT_EQ(1, options.GetVertical());
    KVFramesets holder;
    EXPECT_EQ(KVCLASSID_Framesets, holder.GetClassID());
    // Without split options the holder lays out nothing, so it is null while still knowing its own
    // class.
    EXPECT_TRUE(holder.IsNull());
}

} // namespace
