// Copying part of a container out as a new free-standing rich text, the
// ID-name (HTML attributes) record of a base container and its minimum
// display width; with the forwarding of the copies by the container handle,
// the rich-text item body and its handle.
#include <memory>
#include <new>
#include <vector>

#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrtelem.h"

// --- ID-name record and display width ----------------------------------------------------------

KVSTATUS KVRTBaseContainerBody::GetHTMLTags(KVHTMLTags *tags) const {
    // Both pointers are checked by value here: a null argument is refused before the record is
    // looked at, so the caller learns of it even when the container has no ID-name record.
    if (tags == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // Without a record the tags are emptied and the call succeeds, so values from an earlier use
    // of the same object do not pass for this container's.
    if (idName_ == nullptr) {
        tags->Clear();
        return KVNOERROR;
    }
    KVSTATUS status = tags->Load(KVRTObject(idName_));
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// Replaces the ID-name record with one built from the tags, or drops it when the tags are null. A
// record that cannot be built leaves the old one in place and the dirty mark untouched.
KVSTATUS KVRTBaseContainerBody::SetHTMLTags(const KVHTMLTags &tags, uint16_t signature) {
    if (tags.IsNull()) {
        SetIDNameRecord(nullptr);
    } else {
        // The argument is const, and setting the signature changes the object, so the record is
        // built from a local copy.
        KVHTMLTags copy(tags);
        copy.SetCDSignature(signature);
        KVRTObject record;
        KVSTATUS status = copy.Update(&record);
        if (status != KVNOERROR)
            return KVReturnError(status);
        // Reached only once Update has succeeded; swapping the record earlier would lose the old
        // one on failure.
        SetIDNameRecord(record.GetRTObjectBody());
    }
    // Both branches end here, so dropping the record marks the container as changed just as
    // setting one does.
    SetDirty(1);
    return KVNOERROR;
}

// Takes the largest answer among the nested containers and asks each of them the same question in
// turn. Nested containers answering 300 and 500 give 500, not 800; a container with only plain
// objects, or with no children, gives 0.
uint32_t KVRTBaseContainerBody::GetMinimumDisplayWidth() const {
    uint32_t widest = 0;
    for (const KVRTObjectBody *child : children_) {
        // Records that hold nothing answer 0, as every plain object does.
        if (!child->IsBaseContainer())
            continue;
        const uint32_t width = static_cast<const KVRTBaseContainerBody *>(child)->GetMinimumDisplayWidth();
        if (width > widest)
            widest = width;
    }
    return widest;
}

// --- Copying out -------------------------------------------------------------------------------

namespace {
constexpr KVRTTYPE kAttachmentType = 23;
constexpr KVRTTYPE kOLEObjectType = 57;

// The test relies on the paragraph record types being numbered without a gap between these two
// bounds. A paragraph type added outside the range would be passed over by the walk in
// IncludeMissingPABs.
bool IsParagraphRecord(KVRTTYPE kind) {
    return kind >= KVRTTYPE_PAB_REFERENCE && kind <= KVRTTYPE_PAB_STYLE_NAME;
}

bool IsCompanion(KVRTTYPE kind) {
    return kind == KVRTTYPE_PAB_HIDE || kind == KVRTTYPE_PAB_STYLE_NAME;
}

// A deep, free copy of a source object put before at in the copy.
void InsertCopyBefore(const KVRTObject &source, const KVRTObject &at) {
    // The smart pointer owns the clone until the parent has accepted it; if InsertChild fails, the
    // throw frees the clone on the way out.
    std::unique_ptr<KVRTObjectBody> copy(source.GetRTObjectBody()->Clone());
    KVRTObjectBody *target = at.GetRTObjectBody();
    KVRTBaseContainerBody *parent = target->GetParentBody();
    if (parent == nullptr)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    // Inserting at the target's own index puts the copy directly in front of it: with the target
    // at 4, the copy takes 4 and the target moves to 5. Several calls with the same target
    // therefore leave their copies in the order of the calls.
    KVRTThrowIfFailed(parent->InsertChild(static_cast<uint32_t>(parent->FindChild(target)), copy.get()));
    copy.release();
}

// The copy gets what its paragraphs need of the source: an empty run after a
// closing paragraph break, an opening reference (the one in force at the
// start of the selection, or a reference to a new ID), and in front of each
// reference whose definition it lacks a copy of that definition with one
// companion record (for a formula reference also the record of its source
// ID). Throws on failure.
void IncludeMissingPABs(KVRTContainerBody *copy, const KVRTSelection &selection) {
    // The copy must hold at least one element, since both ends are worked out from its first and
    // last one; a copy without any is reported as corrupted.
    KVRTObject last;
    if (!KVRTFound(copy->FindLast(KVRTTYPE_ELEMENT, last)))
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    KVRTObject breakAfter;
    // A paragraph break found after the last element means that the copy ends in a paragraph
    // without text, and the empty run gives that paragraph an element.
    if (KVRTFound(copy->FindNext(last, KVRTTYPE_NEWPARAGRAPH, breakAfter))) {
        std::unique_ptr<KVRTObjectBody> run(KVRTNewTextRun("", 0, KVRT_DEFAULT_FONTID));
        KVRTThrowIfFailed(copy->AppendChild(run.get()));
        run.release();
    }
    // Definitions may stand far ahead of the selection, outside its common ancestor, so the
    // searches below run over the topmost container of the source.
    KVRTObject sourceTop;
    KVRTThrowIfFailed(selection.CommonAncestor.GetRTObjectBody()->GetTopParentContainer(&sourceTop, 0));
    const KVRTContainerBody *source = dynamic_cast<const KVRTContainerBody *>(sourceTop.GetRTObjectBody());
    if (source == nullptr)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);

    KVRTObject first, opening;
    if (!KVRTFound(copy->FindFirst(KVRTTYPE_ELEMENT, first)))
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    KVRTObject at(first.GetRTObjectBody()); // a character stands for its run
    bool hasOpening = false;
    // Walks back from the first run through the records in front of it and stops at the first
    // reference of either kind. When the walk reaches the start without one, the opening text has
    // no paragraph reference yet.
    for (KVRTObject step = at, before; KVRTStepBackward(copy, step, before) == KVNOERROR; step = before) {
        const KVRTTYPE kind = KVRTGetParagraphKind(before.GetRTObjectBody());
        if (kind == KVRTTYPE_PAB_REFERENCE || kind == KVRTTYPE_PAB_FORMULA_REFERENCE) {
            hasOpening = true;
            break;
        }
    }
    if (!hasOpening) {
        KVRTObject inForce;
        // Searching back from the start of the selection finds the nearest earlier reference,
        // which is the one that governed the first selected text. Its copy goes directly before
        // the first run.
        if (KVRTFound(source->FindPrevious(selection.First, KVRTTYPE_PAB_REFERENCE, inForce))) {
            InsertCopyBefore(inForce, at);
        } else {
            // The source has no earlier reference to take over, so the text gets one with an ID
            // that the copy itself hands out.
            KVRTObject reference(KVRTNewPABReference(copy->GetNewPABID()));
            KVRTObjectBody *target = at.GetRTObjectBody();
            KVRTBaseContainerBody *parent = target->GetParentBody();
            KVRTThrowIfFailed(parent->InsertChild(static_cast<uint32_t>(parent->FindChild(target)),
                                                  reference.GetRTObjectBody()));
        }
    }

    // IDs whose definition (or companion) the copy holds by now.
    std::vector<uint16_t> present;
    auto has = [&present](uint16_t id) {
        for (uint16_t held : present)
            if (held == id)
                return true;
        return false;
    };
    KVRTObject record(copy);
    KVRTObject next;
    // The walk starts at the container itself and goes forward once. Whatever is inserted goes in
    // front of the current record, thus behind the walk, and is not visited again; that is why IDs
    // added below are entered in the list by hand.
    while (KVRTStepForward(copy, record, next) == KVNOERROR) {
        record = next;
        const KVRTObjectBody *body = record.GetRTObjectBody();
        const KVRTTYPE kind = KVRTGetParagraphKind(body);
        if (!IsParagraphRecord(kind))
            continue;
        uint16_t id = 0, sourceID = 0;
        if (!KVRTGetPABIDs(body, &id, &sourceID))
            throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
        // Definitions and companions that came along with the selection only register their ID, so
        // that a later reference to it does not bring in a second definition.
        if (kind != KVRTTYPE_PAB_REFERENCE && kind != KVRTTYPE_PAB_FORMULA_REFERENCE) {
            if (!has(id))
                present.push_back(id);
            continue;
        }
        // Both answers are taken before anything is inserted for this reference. If two references
        // to ID 5 follow each other and the copy lacks its definition, the first brings it in and
        // the second finds 5 in the list.
        const bool hadID = has(id), hadSource = has(sourceID);
        if (!hadID) {
            KVRTObject definition;
            // The search goes back from the start of the selection, so it finds the nearest
            // definition of the ID ahead of the selected text.
            if (KVRTFound(
                    source->FindPreviousPAB(selection.First, KVRTTYPE_PAB_DEFINITION, id, definition, 0))) {
                InsertCopyBefore(definition, record);
                // Only a hide-when or style-name record travels with it: the
                // next record of the ID may also be a reference, which the
                // copy does not need twice.
                KVRTObject companion;
                if (KVRTFound(source->FindNextPAB(definition, 61, id, companion, 0)) &&
                    IsCompanion(KVRTGetParagraphKind(companion.GetRTObjectBody())))
                    InsertCopyBefore(companion, record);
                // The ID is entered only when a definition was found; otherwise the next reference
                // to the same ID searches again.
                present.push_back(id);
            }
        }
        // A reference whose source ID equals its own needs nothing more. For ID 5 with source ID
        // 3, the hide record of 3 is looked for first and its style-name record only if there is
        // none; the one found lands after the definition of 5 and before the reference.
        if (sourceID != id && !hadSource) {
            KVRTObject companion;
            if (KVRTFound(
                    source->FindPreviousPAB(selection.First, KVRTTYPE_PAB_HIDE, sourceID, companion, 0)) ||
                KVRTFound(source->FindPreviousPAB(selection.First, KVRTTYPE_PAB_STYLE_NAME, sourceID,
                                                  companion, 0))) {
                InsertCopyBefore(companion, record);
                present.push_back(sourceID);
            }
        }
    }
}

// Takes every attachment and OLE object out of the copy, also attachments
// kept as raw hotspot records.
void StripEmbeddedObjects(KVRTContainerBody *copy) {
    // The call is repeated until it reports that it has nothing more to remove; the work is in the
    // condition, so the body stays empty.
    while (KVRTRemoveRawAttachment(copy, nullptr)) {
    }
    for (KVRTTYPE type : {kAttachmentType, kOLEObjectType}) {
        KVRTObject found;
        // Each removal changes the tree, so the search starts afresh every time instead of
        // stepping on from an object that has just left it. The loop ends when the type is no
        // longer found.
        while (KVRTFound(KVRTFindAnywhere(copy, type, found))) {
            KVRTObjectBody *body = found.GetRTObjectBody();
            KVRTBaseContainerBody *parent = body->GetParentBody();
            if (parent == nullptr)
                throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
            KVRTThrowIfFailed(parent->RemoveChild(body));
        }
    }
}
} // namespace

// All the public forms end here once they have a selection. The steps build on one another: the
// selection is appended to a new item, its paragraph records are completed, links and fields are
// converted, embedded objects are taken out, and the records at both edges are added last.
KVSTATUS KVRTContainerBody::GetRichText(KVRTSelection &selection, KVRichText *result) const {
    if (result == nullptr || selection.CommonAncestor.GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        // The source's item is taken first: result may be the source itself.
        KVRichText from;
        KVSTATUS status = selection.CommonAncestor.GetRTObjectBody()->GetRichTextItem(&from);
        // A source that belongs to no rich-text item is accepted; other failures stop the copy
        // before result is touched.
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return KVReturnError(status);
        *result = new KVRichTextBody();
        // From here on result refers to the new item and its former value is given up, so a caller
        // should use it only when the call returns KVNOERROR.
        KVRichTextBody *item = result->GetRichTextBody();
        if ((status = item->Initialize()) != KVNOERROR)
            return status;
        KVRTContainerBody *top = item->GetRTContainer().GetRTContainerBody();
        if ((status = top->AppendSelection(&selection)) != KVNOERROR)
            return status;
        // Needs the appended selection, as it looks for the first and last element of the copy,
        // and reports failure by throwing, which the handlers below turn into a status.
        IncludeMissingPABs(top, selection);
        if ((status = top->ConvertLinks(from, *result)) != KVNOERROR)
            return KVReturnError(status);
        // The copy keeps its field definitions without the database it
        // came from: shared-field references become ordinary fields.
        if ((status = top->ConvertFieldsAndSubforms()) != KVNOERROR)
            return status;
        StripEmbeddedObjects(top);
        KVRTObject edge;
        // Stripping may have emptied the container; then there is no edge to complete and the copy
        // is returned as it is. The last child is fetched after the insertion at the front,
        // because that insertion can change which child is last.
        if (top->GetFirstChild(&edge) == KVNOERROR) {
            KVRTThrowIfFailed(edge.GetRTObjectBody()->InsertSiblingRecords(1, 0, nullptr));
            KVRTThrowIfFailed(top->GetLastChild(&edge));
            KVRTThrowIfFailed(edge.GetRTObjectBody()->InsertSiblingRecords(0, 1, nullptr));
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

namespace {
// The refusals every form shares; KVNOERROR when the copy may go ahead.
KVSTATUS CheckCopyOut(const KVRTContainerBody *self, KVRichText *result) {
    // Result is tested before the container, so a null result is what the caller hears about when
    // both are wrong.
    if (result == nullptr)
        return KVERR_INVALID_PARAMETER;
    if (!self->IsValid())
        return KVERR_INVALID_RICHTEXT;
    return KVNOERROR;
}

} // namespace

KVSTATUS KVRTContainerBody::GetRichText(const KVRTCursor &start, const KVRTCursor &end,
                                        KVRichText *result) const {
    KVSTATUS status = CheckCopyOut(this, result);
    // Both cursors must belong to this container, and that is settled before they are compared or
    // used to build a selection.
    if (status == KVNOERROR && (!start.IsValid(this) || !end.IsValid(this)))
        status = KVERR_INVALID_CURSOR;
    if (status != KVNOERROR)
        return KVReturnError(status);
    try {
        // An empty range is no error: it gives an empty rich text and never reaches the selection
        // code, where the copy would be refused for having no element.
        if (start == end) {
            *result = KVRichText(KVString(""));
            return KVNOERROR;
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    // The source stays as it is: runs at the ends are not split.
    KVRTSelection selection;
    status = KVRTSelectionStatus([&] { return IsSelectionValid(start, end, 0, &selection); });
    return status != KVNOERROR ? KVReturnError(status) : GetRichText(selection, result);
}

KVSTATUS KVRTContainerBody::GetRichTextCount(const KVRTCursor &start, uint32_t count,
                                             KVRichText *result) const {
    KVSTATUS status = CheckCopyOut(this, result);
    if (status == KVNOERROR && !start.IsValid(this))
        status = KVERR_INVALID_CURSOR;
    if (status != KVNOERROR)
        return KVReturnError(status);
    try {
        // The end is computed from the start, and the range form then checks it like any other
        // cursor. A count of 0 leaves both cursors equal and so gives an empty rich text; a status
        // thrown by the arithmetic is returned.
        const KVRTCursor end = start + count;
        return GetRichText(start, end, result);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
}

// Each check runs only while the status is still KVNOERROR, so the first refusal is the one
// returned and the selection is used only after all have passed.
KVSTATUS KVRTContainerBody::GetRichTextOfType(const KVRTCursor &cursor, KVRTTYPE type,
                                              KVRichText *result) const {
    KVSTATUS status = CheckCopyOut(this, result);
    if (status == KVNOERROR && !cursor.IsValid(this))
        status = KVERR_INVALID_CURSOR;
    KVRTSelection selection;
    if (status == KVNOERROR)
        status = KVRTSelectionStatus([&] { return IsSelectionValid(cursor, type, &selection); });
    return status != KVNOERROR ? KVReturnError(status) : GetRichText(selection, result);
}

// The object takes the place of the cursors: its own validity is checked, and the selection is
// derived from it alone.
KVSTATUS KVRTContainerBody::GetRichText(const KVRTObject &object, KVRichText *result) const {
    KVSTATUS status = CheckCopyOut(this, result);
    if (status == KVNOERROR && !object.IsValid())
        status = KVERR_INVALID_RICHTEXT;
    KVRTSelection selection;
    if (status == KVNOERROR)
        status = KVRTSelectionStatus([&] { return IsSelectionValid(object, &selection); });
    return status != KVNOERROR ? KVReturnError(status) : GetRichText(selection, result);
}

// --- Container handle --------------------------------------------------------------------------

KVRTContainerBody *KVRTHandleBody(const KVRTContainer &container) {
    // A handle with an offset points into an object rather than at a container as a whole, so the
    // forwards require one without. The body returned may be null, which each caller tests.
    KVAssert(!container.HasOffset(), "!HasOffset()", "sources/kvrtcont", __LINE__);
    return container.GetRTContainerBody();
}

KVSTATUS KVRTContainer::GetRichText(const KVRTCursor &start, const KVRTCursor &end,
                                    KVRichText *result) const {
    const KVRTContainerBody *body = KVRTHandleBody(*this);
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->GetRichText(start, end, result);
}

KVSTATUS KVRTContainer::GetRichTextCount(const KVRTCursor &start, uint32_t count, KVRichText *result) const {
    const KVRTContainerBody *body = KVRTHandleBody(*this);
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->GetRichTextCount(start, count, result);
}

KVSTATUS KVRTContainer::GetRichTextOfType(const KVRTCursor &cursor, KVRTTYPE type, KVRichText *result) const {
    const KVRTContainerBody *body = KVRTHandleBody(*this);
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->GetRichTextOfType(cursor, type, result);
}

KVSTATUS KVRTContainer::GetRichText(const KVRTObject &object, KVRichText *result) const {
    const KVRTContainerBody *body = KVRTHandleBody(*this);
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : body->GetRichText(object, result);
}

// --- Rich-text item ----------------------------------------------------------------------------

KVSTATUS KVRichTextBody::GetRichText(const KVRTCursor &start, const KVRTCursor &end, KVRichText *result) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->GetRichText(start, end, result); });
}

KVSTATUS KVRichTextBody::GetRichTextCount(const KVRTCursor &start, uint32_t count, KVRichText *result) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->GetRichTextCount(start, count, result); });
}

KVSTATUS KVRichTextBody::GetRichTextOfType(const KVRTCursor &cursor, KVRTTYPE type, KVRichText *result) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->GetRichTextOfType(cursor, type, result); });
}

KVSTATUS KVRichTextBody::GetRichText(const KVRTObject &object, KVRichText *result) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->GetRichText(object, result); });
}

// An empty handle is reported as not initialized; otherwise the call passes through the item body
// to the top container.
KVSTATUS KVRichText::GetRichText(const KVRTCursor &start, const KVRTCursor &end, KVRichText *result) const {
    KVRichTextBody *body = GetRichTextBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->GetRichText(start, end, result);
}

KVSTATUS KVRichText::GetRichTextCount(const KVRTCursor &start, uint32_t count, KVRichText *result) const {
    KVRichTextBody *body = GetRichTextBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->GetRichTextCount(start, count, result);
}

KVSTATUS KVRichText::GetRichTextOfType(const KVRTCursor &cursor, KVRTTYPE type, KVRichText *result) const {
    KVRichTextBody *body = GetRichTextBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->GetRichTextOfType(cursor, type, result);
}

KVSTATUS KVRichText::GetRichText(const KVRTObject &object, KVRichText *result) const {
    KVRichTextBody *body = GetRichTextBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : body->GetRichText(object, result);
}
