// Tables: the paragraph definitions of a table's columns. Each column's
// definition lives in its row-0 cell and every cell of the column refers
// to it; a column may also borrow the definition of an earlier table, which
// a table makes its own before its column definitions change.
#include <vector>

#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/format/kvparstl.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvrttabl.h"

namespace {

// Flags word of a definition made for a table cell.
constexpr uint16_t kPABInTableCell = 0x0080;

// The first definition of the container from which on, or after from.
// A definition record kept raw is passed over: it has no typed body to
// read an ID or margins from.
KVSTATUS FindDefinition(const KVRTBaseContainerBody *container, const KVRTObject *from, KVRTObject &found) {
    // The search runs on a local object and found is assigned only on success, so a failed search
    // leaves the caller's object as it was.
    KVRTObject at;
    KVSTATUS status = from == nullptr ? container->FindFirst(KVRTTYPE_PAB_DEFINITION, at)
                                      : container->FindNext(*from, KVRTTYPE_PAB_DEFINITION, at);
    // The type test matches raw records as well, so the cast decides whether there is a typed
    // body. The search goes on from each raw record until a typed one or a failing status ends it.
    while (status == KVNOERROR && dynamic_cast<KVPABDefinitionBody *>(at.GetRTObjectBody()) == nullptr) {
        KVRTObject next;
        status = container->FindNext(at, KVRTTYPE_PAB_DEFINITION, next);
        at = next;
    }
    if (status == KVNOERROR)
        found = at;
    return status;
}

// Resets a reference through the class of its record: a formula
// reference writes both of its IDs.
KVSTATUS ResetReference(const KVRTObject &reference, uint16_t pabid, uint16_t sourcePABID) {
    if (reference.IsType(KVRTTYPE_PAB_FORMULA_REFERENCE))
        return KVPABFormulaReference(reference).ResetPABIDs(pabid, sourcePABID);
    return KVPABReference(reference).ResetPABIDs(pabid, sourcePABID);
}

// Gives a reference one ID through the class of its record.
KVSTATUS SetReference(const KVRTObject &reference, uint16_t pabid) {
    if (reference.IsType(KVRTTYPE_PAB_FORMULA_REFERENCE))
        return KVPABFormulaReference(reference).SetPABID(pabid);
    return KVPABReference(reference).SetPABID(pabid);
}

// The body of the rich-text item holding the object; KVERR_INVALID_RICHTEXT
// when it lies in none.
KVSTATUS ItemOf(const KVRTObjectBody *object, KVRichTextBody **body) {
    KVRichText item;
    KVSTATUS status = object->GetRichTextItem(&item);
    // Whatever the cause, the caller sees one error code, and *body is left unwritten.
    if (status != KVNOERROR || item.GetRichTextBody() == nullptr)
        return KVERR_INVALID_RICHTEXT;
    *body = item.GetRichTextBody();
    return KVNOERROR;
}

// The tables standing before (after) the table in its container, nearest
// first.
std::vector<KVTableBody *> NeighbourTables(const KVTableBody *table, bool after) {
    std::vector<KVTableBody *> tables;
    const KVRTBaseContainerBody *parent = table->GetParentBody();
    if (parent == nullptr)
        return tables;
    const uint32_t count = parent->GetChildCount();
    uint32_t self = 0;
    // The table finds its own place by comparing pointers. If the parent does not list it, the
    // result is empty, the same as for a table without a parent.
    while (self < count && parent->GetChild(self) != table)
        ++self;
    if (self == count)
        return tables;
    // Only direct children of the same parent are considered, and those that are not tables are
    // passed over.
    auto take = [&](uint32_t i) {
        if (auto *other = dynamic_cast<KVTableBody *>(parent->GetChild(i)))
            tables.push_back(other);
    };
    // Both directions leave the table itself out. Going back, the decrement happens inside the
    // test, so with self at 2 children 1 and 0 are taken, and with self at 0 the unsigned index
    // never wraps into the loop.
    if (after)
        for (uint32_t i = self + 1; i < count; ++i)
            take(i);
    else
        for (uint32_t i = self; i-- > 0;)
            take(i);
    return tables;
}

// A style search starts by emptying whatever outputs it was given.
void EmptyOutputs(KVPABDefinition *definition, KVPABStyleName *name, KVPABHide *hide) {
    *definition = KVPABDefinition();
    if (name != nullptr)
        *name = KVPABStyleName();
    if (hide != nullptr)
        *hide = KVPABHide();
}

} // namespace

