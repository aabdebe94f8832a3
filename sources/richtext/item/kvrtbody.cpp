// Rich-text item body: continuation items, building the tree, writing it
// back; and the item handle.
#include <algorithm>
#include <cstring>
#include <memory>

#include "folio/cdrec.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "kvapi/design/fields/kvformf.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/objects/kvrthots.h"
#include "kvapi/richtext/objects/kvrtoleo.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {
int SameBlock(const BLOCKID &a, const BLOCKID &b) {
    return a.pool == b.pool && a.block == b.block;
}

// Restores the thread's throw-all-errors setting on every way out.
class ThrowAllBracket {
public:
    ThrowAllBracket() : saved_(KVGetThrowAllErrors()) { KVSetThrowAllErrors(1); }
    ~ThrowAllBracket() { Restore(); }
    void Restore() {
        if (!restored_)
            KVSetThrowAllErrors(saved_);
        restored_ = true;
    }

private:
    int saved_;
    bool restored_ = false;
};
} // namespace

KVRichTextBody::KVRichTextBody() = default;

KVRichTextBody::KVRichTextBody(void *value, uint32_t type, uint32_t size)
    : KVCompositeItemBody(value, type, size) {}

KVRichTextBody::KVRichTextBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags,
                               BLOCKID value, uint32_t size)
    : KVCompositeItemBody(note, item, datatype, flags, value, size) {}

KVRichTextBody::~KVRichTextBody() {
    Reset();
    FreeOwnedExtensions();
}

void KVRichTextBody::FreeOwnedExtensions() {
    if (ownsExtensions_) {
        for (const RichTextExtension &extension : extensions_)
            OSMemFree(extension.Value.pool);
    }
    ownsExtensions_ = false;
    extensions_.clear();
}

void KVRichTextBody::Reset() {
    KVRTTopContainerBody *top = static_cast<KVRTTopContainerBody *>(top_.GetRTObjectBody());
    if (top != nullptr) {
        top->DetachItem();
        top->Close();
    }
    top_ = KVRTContainer();
    state_ = kNotBuilt;
    ClearSourceTables();
}

void KVRichTextBody::CloseObjects() {
    if (auto *top = static_cast<KVRTBaseContainerBody *>(top_.GetRTObjectBody()))
        top->CloseBelow();
}

KVSTATUS KVRichTextBody::Close() {
    Reset();
    FreeOwnedExtensions();
    return KVCompositeItemBody::Close();
}

int KVRichTextBody::IsBlockID(BLOCKID item) const {
    if (KVItemBody::IsBlockID(item))
        return 1;
    for (const RichTextExtension &extension : extensions_)
        if (SameBlock(extension.Item, item))
            return 1;
    return 0;
}

int KVRichTextBody::IsDirty() const {
    if (top_.GetRTObjectBody() != nullptr && top_.GetRTObjectBody()->IsDirty())
        return 1;
    return KVItemBody::IsDirty();
}

int KVRichTextBody::IsIsland() const {
    return IsOpen() && GetRefCount() <= 1;
}

