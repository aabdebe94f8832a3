// The hotspot end record object.
#include "kvapi/richtext/hotspots/kvhotspt.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "folio/cdrec.h"
#include "folio/ods.h"
#include "kvapi/agents/hotspot/kvacthot.h"
#include "kvapi/agents/simpleactions/kvsactio.h"
#include "kvapi/design/scripts/kvjscrs.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/hotspots/kvbutton.h"
#include "kvapi/richtext/hotspots/kvfrmpop.h"
#include "kvapi/richtext/hotspots/kvhotlnk.h"
#include "kvapi/richtext/hotspots/kvrsclnk.h"
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/hotspots/kvurllnk.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcmptxt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvapi/richtext/records/kvrtinit.h"

// Implements hotspots in rich text: their records, bodies and handles, and the wrapping and
// unwrapping of ranges. A body holds its begin record as bytes and its end record as a separate
// object; ReadBegin checks the stored lengths before type, flags or data are used. The reader's
// factory picks the body class from the begin record. A creating call builds a handle, then
// CreateHotspotContainer inserts it and moves the range's objects into it, and KVRTUnwrapHotspot
// moves them out again. Helpers at the end turn actions and scripts into record data.
KVHotspotEnd::KVHotspotEnd(uint16_t endSignature) {
    // Each accepted value fits in one byte, which the cast to BYTE below depends on: 174 is 0xAE.
    if (endSignature != 127 && endSignature != 170 && endSignature != 174)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    // Held here until the handle takes it, so that a failed write frees the body.
    std::unique_ptr<KVRTObjectBody> body(new KVRTObjectBody(endSignature));
    body->SetRTType(KVRTTYPE_HOTSPOT_END);
    // The byte form: the signature byte, then the record's length.
    BSIG header;
    header.Signature = static_cast<BYTE>(endSignature);
    header.Length = static_cast<BYTE>(ODSLength(ODS_BSIG));
    KVSTATUS status = body->WriteODS(ODS_BSIG, &header, 0, ODSLength(ODS_BSIG), 1);
    if (status != KVNOERROR)
        throw status;
    KVRTObject::operator=(body.release());
}

void KVHotspotEnd::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVHotspotEnd::ValidateRTType(const KVRTObjectBody *body) const {
    // A whole hotspot is accepted as well as an end record, and null passes as an empty handle.
    if (body != nullptr && !body->IsType(KVRTTYPE_HOTSPOT) && !body->IsType(KVRTTYPE_HOTSPOT_END))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

// --- Hotspot bodies ----------------------------------------------------------------------------

namespace {

// The stored size of the fixed part and therefore the offset of the data behind it. A record's
// full length is this size plus its data length.
uint32_t BeginFixedSize() {
    return ODSLength(ODS_CDHOTSPOTBEGIN);
}

bool IsHotspotBegin(uint16_t signature) {
    return signature == SIG_CD_HOTSPOTBEGIN || signature == SIG_CD_V4HOTSPOTBEGIN || signature == 0xFF7E;
}

// The hotspot end record that closes a hotspot begin record, and the
// signatures its begin and end records name.
uint16_t EndSignatureOf(uint16_t signature) {
    // The last case stands for SIG_CD_HOTSPOTBEGIN: the constructor that calls this has already
    // refused other signatures with IsHotspotBegin.
    return signature == 0xFF7E ? 127 : signature == SIG_CD_V4HOTSPOTBEGIN ? 170 : 174;
}

} // namespace

// An empty shell without begin or end record, for Clone to fill through CopyHotspotInto.
KVHotspotBody::KVHotspotBody(Empty) : KVRTHotspotContainerBody(0) {
    SetRTType(KVRTTYPE_HOTSPOT);
}

KVHotspotBody::KVHotspotBody(Empty, uint16_t signature) : KVRTHotspotContainerBody(signature) {
    SetRTType(KVRTTYPE_HOTSPOT);
}

// Writes a begin record without data and attaches the matching end record. Each step runs only
// while the status is good, and the first failure is thrown.
KVHotspotBody::KVHotspotBody(uint16_t signature, uint16_t type, uint32_t flags)
    : KVRTHotspotContainerBody(signature) {
    if (!IsHotspotBegin(signature))
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    SetRTType(KVRTTYPE_HOTSPOT);
    // Only the V4 signature counts as older. For 0xFF7E the container is told the
    // SIG_CD_HOTSPOTBEGIN pair, although the record written below carries 0xFF7E and its end
    // record is 127.
    const bool older = signature == SIG_CD_V4HOTSPOTBEGIN;
    KVSTATUS status = SetBeginRecord(older ? SIG_CD_V4HOTSPOTBEGIN : SIG_CD_HOTSPOTBEGIN);
    if (status == KVNOERROR)
        status = SetEndRecord(older ? SIG_CD_V4HOTSPOTEND : SIG_CD_HOTSPOTEND);
    // Zeroed so that DataLength starts at 0. With Header.Length equal to the fixed size, that is
    // the state ReadBegin accepts as a record without data.
    CDHOTSPOTBEGIN begin = {};
    begin.Header.Signature = signature;
    begin.Header.Length = static_cast<WORD>(BeginFixedSize());
    begin.Type = type;
    begin.Flags = flags;
    if (status == KVNOERROR)
        status = WriteODS(ODS_CDHOTSPOTBEGIN, &begin, 0, BeginFixedSize(), 1);
    if (status != KVNOERROR)
        throw status;
    KVHotspotEnd end(EndSignatureOf(signature));
    SetHotspotEnd(end.GetRTObjectBody());
}

// Takes the stored bytes as they are. Their lengths are not looked at here but in ReadBegin, when
// the record is used.
KVHotspotBody::KVHotspotBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length)
    : KVRTHotspotContainerBody(signature, value, offset, length) {
    if (!IsHotspotBegin(signature))
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    SetRTType(KVRTTYPE_HOTSPOT);
}

