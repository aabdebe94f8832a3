// Container handle: building through a free-standing body, stream
// operators and object search.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kvapi/design/fields/kvformf.h"
#include "kvapi/design/forms/kvformup.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvhrule.h"
#include "kvapi/richtext/objects/kvrthots.h"
#include "kvapi/richtext/objects/kvrtsbfm.h"
#include "kvapi/richtext/tables/kvrttabl.h"
#include "kvapi/richtext/tables/kvsectio.h"
#include "kvapi/views/vdesign.h"

namespace {
// A null handle gets a new free-standing container body first.
KVRTContainerBody *BodyFor(KVRTContainer *handle) {
    if (handle->GetRTObjectBody() == nullptr)
        *handle = KVRTContainer(new KVRTContainerBody(0));
    return handle->GetRTContainerBody();
}
} // namespace

KVRTContainerBody *KVRTContainer::GetRTContainerBody() const {
    return dynamic_cast<KVRTContainerBody *>(GetRTObjectBody());
}

KVSTATUS KVRTContainer::Append(const KVString &text, int paragraphs) {
    KVRTContainerBody *body = BodyFor(this);
    if (body == nullptr)
        return KVReturnError(KVERR_INVALID_CONVERSION);
    return body->Append(text, paragraphs);
}

KVSTATUS KVRTContainer::Append(const KVRichText &richText) {
    KVRTContainerBody *body = BodyFor(this);
    if (body == nullptr)
        return KVReturnError(KVERR_INVALID_CONVERSION);
    return body->Append(richText);
}

KVSTATUS KVRTContainer::Append(const KVRTObject &object, KVRTObject *inserted) {
    KVRTContainerBody *body = BodyFor(this);
    if (body == nullptr)
        return KVReturnError(KVERR_INVALID_CONVERSION);
    return body->Append(object, inserted);
}

KVSTATUS KVRTContainer::Append(const KVRTObject &object, int siblings, KVRTObject *inserted) {
    KVAssert(!HasOffset(), "!HasOffset()", "sources/kvrtcont", __LINE__);
    KVRTContainerBody *body = BodyFor(this);
    if (body == nullptr)
        return KVReturnError(KVERR_INVALID_CONVERSION);
    return body->InsertObject(object, 1, 1, siblings, nullptr, inserted);
}

KVSTATUS KVRTContainer::SetValue(const KVString &text, int paragraphs) {
    KVRTContainerBody *body = GetRTContainerBody();
    if (body != nullptr)
        return body->SetValue(text, paragraphs);
    // A handle of a kind whose Append makes no body (a table's refuses the
    // text) is still empty.
    const KVSTATUS status = Append(text, paragraphs);
    return GetRTContainerBody() == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : status;
}

KVSTATUS KVRTContainerBody::SetValue(const KVString &text, int paragraphs) {
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    // A container holding only paragraph records has no element to take
    // the text's place: KVWARN_NOT_FOUND, and its records stay.
    KVRTCursor start;
    if (HasChildren() && GetCursor(&start) == KVWARN_NOT_FOUND)
        return KVWARN_NOT_FOUND;
    // The contents go, the highest PAB ID stays: IDs are never reused. The
    // kinds whose Append refuses text refuse here first (their own SetValue).
    RemoveAllChildren();
    SetDirty(1);
    return Append(text, paragraphs);
}

KVRTContainer &KVRTContainer::operator<<(const KVString &text) {
    KVRTThrowIfFailed(Append(text, 0));
    return *this;
}

KVRTContainer &KVRTContainer::operator<<(const KVRichText &richText) {
    KVRTThrowIfFailed(Append(richText));
    return *this;
}

KVRTContainer &KVRTContainer::operator<<(const KVRTObject &object) {
    KVRTThrowIfFailed(Append(object, nullptr));
    return *this;
}

