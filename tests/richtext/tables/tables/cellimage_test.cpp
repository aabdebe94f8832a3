// A cell's background image: the resource record naming it by name or by
// formula and the background-data record holding its placement; set,
// saved and read back.
#include <gtest/gtest.h>

#include <string>

#include "../../records/load/load_fixture.h"
#include "../../rtrecords.h"
#include "folio/cdtable.h"
#include "folio/ods.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvdbtest.h"
#include "tables_fixture.h"
#include "thrown.h"

namespace {

using namespace rttest;
using tablestest::Thrown;

// Drives the image behind a table cell through the cell's handle and, for placements, checks the
// stored record as well. The tests work on the right-hand cell of a table with one row and two
// columns: they name an image by string or formula, or set a placement, and read the result back,
// in part after a save and reload. The left cell is never touched and serves as the control. A
// cell holds one kind of name at a time, and naming an image resets the placement, so the order of
// those two calls matters.
class CellImageTest : public tablestest::TableNoteTest {
protected:
    KVTableCell NewCell() { return NewTable(1, 2)(0, 1); }
    KVTableCell SavedAndReloadedCell() { return SavedAndReloaded()(0, 1); }
    // Reads the Repeat byte straight from the background record, past the translation done by
    // GetImagePlacement. The cell must already have a placement: without one GetExtraRecord gives
    // null, which is dereferenced here unchecked.
    static uint8_t StoredCode(const KVTableCell &cell) {
        CDBACKGROUNDDATA data = {};
        EXPECT_EQ(KVNOERROR, cell.GetTableCellBody()
                                 ->GetExtraRecord(KVTableCellBody::kBackground)
                                 ->ReadODS(ODS_CDBACKGROUNDDATA, &data, 0, 1));
        return data.Repeat;
    }
};

TEST_F(CellImageTest, ACellWithoutAnImageSaysSo) {
    KVTableCell cell = NewCell();
    KVString name;
    KVFormula formula;
    EXPECT_FALSE(cell.HasImage());
    EXPECT_FALSE(cell.IsImageNameString());
    EXPECT_FALSE(cell.IsImageNameFormula());
    EXPECT_EQ(KVERR_TABLECELL_NO_IMAGE, cell.GetImageNameString(&name));
    EXPECT_EQ(KVERR_TABLECELL_NO_IMAGE, cell.GetImageNameFormula(&formula));
    // The null pointer is refused ahead of the missing image, although both apply to this cell.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, cell.GetImageNameString(nullptr));
    // This getter returns the placement itself and has no status to return, so a missing placement
    // comes out as a thrown error.
    EXPECT_EQ(KVERR_TABLECELL_NO_IMAGE_PLACEMENT, Thrown([&] { cell.GetImagePlacement(); }));

    KVTableCell empty;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.SetImageNameString(KVString("x")));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.SetImagePlacement(1));
    // The setters above return their refusal, while HasImage answers yes or no and has to throw on
    // an empty handle.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { empty.HasImage(); }));
}

TEST_F(CellImageTest, AnImageNamedByNameOrFormulaSavesAndReadsBack) {
    for (bool byFormula : {false, true}) {
        SCOPED_TRACE(byFormula ? "formula" : "name");
        KVTableCell cell = NewCell();
        // A value other than 2 is set first; otherwise the check for 2 after the reload could not
        // tell a reset from a placement left alone.
        ASSERT_EQ(KVNOERROR, cell.SetImagePlacement(5));
        ASSERT_EQ(KVNOERROR, byFormula ? cell.SetImageNameFormula(KVFormula("\"sky.gif\""))
                                       : cell.SetImageNameString(KVString("sky.gif")));
        cell = SavedAndReloadedCell();
        EXPECT_TRUE(cell.HasImage());
        EXPECT_EQ(byFormula, cell.IsImageNameFormula() != 0);
        EXPECT_EQ(!byFormula, cell.IsImageNameString() != 0);
        // Setting an image puts the placement back to 2.
        EXPECT_EQ(2u, cell.GetImagePlacement());
        KVString name;
        KVFormula formula;
        if (byFormula) {
            // Asking for the wrong kind is answered with a status that names the kind the cell
            // does hold.
            EXPECT_EQ(KVERR_TABLECELL_IMAGE_NAME_FORMULA, cell.GetImageNameString(&name));
            ASSERT_EQ(KVNOERROR, cell.GetImageNameFormula(&formula));
            EXPECT_EQ("\"sky.gif\"", std::string(formula.GetText().GetTextPtr()));
        } else {
            EXPECT_EQ(KVERR_TABLECELL_IMAGE_NAME_STRING, cell.GetImageNameFormula(&formula));
            ASSERT_EQ(KVNOERROR, cell.GetImageNameString(&name));
            EXPECT_EQ("sky.gif", std::string(name.GetTextPtr(), name.GetByteCount()));
        }
        // The other cell has none.
        KVTableCell first = KVTable(KVRTObject(cell.GetTableCellBody()->GetTableBody()))(0, 0);
        EXPECT_FALSE(first.HasImage());
    }
}