// Gives out the begin record only when its lengths agree with each other and with the bytes held,
// because callers size buffers by DataLength. A Header.Length of the fixed size plus 10 allows 10
// data bytes; 11 answer KVERR_INVALID_RICHTEXT. Header.Length is compared with the fixed size
// first, so the subtraction cannot go below zero.
KVSTATUS KVHotspotBody::ReadBegin(CDHOTSPOTBEGIN *begin) const {
    *begin = CDHOTSPOTBEGIN();
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // Tested before the read, so that a record cut short is not read past its end.
    if (GetHeldSize() < BeginFixedSize())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    KVSTATUS status = ReadODS(ODS_CDHOTSPOTBEGIN, begin, 0, 1);
    if (status != KVNOERROR)
        return status;
    // Lengths from a stored record: the data must lie within it.
    if (begin->Header.Length < BeginFixedSize() || begin->Header.Length > GetHeldSize() ||
        uint32_t(begin->DataLength) > begin->Header.Length - BeginFixedSize())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    return KVNOERROR;
}

// The return value has no room for a status, so an unreadable record is thrown.
uint16_t KVHotspotBody::GetHotspotType() const {
    CDHOTSPOTBEGIN begin;
    KVThrowOnError(ReadBegin(&begin));
    return begin.Type;
}

uint32_t KVHotspotBody::GetHotspotFlags() const {
    CDHOTSPOTBEGIN begin;
    KVThrowOnError(ReadBegin(&begin));
    return begin.Flags;
}

// Only the no-border bit hides the border: a record with neither border bit counts as showing one.
int KVHotspotBody::GetShowBorder() const {
    return (GetHotspotFlags() & KVHOTSPOT_FLAG_NO_BORDER) == 0;
}

KVSTATUS KVHotspotBody::SetShowBorder(int show) {
    CDHOTSPOTBEGIN begin;
    KVThrowOnError(ReadBegin(&begin));
    // Both bits are cleared first, so exactly one of the two is set afterwards whatever the record
    // held before.
    begin.Flags &= ~(KVHOTSPOT_FLAG_BORDER | KVHOTSPOT_FLAG_NO_BORDER);
    begin.Flags |= show ? KVHOTSPOT_FLAG_BORDER : KVHOTSPOT_FLAG_NO_BORDER;
    KVThrowOnError(WriteODS(ODS_CDHOTSPOTBEGIN, &begin, 0, begin.Header.Length, 1));
    SetDirty(1);
    return KVNOERROR;
}

// Replaces the data behind the fixed part. The text of a text pop-up and the code of a formula
// pop-up are both stored through here.
KVSTATUS KVHotspotBody::SetBeginData(const std::string &data) {
    // The record's length field has 16 bits, so fixed part and data together may take at most
    // 65535 bytes. Without this test the casts below would cut the lengths short.
    if (BeginFixedSize() + data.size() > 0xFFFF)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    CDHOTSPOTBEGIN begin;
    // The record is read back first so that its type and flags survive; only the two lengths are
    // changed.
    KVSTATUS status = ReadBegin(&begin);
    if (status != KVNOERROR)
        return status;
    begin.Header.Length = static_cast<WORD>(BeginFixedSize() + data.size());
    begin.DataLength = static_cast<WORD>(data.size());
    status = WriteODS(ODS_CDHOTSPOTBEGIN, &begin, 0, begin.Header.Length, 1);
    // Empty data needs no second write, as the lengths written above already say that nothing
    // follows.
    if (status == KVNOERROR && !data.empty())
        status = Write(static_cast<uint32_t>(data.size()), data.data(), BeginFixedSize(), 0);
    // Marked as changed only when both writes have worked.
    if (status == KVNOERROR)
        SetDirty(1);
    return status;
}