// --- Cells ---------------------------------------------------------------------------------------

int KVTableCellBody::ContainsPABDef(uint16_t pabid) const {
    // Only the cell's first typed definition is compared, so an ID held by a second one is not
    // seen. Finding none is a plain FALSE, while other failures throw.
    KVRTObject found;
    KVSTATUS status = FindDefinition(this, nullptr, found);
    if (status == KVWARN_NOT_FOUND)
        return FALSE;
    KVRTThrowIfFailed(status);
    return KVPABDefinition(found).GetPABID() == pabid;
}

int KVTableCellBody::ContainsPABRef(uint16_t pabid) const {
    KVRTObject found;
    // As with definitions, only the first reference counts. A missing one means FALSE here, though
    // GetCellPABDefinition and GetPABReferencePABID treat it as an error.
    KVSTATUS status = FindFirst(KVRTTYPE_PAB_REFERENCE, found);
    if (status == KVWARN_NOT_FOUND)
        return FALSE;
    KVRTThrowIfFailed(status);
    return KVPABReference(found).GetPABID() == pabid;
}

int KVTableCellBody::GetCellPABDefinition(uint32_t *pabid, KVPABDefinition *definition) const {
    *definition = KVPABDefinition();
    KVRTObject found;
    // TRUE means the cell holds the definition itself. Otherwise the ID comes from the cell's
    // reference, the definition stays empty and the result is FALSE, which tells the caller to
    // look for that ID elsewhere.
    if (FindDefinition(this, nullptr, found) == KVNOERROR) {
        *definition = found;
        *pabid = definition->GetPABID();
        return TRUE;
    }
    KVSTATUS status = FindFirst(KVRTTYPE_PAB_REFERENCE, found);
    // A cell with neither a definition nor a reference has no ID to report, so this throws instead
    // of returning FALSE, which would promise a valid *pabid.
    if (status == KVWARN_NOT_FOUND)
        throw KVSTATUS(KVERR_TABLECELL_REQUIRES_PABREF);
    KVRTThrowIfFailed(status);
    *pabid = KVPABReference(found).GetPABID();
    return FALSE;
}