// The image-name getters' refusals follow the throw setting, except a name
// of the other kind: that answer is returned as it is, never thrown.
TEST_F(CellImageTest, ImageNameRefusalsAreThrownWhenEveryErrorIsThrownButTheOtherKindIsAnswered) {
    KVTableCell cell = NewCell();
    KVString name;
    KVFormula formula;
    {
        // The guard has a block of its own so that the setter after it runs outside the guard.
        kvtest::ThrowAll on(1);
        EXPECT_EQ(KVERR_TABLECELL_NO_IMAGE, Thrown([&] { cell.GetImageNameString(&name); }));
        EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Thrown([&] { cell.GetImageNameFormula(nullptr); }));
    }
    ASSERT_EQ(KVNOERROR, cell.SetImageNameFormula(KVFormula("\"sky.gif\"")));
    {
        kvtest::ThrowAll on(1);
        // The lambda assigns this only if the getter returns. Had the getter thrown, it would
        // still be KVNOERROR, so the two checks together prove that the status was returned and
        // not thrown.
        KVSTATUS answered = KVNOERROR;
        EXPECT_EQ(KVNOERROR, Thrown([&] { answered = cell.GetImageNameString(&name); }));
        EXPECT_EQ(KVERR_TABLECELL_IMAGE_NAME_FORMULA, answered);
        EXPECT_EQ(KVNOERROR, Thrown([&] { cell.GetImageNameFormula(&formula); }));
    }
    // Naming the same cell by string replaces the formula, so the refusals now swap sides.
    ASSERT_EQ(KVNOERROR, cell.SetImageNameString(KVString("sky.gif")));
    {
        kvtest::ThrowAll on(1);
        KVSTATUS answered = KVNOERROR;
        EXPECT_EQ(KVNOERROR, Thrown([&] { answered = cell.GetImageNameFormula(&formula); }));
        EXPECT_EQ(KVERR_TABLECELL_IMAGE_NAME_STRING, answered);
        EXPECT_EQ(KVNOERROR, Thrown([&] { cell.GetImageNameString(&name); }));
    }
    EXPECT_EQ("sky.gif", std::string(name.GetTextPtr(), name.GetByteCount()));
    EXPECT_EQ(KVERR_TABLECELL_IMAGE_NAME_STRING, cell.GetImageNameFormula(&formula));
}

TEST_F(CellImageTest, EachPlacementIsStoredUnderItsOwnCode) {
    // Indexed by placement: placement 2 is stored as 1 and placement 6 as 4. Entry 0 only fills
    // the slot, since placement 0 is refused.
    const uint8_t codes[] = {0, 6, 1, 2, 3, 5, 4};
    KVTableCell cell = NewCell();
    EXPECT_EQ(KVERR_INVALID_PARAMETER, cell.SetImagePlacement(0));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, cell.SetImagePlacement(7));
    // The refused values, one on each side of the range 1 to 6, must not leave a record behind.
    EXPECT_EQ(nullptr, cell.GetTableCellBody()->GetExtraRecord(KVTableCellBody::kBackground));
    EXPECT_FALSE(cell.HasImage());
    for (KVCELLIMAGEPLACEMENT placement = 1; placement <= 6; ++placement) {
        ASSERT_EQ(KVNOERROR, cell.SetImagePlacement(placement));
        EXPECT_EQ(codes[placement], StoredCode(cell)) << placement;
        EXPECT_EQ(placement, cell.GetImagePlacement());
    }
    // A placement alone gives the cell an image resource without a name.
    EXPECT_TRUE(cell.HasImage());
    EXPECT_FALSE(cell.IsImageNameString());
    // The loop ended on placement 6, so that value and its code 4 are what must survive the save.
    cell = SavedAndReloadedCell();
    EXPECT_EQ(6u, cell.GetImagePlacement());
    EXPECT_EQ(4, StoredCode(cell));
}

} // namespace