KVSTATUS KVRTHotspotContainerBody::SetHotspotEnd(KVHotspotEnd *end) {
    if (end == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    SetHotspotEnd(end->GetRTObjectBody());
    return KVNOERROR;
}

KVSTATUS KVHotspotBody::SetValue(const KVString &text, int flag) {
    // The null string, which is the empty one, is no value: the contents stay.
    if (text.IsNull())
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return KVRTGuarded([&] {
        // The new text goes in behind the old contents, which then go: the
        // cursors are taken first, as the text may join the last run.
        const bool old = GetChildCount() != 0;
        KVRTCursor start, end;
        // An empty hotspot has nothing to delete later, so its cursors are not asked for and the
        // text is simply appended.
        KVSTATUS status = old ? GetCursor(&start) : KVNOERROR;
        if (status == KVNOERROR && old)
            status = GetEndCursor(&end);
        if (status == KVNOERROR)
            status = Append(text, flag);
        // Equal cursors mean that the old contents span nothing, so there is no range to delete.
        if (status == KVNOERROR && old && start != end)
            status = Delete(&start, &end);
        if (status != KVNOERROR)
            return status;
        SetDirty(1);
        return KVNOERROR;
    });
}

KVSTATUS KVHotspotBody::SetValue(const KVGraphic &graphic) {
    return KVRTGuarded([&] {
        // The copy is made first: a graphic the hotspot holds itself must
        // not go before it is copied.
        KVGraphic copy;
        KVSTATUS status = copy.Copy(graphic);
        if (status != KVNOERROR)
            return status;
        // The old contents go only after the copy has succeeded, so a graphic that cannot be
        // copied leaves the hotspot as it was.
        RemoveAllChildren();
        if ((status = AppendChild(copy.GetRTObjectBody())) != KVNOERROR)
            return KVReturnError(status);
        SetDirty(1);
        return KVNOERROR;
    });
}

// Copies the contents as a range from the first to the last position, then removes the hotspot
// from the copy if the range brought it along.
KVSTATUS KVHotspotBody::GetRichText(KVRichText *result) const {
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The range is built from cursors into the contents, so a hotspot without children is refused
    // before any are asked for.
    if (GetChildCount() == 0)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    return KVRTGuarded([&] {
        KVRTCursor start, end, at;
        KVSTATUS status = GetCursor(&start);
        if (status == KVNOERROR)
            status = GetEndCursor(&end);
        if (status == KVNOERROR)
            status = GetRichText(start, end, result);
        if (status == KVNOERROR)
            status = result->GetCursor(&at);
        if (status != KVNOERROR)
            return status;
        // The copy may hold the hotspot itself around its contents.
        KVRTObject found;
        status = at.GotoFirst(KVRTTYPE_HOTSPOT, &found);
        // Finding no hotspot in the copy is the simple case: the result already holds the bare
        // contents.
        if (status == KVWARN_NOT_FOUND)
            return KVNOERROR;
        if (status != KVNOERROR)
            return KVReturnError(status);
        KVHotspot wrapper(found);
        // Only the wrapper goes; the contents stay in the result in their order.
        return result->ClearHotspot(&wrapper);
    });
}

// The part of cloning that this class and its derived classes share. The end record is not among
// the contents and is copied separately; true asks for the deep form, which CopyRTObject requests
// only for KVRTCOPY_DEEP.
void KVHotspotBody::CopyHotspotInto(KVHotspotBody *other) const {
    CopyContentInto(other);
    CopyHotspotEndInto(other, true);
}

// Makes a plain hotspot body, so a derived class needs its own override to keep its class. The
// caller owns the result.
KVRTObjectBody *KVHotspotBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    std::unique_ptr<KVHotspotBody> copy(new KVHotspotBody(Empty()));
    CopyHotspotInto(copy.get());
    return copy.release();
}

KVSTATUS KVHotspotBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    // Null is refused before the source is asked whether it is closed, and copying a body onto
    // itself is refused too.
    if (source == nullptr || source == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (source->IsClosed() || IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // The type number does not prove the class, so the cast is tested as well; the static_cast
    // further down depends on it.
    if (!source->IsType(KVRTTYPE_HOTSPOT) || dynamic_cast<const KVHotspotBody *>(source) == nullptr)
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    KVSTATUS status = KVRTContainerBody::CopyRTObject(source, options);
    if (status != KVNOERROR)
        return status;
    // The end record is copied by a helper that reports failure by throwing, so that is turned
    // into the status this method answers.
    try {
        static_cast<const KVHotspotBody *>(source)->CopyHotspotEndInto(this, options == KVRTCOPY_DEEP);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

// --- Text pop-ups ------------------------------------------------------------------------------

KVTextPopupBody::KVTextPopupBody(uint16_t signature)
    : KVHotspotBody(signature, KVHOTSPOT_TYPE_TEXT_POPUP, KVHOTSPOT_FLAGS_TEXT_POPUP) {
    SetRTType(KVRTTYPE_TEXT_POPUP);
}

// The text comes last, because SetPopupText rewrites a begin record that must already exist.
KVTextPopupBody::KVTextPopupBody(const KVString &text) : KVTextPopupBody(SIG_CD_HOTSPOTBEGIN) {
    KVThrowOnError(SetPopupText(text));
}

KVTextPopupBody::KVTextPopupBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                 uint32_t length)
    : KVHotspotBody(signature, value, offset, length) {
    SetRTType(KVRTTYPE_TEXT_POPUP);
}

KVRTObjectBody *KVTextPopupBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    // Built as its own class, not through the base's Clone, which would give a plain hotspot. The
    // type is set by hand because the empty form leaves the plain hotspot type.
    std::unique_ptr<KVTextPopupBody> copy(new KVTextPopupBody(Empty()));
    copy->SetRTType(KVRTTYPE_TEXT_POPUP);
    CopyHotspotInto(copy.get());
    return copy.release();
}

KVSTATUS KVTextPopupBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    // The hotspot's own refusals (null, itself, closed) come first.
    if (source != nullptr && source != this && !source->IsClosed() && !IsClosed() &&
        !source->IsType(KVRTTYPE_TEXT_POPUP))
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    return KVHotspotBody::CopyRTObject(source, options);
}

KVString KVTextPopupBody::GetPopupText() const {
    // Only a SIG_CD_HOTSPOTBEGIN record is read or written as pop-up text. The factory also builds
    // text pop-ups over the other signatures, and those are refused here.
    if (GetCDSignature() != SIG_CD_HOTSPOTBEGIN)
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    CDHOTSPOTBEGIN begin;
    KVThrowOnError(ReadBegin(&begin));
    // ReadBegin has already checked that this many bytes lie inside the record.
    std::string data(begin.DataLength, '\0');
    if (begin.DataLength != 0)
        KVThrowOnError(Read(begin.DataLength, &data[0], BeginFixedSize()));
    // Up to the NUL, or the whole data when it holds none.
    return KVString(reinterpret_cast<const int *>(data.c_str()));
}

