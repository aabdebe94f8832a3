// The body of link hotspots and URL links: its two stored forms, its
// companion records and the reader's hand-over of them.
#include "kvapi/richtext/hotspots/kvrsclnk.h"

#include <memory>
#include <string>
#include <vector>

#include "folio/cdrec.h"
#include "folio/ods.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/hotspots/kvbutton.h"
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvnamed.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {
// A link whose begin record holds its URL or description itself: either of
// the two classic hotspot begin forms.
bool IsClassicForm(uint16_t signature) {
    return signature == SIG_CD_HOTSPOTBEGIN || signature == SIG_CD_V4HOTSPOTBEGIN;
}

// SetLinkDescription passes this to WriteBeginText as the mask of flags to clear; SetURL passes 0
// and leaves the flag as it stands.
constexpr uint32_t kNoDescription = 0x10000; // cleared where a description goes
constexpr uint16_t kSigTargetFrame = 0xFFF2;
constexpr uint16_t kSigIDName = 0xFF7A;
// The bit in a resource's flags that marks a URL given by a formula: SetURLFormula asks for it
// when it converts a classic link, and SetURL tests it to see whether the secondary record must be
// made anew.
constexpr uint32_t kResourceFormula = 0x1;
constexpr uint16_t kResourceURL = 1;
constexpr uint16_t kResourceLink = 2;
constexpr uint16_t kResourceNamedElement = 3;

uint32_t BeginFixedSize() {
    // The stored size, which is also the offset at which a begin record's data starts;
    // WriteBeginText and GetURL both place the text by it.
    return ODSLength(ODS_CDHOTSPOTBEGIN);
}

// A new raw record body of the rich-text type holding a hotspot begin record
// of the signature and hotspot type, without flags or data.
KVRTObject NewBeginRecord(uint16_t signature, uint16_t type, KVRTTYPE rtType) {
    // The unique_ptr frees the body if the write below throws; release then hands it to the
    // returned handle.
    std::unique_ptr<KVRTObjectBody> record(new KVRTObjectBody(signature));
    record->SetRTType(rtType);
    CDHOTSPOTBEGIN begin = {};
    begin.Header.Signature = signature;
    // Counts the fixed part alone, as there is no data yet. WriteBeginText raises it when a text
    // is added.
    begin.Header.Length = static_cast<WORD>(BeginFixedSize());
    begin.Type = type;
    KVThrowOnError(record->WriteODS(ODS_CDHOTSPOTBEGIN, &begin, 0, 0, 1));
    return KVRTObject(record.release());
}

// Whether a raw end record lies anywhere among what the body holds. Such a
// record was read while no group was open; brackets written around the body
// would make it close them at the next load, and what follows it would move
// out of the body.
bool HoldsLooseEndRecord(const KVRTBaseContainerBody &body) {
    // Nested containers are searched to any depth, since a loose end record inside a child would
    // close the brackets just as well.
    for (uint32_t i = 0; i < body.GetChildCount(); ++i) {
        const KVRTObjectBody *child = body.GetChild(i);
        if (child->IsType(KVRTTYPE_COMPOSITEDATA) && child->GetCDSignature() == SIG_CD_END)
            return true;
        if (child->IsBaseContainer() && HoldsLooseEndRecord(*static_cast<const KVRTBaseContainerBody *>(child)))
            return true;
    }
    return false;
}

// The fixed part of a hotspot begin record held by any body.
KVSTATUS ReadBeginOf(const KVRTObjectBody *record, CDHOTSPOTBEGIN *begin) {
    // A record shorter than the fixed part is refused before it is read. TakeAsRead relies on this
    // to leave such a record to its caller.
    if (record->GetHeldSize() < BeginFixedSize())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    return record->ReadODS(ODS_CDHOTSPOTBEGIN, begin, 0, 1);
}

KVRTObject CloneOf(const KVRTObject &record) {
    // A null handle clones to a null handle, which is how CopyLinkInto drops companions that the
    // source lacks.
    return KVRTObject(record.IsNull() ? nullptr : record.GetRTObjectBody()->Clone());
}

// The rich-text type that a resource record's type gives a link hotspot.
KVRTTYPE TypeOfResource(uint16_t resourceType) {
    // The type chosen here decides which calls the hotspot accepts later: the URL methods want a
    // URL link, and TakeAsRead takes text and link records for a document link hotspot.
    return resourceType == kResourceURL ? KVRTTYPE_URL_LINK
           : resourceType == kResourceLink || resourceType == kResourceNamedElement
               ? KVRTTYPE_DOCUMENT_LINK_HOTSPOT
               : KVRTTYPE_LINK_HOTSPOT;
}

} // namespace

// --- Construction ------------------------------------------------------------------------------

KVResourceLinkBody::KVResourceLinkBody(Empty e) : KVHotspotBody(e) {
    // The general type, until something narrower is known: the URL constructors set theirs at
    // once, TakeAsRead derives it from the resource record, and CopyLinkInto takes over the
    // source's.
    SetRTType(KVRTTYPE_LINK_HOTSPOT);
}

KVResourceLinkBody::KVResourceLinkBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                       uint32_t length)
    : KVHotspotBody(signature, value, offset, length) {
    SetRTType(KVRTTYPE_LINK_HOTSPOT);
}

KVResourceLinkBody::KVResourceLinkBody(uint16_t signature, uint16_t type, uint32_t flags)
    : KVHotspotBody(signature, type, flags) {
    SetRTType(KVRTTYPE_LINK_HOTSPOT);
}

