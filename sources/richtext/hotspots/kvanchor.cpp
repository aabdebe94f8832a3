// Anchor locations and anchor links.
#include "kvapi/richtext/hotspots/kvanchor.h"

#include <algorithm>
#include <string>
#include <vector>

#include "folio/ods.h"
#include "kvapi/foundation/kvsession.h"

namespace {

// Builds, reads and rewrites the anchor record held by an anchor location's body, and makes the
// anchor links that name such a location. Reads pass through ReadFixed, which checks the stored
// lengths before a caller uses them to find the text; writes pass through WriteAnchor, which works
// both lengths out afresh. The text lies straight after the fixed part and any further data
// straight after the text, so a new text of another length moves that data. Anchor links keep no
// anchor record in this code: their constructors build a link body, and the text calls are passed
// on to it.
uint32_t FixedSize() {
    return ODSLength(ODS_WSIG) + ODSLength(ODS_WORD) + ODSLength(ODS_DWORD);
}

// Reads the three fields one at a time at offsets summed from their stored lengths, as the host
// struct may be padded. Header.Length is tested against FixedSize() before the subtraction, so the
// unsigned difference cannot wrap: a Header.Length of FixedSize() + 5 allows a TextLength of at
// most 5. On a length error the record still holds the values read.
KVSTATUS ReadFixed(const KVRTObjectBody *body, CDANCHOR *record) {
    *record = CDANCHOR();
    if (body->IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (body->GetHeldSize() < FixedSize())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    KVSTATUS status = body->ReadODS(ODS_WSIG, &record->Header, 0, 1);
    const uint32_t header = ODSLength(ODS_WSIG);
    if (status == KVNOERROR)
        status = body->ReadODS(ODS_WORD, &record->TextLength, header, 1);
    if (status == KVNOERROR)
        status = body->ReadODS(ODS_DWORD, &record->Reserved, header + ODSLength(ODS_WORD), 1);
    if (status != KVNOERROR)
        return status;
    // A record whose lengths point past its bytes is damaged: never read
    // outside it.
    if (record->Header.Length < FixedSize() || record->Header.Length > body->GetHeldSize() ||
        record->TextLength > record->Header.Length - FixedSize())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    return KVNOERROR;
}

// The lengths in the record must already be final: the header's write passes Header.Length as the
// length of the whole record, the two later writes pass 0 there.
KVSTATUS WriteFixed(KVRTObjectBody *body, const CDANCHOR &record) {
    const uint32_t header = ODSLength(ODS_WSIG);
    KVSTATUS status = body->WriteODS(ODS_WSIG, &record.Header, 0, record.Header.Length, 1);
    if (status == KVNOERROR)
        status = body->WriteODS(ODS_WORD, &record.TextLength, header, 0, 1);
    if (status == KVNOERROR)
        status = body->WriteODS(ODS_DWORD, &record.Reserved, header + ODSLength(ODS_WORD), 0, 1);
    return status;
}

// The whole record, fixed part and data, for the text and what lies
// behind it; a text the 16-bit lengths cannot hold: KVERR_STRING_TOO_LONG.
KVSTATUS WriteAnchor(KVRTObjectBody *body, CDANCHOR record, const std::string &text,
                     const std::string &tail) {
    // Tested before the casts to WORD and before any write. Unchecked, a total of 0x10005 would be
    // stored as 5; refused here, the old record stays as it was.
    if (FixedSize() + text.size() + tail.size() > 0xFFFF)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    // Signature and both lengths are set here, so of the caller's record just Reserved is carried
    // through.
    record.Header.Signature = KVSIG_CD_ANCHOR;
    record.Header.Length = static_cast<WORD>(FixedSize() + text.size() + tail.size());
    record.TextLength = static_cast<WORD>(text.size());
    KVSTATUS status = WriteFixed(body, record);
    const std::string data = text + tail;
    if (status == KVNOERROR && !data.empty())
        status = body->Write(static_cast<uint32_t>(data.size()), data.data(), FixedSize(), 0);
    // Marked as changed only once both the fixed part and the data are written.
    if (status == KVNOERROR)
        body->SetDirty(1);
    return status;
}

// For methods that return a value and so must throw on a null handle; those that return a status
// test for it themselves.
KVRTObjectBody *Checked(const KVRTObject &handle) {
    if (handle.GetRTObjectBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return handle.GetRTObjectBody();
}

} // namespace

KVAnchorLocation::KVAnchorLocation(const KVString &anchorText) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    // A string cannot be told null from empty: either is the empty text.
    KVRTObject hold(new KVRTElementBody(KVSIG_CD_ANCHOR));
    // The body is filled while the local handle holds it, so a text refused by WriteAnchor throws
    // before this object takes anything over.
    hold.GetRTObjectBody()->SetRTType(KVRTTYPE_ANCHOR_LOCATION);
    KVThrowOnError(WriteAnchor(hold.GetRTObjectBody(), CDANCHOR(),
                               std::string(anchorText.GetBuf(), anchorText.GetByteCount()), std::string()));
    KVRTObject::operator=(hold);
}

void KVAnchorLocation::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVAnchorLocation::ValidateRTType(const KVRTObjectBody *body) const {
    KVRTRefuseOtherKind(body, KVRTTYPE_ANCHOR_LOCATION);
}

KVString KVAnchorLocation::GetAnchorText() const {
    const KVRTObjectBody *body = Checked(*this);
    CDANCHOR record;
    KVThrowOnError(ReadFixed(body, &record));
    // An empty text is answered without a read of zero bytes.
    if (record.TextLength == 0)
        return KVString("");
    std::vector<char> text(record.TextLength);
    KVThrowOnError(body->Read(record.TextLength, text.data(), FixedSize()));
    // Counted text: a NUL inside it reads as a line feed.
    std::replace(text.begin(), text.end(), '\0', '\n');
    return KVString(reinterpret_cast<const int *>(text.data()), record.TextLength);
}

KVSTATUS KVAnchorLocation::SetAnchorText(const KVString &text) {
    KVRTObjectBody *body = GetRTObjectBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    CDANCHOR record;
    KVSTATUS status = ReadFixed(body, &record);
    if (status != KVNOERROR)
        return status;
    // ReadFixed has made sure this cannot go below zero. With a Header.Length of FixedSize() + 12
    // and a TextLength of 8, 4 further bytes follow the text.
    const uint32_t further = record.Header.Length - FixedSize() - record.TextLength;
    std::string tail(further, '\0');
    // The further data must be read before WriteAnchor runs, since the new text is written over
    // the place where it lies.
    if (further != 0 &&
        (status = body->Read(further, &tail[0], FixedSize() + record.TextLength)) != KVNOERROR)
        return status;
    return WriteAnchor(body, record, std::string(text.GetBuf(), text.GetByteCount()), tail);
}

// Past the two null tests the caller's record is overwritten even when the answer is an error:
// ReadFixed clears it first.
KVSTATUS KVAnchorLocation::GetCDAnchor(CDANCHOR *record) const {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return ReadFixed(GetRTObjectBody(), record);
}

// --- Anchor links ------------------------------------------------------------------------------

KVAnchorLink::KVAnchorLink(const KVViewFolder &view, const KVAnchorLocation &location) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    if (location.IsNull())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    // Database and document are left at their defaults; the location is what tells the link body
    // where to point.
    KVRTObject::operator=(new KVRTLinkBody(KVRTTYPE_ANCHOR_LINK, KVDatabase(), view, KVDocument(), location));
}

