// The record reader (header, object stack, parser) and the output stream.
#include "kvapi/richtext/kvrtinit.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "folio/cdrec.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/kvrt.h"

// Reads the header at p and returns 1, or returns 0 with the outputs untouched, so callers may
// preset them. The second byte picks the form: 0x00 an LSIG, 0xFF a WSIG, and any other value is
// itself the length of a BSIG. Bytes DD 04 thus give signature 0xDD, length 4 and the BSIG header
// size.
int KVReadCDHeader(const uint8_t *p, uint32_t avail, uint16_t *signature, uint32_t *length,
                   uint32_t *header) {
    // Two bytes are needed to look at p[1]; the longer header forms check for their own size in
    // their case.
    if (p == nullptr || avail < 2)
        return 0;
    void *at = const_cast<uint8_t *>(p);
    uint32_t size, field;
    uint16_t sig;
    switch (p[1]) {
    case 0x00: {
        if (avail < ODSLength(ODS_LSIG))
            return 0;
        LSIG h;
        ODSReadMemory(&at, ODS_LSIG, &h, 1);
        sig = h.Signature;
        field = h.Length;
        size = ODSLength(ODS_LSIG);
        break;
    }
    case 0xFF: {
        if (avail < ODSLength(ODS_WSIG))
            return 0;
        WSIG h;
        ODSReadMemory(&at, ODS_WSIG, &h, 1);
        sig = h.Signature;
        field = h.Length;
        size = ODSLength(ODS_WSIG);
        break;
    }
    default: {
        BSIG h;
        ODSReadMemory(&at, ODS_BSIG, &h, 1);
        sig = h.Signature;
        field = h.Length;
        size = ODSLength(ODS_BSIG);
        break;
    }
    }
    // A zero length counts as a record made of its header alone. Together with the check below
    // this keeps each accepted length at least as large as the header, so a loop stepping by it
    // moves forward.
    if (field == 0)
        field = size;
    // The length covers the header, so it may not be smaller than it, nor reach past the bytes
    // available.
    if (field < size || field > CD_MAX_RECORD_LENGTH || field > avail)
        return 0;
    *signature = sig;
    *length = field;
    *header = size;
    return 1;
}

// --- Object stack ------------------------------------------------------------------------------

KVRTObjectStack::KVRTObjectStack(uint32_t capacity) {
    KVSTATUS status = Reallocate(capacity);
    if (status != KVNOERROR)
        throw status;
}

KVRTObjectStack::~KVRTObjectStack() {
    delete[] slots_;
}

// Moves the handles to a new array. The old array is deleted only after the new one is allocated
// and filled, so a lack of memory leaves the stack as it was. Capacity 0 still allocates one slot,
// because a null slots_ means an invalid stack to the other methods.
KVSTATUS KVRTObjectStack::Reallocate(uint32_t capacity) {
    if (capacity < count_)
        return KVReturnError(KVERR_RTPARSER_INVALID_STACK);
    KVRTObject *slots = new (std::nothrow) KVRTObject[capacity == 0 ? 1 : capacity];
    if (slots == nullptr)
        return KVReturnError(KVERR_NO_MEMORY);
    for (uint32_t i = 0; i < count_; ++i)
        slots[i] = slots_[i];
    delete[] slots_;
    slots_ = slots;
    capacity_ = capacity;
    return KVNOERROR;
}

KVSTATUS KVRTObjectStack::Push(const KVRTObject &object) {
    if (slots_ == nullptr)
        return KVReturnError(KVERR_RTPARSER_INVALID_STACK);
    if (count_ >= capacity_) {
        // Grows to the next multiple of ten above the count: a full stack of 10 goes to 20, and
        // one of 13 also to 20.
        KVSTATUS status = Reallocate((count_ / 10) * 10 + 10);
        if (status != KVNOERROR)
            return status;
        if (count_ >= capacity_)
            return KVReturnError(KVERR_RTPARSER_STACK_OVERFLOW);
    }
    slots_[count_] = object;
    ++count_;
    return KVNOERROR;
}