KVSTATUS KVRichTextBody::AddItemInfo(BLOCKID item, BLOCKID value, uint32_t length) {
    try {
        extensions_.push_back(RichTextExtension{item, value, length});
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

const RichTextExtension &KVRichTextBody::GetBlockID(uint32_t index) const {
    if (index >= extensions_.size())
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    return extensions_[index];
}

void KVRichTextBody::GetBlockID(uint32_t index, BLOCKID *item, BLOCKID *value, uint32_t *length) const {
    const RichTextExtension &extension = GetBlockID(index);
    if (item != nullptr)
        *item = extension.Item;
    if (value != nullptr && GetExtensionValue(index, value) != KVNOERROR)
        *value = BLOCKID{};
    if (length != nullptr)
        *length = extension.Length;
}

KVSTATUS KVRichTextBody::GetExtensionValue(uint32_t index, BLOCKID *value) const {
    *value = BLOCKID{};
    if (index >= extensions_.size())
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    const RichTextExtension &extension = extensions_[index];
    if (extension.Value.pool != 0 || extension.Item.pool == 0 || !IsNoteItem()) {
        *value = extension.Value;
        return KVNOERROR;
    }
    // Not held: the note gives it (reading it back when it let it go).
    STATUS error =
        VDBItemQuery(GetNoteHandle(), extension.Item, nullptr, 0, nullptr, nullptr, nullptr, value, nullptr);
    if (error != NOERROR) {
        *value = BLOCKID{};
        return KVReturnError(KVMakeKVSTATUS(error));
    }
    return KVNOERROR;
}

void KVRichTextBody::DropExtensionValue(uint32_t index) {
    if (index >= extensions_.size() || !IsNoteItem())
        return;
    RichTextExtension &extension = extensions_[index];
    if (extension.Item.pool == 0)
        return;
    VDBItemDropValue(GetNoteHandle(), extension.Item);
    extension.Value = BLOCKID{};
}

std::vector<BLOCKID> KVRichTextBody::GetAllItemBlockIDs() const {
    std::vector<BLOCKID> items;
    if (GetItemBlockID().pool != 0)
        items.push_back(GetItemBlockID());
    for (const RichTextExtension &extension : extensions_)
        items.push_back(extension.Item);
    return items;
}

void KVRichTextBody::SetAllItemBlockIDs(BLOCKID first, const std::vector<RichTextExtension> &rest) {
    SetItemBlockID(first);
    extensions_ = rest;
}

// --- Building the tree -------------------------------------------------------------------------

KVSTATUS KVRichTextBody::VisitValues(uint32_t first,
                                     const std::function<bool(const uint8_t *, uint32_t)> &visit) {
    return VisitValues(first, [&](const uint8_t *bytes, uint32_t size, const KVRTValueRef *) {
        return visit(bytes, size);
    });
}

KVSTATUS KVRichTextBody::VisitValues(
    uint32_t first, const std::function<bool(const uint8_t *, uint32_t, const KVRTValueRef *)> &visit) {
    // A further value the note gives without taking it up is read into a
    // block of our own, which serves the next such value unless the visit
    // kept it (records built over it refer to it).
    std::shared_ptr<std::vector<uint8_t>> copied;
    for (uint32_t i = first; i <= extensions_.size(); ++i) {
        BLOCKID value = {};
        const uint32_t length = i == 0 ? KVItemBody::GetValueSize() : extensions_[i - 1].Length;
        if (length < 2)
            continue;
        if (i > 0 && extensions_[i - 1].Value.pool == 0 && extensions_[i - 1].Item.pool != 0 &&
            IsNoteItem()) {
            // Copied out of the note: a value it let go of stays let go,
            // and one it holds stays held.
            if (copied == nullptr || copied.use_count() != 1)
                copied = std::make_shared<std::vector<uint8_t>>();
            copied->resize(length);
            DWORD got = 0;
            const STATUS error =
                VDBItemCopyValue(GetNoteHandle(), extensions_[i - 1].Item, copied->data(), length, &got);
            if (error != NOERROR)
                return KVReturnError(KVMakeKVSTATUS(error));
            if (got != length)
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            const KVRTValueRef own = copied;
            if (!visit(copied->data(), length, &own))
                break;
            continue;
        }
        if (i == 0) {
            if (!IsValueBlockIDNull())
                value = GetValueBlockID();
        } else {
            KVSTATUS status = GetExtensionValue(i - 1, &value);
            if (status != KVNOERROR)
                return status;
        }
        if (value.pool == 0)
            continue;
        const uint8_t *p = static_cast<const uint8_t *>(OSLockObject(value.pool));
        if (p == nullptr)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        bool more = false;
        try {
            more = visit(p + value.block, length, nullptr);
        } catch (...) {
            OSUnlockObject(value.pool);
            throw;
        }
        OSUnlockObject(value.pool);
        if (i > 0)
            DropExtensionValue(i - 1);
        if (!more)
            break;
    }
    return KVNOERROR;
}

KVSTATUS KVRichTextBody::Feed(std::vector<KVRTObject> *references) {
    KVRTInputParser parser(this);
    uint64_t stored = KVItemBody::GetValueSize();
    for (const RichTextExtension &extension : extensions_)
        stored += extension.Length;
    KVRTRecordSpill spill(stored >= KVRT_RECORD_FILE_FROM);
    uint32_t running = 0;
    // The record being fed, for the error handler.
    uint16_t signature = 0;
    uint32_t length = 0;
    KVSTATUS read = KVNOERROR;
    // The items of a rich text below the spill size are read as one value:
    // an object whose records a save cut into two items (a graphic, an
    // applet) is read whole, as it is once a later save writes it into one.
    const bool joined = !extensions_.empty() && stored < KVRT_RECORD_FILE_FROM;
    std::vector<uint8_t> all;
    ThrowAllBracket bracket;
    try {
        const auto feed = [&](const uint8_t *bytes, uint32_t size, const KVRTValueRef *own) {
            if (size <= 2) // no record
                return true;
            if (joined && bytes != all.data()) {
                if (all.empty())
                    all.assign(bytes, bytes + 2); // the first type word
                // A value of odd length lacks the pad byte of its last
                // record: the next value's first record starts at an even
                // offset, as it does in its own value.
                if (all.size() % 2 != 0)
                    all.push_back(0);
                all.insert(all.end(), bytes + 2, bytes + size);
                return true;
            }
            // The records are read over the value's own block where the
            // visit lends one; a value read in place (the note's) is copied.
            const KVRTValueRef copied =
                own != nullptr ? *own : std::make_shared<const std::vector<uint8_t>>(bytes, bytes + size);
            const std::vector<uint8_t> &value = *copied;
            parser.FeedValue(copied);
            uint32_t offset = 2;
            // Each header is read once: the look-ahead at the next record
            // is that record's own reading.
            uint32_t header = 0;
            bool headerRead = false;
            while (offset < size) {
                if (!headerRead) {
                    signature = 0;
                    length = 0;
                    if (!KVReadCDHeader(value.data() + offset, size - offset, &signature, &length, &header)) {
                        // A header that does not fit, or a record running
                        // past its value: damaged, never read past the
                        // value. The handler still learns what the header
                        // holds.
                        KVPeekCDHeader(value.data() + offset, size - offset, &signature, &length);
                        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
                    }
                }
                uint32_t next = offset + ((length + 1) & ~1u);
                uint16_t nextSignature = 0;
                uint32_t nextLength = 0, nextHeader = 0;
                headerRead = next < size && KVReadCDHeader(value.data() + next, size - next, &nextSignature,
                                                           &nextLength, &nextHeader);
                if (!headerRead)
                    nextSignature = 0;
                KVSTATUS status = parser.FeedCDRECORD(offset, signature, length, nextSignature, running);
                if (status != KVNOERROR)
                    throw status;
                running += length;
                offset = next;
                signature = nextSignature;
                length = nextLength;
            }
            spill.Flush(&value);
            // Read through: the parser lets go of the value, so that its
            // block can take the next one when no record kept it.
            parser.FeedValue(nullptr);
            return true;
        };
        read = VisitValues(0, feed);
        if (read == KVNOERROR && joined && !all.empty())
            feed(all.data(), static_cast<uint32_t>(all.size()), nullptr);
        signature = 0;
        length = 0;
    } catch (KVSTATUS status) {
        bracket.Restore();
        status = KVCallRTParserErrorHandler(this, running, signature, length, status);
        if (status != KVNOERROR)
            return KVReturnError(status);
        // Excused: keep the tree read so far.
    } catch (const std::bad_alloc &) {
        bracket.Restore();
        return KVReturnError(KVERR_NO_MEMORY);
    }
    bracket.Restore();
    if (read != KVNOERROR)
        return read;
    const KVSTATUS status = parser.Term(running);
    *references = parser.GetSharedReferences();
    return status;
}

KVSTATUS KVRichTextBody::Initialize() {
    if (state_ != kNotBuilt)
        return KVNOERROR;
    // A closed body has nothing to read: its value is gone. Callers that
    // answer for a closed body themselves ask IsOpen first.
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    state_ = kBuilding;
    KVSTATUS status;
    // The shared-field references this load read: its own, whatever other
    // items are read meanwhile.
    std::vector<KVRTObject> references;
    try {
        top_ = KVRTContainer();
        status = top_.SetTopContainer(this);
        if (status == KVNOERROR)
            status = Feed(&references);
    } catch (KVSTATUS thrown) {
        status = thrown;
    } catch (const std::bad_alloc &) {
        status = KVERR_NO_MEMORY;
    }
    if (status != KVNOERROR) {
        // Nothing half-built is kept: a later save cannot write a partial
        // tree over the item.
        Reset();
        return KVReturnError(status);
    }
    state_ = kBuilt;
    // Shared-field references find their shared fields in the note's
    // database, which the reader has no part in.
    try {
        status = KVResolveSharedFieldReferences(this, references);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (status != KVNOERROR) {
        Reset();
        return KVReturnError(status);
    }
    // The paragraph records read raise the top container's highest PAB ID,
    // so that new paragraph definitions never reuse an ID of the item.
    top_.GetRTContainerBody()->CountParagraphsWhenAsked();
    top_.GetRTObjectBody()->KVRTObjectBody::SetDirty(0);
    return KVNOERROR;
}

KVRTContainer &KVRichTextBody::GetRTContainer() {
    if (!IsOpen())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    if (state_ == kNotBuilt) {
        KVSTATUS status = Initialize();
        if (status != KVNOERROR)
            throw status;
    }
    if (!top_.IsValid())
        throw KVSTATUS(KVERR_INVALID_RICHTEXT);
    return top_;
}

namespace {
enum class Family { kParagraph, kNewParagraph, kTextRun, kOther };

// The family of a top-level object: by type, or for a record kept raw by
// its signature (paragraph definition 0xFF82, reference 0x83, formula
// reference 0xBC, hide-when 0xFFBB, style name 0xA6; new paragraph 0x81;
// text 0xFF85).
Family FamilyOf(const KVRTObjectBody *object) {
    KVRTTYPE type = object->GetType();
    if (type != KVRTTYPE_COMPOSITEDATA) {
        if (type >= 61 && type <= 66)
            return Family::kParagraph;
        if (type == 34)
            return Family::kNewParagraph;
        return type == KVRTTYPE_STYLIZEDTEXT ? Family::kTextRun : Family::kOther;
    }
    switch (object->GetCDSignature()) {
    case 0xFF82:
    case 0x83:
    case 0xBC:
    case 0xFFBB:
    case 0xA6:
        return Family::kParagraph;
    case 0x81:
        return Family::kNewParagraph;
    case 0xFF85:
        return Family::kTextRun;
    default:
        return Family::kOther;
    }
}

// Text bytes of a text run kept raw: its length less the header and font ID.
uint32_t TextBytes(const KVRTObjectBody *run) {
    uint16_t signature = 0;
    uint32_t length = 0, header = 0;
    if (run->GetBytes() == nullptr ||
        !KVReadCDHeader(run->GetBytes(), run->GetHeldSize(), &signature, &length, &header))
        return 0;
    return length > header + 4 ? length - header - 4 : 0;
}
} // namespace

int KVRichTextBody::IsEmpty() {
    if (!IsOpen())
        return 1;
    const KVRTBaseContainerBody *top = GetRTContainer().GetRTBaseContainerBody();
    bool runs = false;
    for (uint32_t i = 0; i < top->GetChildCount(); ++i) {
        const KVRTObjectBody *child = top->GetChild(i);
        Family family = FamilyOf(child);
        if (family == Family::kTextRun)
            runs = true;
        if (runs ? family != Family::kTextRun || TextBytes(child) != 0 : family != Family::kParagraph)
            return 0;
    }
    return 1;
}

int KVRichTextBody::IsPlainText() {
    if (!IsOpen())
        return 1;
    const KVRTBaseContainerBody *top = GetRTContainer().GetRTBaseContainerBody();
    for (uint32_t i = 0; i < top->GetChildCount(); ++i)
        if (FamilyOf(top->GetChild(i)) == Family::kOther)
            return 0;
    return 1;
}

// --- Writing it back ---------------------------------------------------------------------------

KVSTATUS KVRichTextBody::Write(std::unique_ptr<KVRTOutputStream> *out, int keepMarks,
                               std::function<KVSTATUS(DHANDLE, uint32_t)> sink) {
    out->reset();
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    KVSTATUS status = Initialize();
    if (status != KVNOERROR)
        return status;
    KVRTObjectBody *top = top_.GetRTObjectBody();
    try {
        // The segments need no size walk of the tree ahead of the write:
        // only the last one is not full, and Finish shrinks it to its bytes.
        out->reset(new KVRTOutputStream(KVRTOutputStream::kTotalUnknown, keepMarks));
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    (*out)->SetSink(std::move(sink));
    status = (*out)->UpdateCDRECORDS(top);
    if (status == KVNOERROR)
        status = (*out)->Finish();
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVRichTextBody::Update(KVRTOutputStream **out, int keepMarks) {
    // A scratch write: the tree keeps its dirty marks until Save.
    *out = nullptr;
    std::unique_ptr<KVRTOutputStream> stream;
    KVSTATUS status = Write(&stream, keepMarks, nullptr);
    if (status != KVNOERROR)
        return status;
    *out = stream.release();
    return KVNOERROR;
}

KVSTATUS KVRichTextBody::Update() {
    KVRTOutputStream *written = nullptr;
    KVSTATUS status = Update(&written);
    if (status != KVNOERROR)
        return status;
    std::unique_ptr<KVRTOutputStream> out(written);
    return top_.IsValid() ? KVNOERROR : KVReturnError(KVERR_INVALID_RICHTEXT);
}

bool KVRichTextBody::AnswersStoredValues() const {
    if (state_ != kBuilt || top_.GetRTObjectBody() == nullptr)
        return true;
    // A tree nobody changed is written only when somebody changes it: the
    // item is what was stored, not what the reader made of it (a table end
    // it added to close a damaged table). A body with nothing stored yet
    // has only its tree.
    return !IsDirty() && (!IsValueBlockIDNull() || !extensions_.empty());
}

uint32_t KVRichTextBody::GetValueSize() const {
    if (!AnswersStoredValues())
        return top_.GetRTObjectBody()->GetSize();
    // Not built, or nobody changed the tree: the stored values as they stand.
    uint32_t total = KVItemBody::GetValueSize() > 2 ? KVItemBody::GetValueSize() - 2 : 0;
    for (const RichTextExtension &extension : extensions_)
        total += extension.Length > 2 ? extension.Length - 2 : 0;
    return total;
}

KVSTATUS KVRichTextBody::Read(uint32_t offset, uint32_t length, void *buffer) {
    uint32_t copied = 0;
    if (buffer != nullptr && IsOpen() && (!IsValueBlockIDNull() || !extensions_.empty())) {
        // Records the reader refuses fail the read as they fail the tree.
        KVSTATUS status = Initialize();
        if (status != KVNOERROR)
            return status;
        if (AnswersStoredValues())
            return ReadStoredValues(offset, length, buffer);
    }
    return ReadStream(offset, length, buffer, &copied);
}

KVSTATUS KVRichTextBody::ReadODS(uint32_t offset, uint16_t odstype, void *record) {
    return KVReadStreamODS(this, offset, odstype, record);
}

KVSTATUS KVRichTextBody::ReadStoredValues(uint32_t offset, uint32_t length, void *buffer) {
    // Each value after its type word, as GetValueSize counts them.
    uint8_t *to = static_cast<uint8_t *>(buffer);
    uint64_t base = 0;
    const KVSTATUS status = VisitValues(0, [&](const uint8_t *bytes, uint32_t size) {
        const uint32_t contribution = size - 2;
        if (offset < base + contribution) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, base + contribution - offset));
            std::memcpy(to, bytes + 2 + (offset - base), n);
            to += n;
            offset += n;
            length -= n;
        }
        base += contribution;
        return length > 0;
    });
    if (status != KVNOERROR)
        return status;
    return length == 0 ? KVNOERROR : KVWARN_END_OF_DATA;
}

KVSTATUS KVRichTextBody::ReadStream(uint32_t offset, uint32_t length, void *buffer, uint32_t *copied) {
    *copied = 0;
    if (buffer == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTOutputStream *written = nullptr;
    KVSTATUS status = Update(&written);
    if (status != KVNOERROR)
        return status;
    std::unique_ptr<KVRTOutputStream> out(written);
    uint8_t *to = static_cast<uint8_t *>(buffer);
    uint64_t base = 0;
    for (uint32_t i = 0; i < out->GetSegmentCount() && length > 0; ++i) {
        uint32_t contribution = out->GetSegmentUsed(i) - 2;
        if (offset < base + contribution) {
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, base + contribution - offset));
            const uint8_t *p = static_cast<const uint8_t *>(OSLockObject(out->GetSegment(i)));
            std::memcpy(to, p + 2 + (offset - base), n);
            OSUnlockObject(out->GetSegment(i));
            to += n;
            offset += n;
            length -= n;
            *copied += n;
        }
        base += contribution;
    }
    return length == 0 ? KVNOERROR : KVWARN_END_OF_DATA;
}

void KVRichTextBody::SetFirstValue(BLOCKID value, uint32_t size) {
    SetValueBlockID(value);
    SetValueSize(size);
    // The first block views the value; the item body (or the note) owns it.
    firstBlock_.SetEmpty();
    firstBlock_.Set(value.pool, value.block, size);
}

KVSTATUS KVRichTextBody::SaveNoteItem(const char *name) {
    DHANDLE note = GetNoteHandle();
    KVNoteBody *noteBody = GetNoteBody();
    const KVString itemName(name != nullptr ? name : GetNamePtr());
    const WORD nameLength = static_cast<WORD>(std::strlen(itemName.GetTextPtr()));
    // (Rich text is never a summary value: the library's summary-if-allowed
    // flag just goes, as the note's append would drop it.)
    const WORD platformFlags = GetVDBFlags() & ~KVITEMFLAG_SUMMARY_IF_ALLOWED;
    // Saved under another name: the items that name already has are
    // replaced, not joined to the new ones on the next load. They go only
    // once the tree is written, so then the segments wait for the end of
    // the write.
    const bool replacing = name != nullptr && KVStringCompare(itemName, KVString(GetNamePtr()), 0) != 0 &&
                           noteBody->HasItem(itemName);
    // The new items first, each segment appended as soon as it is full (a
    // large one, a picture's, written at once to the database's object
    // file), so that the stream holds one segment at a time. A failure
    // takes back those already appended: the note never holds old and new
    // segments of one rich text.
    std::vector<BLOCKID> added;
    std::vector<uint32_t> lengths;
    auto append = [&](DHANDLE segment, uint32_t used) -> KVSTATUS {
        // Room for this segment before it is appended, so that noting it
        // cannot fail afterwards; grown by doubling, as a picture's save
        // appends thousands of segments.
        try {
            if (added.size() == added.capacity())
                added.reserve(added.size() * 2 + 16);
            if (lengths.size() == lengths.capacity())
                lengths.reserve(lengths.size() * 2 + 16);
        } catch (const std::bad_alloc &) {
            return KVReturnError(KVERR_NO_MEMORY);
        }
        BLOCKID item = {};
        STATUS error = VDBItemAppendWrittenAhead(note, platformFlags, itemName.GetTextPtr(), nameLength,
                                                 BLOCKID{segment, 0, 0}, used, &item);
        if (error != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(error));
        added.push_back(item);
        lengths.push_back(used);
        // The first value stays the body's own; the others are read back
        // when somebody reads them.
        if (added.size() > 1)
            VDBItemDropValue(note, item);
        return KVNOERROR;
    };
    auto takeBack = [&] {
        // Segments taken over by the note go with their items.
        for (const BLOCKID &undo : added)
            VDBItemDeleteByBLOCKID(note, undo);
    };
    std::unique_ptr<KVRTOutputStream> out;
    KVSTATUS status;
    try {
        status = Write(&out, 0, replacing ? nullptr : std::function<KVSTATUS(DHANDLE, uint32_t)>(append));
        if (status == KVNOERROR && replacing) {
            status = noteBody->DeleteItem(itemName, 1);
            out->SetSink(append);
        }
        if (status == KVNOERROR)
            status = out->HandOverAll(); // the last segment (every one when replacing)
    } catch (...) {
        takeBack();
        throw;
    }
    if (status != KVNOERROR) {
        takeBack();
        return status;
    }
    out.reset();
    // Then the old ones.
    STATUS failed = NOERROR;
    for (const BLOCKID &old : GetAllItemBlockIDs()) {
        STATUS error = VDBItemDeleteByBLOCKID(note, old);
        if (error != NOERROR && failed == NOERROR)
            failed = error;
    }
    // Point the body at the new items; it holds the first value (as the
    // note holds it) and asks for the others when it reads them.
    std::vector<RichTextExtension> rest;
    for (size_t i = 1; i < added.size(); ++i)
        rest.push_back(RichTextExtension{added[i], BLOCKID{}, lengths[i]});
    BLOCKID firstValue = {};
    DWORD firstLength = 0;
    VDBItemQuery(note, added[0], nullptr, 0, nullptr, nullptr, nullptr, &firstValue, &firstLength);
    SetAllItemBlockIDs(added[0], rest);
    SetFirstValue(firstValue, firstLength);
    if (name != nullptr)
        SetName(KVString(name));
    if (failed != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(failed));
    return KVNOERROR;
}

namespace {
// Sets (dirty 1) or clears the mark of every object of the tree.
void MarkTree(KVRTObjectBody *body, int dirty) {
    if (body == nullptr)
        return;
    body->KVRTObjectBody::SetDirty(dirty);
    if (!body->IsBaseContainer())
        return;
    KVRTBaseContainerBody *container = static_cast<KVRTBaseContainerBody *>(body);
    MarkTree(container->GetBeginRecord(), dirty);
    MarkTree(container->GetEndRecord(), dirty);
    for (uint32_t i = 0; i < container->GetChildCount(); ++i)
        MarkTree(container->GetChild(i), dirty);
}
} // namespace

KVSTATUS KVRichTextBody::Save(const char *name) {
    if (name == nullptr && !IsDirty())
        return KVNOERROR;
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // Objects clear their marks as they are written, in the one walk of
    // the tree; a save that fails leaves the whole tree marked, so nothing
    // that was waiting to be saved passes for saved.
    if (IsNoteItem()) {
        KVSTATUS status = SaveNoteItem(name);
        if (status != KVNOERROR) {
            MarkTree(top_.GetRTObjectBody(), 1);
            return status;
        }
    } else {
        KVRTOutputStream *written = nullptr;
        KVSTATUS status = Update(&written, 0);
        if (status != KVNOERROR) {
            MarkTree(top_.GetRTObjectBody(), 1);
            return status;
        }
        std::unique_ptr<KVRTOutputStream> out(written);
        // A free value keeps its segments in memory: the first as its value,
        // the others as continuation values.
        std::vector<RichTextExtension> rest;
        for (uint32_t i = 1; i < out->GetSegmentCount(); ++i)
            rest.push_back(
                RichTextExtension{BLOCKID{}, BLOCKID{out->GetSegment(i), 0, 0}, out->GetSegmentUsed(i)});
        if (GetFreeValueMem() && !IsValueBlockIDNull())
            OSMemFree(GetValueBlockID().pool);
        SetFirstValue(BLOCKID{out->GetSegment(0), 0, 0}, out->GetSegmentUsed(0));
        SetFreeValueMem(1);
        FreeOwnedExtensions();
        extensions_ = rest;
        ownsExtensions_ = true;
        out->Release();
    }
    KVItemBody::SetDirty(0);
    return KVNOERROR;
}

// --- The empty rich text ----------------------------------------------------------------------

namespace {
void PutWord(std::vector<uint8_t> *out, size_t at, uint16_t word) {
    (*out)[at] = static_cast<uint8_t>(word & 0xFF);
    (*out)[at + 1] = static_cast<uint8_t>(word >> 8);
}
} // namespace

const std::vector<uint8_t> &KVEmptyRichTextRecords() {
    // Built once, field by field in stored (little-endian) order.
    static const std::vector<uint8_t> records = [] {
        const size_t pab = 0, ref = 82, run = 86;
        std::vector<uint8_t> r(94, 0);
        // Paragraph definition 0xFF82 (word form), 82 bytes: ID 1, left and
        // first-line margins of 1440 twips, one tab at 720, flags 0x0100,
        // flags2 0x0794, the six extension words 0.
        PutWord(&r, pab + 0, 0xFF82);
        PutWord(&r, pab + 2, 82);
        PutWord(&r, pab + 4, 1);
        PutWord(&r, pab + 14, 1440);
        PutWord(&r, pab + 18, 1440);
        PutWord(&r, pab + 22, 720);
        PutWord(&r, pab + 62, 0x0100);
        PutWord(&r, pab + 68, 0x0794);
        // Paragraph reference 0x83 (byte form), 4 bytes, to ID 1.
        r[ref] = 0x83;
        r[ref + 1] = 4;
        PutWord(&r, ref + 2, 1);
        // Text run 0xFF85 (word form) with no text: header and font ID
        // 0x0A000001 (face 1, plain, colour 0, 10 point).
        PutWord(&r, run + 0, 0xFF85);
        PutWord(&r, run + 2, 8);
        PutWord(&r, run + 4, 0x0001);
        PutWord(&r, run + 6, 0x0A00);
        return r;
    }();
    return records;
}

// --- Item-level operations --------------------------------------------------------------------

int KVRichTextBody::IsValid() {
    if (!IsOpen())
        return 0;
    if (state_ == kNotBuilt && Initialize() != KVNOERROR)
        return 0;
    return top_.IsValid();
}

KVSTATUS KVRichTextBody::ReadyTop(KVRTContainerBody **top) {
    *top = nullptr;
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    KVSTATUS status = Initialize();
    if (status != KVNOERROR)
        return status;
    if (!top_.IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    *top = top_.GetRTContainerBody();
    return KVNOERROR;
}

int KVRichTextBody::HasType(KVRTTYPE type) {
    if (!IsOpen())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    KVSTATUS status = Initialize();
    if (status != KVNOERROR)
        throw status;
    KVRTObject found;
    status = top_.GetRTBaseContainerBody()->FindFirst(type, found);
    if (status == KVNOERROR)
        return 1;
    if (status == KVWARN_NOT_FOUND)
        return 0;
    throw status;
}

uint16_t KVRichTextBody::GetNewPABID() {
    if (!IsOpen())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    if (state_ != kBuilt || top_.GetRTContainerBody() == nullptr)
        throw KVSTATUS(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    return top_.GetRTContainerBody()->GetNewPABID();
}

KVSTATUS KVRichTextBody::Append(const KVString &text, int paragraphs) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->Append(text, paragraphs); });
}

