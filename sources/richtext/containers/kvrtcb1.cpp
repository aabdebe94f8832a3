// Container body: appending text, rich text, objects and selections.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kvapi/design/forms/kvformup.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/format/kvparstl.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/hotspots/kvlinks.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvhrule.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "kvapi/richtext/tables/kvrttabl.h"
#include "kvapi/richtext/tables/kvsectio.h"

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

// --- Fitting copies to the receiving tree -------------------------------------------------------

namespace {
// The paragraph records (62 to 66) of a subtree, in document order.
void CollectParagraphRecords(KVRTObjectBody *body, std::vector<KVRTObjectBody *> *records) {
    uint16_t id = 0, source = 0;
    if (KVRTGetPABIDs(body, &id, &source))
        records->push_back(body);
    if (!body->IsBaseContainer())
        return;
    const KVRTBaseContainerBody *container = static_cast<const KVRTBaseContainerBody *>(body);
    for (uint32_t i = 0; i < container->GetChildCount(); ++i)
        CollectParagraphRecords(container->GetChild(i), records);
}

// Writes a 16-bit word into a record's bytes.
KVSTATUS PutRecordWord(KVRTObjectBody *body, uint32_t at, uint16_t word) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
    KVSTATUS status = body->Write(sizeof bytes, bytes, at, 0);
    if (status == KVNOERROR)
        body->SetDirty(1);
    return status;
}

// Gives a paragraph record new IDs. Renumbering maps distinct IDs to
// distinct IDs, so a plain reference stays plain and a formula reference
// keeps its two IDs apart: the words are rewritten in place.
KVSTATUS RenumberRecord(KVRTObjectBody *body, uint16_t id, uint16_t source) {
    if (auto *definition = dynamic_cast<KVPABDefinitionBody *>(body))
        return definition->SetPABID(id);
    if (auto *name = dynamic_cast<KVPABStyleNameBody *>(body))
        return name->SetPABID(id);
    uint16_t signature = 0;
    uint32_t length = 0, header = 0;
    if (!KVReadCDHeader(body->GetBytes(), body->GetHeldSize(), &signature, &length, &header))
        return KVERR_OBJECT_CORRUPTED;
    switch (KVRTGetParagraphKind(body)) {
    case KVRTTYPE_PAB_FORMULA_REFERENCE: {
        // Source PAB ID, then the reference's own.
        KVSTATUS status = PutRecordWord(body, header, source);
        return status != KVNOERROR ? status : PutRecordWord(body, header + 2, id);
    }
    case KVRTTYPE_PAB_STYLE_NAME:
        return PutRecordWord(body, header + 4, id); // after the flags word
    default:
        return PutRecordWord(body, header, id);
    }
}

