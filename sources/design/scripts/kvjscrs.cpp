// JavaScript event scripts and the buffer form of their records.
#include "kvapi/design/scripts/kvjscrs.h"

#include <cstring>
#include <string>
#include <vector>

#include "folio/cddesign.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/model/kvrtelem.h"

namespace {

// Turns a body's scripts into event records, each followed by its blob parts, and reads such
// records back from a byte buffer or from the children of a rich-text container. Writing has one
// encoder: the container form sizes a buffer with GetSize, fills it through the buffer form of
// Update, then cuts the bytes into one object per record. Reading has two parsers, which share
// TakePart and StoredText and overwrite just the slots they find parts for. KVJavaScript forwards
// to the body and calls PrepareToModify before any change, so handles sharing a body don't see
// each other's changes.
constexpr uint16_t kEventSignature = SIG_CD_EVENT;
constexpr uint16_t kBlobSignature = SIG_CD_BLOBPART;
constexpr uint16_t kCodeKind = EVENT_CODE_JAVASCRIPT;
constexpr uint32_t kMaxPart = FOLIO_BLOB_PART_MAX;
// The rich-text types of the records as container children.
constexpr KVRTTYPE kEventType = 78;
constexpr KVRTTYPE kBlobType = 79;

using EventRecord = CDEVENTENTRY;
using BlobHeader = CDBLOBPART;

// Rounds up to the next even number: 5 gives 6, 6 stays 6. Sizes, padding and read positions all
// go through here, so writer and readers agree on where a record starts.
uint32_t Even(uint32_t n) {
    return n + (n & 1u);
}

// Takes one part's data into the event's text, which ends at the first zero
// byte of the event's parts and never runs past a part's data.
void TakePart(const char *data, uint32_t length, std::string *text, bool *ended) {
    // Once the zero has been seen, later parts of the same event add nothing, though the callers
    // still check and step over them.
    if (*ended)
        return;
    // For the four bytes "abc" and zero, used is 3 and ended becomes true; without a zero the
    // whole part is taken and the text goes on in the next one.
    const void *zero = std::memchr(data, 0, length);
    const size_t used = zero ? static_cast<size_t>(static_cast<const char *>(zero) - data) : length;
    text->append(data, used);
    *ended = zero != nullptr;
}

// Stored bytes are OMBCS: read back without conversion.
KVString StoredText(const std::string &text) {
    // The cast selects the const int * constructor instead of the const char * one used for native
    // text; the count is still in bytes.
    return KVString(reinterpret_cast<const int *>(text.data()), static_cast<uint32_t>(text.size()));
}

// A container child's record: its signature and bytes (none for a child
// without a record of its own).
struct ChildRecord {
    uint16_t signature = 0;
    // Borrowed from the child: Load copies headers and text out of it and doesn't free it.
    const uint8_t *bytes = nullptr;
    uint32_t size = 0;
};

ChildRecord RecordOf(const KVRTObjectBody *child) {
    ChildRecord record;
    // The static_cast is valid only after IsBaseContainer has answered true, so the order of the
    // two tests matters.
    if (child->IsBaseContainer() && static_cast<const KVRTBaseContainerBody *>(child)->HasChildren())
        return record;
    record.bytes = child->GetBytes();
    if (record.bytes == nullptr)
        return record;
    record.signature = child->GetCDSignature();
    record.size = child->GetRecordSize();
    return record;
}

} // namespace

// ---- Body ---------------------------------------------------------------------------------

void KVJavaScriptBody::CopyBody(const KVJavaScriptBody &other) {
    for (uint32_t i = 0; i < KVJSEVENT_COUNT; ++i)
        scripts_[i] = other.scripts_[i];
}

void KVJavaScriptBody::Clear() {
    for (KVString &script : scripts_)
        script = KVString();
}

int KVJavaScriptBody::IsEmpty() const {
    // Counts bytes as GetSize does, so a body whose slots are all empty strings is empty and takes
    // 0 bytes.
    for (const KVString &script : scripts_)
        if (script.GetByteCount() != 0)
            return 0;
    return 1;
}