KVSTATUS KVRichTextBody::Append(const KVRichText &richText) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->Append(richText); });
}

KVSTATUS KVRichTextBody::Append(const KVRTObject &object, KVRTObject *inserted) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->Append(object, inserted); });
}

KVSTATUS KVRichTextBody::Append(const KVRTObject &object, int siblings, KVRTObject *inserted) {
    KVRTContainerBody *top = nullptr;
    KVSTATUS status = ReadyTop(&top);
    return status != KVNOERROR ? status : top_.Append(object, siblings, inserted);
}

KVSTATUS KVRichTextBody::SetValue(const KVString &text, int paragraphs) {
    KVRTContainerBody *top = nullptr;
    KVSTATUS status = ReadyTop(&top);
    return status != KVNOERROR ? status : top_.SetValue(text, paragraphs);
}

// --- Cursors, text and styles at cursors ------------------------------------------------------

KVSTATUS KVRichTextBody::GetCursor(KVRTCursor *cursor) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->GetCursor(cursor); });
}

KVSTATUS KVRichTextBody::GetEndCursor(KVRTCursor *cursor) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->GetEndCursor(cursor); });
}

KVSTATUS KVRichTextBody::ExtractText(const KVRTCursor *start, const KVRTCursor *end, KVString *text,
                                     KVRTCursor *stop) {
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (text == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTContainerBody *top = nullptr;
    KVSTATUS status = ReadyTop(&top);
    if (status != KVNOERROR)
        return status;
    // The containers report where the text stopped through SetTextCursor.
    textStop_ = stop;
    try {
        status = start == nullptr ? top->GetText(text) : top->GetText(*start, *end, text);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    textStop_ = nullptr;
    if (status == KVWARN_TOO_MUCH_TEXT || status == KVNOERROR)
        return status;
    return KVReturnError(status);
}

KVSTATUS KVRichTextBody::GetText(KVString *text, KVRTCursor *stop) {
    return ExtractText(nullptr, nullptr, text, stop);
}

KVSTATUS KVRichTextBody::GetText(const KVRTCursor &start, const KVRTCursor &end, KVString *text,
                                 KVRTCursor *stop) {
    return ExtractText(&start, &end, text, stop);
}

KVSTATUS KVRichTextBody::SetTextCursor(const KVRTCursor &cursor) {
    if (textStop_ != nullptr && textStop_ != &cursor && !cursor.IsNull())
        textStop_->Copy(cursor);
    return KVNOERROR;
}

KVSTATUS KVRichTextBody::BuiltFor(const KVRTCursor &cursor) {
    KVRTContainerBody *top = nullptr;
    KVSTATUS status = BuiltTop(&top);
    if (status != KVNOERROR)
        return status;
    return cursor.IsNull() ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : KVNOERROR;
}

KVSTATUS KVRichTextBody::GetFontStyle(const KVRTCursor &cursor, KVFontStyle *style) {
    KVSTATUS status = BuiltFor(cursor);
    return status != KVNOERROR ? status : cursor.GetFontStyle(style);
}

KVSTATUS KVRichTextBody::GetParagraphStyle(const KVRTCursor &cursor, KVParagraphStyle *style) {
    KVSTATUS status = BuiltFor(cursor);
    if (status != KVNOERROR)
        return status;
    if (style == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!cursor.IsValid())
        return KVReturnError(KVERR_INVALID_CURSOR);
    KVRTChar element;
    status = cursor.GetRTElement(&element);
    if (status != KVNOERROR)
        return status;
    // The style in force at the cursor's object (a character stands for its
    // run).
    return KVReturnError(KVFindParagraphStyle(KVRTObject(element.GetRTObjectBody()), *style));
}

KVSTATUS KVRichTextBody::SetParagraphStyle(const KVRTCursor &cursor, const KVParagraphStyle &style) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->SetParagraphStyle(cursor, style); });
}

