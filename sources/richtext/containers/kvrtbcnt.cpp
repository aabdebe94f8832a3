// Base container body: search, copy and paste, the target-frame record; and
// the record-level helpers of kvrtbcnt.h.
#include "kvapi/richtext/containers/kvrtbcnt.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "folio/cdrec.h"
#include "folio/cdtext.h"
#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/records/kvrtinit.h"

// --- Record helpers ----------------------------------------------------------------------------

namespace {
uint16_t Word(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
void PutWord(uint8_t *p, uint16_t word) {
    p[0] = static_cast<uint8_t>(word & 0xFF);
    p[1] = static_cast<uint8_t>(word >> 8);
}

// The record's header size and length, FALSE when unreadable.
int RecordHeader(const KVRTObjectBody *body, uint32_t *header, uint32_t *length) {
    if (body == nullptr || body->IsClosed() || body->GetBytes() == nullptr)
        return 0;
    uint16_t signature = 0;
    return KVReadCDHeader(body->GetBytes(), body->GetHeldSize(), &signature, length, header);
}

// Records built one after another on a thread (the runs and paragraph
// records of appends) lie together in shared blocks, as a loaded item's
// records lie in its value: a save or search then reads them in order
// instead of from an allocation of their own each. A block is freed with
// the last record that refers to it (as a loaded value is), so a record
// kept long may hold up to a block's bytes; the thread keeps no reference.
constexpr uint32_t kBuildBlockSize = 16384;

struct BuildBlock {
    std::weak_ptr<std::vector<uint8_t>> bytes; // the block being filled
    uint32_t used = 0;                         // bytes of it given out
};

// Copies the record (and a zero pad byte after an odd length) into the
// thread's block, starting a new one when it has no room, and answers the
// block and the record's offset in it.
KVRTValueRef PlaceBuiltRecord(const uint8_t *bytes, uint32_t size, uint32_t *offset) {
    thread_local BuildBlock block;
    const uint32_t stored = (size + 1) & ~1u;
    std::shared_ptr<std::vector<uint8_t>> held = block.bytes.lock();
    if (held == nullptr || held->size() - block.used < stored) {
        held = std::make_shared<std::vector<uint8_t>>(std::max(stored, kBuildBlockSize));
        block.bytes = held;
        block.used = 0;
    }
    uint8_t *at = held->data() + block.used;
    std::memcpy(at, bytes, size);
    if (stored != size)
        at[size] = 0;
    *offset = block.used;
    block.used += stored;
    return held;
}

// A record object as the reader would make it: built by its family's
// factory (text runs, paragraph definitions and style names as their own
// classes, other paragraph records as typed records), else a raw record
// (type 3). Code that meets a body of a family's type may then take it for
// the family's class.
KVRTObjectBody *NewRecord(uint16_t signature, const uint8_t *bytes, uint32_t size) {
    const KVRTRecordFamily *family = KVFindRTRecordFamily(signature);
    if (family != nullptr && family->Factory != nullptr) {
        uint32_t offset = 0;
        KVRTValueRef value = PlaceBuiltRecord(bytes, size, &offset);
        KVRTRecordArgs args{nullptr, std::move(value), offset, size, signature, nullptr};
        if (KVRTObjectBody *body = family->Factory(args))
            return body;
    }
    std::unique_ptr<KVRTElementBody> body(new KVRTElementBody(signature));
    KVSTATUS status = body->Write(size, bytes, 0, size);
    if (status != KVNOERROR)
        throw status;
    body->SetRTType(KVRTTYPE_COMPOSITEDATA);
    return body.release();
}
} // namespace

int KVRTIsTextRun(const KVRTObjectBody *body) {
    if (body == nullptr || body->IsClosed())
        return 0;
    if (body->GetType() == KVRTTYPE_STYLIZEDTEXT)
        return 1;
    return body->GetType() == KVRTTYPE_COMPOSITEDATA && body->GetCDSignature() == KVRTSIG_TEXT;
}

uint32_t KVRTGetRunText(const KVRTObjectBody *body, const char **text) {
    *text = nullptr;
    // Searches and cursor steps ask this of every run: the record's bytes
    // are found and its header read once.
    if (body == nullptr || body->IsClosed())
        return 0;
    const KVRTTYPE type = body->GetType();
    if (type != KVRTTYPE_STYLIZEDTEXT && type != KVRTTYPE_COMPOSITEDATA)
        return 0;
    const uint8_t *bytes = body->GetBytes();
    uint16_t signature = 0;
    uint32_t header = 0, length = 0;
    if (bytes == nullptr || !KVReadCDHeader(bytes, body->GetHeldSize(), &signature, &length, &header) ||
        signature != KVRTSIG_TEXT || length <= header + 4)
        return 0;
    *text = reinterpret_cast<const char *>(bytes + header + 4);
    return length - header - 4;
}

std::string KVRTGetRunString(const KVRTObjectBody *body) {
    const char *text = nullptr;
    uint32_t bytes = KVRTGetRunText(body, &text);
    std::string out(text ? text : "", bytes);
    for (char &c : out)
        if (c == '\0')
            c = '\n';
    return out;
}

uint32_t KVRTGetRunCharacterCount(const KVRTObjectBody *body) {
    std::string text = KVRTGetRunString(body);
    if (text.empty())
        return 0;
    return KVString(reinterpret_cast<const int *>(text.data()), static_cast<uint32_t>(text.size()))
        .GetCharacterCount();
}

uint32_t KVRTGetRunFont(const KVRTObjectBody *body) {
    uint32_t header = 0, length = 0;
    if (!RecordHeader(body, &header, &length) || length < header + 4)
        return KVRT_DEFAULT_FONTID;
    const uint8_t *p = body->GetBytes() + header;
    return static_cast<uint32_t>(Word(p)) | (static_cast<uint32_t>(Word(p + 2)) << 16);
}

std::vector<uint8_t> KVRTTextRunRecord(const char *text, uint32_t length, uint32_t fontID) {
    std::vector<uint8_t> record((8 + length + 1) & ~1u);
    PutWord(&record[0], KVRTSIG_TEXT);
    PutWord(&record[2], static_cast<uint16_t>(8 + length));
    PutWord(&record[4], static_cast<uint16_t>(fontID & 0xFFFF));
    PutWord(&record[6], static_cast<uint16_t>(fontID >> 16));
    if (length != 0)
        std::memcpy(&record[8], text, length);
    return record;
}

bool KVRTIsLongTextRecord(const uint8_t *record, uint32_t available, uint16_t signature, uint32_t length) {
    if (signature == (SIG_CD_TEXT & 0xFF))
        return available > 1 && record[1] == 0x00;
    return signature == SIG_CD_TEXT && ((length + 1) & ~1u) > CD_MAX_SEGMENT_SIZE - 2;
}

bool KVRTLongRunParts(const uint8_t *record, uint32_t length, uint32_t *fontID, const char **text,
                      uint32_t *left) {
    const uint32_t header = record[1] == 0x00 ? ODSLength(ODS_LSIG) : ODSLength(ODS_WSIG);
    if (length < header + 4)
        return false;
    *fontID = record[header] | (record[header + 1] << 8) | (record[header + 2] << 16) |
              (static_cast<uint32_t>(record[header + 3]) << 24);
    *text = reinterpret_cast<const char *>(record + header + 4);
    *left = length - header - 4;
    return true;
}

std::vector<KVRTRunPiece> KVRTLongRunPieces(const char *text, uint32_t left, uint32_t fontID, uint32_t limit) {
    std::vector<KVRTRunPiece> pieces;
    do {
        const uint32_t take = KVRTCharacterBoundary(text, left, limit);
        pieces.push_back({std::make_shared<const std::vector<uint8_t>>(KVRTTextRunRecord(text, take, fontID)),
                          ODSLength(ODS_CDTEXT) + take});
        text += take;
        left -= take;
    } while (left > 0);
    return pieces;
}

KVRTObjectBody *KVRTNewTextRun(const char *text, uint32_t length, uint32_t fontID) {
    if (length > KVRT_MAX_RUN_TEXT)
        throw KVSTATUS(KVERR_TEXT_TOO_BIG);
    // A line break inside a run is stored as a NUL byte.
    std::string stored(text, length);
    std::replace(stored.begin(), stored.end(), '\n', '\0');
    const std::vector<uint8_t> record = KVRTTextRunRecord(stored.data(), length, fontID);
    return NewRecord(KVRTSIG_TEXT, record.data(), 8 + length);
}

KVRTTYPE KVRTGetParagraphKind(const KVRTObjectBody *body) {
    if (body == nullptr || body->IsClosed())
        return 0;
    KVRTTYPE type = body->GetType();
    if ((type >= KVRTTYPE_PAB_REFERENCE && type <= KVRTTYPE_PAB_STYLE_NAME) || type == KVRTTYPE_NEWPARAGRAPH)
        return type;
    if (type != KVRTTYPE_COMPOSITEDATA)
        return 0;
    switch (body->GetCDSignature()) {
    case KVRTSIG_PAB_REFERENCE:
        return KVRTTYPE_PAB_REFERENCE;
    case KVRTSIG_PAB_FORMULA_REFERENCE:
        return KVRTTYPE_PAB_FORMULA_REFERENCE;
    case KVRTSIG_PAB_DEFINITION:
        return KVRTTYPE_PAB_DEFINITION;
    case KVRTSIG_PAB_HIDE:
        return KVRTTYPE_PAB_HIDE;
    case KVRTSIG_PAB_STYLE_NAME:
        return KVRTTYPE_PAB_STYLE_NAME;
    case KVRTSIG_NEW_PARAGRAPH:
        return KVRTTYPE_NEWPARAGRAPH;
    default:
        return 0;
    }
}

int KVRTGetPABIDs(const KVRTObjectBody *body, uint16_t *id, uint16_t *source) {
    // A definition body keeps its fields in host form until it is written.
    // (The class ID, not a cast through the type information: this runs for
    // every object of a loaded tree.)
    if (body != nullptr && body->GetClassID() == KVCLASSID_PABDefinitionBody) {
        const KVPABDefinitionBody *definition = static_cast<const KVPABDefinitionBody *>(body);
        if (definition->IsClosed())
            return 0;
        *id = *source = definition->GetPABID();
        return 1;
    }
    KVRTTYPE kind = KVRTGetParagraphKind(body);
    uint32_t header = 0, length = 0;
    if (kind == 0 || kind == KVRTTYPE_NEWPARAGRAPH || !RecordHeader(body, &header, &length) ||
        length < header + 2)
        return 0;
    const uint8_t *p = body->GetBytes() + header;
    if (kind == KVRTTYPE_PAB_STYLE_NAME) {
        // Flags (four bytes), then the PAB ID.
        if (length < header + 6)
            return 0;
        *id = *source = Word(p + 4);
        return 1;
    }
    if (kind == KVRTTYPE_PAB_FORMULA_REFERENCE) {
        // Source PAB ID, then the reference's own PAB ID.
        if (length < header + 4)
            return 0;
        *source = Word(p);
        *id = Word(p + 2);
        return 1;
    }
    *id = Word(p);
    *source = *id;
    return 1;
}

KVRTObjectBody *KVRTNewPABDefinition(uint16_t id) {
    // The default definition is the first record of the empty rich text.
    const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
    std::vector<uint8_t> record(empty.begin(), empty.begin() + 82);
    PutWord(&record[4], id);
    return NewRecord(KVRTSIG_PAB_DEFINITION, record.data(), 82);
}

KVRTObjectBody *KVRTNewPABReference(uint16_t id) {
    uint8_t record[4] = {KVRTSIG_PAB_REFERENCE, 4, 0, 0};
    PutWord(record + 2, id);
    return NewRecord(KVRTSIG_PAB_REFERENCE, record, 4);
}

KVRTObjectBody *KVRTNewParagraphRecord() {
    uint8_t record[2] = {KVRTSIG_NEW_PARAGRAPH, 2};
    return NewRecord(KVRTSIG_NEW_PARAGRAPH, record, 2);
}

uint32_t KVRTCharacterBoundary(const char *text, uint32_t length, uint32_t limit) {
    if (length <= limit)
        return length;
    uint32_t at = limit;
    // Continuation bytes are 0x80 or above; at most three follow a lead.
    for (uint32_t back = 0; back < 4 && at > 0 && static_cast<uint8_t>(text[at]) >= 0x80; ++back)
        --at;
    return at > 0 ? at : limit;
}

KVSTATUS KVRTCheckCopySource(const KVRTObjectBody *self, const KVRTObjectBody *source, KVRTTYPE type) {
    if (source == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (source->IsClosed() || self->IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (source == self)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!source->IsBaseContainer() || !source->IsType(type))
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    return KVNOERROR;
}

// --- Handle getters ----------------------------------------------------------------------------

namespace {
KVSTATUS Share(KVRTObjectBody *body, KVRTObject *result) {
    if (result == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *result = KVRTObject(body);
    return body == nullptr ? KVWARN_NOT_FOUND : KVNOERROR;
}
} // namespace

KVSTATUS KVRTBaseContainerBody::GetFirstChild(KVRTObject *child) const {
    return Share(children_.empty() ? nullptr : children_.front(), child);
}

KVSTATUS KVRTBaseContainerBody::GetLastChild(KVRTObject *child) const {
    return Share(children_.empty() ? nullptr : children_.back(), child);
}

KVSTATUS KVRTBaseContainerBody::PrependChild(KVRTObjectBody *child) {
    return InsertChild(0, child);
}

// --- Search ------------------------------------------------------------------------------------

namespace {
// A child the search goes into: a base container that is not a raw record.
// Whether anything inside it is found is the child's own FindFirst's
// (FindLast's) answer.
bool Searchable(const KVRTObjectBody *body) {
    return body->IsBaseContainer() && body->GetType() != KVRTTYPE_COMPOSITEDATA;
}
// A child the search takes for the type. A run object stands for its
// characters, which are elements: a search for elements or characters finds
// the run (as a whole object) as it finds a text record kept raw.
bool Matches(const KVRTObjectBody *body, KVRTTYPE type) {
    if (body->IsType(type))
        return true;
    return (type == KVRTTYPE_ELEMENT || type == KVRTTYPE_CHAR) && body->GetType() == KVRTTYPE_STYLIZEDTEXT &&
           KVRTIsTextRun(body);
}
const KVRTBaseContainerBody *AsContainer(const KVRTObjectBody *body) {
    return static_cast<const KVRTBaseContainerBody *>(body);
}
// Whether the handle stands for a character of the run.
bool HoldsCharacter(const KVRTObject &handle, const KVRTObjectBody *run) {
    return handle.HasOffset() && handle.GetRTObjectBody() == run;
}
// Searches a child container through its own FindFirst (forward) or
// FindLast, so that an element that hides its insides from searches of the
// containers around it (an attachment, an OLE element, a subform, a graphic,
// a bitmap) is never walked into from outside.
KVSTATUS SearchChild(const KVRTObjectBody *child, KVRTTYPE type, KVRTObject &found, bool forward) {
    return forward ? AsContainer(child)->FindFirst(type, found) : AsContainer(child)->FindLast(type, found);
}
} // namespace

namespace {
// The first (forward) or last child of the type in the subtree of a
// container, entering searchable children.
KVSTATUS FindInside(const KVRTBaseContainerBody *self, KVRTTYPE type, KVRTObject &result, bool forward) {
    result = KVRTObject();
    if (type != KVRTTYPE_OBJECT && self->IsType(type)) {
        result = KVRTObject(const_cast<KVRTBaseContainerBody *>(self));
        return KVNOERROR;
    }
    const uint32_t count = self->GetChildCount();
    for (uint32_t k = 0; k < count; ++k) {
        KVRTObjectBody *child = self->GetChild(forward ? k : count - 1 - k);
        if (Matches(child, type)) {
            result = KVRTObject(child);
            return KVNOERROR;
        }
        if (Searchable(child)) {
            KVSTATUS status = SearchChild(child, type, result, forward);
            if (status != KVWARN_NOT_FOUND)
                return status == KVNOERROR ? status : KVReturnError(status);
        }
    }
    return KVWARN_NOT_FOUND;
}

// The next (previous) object of the type after (before) start, climbing out
// of nested containers up to self.
KVSTATUS FindBeside(const KVRTBaseContainerBody *self, const KVRTObject &start, KVRTTYPE type,
                    KVRTObject &result, bool forward) {
    const KVRTObjectBody *at = start.GetRTObjectBody();
    if (at == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Character positions inside a run are made only by the character
    // classes; every handle here stands for a whole object.
    while (at != self) {
        const KVRTBaseContainerBody *parent = at->GetParentBody();
        if (parent == nullptr)
            break;
        const int32_t i = parent->FindChild(at);
        const int32_t count = static_cast<int32_t>(parent->GetChildCount());
        for (int32_t k = forward ? i + 1 : i - 1; k >= 0 && k < count; k += forward ? 1 : -1) {
            KVRTObjectBody *sibling = parent->GetChild(static_cast<uint32_t>(k));
            if (Matches(sibling, type)) {
                result = KVRTObject(sibling);
                return KVNOERROR;
            }
            if (Searchable(sibling)) {
                KVRTObject found;
                KVSTATUS status = SearchChild(sibling, type, found, forward);
                if (status == KVNOERROR) {
                    result = found;
                    return KVNOERROR;
                }
                if (status != KVWARN_NOT_FOUND)
                    return KVReturnError(status);
            }
        }
        at = parent;
    }
    result = KVRTObject();
    return KVWARN_NOT_FOUND;
}
} // namespace

KVSTATUS KVRTBaseContainerBody::FindFirst(KVRTTYPE type, KVRTObject &result) const {
    return FindInside(this, type, result, true);
}

KVSTATUS KVRTBaseContainerBody::FindLast(KVRTTYPE type, KVRTObject &result) const {
    return FindInside(this, type, result, false);
}

KVSTATUS KVRTBaseContainerBody::FindNext(const KVRTObject &start, KVRTTYPE type, KVRTObject &result) const {
    return FindBeside(this, start, type, result, true);
}

KVSTATUS KVRTBaseContainerBody::FindPrevious(const KVRTObject &start, KVRTTYPE type,
                                             KVRTObject &result) const {
    return FindBeside(this, start, type, result, false);
}

int KVRTBaseContainerBody::Contains(const KVRTObject &object) const {
    for (const KVRTObjectBody *at = object.GetRTObjectBody(); at != nullptr; at = at->GetParentBody())
        if (at == this)
            return 1;
    return 0;
}

namespace {
bool Enterable(const KVRTObjectBody *body) {
    return body->IsBaseContainer() && body->GetType() != KVRTTYPE_COMPOSITEDATA &&
           static_cast<const KVRTBaseContainerBody *>(body)->HasChildren();
}

} // namespace

// The object after (before) at in document order inside self, entering
// containers; KVWARN_NOT_FOUND at the end.
KVSTATUS KVRTStepForward(const KVRTBaseContainerBody *self, const KVRTObject &at, KVRTObject &next) {
    const KVRTObjectBody *body = at.GetRTObjectBody();
    if (Enterable(body)) {
        next = KVRTObject(static_cast<const KVRTBaseContainerBody *>(body)->GetChild(0));
        return KVNOERROR;
    }
    return self->FindNext(at, KVRTTYPE_OBJECT, next);
}

KVSTATUS KVRTFindAnywhere(const KVRTBaseContainerBody *self, KVRTTYPE type, KVRTObject &result) {
    result = KVRTObject();
    // The order of KVRTStepForward, walked over the children themselves:
    // no handle is taken on any object but the one found.
    std::vector<std::pair<const KVRTBaseContainerBody *, uint32_t>> path{{self, 0}};
    while (!path.empty()) {
        const KVRTBaseContainerBody *container = path.back().first;
        const uint32_t index = path.back().second++;
        if (index >= container->GetChildCount()) {
            path.pop_back();
            continue;
        }
        KVRTObjectBody *child = container->GetChild(index);
        if (child->IsType(type)) {
            result = KVRTObject(child);
            return KVNOERROR;
        }
        if (Enterable(child))
            path.emplace_back(static_cast<const KVRTBaseContainerBody *>(child), 0);
    }
    return KVWARN_NOT_FOUND;
}

KVSTATUS KVRTStepBackward(const KVRTBaseContainerBody *self, const KVRTObject &at, KVRTObject &next) {
    const KVRTObjectBody *body = at.GetRTObjectBody();
    const KVRTBaseContainerBody *parent = body->GetParentBody();
    if (body == self || parent == nullptr)
        return KVWARN_NOT_FOUND;
    int32_t i = parent->FindChild(body);
    if (i == 0) {
        if (parent == self)
            return KVWARN_NOT_FOUND;
        next = KVRTObject(const_cast<KVRTBaseContainerBody *>(parent));
        return KVNOERROR;
    }
    const KVRTObjectBody *previous = parent->GetChild(static_cast<uint32_t>(i - 1));
    while (Enterable(previous)) {
        const KVRTBaseContainerBody *container = static_cast<const KVRTBaseContainerBody *>(previous);
        previous = container->GetChild(container->GetChildCount() - 1);
    }
    next = KVRTObject(const_cast<KVRTObjectBody *>(previous));
    return KVNOERROR;
}

// --- Copy and paste ----------------------------------------------------------------------------

KVSTATUS KVRTBaseContainerBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS option) {
    KVSTATUS checked = KVRTCheckCopySource(this, source, KVRTTYPE_BASECONTAINER);
    if (checked != KVNOERROR)
        return checked;
    const KVRTBaseContainerBody *from = AsContainer(source);
    KVRTObject hold(this); // leaving the tree may drop the container's reference
    const KVRTTYPE type = GetType();
    try {
        // The target frame follows the source, present or not; begin and end
        // records only when the source has them.
        SetTargetRecord(from->target_ ? from->target_->Clone() : nullptr);
        SetIDNameRecord(from->idName_ ? from->idName_->Clone() : nullptr);
        if (from->begin_ != nullptr)
            SetBeginRecord(from->begin_->Clone());
        if (from->end_ != nullptr)
            SetEndRecord(from->end_->Clone());
        if (option != KVRTCOPY_RECORDS) {
            RemoveAllChildren();
            if (GetParentBody() != nullptr)
                GetParentBody()->RemoveChild(this);
        }
        from->CopyRecordInto(this);
        SetRTType(type); // the body keeps the type of its class
        if (option == KVRTCOPY_DEEP) {
            for (const KVRTObjectBody *child : from->children_) {
                std::unique_ptr<KVRTObjectBody> copy(child->Clone());
                KVSTATUS status = AppendChild(copy.get());
                if (status != KVNOERROR)
                    return status;
                copy.release();
            }
        }
    } catch (KVSTATUS status) {
        SetRTType(type);
        return KVReturnError(status);
    } catch (const std::bad_alloc &) {
        SetRTType(type);
        return KVReturnError(KVERR_NO_MEMORY);
    }
    KVSTATUS status = CopyRawRecordsOf(source);
    if (status != KVNOERROR)
        return status;
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVRTBaseContainerBody::CopyAndPasteSelection(const KVRTSelection &selection,
                                                      const KVRTObject &source, KVRTObject *before) {
    const KVRTObjectBody *from = source.GetRTObjectBody();
    if (from == nullptr || !from->IsBaseContainer())
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    const KVRTBaseContainerBody *container = AsContainer(from);
    if (!container->HasChildren())
        return KVNOERROR;
    KVRTObjectBody *anchor = before ? before->GetRTObjectBody() : nullptr;
    if (anchor != nullptr && (!Contains(*before) || anchor->GetParentBody() != this))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        // The list may change under us when source is this container.
        std::vector<KVRTObject> children;
        for (uint32_t i = 0; i < container->GetChildCount(); ++i)
            children.emplace_back(container->GetChild(i));
        for (const KVRTObject &child : children) {
            // Children wholly before the first or after the last object are
            // left out; a child holding either end is copied in part.
            const KVRTObjectBody *body = child.GetRTObjectBody();
            bool wholeBefore = selection.First.GetRTObjectBody() != nullptr &&
                               body != selection.First.GetRTObjectBody() && child.IsLeftOf(selection.First);
            bool wholeAfter = selection.Last.GetRTObjectBody() != nullptr &&
                              body != selection.Last.GetRTObjectBody() && selection.Last.IsLeftOf(child);
            if (wholeBefore || wholeAfter)
                continue;
            const KVRTObjectBody *original = child.GetRTObjectBody();
            std::unique_ptr<KVRTObjectBody> copy;
            if (original->IsType(KVRTTYPE_STYLIZEDTEXT) && original->IsBaseContainer()) {
                // A whole copy of the run, cut to the selected characters
                // when the selection starts or ends inside it.
                copy.reset(original->Clone());
                if (HoldsCharacter(selection.First, original) || HoldsCharacter(selection.Last, original)) {
                    KVSTATUS status = static_cast<KVRTBaseContainerBody *>(copy.get())
                                          ->CopyAndPasteSelection(selection, child, nullptr);
                    if (status != KVNOERROR)
                        return status;
                }
            } else if (Searchable(original)) {
                // The container alone, then the part of its content covered.
                std::unique_ptr<KVRTBaseContainerBody> shell(
                    static_cast<KVRTBaseContainerBody *>(original->Clone()));
                shell->RemoveAllChildren();
                shell->KVRTObjectBody::SetDirty(0);
                KVSTATUS status = shell->CopyAndPasteSelection(selection, child, nullptr);
                if (status != KVNOERROR)
                    return status;
                copy.reset(shell.release());
            } else {
                copy.reset(original->Clone());
            }
            KVSTATUS status = anchor ? InsertChild(static_cast<uint32_t>(FindChild(anchor)), copy.get())
                                     : AppendChild(copy.get());
            if (status != KVNOERROR)
                return status;
            copy.release();
        }
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

// --- Target frame ------------------------------------------------------------------------------

KVSTATUS KVRTBaseContainerBody::GetTargetFrame(KVString *name) const {
    if (name == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *name = KVString();
    if (target_ == nullptr)
        return KVNOERROR;
    FRAME_FORMULA_RECORD fixed = {};
    KVSTATUS status = target_->ReadODS(ODS_FRAME_FORMULA_RECORD, &fixed, 0, 1);
    if (status != KVNOERROR)
        return status;
    if (fixed.FormulaLength != 0) {
        std::vector<char> bytes(fixed.FormulaLength);
        status = target_->Read(fixed.FormulaLength, bytes.data(), ODSLength(ODS_FRAME_FORMULA_RECORD));
        if (status != KVNOERROR)
            return status;
        *name = KVString(reinterpret_cast<const int *>(bytes.data()), fixed.FormulaLength);
    }
    return KVNOERROR;
}

KVSTATUS KVRTBaseContainerBody::SetTargetFrame(const KVString &name) {
    const uint32_t bytes = name.GetByteCount();
    if (bytes == 0) {
        SetTargetRecord(nullptr);
        SetDirty(1);
        return KVNOERROR;
    }
    const uint16_t fixedLength = ODSLength(ODS_FRAME_FORMULA_RECORD);
    if (bytes > 0xFFFFu - fixedLength)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    FRAME_FORMULA_RECORD fixed = {};
    std::unique_ptr<KVRTObjectBody> made;
    if (target_ == nullptr) {
        fixed.Signature = KVRTSIG_TARGET_FRAME;
    } else {
        KVSTATUS status = target_->ReadODS(ODS_FRAME_FORMULA_RECORD, &fixed, 0, 1);
        if (status != KVNOERROR)
            return status;
    }
    fixed.Length = static_cast<WORD>(fixedLength + bytes);
    fixed.FormulaLength = static_cast<WORD>(bytes);
    // A new record is built aside and only kept once written whole; a
    // rewritten one is rebuilt so that a shorter name leaves no stale bytes.
    made.reset(new KVRTElementBody(KVRTSIG_TARGET_FRAME));
    KVSTATUS status = made->WriteODS(ODS_FRAME_FORMULA_RECORD, &fixed, 0, fixed.Length, 1);
    if (status == KVNOERROR)
        status = made->Write(bytes, name.GetBuf(), fixedLength, fixed.Length);
    if (status != KVNOERROR)
        return status;
    made->SetRTType(KVRTTYPE_TARGETFRAME);
    SetTargetRecord(made.release());
    SetDirty(1);
    return KVNOERROR;
}

void KVRTInsertParagraphInForceBefore(KVRTContainerBody *object, KVUNITS units) {
    KVPABDefinition definition;
    KVParagraphStyle inForce;
    const auto *parent = static_cast<const KVRTContainerBody *>(object->GetParentBody());
    if (parent != nullptr && parent->FindParagraphStyle(KVRTObject(object), inForce) == KVNOERROR &&
        inForce.GetBody() != nullptr)
        definition = static_cast<KVParagraphStyleBody *>(inForce.GetBody())->Definition();
    if (definition.IsNull())
        definition = KVPABDefinition(static_cast<uint16_t>(1), units, 0);
    const uint16_t id = object->GetNewPABID();
    KVRTThrowIfFailed(definition.SetPABID(id));
    KVRTThrowIfFailed(object->InsertPreviousSibling(&definition));
    KVPABReference reference(id);
    KVRTThrowIfFailed(object->InsertPreviousSibling(&reference));
}