KVResourceLinkBody::KVResourceLinkBody(const KVDatabaseLink &link)
    : KVResourceLinkBody(KVSIG_CD_RESOURCE_HOTSPOTBEGIN, KVHOTSPOT_TYPE_RESOURCE_LINK, KVHOTSPOT_FLAGS_LINK) {
    text_ = KVRTObject(KVNewEmptyStylizedTextBody());
    // Comes after the delegated constructor has given the body its resource form, because
    // SetLinkRecord fills in the resource record for that form alone. A failure is thrown, so no
    // half-made hotspot is left.
    KVThrowOnError(SetLink(link));
}

KVResourceLinkBody::KVResourceLinkBody(const KVNamedElement &element)
    : KVResourceLinkBody(KVSIG_CD_RESOURCE_HOTSPOTBEGIN, KVHOTSPOT_TYPE_RESOURCE_LINK, KVHOTSPOT_FLAGS_LINK) {
    text_ = KVRTObject(KVNewEmptyStylizedTextBody());
    // No resource record exists yet; SetNamedElement has SetResource make it. Unlike the link
    // constructor, this one makes neither a link record nor a secondary record.
    KVThrowOnError(SetNamedElement(element));
}

KVResourceLinkBody::KVResourceLinkBody(const KVString &url)
    : KVResourceLinkBody(SIG_CD_HOTSPOTBEGIN, KVHOTSPOT_TYPE_LINK, KVHOTSPOT_FLAGS_URL) {
    // Must come before SetURL, which refuses other types. The body starts in the classic form and
    // SetURL converts it straight away, so the finished link is in resource form, with the URL in
    // both its resource record and its secondary record.
    SetRTType(KVRTTYPE_URL_LINK);
    KVThrowOnError(SetURL(url));
}

KVResourceLinkBody::KVResourceLinkBody(const KVFormula &formula)
    : KVResourceLinkBody(SIG_CD_HOTSPOTBEGIN, KVHOTSPOT_TYPE_LINK, KVHOTSPOT_FLAGS_URL) {
    SetRTType(KVRTTYPE_URL_LINK);
    // Converts the classic start to resource form as SetURL does, but the result has no secondary
    // record, since a formula has no fixed text to put there.
    KVThrowOnError(SetURLFormula(formula));
}

KVResourceLinkBody::~KVResourceLinkBody() = default;

KVSTATUS KVResourceLinkBody::Close() {
    // Closing twice is harmless: the second call answers a warning and touches nothing.
    if (IsClosed())
        return KVWARN_NOT_OPEN;
    link_ = KVRTObject();
    text_ = KVRTObject();
    resource_ = KVRTObject();
    secondary_ = KVRTObject();
    return KVHotspotBody::Close();
}

bool KVResourceLinkBody::IsResourceForm() const {
    // The signature alone decides. A body in resource form may still lack its resource record, so
    // callers test resource_ for themselves.
    return GetCDSignature() == KVSIG_CD_RESOURCE_HOTSPOTBEGIN;
}

// --- Copies ------------------------------------------------------------------------------------

void KVResourceLinkBody::CopyLinkInto(KVResourceLinkBody *other) const {
    // The companions are cloned rather than shared, so a later change to one body's records does
    // not show in the other. The type goes along because it may have been narrowed from the
    // resource record.
    other->link_ = CloneOf(link_);
    other->text_ = CloneOf(text_);
    other->resource_ = CloneOf(resource_);
    other->secondary_ = CloneOf(secondary_);
    other->SetRTType(GetType());
}

KVRTObjectBody *KVResourceLinkBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    // Starts from a body without records, then takes the hotspot's part and the link's part. The
    // unique_ptr frees the half-made copy if either step throws.
    std::unique_ptr<KVResourceLinkBody> copy(new KVResourceLinkBody(Empty()));
    CopyHotspotInto(copy.get());
    CopyLinkInto(copy.get());
    return copy.release();
}