KVSTATUS KVRichTextBody::SetParagraphStyle(const KVRTCursor &start, const KVRTCursor &end,
                                           const KVParagraphStyle &style) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->SetParagraphStyle(start, end, style); });
}

KVSTATUS KVRichTextBody::AddParagraphsToList(KVRTObject *object) {
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (state_ == kNotBuilt || top_.GetRTContainerBody() == nullptr)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    return top_.GetRTContainerBody()->AddParagraphsToList(object);
}

int KVRichTextBody::GetPageBreakBefore(const KVRTCursor &cursor) {
    if (!IsOpen())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    KVSTATUS status = Initialize();
    if (status != KVNOERROR)
        throw status;
    if (!top_.IsValid())
        throw KVSTATUS(KVERR_INVALID_RICHTEXT);
    KVParagraphStyle style;
    status = GetParagraphStyle(cursor, &style);
    if (status != KVNOERROR)
        throw status;
    return style.GetPageBreakBefore();
}

KVSTATUS KVRichTextBody::SetPageBreakBefore(const KVRTCursor &cursor, int on) {
    KVRTContainerBody *top = nullptr;
    KVSTATUS status = ReadyTop(&top);
    if (status != KVNOERROR)
        return status;
    KVParagraphStyle style;
    status = GetParagraphStyle(cursor, &style);
    if (status != KVNOERROR)
        return KVReturnError(status);
    style.SetPageBreakBefore(on);
    status = SetParagraphStyle(cursor, style);
    return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
}