KVSTATUS KVRTObjectStack::Pop(KVRTObject *object) {
    if (slots_ == nullptr)
        return KVReturnError(KVERR_RTPARSER_INVALID_STACK);
    if (count_ == 0)
        return KVReturnError(KVERR_RTPARSER_STACK_EMPTY);
    // The slot is not reset, so its handle keeps its reference to the object until a later push
    // overwrites it or the array is replaced or deleted.
    --count_;
    if (object != nullptr)
        *object = slots_[count_];
    return KVNOERROR;
}

KVRTObject &KVRTObjectStack::Top() {
    if (slots_ == nullptr)
        throw KVSTATUS(KVERR_RTPARSER_INVALID_STACK);
    if (count_ == 0)
        throw KVSTATUS(KVERR_RTPARSER_STACK_EMPTY);
    return slots_[count_ - 1];
}

// Depth counts down from the top: with three objects, depth 0 is slot 2 and depth 2 is slot 0.
KVRTObject &KVRTObjectStack::operator[](uint32_t depth) {
    if (slots_ == nullptr)
        throw KVSTATUS(KVERR_RTPARSER_INVALID_STACK);
    // Callers check the count first; a depth past the bottom is a fault of
    // the caller, refused rather than read out of the array.
    if (depth >= count_)
        throw KVSTATUS(KVERR_RTPARSER_STACK_EMPTY);
    return slots_[count_ - 1 - depth];
}

// --- Parser ------------------------------------------------------------------------------------

KVRTInputParser::KVRTInputParser(KVRichTextBody *body) : body_(body), stack_(10) {}

KVRTInputParser::~KVRTInputParser() {
    body_ = nullptr;
}

// Has to come before the first FeedCDRECORD, since the bodies built there refer to their bytes by
// an offset into this value.
KVSTATUS KVRTInputParser::FeedValue(const KVRTValueRef &value) {
    value_ = value;
    return KVNOERROR;
}

// New records go into the innermost open group, or into the item's own container when no group is
// open. This is how nesting in the byte stream becomes nesting in the tree.
KVRTObject &KVRTInputParser::Target() {
    return stack_.IsEmpty() ? body_->GetRTContainer() : stack_.Top();
}

KVSTATUS KVRTInputParser::FeedCDRECORD(uint32_t offset, uint16_t signature, uint32_t length, uint16_t,
                                       uint32_t) {
    // The flag is taken and cleared at once, on each path, so it reaches exactly one record: the
    // one right after a begin record. If that one is another begin record, it opens a nested group
    // and the outer group gets no own record.
    int pending = compositePending_;
    compositePending_ = 0;
    KVRTBaseContainerBody *target = Target().GetRTBaseContainerBody();
    if (signature == SIG_CD_BEGIN) {
        // A group opens a composite container that keeps it as read.
        std::unique_ptr<KVCompositeContainerBody> group(new KVCompositeContainerBody());
        group->SetBeginRecord(new KVRTElementBody(signature, value_, offset, length));
        group->GetBeginRecord()->SetRTType(KVRTTYPE_COMPOSITEDATA);
        KVSTATUS status = target->AppendChild(group.get());
        if (status != KVNOERROR)
            return KVReturnError(status);
        // The group is already linked into its parent here; the stack entry only makes it the
        // target of the records that follow.
        KVRTObject handle(group.release());
        status = stack_.Push(handle);
        if (status != KVNOERROR)
            return status;
        compositePending_ = 1;
        return KVNOERROR;
    }
    // An end record closes a group only when one is open. The target is then the top of the stack,
    // so the record is stored on the group before the pop.
    if (signature == SIG_CD_END && !stack_.IsEmpty() &&
        stack_.Top().GetRTObjectBody()->IsType(KVRTTYPE_COMPOSITECONTAINER)) {
        target->SetEndRecord(new KVRTElementBody(signature, value_, offset, length));
        target->GetEndRecord()->SetRTType(KVRTTYPE_COMPOSITEDATA);
        return stack_.Pop(nullptr);
    }
    // The flag is set only right after a group was pushed, and no record came in between, so the
    // target is that group and the cast below holds.
    if (pending && target->GetRecordSize() == 0 && target->GetChildCount() == 0) {
        // The record right after a begin record is the group's own record.
        static_cast<KVCompositeContainerBody *>(target)->SetOwnRecord(value_, offset, length);
        return KVNOERROR;
    }
    // Anything else (an end record with no group open included) is kept
    // unchanged as a raw record.
    std::unique_ptr<KVRTElementBody> raw(new KVRTElementBody(signature, value_, offset, length));
    raw->SetRTType(KVRTTYPE_COMPOSITEDATA);
    KVSTATUS status = target->AppendChild(raw.get());
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The container now holds its reference on the record. Until this point a failed AppendChild
    // leaves the record to the unique_ptr, which deletes it.
    raw.release();
    return KVNOERROR;
}

