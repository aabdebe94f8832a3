// JavaScript event scripts and the buffer form of their records.
#include "kvapi/design/kvjscrs.h"

#include <cstring>
#include <string>

#include "kvapi/foundation/kverrors.h"

namespace {

// Keeps one script per event and converts the set to and from a run of packed records. Each
// non-empty script becomes an event record followed by one or more blob parts that carry its text
// and terminating zero. GetSize and Update walk the scripts with the same arithmetic, so a caller
// sizes the buffer with the first and fills it with the second; ParseJavaScript does the reverse.
// The handle class shares its body between copies and goes through PrepareToModify before a
// change, so a change to one handle doesn't show in another.
constexpr uint16_t kEventSignature = 0xFFF9;
constexpr uint16_t kBlobSignature = 0xFFDC;
constexpr uint16_t kCodeKind = 4;
// Even, so every full part needs no padding and only the last part of a script can get a pad byte.
// Header and data together come to at most 20020 bytes, which fits the 16-bit length.
constexpr uint32_t kMaxPart = 20000;

// The records as stored (packed, little-endian).
#pragma pack(push, 1)
struct EventRecord {
    uint16_t Signature;
    uint16_t Length;
    uint32_t Zero1;
    uint16_t HTMLEvent;
    uint16_t CodeKind;
    uint32_t TextLength; // the script's bytes and its terminating zero
    uint32_t Zero2[2];
};
// Takes 20 bytes when packed. Since this and the event record have even sizes and the data is
// padded to even, records start at even offsets.
struct BlobHeader {
    uint16_t Signature;
    uint16_t Length; // header and data
    uint16_t OwnerSignature;
    uint16_t DataLength; // the part's bytes rounded up to even
    uint16_t MaxPart;
    uint16_t Zero[5];
};
#pragma pack(pop)

uint32_t Even(uint32_t n) {
    return n + (n & 1u);
}

} // namespace

// ---- Body ---------------------------------------------------------------------------------

void KVJavaScriptBody::CopyBody(const KVJavaScriptBody &other) {
    for (uint32_t i = 0; i < KVJSEVENT_COUNT; ++i)
        scripts[i] = other.scripts[i];
}

void KVJavaScriptBody::Clear() {
    for (KVString &script : scripts)
        script = KVString();
}

int KVJavaScriptBody::IsEmpty() const {
    for (const KVString &script : scripts)
        if (script.GetByteCount() != 0)
            return 0;
    return 1;
}

// Stored event numbers start at 1 and slots at 0, so 1 becomes slot 0. A number out of range
// throws, and ParseJavaScript lets that exception through instead of returning a status.
KVJSEVENT KVJavaScriptBody::MapHTMLEventToKVJSEvent(uint32_t htmlEvent) {
    if (htmlEvent < 1 || htmlEvent > KVJSEVENT_COUNT)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    return static_cast<KVJSEVENT>(htmlEvent - 1);
}

uint32_t KVJavaScriptBody::MapKVJSEventToHTMLEvent(KVJSEVENT event) {
    if (event > KVJSEVENT_LAST)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    return uint32_t(event) + 1;
}

// Must stay in step with Update, which does not check the room it has. A script of 20000 bytes
// counts 20001 with its zero and splits into parts of 20000 and 1: 24 + (20 + 20000) + (20 + 2) =
// 20066 bytes.
uint32_t KVJavaScriptBody::GetSize() const {
    uint32_t size = 0;
    for (const KVString &script : scripts) {
        const uint32_t n = script.GetByteCount();
        if (n == 0)
            continue;
        size += sizeof(EventRecord);
        for (uint32_t remaining = n + 1; remaining > 0;) {
            const uint32_t part = remaining < kMaxPart ? remaining : kMaxPart;
            size += sizeof(BlobHeader) + Even(part);
            remaining -= part;
        }
    }
    return size;
}

