// Container body: paragraph styles over ranges: adjusting a style to the
// container, finding an equal paragraph definition, pointing paragraph
// references at an ID and applying a style to the paragraphs between two
// cursors; with the container handle's forwards.
#include <memory>

#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/format/kvparstl.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"

namespace {

// Handed to FindContainer to tell whether a record lies inside a table; the style search and the
// reference reset both step over such records.
constexpr KVRTTYPE kTable = 36;
// Tested against the container of the range, so that a definition put to use in a cell gets
// kPABInTableCell.
constexpr KVRTTYPE kTableCell = 37;
// Flags-word bit of a definition used inside a table cell.
constexpr uint16_t kPABInTableCell = 0x0080;

// A handle on a paragraph reference of the class its record is: the class,
// not the record, chooses how the IDs are written.
KVSTATUS ResetReference(const KVRTObject &reference, uint16_t pabid, uint16_t sourcePABID) {
    if (reference.IsType(KVRTTYPE_PAB_FORMULA_REFERENCE))
        return KVPABFormulaReference(reference).ResetPABIDs(pabid, sourcePABID);
    // Every other type is handled as a plain reference, so callers must pass nothing but reference
    // records.
    return KVPABReference(reference).ResetPABIDs(pabid, sourcePABID);
}

// The nearest ordinary container strictly around a cursor's element; a
// character's text run counts as the element. KVWARN_NOT_FOUND for an
// element in no container.
KVSTATUS RangeContainer(const KVRTChar &element, KVRTContainerBody **container) {
    const KVRTObjectBody *body = element.GetRTObjectBody();
    // The climb starts at the parent, so an element that is itself a container is not its own
    // answer. Parents of other types are passed by.
    for (const KVRTObjectBody *up = body->GetParentBody(); up != nullptr; up = up->GetParentBody()) {
        if (up->IsType(KVRTTYPE_CONTAINER)) {
            *container = dynamic_cast<KVRTContainerBody *>(const_cast<KVRTObjectBody *>(up));
            // The type test alone does not prove the class of the body, so the result of the cast
            // is checked before a caller uses it.
            return *container != nullptr ? KVNOERROR : KVERR_INVALID_PARAMETER;
        }
    }
    return KVWARN_NOT_FOUND;
}

// The reference at or before the object in the container; none:
// KVERR_RTOBJECT_NOT_IN_CONTAINER.
KVSTATUS ReferenceInForce(const KVRTContainerBody *container, const KVRTObject &at, KVRTObject *reference) {
    if (at.IsType(KVRTTYPE_PAB_REFERENCE)) {
        *reference = at;
        return KVNOERROR;
    }
    // Only an object that is not itself a reference needs the search backwards.
    KVSTATUS status = container->FindPrevious(at, KVRTTYPE_PAB_REFERENCE, *reference);
    // A paragraph with no reference gives the caller nothing to reset and no place to insert a
    // definition, so the plain miss becomes an error here. Other statuses pass through unchanged.
    return status == KVWARN_NOT_FOUND ? KVERR_RTOBJECT_NOT_IN_CONTAINER : status;
}

// Moves a record in front of the first reference when it stands after it.
KVSTATUS MoveBefore(KVRTObject &record, KVRTObject &first) {
    // A record already in front is left alone, since what matters is only that it precedes the
    // reference. The order "R D" becomes "D R", while "D x R" stays as it is.
    if (!first.IsLeftOf(record))
        return KVNOERROR;
    // The record is taken out of its old place first, because the same object is inserted again
    // below rather than a copy.
    KVSTATUS status = record.RemoveThis();
    if (status != KVNOERROR)
        return status;
    return first.InsertPreviousSibling(&record);
}

// Inserts a deep copy of a record before the first reference.
KVSTATUS InsertCopyBefore(const KVRTObject &record, KVRTObject &first, KVRTObject *copy) {
    // The tree receives the copy, so the record passed in stays with the style it came from.
    KVSTATUS status = copy->Copy(record);
    if (status != KVNOERROR)
        return status;
    return first.InsertPreviousSibling(copy);
}
} // namespace