KVString KVJavaScriptBody::GetScript(KVJSEVENT event) const {
    // The enum is unsigned, so this one comparison also turns away a negative number cast to
    // KVJSEVENT.
    return event > KVJSEVENT_LAST ? KVString() : scripts_[event];
}

KVSTATUS KVJavaScriptBody::SetScript(const KVString &script, KVJSEVENT event) {
    if (event > KVJSEVENT_LAST)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    scripts_[event] = script;
    return KVNOERROR;
}

KVJSEVENT KVJavaScriptBody::MapHTMLEventToKVJSEvent(uint32_t htmlEvent) {
    // The throw isn't caught in ParseJavaScript or Load, so an event number such as 0 or 22 leaves
    // them as an exception, not as a returned status.
    if (htmlEvent < 1 || htmlEvent > KVJSEVENT_COUNT)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    return static_cast<KVJSEVENT>(htmlEvent - 1);
}

uint32_t KVJavaScriptBody::MapKVJSEventToHTMLEvent(KVJSEVENT event) {
    if (event > KVJSEVENT_LAST)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    return uint32_t(event) + 1;
}

// Must follow the same steps as the buffer form of Update, which has no size argument and relies
// on the caller having reserved this many bytes.
uint32_t KVJavaScriptBody::GetSize() const {
    uint32_t size = 0;
    for (const KVString &script : scripts_) {
        const uint32_t n = script.GetByteCount();
        if (n == 0)
            continue;
        size += sizeof(EventRecord);
        // The terminating zero is counted in. A script of 25,000 bytes gives 25,001, cut into
        // parts of 20,000 and 5,001, the second stored as 5,002; one of 20,000 bytes needs a
        // second part just for the zero, stored as 2 bytes.
        for (uint32_t remaining = n + 1; remaining > 0;) {
            const uint32_t part = remaining < kMaxPart ? remaining : kMaxPart;
            size += sizeof(BlobHeader) + Even(part);
            remaining -= part;
        }
    }
    return size;
}

KVSTATUS KVJavaScriptBody::Update(void *buffer, void **end) const {
    if (buffer == nullptr || end == nullptr || (reinterpret_cast<uintptr_t>(buffer) & 1u))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    char *at = static_cast<char *>(buffer);
    for (uint32_t e = 0; e < KVJSEVENT_COUNT; ++e) {
        const uint32_t n = scripts_[e].GetByteCount();
        if (n == 0)
            continue;
        EventRecord event = {};
        event.Signature = kEventSignature;
        event.Length = sizeof(EventRecord);
        // The loop keeps e below KVJSEVENT_COUNT, so the mapping can't throw here.
        event.HTMLEvent = static_cast<uint16_t>(MapKVJSEventToHTMLEvent(static_cast<KVJSEVENT>(e)));
        event.CodeKind = kCodeKind;
        // Counts the terminating zero but no pad byte: "abc" gives 4.
        event.TextLength = n + 1;
        std::memcpy(at, &event, sizeof event);
        at += sizeof event;
        // The text's terminating zero is cut with it.
        const char *text = scripts_[e].GetTextPtr();
        for (uint32_t offset = 0, remaining = n + 1; remaining > 0;) {
            const uint32_t part = remaining < kMaxPart ? remaining : kMaxPart;
            BlobHeader header = {};
            header.Signature = kBlobSignature;
            header.Length = static_cast<uint16_t>(sizeof(BlobHeader) + Even(part));
            header.OwnerSignature = kEventSignature;
            // The pad byte counts as data. It can only follow the last part, since the full part
            // size is even, and there it comes after the terminating zero, where TakePart no
            // longer looks.
            header.DataLength = static_cast<uint16_t>(Even(part));
            header.MaxPart = kMaxPart;
            std::memcpy(at, &header, sizeof header);
            at += sizeof header;
            // Clears the pad byte, which the copy of part bytes below doesn't reach when part is
            // odd.
            std::memset(at, 0, Even(part));
            std::memcpy(at, text + offset, part);
            at += Even(part);
            offset += part;
            remaining -= part;
        }
    }
    *end = at;
    return KVNOERROR;
}