namespace {
// A handle without a body first appends an empty text (through the
// handle's own Append); a failure of that answers not initialized.
KVRTContainerBody *BodyForCursor(const KVRTContainer *handle) {
    KVAssert(!handle->HasOffset(), "!HasOffset()", "sources/kvrtcont", __LINE__);
    if (handle->GetRTObjectBody() == nullptr) {
        KVSTATUS status;
        try {
            status = const_cast<KVRTContainer *>(handle)->Append(KVString(""), 0);
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        if (status != KVNOERROR)
            return nullptr;
    }
    return handle->GetRTContainerBody();
}
} // namespace

KVSTATUS KVRTContainer::GetCursor(KVRTCursor *cursor) const {
    KVRTContainerBody *body = BodyForCursor(this);
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : body->GetCursor(cursor);
}

KVSTATUS KVRTContainer::GetEndCursor(KVRTCursor *cursor) const {
    KVRTContainerBody *body = BodyForCursor(this);
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : body->GetEndCursor(cursor);
}

KVSTATUS KVRTContainer::Insert(const KVString &text, KVRTCursor *cursor, int paragraphs) {
    KVAssert(!HasOffset(), "!HasOffset()", "sources/kvrtcont", __LINE__);
    if (cursor == nullptr)
        return Append(text, paragraphs);
    if (GetRTContainerBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRTContainerBody()->Insert(text, cursor, paragraphs);
}

KVSTATUS KVRTContainer::Insert(const KVRichText &richText, KVRTCursor *cursor) {
    KVAssert(!HasOffset(), "!HasOffset()", "sources/kvrtcont", __LINE__);
    if (cursor == nullptr)
        return Append(richText);
    if (GetRTContainerBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRTContainerBody()->Insert(richText, cursor);
}

KVSTATUS KVRTContainer::Insert(const KVRTObject &object, KVRTCursor *cursor, KVRTObject *inserted) {
    KVAssert(!HasOffset(), "!HasOffset()", "sources/kvrtcont", __LINE__);
    if (cursor == nullptr)
        return Append(object, inserted);
    if (GetRTContainerBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRTContainerBody()->Insert(object, cursor, inserted);
}

KVSTATUS KVRTContainer::StartNewParagraph(KVRTCursor *cursor) {
    KVAssert(!HasOffset(), "!HasOffset()", "sources/kvrtcont", __LINE__);
    if (GetRTContainerBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRTContainerBody()->StartNewParagraph(cursor);
}

namespace {
// A handle bound to a text run searches as the run does: the run itself
// for its own types, its first or last character for characters and
// elements. Other containers search their trees.
KVSTATUS FindAtEnd(const KVRTContainer &handle, KVRTTYPE type, KVRTObject *result, bool first) {
    if (result == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTBaseContainerBody *body = handle.GetRTBaseContainerBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (auto *run = dynamic_cast<KVStylizedTextBody *>(body)) {
        KVRTChar found;
        KVSTATUS status = first ? run->FindFirst(type, &found) : run->FindLast(type, &found);
        if (status == KVNOERROR) {
            *result = KVRTObject(found.GetRTObjectBody());
            if (found.HasOffset())
                result->SetOffset(found.GetRawOffset());
        }
        return status;
    }
    return first ? body->FindFirst(type, *result) : body->FindLast(type, *result);
}
} // namespace

KVSTATUS KVRTContainer::FindFirst(KVRTTYPE type, KVRTObject *result) const {
    return FindAtEnd(*this, type, result, true);
}

KVSTATUS KVRTContainer::FindLast(KVRTTYPE type, KVRTObject *result) const {
    return FindAtEnd(*this, type, result, false);
}

// --- Cursors ----------------------------------------------------------------------------------

namespace {
// A cursor before (after) the element found at an edge of a container: a
// text run by its first (last) character, character 1 when it is empty.
void PlaceAt(const KVRTObject &found, int after, KVRTCursor *cursor) {
    auto *run = dynamic_cast<KVStylizedTextBody *>(found.GetRTObjectBody());
    if (run != nullptr) {
        const uint32_t count = run->GetCharacterCount();
        *cursor = KVRTCursor(run, after && count != 0 ? count : 1, after);
    } else {
        *cursor = KVRTCursor(KVRTElement(found), after);
    }
}

KVSTATUS EdgeCursor(const KVRTContainerBody *self, int end, KVRTCursor *cursor) {
    if (cursor == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!self->IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    KVRTObject found;
    KVSTATUS status =
        end ? self->FindLast(KVRTTYPE_ELEMENT, found) : self->FindFirst(KVRTTYPE_ELEMENT, found);
    if (status == KVWARN_NOT_FOUND) {
        *cursor = static_cast<KVRTCursorBody *>(nullptr);
        return KVWARN_NOT_FOUND;
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    try {
        PlaceAt(found, end, cursor);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}
} // namespace

KVSTATUS KVRTContainerBody::GetCursor(KVRTCursor *cursor) const {
    return EdgeCursor(this, 0, cursor);
}

KVSTATUS KVRTContainerBody::GetEndCursor(KVRTCursor *cursor) const {
    return EdgeCursor(this, 1, cursor);
}

// --- Plain text -------------------------------------------------------------------------------

namespace {
// The text one child gives, whole or between the two cursors. A text run
// the reader kept raw gives its text when it lies in the range.
KVSTATUS PieceOf(const KVRTObjectBody *child, const KVRTCursor *start, const KVRTCursor *end,
                 const KVRTObject &first, const KVRTObject &last, KVString *piece) {
    if (KVRTIsTextRun(child) && dynamic_cast<const KVStylizedTextBody *>(child) == nullptr) {
        *piece = "";
        if (start != nullptr &&
            (child->IsLeftOf(first) || last.IsLeftOf(KVRTObject(const_cast<KVRTObjectBody *>(child)))))
            return KVNOERROR;
        const std::string text = KVRTGetRunString(child);
        *piece = KVString(reinterpret_cast<const int *>(text.data()), static_cast<uint32_t>(text.size()));
        return KVNOERROR;
    }
    return start == nullptr ? child->GetText(piece) : child->GetText(*start, *end, piece);
}

// A cursor after the last text run or element before the object in
// document order (elements are not entered); FALSE when there is none.
bool AfterTextBefore(const KVRTObjectBody *object, KVRTCursor *cursor) {
    const KVRTObjectBody *root = object->GetRoot();
    if (!root->IsBaseContainer())
        return false;
    const auto *top = static_cast<const KVRTBaseContainerBody *>(root);
    KVRTObject step(const_cast<KVRTObjectBody *>(object)), before;
    for (; KVRTStepBackward(top, step, before) == KVNOERROR; step = before) {
        const KVRTObjectBody *body = before.GetRTObjectBody();
        const KVRTObjectBody *parent = body->GetParentBody();
        if ((KVRTIsTextRun(body) || body->IsType(KVRTTYPE_ELEMENT)) &&
            (parent == nullptr || !parent->IsType(KVRTTYPE_ELEMENT))) {
            PlaceAt(KVRTObject(before.GetRTObjectBody()), 1, cursor);
            return true;
        }
    }
    return false;
}

// Records where the text stopped in the item's registered cursor, so that
// the text from there on starts with the child's own: a cursor before the
// child when it is a text run or an element; before any other child (a
// new-paragraph record, a container whose text may start with one) a
// cursor after the text before it, which a cursor before the child's first
// element would pass over.
void RecordStop(const KVRTContainerBody *self, const KVRTObjectBody *child) {
    KVRTCursor stop;
    if (KVRTIsTextRun(child) || child->IsType(KVRTTYPE_ELEMENT) || !AfterTextBefore(child, &stop)) {
        KVRTRecordTextStop(self, child);
        return;
    }
    KVRichText item;
    if (self->GetRichTextItem(&item) == KVNOERROR && item.GetRichTextBody() != nullptr)
        item.GetRichTextBody()->SetTextCursor(stop); // a free container has no place to record it
}

// Gathers the children from index on (all of them for the whole form, up
// to the one the range ends in for the range form) into text.
KVSTATUS Gather(const KVRTContainerBody *self, uint32_t from, const KVRTCursor *start, const KVRTCursor *end,
                const KVRTObject &first, const KVRTObject &last, KVString *text) {
    std::string gathered;
    KVSTATUS result = KVNOERROR;
    for (uint32_t i = from; i < self->GetChildCount(); ++i) {
        const KVRTObjectBody *child = self->GetChild(i);
        if (start != nullptr && i > from && !last.IsNull() &&
            last.IsLeftOf(KVRTObject(const_cast<KVRTObjectBody *>(child))))
            break;
        KVString piece;
        KVSTATUS status = PieceOf(child, start, end, first, last, &piece);
        if (status == KVWARN_TOO_MUCH_TEXT) {
            // The child stopped inside itself and recorded where; the caller
            // goes on from the stop, so the child's text so far must be in
            // the answer: after the text gathered here when both fit, else
            // the stop moves back to the child, whose text the next call
            // then takes from its start.
            if (gathered.size() + piece.GetByteCount() <= KVRT_MAX_TEXT)
                gathered.append(piece.GetBuf(), piece.GetByteCount());
            else
                RecordStop(self, child);
            result = status;
            break;
        }
        if (status != KVNOERROR)
            return KVReturnError(status);
        const uint32_t bytes = piece.GetByteCount();
        if (bytes == 0)
            continue;
        if (gathered.size() + bytes > KVRT_MAX_TEXT) {
            RecordStop(self, child);
            result = KVWARN_TOO_MUCH_TEXT;
            break;
        }
        gathered.append(piece.GetBuf(), bytes);
    }
    *text = KVString(reinterpret_cast<const int *>(gathered.data()), static_cast<uint32_t>(gathered.size()));
    return result;
}
} // namespace

void KVRTRecordTextStop(const KVRTBaseContainerBody *container, const KVRTObjectBody *object) {
    KVRichText item;
    if (container->GetRichTextItem(&item) != KVNOERROR || item.GetRichTextBody() == nullptr)
        return; // a free container has no place to record it
    KVRTCursor stop;
    if (container->GetCursor(&stop) != KVNOERROR && stop.IsNull())
        return;
    if (stop.GotoObject(KVRTObject(const_cast<KVRTObjectBody *>(object))) == KVNOERROR)
        item.GetRichTextBody()->SetTextCursor(stop);
}

KVSTATUS KVRTContainerBody::GetText(KVString *text) const {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (text == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    try {
        return Gather(this, 0, nullptr, nullptr, KVRTObject(), KVRTObject(), text);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

KVSTATUS KVRTContainerBody::GetText(const KVRTCursor &start, const KVRTCursor &end, KVString *text) const {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (text == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *text = "";
    try {
        if (start == end)
            return KVNOERROR;
        KVRTObject first, last;
        KVSTATUS status = RangeObjects(start, end, &first, &last);
        if (status != KVNOERROR)
            return KVReturnError(status);
        const KVRTObject self(const_cast<KVRTContainerBody *>(this));
        if (last.IsLeftOf(first))
            return KVReturnError(KVERR_INVALID_PARAMETER);
        if (last.IsLeftOf(self) || GetEndIndexValue() < first.GetRTObjectBody()->GetIndexValue())
            return KVNOERROR; // the range lies beside this container
        // The first child: the one holding the start position (the first
        // one when the range starts right before this container, the object
        // after the start cursor being this container itself).
        uint32_t from = 0;
        if (!first.IsLeftOf(self) && !start.IsAtStart() && first.GetRTObjectBody() != this) {
            const KVRTObjectBody *at = first.GetRTObjectBody();
            while (at != nullptr && at->GetParentBody() != this)
                at = at->GetParentBody();
            if (at == nullptr)
                return KVReturnError(KVERR_INVALID_PARAMETER);
            from = static_cast<uint32_t>(FindChild(at));
        }
        return Gather(this, from, &start, &end, first, last, text);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

// --- Insertion at a cursor --------------------------------------------------------------------

namespace {
KVStylizedTextBody *RunOf(KVRTObjectBody *body) {
    return body != nullptr && body->IsType(KVRTTYPE_STYLIZEDTEXT) ? dynamic_cast<KVStylizedTextBody *>(body)
                                                                  : nullptr;
}

// Where new objects go for a cursor inside self: a container and the index
// before which they are put. A run the cursor stands inside is cut there.
KVSTATUS InsertionPoint(const KVRTContainerBody *self, const KVRTCursor &cursor,
                        KVRTBaseContainerBody **parent, uint32_t *index) {
    if (!cursor.IsValid(self))
        return KVReturnError(KVERR_INVALID_CURSOR);
    KVRTChar element;
    KVSTATUS status = cursor.GetRTElement(&element);
    if (status != KVNOERROR)
        return status;
    KVRTObjectBody *at = element.GetRTObjectBody();
    *parent = at->GetParentBody();
    if (*parent == nullptr || !self->Contains(KVRTObject(*parent)))
        return KVReturnError(KVERR_INVALID_CURSOR);
    *index = static_cast<uint32_t>((*parent)->FindChild(at));
    KVStylizedTextBody *run = RunOf(at);
    if (run != nullptr && element.HasOffset()) {
        const uint32_t before = cursor.GetOffset(); // the character new text goes before
        const uint32_t count = run->GetCharacterCount();
        if (before > count) {
            ++*index;
        } else if (before > 1) {
            status = run->SplitText(before);
            if (status != KVNOERROR)
                return status;
            ++*index;
        }
        return KVNOERROR;
    }
    if (element.IsAfterElement())
        ++*index;
    return KVNOERROR;
}

// The paragraph reference in force before the object at index of parent,
// searched back through the whole tree; null when there is none.
const KVRTObjectBody *ReferenceBefore(const KVRTBaseContainerBody *parent, uint32_t index) {
    const KVRTObjectBody *root = parent->GetRoot();
    KVRTObject at(index > 0 ? parent->GetChild(index - 1) : const_cast<KVRTBaseContainerBody *>(parent));
    const KVRTBaseContainerBody *top = static_cast<const KVRTBaseContainerBody *>(root);
    while (!at.IsNull()) {
        KVRTTYPE kind = KVRTGetParagraphKind(at.GetRTObjectBody());
        if (kind == KVRTTYPE_PAB_REFERENCE || kind == KVRTTYPE_PAB_FORMULA_REFERENCE)
            return at.GetRTObjectBody();
        KVRTObject previous;
        if (!root->IsBaseContainer() || KVRTStepBackward(top, at, previous) != KVNOERROR)
            break;
        at = previous;
    }
    return nullptr;
}

void InsertNew(KVRTBaseContainerBody *parent, uint32_t *index, KVRTObjectBody *record) {
    std::unique_ptr<KVRTObjectBody> hold(record);
    KVRTThrowIfFailed(parent->InsertChild(*index, record));
    hold.release();
    ++*index;
}

// A new run holding the text in the font.
KVStylizedTextBody *NewRun(const KVString &text, const KVFontStyle &font) {
    std::unique_ptr<KVStylizedTextBody> run(new KVStylizedTextBody(text));
    KVRTThrowIfFailed(run->SetFontStyle(font));
    return run.release();
}
} // namespace

KVSTATUS KVRTContainerBody::Insert(const KVString &text, KVRTCursor *cursor, int paragraphs) {
    return InsertText(text, cursor, paragraphs, 0);
}

KVSTATUS KVRTContainerBody::StartNewParagraph(KVRTCursor *cursor) {
    if (cursor == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Without a reference in force the break refers to the first
    // definition.
    return InsertText(KVString("\n"), cursor, 1, 1);
}

KVSTATUS KVRTContainerBody::InsertText(const KVString &text, KVRTCursor *cursor, int paragraphs,
                                       uint16_t defaultPABID) {
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    KVRTCursor local;
    if (cursor == nullptr) {
        KVSTATUS status = GetEndCursor(&local);
        if (status != KVNOERROR)
            return status;
        cursor = &local;
    }
    if (!cursor->IsValid(this))
        return KVReturnError(KVERR_INVALID_CURSOR);
    const char *bytes = text.GetBuf();
    const uint32_t length = text.GetByteCount();
    if (paragraphs && std::memchr(bytes, '\n', length) == nullptr)
        paragraphs = 0;
    try {
        KVRTChar element;
        KVSTATUS status = cursor->GetRTElement(&element);
        if (status != KVNOERROR)
            return status;
        KVStylizedTextBody *run = RunOf(element.GetRTObjectBody());
        // Text that the run cannot take goes in as the container appends it:
        // the run is cut at the cursor and the text fills runs of at most
        // KVRT_MAX_RUN_TEXT bytes.
        if (!paragraphs && run != nullptr && element.HasOffset() &&
            uint64_t(run->GetByteCount()) + length <= KVRT_MAX_RUN_TEXT) {
            status = run->Insert(text, cursor, 0);
            return status == KVWARN_TEXT_TOO_BIG_FOR_FOLIO ? status : KVReturnError(status);
        }
        KVRTBaseContainerBody *parent = nullptr;
        uint32_t index = 0;
        status = InsertionPoint(this, *cursor, &parent, &index);
        if (status != KVNOERROR)
            return status;
        KVStylizedTextBody *previous = index > 0 ? RunOf(parent->GetChild(index - 1)) : nullptr;
        KVStylizedTextBody *next = index < parent->GetChildCount() ? RunOf(parent->GetChild(index)) : nullptr;
        KVFontStyle font;
        KVRTThrowIfFailed(font.SetDefaults());
        if (next != nullptr || previous != nullptr)
            KVRTThrowIfFailed((next != nullptr ? next : previous)->GetFontStyle(&font));
        const KVRTObjectBody *reference = ReferenceBefore(parent, index);
        // Without a reference in force every break of the call refers to
        // one new ID (StartNewParagraph's default), drawn whether or not the
        // text holds a break.
        const uint16_t freshID = reference != nullptr ? 0 : defaultPABID != 0 ? defaultPABID : GetNewPABID();
        // The run the text ends in and the characters up to that end.
        KVStylizedTextBody *last = nullptr;
        uint32_t lastEnd = 0;
        uint32_t begin = 0;
        KVSTATUS warning = KVNOERROR;
        do {
            uint32_t stop = length;
            if (paragraphs) {
                const void *lf = std::memchr(bytes + begin, '\n', length - begin);
                stop = lf != nullptr ? static_cast<uint32_t>(static_cast<const char *>(lf) - bytes) : length;
            }
            const char *p = bytes + begin;
            uint32_t n = stop - begin;
            bool placed = false;
            status = KVNOERROR;
            if (previous != nullptr) {
                // The run before grows while it has room.
                const uint32_t held = previous->GetByteCount();
                const uint32_t take =
                    held < KVRT_MAX_RUN_TEXT ? KVRTCharacterBoundary(p, n, KVRT_MAX_RUN_TEXT - held) : 0;
                if (take > 0)
                    status = previous->InsertText(previous->GetCharacterCount(),
                                                  KVString(reinterpret_cast<const int *>(p), take));
                p += take;
                n -= take;
                last = previous;
                lastEnd = previous->GetCharacterCount();
                placed = true;
            } else if (stop == length && next != nullptr &&
                       uint64_t(next->GetByteCount()) + n <= KVRT_MAX_RUN_TEXT) {
                KVString piece(reinterpret_cast<const int *>(p), n);
                if (n > 0)
                    status = next->InsertText(0, piece);
                last = next;
                lastEnd = piece.GetCharacterCount();
                n = 0;
                placed = true;
            }
            if (status == KVWARN_TEXT_TOO_BIG_FOR_FOLIO)
                warning = status;
            else
                KVRTThrowIfFailed(status);
            // A break right after a subform needs no run before it: the
            // subform ends its paragraph itself.
            if (!placed && n == 0 && stop != length && index > 0 &&
                parent->GetChild(index - 1)->IsType(KVRTTYPE_SUBFORM))
                placed = true;
            // The rest in new runs of the font, none above the limit.
            while (n > 0 || !placed) {
                const uint32_t take = KVRTCharacterBoundary(p, n, KVRT_MAX_RUN_TEXT);
                KVStylizedTextBody *made = NewRun(KVString(reinterpret_cast<const int *>(p), take), font);
                InsertNew(parent, &index, made);
                previous = last = made;
                lastEnd = made->GetCharacterCount();
                p += take;
                n -= take;
                placed = true;
            }
            if (stop == length)
                break;
            // A paragraph break: a new paragraph and the reference in force.
            InsertNew(parent, &index, KVRTNewParagraphRecord());
            InsertNew(parent, &index,
                      reference != nullptr ? reference->Clone() : KVRTNewPABReference(freshID));
            previous = nullptr;
            if (next == nullptr) {
                // The new paragraph gets a run to receive text.
                KVStylizedTextBody *empty = NewRun(KVString(""), font);
                InsertNew(parent, &index, empty);
                previous = last = empty;
            } else {
                last = next;
            }
            lastEnd = 0;
            begin = stop + 1;
        } while (begin < length);
        SetDirty(1);
        // The cursor stands right after the inserted text: on the character
        // of the run that follows it when there is one (the first, or the
        // one after the text put in front of that run), else after the
        // last inserted character.
        const uint32_t onNext = (last == next ? lastEnd : 0) + 1;
        if (next != nullptr && (onNext <= next->GetCharacterCount() || onNext == 1))
            status = cursor->Assign(next, onNext, 0);
        else
            status = lastEnd == 0 ? cursor->Assign(last, 1, 0) : cursor->Assign(last, lastEnd, 1);
        if (status != KVNOERROR)
            return status;
        return warning;
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
}

namespace {
// TRUE when a placed object is a paragraph reference or a container holding
// one at any depth: the text after it would then take its paragraph
// formatting.
bool HoldsReference(const KVRTObjectBody *body) {
    KVRTTYPE kind = KVRTGetParagraphKind(body);
    if (kind == KVRTTYPE_PAB_REFERENCE || kind == KVRTTYPE_PAB_FORMULA_REFERENCE)
        return true;
    if (!body->IsBaseContainer())
        return false;
    const KVRTBaseContainerBody *container = static_cast<const KVRTBaseContainerBody *>(body);
    for (uint32_t i = 0; i < container->GetChildCount(); ++i)
        if (HoldsReference(container->GetChild(i)))
            return true;
    return false;
}

// The container that will hold the inserted material: the one holding the
// cursor's element (its run for a character), else this container.
KVRTBaseContainerBody *ReceivingContainer(KVRTContainerBody *self, const KVRTCursor *cursor) {
    if (cursor == nullptr)
        return self;
    KVRTChar element;
    if (cursor->GetRTElement(&element) != KVNOERROR || element.GetRTObjectBody() == nullptr)
        return nullptr;
    return element.GetRTObjectBody()->GetParentBody();
}

// The nearest container of the type around the receiving container, or it
// itself; null when there is none.
KVRTBaseContainerBody *Around(KVRTBaseContainerBody *receiving, KVRTTYPE type) {
    for (KVRTBaseContainerBody *up = receiving; up != nullptr; up = up->GetParentBody())
        if (up->IsType(type))
            return up;
    return nullptr;
}

// Gives every table of the material that lies in no other table of it the
// signatures of where it now stands (nested inside a cell).
KVSTATUS AdjustTables(KVRTObjectBody *body, int inCell) {
    if (body->IsType(KVRTTYPE_TABLE)) {
        auto *table = dynamic_cast<KVTableBody *>(body);
        return table != nullptr ? table->AdjustTableSignatures(inCell) : KVNOERROR;
    }
    if (!body->IsBaseContainer())
        return KVNOERROR;
    const auto *container = static_cast<const KVRTBaseContainerBody *>(body);
    for (uint32_t i = 0; i < container->GetChildCount(); ++i) {
        KVSTATUS status = AdjustTables(container->GetChild(i), inCell);
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

// Embedded objects show files of a note: the rich text of no note takes
// none, alone or inside a container (searched whole, also where an
// element hides its insides from searches).
KVSTATUS CheckEmbeddedTarget(const KVRTContainerBody *self, const KVRTObjectBody *body) {
    KVRTObject found;
    const bool embedded =
        body->IsType(KVRTTYPE_EMBEDDED_OBJECT) ||
        (body->IsBaseContainer() && KVRTFindAnywhere(static_cast<const KVRTBaseContainerBody *>(body),
                                                     KVRTTYPE_EMBEDDED_OBJECT, found) == KVNOERROR);
    if (!embedded)
        return KVNOERROR;
    KVRichText item;
    KVSTATUS status = self->GetRichTextItem(&item);
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return KVReturnError(status);
    if (item.IsNull() || item.GetRichTextBody()->GetNoteBody() == nullptr)
        return KVReturnError(KVERR_ATTACHMENT_MUST_HAVE_NOTE);
    return KVNOERROR;
}

// The position check: the cursor's, else the container's end cursor (none
// to check in a container without elements).
KVSTATUS CheckPosition(const KVRTContainerBody *self, const KVRTCursor *cursor, KVRTTYPE type) {
    KVRTCursor end;
    if (cursor == nullptr) {
        KVSTATUS status = self->GetEndCursor(&end);
        if (status == KVWARN_NOT_FOUND)
            return KVNOERROR;
        if (status != KVNOERROR)
            return status;
        cursor = &end;
    }
    return cursor->IsInsertablePosition(type) ? KVNOERROR : KVReturnError(KVERR_NOT_INSERTABLE_TYPE);
}

// The opening records of an empty top container before an object of the
// type: a new paragraph in a note of the form class, a reference to PAB ID
// 1 and an empty text run, each left out for an object of its own type.
void OpenParagraph(KVRTContainerBody *self, const KVRTObjectBody *object, uint32_t *index) {
    KVRichText item;
    KVNoteBody *note = nullptr;
    if (self->GetRichTextItem(&item) == KVNOERROR && item.GetRichTextBody() != nullptr)
        note = item.GetRichTextBody()->GetNoteBody();
    const KVRTTYPE kind = KVRTGetParagraphKind(object);
    if (note != nullptr && (note->GetNoteType() & 0x0004) != 0 && kind != KVRTTYPE_NEWPARAGRAPH)
        InsertNew(self, index, KVRTNewParagraphRecord());
    if (kind == KVRTTYPE_PAB_REFERENCE || kind == KVRTTYPE_PAB_FORMULA_REFERENCE)
        return;
    KVRTObjectBody *reference = KVRTNewPABReference(1);
    InsertNew(self, index, reference);
    KVRTObject record(reference);
    KVRTThrowIfFailed(self->AddParagraphsToList(&record));
    if (!KVRTIsTextRun(object))
        InsertNew(self, index, KVNewEmptyStylizedTextBody());
}

// A cursor at the end of a container (a text run after its last
// character).
KVSTATUS EndOf(KVRTObjectBody *container, KVRTCursor *cursor) {
    if (RunOf(container) != nullptr) {
        PlaceAt(KVRTObject(container), 1, cursor);
        return KVNOERROR;
    }
    auto *body = dynamic_cast<KVRTContainerBody *>(container);
    if (body == nullptr)
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    KVRTCursor end;
    KVSTATUS status = body->GetEndCursor(&end);
    return status == KVNOERROR ? cursor->Copy(end) : status;
}

// Where the cursor goes after an insertion into parent that ends before
// `after` (null at the end): the end of the receiving container when
// nothing follows; before a following new paragraph, the end of the
// container or the place before the element that now precedes it; else
// after the inserted material (the sibling records may have put it at the
// end of an empty run of their own already).
KVSTATUS PlaceCursor(KVRTContainerBody *self, KVRTBaseContainerBody *parent, KVRTObjectBody *last,
                     KVRTObjectBody *after, KVRTCursor *cursor) {
    if (after == nullptr)
        return EndOf(parent->IsType(KVRTTYPE_CONTAINER) ? parent : self, cursor);
    if (KVRTGetParagraphKind(after) == KVRTTYPE_NEWPARAGRAPH) {
        KVRTObject before;
        if (KVRTObject(after).GetPreviousSibling(&before) != KVNOERROR)
            return KVReturnError(KVERR_ILLEGAL_OPERATION);
        if (before.IsType(KVRTTYPE_CONTAINER))
            return EndOf(before.GetRTObjectBody(), cursor);
        if (before.IsType(KVRTTYPE_ELEMENT))
            PlaceAt(before, 0, cursor);
        return KVNOERROR;
    }
    KVRTObject next;
    if (KVRTObject(last).GetNextSibling(&next) == KVNOERROR && next.GetRTObjectBody() != after &&
        next.IsType(KVRTTYPE_STYLIZEDTEXT))
        return KVNOERROR; // at the end of the run the sibling records added
    return cursor->GotoObject(KVRTObject(after));
}
} // namespace

KVSTATUS KVRTContainerBody::InsertObject(const KVRTObject &object, int whole, int copy, int siblings,
                                         KVRTCursor *cursor, KVRTObject *result) {
    KVRTObjectBody *body = object.GetRTObjectBody();
    if (body == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    if (cursor != nullptr && !cursor->IsValid(this))
        return KVReturnError(KVERR_INVALID_CURSOR);
    if (body->IsClosed() || !body->IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    // Only a container gives children to insert (thrown, not returned).
    KVAssert(whole || (body->IsBaseContainer() && body->IsType(KVRTTYPE_CONTAINER)),
             "!containerToInsert.IsNull()", "sources/kvrtcont", __LINE__);
    try {
        if (!IsInsertableType(body->GetType()))
            return KVReturnError(KVERR_NOT_INSERTABLE_TYPE);
        KVSTATUS status = CheckPosition(this, cursor, body->GetType());
        if (status != KVNOERROR)
            return status;
        // A whole object is copied before the checks, which look at it where
        // it will stand: free, in no container.
        KVRTObject probe = whole && copy ? KVRTObject(body->Clone()) : object;
        // What a selection may not be (a table cell) is no object to insert.
        KVRTSelection selection;
        status = KVRTSelectionStatus([&] { return body->IsSelectionValid(probe, &selection); });
        if (status != KVNOERROR)
            return KVReturnError(status);
        KVRTBaseContainerBody *receiving = ReceivingContainer(this, cursor);
        if (receiving == nullptr)
            return KVReturnError(KVERR_INVALID_CURSOR);
        // Inside a hotspot: no other hotspot, button, table, cell or section,
        // neither the object itself nor anything it holds.
        if (Around(receiving, KVRTTYPE_HOTSPOT) != nullptr &&
            ((whole && KVRTHotspotMayNotHold(probe.GetRTObjectBody())) ||
             !IsSelectionValidHotRegion(selection)))
            return KVReturnError(KVERR_INVALID_HOT_REGION);
        if ((status = CheckEmbeddedTarget(this, body)) != KVNOERROR)
            return status;
        // The object itself must lie in no container: it is checked before
        // anything of it changes.
        if (!copy && whole && body->GetParentBody() != nullptr)
            return KVReturnError(KVERR_RTOBJECT_ALREADY_IN_CONTAINER);
        auto *cell = dynamic_cast<KVRTContainerBody *>(Around(receiving, KVRTTYPE_TABLECELL));
        // The objects that go in, taken before anything moves, so that a
        // container inserted into itself stays finite.
        std::vector<KVRTObject> parts;
        if (whole) {
            parts.emplace_back(body);
        } else {
            const auto *container = static_cast<const KVRTBaseContainerBody *>(body);
            for (uint32_t i = 0; i < container->GetChildCount(); ++i)
                parts.emplace_back(container->GetChild(i));
        }
        KVRichText source;
        if ((status = KVRTSourceItem(body, &source)) != KVNOERROR)
            return status;
        std::vector<KVRTObject> copies;
        if (copy && whole) {
            copies.push_back(probe);
            status = KVRTFitObjects(this, {probe.GetRTObjectBody()}, source);
        } else if (copy) {
            status = KVRTFittedCopies(this, parts, source, &copies);
        } else {
            std::vector<KVRTObjectBody *> own;
            for (const KVRTObject &part : parts)
                own.push_back(part.GetRTObjectBody());
            status = KVRTFitObjects(this, own, source);
        }
        // Material entering a table cell fits the cell, and its tables take
        // the nested signatures (outside a cell, the top-level ones).
        std::vector<KVRTObjectBody *> entering;
        for (size_t i = 0; i < parts.size(); ++i)
            entering.push_back(copy ? copies[i].GetRTObjectBody() : parts[i].GetRTObjectBody());
        if (status == KVNOERROR && cell != nullptr)
            status = KVRTFitToCell(cell, entering);
        for (size_t i = 0; status == KVNOERROR && i < entering.size(); ++i)
            status = AdjustTables(entering[i], cell != nullptr ? 1 : 0);
        // Form fields coming in are refused or registered before they are
        // linked in; copies are judged by the note they were taken from.
        KVNoteBody *from =
            source.GetRichTextBody() != nullptr ? source.GetRichTextBody()->GetNoteBody() : nullptr;
        for (size_t i = 0; status == KVNOERROR && i < parts.size(); ++i)
            status = copy && i < copies.size() ? KVAddFieldsToForm(this, copies[i].GetRTObjectBody(), from)
                                               : KVAddFieldsToForm(this, parts[i].GetRTObjectBody());
        if (status != KVNOERROR)
            return status;
        // The insertion point: a container and the index of the object
        // after it.
        KVRTBaseContainerBody *parent = this;
        uint32_t index = GetChildCount();
        if (cursor != nullptr && (status = InsertionPoint(this, *cursor, &parent, &index)) != KVNOERROR)
            return status;
        KVRTObject after(index < parent->GetChildCount() ? parent->GetChild(index) : nullptr);
        // The paragraph the material lands in goes on after it in its own
        // formatting, not in that of the last inserted reference.
        const KVRTObjectBody *inForce = ReferenceBefore(parent, index);
        if (whole && siblings && cursor == nullptr && !HasChildren() && GetType() == KVRTTYPE_TOPCONTAINER)
            OpenParagraph(this, body, &index);
        // A move of a container's children takes them all out at once:
        // one by one, each would shift the ones after it.
        if (!copy && !whole)
            static_cast<KVRTBaseContainerBody *>(body)->DetachChildren();
        std::vector<KVRTObject> placed;
        bool restore = false;
        for (size_t i = 0; i < parts.size(); ++i) {
            KVRTObjectBody *part = copy ? copies[i].GetRTObjectBody() : parts[i].GetRTObjectBody();
            // A cell hides no paragraph by formula: a hide-when record
            // coming in on its own stays out (one inside the material went
            // when it was fitted).
            if (cell != nullptr && KVRTGetParagraphKind(part) == KVRTTYPE_PAB_HIDE)
                continue;
            if (copy) {
                KVRTThrowIfFailed(parent->InsertChild(index++, part));
            } else {
                KVRTThrowIfFailed(parent->InsertChild(index++, part));
            }
            placed.emplace_back(part);
            restore = restore || HoldsReference(part);
            if (KVRTGetParagraphKind(part) != 0 && KVRTGetParagraphKind(part) != KVRTTYPE_NEWPARAGRAPH) {
                KVRTObject record(part);
                AddParagraphsToList(&record);
            }
        }
        if (siblings && !placed.empty()) {
            if (whole) {
                status = placed.front().GetRTObjectBody()->InsertSiblingRecords(1, 1, cursor);
            } else {
                status = placed.front().GetRTObjectBody()->InsertSiblingRecords(1, 0, nullptr);
                if (status == KVNOERROR)
                    status = placed.back().GetRTObjectBody()->InsertSiblingRecords(0, 1, cursor);
            }
            if (status != KVNOERROR)
                return KVReturnError(status);
        }
        if (restore && inForce != nullptr && !after.IsNull() &&
            KVRTGetParagraphKind(after.GetRTObjectBody()) == 0) {
            uint32_t at = static_cast<uint32_t>(parent->FindChild(after.GetRTObjectBody()));
            InsertNew(parent, &at, inForce->Clone());
        }
        SetDirty(1);
        if (cursor != nullptr && !placed.empty() &&
            (status = PlaceCursor(this, parent, placed.back().GetRTObjectBody(), after.GetRTObjectBody(),
                                  cursor)) != KVNOERROR)
            return status;
        if (result != nullptr) {
            if (whole) {
                *result = placed.front();
            } else if (!copy) {
                *result = object;
            } else {
                std::unique_ptr<KVRTObjectBody> shell(body->Clone());
                static_cast<KVRTBaseContainerBody *>(shell.get())->RemoveAllChildren();
                *result = KVRTObject(shell.release());
            }
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

KVSTATUS KVRTContainerBody::Insert(const KVRichText &richText, KVRTCursor *cursor) {
    if (cursor != nullptr)
        return KVRTInsertRichText(this, richText, cursor);
    // Without a cursor at the end cursor: a container holding no element
    // (only paragraph records) answers KVWARN_NOT_FOUND and takes nothing.
    KVRTCursor end;
    KVSTATUS status = GetEndCursor(&end);
    return status != KVNOERROR ? status : KVRTInsertRichText(this, richText, &end);
}

int KVRTContainerBody::IsEmpty() const {
    bool text = false;
    for (uint32_t i = 0; i < GetChildCount(); ++i) {
        const KVRTObjectBody *child = GetChild(i);
        if (KVRTIsTextRun(child)) {
            const char *bytes = nullptr;
            if (KVRTGetRunText(child, &bytes) != 0)
                return 0;
            text = true;
        } else if (text || KVRTGetParagraphKind(child) == 0) {
            return 0;
        }
    }
    return 1;
}

int KVRTContainerBody::IsInsertableType(KVRTTYPE) const {
    return 1;
}

KVSTATUS KVRTContainerBody::Insert(const KVRTObject &object, KVRTCursor *cursor, KVRTObject *inserted) {
    if (cursor == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return InsertObject(object, 1, 1, 1, cursor, inserted);
}

// --- Font style at cursors ----------------------------------------------------------------------

namespace {
KVFormFieldBody *FieldOf(KVRTObjectBody *body) {
    return body != nullptr && body->IsType(KVRTTYPE_FORMFIELD) ? dynamic_cast<KVFormFieldBody *>(body)
                                                               : nullptr;
}

// Styling reaches runs through containers (type 6), never into a run.
bool StylingEnters(const KVRTObjectBody *body) {
    return RunOf(const_cast<KVRTObjectBody *>(body)) == nullptr && body->IsBaseContainer() &&
           body->IsType(KVRTTYPE_CONTAINER);
}

// The runs and form fields from the object at from to the one at to in
// document order, those of self that styling reaches: only they can hold
// text of the range. The walk costs what the range holds, not what the
// container holds.
void CollectRuns(const KVRTBaseContainerBody *self, KVRTObjectBody *from, const KVRTObjectBody *to,
                 std::vector<KVRTObject> *runs) {
    auto reached = [self](const KVRTObjectBody *run) {
        for (const KVRTObjectBody *up = run->GetParentBody(); up != self; up = up->GetParentBody())
            if (up == nullptr || !StylingEnters(up))
                return false;
        return true;
    };
    for (KVRTObjectBody *at = from; at != nullptr && at != self;) {
        if ((RunOf(at) != nullptr || FieldOf(at) != nullptr) && reached(at))
            runs->emplace_back(at);
        if (at == to)
            return;
        if (StylingEnters(at) && static_cast<KVRTBaseContainerBody *>(at)->HasChildren()) {
            at = static_cast<KVRTBaseContainerBody *>(at)->GetChild(0);
            continue;
        }
        // The next sibling of the nearest object on the way up that has one.
        for (;;) {
            KVRTBaseContainerBody *parent = at->GetParentBody();
            if (parent == nullptr || at == self)
                return;
            const int32_t i = parent->FindChild(at);
            if (i >= 0 && static_cast<uint32_t>(i) + 1 < parent->GetChildCount()) {
                at = parent->GetChild(static_cast<uint32_t>(i) + 1);
                break;
            }
            at = parent;
            if (at == self)
                return;
        }
    }
}
} // namespace

KVSTATUS KVRTContainerBody::SetFontStyle(const KVRTCursor &start, const KVRTCursor &end,
                                         const KVFontStyle &style, uint32_t mask) {
    try {
        if (start == end)
            return KVNOERROR;
        KVRTObject first, last;
        KVSTATUS status = start.GetNextObject(&first);
        if (status == KVWARN_NOT_FOUND)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        if (status != KVNOERROR)
            return status;
        status = end.GetPreviousObject(&last);
        if (status == KVWARN_NOT_FOUND)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        if (status != KVNOERROR)
            return status;
        if (last.IsLeftOf(first))
            return KVReturnError(KVERR_INVALID_PARAMETER);
        const KVRTObject self(this);
        if (last.IsLeftOf(self) || GetEndIndexValue() < first.GetRTObjectBody()->GetIndexValue())
            return KVNOERROR;
        // The runs are listed first: a run cut at a cursor restyles its own
        // part and leaves the rest to the run it made.
        std::vector<KVRTObject> runs;
        CollectRuns(this, start.GetRTCursorBody()->GetElement().GetRTObjectBody(),
                    end.GetRTCursorBody()->GetElement().GetRTObjectBody(), &runs);
        for (const KVRTObject &object : runs) {
            if (KVFormFieldBody *field = FieldOf(object.GetRTObjectBody())) {
                // A field takes the style only when it lies wholly inside
                // the range.
                if (object.IsLeftOf(first) || last.IsLeftOf(object))
                    continue;
                status = field->SetFontStyle(start, end, style, mask);
            } else {
                status = RunOf(object.GetRTObjectBody())->SetFontStyle(start, end, style, mask);
            }
            if (status != KVNOERROR)
                return status;
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

KVSTATUS KVRTContainerBody::SetFontStyle(const KVRTCursor &cursor, const KVFontStyle &style) {
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    if (!cursor.IsValid(this))
        return KVReturnError(KVERR_INVALID_CURSOR);
    try {
        KVRTObject target;
        cursor.GetObject(&target);
        if (target.IsNull()) {
            KVRTChar element;
            KVSTATUS status = cursor.GetRTElement(&element);
            if (status != KVNOERROR)
                return status;
            target = KVRTObject(element.GetRTObjectBody());
        }
        if (KVStylizedTextBody *run = RunOf(target.GetRTObjectBody()))
            return run->SetFontStyle(cursor, style);
        if (KVFormFieldBody *field = FieldOf(target.GetRTObjectBody()))
            return field->SetFontStyle(cursor, style);
        return KVReturnError(KVERR_INVALID_CURSOR);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

namespace {
bool IsReference(const KVRTObjectBody *body) {
    KVRTTYPE kind = KVRTGetParagraphKind(body);
    return kind == KVRTTYPE_PAB_REFERENCE || kind == KVRTTYPE_PAB_FORMULA_REFERENCE;
}

} // namespace

// --- Joining paragraphs -------------------------------------------------------------------------

namespace {
// Every object of the tree that holds body, in document order. The
// handles keep objects taken out of the tree alive while a walk goes on.
typedef std::vector<KVRTObject> Order;
Order TreeOrder(const KVRTObjectBody *body) {
    Order order;
    const KVRTObjectBody *root = body->GetRoot();
    if (!root->IsBaseContainer())
        return order;
    const KVRTBaseContainerBody *top = static_cast<const KVRTBaseContainerBody *>(root);
    KVRTObject at(const_cast<KVRTObjectBody *>(root));
    KVRTObject next;
    while (KVRTStepForward(top, at, next) == KVNOERROR) {
        order.push_back(next);
        at = next;
    }
    return order;
}

int32_t IndexIn(const Order &order, const KVRTObjectBody *body) {
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i].GetRTObjectBody() == body)
            return static_cast<int32_t>(i);
    return -1;
}

// The nearest object after (dir 1) or before (dir -1) index that matches.
template <class Match> int32_t Nearest(const Order &order, int32_t index, int dir, Match match) {
    for (int32_t i = index + dir; i >= 0 && i < static_cast<int32_t>(order.size()); i += dir)
        if (match(order[static_cast<size_t>(i)].GetRTObjectBody()))
            return i;
    return -1;
}

uint16_t ReferenceID(const KVRTObjectBody *reference) {
    uint16_t id = 0, source = 0;
    KVRTGetPABIDs(reference, &id, &source);
    return id;
}

// When the reference is the first user of the nearest definition of its
// ID, that definition (and its companion) moves in front of the next
// reference of the ID, or goes when no later reference uses it.
KVSTATUS MovePABsOver(const Order &order, int32_t at) {
    const uint16_t id = ReferenceID(order[static_cast<size_t>(at)].GetRTObjectBody());
    auto isDefinition = [id](const KVRTObjectBody *b) {
        return KVRTGetParagraphKind(b) == KVRTTYPE_PAB_DEFINITION && ReferenceID(b) == id;
    };
    auto usesID = [id](const KVRTObjectBody *b) { return IsReference(b) && ReferenceID(b) == id; };
    const int32_t definition = Nearest(order, at, -1, isDefinition);
    if (definition < 0 || Nearest(order, definition, 1, usesID) != at)
        return KVNOERROR;
    std::vector<KVRTObject> moving{KVRTObject(order[static_cast<size_t>(definition)].GetRTObjectBody())};
    KVRTObject companion;
    if (moving[0].GetNextSibling(&companion) == KVNOERROR) {
        KVRTTYPE kind = KVRTGetParagraphKind(companion.GetRTObjectBody());
        if ((kind == KVRTTYPE_PAB_HIDE || kind == KVRTTYPE_PAB_STYLE_NAME) &&
            ReferenceID(companion.GetRTObjectBody()) == id)
            moving.push_back(companion);
    }
    const int32_t user = Nearest(order, at, 1, usesID);
    for (KVRTObject &record : moving) {
        KVSTATUS status = record.RemoveThis();
        if (status != KVNOERROR)
            return status;
        if (user >= 0) {
            KVRTObject before(order[static_cast<size_t>(user)].GetRTObjectBody());
            if ((status = before.InsertPreviousSibling(&record)) != KVNOERROR)
                return status;
        }
    }
    return KVNOERROR;
}
} // namespace

KVSTATUS KVRTContainerBody::RemoveParagraph(KVRTObject *reference) {
    KVAssert(reference != nullptr, "PABReference", "sources/kvrtcont", __LINE__);
    KVAssert(!reference->IsNull(), "!PABReference->IsNull()", "sources/kvrtcont", __LINE__);
    try {
        if (!KVPABReference(*reference).IsRemovable())
            return KVWARN_NOT_FOUND;
        const Order order = TreeOrder(reference->GetRTObjectBody());
        const int32_t at = IndexIn(order, reference->GetRTObjectBody());
        const int32_t mark = at < 0 ? -1 : Nearest(order, at, -1, [](const KVRTObjectBody *b) {
            return KVRTGetParagraphKind(b) == KVRTTYPE_NEWPARAGRAPH;
        });
        if (mark < 0)
            return KVWARN_NOT_FOUND;
        KVSTATUS status = ::MovePABsOver(order, at);
        if (status != KVNOERROR)
            return KVReturnError(status);
        KVRTObject hold(order[static_cast<size_t>(mark)].GetRTObjectBody());
        if ((status = hold.RemoveThis()) != KVNOERROR || (status = reference->RemoveThis()) != KVNOERROR)
            return KVReturnError(status);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

KVSTATUS KVRTContainerBody::RemoveEmptyText(KVRTCursor *cursor) {
    if (cursor == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTObject next;
    KVSTATUS status = cursor->GetNextObject(&next);
    if (status != KVNOERROR)
        return status;
    KVStylizedTextBody *run = RunOf(next.GetRTObjectBody());
    if (run == nullptr)
        return KVWARN_NOT_FOUND;
    KVRTObject previous;
    if (next.GetPreviousSibling(&previous) != KVNOERROR)
        return KVNOERROR;
    KVStylizedTextBody *before = RunOf(previous.GetRTObjectBody());
    if (before == nullptr || run->GetCharacterCount() != 0)
        return KVWARN_NOT_FOUND;
    // The cursor keeps its place: the end of the run before (stepping back
    // one character would put it before that run's last character).
    const uint32_t count = before->GetCharacterCount();
    status = cursor->Assign(before, count != 0 ? count : 1, count != 0);
    if (status != KVNOERROR)
        return KVReturnError(status);
    status = next.RemoveThis();
    return status == KVNOERROR ? status : KVReturnError(status);
}

namespace {
// Takes out the break of the reference and tidies the cursors after it.
KVSTATUS Join(KVRTContainerBody *self, KVRTObjectBody *reference, KVRTCursor *first, KVRTCursor *second) {
    KVRTObject handle(reference);
    KVSTATUS status = self->RemoveParagraph(&handle);
    if (status != KVNOERROR)
        return status;
    self->SetDirty(1);
    for (KVRTCursor *cursor : {first, second}) {
        if (cursor == nullptr)
            continue;
        status = self->RemoveEmptyText(cursor);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return status;
    }
    return KVNOERROR;
}

// The object after the cursor, else the last element of the tree.
KVSTATUS ObjectAtOrLast(const KVRTContainerBody *self, const KVRTCursor &cursor, KVRTObject *object) {
    KVSTATUS status = cursor.GetNextObject(object);
    if (status != KVWARN_NOT_FOUND)
        return status;
    const KVRTObjectBody *root = self->GetRoot();
    if (!root->IsBaseContainer() ||
        static_cast<const KVRTBaseContainerBody *>(root)->FindLast(KVRTTYPE_ELEMENT, *object) != KVNOERROR)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    return KVNOERROR;
}
} // namespace

KVSTATUS KVRTContainerBody::MergeNextParagraph(KVRTCursor *cursor) {
    if (cursor == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTObject object;
    KVSTATUS status = cursor->GetNextObject(&object);
    if (status != KVNOERROR)
        return status;
    const Order order = TreeOrder(object.GetRTObjectBody());
    int32_t at = IndexIn(order, object.GetRTObjectBody());
    if (at >= 0 && !IsReference(object.GetRTObjectBody()))
        at = Nearest(order, at, 1, IsReference);
    if (at < 0)
        return KVWARN_NOT_FOUND;
    return Join(this, order[static_cast<size_t>(at)].GetRTObjectBody(), cursor, nullptr);
}

KVSTATUS KVRTContainerBody::MergePreviousParagraph(KVRTCursor *cursor) {
    if (cursor == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTObject object;
    KVSTATUS status = ObjectAtOrLast(this, *cursor, &object);
    if (status != KVNOERROR)
        return status;
    KVAssert(!IsReference(object.GetRTObjectBody()), "!cursorObject.IsType(KVRTTYPE_PAB_REFERENCE)",
             "sources/kvrtcont", __LINE__);
    const Order order = TreeOrder(object.GetRTObjectBody());
    const int32_t at = Nearest(order, IndexIn(order, object.GetRTObjectBody()), -1, IsReference);
    if (at < 0)
        return KVWARN_NOT_FOUND;
    return Join(this, order[static_cast<size_t>(at)].GetRTObjectBody(), cursor, nullptr);
}

KVSTATUS KVRTContainerBody::MergeParagraphs(KVRTCursor *first, KVRTCursor *second) {
    if (first == nullptr || second == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        if (*second <= *first)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        KVRTObject one, two;
        KVSTATUS status = first->GetNextObject(&one);
        if (status != KVNOERROR)
            return status;
        if ((status = ObjectAtOrLast(this, *second, &two)) != KVNOERROR)
            return status;
        const Order order = TreeOrder(one.GetRTObjectBody());
        const int32_t lower = IndexIn(order, one.GetRTObjectBody());
        const int32_t bound = lower < 0 ? -1 : std::max(Nearest(order, lower, -1, IsReference), -1);
        int32_t current = IndexIn(order, two.GetRTObjectBody());
        if (current >= 0 && !IsReference(order[static_cast<size_t>(current)].GetRTObjectBody()))
            current = Nearest(order, current, -1, IsReference);
        if (current < 0)
            return KVWARN_NOT_FOUND;
        // From the last paragraph back to the first cursor's own.
        bool removed = false;
        for (; current >= 0 && current >= (bound >= 0 ? bound : lower);
             current = Nearest(order, current, -1, IsReference)) {
            status = Join(this, order[static_cast<size_t>(current)].GetRTObjectBody(), first, second);
            if (status == KVNOERROR)
                removed = true;
            else if (status != KVWARN_NOT_FOUND)
                return status;
        }
        return removed ? KVNOERROR : KVWARN_NOT_FOUND;
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

KVSTATUS KVRTContainer::MergeNextParagraph(KVRTCursor *cursor) {
    KVAssert(!HasOffset(), "!HasOffset()", "sources/kvrtcont", __LINE__);
    return GetRTContainerBody() == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                                           : GetRTContainerBody()->MergeNextParagraph(cursor);
}

KVSTATUS KVRTContainer::MergePreviousParagraph(KVRTCursor *cursor) {
    KVAssert(!HasOffset(), "!HasOffset()", "sources/kvrtcont", __LINE__);
    return GetRTContainerBody() == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                                           : GetRTContainerBody()->MergePreviousParagraph(cursor);
}

KVSTATUS KVRTContainer::MergeParagraphs(KVRTCursor *first, KVRTCursor *second) {
    KVAssert(!HasOffset(), "!HasOffset()", "sources/kvrtcont", __LINE__);
    return GetRTContainerBody() == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                                           : GetRTContainerBody()->MergeParagraphs(first, second);
}

// --- Container handle: children and styles -----------------------------------------------------

KVSTATUS KVRTContainer::AppendChild(const KVRTObject &child) {
    KVAssert(!HasOffset(), "!HasOffset()", "sources/kvrtcont", __LINE__);
    if (GetRTObjectBody() == nullptr)
        BodyFor(this);
    return GetRTBaseContainerBody()->AppendChild(child.GetRTObjectBody());
}

KVSTATUS KVRTContainer::AppendChild(KVRTObject *child) {
    if (child == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return AppendChild(*child);
}

namespace {
// The body's answer, or KVERR_OBJECT_NOT_INITIALIZED for a null handle.
template <class Call> KVSTATUS OnBody(const KVRTContainer *handle, Call call) {
    KVRTContainerBody *body = handle->GetRTContainerBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : call(body);
}

// The body writes through the out pointer, so a null one is refused first.
template <class Call> KVSTATUS OnBodyInto(const KVRTContainer *handle, const void *out, Call call) {
    if (out == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return OnBody(handle, call);
}
} // namespace

KVSTATUS KVRTContainer::ConvertLinks(const KVRichText &from, const KVRichText &to) {
    return OnBody(this, [&](KVRTContainerBody *body) { return body->ConvertLinks(from, to); });
}

KVSTATUS KVRTContainer::SetTopContainer(KVRichTextBody *item) {
    KVAssert(!HasOffset(), "!HasOffset()", "sources/kvrtcont", __LINE__);
    if (item == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (GetRTObjectBody() == nullptr) {
        *this = KVRTContainer(new KVRTTopContainerBody(item));
        return KVNOERROR;
    }
    KVRTTopContainerBody *top = dynamic_cast<KVRTTopContainerBody *>(GetRTObjectBody());
    if (top == nullptr || (top->GetRichTextBody() != nullptr && top->GetRichTextBody() != item))
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    top->AttachItem(item);
    return KVNOERROR;
}

KVSTATUS KVRTContainer::GetFirstChild(KVRTObject *child) const {
    return OnBodyInto(this, child, [&](KVRTContainerBody *body) { return body->GetFirstChild(child); });
}

KVSTATUS KVRTContainer::GetLastChild(KVRTObject *child) const {
    return OnBodyInto(this, child, [&](KVRTContainerBody *body) { return body->GetLastChild(child); });
}

KVSTATUS KVRTContainer::GetFontStyle(const KVRTCursor &cursor, KVFontStyle *style) const {
    return OnBody(this, [&](KVRTContainerBody *body) { return body->GetFontStyle(cursor, style); });
}

KVSTATUS KVRTContainer::GetParagraphStyle(const KVRTCursor &cursor, KVParagraphStyle *style) const {
    return OnBody(this, [&](KVRTContainerBody *body) { return body->GetParagraphStyle(cursor, style); });
}

KVSTATUS KVRTContainer::SetFontStyle(const KVRTCursor &start, const KVRTCursor &end, const KVFontStyle &style,
                                     uint32_t mask) {
    KVAssert(!HasOffset(), "!HasOffset()", "sources/kvrtcont", __LINE__);
    return OnBody(this, [&](KVRTContainerBody *body) { return body->SetFontStyle(start, end, style, mask); });
}

KVSTATUS KVRTContainer::SetFontStyle(const KVRTCursor &cursor, const KVFontStyle &style) {
    KVAssert(!HasOffset(), "!HasOffset()", "sources/kvrtcont", __LINE__);
    return OnBody(this, [&](KVRTContainerBody *body) { return body->SetFontStyle(cursor, style); });
}

KVSTATUS KVRTContainerBody::GetFontStyle(const KVRTCursor &cursor, KVFontStyle *style) const {
    return cursor.GetFontStyle(style);
}

KVSTATUS KVRTContainerBody::GetParagraphStyle(const KVRTCursor &cursor, KVParagraphStyle *style) const {
    return cursor.GetParagraphStyle(style);
}

// --- Tables, sections and horizontal rules ---------------------------------------------------------

KVSTATUS KVRTContainer::CreateTable(uint32_t rows, uint32_t columns, KVRTCursor *cursor, KVTable *result) {
    return OnBody(this,
                  [&](KVRTContainerBody *body) { return body->CreateTable(rows, columns, cursor, result); });
}

KVSTATUS KVRTContainer::CreateHorizontalRule(double widthPercent, double height, KVRTCursor *cursor,
                                             KVHorizontalRule *result) {
    return OnBody(this, [&](KVRTContainerBody *body) {
        return body->CreateHorizontalRule(widthPercent, height, cursor, result);
    });
}

KVSTATUS KVRTContainer::CreateSectionContainer(KVSection *section, KVRTCursor *start, KVRTCursor *end) {
    return OnBody(this,
                  [&](KVRTContainerBody *body) { return body->CreateSectionContainer(section, start, end); });
}

KVSTATUS KVRTContainer::CreateStringSection(const KVString &title, KVRTCursor *start, KVRTCursor *end,
                                            KVSection *result, int accessControlled) {
    return OnBody(this, [&](KVRTContainerBody *body) {
        return body->CreateStringSection(title, start, end, result, accessControlled);
    });
}

KVSTATUS KVRTContainer::CreateSection(KVRTCursor *start, KVRTCursor *end, KVSection *result) {
    return CreateStringSection(KVString(""), start, end, result, 0);
}

KVSTATUS KVRTContainer::CreateFormulaSection(const KVFormula &title, KVRTCursor *start, KVRTCursor *end,
                                             KVSection *result) {
    return OnBody(
        this, [&](KVRTContainerBody *body) { return body->CreateFormulaSection(title, start, end, result); });
}

// --- Action hotspots, formula pop-ups, computed text, links and anchors ------------------------

KVSTATUS KVRTContainer::CreateActionHotspot(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                            KVActionHotspot *result) {
    return OnBody(this, [&](KVRTContainerBody *body) {
        return body->CreateActionHotspot(formula, start, end, result);
    });
}

KVSTATUS KVRTContainer::CreateActionHotspot(const KVOrielScript &script, KVRTCursor *start, KVRTCursor *end,
                                            KVActionHotspot *result) {
    return OnBody(
        this, [&](KVRTContainerBody *body) { return body->CreateActionHotspot(script, start, end, result); });
}

KVSTATUS KVRTContainer::CreateActionHotspot(const KVSimpleAction &action, KVRTCursor *start, KVRTCursor *end,
                                            KVActionHotspot *result) {
    return OnBody(
        this, [&](KVRTContainerBody *body) { return body->CreateActionHotspot(action, start, end, result); });
}

KVSTATUS KVRTContainer::CreateActionHotspot(const KVSimpleActions &actions, KVRTCursor *start,
                                            KVRTCursor *end, KVActionHotspot *result) {
    return OnBody(this, [&](KVRTContainerBody *body) {
        return body->CreateActionHotspot(actions, start, end, result);
    });
}

KVSTATUS KVRTContainer::CreateFormulaPopup(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                           KVFormulaPopup *result) {
    return OnBody(
        this, [&](KVRTContainerBody *body) { return body->CreateFormulaPopup(formula, start, end, result); });
}

KVSTATUS KVRTContainer::CreateComputedText(const KVFormula &formula, KVRTCursor *cursor,
                                           KVComputedText *result) {
    return OnBody(this,
                  [&](KVRTContainerBody *body) { return body->CreateComputedText(formula, cursor, result); });
}

KVSTATUS KVRTContainer::CreateDatabaseLink(const KVDatabase &db, KVRTCursor *cursor, KVDatabaseLink *result) {
    return OnBody(this,
                  [&](KVRTContainerBody *body) { return body->CreateDatabaseLink(db, cursor, result); });
}

KVSTATUS KVRTContainer::CreateDatabaseLink(tagTIMEDATE replicaID, const KVString &description,
                                           const KVFolioSession *session, KVRTCursor *cursor,
                                           KVDatabaseLink *result) {
    return OnBody(this, [&](KVRTContainerBody *body) {
        return body->CreateDatabaseLink(replicaID, description, session, cursor, result);
    });
}

KVSTATUS KVRTContainer::CreateViewLink(const KVDatabase &db, const KVViewFolder &view, KVRTCursor *cursor,
                                       KVViewLink *result) {
    return OnBody(this,
                  [&](KVRTContainerBody *body) { return body->CreateViewLink(db, view, cursor, result); });
}

KVSTATUS KVRTContainer::CreateViewLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                                       const KVString &description, const KVFolioSession *session,
                                       KVRTCursor *cursor, KVViewLink *result) {
    return OnBody(this, [&](KVRTContainerBody *body) {
        return body->CreateViewLink(replicaID, viewID, description, session, cursor, result);
    });
}

KVSTATUS KVRTContainer::CreateDocumentLink(const KVViewFolder &view, const KVDocument &doc,
                                           KVRTCursor *cursor, KVDocumentLink *result) {
    return OnBody(
        this, [&](KVRTContainerBody *body) { return body->CreateDocumentLink(view, doc, cursor, result); });
}

KVSTATUS KVRTContainer::CreateDocumentLink(const KVDocument &doc, KVRTCursor *cursor,
                                           KVDocumentLink *result) {
    return CreateDocumentLink(KVViewFolder(), doc, cursor, result);
}

KVSTATUS KVRTContainer::CreateDocumentLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                                           const UNIVERSALNOTEID *noteID, const KVString &description,
                                           const KVFolioSession *session, KVRTCursor *cursor,
                                           KVDocumentLink *result) {
    return OnBody(this, [&](KVRTContainerBody *body) {
        return body->CreateDocumentLink(replicaID, viewID, noteID, description, session, cursor, result);
    });
}

KVSTATUS KVRTContainer::CreateAnchorLink(const KVViewFolder &view, const KVAnchorLocation &location,
                                         KVRTCursor *cursor, KVAnchorLink *result) {
    return OnBody(this, [&](KVRTContainerBody *body) {
        return body->CreateAnchorLink(view, location, cursor, result);
    });
}

KVSTATUS KVRTContainer::CreateAnchorLink(const KVViewFolder &view, const KVDocument &doc,
                                         const KVString &anchorText, KVRTCursor *cursor,
                                         KVAnchorLink *result) {
    return OnBody(this, [&](KVRTContainerBody *body) {
        return body->CreateAnchorLink(view, doc, anchorText, cursor, result);
    });
}

KVSTATUS KVRTContainer::CreateAnchorLink(const KVAnchorLocation &location, KVRTCursor *cursor,
                                         KVAnchorLink *result) {
    return CreateAnchorLink(KVViewFolder(), location, cursor, result);
}

KVSTATUS KVRTContainer::CreateAnchorLink(const KVDocument &doc, const KVString &anchorText,
                                         KVRTCursor *cursor, KVAnchorLink *result) {
    return CreateAnchorLink(KVViewFolder(), doc, anchorText, cursor, result);
}

KVSTATUS KVRTContainer::CreateAnchorLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                                         const UNIVERSALNOTEID *noteID, const KVString &description,
                                         const KVString &anchorText, const KVFolioSession *session,
                                         KVRTCursor *cursor, KVAnchorLink *result) {
    return OnBody(this, [&](KVRTContainerBody *body) {
        return body->CreateAnchorLink(replicaID, viewID, noteID, description, anchorText, session, cursor,
                                      result);
    });
}

KVSTATUS KVRTContainer::CreateAnchorLocation(const KVString &anchorText, KVRTCursor *cursor,
                                             KVAnchorLocation *result) {
    return OnBody(this, [&](KVRTContainerBody *body) {
        return body->CreateAnchorLocation(anchorText, cursor, result);
    });
}