KVAnchorLink::KVAnchorLink(const KVViewFolder &view, const KVDocument &document, const KVString &anchorText) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    // The text is wrapped in a free location of its own, so a text too long for an anchor record
    // throws KVERR_STRING_TOO_LONG here, before a link body is made.
    const KVAnchorLocation location(anchorText);
    KVRTObject::operator=(new KVRTLinkBody(KVRTTYPE_ANCHOR_LINK, KVDatabase(), view, document, location));
}

// Makes the link from IDs alone: no KVAnchorLocation is built, and the anchor text goes to the
// link body as it is.
KVAnchorLink::KVAnchorLink(tagTIMEDATE replicaID, const UNIVERSALNOTEID *viewID,
                           const UNIVERSALNOTEID *noteID, const KVString &description,
                           const KVString &anchorText, const KVFolioSession *session) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    KVRTObject::operator=(new KVRTLinkBody(KVRTTYPE_ANCHOR_LINK, replicaID, viewID, noteID, description,
                                           KVString(""), anchorText, session));
}

void KVAnchorLink::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVAnchorLink::ValidateRTType(const KVRTObjectBody *body) const {
    KVRTRefuseOtherKind(body, KVRTTYPE_ANCHOR_LINK, KVCLASSID_RTLinkBody);
}

KVSTATUS KVAnchorLink::GetAnchorLocation(KVAnchorLocation *location) const {
    if (GetRTLinkBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRTLinkBody()->GetAnchorLocation(location);
}

// Returns the text by value and so has no status to give back; the two status methods beside it
// test for a null link body themselves.
KVString KVAnchorLink::GetAnchorText() const {
    return Body()->GetAnchorText();
}

KVSTATUS KVAnchorLink::SetAnchorText(const KVString &text) {
    if (GetRTLinkBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRTLinkBody()->SetAnchorText(text);
}
