// Container body: appending text, rich text, objects and selections.
#include <memory>
#include <string>

#include "kvapi/foundation/kverrors.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/kvrt.h"
#include "kvapi/richtext/kvrtbcnt.h"
#include "kvapi/richtext/kvrttext.h"

namespace {
// Appends a new free record made by the caller; the container takes it.
void AppendNew(KVRTBaseContainerBody *container, KVRTObjectBody *record) {
    std::unique_ptr<KVRTObjectBody> hold(record);
    KVSTATUS status = container->AppendChild(record);
    if (status != KVNOERROR)
        throw status;
    hold.release();
}

// TRUE when the rich text this top container belongs to is an item of a
// note of the form class (forms, subforms, pages share bit 0x0004).
bool InFormClassNote(const KVRTContainerBody *top) {
    KVRichText item;
    if (top->GetRichTextItem(&item) != KVNOERROR || item.GetRichTextBody() == nullptr)
        return false;
    KVNoteBody *note = item.GetRichTextBody()->GetNoteBody();
    return note != nullptr && (note->GetNoteType() & 0x0004) != 0;
}

// The last child when it is a text run the container may extend: a run
// object or a text record kept raw.
KVRTObjectBody *ExtendableRun(const KVRTBaseContainerBody *container) {
    if (!container->HasChildren())
        return nullptr;
    KVRTObjectBody *last = container->GetChild(container->GetChildCount() - 1);
    return KVRTIsTextRun(last) ? last : nullptr;
}

// Adds text at the end of a run: a run object inserts it itself, so that
// its character handles and font stay right; a raw record is rewritten
// with the joined text.
void GrowRun(KVRTObjectBody *last, const std::string &held, const char *text, uint32_t take, uint32_t font) {
    if (auto *run = dynamic_cast<KVStylizedTextBody *>(last)) {
        KVString more(reinterpret_cast<const int *>(text), take);
        KVSTATUS status = run->InsertText(run->GetCharacterCount(), more);
        if (status != KVNOERROR && status != KVWARN_TEXT_TOO_BIG_FOR_FOLIO)
            throw status;
    } else {
        std::string joined(held);
        joined.append(text, take);
        std::unique_ptr<KVRTObjectBody> grown(
            KVRTNewTextRun(joined.data(), static_cast<uint32_t>(joined.size()), font));
        KVSTATUS status = last->Write(grown->GetHeldSize(), grown->GetBytes(), 0, grown->GetHeldSize());
        if (status != KVNOERROR)
            throw status;
    }
    last->SetDirty(1);
}

// Puts text into runs at the end of the container: the last run grows while
// it has room, then new runs in its font follow, none above the size one
// saved segment holds.
void AppendRunText(KVRTBaseContainerBody *container, const char *text, uint32_t length, bool newRun) {
    uint32_t font = KVRT_DEFAULT_FONTID;
    KVRTObjectBody *last = ExtendableRun(container);
    if (last != nullptr) {
        font = KVRTGetRunFont(last);
        const std::string held = KVRTGetRunString(last);
        const uint32_t heldLength = static_cast<uint32_t>(held.size());
        if (!newRun && heldLength < KVRT_MAX_RUN_TEXT && length > 0) {
            uint32_t take = KVRTCharacterBoundary(text, length, KVRT_MAX_RUN_TEXT - heldLength);
            GrowRun(last, held, text, take, font);
            text += take;
            length -= take;
            if (length == 0)
                return;
        }
    }
    do {
        uint32_t take = KVRTCharacterBoundary(text, length, KVRT_MAX_RUN_TEXT);
        AppendNew(container, KVRTNewTextRun(text, take, font));
        text += take;
        length -= take;
    } while (length > 0);
}

// The paragraph reference in force at the end of the container: the last
// reference among its children (searched backwards), else none.
const KVRTObjectBody *ReferenceInForce(const KVRTBaseContainerBody *container) {
    for (uint32_t i = container->GetChildCount(); i-- > 0;) {
        const KVRTObjectBody *child = container->GetChild(i);
        KVRTTYPE kind = KVRTGetParagraphKind(child);
        if (kind == KVRTTYPE_PAB_REFERENCE || kind == KVRTTYPE_PAB_FORMULA_REFERENCE)
            return child;
    }
    return nullptr;
}
} // namespace