// Events that don't occur in the buffer keep their scripts, as nothing is cleared first. The
// text's end comes from its zero byte; TextLength, Length and MaxPart aren't consulted.
KVSTATUS KVJavaScriptBody::ParseJavaScript(const char *buffer, uint32_t length) {
    if (buffer == nullptr && length != 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    uint32_t at = 0;
    // The first test keeps length - at from wrapping, because the rounding below can leave at one
    // past length.
    while (at < length && length - at >= sizeof(EventRecord)) {
        EventRecord event;
        // Copied out rather than cast, so the buffer needs no particular alignment for reading.
        std::memcpy(&event, buffer + at, sizeof event);
        at += sizeof event;
        if (event.Signature != kEventSignature || event.CodeKind != kCodeKind)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        std::string text;
        bool ended = false;
        KVJSEVENT slot = KVJSEVENT_FIRST;
        for (;;) {
            // The first pass comes here straight after the event record, so an event needs at
            // least one part: another record in its place is refused below as corrupted.
            if (length - at < sizeof(BlobHeader))
                return KVNOERROR;
            BlobHeader header;
            std::memcpy(&header, buffer + at, sizeof header);
            at += sizeof header;
            // The smallest part the writer makes is one byte padded to two, hence the lower limit
            // of 2.
            if (header.Signature != kBlobSignature || header.OwnerSignature != kEventSignature ||
                header.DataLength < 2)
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            if (length - at < header.DataLength)
                return KVNOERROR;
            slot = MapHTMLEventToKVJSEvent(event.HTMLEvent);
            TakePart(buffer + at, header.DataLength, &text, &ended);
            // The parts read so far replace the event's script.
            scripts_[slot] = StoredText(text);
            // Steps over a pad byte that DataLength leaves out: with at 30 and 5 bytes of data the
            // next record is sought at 36. If length is 35, that is past the end, so at > length
            // has to be tested before the subtraction.
            at = Even(at + header.DataLength);
            if (at > length || length - at < sizeof(BlobHeader))
                break;
            uint16_t next = 0;
            std::memcpy(&next, buffer + at, 2);
            // Only peeked at, with at unmoved, so the outer loop reads the same bytes again as an
            // event record and refuses them if they are something else.
            if (next != kBlobSignature)
                break;
        }
    }
    return KVNOERROR;
}

KVSTATUS KVJavaScriptBody::Load(const KVRTContainer &container) {
    const KVRTBaseContainerBody *holder = container.IsNull() ? nullptr : container.GetRTContainerBody();
    if (holder == nullptr)
        return KVNOERROR;
    const uint32_t count = holder->GetChildCount();
    uint32_t at = 0;
    // Children before the first event record are skipped; after it, a foreign child ends the
    // reading without an error.
    while (at < count && RecordOf(holder->GetChild(at)).signature != kEventSignature)
        ++at;
    while (at < count) {
        const ChildRecord record = RecordOf(holder->GetChild(at));
        if (record.signature != kEventSignature)
            return KVNOERROR;
        EventRecord event;
        if (record.size < sizeof event)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        std::memcpy(&event, record.bytes, sizeof event);
        // The increment also moves at from the event record to its first part, and must happen
        // before the part loop.
        if (event.CodeKind != kCodeKind || ++at == count)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        std::string text;
        bool ended = false;
        for (; at < count; ++at) {
            const ChildRecord part = RecordOf(holder->GetChild(at));
            // An event record with no part after it leaves its slot unchanged here, whereas
            // ParseJavaScript refuses it.
            if (part.signature != kBlobSignature)
                break;
            BlobHeader header;
            if (part.size < sizeof header)
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            std::memcpy(&header, part.bytes, sizeof header);
            // The size test above has made sure that part.size - sizeof header doesn't wrap.
            if (header.OwnerSignature != kEventSignature || header.DataLength < 2 ||
                header.DataLength > part.size - sizeof header)
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            const KVJSEVENT slot = MapHTMLEventToKVJSEvent(event.HTMLEvent);
            TakePart(reinterpret_cast<const char *>(part.bytes) + sizeof header, header.DataLength, &text,
                     &ended);
            // Stored after every part, so a later corrupted part leaves the text gathered so far
            // in the slot.
            scripts_[slot] = StoredText(text);
        }
    }
    return KVNOERROR;
}

KVSTATUS KVJavaScriptBody::Update(KVRTContainer *container) const {
    if (container == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // Handed to *container before anything can fail: without scripts the caller gets an empty
    // container, and after an error one with the records appended so far.
    auto *holder = new KVRTContainerBody(0);
    *container = KVRTContainer(holder);
    const uint32_t size = GetSize();
    if (size == 0)
        return KVNOERROR;
    // Words: the records are written at an even address.
    std::vector<uint16_t> words(size / 2 + 1);
    void *end = nullptr;
    // Returned as it is, since the buffer form has already passed its errors through
    // KVReturnError.
    if (KVSTATUS status = Update(words.data(), &end))
        return status;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(words.data());
    for (uint32_t at = 0; at < size;) {
        // Both record kinds begin with signature and length, so these four bytes are enough to
        // find the next record.
        uint16_t signature = 0, length = 0;
        std::memcpy(&signature, bytes + at, 2);
        std::memcpy(&length, bytes + at + 2, 2);
        KVRTObject record(new KVRTElementBody(signature));
        record.GetRTObjectBody()->SetRTType(signature == kEventSignature ? kEventType : kBlobType);
        KVSTATUS status = record.GetRTObjectBody()->Write(length, bytes + at, 0, 0);
        if (status == KVNOERROR)
            status = holder->AppendChild(record.GetRTObjectBody());
        if (status != KVNOERROR)
            return KVReturnError(status);
        at += Even(length);
    }
    return KVNOERROR;
}

// ---- Handle -------------------------------------------------------------------------------

KVJavaScriptBody *KVJavaScript::GetJavaScriptBody() const {
    return static_cast<KVJavaScriptBody *>(body_);
}

// Makes a body for a null value, copies one that other handles share, and otherwise returns the
// present one. Every changing method must go through here, or the change would show in the other
// handles.
KVJavaScriptBody *KVJavaScript::PrepareToModify() {
    if (body_ == nullptr)
        KVSmartPtr::operator=(static_cast<KVBody *>(new KVJavaScriptBody));
    else if (body_->GetRefCount() > 1)
        KVSmartPtr::operator=(static_cast<KVBody *>(new KVJavaScriptBody(*GetJavaScriptBody())));
    return GetJavaScriptBody();
}

void KVJavaScript::Clear() {
    // A null value is left null, where PrepareToModify would have given it a body.
    if (body_ != nullptr)
        PrepareToModify()->Clear();
}

KVString KVJavaScript::GetScript(KVJSEVENT event) const {
    return body_ == nullptr ? KVString() : GetJavaScriptBody()->GetScript(event);
}

KVSTATUS KVJavaScript::SetScript(const KVString &script, KVJSEVENT event) {
    return PrepareToModify()->SetScript(script, event);
}

uint32_t KVJavaScript::GetSize() const {
    return body_ == nullptr ? 0 : GetJavaScriptBody()->GetSize();
}

KVSTATUS KVJavaScript::ParseJavaScript(const char *buffer, uint32_t length) {
    // The body is made before the buffer is looked at, so a null value has one afterwards even if
    // parsing fails.
    return PrepareToModify()->ParseJavaScript(buffer, length);
}

KVSTATUS KVJavaScript::Update(void *buffer, void **end) const {
    // A null value is an error here although GetSize answers 0 for it; a body without scripts
    // succeeds and writes nothing.
    if (body_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetJavaScriptBody()->Update(buffer, end);
}

KVSTATUS KVJavaScript::Load(const KVRTContainer &container) {
    return PrepareToModify()->Load(container);
}

KVSTATUS KVJavaScript::Update(KVRTContainer *container) const {
    if (body_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetJavaScriptBody()->Update(container);
}
