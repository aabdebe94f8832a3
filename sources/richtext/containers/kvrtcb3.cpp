// Deleting rich text from a container: a range between two cursors, a
// number of positions from a cursor, one object, and the validated selection
// they all come down to; with the forwards of the container handle, the
// rich-text item body and its handle.
#include <memory>

#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtchar.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrtelem.h"
#include "kvapi/richtext/model/kvrttext.h"

namespace {

constexpr KVRTTYPE kAttachment = 23;
constexpr KVRTTYPE kHotspot = 24;
constexpr KVRTTYPE kTableCell = 37;
constexpr KVRTTYPE kOLEObject = 57;

KVRTBaseContainerBody *AsBase(const KVRTObject &object) {
    return static_cast<KVRTBaseContainerBody *>(object.GetRTObjectBody());
}

// The container the deletion answers to: up through the parents to the
// top-level container of an item, or to the root of a free-standing tree.
KVRTBaseContainerBody *TopOf(KVRTBaseContainerBody *container) {
    while (!container->IsType(KVRTTYPE_TOPCONTAINER) && container->GetParentBody() != nullptr)
        container = container->GetParentBody();
    return container;
}

// The object the walk over a selection goes on with after at: its next
// sibling, or the next sibling of the nearest enclosing container below
// scope that has one, so that a range leaving a nested container goes on
// after it; null at the end of scope.
KVRTObject AfterInWalk(const KVRTObject &at, const KVRTBaseContainerBody *scope) {
    for (const KVRTObjectBody *body = at.GetRTObjectBody(); body != nullptr && body != scope;
         body = body->GetParentBody()) {
        KVRTObject next;
        if (body->GetNextSibling(&next) == KVNOERROR)
            return next;
    }
    return KVRTObject();
}

// Whether the whole of the object lies in the selection: before the object
// after it and not past its last object (a paragraph definition moved out in
// front of a reference after the range may stand between the two).
bool InSelection(const KVRTObject &object, const KVRTSelection &selection) {
    return object.IsLeftOf(selection.Following) &&
           (selection.Last.IsNull() || !selection.Last.IsLeftOf(object));
}

// A container that the range only partly covers is entered, not deleted.
bool Enters(const KVRTObject &object, const KVRTSelection &selection) {
    const KVRTObjectBody *body = object.GetRTObjectBody();
    if (!body->IsSearchedInside() || !AsBase(object)->HasChildren())
        return false;
    const KVRTBaseContainerBody *container = AsBase(object);
    return (!selection.Following.IsNull() && container->Contains(selection.Following)) ||
           (!selection.Last.IsNull() && container->Contains(selection.Last));
}

// Deletes the containers that are left without children, from container up
// to (not including) the top-level container. A table cell stays: a table
// keeps one cell per row and column.
void DeleteEmptied(KVRTBaseContainerBody *container) {
    while (container != nullptr && !container->IsType(KVRTTYPE_TOPCONTAINER) &&
           !container->IsType(kTableCell) && !container->HasChildren()) {
        KVRTBaseContainerBody *parent = container->GetParentBody();
        if (parent == nullptr)
            return; // a free-standing root stays, like the top-level container
        container->DeleteThis();
        container = parent;
    }
}

// Places the cursor on the object after a deletion.
KVSTATUS PlaceAt(KVRTCursor *cursor, const KVRTObject &next, const KVRTBaseContainerBody *holder) {
    KVRTObjectBody *body = next.GetRTObjectBody();
    if (body->IsType(KVRTTYPE_STYLIZEDTEXT) && !body->IsType(KVRTTYPE_COMPOSITEDATA)) {
        auto *run = dynamic_cast<KVStylizedTextBody *>(body);
        if (run != nullptr) {
            if (run->GetCharacterCount() == 0)
                return run->GetCursor(cursor);
            return cursor->Assign(run, next.HasOffset() ? next.GetNormalizedOffset() : 1, 0);
        }
    }
    KVRTChar target;
    target.SetElement(next);
    return cursor->GetRTCursorBody()->Goto(holder, &target);
}

} // namespace

// --- Selections --------------------------------------------------------------------------------