// The caller provides at least GetSize() bytes at an even address. *end is set just past the last
// byte written, and equals buffer when there are no scripts.
KVSTATUS KVJavaScriptBody::Update(void *buffer, void **end) const {
    if (buffer == nullptr || end == nullptr || (reinterpret_cast<uintptr_t>(buffer) & 1u))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    char *at = static_cast<char *>(buffer);
    for (uint32_t e = 0; e < KVJSEVENT_COUNT; ++e) {
        const uint32_t n = scripts[e].GetByteCount();
        if (n == 0)
            continue;
        EventRecord event = {};
        event.Signature = kEventSignature;
        event.Length = sizeof(EventRecord);
        event.HTMLEvent = static_cast<uint16_t>(MapKVJSEventToHTMLEvent(static_cast<KVJSEVENT>(e)));
        event.CodeKind = kCodeKind;
        event.TextLength = n + 1;
        std::memcpy(at, &event, sizeof event);
        at += sizeof event;
        // The text's terminating zero is cut with it.
        const char *text = scripts[e].GetTextPtr();
        // Counts n + 1 bytes because the terminating zero is stored too. It may fall alone into a
        // last part, as with a script of exactly 20000 bytes.
        for (uint32_t offset = 0, remaining = n + 1; remaining > 0;) {
            const uint32_t part = remaining < kMaxPart ? remaining : kMaxPart;
            BlobHeader header = {};
            header.Signature = kBlobSignature;
            header.Length = static_cast<uint16_t>(sizeof(BlobHeader) + Even(part));
            header.OwnerSignature = kEventSignature;
            header.DataLength = static_cast<uint16_t>(Even(part));
            header.MaxPart = kMaxPart;
            std::memcpy(at, &header, sizeof header);
            at += sizeof header;
            // Clearing the rounded-up length first makes the pad byte of an odd part zero.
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

// Existing scripts are not cleared first: events absent from the buffer keep their text, and a
// repeated event takes the later one. Data that stops short ends the parse with KVNOERROR, keeping
// the parts read so far, while a wrong signature answers KVERR_OBJECT_CORRUPTED.
KVSTATUS KVJavaScriptBody::ParseJavaScript(const char *buffer, uint32_t length) {
    if (buffer == nullptr && length != 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    uint32_t at = 0;
    while (at < length && length - at >= sizeof(EventRecord)) {
        EventRecord event;
        std::memcpy(&event, buffer + at, sizeof event);
        at += sizeof event;
        if (event.Signature != kEventSignature || event.CodeKind != kCodeKind)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        std::string text;
        // Once the zero has been seen, later parts of the event add no text but are still stepped
        // over, so that at reaches the next event record.
        bool ended = false;
        KVJSEVENT slot = KVJSEVENT_FIRST;
        for (;;) {
            if (length - at < sizeof(BlobHeader))
                return KVNOERROR;
            BlobHeader header;
            std::memcpy(&header, buffer + at, sizeof header);
            at += sizeof header;
            if (header.Signature != kBlobSignature || header.OwnerSignature != kEventSignature ||
                header.DataLength < 2)
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            if (length - at < header.DataLength)
                return KVNOERROR;
            slot = MapHTMLEventToKVJSEvent(event.HTMLEvent);
            // The text ends at the first zero byte of the event's parts,
            // never past a part's data.
            if (!ended) {
                const char *data = buffer + at;
                const void *zero = std::memchr(data, 0, header.DataLength);
                const size_t used = zero ? static_cast<const char *>(zero) - data : header.DataLength;
                text.append(data, used);
                ended = zero != nullptr;
            }
            // The parts read so far replace the event's script. Stored bytes
            // are OMBCS: read back without conversion.
            scripts[slot] =
                KVString(reinterpret_cast<const int *>(text.data()), static_cast<uint32_t>(text.size()));
            // Rounds up past the pad byte when a part states an odd length. This may step one byte
            // past the buffer, hence the test for at > length before the subtraction.
            at = Even(at + header.DataLength);
            if (at > length || length - at < sizeof(BlobHeader))
                break;
            // Looks at the next signature without moving on: another blob continues this event,
            // and anything else goes to the outer loop as a new event record.
            uint16_t next = 0;
            std::memcpy(&next, buffer + at, 2);
            if (next != kBlobSignature)
                break;
        }
    }
    return KVNOERROR;
}

// ---- Handle -------------------------------------------------------------------------------

KVJavaScriptBody *KVJavaScript::GetJavaScriptBody() const {
    return static_cast<KVJavaScriptBody *>(body_);
}

// Every change goes through here. A null handle gets a new body, a shared body is copied first,
// and a body held by this handle alone is changed in place.
KVJavaScriptBody *KVJavaScript::PrepareToModify() {
    if (body_ == nullptr)
        KVSmartPtr::operator=(static_cast<KVBody *>(new KVJavaScriptBody));
    else if (body_->GetRefCount() > 1)
        KVSmartPtr::operator=(static_cast<KVBody *>(new KVJavaScriptBody(*GetJavaScriptBody())));
    return GetJavaScriptBody();
}

void KVJavaScript::Clear() {
    // A null handle has nothing to clear and stays null.
    if (body_ != nullptr)
        PrepareToModify()->Clear();
}

KVString KVJavaScript::GetScript(KVJSEVENT event) const {
    if (body_ == nullptr || event > KVJSEVENT_LAST)
        return KVString();
    return GetJavaScriptBody()->scripts[event];
}

KVSTATUS KVJavaScript::SetScript(const KVString &script, KVJSEVENT event) {
    // Checked before PrepareToModify, so a bad event neither makes nor copies a body. GetScript
    // answers an empty string for the same event.
    if (event > KVJSEVENT_LAST)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    PrepareToModify()->scripts[event] = script;
    return KVNOERROR;
}

uint32_t KVJavaScript::GetSize() const {
    return body_ == nullptr ? 0 : GetJavaScriptBody()->GetSize();
}

KVSTATUS KVJavaScript::ParseJavaScript(const char *buffer, uint32_t length) {
    // The body is made or unshared before parsing, so a failed parse can still leave a new body
    // and the scripts read up to that point.
    return PrepareToModify()->ParseJavaScript(buffer, length);
}

KVSTATUS KVJavaScript::Update(void *buffer, void **end) const {
    // A null handle is an error here, although GetSize answers 0 for it; an existing body without
    // scripts succeeds and writes nothing.
    if (body_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetJavaScriptBody()->Update(buffer, end);
}