KVSTATUS KVRichTextBody::SetFontStyle(const KVRTCursor &start, const KVRTCursor &end,
                                      const KVFontStyle &style, uint32_t mask) {
    // No closed test of its own: the build answers for a closed body.
    KVSTATUS status = Initialize();
    if (status != KVNOERROR)
        return status;
    if (!IsValid())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    KVFontStyle local;
    status = KVRTAddCDFaceToFontTable(this, style, &local, mask);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return top_.GetRTContainerBody()->SetFontStyle(start, end, local, mask);
}

KVSTATUS KVRichTextBody::SetFontStyle(const KVRTCursor &cursor, const KVFontStyle &style) {
    KVRTContainerBody *top = nullptr;
    KVSTATUS status = ReadyTop(&top);
    if (status != KVNOERROR)
        return status;
    KVFontStyle local;
    status = KVRTAddCDFaceToFontTable(this, style, &local, 0xFFFFFFFFu);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return top->SetFontStyle(cursor, local);
}

KVSTATUS KVRichTextBody::BuiltTop(KVRTContainerBody **top) {
    *top = nullptr;
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    KVSTATUS status = Initialize();
    if (status == KVNOERROR)
        *top = top_.GetRTContainerBody();
    return status;
}

KVSTATUS KVRichTextBody::StartNewParagraph(KVRTCursor *cursor) {
    return OnTop(false, [&](KVRTContainerBody *top) { return top->StartNewParagraph(cursor); });
}