KVSTATUS KVRTContainerBody::DeleteSelection(KVRTSelection *selection) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (selection == nullptr || selection->CommonAncestor.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        const KVRTObject &common = selection->CommonAncestor;
        // A text run holds no objects of the flow: the run's container is
        // where its paragraph is found.
        KVRTBaseContainerBody *scope =
            common.IsType(KVRTTYPE_CONTAINER) && !common.IsType(KVRTTYPE_STYLIZEDTEXT)
                ? AsBase(common)
                : common.GetRTObjectBody()->GetParentBody();
        if (scope == nullptr)
            return KVReturnError(KVERR_INVALID_RICHTEXT);
        KVRTObject paragraph;
        KVRTFound(scope->FindPrevious(selection->First, KVRTTYPE_NEWPARAGRAPH, paragraph));

        KVRTObject current = selection->First;
        while (!current.IsNull()) {
            if (!InSelection(current, *selection)) {
                if (!Enters(current, *selection))
                    break;
                AsBase(current)->GetFirstChild(&current);
                continue;
            }
            const KVRTObject after = AfterInWalk(current, scope);
            KVRTBaseContainerBody *parent = current.GetRTObjectBody()->GetParentBody();
            current.GetRTObjectBody()->SetDirty(1);
            // An object that keeps its place (an OLE object whose note
            // object is gone) answers so; the walk goes on past it.
            current.GetRTObjectBody()->DeleteThis();
            DeleteEmptied(parent);
            current = after;
        }

        // A paragraph the deletion left without text gets an empty run
        // after its reference.
        if (!paragraph.IsNull()) {
            KVRTBaseContainerBody *holder = paragraph.GetRTObjectBody()->GetParentBody();
            if (holder == nullptr)
                return KVReturnError(KVERR_INVALID_RICHTEXT);
            KVRTObject nextParagraph, run;
            KVRTFound(holder->FindNext(paragraph, KVRTTYPE_NEWPARAGRAPH, nextParagraph));
            const bool hasRun = KVRTFound(holder->FindNext(paragraph, KVRTTYPE_STYLIZEDTEXT, run)) &&
                                (nextParagraph.IsNull() || run.IsLeftOf(nextParagraph));
            if (!hasRun) {
                KVRTObject reference = paragraph;
                do {
                    KVRTObject next;
                    if (reference.GetNextSibling(&next) != KVNOERROR)
                        return KVReturnError(KVERR_INVALID_RICHTEXT);
                    reference = next;
                } while (!reference.IsType(KVRTTYPE_PAB_REFERENCE));
                KVRTThrowIfFailed(KVRTInsertEmptyRunAfter(reference.GetRTObjectBody(), nullptr));
                if (holder->IsType(kTableCell))
                    KVRTThrowIfFailed(reference.GetNextSibling(&selection->Following));
            }
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    selection->First = KVRTObject();
    selection->Last = KVRTObject();
    return KVNOERROR;
}

namespace {
// A failed assertion (the paragraph records of the range broke a rule of
// their structure) goes on to the caller whatever the throw-all-errors
// setting; any other status through KVReturnError.
KVSTATUS AssertionOrStatus(KVSTATUS thrown) {
    if (thrown == KVERR_ASSERT_FAILED)
        throw thrown;
    return KVReturnError(thrown);
}

// Takes a validated selection out of the tree: paragraph definitions still
// used after it first move out of it, then its objects go, and the links
// table loses the entries of the links that went.
KVSTATUS TakeOut(KVRTContainerBody *self, KVRTSelection *selection) {
    uint32_t count = 0;
    uint32_t *ids = nullptr;
    KVSTATUS status = self->GetLinksInSelection(*selection, &count, &ids);
    std::unique_ptr<uint32_t[]> owned(ids);
    // The table is brought in line from the item's top container: this
    // container may go with the selection.
    KVRichText item;
    if (status == KVNOERROR && count != 0)
        status = KVRTSourceItem(self, &item);
    if (status == KVNOERROR)
        status = self->MovePABsOver(selection);
    if (status == KVNOERROR)
        status = self->DeleteSelection(selection);
    if (status == KVNOERROR && count != 0 && !item.IsNull())
        status = static_cast<KVRTContainerBody *>(item.GetRTContainer().GetRTObjectBody())
                     ->DeleteOtherLinks(count, ids);
    return status;
}
} // namespace

// --- Ranges and objects ------------------------------------------------------------------------

KVSTATUS KVRTContainerBody::Delete(KVRTCursor *start, KVRTCursor *end) {
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    if (start == nullptr || end == nullptr || !start->IsValid(this) || !end->IsValid(this))
        return KVReturnError(KVERR_INVALID_CURSOR);
    KVRTSelection selection;
    KVSTATUS status = KVRTSelectionStatus([&] { return IsSelectionValid(*start, *end, 1, &selection); });
    if (status != KVNOERROR)
        return KVReturnError(status);
    try {
        KVRTBaseContainerBody *top = TopOf(this);
        if ((status = TakeOut(this, &selection)) != KVNOERROR)
            return status;

        // The paragraph-level object in front of the deletion point: a
        // paragraph reference there is left without text, so it gets an
        // empty run, which the cursors then stand on.
        KVRTObject &next = selection.Following;
        KVRTObject before;
        if (!next.IsNull() && next.IsType(KVRTTYPE_NEWPARAGRAPH)) {
            KVRTFound(next.GetRTObjectBody()->GetPreviousSibling(&before));
        } else if (!next.IsNull()) {
            KVRTObject previous;
            if (next.GetRTObjectBody()->GetPreviousSibling(&previous) == KVNOERROR &&
                ((next.IsType(kTableCell) && previous.IsType(kTableCell)) || previous.IsType(kHotspot)))
                KVRTFound(AsBase(previous)->KVRTBaseContainerBody::FindLast(KVRTTYPE_OBJECT, before));
        } else if (!top->IsClosed()) {
            KVRTFound(top->FindLast(KVRTTYPE_OBJECT, before));
        }
        if (!before.IsNull() && before.IsType(KVRTTYPE_PAB_REFERENCE)) {
            KVRTThrowIfFailed(KVRTInsertEmptyRunAfter(before.GetRTObjectBody(), nullptr));
            KVRTThrowIfFailed(before.GetNextSibling(&next));
        }

        if (!next.IsNull()) {
            const KVRTBaseContainerBody *holder = next.GetRTObjectBody()->GetParentBody();
            if ((status = PlaceAt(start, next, holder != nullptr ? holder : top)) != KVNOERROR)
                return KVReturnError(status);
            if (next.IsType(KVRTTYPE_NEWPARAGRAPH))
                --*start;
        } else if (top->IsClosed()) {
            *start = static_cast<KVRTCursorBody *>(nullptr);
            *end = static_cast<KVRTCursorBody *>(nullptr);
            return KVNOERROR;
        } else {
            auto *topContainer = dynamic_cast<KVRTContainerBody *>(top);
            if (topContainer == nullptr)
                return KVReturnError(KVERR_INVALID_RICHTEXT);
            status = topContainer->GetEndCursor(start);
            if (status == KVWARN_NOT_FOUND) {
                // Nothing is left: the container starts a paragraph again.
                // Into this container unless the deletion emptied it away.
                KVRTContainerBody *into = IsClosed() ? topContainer : this;
                KVRTObject reference(KVRTNewPABReference(into->GetNewPABID()));
                KVRTThrowIfFailed(into->AppendChild(reference.GetRTObjectBody()));
                KVRTThrowIfFailed(KVRTInsertEmptyRunAfter(reference.GetRTObjectBody(), nullptr));
                status = topContainer->GetEndCursor(start);
            }
            if (status != KVNOERROR)
                return KVReturnError(status);
        }
        if (start->GetRTCursorBody() != nullptr && (status = end->Copy(*start)) != KVNOERROR)
            return KVReturnError(status);
    } catch (KVSTATUS thrown) {
        return AssertionOrStatus(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

KVSTATUS KVRTContainerBody::Delete(KVRTCursor *start, uint32_t count) {
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    if (start == nullptr || !start->IsValid(this))
        return KVReturnError(KVERR_INVALID_CURSOR);
    try {
        KVRTCursor last;
        KVSTATUS status = GetEndCursor(&last);
        if (status != KVNOERROR)
            return KVReturnError(status);
        const int32_t left = last - *start;
        if (left < 0 || static_cast<uint32_t>(left) < count)
            return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
        KVRTCursor end = *start + count;
        return Delete(start, &end);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
}

KVSTATUS KVRTContainerBody::Delete(KVRTObject *object) {
    if (object == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!IsValid() || !object->IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    if (!Contains(*object))
        return KVReturnError(KVERR_RTOBJECT_NOT_IN_CONTAINER);
    try {
        KVSTATUS status;
        if (object->IsType(kAttachment) || object->IsType(kOLEObject)) {
            // These take their note data with them; an OLE object taken
            // apart child by child would be left empty where its note
            // object cannot be found, so both go whole.
            status = object->GetRTObjectBody()->DeleteThis();
            if (status != KVNOERROR)
                return status == KVWARN_NOT_FOUND ? status : KVReturnError(status);
        } else {
            KVRTSelection selection;
            if ((status = KVRTSelectionStatus([&] { return IsSelectionValid(*object, &selection); })) !=
                KVNOERROR)
                return KVReturnError(status);
            if ((status = TakeOut(this, &selection)) != KVNOERROR)
                return status;
        }
        SetDirty(1);
    } catch (KVSTATUS thrown) {
        return AssertionOrStatus(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    *object = KVRTObject();
    return KVNOERROR;
}

// --- Container handle --------------------------------------------------------------------------

KVSTATUS KVRTContainer::Delete(KVRTCursor *start, KVRTCursor *end) {
    KVRTContainerBody *body = KVRTHandleBody(*this);
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : body->Delete(start, end);
}

KVSTATUS KVRTContainer::Delete(KVRTCursor *start, uint32_t count) {
    KVRTContainerBody *body = KVRTHandleBody(*this);
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : body->Delete(start, count);
}

KVSTATUS KVRTContainer::Delete(KVRTObject *object) {
    KVRTContainerBody *body = KVRTHandleBody(*this);
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : body->Delete(object);
}

// --- Rich-text item ----------------------------------------------------------------------------

KVSTATUS KVRichTextBody::Delete(KVRTCursor *start, KVRTCursor *end) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->Delete(start, end); });
}

KVSTATUS KVRichTextBody::Delete(KVRTCursor *start, uint32_t count) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->Delete(start, count); });
}

KVSTATUS KVRichTextBody::Delete(KVRTObject *object) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->Delete(object); });
}

KVSTATUS KVRichText::Delete(KVRTCursor *start, KVRTCursor *end) {
    KVRichTextBody *body = GetRichTextBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : body->Delete(start, end);
}

KVSTATUS KVRichText::Delete(KVRTCursor *start, uint32_t count) {
    KVRichTextBody *body = GetRichTextBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : body->Delete(start, count);
}

KVSTATUS KVRichText::Delete(KVRTObject *object) {
    KVRichTextBody *body = GetRichTextBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : body->Delete(object);
}