KVSTATUS KVRTInputParser::FixupStackObjects() {
    // A composite container left open has nothing to close it: stop at once
    // (never loop waiting for a fix-up that cannot happen).
    return KVNOERROR;
}

// Ends the parse. An empty stack means each group met its end record. Otherwise the error handler
// decides: KVNOERROR from it excuses the truncated item, while any other status fails the parse.
KVSTATUS KVRTInputParser::Term(uint32_t endOffset) {
    if (!stack_.IsEmpty()) {
        KVSTATUS status = FixupStackObjects();
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    if (stack_.IsEmpty())
        return KVNOERROR;
    KVSTATUS status = KVCallRTParserErrorHandler(body_, endOffset, 0, 0, KVERR_RT_ITEM_TRUNCATED);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Excused: the innermost open group leaves the tree.
    stack_.Top().GetRTObjectBody()->RemoveThis();
    return KVNOERROR;
}

// Asks the handler of the body's session, or of the current session when the body gives none. The
// handler's result replaces the status; without a handler the status comes back unchanged, so the
// error stands.
KVSTATUS KVCallRTParserErrorHandler(KVRichTextBody *body, uint32_t offset, uint16_t signature,
                                    uint32_t length, KVSTATUS status) {
    const KVFolioSession *session = body ? body->GetSession() : nullptr;
    if (session == nullptr)
        session = KVGetSession();
    KVRTPARSERERRORHANDLER handler = session ? session->GetRTParserErrorHandler() : nullptr;
    if (handler == nullptr)
        return status;
    // The handle and the data live on the stack for the length of the call, so a handler must not
    // keep the RichText pointer.
    KVRichText handle(body);
    KVRTPARSERERRORDATA data = {};
    data.RichText = &handle;
    data.Offset = offset;
    data.Signature = signature;
    data.Length = length;
    data.Status = status;
    return handler(data);
}

// --- Output stream -----------------------------------------------------------------------------

KVRTOutputStream::KVRTOutputStream(uint32_t total, int keepMarks) : total_(total), keepMarks_(keepMarks) {}

// Frees the segments still listed, which also covers a write given up halfway.
KVRTOutputStream::~KVRTOutputStream() {
    for (const Segment &segment : segments_)
        OSMemFree(segment.handle);
}

KVSTATUS KVRTOutputStream::OpenSegment() {
    // Sizes the segment for what is still to come plus two bytes for the type word, up to the
    // maximum. With a total of 10 and nothing placed it takes 12 bytes. Comparing against the
    // maximum less 2 keeps the addition from overflowing.
    uint32_t remaining = total_ > placed_ ? total_ - placed_ : 0;
    uint32_t size = remaining <= CD_MAX_SEGMENT_SIZE - 2 ? remaining + 2 : CD_MAX_SEGMENT_SIZE;
    DHANDLE handle = 0;
    STATUS error = OSMemAlloc(0, size, &handle);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    try {
        // Used starts at 2 because the type word written below fills the first two bytes.
        segments_.push_back(Segment{handle, size, 2});
    } catch (const std::bad_alloc &) {
        OSMemFree(handle);
        return KVReturnError(KVERR_NO_MEMORY);
    }
    void *p = OSLockObject(handle);
    CDVALUEHEAD head = {CD_VALUE_TYPE};
    ODSWriteMemory(&p, ODS_CDVALUEHEAD, &head, 1);
    OSUnlockObject(handle);
    return KVNOERROR;
}

// A record is stored whole in one segment, padded to an even size: 5 bytes take 6, the last one
// zero. One that could not fit even an empty segment is refused.
KVSTATUS KVRTOutputStream::WriteRecord(const uint8_t *bytes, uint32_t size) {
    uint32_t stored = (size + 1) & ~1u;
    if (stored > CD_MAX_SEGMENT_SIZE - 2)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    // With a total of 10, a first record of 6 fills the 12-byte segment up to 8. A second of 6
    // does not fit, and the new segment is sized for the remaining 4 bytes, so the write fails.
    if (segments_.empty() || segments_.back().used + stored > segments_.back().size) {
        // The segment being left keeps the bytes it holds (shrunk in Finish).
        KVSTATUS status = OpenSegment();
        if (status != KVNOERROR)
            return status;
        if (segments_.back().used + stored > segments_.back().size)
            return KVReturnError(KVERR_OBJECT_CORRUPTED); // more records than the total announced
    }
    Segment &segment = segments_.back();
    uint8_t *p = static_cast<uint8_t *>(OSLockObject(segment.handle));
    std::memcpy(p + segment.used, bytes, size);
    if (stored != size)
        p[segment.used + size] = 0;
    OSUnlockObject(segment.handle);
    segment.used += stored;
    // Counts padded record bytes without the type words. The total given to the constructor has to
    // be counted the same way, or OpenSegment sizes the segments wrongly.
    placed_ += stored;
    return KVNOERROR;
}

KVSTATUS KVRTOutputStream::UpdateCDRECORDS(KVRTObjectBody *top) {
    return top->Update(*this);
}

// Call it after the last record: it cuts each segment to the bytes used, so a later write would
// need a new segment. Segments already cut are skipped.
KVSTATUS KVRTOutputStream::Finish() {
    if (segments_.empty()) {
        KVSTATUS status = OpenSegment(); // an empty rich text: the type word alone
        if (status != KVNOERROR)
            return status;
    }
    for (Segment &segment : segments_) {
        if (segment.used == segment.size)
            continue;
        STATUS error = OSMemRealloc(segment.handle, segment.used);
        if (error != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(error));
        segment.size = segment.used;
    }
    return KVNOERROR;
}

// Splits the value into records and feeds them in order. A value of two bytes or fewer holds no
// records and succeeds. After a failure the records already fed stay in the tree.
KVSTATUS KVParseRecords(KVRichTextBody *body, const KVRTValueRef &value) {
    if (body == nullptr || value == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    body->GetRTContainer(); // the tree the records go into
    KVRTInputParser parser(body);
    parser.FeedValue(value);
    const std::vector<uint8_t> &bytes = *value;
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // The records start behind the two-byte type word. The running sum adds plain lengths, without
    // type word or padding: records of 5 and 4 bytes move offset from 2 to 8 to 12, and running
    // from 0 to 5 to 9.
    uint32_t offset = 2, running = 0;
    while (offset < size) {
        uint16_t signature = 0, nextSignature = 0;
        uint32_t length = 0, header = 0, nextLength = 0, nextHeader = 0;
        if (!KVReadCDHeader(bytes.data() + offset, size - offset, &signature, &length, &header))
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        // Records start at even offsets. An odd last record may lack its pad byte; next then lies
        // past the size and the loop ends.
        const uint32_t next = offset + ((length + 1) & ~1u);
        // The result is ignored on purpose: a damaged next header leaves the signature 0 here and
        // is reported when the loop reaches it.
        if (next < size)
            KVReadCDHeader(bytes.data() + next, size - next, &nextSignature, &nextLength, &nextHeader);
        KVSTATUS status = parser.FeedCDRECORD(offset, signature, length, nextSignature, running);
        if (status != KVNOERROR)
            return status;
        running += length;
        offset = next;
    }
    return parser.Term(running);
}