// The result is a plain assignment of the style, and nothing is read from this container.
// SetParagraphStyle calls it on the container of the range and works with the result from then on.
// An assignment that throws a KVSTATUS comes back as a return code.
KVSTATUS KVRTContainerBody::AdjustParagraphStyle(const KVParagraphStyle &style,
                                                 KVParagraphStyle *adjusted) const {
    if (adjusted == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        *adjusted = style;
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

// Walks the definitions in document order and stops at the first that fits, looking at the object
// right behind each one to decide how to compare. The outputs are cleared first, so a miss leaves
// null handles. Although const, the method can change the tree: a stored style with the wanted
// name but other attributes is rewritten and returned as found, with the same KVNOERROR as an
// exact match.
KVSTATUS KVRTContainerBody::FindSameParagraphStyle(const KVParagraphStyle &style, KVPABDefinition *definition,
                                                   KVPABStyleName *name, KVPABHide *hide) const {
    // Only the definition is required; name and hide may be null when the caller has no use for
    // them.
    if (definition == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *definition = KVPABDefinition();
    if (name != nullptr)
        *name = KVPABStyleName();
    if (hide != nullptr)
        *hide = KVPABHide();
    // A null style or an empty container counts as a miss, not as an error.
    if (style.IsNull() || !HasChildren())
        return KVWARN_NOT_FOUND;
    try {
        // Stays null for an unnamed style, and the comparisons below use that as their test. The
        // cast relies on IsNamed.
        KVNamedStyleBody *named =
            style.IsNamed() ? static_cast<KVNamedStyleBody *>(style.GetParagraphStyleBody()) : nullptr;
        const KVString wanted = named != nullptr ? named->StyleName().GetName() : KVString();
        KVRTObject at;
        KVSTATUS status = FindFirst(KVRTTYPE_PAB_DEFINITION, at);
        // The next definition after an object (the search writes a handle
        // of its own, then the walk moves on).
        auto after = [&](const KVRTObject &from) {
            KVRTObject next;
            KVSTATUS found = FindNext(from, KVRTTYPE_PAB_DEFINITION, next);
            // The handle is overwritten even when the search fails, so the status has to be
            // checked before it is used again; the top of the loop does that.
            at = next;
            return found;
        };
        // Each pass begins with the status of the search that last set the handle, which is why
        // every continue below is preceded by a new search.
        for (;;) {
            if (status == KVWARN_NOT_FOUND)
                return KVWARN_NOT_FOUND;
            if (status != KVNOERROR)
                return KVReturnError(status);
            // Definitions of table cells are never reused outside them.
            KVRTObject table;
            status = at.FindContainer(kTable, &table);
            if (status == KVNOERROR) {
                // Resuming from the table instead of the definition leaves the whole table behind;
                // a search that went into it again would meet the same definition.
                status = after(table);
                continue;
            }
            if (status != KVWARN_NOT_FOUND)
                return KVReturnError(status);
            // Records kept raw are not compared.
            if (dynamic_cast<KVPABDefinitionBody *>(at.GetRTObjectBody()) == nullptr) {
                status = after(KVRTObject(at));
                continue;
            }
            KVPABDefinition found(at);
            KVRTObject companion;
            // Any type is accepted because only the direct neighbour can belong to the definition.
            // A miss is normal for a definition that is the last object, and leaves the companion
            // null.
            status = FindNext(at, KVRTTYPE_OBJECT, companion);
            if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
                return KVReturnError(status);
            const KVRTObjectBody *next = companion.GetRTObjectBody();
            // A definition followed by a style name can match named styles only: for an unnamed
            // style both tests below fail and the walk goes on.
            if (next != nullptr && next->GetClassID() == KVCLASSID_PABStyleNameBody) {
                KVPABStyleName foundName(companion);
                // Full equality is tried before the name alone, so a style that is already stored
                // as wanted is returned without being written to.
                if (named != nullptr && named->IsEqual(found, foundName)) {
                    *definition = found;
                    if (name != nullptr)
                        *name = foundName;
                    return KVNOERROR;
                }
                if (named != nullptr && KVStringCompare(foundName.GetName(), wanted, 0) == 0) {
                    // The style of that name takes the new attributes in
                    // place; its paragraphs keep their references.
                    const uint16_t definitionID = found.GetPABID(), nameID = foundName.GetPABID();
                    KVPABDefinition own;
                    KVPABStyleName ownName;
                    status = named->GetPABDefinition(&own);
                    if (status == KVNOERROR)
                        status = named->GetPABStyleName(&ownName);
                    // The records are copied into the objects in the tree,
                    // which keep their places.
                    if (status == KVNOERROR)
                        status = found.GetPABDefinitionBody()->CopyRTObject(own.GetPABDefinitionBody());
                    // The copied record can bring the ID of the incoming style with it, so the
                    // saved one is put back. If the stored definition has ID 5 and the incoming
                    // one 9, it ends with the new attributes under ID 5, and references to 5 still
                    // resolve.
                    if (status == KVNOERROR)
                        status = found.SetPABID(definitionID);
                    if (status == KVNOERROR)
                        status = foundName.GetPABStyleNameBody()->CopyRTObject(ownName.GetPABStyleNameBody());
                    // The name record gets back the ID saved from it, which is read separately
                    // from that of the definition.
                    if (status == KVNOERROR)
                        status = foundName.SetPABID(nameID);
                    if (status != KVNOERROR)
                        return KVReturnError(status);
                    *definition = found;
                    if (name != nullptr)
                        *name = foundName;
                    return KVNOERROR;
                }
            } else {
                // Stays null unless a hide record follows directly, so a definition without one is
                // compared with a null hide.
                KVPABHide foundHide;
                if (next != nullptr && next->IsType(KVRTTYPE_PAB_HIDE))
                    foundHide = KVPABHide(companion);
                if (style.IsEqual(found, foundHide)) {
                    *definition = found;
                    if (hide != nullptr)
                        *hide = foundHide;
                    return KVNOERROR;
                }
            }
            status = after(KVRTObject(at));
        }
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

// Gives the references from start to end, both included, the two IDs, going forward in document
// order. With R1, R2, a table holding R3, then R4, and a range from R1 to R4, the loop resets R1
// and R2 and steps over R3, and the last call resets R4. Start must not stand behind end: the loop
// would not run and only end would change.
KVSTATUS KVRTContainerBody::ResetPABReferences(KVPABReference *start, KVPABReference *end, uint16_t pabid,
                                               uint16_t sourcePABID) {
    KVAssert(start != nullptr, "start", "sources/kvrtcb4", __LINE__);
    KVAssert(end != nullptr, "end", "sources/kvrtcb4", __LINE__);
    // Both ends lie in this container's tree: a range reaching into another
    // tree has no order to walk, and its references are not this tree's.
    for (const KVPABReference *reference : {start, end})
        if (reference->GetRTObjectBody() == nullptr || reference->GetRTObjectBody()->GetRoot() != GetRoot())
            return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        KVRTObject at(*start);
        // End is left out of the loop, so equal ends mean no pass at all and a single reset below.
        while (at.IsLeftOf(*end)) {
            KVRTObject table, next;
            KVSTATUS status = at.FindContainer(kTable, &table);
            if (status == KVWARN_NOT_FOUND) {
                status = ResetReference(at, pabid, sourcePABID);
                if (status != KVNOERROR)
                    return KVReturnError(status);
                status = FindNext(at, KVRTTYPE_PAB_REFERENCE, next);
            } else if (status == KVNOERROR) {
                // The references of a table keep their own definitions.
                status = FindNext(table, KVRTTYPE_PAB_REFERENCE, next);
            }
            // While the walk is still left of end, at least end itself must lie ahead, so running
            // out of references means the tree is inconsistent.
            if (status == KVWARN_NOT_FOUND)
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            if (status != KVNOERROR)
                return KVReturnError(status);
            at = next;
        }
        // End is reset without the table test, whether the walk landed on it or went past it by
        // leaving a table.
        KVSTATUS status = ResetReference(*end, pabid, sourcePABID);
        return status == KVNOERROR ? status : KVReturnError(status);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

// Finds the references in force at both ends, gives the text the font of a named style, makes sure
// a matching definition stands before the first reference, and finally points the references at
// it. That order matters: the IDs are known only once a definition has been found or inserted, and
// the definition has to precede its first user.
KVSTATUS KVRTContainerBody::SetParagraphStyle(const KVRTCursor &start, const KVRTCursor &end,
                                              const KVParagraphStyle &style) {
    if (start.IsNull() || end.IsNull() || style.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        // Cursors of another tree would change that tree's paragraphs.
        if (!start.IsValid(this) || !end.IsValid(this))
            return KVReturnError(KVERR_INVALID_CURSOR);
        // Reversed cursors are refused, not swapped.
        if (start > end)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        KVRTChar e1, e2;
        KVSTATUS status = start.GetRTElement(&e1);
        if (status == KVNOERROR)
            status = end.GetRTElement(&e2);
        if (status != KVNOERROR)
            return KVReturnError(status);
        KVRTContainerBody *range = nullptr, *other = nullptr;
        if ((status = RangeContainer(e1, &range)) != KVNOERROR ||
            (status = RangeContainer(e2, &other)) != KVNOERROR)
            return KVReturnError(status);
        // The searches below run within one container, so a range whose ends have different
        // nearest containers is refused, even if one container encloses the other.
        if (range != other)
            return KVReturnError(KVERR_INVALID_PARAMETER);

        KVParagraphStyle adjusted;
        status = range->AdjustParagraphStyle(style, &adjusted);
        if (status != KVNOERROR)
            return KVReturnError(status);
        // The searches look at whole objects: a character stands for its run.
        KVRTObject first, last;
        status = ReferenceInForce(range, KVRTObject(e1.GetRTObjectBody()), &first);
        if (status != KVNOERROR)
            return KVReturnError(status);
        // A single position means one paragraph, whose reference serves as both ends.
        if (start == end) {
            last = first;
        } else {
            KVRTObject before;
            // The end cursor is exclusive, so the object before it decides the last paragraph.
            // With "R1 text R2 text" and the end in front of R2, that object is the first text, so
            // last becomes R1 and the paragraph of R2 is left alone.
            status = end.GetPreviousObject(&before);
            if (status != KVNOERROR)
                return KVReturnError(status);
            status = ReferenceInForce(range, before, &last);
            if (status != KVNOERROR)
                return KVReturnError(status);
        }

        if (adjusted.IsNamed()) {
            KVNamedStyle named(static_cast<KVNamedStyleBody *>(adjusted.GetParagraphStyleBody()));
            // Unnamed styles, and named ones without a font, leave the text runs untouched.
            if (named.HasFontStyle()) {
                KVFontStyle font;
                status = named.GetFontStyle(&font);
                if (status != KVNOERROR)
                    return KVReturnError(status);
                // The text of the paragraphs up to the next reference (or
                // the end of this container) takes the font whole.
                KVRTObject stop;
                // A reference governs the text up to the next one, so the font has to reach beyond
                // the last reference itself. A null stop means that no further reference limits
                // it.
                status = range->FindNext(last, KVRTTYPE_PAB_REFERENCE, stop);
                if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
                    return KVReturnError(status);
                KVRTObject at = first, run;
                while ((status = FindNext(at, KVRTTYPE_STYLIZEDTEXT, run)) == KVNOERROR) {
                    // Runs come in document order, so the first one not left of the stop ends the
                    // walk.
                    if (!stop.IsNull() && !run.IsLeftOf(stop))
                        break;
                    if (auto *text = dynamic_cast<KVStylizedTextBody *>(run.GetRTObjectBody())) {
                        KVSTATUS set = text->SetFontStyle(font);
                        if (set != KVNOERROR)
                            return KVReturnError(set);
                    }
                    at = run;
                }
                // Running out of text runs is a normal end of the loop; only other statuses are
                // failures.
                if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
                    return KVReturnError(status);
            }
        }

        const bool inCell = range->IsType(kTableCell) != 0;
        KVPABDefinition definition;
        KVPABStyleName name;
        KVPABHide hide;
        uint16_t definitionID = 0, companionID = 0;
        status = range->FindSameParagraphStyle(adjusted, &definition, &name, &hide);
        if (status == KVNOERROR) {
            // The mark is added with OR so the remaining flags survive: 0x0001 becomes 0x0081.
            if (inCell)
                definition.SetCDPABDefinitionFlags(definition.GetCDPABDefinitionFlags() | kPABInTableCell);
            definitionID = definition.GetPABID();
            // A reference carries the ID of the definition and that of its companion, or the first
            // one twice. Definition 7 with name 9 gives 7 and 9; definition 7 alone gives 7 and 7.
            companionID = !name.IsNull() ? name.GetPABID() : !hide.IsNull() ? hide.GetPABID() : definitionID;
            // The definition may have been found behind the first reference. It is moved before
            // its companion, and each goes directly in front of that reference, so the result
            // reads definition, companion, reference. FindSameParagraphStyle depends on this, as
            // it looks for the companion only right behind the definition.
            status = MoveBefore(definition, first);
            if (status == KVNOERROR && !name.IsNull()) {
                status = MoveBefore(name, first);
                // The search fills the name or the hide but not both, since a definition has one
                // direct neighbour.
                KVAssert(hide.IsNull(), "pabhide.IsNull()", "sources/kvrtcb4", __LINE__);
            } else if (status == KVNOERROR && !hide.IsNull()) {
                status = MoveBefore(hide, first);
            }
            if (status != KVNOERROR)
                return KVReturnError(status);
        } else if (status == KVWARN_NOT_FOUND) {
            KVParagraphStyleBody *body = adjusted.GetParagraphStyleBody();
            KVPABDefinition own;
            KVPABHide ownHide;
            KVPABStyleName ownName;
            status = body->GetPABDefinition(&own);
            if (status != KVNOERROR)
                return KVReturnError(status);
            // The statuses are not checked because the null tests further down tell whether the
            // style has either record.
            body->GetPABHide(&ownHide);      // KVWARN_NOT_FOUND: none
            body->GetPABStyleName(&ownName); // KVWARN_NOT_FOUND: none
            KVAssert(!own.IsNull(), "!pabdef.IsNull()", "sources/kvrtcb4", __LINE__);
            // One new ID serves the definition and its companion, so the references will carry the
            // same number twice.
            definitionID = companionID = GetNewPABID();
            // Set before the copy is made, so that the record going into the tree already carries
            // the new ID.
            status = own.SetPABID(definitionID);
            KVPABDefinition copy;
            if (status == KVNOERROR)
                status = copy.Copy(own);
            // Marked once in the cell: a definition in no cell drops the mark.
            if (status == KVNOERROR)
                status = first.InsertPreviousSibling(&copy);
            if (status == KVNOERROR && inCell)
                copy.SetCDPABDefinitionFlags(copy.GetCDPABDefinitionFlags() | kPABInTableCell);
            // Inserted after the definition but also directly in front of the reference, which
            // puts the companion right behind its definition.
            if (status == KVNOERROR && !ownHide.IsNull()) {
                KVPABHide hideCopy;
                status = ownHide.SetPABID(definitionID);
                if (status == KVNOERROR)
                    status = InsertCopyBefore(ownHide, first, &hideCopy);
                KVAssert(ownName.IsNull(), "stylename.IsNull()", "sources/kvrtcb4", __LINE__);
            } else if (status == KVNOERROR && !ownName.IsNull()) {
                KVPABStyleName nameCopy;
                status = ownName.SetPABID(definitionID);
                if (status == KVNOERROR)
                    status = InsertCopyBefore(ownName, first, &nameCopy);
            }
            if (status != KVNOERROR)
                return KVReturnError(status);
        } else {
            return KVReturnError(status);
        }

        // By now the definition precedes the first reference on both paths, so no reference is
        // pointed at an ID that has yet to be placed.
        KVPABReference firstReference(first), lastReference(last);
        return range->ResetPABReferences(&firstReference, &lastReference, definitionID, companionID);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
}

// Passing the cursor twice makes both ends equal, which selects the one paragraph it stands in.
KVSTATUS KVRTContainerBody::SetParagraphStyle(const KVRTCursor &cursor, const KVParagraphStyle &style) {
    return SetParagraphStyle(cursor, cursor, style);
}

// --- Container handle --------------------------------------------------------------------------

#define KVRTCONTAINER_FORWARD(call)                                                                          \
    if (GetRTContainerBody() == nullptr)                                                                     \
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);                                                  \
    return GetRTContainerBody()->call

// The return value is an ID with no room for a status, so a handle without a body is reported by
// throwing, unlike in the forwards below.
uint16_t KVRTContainer::GetNewPABID() {
    if (GetRTContainerBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRTContainerBody()->GetNewPABID();
}
KVSTATUS KVRTContainer::FindParagraphStyle(const KVRTObject &object, KVParagraphStyle &style) const {
    // The macro brings both the null check and the return, so it makes up the whole method; a
    // handle without a body yields KVERR_OBJECT_NOT_INITIALIZED.
    KVRTCONTAINER_FORWARD(FindParagraphStyle(object, style));
}
KVSTATUS KVRTContainer::FindSameParagraphStyle(const KVParagraphStyle &style, KVPABDefinition *definition,
                                               KVPABStyleName *name, KVPABHide *hide) const {
    KVRTCONTAINER_FORWARD(FindSameParagraphStyle(style, definition, name, hide));
}
KVSTATUS KVRTContainer::AdjustParagraphStyle(const KVParagraphStyle &style,
                                             KVParagraphStyle *adjusted) const {
    KVRTCONTAINER_FORWARD(AdjustParagraphStyle(style, adjusted));
}
KVSTATUS KVRTContainer::ResetPABReferences(KVPABReference *start, KVPABReference *end, uint16_t pabid,
                                           uint16_t sourcePABID) {
    KVRTCONTAINER_FORWARD(ResetPABReferences(start, end, pabid, sourcePABID));
}
KVSTATUS KVRTContainer::SetParagraphStyle(const KVRTCursor &start, const KVRTCursor &end,
                                          const KVParagraphStyle &style) {
    KVRTCONTAINER_FORWARD(SetParagraphStyle(start, end, style));
}
KVSTATUS KVRTContainer::SetParagraphStyle(const KVRTCursor &cursor, const KVParagraphStyle &style) {
    KVRTCONTAINER_FORWARD(SetParagraphStyle(cursor, style));
}

// --- Paragraph definitions leaving a range about to be deleted -------------------------------

namespace {

// The general type used to walk all paragraph records; IsType then picks out definitions, hides
// and style names.
constexpr KVRTTYPE kParagraphRecord = 61;

// Throws instead of returning a status so that it can stand inside expressions; MovePABsOver
// catches it. The second ID is read but not used.
uint16_t PABIDOf(const KVRTObject &record) {
    uint16_t id = 0, source = 0;
    if (!KVRTGetPABIDs(record.GetRTObjectBody(), &id, &source))
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return id;
}

// The paragraph record after at within scope; null when none.
KVRTObject NextParagraphRecord(const KVRTBaseContainerBody *scope, const KVRTObject &at) {
    KVRTObject next;
    KVRTFound(scope->FindNext(at, kParagraphRecord, next));
    return next;
}

} // namespace

// Rescues definitions that references behind the selection still need: each is moved, with its
// companion, in front of the first such reference, and the selection shrinks when one of its ends
// was moved. With D5 inside the selection and R5 behind it, D5 ends up right before R5. It has to
// run before the range is deleted.
KVSTATUS KVRTContainerBody::MovePABsOver(KVRTSelection *selection) {
    KVAssert(selection != nullptr, "selection", "sources/kvrtcb4", __LINE__);
    try {
        const KVRTObject &ancestor = selection->CommonAncestor;
        // Without a common ancestor, or with one that is no container, there is nothing to walk. A
        // paragraph record as ancestor is the exception and counts as an error.
        if (ancestor.IsNull() || !ancestor.IsType(KVRTTYPE_CONTAINER))
            return !ancestor.IsNull() && ancestor.IsType(kParagraphRecord)
                       ? KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED)
                       : KVNOERROR;
        const auto *scope = static_cast<const KVRTBaseContainerBody *>(ancestor.GetRTObjectBody());
        KVRTObject topHandle;
        // Users can stand outside the common ancestor, so they are sought from the top container,
        // while the records of the selection are walked within the ancestor.
        KVSTATUS status = selection->First.GetRTObjectBody()->GetTopParentContainer(&topHandle, 0);
        if (status != KVNOERROR)
            return KVReturnError(status);
        const auto *top = dynamic_cast<const KVRTContainerBody *>(topHandle.GetRTObjectBody());
        if (top == nullptr)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        KVRTObject anyUser;
        // With no reference at all behind the selection, no definition in it can be needed, and
        // the walk is spared.
        if (!KVRTFound(top->FindNext(selection->Last, KVRTTYPE_PAB_REFERENCE, anyUser)))
            return KVNOERROR;
        // The first definition after the range, looked up once: the groups
        // moved below stand after it or in front of references beyond it.
        KVRTObject after;
        KVRTFound(top->FindNext(selection->Last, KVRTTYPE_PAB_DEFINITION, after));
        // The search returns only later records, so a selection that begins with one has to take
        // it directly.
        KVRTObject record = selection->First.IsType(kParagraphRecord)
                                ? selection->First
                                : NextParagraphRecord(scope, selection->First);
        // Last belongs to the selection: the walk ends only at a record to the right of it.
        while (!record.IsNull() && !selection->Last.IsLeftOf(record)) {
            // Fetched before anything moves, because a moved record stands behind the selection
            // and a search from there would miss the rest.
            KVRTObject next = NextParagraphRecord(scope, record);
            if (!record.IsType(KVRTTYPE_PAB_DEFINITION)) {
                record = next;
                continue;
            }
            KVRTObject definition = record, companion;
            const uint16_t id = PABIDOf(definition);
            uint16_t companionID = id;
            if (!next.IsNull() && (next.IsType(KVRTTYPE_PAB_HIDE) || next.IsType(KVRTTYPE_PAB_STYLE_NAME))) {
                companion = next;
                // The user search below needs the companion's ID as well, which may differ from
                // that of the definition.
                companionID = PABIDOf(companion);
                // Skips the companion, which travels with its definition and must not be visited
                // by itself.
                next = NextParagraphRecord(scope, companion);
                if (!next.IsNull()) {
                    KVAssert(!next.IsType(KVRTTYPE_PAB_HIDE), "!nextPABObject.IsType(KVRTTYPE_PAB_HIDE)",
                             "sources/kvrtcb4", __LINE__);
                    KVAssert(!next.IsType(KVRTTYPE_PAB_STYLE_NAME),
                             "!nextPABObject.IsType(KVRTTYPE_PAB_STYLE_NAME)", "sources/kvrtcb4", __LINE__);
                }
            }
            KVRTObject user;
            // A definition that no later reference uses stays in the selection and goes with it.
            bool stays =
                !KVRTFound(top->FindNextPAB(selection->Last, KVRTTYPE_PAB_REFERENCE, id, user, companionID));
            if (!stays && !after.IsNull() && after.IsLeftOf(user)) {
                // Another definition of the ID between the range and its
                // next user serves that user.
                KVRTObject other;
                // The search starts behind its origin, so that definition's own ID is compared
                // first. For "D3 in the selection, D3, R3" the later D3 serves R3 and the selected
                // one stays; for "D3 in the selection, R3, D3" the later one comes too late and
                // the selected one is moved.
                stays = PABIDOf(after) == id ||
                        (KVRTFound(top->FindNextPAB(after, KVRTTYPE_PAB_DEFINITION, id, other, 0)) &&
                         other.IsLeftOf(user));
            }
            if (!stays) {
                const KVRTObject &groupLast = companion.IsNull() ? definition : companion;
                // If the selection is nothing but this group, moving it would leave no object for
                // either end.
                if (selection->First == definition && selection->Last == groupLast)
                    return KVReturnError(KVERR_OBJECT_CORRUPTED);
                if (selection->First == definition)
                    selection->First = next;
                if (selection->Last == groupLast) {
                    KVRTObject before;
                    // Looked up while the definition is still in its place, since its position is
                    // the starting point of the search.
                    if (!KVRTFound(scope->FindPrevious(definition, KVRTTYPE_OBJECT, before)))
                        return KVReturnError(KVERR_OBJECT_CORRUPTED);
                    selection->Last = before;
                }
                if ((status = definition.RemoveThis()) != KVNOERROR ||
                    (status = user.InsertPreviousSibling(&definition)) != KVNOERROR)
                    return KVReturnError(status);
                // Placed relative to the definition, not to the user, so the two remain direct
                // neighbours: definition, companion, reference.
                if (!companion.IsNull() && ((status = companion.RemoveThis()) != KVNOERROR ||
                                            (status = definition.InsertNextSibling(&companion)) != KVNOERROR))
                    return KVReturnError(status);
            }
            record = next;
        }
    } catch (KVSTATUS thrown) {
        // A failed assertion goes on to the caller as an exception; every other thrown status
        // becomes a return code.
        if (thrown == KVERR_ASSERT_FAILED)
            throw;
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}
