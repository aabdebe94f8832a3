// Loading a view design from "$ViewFormat": the parts that may be missing,
// damaged values answering statuses, and the parts kept byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "../views_fixture.h"

namespace {

using namespace viewtest;

// Checks how a view design is read from its note and what a later save does to it. Tests build a
// ViewFormat, leave parts out or damage its bytes, store it and open the view. Missing parts must
// be filled with defaults, damaged ones must answer a status and leave the view closed, and
// unknown trailing bytes must survive a save. Loading by itself does not count as a change, so
// tests that need the format rewritten first change or mark the body. The last test repeats the
// damage with pseudo-random changes.
class LoadTest : public ViewTest {};

TEST_F(LoadTest, MinimalValueReadsAsViewWithoutColumnsAndDefaults) {
    ViewFormat format;
    // Leaves the second view record out of the value. The body still hands out complete records,
    // with length and marker set, so code that uses them need not know what was stored.
    format.withRecord2 = false;
    KVViewFolder view;
    KVViewFolderBody *body = Open(StoreView("Plain", format), &view);
    EXPECT_EQ(0u, body->GetColumnCount());
    const VIEW_RECORD2 &r2 = body->GetViewRecord2();
    EXPECT_EQ(ODSLength(ODS_VIEW_RECORD2), +r2.RecordLength);
    EXPECT_EQ(0x2BAD, +r2.ExtensionMarker);
    EXPECT_EQ(0x09000101u, +r2.BorderFontID);
    EXPECT_EQ(0x0A000001u, +r2.UnreadFontID);
    EXPECT_EQ(0x0A0E0101u, +r2.TotalsFontID);
    EXPECT_EQ(1, +r2.LinesPerRow);
    EXPECT_EQ(1, +r2.LinesPerHeading);
    EXPECT_EQ(ODSLength(ODS_VIEW_RECORD3), +body->GetViewRecord3().RecordLength);
    EXPECT_EQ(0u, body->GetViewFormatTail().GetByteCount());
}

// A note without any format is not an error: the view opens with one column that shows the
// document number.
TEST_F(LoadTest, ExistingViewWithoutFormatHasTheDefaultColumn) {
    KVViewFolder view;
    KVViewFolderBody *body = Open(StoreView("NoFormat", "", {}), &view);
    ASSERT_EQ(1u, body->GetColumnCount());
    KVFormula formula;
    ASSERT_EQ(KVNOERROR, body->GetColumnBody(0)->GetFormula(&formula));
    EXPECT_EQ("@DocNumber", Str(formula.GetText()));
}

// The default column is what the view shows, not a change: a save with no
// change keeps every stored item as it was, the selection formula and the
// letters above all (a navigator that lost its letter G is such a note).
TEST_F(LoadTest, ExistingViewWithoutFormatIsKeptByASaveWithNoChange) {
    // A view the library made, its format then dropped.
    const auto madeView = [&] {
        KVViewFolder view;
        // EXPECT is used inside this lambda because ASSERT leaves through a plain return, which
        // does not compile in a function that returns a value.
        EXPECT_EQ(KVNOERROR, db_.CreateView(KVString("Orders"), &view));
        EXPECT_EQ(KVNOERROR, view.SetSelectionFormula(KVFormula("SELECT Form = \"Order\"")));
        EXPECT_EQ(KVNOERROR, view.Save());
        const NOTEID id = view.GetNoteID();
        // The view is closed before the note is opened a second time through the C calls, so the
        // item is removed from the saved state.
        EXPECT_EQ(KVNOERROR, view.Close());
        NOTEHANDLE note = 0;
        EXPECT_EQ(NOERROR, VDBNoteOpen(DbHandle(), id, 0, &note));
        // The length is that of the name without its closing zero: "$ViewFormat" has 11
        // characters.
        EXPECT_EQ(NOERROR, VDBItemDelete(note, "$ViewFormat", 11));
        EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        VDBNoteClose(note);
        return id;
    };
    struct {
        const char *what;
        NOTEID id;
    } cases[] = {
        {"a view whose format is gone", madeView()},
        {"a view-class note of other letters", StoreView("Map", "C;O34", {Text("$PublicAccess", "1")})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const NOTEID id = c.id;
        // Every stored item but the stamp of the last writer: name, type,
        // flags and bytes.
        const auto kept = [&] {
            // Builds one text line per item so that two states of the note can be compared as
            // strings and a difference can be read in the failure message.
            std::string out;
            for (const RawItem &item : ReadNote(id)) {
                if (item.name == "$UpdatedBy")
                    continue;
                out += item.name + " " + std::to_string(item.type) + " " + std::to_string(item.flags) + " ";
                // The bytes are taken as unsigned because they index the digit string. 0xA7 gives
                // "a7", while as a signed char it would be negative and index outside the string.
                for (unsigned char byte : item.data)
                    out += "0123456789abcdef"[byte >> 4], out += "0123456789abcdef"[byte & 15];
                out += "\n";
            }
            return out;
        };
        const std::string before = kept();
        {
            KVViewFolder view;
            KVViewFolderBody *body = Open(id, &view);
            EXPECT_EQ(1u, body->GetColumnCount());
            // This is the point of the test: if adding the default column marked the body as
            // modified, the save would write a format and replace the stored items.
            EXPECT_FALSE(body->IsModified());
            EXPECT_EQ(KVNOERROR, view.Save());
            EXPECT_EQ(KVNOERROR, view.Close());
        }
        EXPECT_EQ(before, kept());
    }
}

// Without the marker the extension fields hold nothing meaningful and are replaced by defaults: 5
// lines per row become 1 and the flags become 0. The background color is taken from the older
// field, so 7 wins over the 99 in the newer one.
TEST_F(LoadTest, RecordTwoWithoutMarkerGetsTheExtensionDefaults) {
    ViewFormat format;
    format.record2.ExtensionMarker = 0;
    format.record2.BackgroundColorV3 = 7;
    format.record2.BackgroundColor = 99;
    format.record2.LinesPerRow = 5;
    format.record2.ViewFlags2 = 0x02;
    KVViewFolder view;
    const VIEW_RECORD2 &r2 = Open(StoreView("Old", format), &view)->GetViewRecord2();
    EXPECT_EQ(0x2BAD, +r2.ExtensionMarker);
    EXPECT_EQ(7, +r2.BackgroundColor);
    EXPECT_EQ(1, +r2.LinesPerRow);
    EXPECT_EQ(0, +r2.RowSpacing);
    EXPECT_EQ(0, +r2.ViewFlags2);
}

// A column whose item lacks the run of second records gets the second record
// of a new column, and a save writes every part.
TEST_F(LoadTest, ColumnsWithoutSecondRecordsGetDefaultsAndSaveWritesAllParts) {
    ViewFormat format;
    format.columns = {StoredColumn("A", "First"), StoredColumn("B", "Second")};
    format.withColumns2 = false;
    format.withRecord3 = false;
    NOTEID id = StoreView("Short", format);
    KVViewFolder view;
    KVViewFolderBody *body = Open(id, &view);
    ASSERT_EQ(2u, body->GetColumnCount());
    for (uint32_t i = 0; i < 2; ++i) {
        const COLUMN_RECORD2 &r = body->GetColumnBody(i)->GetColumnRecord2();
        EXPECT_EQ(COLUMN_RECORD2_SIGNATURE, +r.Signature);
        EXPECT_EQ(0x09000101u, +r.TitleFontID);
        EXPECT_EQ(0, +r.SecondarySortColumn);
    }
    // Filling in defaults is no change, so without this mark the save would keep the short value.
    body->MarkModified();
    ASSERT_EQ(KVNOERROR, view.Save());
    std::string data;
    ASSERT_TRUE(StoredItem(id, "$ViewFormat", &data));
    // The length is the sum of the parts in the rewritten value, so a part left out shows as a
    // smaller size. The 13 bytes of text are the item name and title of each column, one behind
    // the other.
    size_t expected = ODSLength(ODS_VIEW_RECORD) + 2 * ODSLength(ODS_COLUMN_RECORD) +
                      std::string("AFirstBSecond").size() + ODSLength(ODS_VIEW_RECORD2) +
                      2 * ODSLength(ODS_COLUMN_RECORD2) + ODSLength(ODS_VIEW_RECORD3);
    EXPECT_EQ(expected, data.size());
}

TEST_F(LoadTest, TailBytesComeBackUnchangedAfterSave) {
    ViewFormat format;
    format.columns = {StoredColumn("A", "Col")};
    // The explicit length of 8 is needed because the tail contains a zero byte, at which a plain C
    // string would end.
    format.tail = std::string("\x01\x02tail\x00\xFF", 8);
    NOTEID id = StoreView("Tail", format);
    KVViewFolder view;
    KVViewFolderBody *body = Open(id, &view);
    // The change concerns the comment and not the format, yet the save must still carry the tail
    // along. It is found again as the last 8 bytes, and the total size shows that nothing was
    // added or lost before it.
    ASSERT_EQ(KVNOERROR, body->SetComment(KVString("changed")));
    ASSERT_EQ(KVNOERROR, view.Save());
    std::string data;
    ASSERT_TRUE(StoredItem(id, "$ViewFormat", &data));
    EXPECT_EQ(format.tail, data.substr(data.size() - format.tail.size()));
    EXPECT_EQ(format.Bytes().size(), data.size());
}

// Damaged values: every one answers a status, the view does not open, and
// nothing crashes or reads past the value.
struct DamageCase {
    // Names the case in failure messages. The value is built by a function when the test runs, so
    // the table itself holds no built values.
    const char *what;
    KVSTATUS expected;
    std::string (*make)();
};

// Takes the format by value, so the columns are added to a copy. The item names differ while the
// titles are all "T".
std::string WithColumns(ViewFormat format, int columns) {
    for (int i = 0; i < columns; ++i)
        format.columns.push_back(StoredColumn("C" + std::to_string(i), "T"));
    return format.Bytes();
}

// Each entry breaks one property of an otherwise normal value, so the expected status can be
// traced to that one check.
const DamageCase kDamage[] = {
    {"shorter than the view record", KVERR_INVALID_VIEW_FOLDER,
     [] { return WithColumns(ViewFormat(), 0).substr(0, 5); }},
    {"version 2", KVERR_INVALID_VIEW_FOLDER_VERSION,
     [] {
         ViewFormat f;
         f.view.FormatVersion = 2;
         return f.Bytes();
     }},
    {"format type 1", KVERR_INVALID_VIEW_FOLDER_VERSION,
     [] {
         ViewFormat f;
         f.view.FormatType = 1;
         return f.Bytes();
     }},
    {"column records past the end", KVERR_INVALID_VIEW_FOLDER,
     [] {
         std::string b = WithColumns(ViewFormat(), 0);
         // Byte 2 is the low byte of the column count.
         b[2] = 40; // ColumnCount 40 with no column records
         return b;
     }},
    {"column count of 65535", KVERR_INVALID_VIEW_FOLDER,
     [] {
         // The largest count the two bytes can hold, with one column record present. The loader
         // must compare the space needed with the length of the value before it reads or allocates
         // for the columns.
         std::string b = WithColumns(ViewFormat(), 1);
         b[2] = '\xFF';
         b[3] = '\xFF';
         return b;
     }},
    {"wrong column signature", KVERR_INVALID_VIEW_FOLDER,
     [] {
         ViewFormat f;
         f.columns = {StoredColumn()};
         f.columns[0].record.Signature = 0x1234;
         return f.Bytes();
     }},
    {"variable data past the end", KVERR_INVALID_VIEW_FOLDER,
     [] {
         ViewFormat f;
         f.columns = {StoredColumn()};
         // Without the second view record the value ends with the variable data of the column, so
         // the three bytes cut off below are missing there and not from a later record.
         f.withRecord2 = false;
         std::string b = f.Bytes();
         return b.substr(0, b.size() - 3);
     }},
    {"second view record of another length", KVERR_INVALID_VIEW_FOLDER,
     [] {
         ViewFormat f;
         // The record states its own length. One that differs from the known size is refused,
         // since the start of the following part could not be trusted.
         f.record2.RecordLength = 12;
         return f.Bytes();
     }},
    {"third view record of another length", KVERR_INVALID_VIEW_FOLDER,
     [] {
         ViewFormat f;
         f.record3.RecordLength = 2;
         return f.Bytes();
     }},
    {"wrong second column signature", KVERR_INVALID_VIEW_FOLDER,
     [] {
         ViewFormat f;
         f.columns = {StoredColumn()};
         f.columns[0].record2.Signature = 0;
         return f.Bytes();
     }},
};

TEST_F(LoadTest, DamagedFormatsAnswerStatusesAndTheViewStaysClosed) {
    for (const DamageCase &c : kDamage) {
        SCOPED_TRACE(c.what);
        // The format is stored as a raw item and not through ViewFormat, so the damaged bytes
        // reach the note unchanged.
        NOTEID id = StoreView("Damaged", "", {{"$ViewFormat", 5, c.make(), 0x0005}});
        KVViewFolder view;
        EXPECT_EQ(c.expected, OpenView(id, &view));
        EXPECT_FALSE(view.IsOpen());
    }
}

// The item has the right name but holds text. The type must be checked before the bytes are read
// as records.
TEST_F(LoadTest, FormatOfAnotherDataTypeIsRefused) {
    NOTEID id = StoreView("Typed", "", {Text("$ViewFormat", "not a format")});
    KVViewFolder view;
    EXPECT_EQ(KVERR_INVALID_VIEW_FOLDER, OpenView(id, &view));
}

TEST_F(LoadTest, NamesFlagsFormulasAndListsAreLoaded) {
    // The same items are stored in a folder and in a view, so the different results below come
    // from the design letters and not from the data.
    std::vector<RawItem> items = {
        Text("$PublicAccess", "01"),
        {"$Readers", kTypeTextList, TextList({"CN=A/O=B", "[Role]"}), 0x0405},
        {"$Updaters", kTypeTextList, TextList({"CN=C/O=D"}), 0x0025},
        Text("$Comment", "A comment"),
        Text("$Class", "StdTemplate"),
    };
    ViewFormat format;
    format.columns = {StoredColumn("Subject", "Title")};
    NOTEID folderID = StoreView("Folder|alias", format, items, "F");
    KVViewFolder folder;
    KVViewFolderBody *body = Open(folderID, &folder);
    EXPECT_TRUE(body->IsFolder());
    // The stored title is split at the bar into name and alias.
    EXPECT_EQ("Folder", Str(body->GetName()));
    EXPECT_EQ("alias", Str(body->GetAlias()));
    EXPECT_TRUE(body->GetAllowPublicAccessUsers());
    // The presence of a readers list turns off access for all readers, and the "$Updaters" list of
    // the folder does the same for authors.
    EXPECT_FALSE(body->GetAllowAllReaders());
    EXPECT_FALSE(body->GetAllowAllAuthors());
    EXPECT_EQ(2u, body->GetReaders().GetCount());
    EXPECT_EQ(1u, body->GetAuthors().GetCount());
    EXPECT_EQ("A comment", Str(body->GetComment()));
    EXPECT_EQ("StdTemplate", Str(body->GetInheritsFromTemplateName()));
    // A column stored without formula shows the item of its name.
    EXPECT_EQ("Subject", Str(body->GetColumnBody(0)->GetFieldName()));
    EXPECT_EQ("Subject", Str(body->GetColumnBody(0)->GetInternalName()));

    // A view ignores "$Updaters"; preserve-design keeps the template name.
    NOTEID viewID = StoreView("View", format, items, "P");
    KVViewFolder plain;
    body = Open(viewID, &plain);
    EXPECT_TRUE(body->IsView());
    EXPECT_TRUE(body->GetAllowAllAuthors());
    EXPECT_TRUE(body->GetInheritsFromTemplateName().IsNull());
}

} // namespace

namespace {

using namespace viewtest;

class MutationTest : public ViewTest {};

// Truncations and byte changes of a full format (columns with formulas and
// constant values, every record, a tail) open cleanly or answer a status,
// and a design that opens also saves.
TEST_F(MutationTest, DamagedFormatsNeverReadOutsideTheValue) {
    ViewFormat format;
    format.columns = {StoredColumn("Subject", "Title"), StoredColumn("From", "Author")};
    // The literal is split because a hex escape takes in as many hex digits as follow, and a, b
    // and c are such digits. The length of 5 keeps the leading zero byte.
    format.columns[1].constant = std::string("\x00\x05"
                                             "abc",
                                             5);
    format.columns[0].record.Flags1 = COLUMN_FLAG_SECONDARY_SORT | 0x0300;
    // Points at a column that exists, so the undamaged format has a working secondary sort. A
    // changed byte can turn this into an index past the last column.
    format.columns[0].record2.SecondarySortColumn = 1;
    format.tail = "tail";
    const std::string good = format.Bytes();
    // Damage may be refused in several ways or go unnoticed by the format, so a round passes with
    // one of these. A status outside the list means that an error came from an unexpected place.
    const KVSTATUS allowed[] = {KVNOERROR, KVERR_INVALID_VIEW_FOLDER, KVERR_INVALID_VIEW_FOLDER_VERSION,
                                KVERR_CANNOT_INITIALIZE_VIEW_FOLDER,
                                // a column whose stored code is no formula
                                KVMakeKVSTATUS(ERR_FORMULA_CORRUPT)};
    // A fixed seed gives the same sequence of numbers in each run, so a failing round can be
    // repeated. The unsigned multiplication wraps by definition. The results lie between 0 and
    // 32767, the first one being 21468.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 120; ++round) {
        std::string value = good;
        // Of the 120 rounds, 40 cut the value and 80 change bytes in it.
        if (round % 3 == 0) {
            // The remainder is smaller than the size, so at least one byte is lost, and an empty
            // value is possible.
            value.resize(next() % value.size());
        } else {
            // Makes one to four changes. A position can be hit twice or receive the byte it
            // already had, so a round may leave the value as it was.
            for (int flips = 1 + next() % 4; flips > 0; --flips)
                value[next() % value.size()] = static_cast<char>(next());
        }
        SCOPED_TRACE(round);
        NOTEID id = StoreView("Mutated", "", {{"$ViewFormat", 5, value, 0x0005}});
        KVViewFolder view;
        KVSTATUS status = OpenView(id, &view);
        EXPECT_NE(std::end(allowed), std::find(std::begin(allowed), std::end(allowed), status))
            << std::hex << status;
        if (status == KVNOERROR) {
            // Without the mark the save would have nothing to write. With it, the columns that
            // came from damaged bytes are put together again, including their sort references.
            view.GetViewFolderBody()->MarkColumnModified();
            view.Save(); // saving what opened must not fail on memory either
        }
    }
}

} // namespace