KVSTATUS KVTableCellBody::GetPABReferencePABID(uint16_t &pabid) const {
    KVRTObject found;
    KVSTATUS status = FindFirst(KVRTTYPE_PAB_REFERENCE, found);
    if (status == KVWARN_NOT_FOUND)
        return KVReturnError(KVERR_TABLECELL_REQUIRES_PABREF);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // GetPABID can throw, and this method reports by status, so the exception is turned into a
    // return value here.
    try {
        pabid = KVPABReference(found).GetPABID();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

KVSTATUS KVTableCellBody::InsertParagraphDefinition(KVPABDefinition *definition) {
    KVAssert(row_ == 0, "Row == 0", "sources/kvrttabc", __LINE__);
    if (definition == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTObject reference;
    KVSTATUS status = FindFirst(KVRTTYPE_PAB_REFERENCE, reference);
    if (status != KVNOERROR)
        return status;
    // The definition goes directly before the reference, so that it is met before the record that
    // uses it. The reference's ID is not changed; the caller has to see that the two agree.
    return reference.InsertPreviousSibling(definition);
}

KVSTATUS KVTableCellBody::InsertParagraphDefinition(const CDTABLECELL &cell, KVPABDefinition &) {
    // The second parameter is not used: it only selects this overload. The new definition takes a
    // fresh ID, the cell's units and its margins.
    KVPABDefinition definition(GetNewPABID(), GetUnits(), kPABInTableCell);
    const uint16_t pabid = definition.GetPABID();
    KVSTATUS status = definition.SetTableCellMargins(cell.LeftMargin, cell.RightMargin);
    if (status != KVNOERROR)
        return status;
    KVRTObject paragraph;
    status = FindFirst(KVRTTYPE_NEWPARAGRAPH, paragraph);
    KVAssert(status != KVWARN_NOT_FOUND, "kvstatus != KVWARN_NOT_FOUND", "sources/kvrttabc", __LINE__);
    if (status != KVNOERROR)
        return status;
    // The order in the cell becomes new paragraph, definition, reference. The code below depends
    // on it, as it expects the reference right behind the definition just inserted.
    if ((status = paragraph.InsertNextSibling(&definition)) != KVNOERROR)
        return status;
    KVRTObject reference;
    status = definition.GetNextSibling(&reference);
    if (status != KVNOERROR)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    KVAssert(reference.IsType(KVRTTYPE_PAB_REFERENCE), "parRef.IsType(KVRTTYPE_PAB_REFERENCE)",
             "sources/kvrttabc", __LINE__);
    // Without this the reference would go on naming its former definition, and the new margins
    // would have no effect on the paragraph.
    return SetReference(reference, pabid);
}

int KVTableCellBody::InsertPABDef(KVPABDefinition &definition) {
    KVRTObject paragraph;
    // Every failure is folded into FALSE, which CopyPABDef reports as KVERR_INVALID_RICHTEXT. The
    // cell's reference is left alone.
    if (FindFirst(KVRTTYPE_NEWPARAGRAPH, paragraph) != KVNOERROR)
        return FALSE;
    return paragraph.InsertNextSibling(&definition) == KVNOERROR;
}

KVSTATUS KVTableCellBody::RemoveParagraphDefinition(KVPABDefinition *definition) {
    KVAssert(row_ == 0, "Row == 0", "sources/kvrttabc", __LINE__);
    if (definition == nullptr)
        return KVReturnError(KVERR_ARGUMENT_CANNOT_BE_NULL);
    KVRTObject found;
    // The caller's object is set to the definition before it is removed, so the caller is left
    // holding it. References to its ID are not touched and need a definition from somewhere else.
    KVSTATUS status = FindDefinition(this, nullptr, found);
    if (status != KVNOERROR)
        return status;
    *definition = found;
    return definition->RemoveThis();
}

KVSTATUS KVTableCellBody::SetPABID(uint16_t pabid) {
    try {
        // The definition and the reference get the same ID, so a cell that defines its own
        // paragraph keeps pointing at it.
        KVRTObject found;
        KVSTATUS status = FindDefinition(this, nullptr, found);
        if (status == KVNOERROR)
            status = KVPABDefinition(found).SetPABID(pabid);
        else if (status == KVWARN_NOT_FOUND)
            status = KVNOERROR;
        if (status != KVNOERROR)
            return status;
        KVRTObject reference;
        if ((status = FindFirst(KVRTTYPE_PAB_REFERENCE, reference)) != KVNOERROR)
            return status;
        return SetReference(reference, pabid);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

KVSTATUS KVTableCellBody::UpdateParagraphDefinition(const CDTABLECELL &cell) {
    KVRTObject found;
    KVSTATUS status = FindDefinition(this, nullptr, found);
    // A cell without a definition gets a new one with its own ID. An existing one is changed in
    // place and keeps its ID, so every other cell that refers to it takes the new margins too.
    if (status == KVWARN_NOT_FOUND) {
        KVPABDefinition unused;
        return InsertParagraphDefinition(cell, unused);
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    return KVPABDefinition(found).SetTableCellMargins(cell.LeftMargin, cell.RightMargin);
}

KVSTATUS KVTableCellBody::ResetPABReferences(KVPABReference *start, KVPABReference *end, uint16_t pabid,
                                             uint16_t sourcePABID) {
    KVAssert(start != nullptr, "start", "sources/kvrttabc", __LINE__);
    KVAssert(end != nullptr, "end", "sources/kvrttabc", __LINE__);
    try {
        KVRTObject at(*start);
        // The range includes both ends. The loop handles the references strictly left of the end
        // and the call after it handles the end itself, so when start and end are the same
        // reference it is reset just once.
        while (at.IsLeftOf(*end)) {
            KVSTATUS status = ResetReference(at, pabid, sourcePABID);
            if (status != KVNOERROR)
                return KVReturnError(status);
            KVRTObject next;
            status = FindNext(at, KVRTTYPE_PAB_REFERENCE, next);
            // The end reference must be reachable from the start within this cell. Running out of
            // references before it means the two do not belong together here.
            if (status == KVWARN_NOT_FOUND)
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            if (status != KVNOERROR)
                return KVReturnError(status);
            at = next;
        }
        KVSTATUS status = ResetReference(*end, pabid, sourcePABID);
        return status == KVNOERROR ? status : KVReturnError(status);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

KVSTATUS KVTableCellBody::AdjustParagraphStyle(const KVParagraphStyle &style,
                                               KVParagraphStyle *adjusted) const {
    // Builds the result from the given style, the cell's own alignment where the style asks for
    // it, and the cell's margins, which replace those of the style. The result is assigned only
    // after every step has succeeded, so a failure leaves it unchanged.
    KVAssert(adjusted != nullptr, "newstyle", "sources/kvrttabc", __LINE__);
    try {
        KVParagraphStyle own;
        KVSTATUS status = FindParagraphStyle(own);
        if (status != KVNOERROR)
            return KVReturnError(status);
        const uint16_t alignment = own.GetAlignment();
        // The given style and the result may be one object: work on a copy.
        KVParagraphStyle working;
        if ((status = working.Copy(style)) != KVNOERROR)
            return KVReturnError(status);
        // Alignment 4 means "as the cell has it".
        if (style.GetAlignment() == 4 && (status = working.SetAlignment(alignment)) != KVNOERROR)
            return KVReturnError(status);
        uint32_t left = 0, right = 0;
        if ((status = GetLeftMargin(left)) != KVNOERROR || (status = GetRightMargin(right)) != KVNOERROR)
            return KVReturnError(status);
        if ((status = working.SetTableCellMargins(left, right)) != KVNOERROR)
            return KVReturnError(status);
        *adjusted = working;
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

KVSTATUS KVTableCellBody::FindSameParagraphStyle(const KVParagraphStyle &style, KVPABDefinition *definition,
                                                 KVPABStyleName *name, KVPABHide *hide) const {
    if (definition == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The outputs are emptied before anything is searched, so after KVWARN_NOT_FOUND they hold
    // nothing from an earlier call.
    EmptyOutputs(definition, name, hide);
    if (style.IsNull())
        return KVWARN_NOT_FOUND;
    try {
        KVRTObject at;
        KVSTATUS status = FindDefinition(this, nullptr, at);
        while (status != KVWARN_NOT_FOUND) {
            if (status != KVNOERROR)
                return KVReturnError(status);
            KVRTObject companion;
            // Asks for the next object of any type, because a hide record belongs to a definition
            // only when it comes right after it. With anything else there, the style is compared
            // against an empty hide.
            status = FindNext(at, KVRTTYPE_OBJECT, companion);
            // A definition with nothing behind it ends the search.
            if (status == KVWARN_NOT_FOUND)
                return KVWARN_NOT_FOUND;
            if (status != KVNOERROR)
                return KVReturnError(status);
            KVPABHide foundHide;
            if (companion.IsType(KVRTTYPE_PAB_HIDE))
                foundHide = KVPABHide(companion);
            if (style.IsEqual(KVPABDefinition(at), foundHide)) {
                *definition = at;
                if (hide != nullptr)
                    *hide = foundHide;
                return KVNOERROR;
            }
            // The search goes on behind the definition just compared, so each typed definition in
            // the cell is tried once and the first equal one wins.
            KVRTObject from(at);
            status = FindDefinition(this, &from, at);
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVWARN_NOT_FOUND;
}

// --- Tables --------------------------------------------------------------------------------------

KVTableCellBody *KVTableBody::GetColumnDefinitionCell(uint32_t column) const {
    // Walks down the column to the first cell that spans one column, since a merged cell does not
    // stand for a single column. If row 0 spans two columns and row 1 spans one, the cell of row 1
    // is returned. The result is null only when not even row 0 has the column.
    KVTableCellBody *cell = nullptr;
    for (uint32_t row = 0;; ++row) {
        try {
            KVTableCellBody *at = GetTableCell(row, column);
            // Kept before the span is looked at, so that when the next row throws, the last cell
            // met is still there to return.
            cell = at;
            if (at->GetCDTableCellColumnSpan() == 1)
                break;
        } catch (KVSTATUS) {
            // Past the bottom row: the last cell met stands for the column.
            break;
        }
    }
    return cell;
}

int KVTableBody::GetColumnPABDefinition(uint32_t column, uint32_t *pabid, KVPABDefinition *definition) const {
    // When the column is missing, *pabid is not written, so callers should give it a value before
    // the call.
    KVTableCellBody *cell = GetColumnDefinitionCell(column);
    // A column this table does not have holds no definition of it (an
    // earlier table with fewer columns is passed over).
    if (cell == nullptr) {
        *definition = KVPABDefinition();
        return FALSE;
    }
    return cell->GetCellPABDefinition(pabid, definition);
}

int KVTableBody::GetPABDef(uint32_t column, uint32_t pabid, KVPABDefinition *definition) const {
    uint32_t own = 0;
    // The definition can be filled in even when the result is FALSE: the column may hold one with
    // another ID. Only a TRUE result makes it usable.
    return GetColumnPABDefinition(column, &own, definition) && own == pabid;
}

int KVTableBody::ContainsPABRef(uint32_t pabid, uint32_t *column) const {
    *column = 0;
    // Only row 0 is searched, and the first matching column wins. When none matches, *column is 0,
    // which is also a valid column, so the return value has to be checked.
    for (uint32_t c = 0; c < columns_; ++c)
        if (GetTableCell(0, c)->ContainsPABRef(static_cast<uint16_t>(pabid))) {
            *column = c;
            return TRUE;
        }
    return FALSE;
}

KVSTATUS KVTableBody::CopyPABDef(uint32_t column, KVPABDefinition &definition) {
    try {
        KVTableCellBody *cell = GetTableCell(0, column);
        // The cell gets an object of its own, so a later change to one table's definition does not
        // reach the other's. The IDs are left to the caller.
        KVPABDefinition copy;
        KVSTATUS status = copy.Copy(definition);
        if (status != KVNOERROR)
            return KVReturnError(status);
        if (!cell->InsertPABDef(copy))
            return KVReturnError(KVERR_INVALID_RICHTEXT);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

KVSTATUS KVTableBody::GetFirstPABReference(uint16_t &pabid) {
    KVRTObject first;
    KVSTATUS status = FindFirst(KVRTTYPE_TABLECELL, first);
    // An absent cell is thrown while other failures are returned, so callers have to be ready for
    // both.
    if (status == KVWARN_NOT_FOUND)
        throw KVSTATUS(KVERR_INVALID_RICHTEXT);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return static_cast<KVTableCellBody *>(first.GetRTObjectBody())->GetPABReferencePABID(pabid);
}

KVSTATUS KVTableBody::CheckTablePABDefinitions() {
    KVRichText item;
    // A table outside a rich-text item has no neighbours to share definitions with, so there is
    // nothing to separate.
    if (GetRichTextItem(&item) == KVWARN_NOT_FOUND)
        return KVNOERROR;
    KVSTATUS status = KVNOERROR;
    bool changed = false;
    try {
        for (uint32_t c = 0; c < columns_; ++c) {
            uint32_t pabid = 0;
            KVPABDefinition definition;
            // When this returns FALSE, pabid still holds the ID from the column's reference, and
            // the search through the earlier tables below uses it.
            if (GetColumnPABDefinition(c, &pabid, &definition)) {
                // Later tables borrowing it get copies of their own.
                for (KVTableBody *later : NeighbourTables(this, true)) {
                    uint32_t column = 0;
                    // The borrowing column may have a different index in the later table, so the
                    // copy goes to the column where the reference was found, not to c.
                    if (later->ContainsPABRef(pabid, &column)) {
                        status = later->CopyPABDef(column, definition);
                        changed = true;
                    }
                }
            } else {
                // The nearest earlier table holding it lends a copy.
                for (KVTableBody *earlier : NeighbourTables(this, false)) {
                    KVPABDefinition lent;
                    // An earlier table lends only from the same column index, and the ID must
                    // match too. The loop stops at the first hit because the tables come nearest
                    // first.
                    if (earlier->GetPABDef(c, pabid, &lent)) {
                        status = CopyPABDef(c, lent);
                        changed = true;
                        break;
                    }
                }
            }
        }
        // Only this table is renumbered. Later tables keep their references as they are and now
        // have copies of their own, so this table must move to new IDs to stop sharing. When
        // nothing was copied, the IDs stay as they were.
        if (changed)
            status = ResetAllTablePABIDs();
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
}

KVSTATUS KVTableBody::ResetAllTablePABIDs() {
    KVRichTextBody *item = nullptr;
    KVSTATUS status = ItemOf(this, &item);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Holds the new ID of each column as found in row 0; 0 stands for a column whose row-0 cell
    // had no definition.
    std::vector<uint16_t> ids(columns_, 0);
    try {
        KVRTObject at;
        status = FindFirst(KVRTTYPE_TABLECELL, at);
        while (status == KVNOERROR) {
            auto *cell = static_cast<KVTableCellBody *>(at.GetRTObjectBody());
            const uint32_t row = cell->GetRowIndex(), column = cell->GetColumnIndex();
            KVRTObject found;
            uint16_t pabid = column < ids.size() ? ids[column] : 0;
            // A cell with its own definition gets a fresh ID, and one without takes its column's.
            // If row 0 gets 12 and row 2 has a definition and gets 13, then rows 1 and 3 without
            // one both refer to 12.
            if (FindDefinition(cell, nullptr, found) == KVNOERROR) {
                pabid = item->GetNewPABID();
                // Only row 0 sets the ID for the column. A definition further down serves its own
                // cell and must not change what the rows below it refer to.
                if (row == 0 && column < ids.size())
                    ids[column] = pabid;
                if ((status = KVPABDefinition(found).SetPABID(pabid)) != KVNOERROR)
                    break;
            }
            KVRTObject reference;
            if ((status = cell->FindFirst(KVRTTYPE_PAB_REFERENCE, reference)) != KVNOERROR ||
                (status = SetReference(reference, pabid)) != KVNOERROR)
                break;
            KVRTObject next;
            // Going from sibling to sibling relies on the cells lying next to each other with row
            // 0 first, since the lower rows read the IDs that row 0 recorded.
            if (at.GetNextSibling(&next) != KVNOERROR) {
                status = KVERR_INVALID_RICHTEXT;
                break;
            }
            // The table end object follows the last cell.
            if (!next.IsType(KVRTTYPE_TABLECELL))
                break;
            at = next;
        }
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
}

KVSTATUS KVTableBody::ResetPABIDs() {
    KVRichTextBody *item = nullptr;
    KVSTATUS status = ItemOf(this, &item);
    if (status != KVNOERROR)
        return KVReturnError(status);
    uint16_t ids[KVTABLE_MAX_COLS] = {};
    uint32_t met = 0;
    try {
        KVRTObject at;
        status = FindFirst(KVRTTYPE_TABLECELL, at);
        while (status == KVNOERROR) {
            auto *cell = static_cast<KVTableCellBody *>(at.GetRTObjectBody());
            uint16_t pabid = 0;
            // Unlike ResetAllTablePABIDs, each row-0 cell gets a new ID here even if it has no
            // definition of its own. SetPABID then gives it to the reference, and to the
            // definition where there is one.
            if (cell->GetRowIndex() == 0) {
                pabid = item->GetNewPABID();
                if (met < KVTABLE_MAX_COLS)
                    ids[met++] = pabid;
            } else {
                // Below row 0 a new ID is drawn only for a cell with its own definition, so that
                // its paragraph stays apart from the column's.
                KVRTObject found;
                status = FindDefinition(cell, nullptr, found);
                if (status == KVWARN_NOT_FOUND)
                    pabid = cell->GetColumnIndex() < KVTABLE_MAX_COLS ? ids[cell->GetColumnIndex()] : 0;
                else if (status == KVNOERROR)
                    pabid = item->GetNewPABID();
                else
                    break;
            }
            if ((status = cell->SetPABID(pabid)) != KVNOERROR)
                break;
            KVRTObject next;
            status = FindNext(at, KVRTTYPE_TABLECELL, next);
            at = next;
        }
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    // Running out of cells ends the loop with KVWARN_NOT_FOUND, so that status is the normal end
    // of the walk, as it is for a table without any cells.
    return status == KVNOERROR || status == KVWARN_NOT_FOUND ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVTableBody::FindSameParagraphStyle(const KVParagraphStyle &style, KVPABDefinition *definition,
                                             KVPABStyleName *name, KVPABHide *hide) const {
    if (definition == nullptr)
        return KVReturnError(KVERR_ARGUMENT_CANNOT_BE_NULL);
    EmptyOutputs(definition, name, hide);
    // No search is made at table level: a null style gives KVWARN_NOT_FOUND and any other style an
    // error. The comparison with definitions is done by the cell's method of the same name.
    return style.IsNull() ? KVWARN_NOT_FOUND : KVReturnError(KVERR_NOT_IMPLEMENTED);
}

// References are reset through the cell that holds them, so the call is refused on the table
// whatever its arguments are.
KVSTATUS KVTableBody::ResetPABReferences(KVPABReference *, KVPABReference *, uint16_t, uint16_t) {
    return KVReturnError(KVERR_ILLEGAL_OPERATION);
}