KVSTATUS KVRichTextBody::MergeNextParagraph(KVRTCursor *cursor) {
    return OnTop(false, [&](KVRTContainerBody *top) { return top->MergeNextParagraph(cursor); });
}

KVSTATUS KVRichTextBody::MergePreviousParagraph(KVRTCursor *cursor) {
    return OnTop(false, [&](KVRTContainerBody *top) { return top->MergePreviousParagraph(cursor); });
}

KVSTATUS KVRichTextBody::MergeParagraphs(KVRTCursor *first, KVRTCursor *second) {
    return OnTop(false, [&](KVRTContainerBody *top) { return top->MergeParagraphs(first, second); });
}

KVSTATUS KVRichTextBody::Insert(const KVString &text, KVRTCursor *cursor, int paragraphs) {
    KVRTContainerBody *top = nullptr;
    KVSTATUS status = ReadyTop(&top);
    if (status != KVNOERROR)
        return status;
    return cursor == nullptr ? top->Append(text, paragraphs) : top->Insert(text, cursor, paragraphs);
}

KVSTATUS KVRichTextBody::Insert(const KVRichText &richText, KVRTCursor *cursor) {
    KVRTContainerBody *top = nullptr;
    KVSTATUS status = ReadyTop(&top);
    if (status != KVNOERROR)
        return status;
    return cursor == nullptr ? top->Append(richText) : top->Insert(richText, cursor);
}

KVSTATUS KVRichTextBody::Insert(const KVRTObject &object, KVRTCursor *cursor, KVRTObject *inserted) {
    KVRTContainerBody *top = nullptr;
    KVSTATUS status = ReadyTop(&top);
    if (status != KVNOERROR)
        return status;
    return cursor == nullptr ? top->Append(object, inserted) : top->Insert(object, cursor, inserted);
}

// --- Attachments shown in the rich text ------------------------------------------------------

namespace {
// The hotspot records of an attachment: a begin record 0xFFA9 (word form:
// header, WORD type 4, DWORD flags, WORD data length, then the attachment
// name and the file name, each NUL-terminated) up to the end record 0xAA.
constexpr uint16_t kSigHotspotBegin = 0xFFA9;
constexpr uint16_t kSigHotspotEnd = 0xAA;
constexpr uint16_t kHotspotTypeFile = 4;

// The attachment name of a raw attachment begin record; FALSE for any
// other object.
bool RawAttachmentName(const KVRTObjectBody *body, std::string *name) {
    if (body->IsClosed() || body->GetType() != KVRTTYPE_COMPOSITEDATA ||
        body->GetCDSignature() != kSigHotspotBegin || body->GetHeldSize() < 12)
        return false;
    const uint8_t *p = body->GetBytes();
    if ((p[4] | (p[5] << 8)) != kHotspotTypeFile)
        return false;
    const uint32_t length = std::min<uint32_t>(p[10] | (p[11] << 8), body->GetHeldSize() - 12);
    const char *data = reinterpret_cast<const char *>(p + 12);
    name->assign(data, strnlen(data, length));
    return true;
}

// The first raw attachment of the name (any name when name is null) in the
// tree, in document order.
KVRTObjectBody *FindRawAttachment(const KVRTBaseContainerBody *top, const KVString *name) {
    KVRTObject at(const_cast<KVRTBaseContainerBody *>(top));
    KVRTObject next;
    while (KVRTStepForward(top, at, next) == KVNOERROR) {
        at = next;
        std::string found;
        if (!RawAttachmentName(at.GetRTObjectBody(), &found))
            continue;
        if (name == nullptr || KVStringCompare(KVString(reinterpret_cast<const int *>(found.data()),
                                                        static_cast<uint32_t>(found.size())),
                                               *name, 0) == 0)
            return at.GetRTObjectBody();
    }
    return nullptr;
}
} // namespace

int KVRTRemoveRawAttachment(KVRTBaseContainerBody *top, const KVString *name) {
    KVRTObjectBody *begin = FindRawAttachment(top, name);
    if (begin == nullptr)
        return 0;
    // The begin record, what it shows, and its end record leave together.
    KVRTBaseContainerBody *container = begin->GetParentBody();
    const uint32_t first = static_cast<uint32_t>(container->FindChild(begin));
    uint32_t last = first;
    for (uint32_t i = first + 1; i < container->GetChildCount(); ++i) {
        if (container->GetChild(i)->GetCDSignature() == kSigHotspotEnd) {
            last = i;
            break;
        }
    }
    for (uint32_t i = last + 1; i-- > first;)
        container->RemoveChild(container->GetChild(i));
    return 1;
}