KVSTATUS KVRTContainerBody::Append(const KVString &text, int paragraphs) {
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    try {
        // An empty top container opens with its paragraph records.
        if (GetType() == KVRTTYPE_TOPCONTAINER && !HasChildren()) {
            if (InFormClassNote(this))
                AppendNew(this, KVRTNewParagraphRecord());
            uint16_t id = GetNewPABID();
            AppendNew(this, KVRTNewPABDefinition(id));
            AppendNew(this, KVRTNewPABReference(id));
        }
        const char *p = text.GetBuf();
        uint32_t length = text.GetByteCount();
        // A line feed is one byte in the platform character set and never
        // part of another character, so lines split on the byte.
        uint32_t end = length;
        if (paragraphs) {
            for (end = 0; end < length && p[end] != '\n'; ++end)
                ;
        }
        AppendRunText(this, p, end, ExtendableRun(this) == nullptr);
        while (end < length) {
            uint32_t start = end + 1;
            for (end = start; end < length && p[end] != '\n'; ++end)
                ;
            AppendNew(this, KVRTNewParagraphRecord());
            const KVRTObjectBody *reference = ReferenceInForce(this);
            if (reference != nullptr) {
                AppendNew(this, reference->Clone());
            } else {
                uint16_t id = GetNewPABID();
                AppendNew(this, KVRTNewPABDefinition(id));
                AppendNew(this, KVRTNewPABReference(id));
            }
            AppendRunText(this, p + start, end - start, true);
        }
    } catch (KVSTATUS status) {
        // Records built on the way report failures by throwing; the append
        // answers them as its status.
        return KVReturnError(status);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

namespace {
// Appends a deep copy of an object and registers its paragraph records.
KVSTATUS AppendCopy(KVRTContainerBody *container, const KVRTObjectBody *object, KVRTObject *result) {
    std::unique_ptr<KVRTObjectBody> copy(object->Clone());
    KVRTObjectBody *placed = copy.get();
    KVSTATUS status = container->AppendChild(placed);
    if (status != KVNOERROR)
        return status;
    copy.release();
    uint16_t id = 0, source = 0;
    if (KVRTGetPABIDs(placed, &id, &source)) {
        KVRTObject record(placed);
        container->AddParagraphsToList(&record);
    }
    if (result != nullptr)
        *result = KVRTObject(placed);
    return KVNOERROR;
}
} // namespace

KVSTATUS KVRTContainerBody::Append(const KVRichText &richText) {
    if (richText.GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    std::vector<KVRTObject> children;
    KVSTATUS status = KVRTTopLevelObjects(richText, &children);
    try {
        for (size_t i = 0; status == KVNOERROR && i < children.size(); ++i)
            status = AppendCopy(this, children[i].GetRTObjectBody(), nullptr);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return status;
}

KVSTATUS KVRTContainerBody::Append(const KVRTObject &object, KVRTObject *result) {
    const KVRTObjectBody *body = object.GetRTObjectBody();
    if (body == nullptr || body->IsClosed())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    try {
        // Into an empty top container the opening paragraph records come
        // first, so that the object stands in a paragraph.
        if (GetType() == KVRTTYPE_TOPCONTAINER && !HasChildren() && KVRTGetParagraphKind(body) == 0) {
            uint16_t id = GetNewPABID();
            AppendNew(this, KVRTNewPABDefinition(id));
            AppendNew(this, KVRTNewPABReference(id));
        }
        return AppendCopy(this, body, result);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
}

KVSTATUS KVRTContainerBody::AppendSelection(KVRTSelection *selection) {
    if (selection == nullptr || selection->CommonAncestor.GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTObjectBody *ancestor = selection->CommonAncestor.GetRTObjectBody();
    KVRichText item;
    KVSTATUS found = ancestor->GetRichTextItem(&item);
    if (ancestor->GetParentBody() == nullptr && found == KVNOERROR)
        return CopyAndPasteSelection(*selection, selection->CommonAncestor, nullptr);
    try {
        // The container that holds the range, alone, then the covered part.
        std::unique_ptr<KVRTObjectBody> shell(ancestor->Clone());
        if (shell->IsBaseContainer())
            static_cast<KVRTBaseContainerBody *>(shell.get())->RemoveAllChildren();
        KVRTObjectBody *placed = shell.get();
        KVSTATUS status = AppendChild(placed);
        if (status != KVNOERROR)
            return status;
        shell.release();
        if (placed->IsBaseContainer() && placed->GetType() != KVRTTYPE_COMPOSITEDATA)
            return static_cast<KVRTBaseContainerBody *>(placed)->CopyAndPasteSelection(
                *selection, selection->CommonAncestor, nullptr);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}