// Re-numbers the paragraph definitions of the copies that the receiving
// tree already uses. IDs above the tree's highest are kept (the tree's
// highest rises to cover them first, so that no new ID meets one of them);
// IDs at or below it take new IDs of the tree, in the order they are first
// met. IDs the copies use without defining them (a reference copied alone
// names a definition of the receiving tree) stay as they are.
KVSTATUS FitPABIDs(KVRTContainerBody *container, const std::vector<KVRTObjectBody *> &copies) {
    std::vector<KVRTObjectBody *> records;
    for (KVRTObjectBody *copy : copies)
        CollectParagraphRecords(copy, &records);
    const uint16_t highest = container->GetHighestPABID();
    std::vector<uint16_t> defined;
    uint16_t above = 0;
    for (KVRTObjectBody *record : records) {
        uint16_t id = 0, source = 0;
        KVRTGetPABIDs(record, &id, &source);
        if (KVRTGetParagraphKind(record) != KVRTTYPE_PAB_DEFINITION)
            continue;
        if (id > highest)
            above = std::max(above, id);
        else if (std::find(defined.begin(), defined.end(), id) == defined.end())
            defined.push_back(id);
    }
    if (above != 0)
        container->SetRTContainerPABID(above);
    std::vector<std::pair<uint16_t, uint16_t>> map;
    for (uint16_t id : defined)
        map.emplace_back(id, container->GetNewPABID());
    auto mapped = [&map](uint16_t id) {
        for (const auto &entry : map)
            if (entry.first == id)
                return entry.second;
        return id;
    };
    for (KVRTObjectBody *record : records) {
        uint16_t id = 0, source = 0;
        KVRTGetPABIDs(record, &id, &source);
        const uint16_t newID = mapped(id), newSource = mapped(source);
        if (newID == id && newSource == source)
            continue;
        KVSTATUS status = RenumberRecord(record, newID, newSource);
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

// The note a rich text belongs to; null for a free-standing one.
KVNoteBody *NoteOf(const KVRichText &richText) {
    return richText.GetRichTextBody() != nullptr ? richText.GetRichTextBody()->GetNoteBody() : nullptr;
}
} // namespace

KVSTATUS KVRTSourceItem(const KVRTObjectBody *object, KVRichText *item) {
    *item = KVRichText();
    KVSTATUS status = object->GetRichTextItem(item);
    return status == KVWARN_NOT_FOUND ? KVNOERROR : status;
}

KVSTATUS KVRTFitObjects(KVRTContainerBody *container, const std::vector<KVRTObjectBody *> &objects,
                        const KVRichText &source) {
    try {
        KVSTATUS status = FitPABIDs(container, objects);
        if (status != KVNOERROR)
            return KVReturnError(status);
        KVRichText target;
        status = container->GetRichTextItem(&target);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return status;
        // Within one note the faces, links and embedded objects are its own.
        if (NoteOf(source) != nullptr && NoteOf(source) == NoteOf(target))
            return KVNOERROR;
        KVLinksAppendScope links; // the objects' link entries are written together
        for (KVRTObjectBody *object : objects) {
            status = object->ResetFonts(target);
            if (status == KVNOERROR)
                status = object->ConvertLinks(source, target);
            // A free-standing copy brings what it embeds from the note it
            // was copied from (the objects find it themselves).
            if (status == KVNOERROR && (NoteOf(source) != nullptr || NoteOf(target) != nullptr))
                status = object->CopyEmbeddedObjects(NoteOf(source), target);
            if (status != KVNOERROR)
                return KVReturnError(status);
        }
        if ((status = links.Finish()) != KVNOERROR)
            return KVReturnError(status);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

KVSTATUS KVRTFittedCopies(KVRTContainerBody *container, const std::vector<KVRTObject> &objects,
                          const KVRichText &source, std::vector<KVRTObject> *copies) {
    std::vector<KVRTObjectBody *> made;
    try {
        // Each copy is held by a handle from the start: the fitting may take
        // and drop handles on it, which must not free it.
        for (const KVRTObject &object : objects) {
            copies->emplace_back(object.GetRTObjectBody()->Clone());
            made.push_back(copies->back().GetRTObjectBody());
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVRTFitObjects(container, made, source);
}

KVSTATUS KVRTFitToCell(KVRTContainerBody *cell, const std::vector<KVRTObjectBody *> &objects) {
    try {
        // A reference that names no definition of its own material goes on
        // in the cell's first paragraph style.
        KVRTObject first;
        KVSTATUS status = cell->FindFirst(KVRTTYPE_PAB_REFERENCE, first);
        if (status == KVWARN_NOT_FOUND)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        if (status != KVNOERROR)
            return KVReturnError(status);
        uint16_t fallback = 0, fallbackSource = 0;
        KVRTGetPABIDs(first.GetRTObjectBody(), &fallback, &fallbackSource);
        // A definition and the references using it may come in as separate
        // objects (the children of an inserted rich text): one walk over
        // them all.
        std::vector<KVRTObjectBody *> records;
        for (KVRTObjectBody *object : objects)
            CollectParagraphRecords(object, &records);
        std::vector<uint16_t> defined;
        std::vector<KVRTObject> definitions, hides;
        for (KVRTObjectBody *record : records) {
            uint16_t id = 0, source = 0;
            KVRTGetPABIDs(record, &id, &source);
            switch (KVRTGetParagraphKind(record)) {
            case KVRTTYPE_PAB_DEFINITION:
                defined.push_back(id);
                definitions.emplace_back(record);
                break;
            case KVRTTYPE_PAB_HIDE:
                hides.emplace_back(record);
                break;
            case KVRTTYPE_PAB_REFERENCE:
            case KVRTTYPE_PAB_FORMULA_REFERENCE:
                if (std::find(defined.begin(), defined.end(), id) == defined.end())
                    KVRTThrowIfFailed(RenumberRecord(record, fallback, source == id ? fallback : source));
                break;
            default:
                break;
            }
        }
        // Cells hide no paragraph by formula.
        for (KVRTObject &hide : hides)
            if (hide.GetRTObjectBody()->GetParentBody() != nullptr)
                KVRTThrowIfFailed(hide.GetRTObjectBody()->DeleteThis());
        // Every definition takes the cell's margins and alignment, keeping
        // its own ID.
        for (KVRTObject &held : definitions) {
            auto *definition = dynamic_cast<KVPABDefinitionBody *>(held.GetRTObjectBody());
            if (definition == nullptr)
                continue;
            definition->SetHideIfFormulaFlag(0);
            KVPABDefinition copy(static_cast<KVPABDefinitionBody *>(definition->Clone()));
            KVParagraphStyle style(new KVParagraphStyleBody(&copy, nullptr));
            KVRTThrowIfFailed(cell->AdjustParagraphStyle(style, &style));
            KVRTThrowIfFailed(
                definition->CopyPABDef(*style.GetParagraphStyleBody()->GetPABDefinitionBody(), 1));
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

KVSTATUS KVRTContainerBody::Append(const KVString &text, int paragraphs) {
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    try {
        // Inside another container the text goes at this one's end cursor,
        // which must take a text run; a container without elements takes
        // it anyway.
        if (GetParentBody() != nullptr) {
            KVRTCursor end;
            KVSTATUS status = GetEndCursor(&end);
            if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
                return status;
            if (status == KVNOERROR && !end.IsInsertablePosition(KVRTTYPE_STYLIZED_TEXT))
                return KVReturnError(KVERR_NOT_INSERTABLE_TYPE);
        }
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

KVSTATUS KVRTInsertRichText(KVRTContainerBody *container, const KVRichText &richText, KVRTCursor *cursor) {
    KVRichTextBody *body = richText.GetRichTextBody();
    if (body == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!body->IsInitialized()) {
        KVSTATUS status = body->Initialize();
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    return container->InsertObject(body->GetRTContainer(), 0, 1, 1, cursor, nullptr);
}

KVSTATUS KVRTContainerBody::Append(const KVRichText &richText) {
    return KVRTInsertRichText(this, richText, nullptr);
}

KVSTATUS KVRTContainerBody::Append(const KVRTObject &object, KVRTObject *result) {
    return InsertObject(object, 1, 1, 1, nullptr, result);
}

KVSTATUS KVRTContainerBody::AppendSelection(KVRTSelection *selection) {
    if (selection == nullptr || selection->CommonAncestor.GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTObjectBody *ancestor = selection->CommonAncestor.GetRTObjectBody();
    KVRichText item;
    KVSTATUS found = ancestor->GetRichTextItem(&item);
    // The top container of an item is not copied; nor is a table cell: a
    // cell standing alone, outside any table, is no rich text a save could
    // keep, so a range inside a cell comes as what it covers.
    if ((ancestor->GetParentBody() == nullptr && found == KVNOERROR) || ancestor->IsType(KVRTTYPE_TABLECELL))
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

// --- Tables, sections and horizontal rules ---------------------------------------------------------

KVSTATUS KVRTContainerBody::CreateTable(uint32_t rows, uint32_t columns, KVRTCursor *cursor,
                                        KVTable *result) {
    KVTable table(rows, columns);
    KVRTObject inserted;
    KVSTATUS status = InsertObject(table, 1, 0, 1, cursor, &inserted);
    if (status == KVNOERROR && result != nullptr)
        *result = inserted;
    return status;
}

KVSTATUS KVRTContainerBody::CreateHorizontalRule(double widthPercent, double height, KVRTCursor *cursor,
                                                 KVHorizontalRule *result) {
    KVHorizontalRule rule(widthPercent, height);
    KVRTObject inserted;
    KVSTATUS status = InsertObject(rule, 1, 0, 1, cursor, &inserted);
    if (status == KVNOERROR && result != nullptr)
        *result = inserted;
    return status;
}

namespace {
// The object of the wrapping container that holds object (or is it).
KVRTObjectBody *ChildOf(const KVRTObjectBody *container, KVRTObjectBody *object) {
    while (object != nullptr && object->GetParentBody() != container)
        object = object->GetParentBody();
    return object;
}
} // namespace

KVSTATUS KVRTContainerBody::CreateSectionContainer(KVSection *section, KVRTCursor *start, KVRTCursor *end) {
    if (section == nullptr || start == nullptr || end == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSectionBody *body = static_cast<KVSectionBody *>(section->GetRTObjectBody());
    if (body == nullptr) {
        // A range that is no selection is named first; the check does not
        // cut the runs, so nothing changes either way.
        KVRTSelection unsplit;
        KVSTATUS status = KVRTSelectionStatus([&] { return IsSelectionValid(*start, *end, 0, &unsplit); });
        return KVReturnError(status != KVNOERROR ? status : KVERR_OBJECT_NOT_INITIALIZED);
    }
    if (body->GetParentBody() != nullptr)
        return KVReturnError(KVERR_RTOBJECT_ALREADY_IN_CONTAINER);
    try {
        KVRTSelection selection;
        if (!IsSelectionValid(*start, *end, 1, &selection))
            return KVReturnError(KVERR_INVALID_SELECTION);
        // The wrapping container: the common ancestor when it is a
        // container, else the container that holds it (a range of one text
        // run, or of one element: an element's body holds its records as
        // children, but nothing of the flow goes into it).
        KVRTObjectBody *wrapping = selection.CommonAncestor.GetRTObjectBody();
        if (wrapping != nullptr && (!wrapping->IsType(KVRTTYPE_CONTAINER) || KVRTIsTextRun(wrapping)))
            wrapping = wrapping->GetParentBody();
        KVAssert(wrapping != nullptr, "!sectionsContainer.IsNull()", "sources/kvrtcb1", __LINE__);
        // No section stands in a hotspot. The selection descends into a
        // hotspot that its range takes in whole (both cursors outside it):
        // the section then goes around the hotspot. A range inside one is
        // refused.
        while (wrapping->IsType(KVRTTYPE_HOTSPOT)) {
            const auto *hotspot = static_cast<const KVRTBaseContainerBody *>(wrapping);
            if (start->GetRTCursorBody()->IsValid(hotspot) || end->GetRTCursorBody()->IsValid(hotspot))
                return KVReturnError(KVERR_INVALID_HOT_REGION);
            wrapping = wrapping->GetParentBody();
            KVAssert(wrapping != nullptr, "!sectionsContainer.IsNull()", "sources/kvrtcb1", __LINE__);
        }
        // A range that starts a paragraph takes its break and its
        // paragraph records with it.
        KVRTObjectBody *first = selection.First.GetRTObjectBody();
        if (selection.First.HasOffset() &&
            (selection.First.GetRawOffset() == 1 || KVRTGetRunCharacterCount(first) == 0)) {
            KVRTObject at(first), previous;
            for (;;) {
                previous = KVRTObject();
                at.GetRTObjectBody()->GetPreviousSibling(&previous);
                if (previous.IsNull() || KVRTGetParagraphKind(previous.GetRTObjectBody()) == 0 ||
                    previous.IsType(KVRTTYPE_NEWPARAGRAPH))
                    break;
                at = previous;
            }
            if (!previous.IsNull() && previous.IsType(KVRTTYPE_NEWPARAGRAPH))
                first = previous.GetRTObjectBody();
        }
        KVRTObjectBody *top = ChildOf(wrapping, first);
        if (top == nullptr)
            return KVReturnError(KVERR_UNEXPECTED_RICHTEXT_TYPE);
        // A section given with content of its own keeps its opening; the
        // access field of a controlled section, and the run after it, come
        // before the paragraph.
        const uint32_t lead = body->GetAccessFieldBody() != nullptr ? 2 : 0;
        if (top->GetType() != KVRTTYPE_NEWPARAGRAPH && body->GetChildCount() <= lead) {
            KVNewParagraph paragraph;
            KVRTThrowIfFailed(paragraph.SetDefaults());
            KVPABReference reference(static_cast<uint16_t>(1));
            KVRTThrowIfFailed(body->AppendChild(paragraph.GetRTObjectBody()));
            KVRTThrowIfFailed(body->AppendChild(reference.GetRTObjectBody()));
        }
        KVRTObject placed(top);
        KVRTObject holder(body);
        KVRTThrowIfFailed(placed.GetRTObjectBody()->InsertPreviousSibling(&holder));
        // The range's last object, whole: the objects up to the one that
        // holds it move into the section.
        const KVRTObject last(selection.Last.IsNull() ? nullptr : selection.Last.GetRTObjectBody());
        KVRTObjectBody *current = top;
        while (current != nullptr && !(last.GetBody() != nullptr && last.IsLeftOf(KVRTObject(current)))) {
            KVRTObject hold(current), next;
            current->GetNextSibling(&next);
            KVRTThrowIfFailed(static_cast<KVRTBaseContainerBody *>(wrapping)->RemoveChild(current));
            KVRTThrowIfFailed(body->AppendChild(current));
            current = next.GetRTObjectBody();
        }
        KVSTATUS status = body->InsertSiblingRecords(1, 1, nullptr);
        if (status != KVNOERROR)
            return status;
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVRTContainerBody::CreateStringSection(const KVString &title, KVRTCursor *start, KVRTCursor *end,
                                                KVSection *result, int accessControlled) {
    KVSection section(new KVSectionBody(title, accessControlled));
    KVSTATUS status = KVNOERROR;
    KVFormFieldBody *field = section.GetSectionBody()->GetAccessFieldBody();
    if (accessControlled && field != nullptr) {
        // The access field goes on the list of the form or subform that
        // holds the rich text; any other design element cannot hold one.
        // What the list answers does not stop the section (a name it has
        // already is listed).
        KVNoteBody *note = nullptr;
        if ((status = KVRTAccessFieldNote(this, &note)) != KVNOERROR)
            return status;
        if (note != nullptr) {
            const int previous = KVGetThrowAllErrors();
            KVSetThrowAllErrors(0);
            KVAddFieldsToForm(this, field);
            KVSetThrowAllErrors(previous);
        }
    }
    status = CreateSectionContainer(&section, start, end);
    if (status == KVNOERROR && result != nullptr)
        *result = section;
    return status;
}

KVSTATUS KVRTContainerBody::CreateFormulaSection(const KVFormula &title, KVRTCursor *start, KVRTCursor *end,
                                                 KVSection *result) {
    KVSection section(new KVSectionBody(title));
    KVSTATUS status = CreateSectionContainer(&section, start, end);
    if (status == KVNOERROR && result != nullptr)
        *result = section;
    return status;
}