KVSTATUS KVTextPopupBody::SetPopupText(const KVString &text) {
    // A string cannot be told null from empty: either is the empty text.
    if (GetCDSignature() != SIG_CD_HOTSPOTBEGIN)
        return KVReturnError(KVERR_INVALID_CONVERSION);
    // The closing NUL is stored and counted as data: three bytes of text give a data length of 4,
    // the empty text gives 1.
    return SetBeginData(std::string(text.GetBuf(), text.GetByteCount()) + '\0');
}

// Picks the body class for a stored begin record from its type and flags. A record that is too
// short, lies outside the value or has another signature answers null; one that matches none of
// the cases below still becomes a plain hotspot body.
KVRTObjectBody *KVNewHotspotBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                 uint32_t length) {
    if (!IsHotspotBegin(signature) || value == nullptr || length < BeginFixedSize() ||
        uint64_t(offset) + BeginFixedSize() > value->size())
        return nullptr;
    CDHOTSPOTBEGIN begin;
    void *p = const_cast<uint8_t *>(value->data() + offset);
    ODSReadMemory(&p, ODS_CDHOTSPOTBEGIN, &begin, 1);
    // With the formula bit 0x10 set, a pop-up is not a text pop-up: flags of 0x00010015 fail this
    // test and the record falls through to the plain hotspot at the end. KVNewFormulaPopupBody is
    // the factory that recognises it.
    if ((begin.Type == 1 || begin.Type == 22) && (begin.Flags & 0x10) == 0)
        return new KVTextPopupBody(signature, value, offset, length);
    if (begin.Type == 3) // a button
        return KVNewButtonBody(signature, value, offset, length);
    // Links: the resource form, and the two classic forms (a URL link when
    // it has the URL bit).
    const bool classic = signature == SIG_CD_HOTSPOTBEGIN || signature == SIG_CD_V4HOTSPOTBEGIN;
    if ((signature == KVSIG_CD_RESOURCE_HOTSPOTBEGIN && begin.Type == KVHOTSPOT_TYPE_RESOURCE_LINK) ||
        (classic && begin.Type == KVHOTSPOT_TYPE_LINK)) {
        // Held by a unique_ptr so that the body is freed if setting its type throws.
        std::unique_ptr<KVResourceLinkBody> link(new KVResourceLinkBody(signature, value, offset, length));
        // The two classic signatures share one record type for both kinds of link, so the URL bit
        // decides. The resource form keeps the type its constructor gave it.
        if (classic)
            link->SetRTType((begin.Flags & KVHOTSPOT_FLAG_URL) != 0 ? KVRTTYPE_URL_LINK
                                                                    : KVRTTYPE_DOCUMENT_LINK_HOTSPOT);
        return link.release();
    }
    return new KVHotspotBody(signature, value, offset, length);
}

// --- Handles -----------------------------------------------------------------------------------

namespace {
// For the border calls, which throw on an empty handle. The calls that answer a status for one go
// through OnHotspot instead.
KVHotspotBody *HotspotOf(const KVHotspot &handle) {
    if (handle.GetRTObjectBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return handle.GetHotspotBody();
}
} // namespace

void KVHotspot::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVHotspot::ValidateRTType(const KVRTObjectBody *body) const {
    // GetHotspotBody hands the body out as a KVHotspotBody, so both the type and the actual class
    // are required. Null passes.
    if (body != nullptr &&
        (!body->IsType(KVRTTYPE_HOTSPOT) || dynamic_cast<const KVHotspotBody *>(body) == nullptr))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

int KVHotspot::GetShowBorder() const {
    return HotspotOf(*this)->GetShowBorder();
}

KVSTATUS KVHotspot::SetShowBorder(int show) {
    return HotspotOf(*this)->SetShowBorder(show);
}

namespace {
// The hotspot's body for an operation that answers a status.
template <class Fn> KVSTATUS OnHotspot(const KVHotspot &handle, Fn fn) {
    // An empty handle gives a null pointer here, which becomes a status before the callback can
    // use it.
    KVHotspotBody *body = handle.GetHotspotBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : fn(body);
}
} // namespace

KVSTATUS KVHotspot::Append(const KVString &text, int paragraphs) {
    return OnHotspot(*this, [&](KVHotspotBody *b) { return b->Append(text, paragraphs); });
}

KVSTATUS KVHotspot::Append(const KVRichText &richText) {
    return OnHotspot(*this, [&](KVHotspotBody *b) { return b->Append(richText); });
}

KVSTATUS KVHotspot::Append(const KVRTObject &object, KVRTObject *inserted) {
    return OnHotspot(*this, [&](KVHotspotBody *b) { return b->Append(object, inserted); });
}

KVSTATUS KVHotspot::SetValue(const KVString &text, int flag) {
    return OnHotspot(*this, [&](KVHotspotBody *b) { return b->SetValue(text, flag); });
}

KVSTATUS KVHotspot::SetValue(const KVGraphic &graphic) {
    return OnHotspot(*this, [&](KVHotspotBody *b) { return b->SetValue(graphic); });
}

KVSTATUS KVHotspot::GetRichText(KVRichText *result) const {
    return OnHotspot(*this, [&](KVHotspotBody *b) { return b->GetRichText(result); });
}

// Makes a pop-up without contents. The text is what pops up and lives in the begin record; the
// next two constructors also add the contents that stand in the document.
KVTextPopup::KVTextPopup(const KVString &text) {
    KVRTObject::operator=(new KVTextPopupBody(text));
}

KVTextPopup::KVTextPopup(const KVString &text, const KVString &hotspotText) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    KVRTObject::operator=(new KVTextPopupBody(text));
    KVThrowOnError(GetHotspotBody()->Append(hotspotText, 0));
}

KVTextPopup::KVTextPopup(const KVString &text, const KVGraphic &graphic) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    KVRTObject::operator=(new KVTextPopupBody(text));
    // SetValue puts in a copy, so the caller's graphic stays in its own tree.
    KVThrowOnError(GetHotspotBody()->SetValue(graphic));
}