namespace {
// After a look-up by name (found: its status): takes the element found out
// of the tree, then, given a note, deletes the note's file or object of the
// name through remove. A rich text that shows what the note lacks is
// reported, not passed off as a deletion of both. KVWARN_NOT_FOUND is
// returned as is.
template <class Remove>
KVSTATUS KVRTRemoveShown(KVSTATUS found, KVRTObject &element, KVNoteBody *note, Remove remove) {
    if (found != KVNOERROR)
        return found == KVWARN_NOT_FOUND ? found : KVReturnError(found);
    element.RemoveThis();
    if (note != nullptr) {
        KVSTATUS status = remove(note);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    return KVNOERROR;
}
} // namespace

int KVRichTextBody::HasAttachments() {
    return HasType(23);
}

KVSTATUS KVRichTextBody::DeleteAttachment(const KVString &name, int fromNote) {
    KVRTContainerBody *top = nullptr;
    KVSTATUS status = BuiltTop(&top);
    if (status != KVNOERROR)
        return status;
    KVRTAttachment found;
    return KVRTRemoveShown(top->GetAttachment(name, &found), found, fromNote ? GetNoteBody() : nullptr,
                           [&name](KVNoteBody *note) { return note->DeleteAttachment(name, 0); });
}

KVSTATUS KVRichTextBody::DeleteAttachment(const KVAttachment *attachment, int fromNote) {
    if (attachment == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return DeleteAttachment(attachment->GetAttachmentName(), fromNote);
}

KVSTATUS KVRTTopLevelObjects(const KVRichText &richText, std::vector<KVRTObject> *objects) {
    KVRichTextBody *body = richText.GetRichTextBody();
    if (body == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status = body->Initialize();
    if (status != KVNOERROR)
        return status;
    try {
        const KVRTBaseContainerBody *top = body->GetRTContainer().GetRTBaseContainerBody();
        for (uint32_t i = 0; i < top->GetChildCount(); ++i)
            objects->emplace_back(top->GetChild(i));
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

// --- OLE objects shown in the rich text ----------------------------------------------------------

namespace {
// The first OLE element of the name under the top container, in document
// order; KVWARN_NOT_FOUND when none.
KVSTATUS FindOLEElement(KVRTContainerBody *top, const KVString &name, KVRTOLEObject *result) {
    try {
        KVRTObject found;
        KVSTATUS status = top->FindFirst(57, found);
        while (status == KVNOERROR) {
            if (found.GetRTObjectBody()->GetClassID() == KVCLASSID_RTOLEObjectBody) {
                KVRTOLEObject element(found);
                if (KVStringCompare(element.GetAttachmentName(), name, 0) == 0) {
                    *result = element;
                    return KVNOERROR;
                }
            }
            KVRTObject next;
            status = top->FindNext(found, 57, next);
            found = next;
        }
        return status;
    } catch (KVSTATUS thrown) {
        return thrown;
    }
}
} // namespace

KVSTATUS KVRichTextBody::GetOLEObject(const KVString &name, KVRTOLEObject *result) {
    if (name.IsNull() || name.GetByteCount() == 0 || result == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTContainerBody *top = nullptr;
    KVSTATUS status = ReadyTop(&top);
    if (status != KVNOERROR)
        return status;
    status = FindOLEElement(top, name, result);
    return status == KVNOERROR || status == KVWARN_NOT_FOUND ? status : KVReturnError(status);
}

KVSTATUS KVRichTextBody::DeleteOLEObject(const KVString &name, int fromNote) {
    KVRTContainerBody *top = nullptr;
    KVSTATUS status = BuiltTop(&top);
    if (status != KVNOERROR)
        return status;
    KVRTOLEObject element;
    return KVRTRemoveShown(FindOLEElement(top, name, &element), element, fromNote ? GetNoteBody() : nullptr,
                           [&name](KVNoteBody *note) { return note->DeleteOLEObject(name, 0); });
}

KVSTATUS KVRichTextBody::DeleteOLEObject(KVRTOLEObject &object, int fromNote) {
    KVString name;
    try {
        name = object.GetAttachmentName();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return DeleteOLEObject(name, fromNote);
}

KVSTATUS KVRichTextBody::CreateOLEObject(const KVString &path, const KVOLEGUID &classID,
                                         KVOLECLIPBOARDFORMAT format, const KVString &className,
                                         const KVString &name2, KVRTCursor *cursor,
                                         const KVString &attachmentName, KVRTOLEObject *result) {
    return OnTop(false, [&](KVRTContainerBody *top) {
        return top->CreateOLEObject(path, classID, format, className, name2, cursor, attachmentName, result);
    });
}

KVSTATUS KVRichTextBody::CreateOLEObject(const KVRTOLEObject &source, KVRTCursor *cursor,
                                         KVRTOLEObject *result) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->CreateOLEObject(source, cursor, result); });
}

KVSTATUS KVRichTextBody::CreateOLEObject(const KVOLEObject &object, KVOLECLIPBOARDFORMAT format,
                                         const KVString &className, KVRTCursor *cursor,
                                         KVRTOLEObject *result) {
    return OnTop(false, [&](KVRTContainerBody *top) {
        return top->CreateOLEObject(object, format, className, cursor, result);
    });
}

KVSTATUS KVRichText::GetOLEObject(const KVString &name, KVRTOLEObject *result) const {
    // An empty handle holds no object: "not found", as for an unknown name.
    if (GetRichTextBody() == nullptr) {
        if (result != nullptr)
            *result = KVRTOLEObject();
        return KVWARN_NOT_FOUND;
    }
    return GetRichTextBody()->GetOLEObject(name, result);
}

KVSTATUS KVRichText::DeleteOLEObject(const KVString &name, int fromNote) {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->DeleteOLEObject(name, fromNote);
}

KVSTATUS KVRichText::DeleteOLEObject(KVRTOLEObject &object, int fromNote) {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->DeleteOLEObject(object, fromNote);
}

KVSTATUS KVRichText::CreateOLEObject(const KVString &path, const KVOLEGUID &classID,
                                     KVOLECLIPBOARDFORMAT format, const KVString &className,
                                     const KVString &name2, KVRTCursor *cursor,
                                     const KVString &attachmentName, KVRTOLEObject *result) const {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->CreateOLEObject(path, classID, format, className, name2, cursor, attachmentName,
                                              result);
}

KVSTATUS KVRichText::CreateOLEObject(const KVRTOLEObject &source, KVRTCursor *cursor,
                                     KVRTOLEObject *result) const {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->CreateOLEObject(source, cursor, result);
}

KVSTATUS KVRichText::CreateOLEObject(const KVOLEObject &object, KVOLECLIPBOARDFORMAT format,
                                     const KVString &className, KVRTCursor *cursor,
                                     KVRTOLEObject *result) const {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->CreateOLEObject(object, format, className, cursor, result);
}

// --- Handle ------------------------------------------------------------------------------------

KVRichText::KVRichText(const KVString &text) {
    KVSTATUS status = Append(text, 0);
    if (status != KVNOERROR)
        throw status;
}

KVRichText::KVRichText(const KVItem &item) : KVItem(item) {
    if (!KVIsFolioInitialized()) {
        KVItem::operator=(KVItem());
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    }
    if (GetItemBody() != nullptr && GetItemBody()->GetClassID() != KVCLASSID_RichTextBody) {
        KVItem::operator=(KVItem());
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    }
}

KVRichText &KVRichText::operator=(const KVItem &item) {
    if (this == &item)
        return *this;
    if (item.GetItemBody() != nullptr && item.GetItemBody()->GetClassID() != KVCLASSID_RichTextBody)
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    KVItem::operator=(item);
    return *this;
}

KVRichText::KVRichText(KVRichTextBody *body) {
    KVItem::operator=(body);
}

KVRichTextBody *KVRichText::Body() {
    if (GetItemBody() == nullptr)
        KVItem::operator=(new KVRichTextBody());
    return GetRichTextBody();
}

KVRichTextBody *KVRichText::BodyOrThrow() const {
    if (GetRichTextBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody();
}

KVSTATUS KVRichText::GetRTContainer(KVRTContainer *top) {
    if (top == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        *top = Body()->GetRTContainer();
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVRTContainer &KVRichText::GetRTContainer() const {
    return BodyOrThrow()->GetRTContainer();
}

KVRTTYPE KVRichText::GetType() const {
    return BodyOrThrow()->GetRTContainer().GetType();
}

uint32_t KVRichText::GetValueSize() const {
    return BodyOrThrow()->GetValueSize();
}

int KVRichText::IsEmpty() const {
    return GetRichTextBody() == nullptr ? 1 : GetRichTextBody()->IsEmpty();
}

int KVRichText::IsPlainText() const {
    return GetRichTextBody() == nullptr ? 1 : GetRichTextBody()->IsPlainText();
}

int KVRichText::IsValid() const {
    return GetRichTextBody() == nullptr ? 0 : GetRichTextBody()->IsValid();
}

int KVRichText::HasAttachments() const {
    return GetRichTextBody() == nullptr ? 0 : GetRichTextBody()->HasAttachments();
}

int KVRichText::HasOLEObjects() const {
    return GetRichTextBody() == nullptr ? 0 : GetRichTextBody()->HasOLEObjects();
}

KVSTATUS KVRichText::DeleteAttachment(const KVString &name, int fromNote) {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->DeleteAttachment(name, fromNote);
}

KVSTATUS KVRichText::DeleteAttachment(const KVAttachment *attachment, int fromNote) {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->DeleteAttachment(attachment, fromNote);
}

KVSTATUS KVRichText::Save(const char *name) {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->Save(name);
}

KVSTATUS KVRichText::Append(const KVString &text, int paragraphs) {
    return Body()->Append(text, paragraphs);
}

KVSTATUS KVRichText::Append(const KVRichText &richText) {
    return Body()->Append(richText);
}

KVSTATUS KVRichText::Append(const KVRTObject &object, KVRTObject *inserted) {
    return Body()->Append(object, inserted);
}

KVSTATUS KVRichText::Append(const KVRTObject &object, int siblings, KVRTObject *inserted) {
    return Body()->Append(object, siblings, inserted);
}

KVSTATUS KVRichText::Append(const KVString &text, int paragraphs, KVNoteBody *note) {
    if (GetRichTextBody() != nullptr)
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    if (note == nullptr)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    KVSTATUS status = Append(text, paragraphs);
    if (status != KVNOERROR)
        return KVReturnError(status);
    if ((note->GetNoteType() & 0x0004) == 0)
        return KVNOERROR;
    // Rich text of a form, subform or page opens with a new paragraph.
    KVRTBaseContainerBody *top = GetRichTextBody()->GetRTContainer().GetRTBaseContainerBody();
    if (!top->HasChildren())
        return KVReturnError(KVWARN_NOT_FOUND);
    std::unique_ptr<KVRTObjectBody> record;
    try {
        record.reset(KVRTNewParagraphRecord());
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    status = top->InsertChild(0, record.get());
    if (status != KVNOERROR)
        return KVReturnError(status);
    record.release();
    return KVNOERROR;
}

KVSTATUS KVRichText::SetValue(const KVString &text, int paragraphs) {
    if (GetRichTextBody() == nullptr)
        return Append(text, paragraphs);
    return GetRichTextBody()->SetValue(text, paragraphs);
}

KVRichText &KVRichText::operator<<(const KVString &text) {
    KVRTThrowIfFailed(Append(text, 0));
    return *this;
}

KVRichText &KVRichText::operator<<(const KVRichText &richText) {
    KVRTThrowIfFailed(Append(richText));
    return *this;
}

KVRichText &KVRichText::operator<<(const KVRTObject &object) {
    KVRTThrowIfFailed(Append(object, nullptr));
    return *this;
}

// --- Handle: cursors, text and styles ----------------------------------------------------------

KVSTATUS KVRichText::GetCursor(KVRTCursor *cursor) const {
    if (GetRichTextBody() == nullptr) {
        // A null handle becomes a free-standing rich text holding nothing.
        KVSTATUS status = const_cast<KVRichText *>(this)->Append(KVString(""), 0);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    return GetRichTextBody()->GetCursor(cursor);
}

KVSTATUS KVRichText::GetEndCursor(KVRTCursor *cursor) const {
    if (GetRichTextBody() == nullptr) {
        KVSTATUS status = const_cast<KVRichText *>(this)->Append(KVString(""), 0);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    return GetRichTextBody()->GetEndCursor(cursor);
}

KVSTATUS KVRichText::GetText(KVString *text, KVRTCursor *stop) const {
    if (GetRichTextBody() == nullptr) {
        if (text == nullptr)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        *text = "";
        return KVNOERROR;
    }
    return GetRichTextBody()->GetText(text, stop);
}

KVSTATUS KVRichText::GetText(const KVRTCursor &start, const KVRTCursor &end, KVString *text,
                             KVRTCursor *stop) const {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->GetText(start, end, text, stop);
}

KVSTATUS KVRichText::GetFontStyle(const KVRTCursor &cursor, KVFontStyle *style) const {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->GetFontStyle(cursor, style);
}

KVSTATUS KVRichText::GetParagraphStyle(const KVRTCursor &cursor, KVParagraphStyle *style) const {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->GetParagraphStyle(cursor, style);
}

KVSTATUS KVRichText::SetParagraphStyle(const KVRTCursor &cursor, const KVParagraphStyle &style) {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->SetParagraphStyle(cursor, style);
}

KVSTATUS KVRichText::SetParagraphStyle(const KVRTCursor &start, const KVRTCursor &end,
                                       const KVParagraphStyle &style) {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->SetParagraphStyle(start, end, style);
}

int KVRichText::GetPageBreakBefore(const KVRTCursor &cursor) const {
    return BodyOrThrow()->GetPageBreakBefore(cursor);
}

KVSTATUS KVRichText::SetPageBreakBefore(const KVRTCursor &cursor, int on) {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->SetPageBreakBefore(cursor, on);
}

KVSTATUS KVRichText::SetFontStyle(const KVRTCursor &start, const KVRTCursor &end, const KVFontStyle &style,
                                  uint32_t mask) {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->SetFontStyle(start, end, style, mask);
}

KVSTATUS KVRichText::SetFontStyle(const KVRTCursor &cursor, const KVFontStyle &style) {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->SetFontStyle(cursor, style);
}

KVSTATUS KVRichText::StartNewParagraph(KVRTCursor *cursor) {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->StartNewParagraph(cursor);
}

KVSTATUS KVRichText::MergeNextParagraph(KVRTCursor *cursor) {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->MergeNextParagraph(cursor);
}

KVSTATUS KVRichText::MergePreviousParagraph(KVRTCursor *cursor) {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->MergePreviousParagraph(cursor);
}

KVSTATUS KVRichText::MergeParagraphs(KVRTCursor *first, KVRTCursor *second) {
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->MergeParagraphs(first, second);
}

KVSTATUS KVRichText::Insert(const KVString &text, KVRTCursor *cursor, int paragraphs) {
    if (cursor == nullptr)
        return Append(text, paragraphs);
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->Insert(text, cursor, paragraphs);
}

KVSTATUS KVRichText::Insert(const KVRichText &richText, KVRTCursor *cursor) {
    if (cursor == nullptr)
        return Append(richText);
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->Insert(richText, cursor);
}

KVSTATUS KVRichText::Insert(const KVRTObject &object, KVRTCursor *cursor, KVRTObject *inserted) {
    if (cursor == nullptr)
        return Append(object, inserted);
    if (GetRichTextBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRichTextBody()->Insert(object, cursor, inserted);
}