KVSTATUS KVResourceLinkBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    if (source == nullptr || source == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (source->IsClosed() || IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    const auto *from = dynamic_cast<const KVResourceLinkBody *>(source);
    // Both tests are needed: the cast gives access to the companions, and the type says that the
    // source counts as a link hotspot.
    if (from == nullptr || !source->IsType(KVRTTYPE_LINK_HOTSPOT))
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    KVSTATUS status = KVRTGuarded([&] {
        // Companions the source lacks are dropped here too.
        from->CopyLinkInto(this);
        return KVNOERROR;
    });
    // The general part is copied after the companions, and only if they were copied. The options
    // reach that part alone; the companions are cloned whatever the options say.
    return status == KVNOERROR ? KVHotspotBody::CopyRTObject(source, options) : status;
}

int KVResourceLinkBody::IsIsland() const {
    // A closed body is no island. For an open one the limit grows with its contents: with three
    // children, up to four references still count as an island.
    return !IsClosed() && GetRefCount() <= GetChildCount() + 1;
}

// --- Links between notes -----------------------------------------------------------------------

KVSTATUS KVResourceLinkBody::ConvertLinks(const KVRichText &from, const KVRichText &to) {
    if (from.IsNull() && to.IsNull())
        return KVNOERROR;
    KVSTATUS status = KVNOERROR;
    if (!link_.IsNull()) {
        // The resource record names the link record's target: it follows
        // the link record rather than taking an entry of its own.
        status = link_.GetRTObjectBody()->ConvertLinks(from, to);
        if (status == KVNOERROR)
            status = FollowLinkRecord();
    } else if (!resource_.IsNull()) {
        // Without a link record there is nothing for the resource to follow, so the resource
        // record converts its own reference.
        status = resource_.GetRTObjectBody()->ConvertLinks(from, to);
    }
    return status == KVNOERROR ? KVHotspotBody::ConvertLinks(from, to) : status;
}

KVSTATUS KVResourceLinkBody::FollowLinkRecord() {
    if (link_.IsNull() || resource_.IsNull())
        return KVNOERROR;
    // The cast rests on what link_ may hold: TakeAsRead stores an object there after testing its
    // class ID, and SetLinkRecord stores the record of a KVDatabaseLink.
    const auto *link = static_cast<const KVRTLinkBody *>(link_.GetRTObjectBody());
    return KVRTGuarded([&] {
        KVResource resource;
        KVThrowOnError(GetResourceData(&resource));
        // A resource that names a URL or a named element has no link index to keep in step, so it
        // is left as it is.
        if (resource.GetResourceType() != kResourceLink)
            return KVNOERROR;
        // An exported link hands over its target itself. Otherwise the resource names the link's
        // index, and it is rewritten just when it differs: with flag 0x2 clear and both at index
        // 7, the method returns without marking the hotspot dirty.
        if (link->IsExported())
            resource.SetLink(link->GetTarget());
        else if ((resource.GetResourceFlags() & 0x2) == 0 && resource.GetLinkIndex() == link->GetLinkID())
            return KVNOERROR;
        else
            resource.SetLinkIndex(link->GetLinkID());
        KVThrowOnError(SetResource(resource));
        SetDirty(1);
        return KVNOERROR;
    });
}

KVSTATUS KVResourceLinkBody::ResetLinkIDs(uint32_t first, int32_t delta) {
    if (link_.IsNull())
        return KVNOERROR;
    auto *link = static_cast<KVRTLinkBody *>(link_.GetRTObjectBody());
    // The link record has to change first, because FollowLinkRecord reads the new index from it.
    KVSTATUS status = link->ResetLinkIDs(first, delta);
    // The resource record names the same entry by its index: kept in step.
    return status == KVNOERROR ? FollowLinkRecord() : status;
}

// Two pairings count: a button inside a button, and a classic begin record inside a link. A begin
// record in resource form inside a link does not, so it is not taken for the link's secondary
// record.
bool KVIsCompanionBeginRecord(const KVRTObjectBody *top, const KVRTObjectBody *record) {
    if (dynamic_cast<const KVButtonBody *>(top) != nullptr)
        return dynamic_cast<const KVButtonBody *>(record) != nullptr;
    return dynamic_cast<const KVResourceLinkBody *>(top) != nullptr &&
           dynamic_cast<const KVResourceLinkBody *>(record) != nullptr &&
           (record->GetCDSignature() == SIG_CD_HOTSPOTBEGIN ||
            record->GetCDSignature() == SIG_CD_V4HOTSPOTBEGIN);
}

std::vector<KVResourceLinkBody *> KVResourceLinksBelow(const KVRTBaseContainerBody *container) {
    // Plain pointers, with no reference taken: they hold good as long as the container keeps the
    // hotspots. Hotspots without a link record are left out, so a caller can use the link record
    // without a null test.
    std::vector<KVResourceLinkBody *> found;
    KVRTObject at;
    KVSTATUS status = container->FindFirst(KVRTTYPE_LINK_HOTSPOT, at);
    while (status == KVNOERROR) {
        auto *body = dynamic_cast<KVResourceLinkBody *>(at.GetRTObjectBody());
        if (body != nullptr && !body->GetLinkRecord().IsNull())
            found.push_back(body);
        // The handle is both the place to go on from and the place for the next find.
        status = container->FindNext(at, KVRTTYPE_LINK_HOTSPOT, at);
    }
    // KVWARN_NOT_FOUND is the normal end of the search, also when there was no hotspot at all. Any
    // other status is a failure and is thrown, so a partial list is not mistaken for a full one.
    if (status != KVWARN_NOT_FOUND)
        throw status;
    return found;
}

// --- Size and writing --------------------------------------------------------------------------

uint32_t KVResourceLinkBody::GetSize() const {
    // Update has the same branch, so the size given and the records written come from the same
    // source.
    if (GetUseCDRecords())
        return KVRTObjectBody::GetSize();
    // Sizing can change the body, hence the const_cast below: the bracketing pair has to exist
    // before it can be counted. Update depends on this effect and calls GetSize for it, dropping
    // the result.
    if (GetBeginRecord() == nullptr && GetEndRecord() == nullptr &&
        (GetIDNameRecord() != nullptr || GetTargetRecord() != nullptr) && !HoldsLooseEndRecord(*this)) {
        // An ID name or target frame needs the bracketing records around
        // the hotspot (unless a loose end record inside would close them:
        // the hotspot is then written as read, and still reads back whole).
        auto *self = const_cast<KVResourceLinkBody *>(this);
        KVThrowOnError(self->SetBeginRecord(SIG_CD_HOTSPOTBEGIN));
        KVThrowOnError(self->SetEndRecord(SIG_CD_HOTSPOTEND));
    }
    uint64_t size = KVHotspotBody::GetSize();
    for (const KVRTObject *record : {&link_, &text_, &resource_, &secondary_})
        if (!record->IsNull())
            size += record->GetRTObjectBody()->GetSize();
    // The sum is kept in 64 bits so that a total past 32 bits is caught here instead of wrapping
    // to a small size.
    if (size > 0xFFFFFFFFu)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return static_cast<uint32_t>(size);
}

KVSTATUS KVResourceLinkBody::Update(KVRTOutputStream &out) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (GetUseCDRecords())
        return KVRTObjectBody::Update(out);
    KVSTATUS status = KVNOERROR;
    if (!secondary_.IsNull()) {
        // The secondary record follows the own record's border and tells
        // whether the link is a URL link; the hotspot end's form follows.
        status = KVRTGuarded([&] {
            CDHOTSPOTBEGIN own, second;
            KVThrowOnError(ReadBegin(&own));
            KVRTObjectBody *record = secondary_.GetRTObjectBody();
            KVThrowOnError(ReadBeginOf(record, &second));
            // The two border bits come from the own record and the other bits from the secondary
            // one. If the own record has the border flag and the secondary the no-border flag, the
            // result carries the border flag alone.
            const uint32_t border = KVHOTSPOT_FLAG_BORDER | KVHOTSPOT_FLAG_NO_BORDER;
            uint32_t flags = (second.Flags & ~border) | (own.Flags & border);
            flags = IsType(KVRTTYPE_URL_LINK) ? flags | KVHOTSPOT_FLAG_URL : flags & ~KVHOTSPOT_FLAG_URL;
            // Written only when something differs, so a record that already agrees keeps its bytes
            // as read.
            if (flags != second.Flags) {
                second.Flags = flags;
                KVThrowOnError(record->WriteODS(ODS_CDHOTSPOTBEGIN, &second, 0, 0, 1));
            }
            KVRTObjectBody *end = GetHotspotEnd();
            const BYTE form = IsResourceForm() ? SIG_CD_HOTSPOTEND : SIG_CD_V4HOTSPOTEND;
            // An end record that holds no bytes is passed over, and one whose first byte already
            // fits the form is not written again.
            if (end != nullptr && end->GetHeldSize() != 0 && end->GetBytes()[0] != form)
                KVThrowOnError(end->Write(1, &form, 0, 0));
            return KVNOERROR;
        });
        if (status != KVNOERROR)
            return status;
    }
    // Both bracketing records or none: GetSize gives a body that needs
    // them its pair, and one of them alone is damage.
    if (GetBeginRecord() == nullptr && GetEndRecord() == nullptr &&
        (GetIDNameRecord() != nullptr || GetTargetRecord() != nullptr)) {
        status = KVRTGuarded([&] {
            GetSize();
            return KVNOERROR;
        });
        if (status != KVNOERROR)
            return status;
    }
    // Having neither is allowed here even after GetSize, which makes no pair when a loose end
    // record lies inside the hotspot.
    if ((GetBeginRecord() == nullptr) != (GetEndRecord() == nullptr))
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    // Does nothing for a null record or once a write has failed, so the calls below need no tests
    // of their own and the first error is the one returned.
    auto write = [&](KVRTObjectBody *record) {
        if (status == KVNOERROR && record != nullptr)
            status = record->Update(out);
    };
    write(GetBeginRecord());
    if (status == KVNOERROR)
        status = WriteOwnRecord(out);
    // TakeAsRead depends on this order. It accepts a resource before any other companion, a target
    // frame before the secondary record, and a text run before the link; text and link are taken
    // just when the resource has already made this a document link hotspot. In another order,
    // records would come back as contents instead of companions.
    write(resource_.GetRTObjectBody());
    write(GetTargetRecord());
    write(secondary_.GetRTObjectBody());
    write(text_.GetRTObjectBody());
    write(link_.GetRTObjectBody());
    if (status == KVNOERROR)
        status = KVRTWriteHotspotTail(*this, GetHotspotEnd(), GetHotspotEndPlace(), GetIDNameRecord(), out);
    // The mark is cleared after the whole hotspot has been written, so a failed write leaves it
    // dirty for the next try. A stream that keeps marks leaves it set even on success.
    if (status == KVNOERROR && !out.KeepsMarks())
        KVRTObjectBody::SetDirty(0);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// --- Companions --------------------------------------------------------------------------------

KVSTATUS KVResourceLinkBody::GetResource(KVRTObject *out) const {
    // A hotspot without a resource record answers KVNOERROR with a null handle, so callers have to
    // test the handle as well as the status.
    if (out == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *out = resource_;
    return KVNOERROR;
}

KVSTATUS KVResourceLinkBody::SetResource(const KVRTObject &record) {
    resource_ = record;
    return KVNOERROR;
}

KVSTATUS KVResourceLinkBody::SetHotspotBegin(const KVRTObject *record) {
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    secondary_ = *record;
    return KVNOERROR;
}

KVSTATUS KVResourceLinkBody::SetTextRecord(const KVStylizedText *text) {
    if (text == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!IsType(KVRTTYPE_LINK_HOTSPOT))
        return KVReturnError(KVERR_INVALID_CONVERSION);
    // The hotspot takes the caller's run rather than a copy of it, so the index values set below
    // change the run the caller holds too.
    text_ = *text;
    if (!text_.IsNull()) {
        // A free-standing run: the whole number line.
        KVRTObjectBody *run = text_.GetRTObjectBody();
        run->SetIndexValue(KVRT_MIN_INDEX_VALUE);
        if (run->IsBaseContainer())
            static_cast<KVRTBaseContainerBody *>(run)->SetEndIndexValue(KVRT_MAX_INDEX_VALUE);
    }
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVResourceLinkBody::SetLinkRecord(const KVDatabaseLink *link) {
    if (link == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!IsType(KVRTTYPE_LINK_HOTSPOT))
        return KVReturnError(KVERR_INVALID_CONVERSION);
    if (!link->IsNull() && IsResourceForm() && !resource_.IsNull()) {
        // A resource naming a URL or a design element cannot take the link:
        // refused before anything changes, so the hotspot never holds a
        // link its resource does not name.
        KVResource resource;
        KVSTATUS status = GetResourceData(&resource);
        if (status != KVNOERROR)
            return status;
        if (resource.GetResourceType() != kResourceLink)
            throw KVSTATUS(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    }
    // This shares the caller's record; SetLink passes a private copy for that reason. A null link
    // clears link_ alone and leaves the resource record and the description as they were.
    link_ = *link;
    if (!link->IsNull()) {
        // In resource form this also makes the secondary record if there is none, since the
        // description is kept there.
        KVSTATUS status = KVRTGuarded([&] { return SetLinkDescription(link->GetDescription()); });
        if (status != KVNOERROR)
            return status;
        if (IsResourceForm()) {
            // A missing resource record is made by the first write of one
            // (a note-link record without its link data would not read).
            if ((status = UpdateResourceData(link)) != KVNOERROR)
                return status;
            // The link's ID name moves to the hotspot.
            if (link->GetRTLinkBody()->GetIDNameRecord() != nullptr) {
                KVHTMLTags tags;
                // The link's tags are cleared only after the hotspot has taken them, so a failure
                // on the way does not lose the name. The temporary handle names the same record as
                // link_, which is how the clearing reaches it through a const link. GetLink puts
                // the name back on the copy it gives out.
                if (link->GetHTMLTags(&tags) == KVNOERROR && SetHTMLTags(tags, kSigIDName) == KVNOERROR) {
                    KVHTMLTags cleared;
                    KVDatabaseLink(*link).SetHTMLTags(cleared);
                }
            }
        }
    }
    SetDirty(1);
    return KVNOERROR;
}

// KVNOERROR means the object was taken as one of the hotspot's records; KVWARN_NOT_FOUND leaves it
// to the caller. What is accepted depends on what came before, so the objects must be offered in
// stream order.
KVSTATUS KVResourceLinkBody::TakeAsRead(KVRTObjectBody *object) {
    // True until contents, a text run or a link record have arrived. Resource, target frame and
    // secondary records do not end it; the tests below look at those separately.
    const bool bare = GetChildCount() == 0 && link_.IsNull() && text_.IsNull();
    if (object->GetClassID() == KVCLASSID_RTLinkBody) {
        // The first link record, where the records of a link stand.
        if (!link_.IsNull() || GetChildCount() != 0 || !IsType(KVRTTYPE_DOCUMENT_LINK_HOTSPOT))
            return KVWARN_NOT_FOUND;
        link_ = KVRTObject(object);
        return KVNOERROR;
    }
    if (KVRTIsTextRun(object)) {
        // The first run becomes the text record. After it bare is false, so a second run is left
        // to the caller.
        if (!bare || !IsType(KVRTTYPE_DOCUMENT_LINK_HOTSPOT))
            return KVWARN_NOT_FOUND;
        text_ = KVRTObject(object);
        return KVNOERROR;
    }
    if (!object->IsType(KVRTTYPE_COMPOSITEDATA) && !object->IsType(KVRTTYPE_RESOURCE_RECORD) &&
        !object->IsType(KVRTTYPE_SECONDARY_HOTSPOT))
        return KVWARN_NOT_FOUND;
    const uint16_t signature = object->GetCDSignature();
    if (signature == SIG_CD_RESOURCE && resource_.IsNull() && secondary_.IsNull() && bare &&
        GetTargetRecord() == nullptr) {
        resource_ = KVRTObject(object);
        object->SetRTType(KVRTTYPE_RESOURCE_RECORD);
        KVResource resource;
        // The text and link tests above go by this type. A resource of type 2 lets the link record
        // that follows be taken, while one of type 1 makes a URL link. A resource that cannot be
        // loaded is still kept, under the general type.
        SetRTType(GetResourceData(&resource) == KVNOERROR ? TypeOfResource(resource.GetResourceType())
                                                          : KVRTTYPE_LINK_HOTSPOT);
        return KVNOERROR;
    }
    // Has to come before the secondary record, the text and the link, as Update writes it; a
    // second target frame is not taken.
    if (signature == kSigTargetFrame && GetTargetRecord() == nullptr && secondary_.IsNull() && bare) {
        SetTargetRecord(object);
        return KVNOERROR;
    }
    // The second hotspot begin record is the link's wherever it stands
    // among the contents (written back before them); a later one replaces
    // an earlier, as every reader of the stream takes the later. Only one of
    // a link's own type is: a begin record of another type (one no hotspot
    // is made of) stays raw where it stands, its bytes as read.
    CDHOTSPOTBEGIN second = {};
    if ((signature == SIG_CD_HOTSPOTBEGIN || signature == SIG_CD_V4HOTSPOTBEGIN) &&
        KVRTGuarded([&] { return ReadBeginOf(object, &second); }) == KVNOERROR &&
        second.Type == KVHOTSPOT_TYPE_LINK) {
        secondary_ = KVRTObject(object);
        object->SetRTType(KVRTTYPE_SECONDARY_HOTSPOT);
        return KVNOERROR;
    }
    return KVWARN_NOT_FOUND;
}

// --- Resource record ---------------------------------------------------------------------------

KVSTATUS KVResourceLinkBody::GetResourceData(KVResource *out) const {
    if (out == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (resource_.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return out->Load(resource_);
}

KVSTATUS KVResourceLinkBody::SetResource(const KVResource &resource) {
    // A record is made just when there is none; an existing one is updated, so its handle stays
    // the same.
    if (resource_.IsNull()) {
        std::unique_ptr<KVRTObjectBody> record(new KVRTObjectBody(SIG_CD_RESOURCE));
        record->SetRTType(KVRTTYPE_RESOURCE_RECORD);
        resource_ = KVRTObject(record.release());
    }
    return resource.Update(&resource_);
}

KVSTATUS KVResourceLinkBody::CreateResourceRecord(uint16_t resourceType) {
    KVResource resource;
    resource.SetResourceType(resourceType);
    // Built in a local handle and moved to resource_ after Update has succeeded, so a failure
    // leaves the earlier record in place.
    KVRTObject record(new KVRTObjectBody(SIG_CD_RESOURCE));
    record.GetRTObjectBody()->SetRTType(KVRTTYPE_RESOURCE_RECORD);
    KVSTATUS status = resource.Update(&record);
    if (status == KVNOERROR)
        resource_ = record;
    return status;
}

KVSTATUS KVResourceLinkBody::CreateSecondaryHotspotBegin(uint16_t signature) {
    return KVRTGuarded([&] {
        // Replaces an earlier secondary record outright, its text and flags included, so callers
        // have to write the text again.
        secondary_ = NewBeginRecord(signature, KVHOTSPOT_TYPE_LINK, KVRTTYPE_SECONDARY_HOTSPOT);
        return KVNOERROR;
    });
}

KVSTATUS KVResourceLinkBody::WriteBeginText(KVRTObjectBody *record, const KVString &text, uint32_t clear) {
    const uint32_t n = text.GetByteCount();
    // The record's lengths are 16 bits.
    if (uint64_t(BeginFixedSize()) + n + 1 > 0xFFFF)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    CDHOTSPOTBEGIN begin;
    KVSTATUS status = ReadBeginOf(record, &begin);
    if (status != KVNOERROR)
        return status;
    // The closing zero counts in both lengths: a text of 10 bytes gives a DataLength of 11 and a
    // record length of the fixed size plus 11.
    begin.Header.Length = static_cast<WORD>(BeginFixedSize() + n + 1);
    begin.DataLength = static_cast<WORD>(n + 1);
    begin.Flags &= ~clear;
    std::string data(text.GetBuf(), n);
    data += '\0';
    status = record->WriteODS(ODS_CDHOTSPOTBEGIN, &begin, 0, begin.Header.Length, 1);
    if (status == KVNOERROR)
        status = record->Write(n + 1, data.data(), BeginFixedSize(), 0);
    if (status == KVNOERROR)
        SetDirty(1);
    return status;
}

// --- Links and named elements ------------------------------------------------------------------

KVSTATUS KVResourceLinkBody::SetLink(const KVDatabaseLink &link) {
    if (!IsType(KVRTTYPE_LINK_HOTSPOT))
        return KVReturnError(KVERR_INVALID_CONVERSION);
    // The hotspot never shares the caller's link.
    KVDatabaseLink copy;
    KVSTATUS status = copy.Copy(link);
    return status == KVNOERROR ? SetLinkRecord(&copy) : status;
}

KVSTATUS KVResourceLinkBody::GetLink(KVDatabaseLink *out) const {
    if (out == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!IsType(KVRTTYPE_LINK_HOTSPOT))
        return KVReturnError(KVERR_INVALID_CONVERSION);
    // The caller gets a copy, so changing it does not change the hotspot. If there is no link but
    // the copy succeeds, out is still replaced and the answer is KVWARN_NOT_FOUND.
    KVDatabaseLink copy;
    KVSTATUS status = copy.Copy(link_);
    if (status != KVNOERROR)
        return status;
    *out = copy;
    if (link_.IsNull())
        return KVWARN_NOT_FOUND;
    // SetLinkRecord moved the ID name from the link to the hotspot; here it is put back on the
    // copy, so a caller gets the link with the name it was set with.
    if (GetIDNameRecord() != nullptr) {
        KVHTMLTags tags;
        if ((status = GetHTMLTags(&tags)) != KVNOERROR || (status = out->SetHTMLTags(tags)) != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

KVSTATUS KVResourceLinkBody::SetLinkDescription(const KVString &text) {
    if (!IsType(KVRTTYPE_LINK_HOTSPOT))
        return KVReturnError(KVERR_INVALID_CONVERSION);
    // The classic form keeps the description in the hotspot's own begin record. The resource form
    // keeps it in the secondary record, which is made here if missing.
    KVRTObjectBody *target = this;
    if (IsResourceForm()) {
        if (secondary_.IsNull()) {
            KVSTATUS status = CreateSecondaryHotspotBegin(SIG_CD_HOTSPOTBEGIN);
            if (status != KVNOERROR)
                return status;
        }
        target = secondary_.GetRTObjectBody();
    }
    return WriteBeginText(target, text, kNoDescription);
}

KVSTATUS KVResourceLinkBody::UpdateResourceData(const KVDatabaseLink *link) {
    if (link == nullptr || link->IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVResource resource;
    // Matters when there is no record to load yet. With one present its data is loaded and then
    // changed, and SetLinkRecord has already refused a record of another resource type.
    resource.SetResourceType(kResourceLink);
    KVSTATUS status = resource_.IsNull() ? KVNOERROR : GetResourceData(&resource);
    if (status != KVNOERROR)
        return status;
    const KVRTLinkBody *body = link->GetRTLinkBody();
    // A link to a document or anchor is class 1, to a view 2, else 5.
    resource.SetResourceClass(body->IsType(KVRTTYPE_DOCUMENT_LINK) ? 1
                              : body->IsType(KVRTTYPE_VIEW_LINK)   ? 2
                                                                   : 5);
    status = KVRTGuarded([&] {
        resource.SetFileHint(body->GetDescription());
        KVString hint;
        if (body->GetLinkedServerHint(&hint) == KVNOERROR && hint.GetByteCount() != 0)
            resource.SetServerHint(hint);
        // The same choice as in FollowLinkRecord: the target itself for an exported link,
        // otherwise the index of its entry in the links table.
        if (body->IsExported())
            resource.SetLink(body->GetTarget());
        else
            resource.SetLinkIndex(body->GetLinkID());
        resource.SetLinkAnchorName(body->GetAnchorText());
        return KVNOERROR;
    });
    return status == KVNOERROR ? SetResource(resource) : status;
}

KVSTATUS KVResourceLinkBody::SetNamedElement(const KVNamedElement &element) {
    // Starts from an empty resource, not from the present record, so the record may have named a
    // URL or a note link before.
    KVResource resource;
    KVSTATUS status = resource.SetNamedElement(element);
    if (status == KVNOERROR)
        status = SetResource(resource);
    // A changed target must reach the item when it is saved.
    if (status == KVNOERROR)
        SetDirty(1);
    return status;
}

KVSTATUS KVResourceLinkBody::GetNamedElement(KVNamedElement *out) const {
    KVResource resource;
    KVSTATUS status = GetResourceData(&resource);
    return status == KVNOERROR ? resource.GetNamedElement(out) : status;
}

int KVResourceLinkBody::IsNamedElement() const {
    KVResource resource;
    // Throws for a hotspot without a resource record, since GetResourceData then answers
    // KVERR_OBJECT_NOT_INITIALIZED; the int result has no room for a status.
    KVThrowOnError(GetResourceData(&resource));
    return resource.GetResourceType() == kResourceNamedElement;
}

// --- URL ---------------------------------------------------------------------------------------

KVSTATUS KVResourceLinkBody::ConvertToResourceForm(uint32_t resourceFlags) {
    // The converted hotspot gets its bracketing pair here, both records together, as Update
    // refuses one without the other.
    SetBeginRecord(SIG_CD_HOTSPOTBEGIN);
    SetEndRecord(SIG_CD_HOTSPOTEND);
    CDHOTSPOTBEGIN begin;
    if (ReadBegin(&begin) == KVNOERROR) {
        // From this write on IsResourceForm is true and GetURL looks in the resource record, no
        // longer in the own record's data. That is why a URL resource has to follow below.
        begin.Header.Signature = KVSIG_CD_RESOURCE_HOTSPOTBEGIN;
        begin.Header.Length = static_cast<WORD>(BeginFixedSize());
        begin.Type = KVHOTSPOT_TYPE_RESOURCE_LINK;
        begin.Flags &= ~KVHOTSPOT_FLAG_URL;
        begin.DataLength = 0;
        // The old URL data goes with the record's new length.
        WriteODS(ODS_CDHOTSPOTBEGIN, &begin, 0, 0, 1);
    }
    KVResource resource;
    resource.SetResourceType(kResourceURL);
    resource.SetResourceFlags(resourceFlags);
    // Filled in a local handle first, so resource_ is replaced only by a record that was written
    // in full.
    KVRTObject record(new KVRTObjectBody(SIG_CD_RESOURCE));
    record.GetRTObjectBody()->SetRTType(KVRTTYPE_RESOURCE_RECORD);
    KVSTATUS status = resource.Update(&record);
    if (status != KVNOERROR)
        return status;
    resource_ = record;
    return KVRTGuarded([&] {
        KVHotspotEnd end(127);
        SetHotspotEnd(end.GetRTObjectBody());
        return KVNOERROR;
    });
}

KVSTATUS KVResourceLinkBody::SetURL(const KVString &url) {
    if (!IsType(KVRTTYPE_URL_LINK))
        return KVReturnError(KVERR_INVALID_CONVERSION);
    // Read before the conversion changes it: the branches go by the form the link had on entry.
    const uint16_t signature = GetCDSignature();
    KVSTATUS status = KVNOERROR;
    if (IsClassicForm(signature)) {
        if ((status = ConvertToResourceForm(0)) != KVNOERROR)
            return status;
        CreateSecondaryHotspotBegin(SIG_CD_HOTSPOTBEGIN);
    } else if (signature == KVSIG_CD_RESOURCE_HOTSPOTBEGIN) {
        if (resource_.IsNull() && (status = CreateResourceRecord(kResourceURL)) != KVNOERROR)
            return status;
        KVResource resource;
        if ((status = GetResourceData(&resource)) != KVNOERROR)
            return status;
        // A URL read without its secondary record gets one too, so the text
        // is kept in both places as in every link made here.
        if ((resource.GetResourceType() == kResourceURL &&
             (resource.GetResourceFlags() & kResourceFormula) != 0) ||
            secondary_.IsNull())
            if ((status = CreateSecondaryHotspotBegin(SIG_CD_HOTSPOTBEGIN)) != KVNOERROR)
                return status;
    } else {
        return KVReturnError(KVERR_INVALID_CONVERSION);
    }
    // The resource record takes the URL first; the secondary record is written after that has
    // succeeded.
    if ((status = UpdateResourceData(url)) != KVNOERROR)
        return status;
    if (secondary_.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // A mask of 0 clears no flags, since the text is a URL and not a description. This call also
    // marks the hotspot dirty.
    return WriteBeginText(secondary_.GetRTObjectBody(), url, 0);
}

KVSTATUS KVResourceLinkBody::SetURLFormula(const KVFormula &formula) {
    if (formula.IsNull())
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!IsType(KVRTTYPE_URL_LINK))
        return KVReturnError(KVERR_INVALID_CONVERSION);
    const uint16_t signature = GetCDSignature();
    KVSTATUS status = KVNOERROR;
    if (IsClassicForm(signature)) {
        status = ConvertToResourceForm(kResourceFormula);
    } else if (signature == KVSIG_CD_RESOURCE_HOTSPOTBEGIN) {
        // Needed before UpdateResourceFormula, which loads the present record and fails if there
        // is none.
        if (resource_.IsNull())
            status = CreateResourceRecord(kResourceURL);
    } else {
        return KVReturnError(KVERR_INVALID_CONVERSION);
    }
    if (status == KVNOERROR)
        status = UpdateResourceFormula(formula);
    if (status != KVNOERROR)
        return status;
    // The secondary record repeats a fixed URL, which a formula does not have. It is dropped after
    // the formula has been stored, so a failure above leaves it in place; SetURL makes it again.
    secondary_ = KVRTObject();
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVResourceLinkBody::UpdateResourceData(const KVString &url) {
    KVResource resource;
    // Loads, changes and stores, so that what SetURL does not touch is carried over. Without a
    // record this fails with KVERR_OBJECT_NOT_INITIALIZED, so SetURL makes sure of one first.
    KVSTATUS status = GetResourceData(&resource);
    if (status == KVNOERROR)
        status = resource.SetURL(url);
    return status == KVNOERROR ? SetResource(resource) : status;
}

KVSTATUS KVResourceLinkBody::UpdateResourceFormula(const KVFormula &formula) {
    KVResource resource;
    KVSTATUS status = GetResourceData(&resource);
    if (status == KVNOERROR)
        status = resource.SetURLFormula(formula);
    return status == KVNOERROR ? SetResource(resource) : status;
}

KVString KVResourceLinkBody::GetURL() const {
    if (!IsType(KVRTTYPE_URL_LINK))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    const uint16_t signature = GetCDSignature();
    if (IsClassicForm(signature)) {
        CDHOTSPOTBEGIN begin;
        KVThrowOnError(ReadBegin(&begin));
        // Sized by the record's DataLength and cut at the first zero: for a URL of 10 bytes stored
        // with its closing zero, 11 are read and 10 used. Data stored without a zero still ends,
        // because std::string adds its own.
        std::string data(begin.DataLength, '\0');
        if (begin.DataLength != 0)
            KVThrowOnError(Read(begin.DataLength, &data[0], BeginFixedSize()));
        return KVString(reinterpret_cast<const int *>(data.c_str()));
    }
    if (signature != KVSIG_CD_RESOURCE_HOTSPOTBEGIN)
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    KVString url;
    // A link in resource form that has no resource record yet has an empty URL; this is not
    // treated as an error.
    if (resource_.IsNull())
        return url;
    KVResource resource;
    KVThrowOnError(GetResourceData(&resource));
    resource.GetURL(&url); // a URL given otherwise leaves it empty
    return url;
}

KVSTATUS KVResourceLinkBody::GetURLFormula(KVFormula *out) const {
    if (!IsType(KVRTTYPE_URL_LINK))
        return KVReturnError(KVERR_INVALID_CONVERSION);
    const uint16_t signature = GetCDSignature();
    // A classic record holds its URL as plain text, and without a resource record there is nowhere
    // for a formula to be. Both cases answer that there is no formula, not that the hotspot is of
    // the wrong kind.
    if (IsClassicForm(signature) || (signature == KVSIG_CD_RESOURCE_HOTSPOTBEGIN && resource_.IsNull()))
        return KVReturnError(KVERR_NO_URL_FORMULA);
    if (signature != KVSIG_CD_RESOURCE_HOTSPOTBEGIN)
        return KVReturnError(KVERR_INVALID_CONVERSION);
    KVResource resource;
    KVSTATUS status = GetResourceData(&resource);
    return status == KVNOERROR ? resource.GetURLFormula(out) : status;
}

int KVResourceLinkBody::IsURLFormula() const {
    if (!IsType(KVRTTYPE_URL_LINK))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    const uint16_t signature = GetCDSignature();
    // The same two cases in which GetURLFormula answers KVERR_NO_URL_FORMULA; the tests in both
    // methods have to stay alike. Other failures are thrown here, since the return value carries
    // the answer.
    if (IsClassicForm(signature) || (signature == KVSIG_CD_RESOURCE_HOTSPOTBEGIN && resource_.IsNull()))
        return 0;
    if (signature != KVSIG_CD_RESOURCE_HOTSPOTBEGIN)
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    KVResource resource;
    KVThrowOnError(GetResourceData(&resource));
    return resource.IsURLFormula();
}