void KVTextPopup::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVTextPopup::ValidateRTType(const KVRTObjectBody *body) const {
    // The class ID must match as well as the type, so a body that only carries the text pop-up
    // type is refused.
    if (body != nullptr &&
        (!body->IsType(KVRTTYPE_TEXT_POPUP) || body->GetClassID() != KVCLASSID_TextPopupBody))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

KVString KVTextPopup::GetPopupText() const {
    if (GetRTObjectBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTextPopupBody()->GetPopupText();
}

KVSTATUS KVTextPopup::SetPopupText(const KVString &text) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTextPopupBody()->SetPopupText(text);
}

// --- Hotspots around ranges --------------------------------------------------------------------

namespace {

constexpr KVRTTYPE kButton = 32;
constexpr KVRTTYPE kSection = 33;
constexpr KVRTTYPE kTable = 36;
constexpr KVRTTYPE kTableCell = 37;

// Whether a hotspot may not hold the object: a hotspot, button, table,
// cell or section, or a record of one kept raw.
bool Unwrappable(const KVRTObjectBody *body) {
    if (body->IsType(KVRTTYPE_HOTSPOT) || body->IsType(kButton) || body->IsType(kSection) ||
        body->IsType(kTable) || body->IsType(kTableCell))
        return true;
    // Composite data is a record kept raw, so its signature has to be looked at. For any other
    // object the type tests above settle the matter.
    if (!body->IsType(KVRTTYPE_COMPOSITEDATA))
        return false;
    // End records are listed beside begin records: a range with only one half of a pair would
    // otherwise put a hotspot boundary in the middle of another.
    switch (body->GetCDSignature()) {
    case SIG_CD_HOTSPOTBEGIN:
    case SIG_CD_V4HOTSPOTBEGIN:
    case 0xFF7E: // hotspot begin of a link hotspot
    case 0xFFAB: // button
    case 0xFFAC: // section bar
    case SIG_CD_HOTSPOTEND:
    case SIG_CD_V4HOTSPOTEND:
    case 0x7F:
        return true;
    default:
        return false;
    }
}

// The object itself for a character position.
KVRTObject Whole(const KVRTObject &object) {
    // Rebuilding the handle from the body alone drops the character position, so the walk below
    // works on whole objects.
    return KVRTObject(object.GetRTObjectBody());
}

// A null object and anything other than a text run answer false, so callers may pass a neighbour
// that was not found.
bool IsEmptyRun(const KVRTObject &object) {
    if (object.IsNull() || !KVRTIsTextRun(object.GetRTObjectBody()))
        return false;
    const char *text = nullptr;
    return KVRTGetRunText(object.GetRTObjectBody(), &text) == 0;
}

} // namespace

// Makes the file-local test available under a name that other sources can link to.
bool KVRTHotspotMayNotHold(const KVRTObjectBody *body) {
    return Unwrappable(body);
}

// Walks from the first object of the range to the last and answers 0 as soon as one of them may
// not stand in a hotspot. The selection must already have been filled by IsSelectionValid.
int KVRTContainerBody::IsSelectionValidHotRegion(const KVRTSelection &selection) const {
    if (selection.First.IsNull() || selection.CommonAncestor.IsNull())
        return 0;
    // The walk stays within the container that holds the range, which need
    // not lie in this one (an object about to be inserted).
    const KVRTObjectBody *ancestor = selection.CommonAncestor.GetRTObjectBody();
    const KVRTBaseContainerBody *within =
        ancestor->IsBaseContainer() ? static_cast<const KVRTBaseContainerBody *>(ancestor) : this;
    // A range that starts inside a hotspot or button may not become one,
    // wherever it ends: the hotspot would be cut in two.
    for (const KVRTObjectBody *up = selection.First.GetRTObjectBody()->GetParentBody(); up != nullptr;
         up = up->GetParentBody())
        if (up->IsType(KVRTTYPE_HOTSPOT) || up->IsType(kButton))
            return 0;
    KVRTObject at = Whole(selection.First);
    for (;;) {
        // Tested before stepping, so a range inside a single object is checked too.
        if (Unwrappable(at.GetRTObjectBody()))
            return 0;
        KVRTObject next;
        // The walk ends at the last object, when there is nothing further to step to, or when the
        // next object lies beyond the last. The first test comes before the step, so nothing past
        // the last object is visited.
        if (at.GetRTObjectBody() == selection.Last.GetRTObjectBody() ||
            KVRTStepForward(within, at, next) != KVNOERROR || selection.Last.IsLeftOf(next))
            return 1;
        at = next;
    }
}

// Puts the hotspot in front of the range and moves the range's objects into it one by one. The
// range is validated before anything in the tree is moved by this method.
KVSTATUS KVRTContainerBody::CreateHotspotContainer(KVHotspot *hotspot, KVRTCursor *start, KVRTCursor *end) {
    if (hotspot == nullptr || hotspot->IsNull())
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (start == nullptr || end == nullptr)
        return KVReturnError(KVERR_INVALID_CURSOR);
    try {
        KVRTSelection selection;
        KVSTATUS status = KVRTSelectionStatus([&] { return IsSelectionValid(*start, *end, 1, &selection); });
        if (status != KVNOERROR)
            return KVReturnError(status);
        if (!IsSelectionValidHotRegion(selection))
            return KVReturnError(KVERR_INVALID_HOT_REGION);
        KVRTObjectBody *ancestor = selection.CommonAncestor.GetRTObjectBody();
        // The hotspot goes into the range's common ancestor if that can hold children. For a range
        // inside a single text run the ancestor is the run itself, so its parent is taken instead.
        KVRTBaseContainerBody *wrapping =
            ancestor->IsType(KVRTTYPE_CONTAINER) && !ancestor->IsType(KVRTTYPE_STYLIZEDTEXT)
                ? static_cast<KVRTBaseContainerBody *>(ancestor)
                : ancestor->GetParentBody();
        KVAssert(wrapping != nullptr, "!hotspotsContainer.IsNull()", "sources/kvrtcb1", __LINE__);
        KVRTObjectBody *top = selection.First.GetRTObjectBody();
        // Climbs from the first object to the one that stands directly in the wrapping container,
        // since only siblings at that level can be moved. Reaching the root without meeting the
        // container is an error.
        while (top->GetParentBody() != wrapping) {
            if (top->GetParentBody() == nullptr)
                return KVReturnError(KVERR_UNEXPECTED_RICHTEXT_TYPE);
            top = top->GetParentBody();
        }
        KVRTObject current(top);
        // The hotspot is inserted before the loop because the object that marks its place leaves
        // the container in the first round.
        if ((status = current.InsertPreviousSibling(hotspot)) != KVNOERROR)
            return status;
        KVHotspotBody *into = hotspot->GetHotspotBody();
        while (!current.IsNull() && !selection.Last.IsLeftOf(current)) {
            KVRTObject next;
            // The next sibling is fetched before the removal, as a removed object has no sibling
            // to go on from. After the last sibling it stays null and ends the loop; otherwise the
            // first object beyond the range does.
            KVRTFound(current.GetNextSibling(&next));
            if ((status = current.RemoveThis()) != KVNOERROR ||
                (status = into->AppendChild(current.GetRTObjectBody())) != KVNOERROR)
                return KVReturnError(status);
            current = next;
        }
        return into->InsertSiblingRecords(1, 1, nullptr);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
}

namespace {
// Wraps the range in the new hotspot; result, when given, shares it.
template <class Handle>
KVSTATUS Wrapped(KVRTContainerBody *container, Handle hotspot, KVRTCursor *start, KVRTCursor *end,
                 Handle *result) {
    KVSTATUS status = container->CreateHotspotContainer(&hotspot, start, end);
    // The caller's handle changes only on success.
    if (status == KVNOERROR && result != nullptr)
        *result = hotspot;
    return status;
}

// A URL link around the range, whose text becomes bold and underlined.
KVSTATUS WrappedURL(KVRTContainerBody *container, KVURLLink link, KVRTCursor *start, KVRTCursor *end,
                    KVURLLink *result) {
    KVSTATUS status = container->CreateHotspotContainer(&link, start, end);
    if (status != KVNOERROR)
        return status;
    KVFontStyle style(KVRT_DEFAULT_FONTID, static_cast<const KVFontTable *>(nullptr));
    // The two flags limit the change to bold and underline, so the text keeps its font, size and
    // colour.
    if ((status = style.SetAttributes(5)) != KVNOERROR ||
        (status = container->SetFontStyle(
             *start, *end, style, KVSETFONTSTYLEFLAGS_BOLD | KVSETFONTSTYLEFLAGS_UNDERLINE)) != KVNOERROR)
        return KVReturnError(status);
    // Set only after the styling has worked as well, so a result means that both steps are done.
    if (result != nullptr)
        *result = link;
    return KVNOERROR;
}

// A new button put in at the cursor (or at the end).
KVSTATUS InsertedButton(KVRTContainerBody *container, const KVButton &button, KVRTCursor *cursor,
                        KVButton *result) {
    KVRTObject inserted;
    KVSTATUS status = container->InsertObject(button, 1, 0, 1, cursor, &inserted);
    // The handle is made from the object that InsertObject reports as inserted, not from the
    // button that was passed in.
    if (status == KVNOERROR && result != nullptr)
        *result = KVButton(inserted);
    return status;
}
} // namespace

KVSTATUS KVRTContainerBody::CreateTextPopup(const KVString &text, KVRTCursor *start, KVRTCursor *end,
                                            KVTextPopup *result) {
    return Wrapped(this, KVTextPopup(text), start, end, result);
}

KVSTATUS KVRTContainerBody::CreateURLLink(const KVString &url, KVRTCursor *start, KVRTCursor *end,
                                          KVURLLink *result) {
    // The link is constructed inside the guarded callback, so an error thrown by its constructor
    // is answered as a status.
    return KVRTGuarded([&] { return WrappedURL(this, KVURLLink(url), start, end, result); });
}

KVSTATUS KVRTContainerBody::CreateURLLinkFormula(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                                 KVURLLink *result) {
    return KVRTGuarded([&] {
        KVFormula code(formula);
        return WrappedURL(this, KVURLLink(code), start, end, result);
    });
}

// Converts a copy of the link for this rich text before the hotspot is built, so that the caller's
// link is not changed.
KVSTATUS KVRTContainerBody::CreateLinkHotspot(const KVDatabaseLink &link, KVRTCursor *start, KVRTCursor *end,
                                              KVLinkHotspot *result) {
    return KVRTGuarded([&] {
        // The link is made to name its target in this rich text's links
        // table before the hotspot takes it.
        KVRichText item;
        KVSTATUS status = GetRichTextItem(&item);
        // Rich text that belongs to no item is allowed: the item handle then stays empty and the
        // conversion goes on with it.
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return status;
        KVDatabaseLink copy;
        if ((status = copy.Copy(link)) != KVNOERROR)
            return status;
        // An empty link handle has no record to convert, so it is refused here, before the body is
        // used below.
        if (copy.GetRTLinkBody() == nullptr)
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
        if ((status = copy.GetRTLinkBody()->ConvertLinks(KVRichText(), item)) != KVNOERROR)
            return status;
        return Wrapped(this, KVLinkHotspot(copy), start, end, result);
    });
}

KVSTATUS KVRTContainerBody::CreateLinkHotspot(const KVNamedElement &element, KVRTCursor *start,
                                              KVRTCursor *end, KVLinkHotspot *result) {
    // A named element goes into the hotspot as it is, without the conversion that a database link
    // needs.
    return KVRTGuarded([&] { return Wrapped(this, KVLinkHotspot(element), start, end, result); });
}

KVSTATUS KVRTContainerBody::CreateButton(const KVString &label, const KVFormula &formula, KVRTCursor *cursor,
                                         KVButton *result) {
    // The button is built inside the guard, as in the three forms below, so a constructor that
    // throws becomes a status and nothing is inserted.
    return KVRTGuarded([&] { return InsertedButton(this, KVButton(label, formula), cursor, result); });
}

KVSTATUS KVRTContainerBody::CreateButton(const KVString &label, const KVSimpleAction &action,
                                         KVRTCursor *cursor, KVButton *result) {
    return KVRTGuarded([&] { return InsertedButton(this, KVButton(label, action), cursor, result); });
}

KVSTATUS KVRTContainerBody::CreateButton(const KVString &label, const KVSimpleActions &actions,
                                         KVRTCursor *cursor, KVButton *result) {
    return KVRTGuarded([&] { return InsertedButton(this, KVButton(label, actions), cursor, result); });
}

KVSTATUS KVRTContainerBody::CreateButton(const KVString &label, const KVOrielScript &script,
                                         KVRTCursor *cursor, KVButton *result) {
    return KVRTGuarded([&] { return InsertedButton(this, KVButton(label, script), cursor, result); });
}

// Takes a hotspot out of its container and leaves its contents in its place. The hotspot must
// stand in a container, which ClearHotspotContainer checks before it calls this.
KVSTATUS KVRTUnwrapHotspot(KVRTBaseContainerBody *hotspot) {
    try {
        // The extra handle keeps the hotspot usable after its removal. The neighbours are noted
        // now because the children are about to move in between.
        KVRTObject hold(hotspot), previous, next;
        KVRTFound(hotspot->GetPreviousSibling(&previous));
        KVRTFound(hotspot->GetNextSibling(&next));
        // The first child is taken each time and put directly before the hotspot. With children A
        // and B, A goes in first and B then lands between A and the hotspot, so the order is kept.
        while (hotspot->GetChildCount() != 0) {
            KVRTObject child(hotspot->GetChild(0));
            KVThrowOnError(child.RemoveThis());
            KVThrowOnError(hold.InsertPreviousSibling(&child));
        }
        // The hotspot marks the insertion point for its children, so it goes only when the last of
        // them is out.
        KVThrowOnError(hold.RemoveThis());
        // Empty runs that stood beside the hotspot go where a run now
        // meets them.
        KVRTObject after, before;
        // The sibling is asked for again, because what follows is now the first former child or,
        // if the hotspot was empty, the object behind it.
        if (IsEmptyRun(previous) && previous.GetNextSibling(&after) == KVNOERROR &&
            KVRTIsTextRun(after.GetRTObjectBody()))
            KVThrowOnError(previous.RemoveThis());
        // Checked after the run in front has been dealt with. If an empty hotspot stood between
        // two empty runs, the first one goes and this one stays, unless another run stands before
        // it.
        if (IsEmptyRun(next) && next.GetPreviousSibling(&before) == KVNOERROR &&
            KVRTIsTextRun(before.GetRTObjectBody()))
            KVThrowOnError(next.RemoveThis());
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

KVSTATUS KVRTContainerBody::ClearHotspotContainer(KVRTBaseContainerBody *hotspot) {
    if (hotspot == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // A hotspot that stands in no container has nowhere to leave its contents.
    if (hotspot->GetParentBody() == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    // A link hotspot's link goes with it: its entry leaves the links table
    // when no other link of the note names it.
    uint32_t linkID = UINT32_MAX;
    // The ID is read while the hotspot still stands in the tree. UINT32_MAX means that there is no
    // entry to remove, as for other hotspots, links without a record and exported links.
    if (auto *link = dynamic_cast<KVResourceLinkBody *>(hotspot))
        if (!link->GetLinkRecord().IsNull() &&
            !static_cast<KVRTLinkBody *>(link->GetLinkRecord().GetRTObjectBody())->IsExported())
            linkID = static_cast<KVRTLinkBody *>(link->GetLinkRecord().GetRTObjectBody())->GetLinkID();
    // Looked up before the unwrapping, since a removed hotspot no longer leads to the root of this
    // tree.
    auto *top = dynamic_cast<KVRTContainerBody *>(const_cast<KVRTObjectBody *>(hotspot->GetRoot()));
    KVSTATUS status = KVRTUnwrapHotspot(hotspot);
    if (status != KVNOERROR)
        return status;
    // Runs after the unwrapping, when the hotspot itself no longer counts among the links that
    // name the entry. A root of another class has no such call, so nothing is removed there.
    if (linkID != UINT32_MAX && top != nullptr)
        return top->DeleteOtherLinks(1, &linkID);
    return KVNOERROR;
}

// --- Code of hotspots that run an action -------------------------------------------------------

std::string KVHotspotSimpleActionsData(const KVSimpleActions &actions) {
    const uint32_t size = actions.GetSize();
    // A WORD goes in front of the action records. With a size of 11, 13 bytes are needed and 13 /
    // 2 + 1 gives 7 words, or 14 bytes, so an odd size fits too.
    const uint32_t leading = ODSLength(ODS_WORD);
    // Words: the actions' records are written at an even address.
    std::vector<uint16_t> words((leading + size) / 2 + 1);
    void *p = words.data();
    const WORD word = 16;
    // The write moves the pointer past the WORD, and the records are then written from there.
    ODSWriteMemory(&p, ODS_WORD, &word, 1);
    void *end = nullptr;
    KVThrowOnError(actions.Update(p, &end));
    // The records must fill exactly the size announced before, since the returned string is cut to
    // that size.
    if (static_cast<char *>(end) - static_cast<char *>(p) != static_cast<ptrdiff_t>(size))
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    // The length is given explicitly, which keeps zero bytes and leaves out the spare space at the
    // end of the buffer.
    return std::string(reinterpret_cast<const char *>(words.data()), leading + size);
}

// Writes the script as records into a buffer, then hands each record, header included, to the
// callback in order. A script of size 0 makes no call.
void KVForEachJavaScriptRecord(const KVJavaScript &script,
                               const std::function<void(uint16_t, const std::string &)> &take) {
    const uint32_t size = script.GetSize();
    if (size == 0)
        return;
    // Words: the records are written at an even address.
    std::vector<uint16_t> words(size / 2 + 1);
    void *end = nullptr;
    KVThrowOnError(script.Update(words.data(), &end));
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(words.data());
    // Taken from where the writing ended, so spare space in the buffer is not read as a record.
    const uint32_t used = static_cast<uint32_t>(static_cast<const uint8_t *>(end) - bytes);
    for (uint32_t at = 0; at < used;) {
        uint16_t signature = 0;
        uint32_t length = 0, header = 0;
        // The number of bytes left is passed along, so that a header cut off at the end is
        // refused.
        if (!KVReadCDHeader(bytes + at, used - at, &signature, &length, &header))
            throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
        take(signature, std::string(reinterpret_cast<const char *>(bytes + at), length));
        // Records start at even offsets, so an odd length skips one padding byte: lengths 7 and 8
        // both move on by 8. The padding is not part of the string handed out.
        at += (length + 1) & ~1u;
    }
}

KVSTATUS KVHotspotJavaScriptEvents(const KVJavaScript &script, KVJavaScript *kept) {
    // Keeps the events numbered up to 11, and 19, which the called function lets through whatever
    // the limit.
    return KVKeepJavaScriptEvents(script, 11, kept);
}

// Copies the scripts of the permitted events into kept. An event that is not permitted only turns
// the answer into a warning, and the loop goes on so that later permitted ones are still copied.
KVSTATUS KVKeepJavaScriptEvents(const KVJavaScript &script, uint32_t lastEvent, KVJavaScript *kept) {
    KVSTATUS answer = KVNOERROR;
    for (uint32_t e = KVJSEVENT_FIRST; e <= KVJSEVENT_LAST; ++e) {
        const KVJSEVENT event = static_cast<KVJSEVENT>(e);
        const KVString text = script.GetScript(event);
        // An event without a script is passed over first, so it causes no warning even when it is
        // not permitted.
        if (text.GetByteCount() == 0)
            continue;
        // With a limit of 11, a script for event 12 is left out with a warning, while one for
        // event 19 is kept.
        if (e <= lastEvent || e == 19)
            KVThrowOnError(kept->SetScript(text, event));
        else
            answer = KVWARN_UNSUPPORTED_EVENT;
    }
    return answer;
}

// Action hotspots and formula pop-ups wrap a range as the other hotspots do;
// computed text stands at one cursor as a button does.

KVSTATUS KVRTContainerBody::CreateActionHotspot(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                                KVActionHotspot *result) {
    return Wrapped(this, KVActionHotspot(formula), start, end, result);
}

KVSTATUS KVRTContainerBody::CreateActionHotspot(const KVOrielScript &script, KVRTCursor *start,
                                                KVRTCursor *end, KVActionHotspot *result) {
    return Wrapped(this, KVActionHotspot(script), start, end, result);
}

KVSTATUS KVRTContainerBody::CreateActionHotspot(const KVSimpleAction &action, KVRTCursor *start,
                                                KVRTCursor *end, KVActionHotspot *result) {
    return Wrapped(this, KVActionHotspot(action), start, end, result);
}

KVSTATUS KVRTContainerBody::CreateActionHotspot(const KVSimpleActions &actions, KVRTCursor *start,
                                                KVRTCursor *end, KVActionHotspot *result) {
    return Wrapped(this, KVActionHotspot(actions), start, end, result);
}

KVSTATUS KVRTContainerBody::CreateFormulaPopup(const KVFormula &formula, KVRTCursor *start, KVRTCursor *end,
                                               KVFormulaPopup *result) {
    // The pop-up is built without contents; the objects of the range become its contents when it
    // is wrapped round them.
    return Wrapped(this, KVFormulaPopup(formula), start, end, result);
}

KVSTATUS KVRTContainerBody::CreateComputedText(const KVFormula &formula, KVRTCursor *cursor,
                                               KVComputedText *result) {
    KVComputedText made(formula);
    // The caller keeps the computed text even when the insertion refuses
    // it, so that it can be placed elsewhere.
    if (result != nullptr)
        *result = made;
    // The inserted object is not asked for, since the result, when wanted, was already set from
    // the object made here.
    return InsertObject(made, 1, 0, 1, cursor, nullptr);
}
