// Graphics: the graphic body over its record, its picture, the reader of a
// stored graphic and the handle.
#include "kvapi/richtext/objects/kvgrphic.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "folio/cdfont.h"
#include "folio/cdrec.h"
#include "folio/ods.h"
#include "folio/time.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/resources/kvimage.h"
#include "kvapi/design/scripts/kvjscrs.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/objects/kvbitmap.h"
#include "kvapi/richtext/objects/kvmetafl.h"
#include "kvapi/richtext/objects/kvpicrec.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {
// These classes pair with the setter that ImageResource is given: 14 goes with
// SetNamedElementFormula and 19 with SetNamedElementName. Change one side only together with the
// other.
constexpr uint16_t kResourceClassFormula = 14;
constexpr uint16_t kResourceClassName = 19;

// The record is zeroed first, so fields not set here are stored as 0: the destination size starts
// at 0 by 0 and the pixel flag is off. The length is the stored size from ODSLength, not sizeof,
// because the struct in memory may be laid out differently from the record.
CDGRAPHIC NewGraphicRecord() {
    CDGRAPHIC record;
    std::memset(&record, 0, sizeof record);
    record.Header.Signature = SIG_CD_GRAPHIC;
    record.Header.Length = ODSLength(ODS_CDGRAPHIC);
    record.Version = 1;
    return record;
}

// ImageDataSize and SegCount stay 0 unless the caller fills them. That matters on reading:
// TypeFrom takes a header with a data size of 0 as a reference to an image resource, not as a
// picture with its own data.
CDIMAGEHEADER NewImageHeader() {
    CDIMAGEHEADER header;
    std::memset(&header, 0, sizeof header);
    header.Header.Signature = SIG_CD_IMAGEHEADER;
    header.Header.Length = ODSLength(ODS_CDIMAGEHEADER);
    return header;
}

// A plain record object of the type holding the bytes.
KVRTObjectBody *NewRecordObject(uint16_t signature, KVRTTYPE type) {
    // The unique_ptr frees the body if setting the type throws. After release the caller owns it;
    // the callers here put it into a KVRTObject at once.
    std::unique_ptr<KVRTObjectBody> body(new KVRTObjectBody(signature));
    body->SetRTType(type);
    return body.release();
}
} // namespace

// --- Construction ------------------------------------------------------------------------------

KVGraphicBody::KVGraphicBody(Empty) : KVRTElementBody(0) {
    // The signature is 0 and no record is written here. Clone and the constructor from a CDGRAPHIC
    // start from this state and fill in the content themselves.
    SetRTType(KVRTTYPE_GRAPHIC);
}

// This constructor does not write the graphic record itself. The two reference constructors
// delegate here and leave that to BuildReference.
KVGraphicBody::KVGraphicBody() : KVRTElementBody(SIG_CD_GRAPHIC) {
    SetRTType(KVRTTYPE_GRAPHIC);
}

// The length written is the one in the record's own header, so the caller must have set it. The
// delegated constructor has already finished when this body runs, so a throw here still runs the
// destructor.
KVGraphicBody::KVGraphicBody(CDGRAPHIC &record) : KVGraphicBody(Empty()) {
    KVSTATUS status = WriteODS(ODS_CDGRAPHIC, &record, 0, record.Header.Length, 1);
    if (status != KVNOERROR)
        throw status;
}

// The body describes a stretch of a stored value by offset and length. Children and bracket
// records are not looked for here; ReadGraphic adds them one by one.
KVGraphicBody::KVGraphicBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length)
    : KVRTElementBody(signature, value, offset, length) {
    SetRTType(KVRTTYPE_GRAPHIC);
}

// Builds a whole reference: the graphic record, its begin and end records, then an image header
// child and a resource child. Each step runs only while the status is still good, and the first
// failure is thrown at the end. The header must come before the resource: on reading, TypeFrom
// lets the later record decide, so a formula resource corrects the type the empty header gave.
void KVGraphicBody::BuildReference(const CDIMAGEHEADER &header, const KVResource &resource) {
    const CDGRAPHIC record = NewGraphicRecord();
    KVSTATUS status = WriteODS(ODS_CDGRAPHIC, &record, 0, 0, 1);
    if (status == KVNOERROR)
        status = SetBeginRecord(uint16_t(SIG_CD_GRAPHIC));
    if (status == KVNOERROR)
        status = SetEndRecord(uint16_t(SIG_CD_GRAPHIC));
    KVRTObject image(NewRecordObject(SIG_CD_IMAGEHEADER, KVRTTYPE_IMAGEHEADER));
    if (status == KVNOERROR)
        status = image.GetRTObjectBody()->WriteODS(ODS_CDIMAGEHEADER, &header, 0, 0, 1);
    if (status == KVNOERROR)
        status = AppendChild(image.GetRTObjectBody());
    std::vector<char> bytes(resource.GetSize());
    // Update takes the address of this pointer and may move it, so it is a separate variable: the
    // Write below needs the start of the buffer.
    char *at = bytes.data();
    if (status == KVNOERROR)
        status = resource.Update(&at);
    KVRTObject named(NewRecordObject(SIG_CD_RESOURCE, KVRTTYPE_RESOURCE));
    if (status == KVNOERROR)
        status = named.GetRTObjectBody()->Write(static_cast<uint32_t>(bytes.size()), bytes.data(), 0, 0);
    if (status == KVNOERROR)
        status = AppendChild(named.GetRTObjectBody());
    if (status != KVNOERROR)
        throw status;
}

namespace {
// A named-element resource record for an image resource: class, name or
// formula, and the minimum replica ID (this database).
template <class Set> KVResource ImageResource(uint16_t resourceClass, Set set) {
    // The fields common to both kinds of reference are set first, and the caller's setter runs
    // last, on a resource that already has its type, class and replica ID.
    KVResource resource;
    resource.SetResourceType(3);
    resource.SetResourceClass(resourceClass);
    TIMEDATE replicaID;
    TimeConstant(TIMEDATE_MINIMUM, &replicaID);
    resource.SetNamedElementReplicaID(replicaID);
    set(resource);
    return resource;
}
} // namespace

KVGraphicBody::KVGraphicBody(const KVFormula &formula) : KVGraphicBody() {
    // With this type SizedByHeader is false, so the display size is kept in the graphic record.
    // The image header below can therefore stay without width, height and image type.
    graphicType_ = KVGRAPHICTYPE_IMAGE_FORMULA;
    const KVResource resource =
        ImageResource(kResourceClassFormula, [&](KVResource &r) { r.SetNamedElementFormula(formula); });
    BuildReference(NewImageHeader(), resource);
}

// Both checks come before anything is built. Without the first, a width of 70000 would be cut to
// 16 bits and stored as 4464 (70000 - 65536).
KVGraphicBody::KVGraphicBody(const KVString &name, unsigned long width, unsigned long height,
                             KVGRAPHICTYPE type)
    : KVGraphicBody() {
    // The header holds 16-bit sizes: a larger one would be stored wrong.
    if (width > 0xFFFF || height > 0xFFFF)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    // A reference naming no image could never be shown.
    if (name.IsNull() || name.GetByteCount() == 0)
        throw KVSTATUS(KVERR_NULL_STRING_PARAMETER);
    // This type makes the image header the place of the display size, so the width and height go
    // there and the graphic record's destination size stays 0.
    graphicType_ = KVGRAPHICTYPE_IMAGE_RESOURCE;
    CDIMAGEHEADER header = NewImageHeader();
    header.ImageType = static_cast<WORD>(type);
    header.Width = static_cast<WORD>(width);
    header.Height = static_cast<WORD>(height);
    const KVResource resource =
        ImageResource(kResourceClassName, [&](KVResource &r) { r.SetNamedElementName(name); });
    BuildReference(header, resource);
}

KVRTObjectBody *KVGraphicBody::Clone() const {
    // A closed body is refused by a throw, since the return value has no room for a status.
    // CopyRTObject, which clones the ID name, catches such a throw.
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    std::unique_ptr<KVGraphicBody> copy(new KVGraphicBody(Empty()));
    CopyContentInto(copy.get());
    // The graphic type is a member of this class and is set by hand after the content is copied.
    // Without it the copy would look for its display size in the wrong record.
    copy->graphicType_ = graphicType_;
    return copy.release();
}

// Null is tested before the source is touched, and a closed body on either side is refused.
// Copying a graphic onto itself is refused too, before the base copy could replace content it is
// still reading.
KVSTATUS KVGraphicBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    if (source == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (source->IsClosed() || IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (source == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The class is tested as well as the type, because the casts to KVGraphicBody below are valid
    // only for a body of that class.
    if (!source->IsType(KVRTTYPE_GRAPHIC) || source->GetClassID() != KVCLASSID_GraphicBody)
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    const KVGRAPHICTYPE type = static_cast<const KVGraphicBody *>(source)->graphicType_;
    KVSTATUS status = KVRTElementBody::CopyRTObject(source, options);
    if (status == KVNOERROR) {
        graphicType_ = type;
        // The ID-name record goes with the graphic (the base copy leaves it).
        const KVRTObjectBody *idName = static_cast<const KVGraphicBody *>(source)->GetIDNameRecord();
        // Clone reports failure by throwing, so the throw is turned into a status here. By this
        // point the content and the graphic type have already been taken over; a failure does not
        // put the old ones back.
        try {
            SetIDNameRecord(idName != nullptr ? idName->Clone() : nullptr);
        } catch (KVSTATUS thrown) {
            return KVReturnError(thrown);
        }
    }
    return status;
}

// --- Size and writing --------------------------------------------------------------------------

uint32_t KVGraphicBody::GetSize() const {
    // A graphic with attributes needs its brackets: it gets them here so that
    // the size counted is the size written.
    if (GetBeginRecord() == nullptr && GetEndRecord() == nullptr && GetIDNameRecord() != nullptr) {
        // The method is const for its callers but may add records to the graphic. This happens
        // only when both brackets are absent and an ID name is present. Update refuses such a
        // graphic if the brackets are still missing, so the size has to be asked for before
        // writing.
        KVGraphicBody *self = const_cast<KVGraphicBody *>(this);
        KVSTATUS status = self->SetBeginRecord(uint16_t(SIG_CD_GRAPHIC));
        if (status == KVNOERROR)
            status = self->SetEndRecord(uint16_t(SIG_CD_GRAPHIC));
        if (status != KVNOERROR)
            throw status;
    }
    // Segments that a stored reader will deliver are not children yet, so the base class cannot
    // count them. They are added here to match what WriteSegmentsFrom will write.
    return KVRTBaseContainerBody::GetSize() + GetWrittenFromSize();
}

KVSTATUS KVGraphicBody::Update(KVRTOutputStream &out) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // In this mode the base class does the writing, and the record by record order below is not
    // used.
    if (GetUseCDRecords())
        return KVRTObjectBody::Update(out);
    KVRTObjectBody *begin = GetBeginRecord(), *end = GetEndRecord();
    // Refuses a begin record without an end record, the reverse, and an ID name without brackets.
    // ReadGraphic would not take such an ID name back as the graphic's own. GetSize supplies the
    // brackets in the last case, but not when just one of them is missing.
    if ((begin == nullptr) != (end == nullptr) || (begin == nullptr && GetIDNameRecord() != nullptr))
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    // Begin record, the target frame (counted by the size, so written), the
    // graphic record and its children, the ID name, the end record.
    KVSTATUS status = begin != nullptr ? begin->Update(out) : KVNOERROR;
    if (status == KVNOERROR && GetTargetRecord() != nullptr)
        status = GetTargetRecord()->Update(out);
    if (status == KVNOERROR)
        status = WriteOwnRecord(out);
    for (uint32_t i = 0; status == KVNOERROR && i < GetChildCount(); ++i)
        status = GetChild(i)->Update(out);
    // The test is on the length, not on the reader. After a failed write the reader is gone but
    // the length is still set, so WriteSegmentsFrom is called and answers with an error. Testing
    // the reader would let the image header go out without the segments it counts.
    if (status == KVNOERROR && writtenFromLength_ != 0)
        status = WriteSegmentsFrom(out);
    if (status == KVNOERROR && GetIDNameRecord() != nullptr)
        status = GetIDNameRecord()->Update(out);
    if (status == KVNOERROR && end != nullptr)
        status = end->Update(out);
    // The dirty mark is cleared only after a full success, and not when the stream keeps marks.
    // The qualified call uses the base version of SetDirty, past any override.
    if (status == KVNOERROR && !out.KeepsMarks())
        KVRTObjectBody::SetDirty(0);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

// --- Event scripts -----------------------------------------------------------------------------

namespace {
// The records a script is stored as, and their rich-text types.
constexpr uint16_t kSigScriptEvent = 0xFFF9;
constexpr uint16_t kSigBlobPart = 0xFFDC;
// Types given to script records made by SetJavaScript. The same records read from storage get
// KVRTTYPE_COMPOSITEDATA from RecordType instead.
constexpr KVRTTYPE kScriptEventType = 78;
constexpr KVRTTYPE kBlobPartType = 79;

// Goes by signature because the type is not reliable here: a record made by SetJavaScript has type
// 78 or 79, one read from storage has the composite data type. The signature is the same in both
// cases.
bool IsScriptRecord(const KVRTObjectBody *child) {
    const uint16_t signature = child->GetCDSignature();
    return signature == kSigScriptEvent || signature == kSigBlobPart;
}
} // namespace

// Joins the bytes of the script children, in child order, into one buffer and parses that. Without
// script records the answer is KVWARN_NOT_FOUND and the script handed back is an empty one.
KVSTATUS KVGraphicBody::GetJavaScript(KVJavaScript *script) const {
    if (script == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    std::vector<uint16_t> words; // an even address for the reader
    uint32_t used = 0;
    for (uint32_t i = 0; i < GetChildCount(); ++i) {
        const KVRTObjectBody *child = GetChild(i);
        if (!IsScriptRecord(child) || child->GetBytes() == nullptr)
            continue;
        const uint32_t size = child->GetRecordSize();
        // The buffer grows by whole words, with one to spare. With 10 bytes used and a record of
        // 7, it becomes (10 + 7 + 1) / 2 + 1 = 10 words, or 20 bytes. Growing may move the buffer,
        // which is why the position is kept as an offset and not as a pointer.
        words.resize((used + size + 1) / 2 + 1);
        std::memcpy(reinterpret_cast<uint8_t *>(words.data()) + used, child->GetBytes(), size);
        // Each record starts at an even offset: 10 used plus a size of 7 gives 18, not 17. The
        // skipped byte is 0, because resize clears new words and the copy does not reach it.
        used += (size + 1) & ~1u;
    }
    if (used == 0) {
        *script = KVJavaScript();
        return KVWARN_NOT_FOUND;
    }
    // Parsing goes into a local value, so the caller's script is left as it was when the records
    // cannot be parsed.
    KVJavaScript value;
    KVSTATUS status = value.ParseJavaScript(reinterpret_cast<const char *>(words.data()), used);
    if (status != KVNOERROR)
        return KVReturnError(status);
    *script = value;
    return KVNOERROR;
}

KVSTATUS KVGraphicBody::SetJavaScript(const KVJavaScript &script) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // Holds what KVKeepJavaScriptEvents answers. That status does not stop the work: the events it
    // kept are still stored, and the caller gets the status at the end. An answer other than
    // KVNOERROR therefore does not mean that the graphic is unchanged.
    KVSTATUS answer = KVNOERROR;
    try {
        // The new records are made before the old ones go.
        std::vector<KVRTObject> records;
        // A null script skips this block, so no new records are made and the steps below just
        // remove the old ones. The begin and end records are still added if missing.
        if (!script.IsNull()) {
            KVJavaScript kept;
            answer = KVKeepJavaScriptEvents(script, 9, &kept);
            KVForEachJavaScriptRecord(kept, [&](uint16_t signature, const std::string &bytes) {
                KVRTObject record(new KVRTObjectBody(signature));
                record.GetRTObjectBody()->SetRTType(signature == kSigScriptEvent ? kScriptEventType
                                                                                 : kBlobPartType);
                // The callback reports a failure by throwing. It ends in the catch below, before
                // any old record has been removed.
                KVThrowOnError(
                    record.GetRTObjectBody()->Write(static_cast<uint32_t>(bytes.size()), bytes.data(), 0, 0));
                records.push_back(record);
            });
        }
        // Runs from the last child to the first, because a removal moves the later children down.
        // With header, event, blob part, the indexes 2 and 1 are removed and 0 is kept; going
        // upwards, removing index 1 would move the blob part into its place and skip it.
        for (uint32_t i = GetChildCount(); i-- > 0;)
            if (IsScriptRecord(GetChild(i)))
                KVThrowOnError(KVRTObject(GetChild(i)).RemoveThis());
        for (const KVRTObject &record : records)
            KVThrowOnError(AppendChild(record.GetRTObjectBody()));
        // Brackets that are already there, such as those read from storage, are kept; a missing
        // one is made.
        if (GetBeginRecord() == nullptr)
            KVThrowOnError(SetBeginRecord(uint16_t(SIG_CD_GRAPHIC)));
        if (GetEndRecord() == nullptr)
            KVThrowOnError(SetEndRecord(uint16_t(SIG_CD_GRAPHIC)));
        SetDirty(1);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return answer;
}

// --- Image data --------------------------------------------------------------------------------

KVSTATUS KVGraphicBody::AppendImageHeader(uint64_t length, KVGRAPHICTYPE type) {
    // Expects a length and type that CheckImportable has passed: any type other than GIF is stored
    // as JPEG, and the length is cut to 32 bits.
    CDIMAGEHEADER header = NewImageHeader();
    header.ImageType = static_cast<WORD>(type == KVGRAPHICTYPE_GIF ? CDIMAGETYPE_GIF : CDIMAGETYPE_JPEG);
    header.ImageDataSize = static_cast<DWORD>(length);
    // Rounds up to whole segments. With a maximum of M bytes, a length of M gives 1, M + 1 gives 2
    // and 0 gives 0. The sum is made in 64 bits, so a length near the 32-bit limit does not wrap.
    header.SegCount = static_cast<DWORD>((length + CDIMAGESEGMENT_MAX - 1) / CDIMAGESEGMENT_MAX);
    KVRTObject record(NewRecordObject(SIG_CD_IMAGEHEADER, KVRTTYPE_IMAGEHEADER));
    KVSTATUS status = record.GetRTObjectBody()->WriteODS(ODS_CDIMAGEHEADER, &header, 0, 0, 1);
    return status == KVNOERROR ? AppendChild(record.GetRTObjectBody()) : status;
}

// Each segment's record is built once, as a value of its own that the
// segment holds the way a record read from a note is held (or in the record
// file given): copies of the graphic (appending it to a rich text copies it)
// share the bytes instead of copying the picture, and a write to a segment
// gives it its own copy.
uint32_t KVGraphicBody::ImageSegmentFixedSize() {
    // Picture bytes start at this offset within a segment record. Code that fills a segment's
    // buffer must leave this much room in front.
    return ODSLength(ODS_CDIMAGESEGMENT);
}

// Fills in the part before the picture bytes and does not touch the bytes themselves, so they may
// already be in place. For a size of 5, DataSize is 5, SegSize is 6, the record length is the
// fixed part plus 6, and the byte after the fifth is set to 0. The buffer must have room for the
// rounded size.
uint32_t KVGraphicBody::WriteImageSegmentFixed(uint8_t *record, uint32_t size) {
    CDIMAGESEGMENT segment;
    std::memset(&segment, 0, sizeof segment);
    const uint32_t fixed = ODSLength(ODS_CDIMAGESEGMENT);
    segment.Header.Signature = SIG_CD_IMAGESEGMENT;
    segment.DataSize = static_cast<WORD>(size);
    segment.SegSize = static_cast<WORD>((size + 1) & ~1u);
    segment.Header.Length = fixed + segment.SegSize;
    // ODSWriteMemory takes the address of a pointer, so it gets a copy. The record pointer must
    // keep pointing at the start for the pad byte below.
    void *at = record;
    ODSWriteMemory(&at, ODS_CDIMAGESEGMENT, &segment, 1);
    if (segment.SegSize != size)
        record[fixed + size] = 0; // the pad byte of an odd size
    return segment.Header.Length;
}

// The caller hands over a buffer with the picture bytes already behind the fixed part. It may be
// larger than needed: the segment's length is the stored size, not the size of the buffer.
KVSTATUS KVGraphicBody::AppendImageSegmentRecord(std::shared_ptr<std::vector<uint8_t>> record, uint32_t size,
                                                 const std::shared_ptr<KVRTRecordFile> &file) {
    // Includes the pad byte of an odd size, so the check below also covers the byte that
    // WriteImageSegmentFixed sets to 0.
    const uint32_t stored = ImageSegmentFixedSize() + ((size + 1) & ~1u);
    if (record->size() < stored)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Has to come before the buffer is moved into the value reference below; after that this
    // function no longer holds it.
    WriteImageSegmentFixed(record->data(), size);
    KVRTObject body(new KVRTObjectBody(SIG_CD_IMAGESEGMENT, KVRTValueRef(std::move(record)), 0, stored));
    KVRTObjectBody *placed = body.GetRTObjectBody();
    placed->SetRTType(KVRTTYPE_IMAGESEGMENT);
    placed->SetDirty(1);
    // The move to the record file, if one is given, is done before the segment joins the graphic.
    if (file != nullptr)
        placed->MoveRecordTo(file);
    return AppendChild(placed);
}

// Returns a bare status, which SetImageWrittenFrom passes through KVReturnError. Bitmaps are
// tested first so that they get their own error instead of the general one for unsupported
// formats.
KVSTATUS KVGraphicBody::CheckImportable(uint64_t length, KVGRAPHICTYPE type) {
    if (type == KVGRAPHICTYPE_BITMAP)
        return KVERR_BMP_IMAGE_NOT_SUPPORTED;
    if (type != KVGRAPHICTYPE_GIF && type != KVGRAPHICTYPE_JPEG)
        return KVERR_UNSUPPORTED_FILE_FORMAT;
    if (length > 0xFFFFFFFFull)
        return KVERR_INVALID_PARAMETER; // the header's size field is 32 bits
    return KVNOERROR;
}

// Adds just the image header now and keeps the reader; the picture bytes are asked for when the
// graphic is written. Whatever the reader refers to must therefore live until then. It is called
// with successive pieces of at most CDIMAGESEGMENT_MAX bytes that add up to the length.
KVSTATUS KVGraphicBody::SetImageWrittenFrom(uint64_t length, KVGRAPHICTYPE type,
                                            std::function<KVSTATUS(char *, uint32_t)> read) {
    if (KVSTATUS refused = CheckImportable(length, type))
        return KVReturnError(refused);
    if (!read && length != 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The header goes first: if it fails, no reader is stored and the graphic type stays as it
    // was.
    if (KVSTATUS status = AppendImageHeader(length, type))
        return KVReturnError(status);
    writtenFrom_ = std::move(read);
    // Length and reader are set together. A length of 0 is allowed without a reader, and then
    // Update has no segments to write.
    writtenFromLength_ = writtenFrom_ ? length : 0;
    graphicType_ = type;
    return KVNOERROR;
}

// Must agree byte for byte with what WriteSegmentsFrom writes. With a maximum of M and a length of
// 2M + 5, it is 2 * (fixed + M) + fixed + 6. Whole segments are counted without padding, so this
// relies on M being even. Once the reader has been taken the answer is 0.
uint32_t KVGraphicBody::GetWrittenFromSize() const {
    if (!writtenFrom_)
        return 0;
    // Whole segments, then the last one padded to an even size.
    const uint64_t whole = writtenFromLength_ / CDIMAGESEGMENT_MAX,
                   rest = writtenFromLength_ % CDIMAGESEGMENT_MAX;
    const uint64_t fixed = ImageSegmentFixedSize();
    return static_cast<uint32_t>(whole * (fixed + CDIMAGESEGMENT_MAX) +
                                 (rest != 0 ? fixed + ((rest + 1) & ~1ull) : 0));
}

KVSTATUS KVGraphicBody::WriteSegmentsFrom(KVRTOutputStream &out) {
    // A scratch write would use the reader up before the write that keeps
    // the records; after a failed write the segments are gone for good, and
    // the header counting them is never written without them.
    if (out.KeepsMarks() || !writtenFrom_)
        return KVERR_OBJECT_NOT_INITIALIZED;
    // The reader serves one write, whatever comes of it.
    const std::function<KVSTATUS(char *, uint32_t)> read = std::move(writtenFrom_);
    // A moved-from std::function is left in an unspecified state, so it is emptied explicitly; the
    // tests of writtenFrom_ depend on that.
    writtenFrom_ = nullptr;
    const uint32_t fixed = ImageSegmentFixedSize();
    // Cuts the picture into pieces of the maximum size, with the remainder as the last one. With a
    // maximum of M and a length of 2M + 5, the sizes are M, M and 5. Leaving early on a failure
    // keeps writtenFromLength_ set, which is how a later Update notices that the segments are
    // missing.
    for (uint64_t written = 0; written < writtenFromLength_;) {
        const uint32_t size =
            static_cast<uint32_t>(std::min<uint64_t>(writtenFromLength_ - written, CDIMAGESEGMENT_MAX));
        // Each piece is read straight behind its record's fixed part in the value.
        KVSTATUS status = out.WriteRecordFrom(fixed + ((size + 1) & ~1u), [&](uint8_t *room) {
            // The picture bytes are read before the fixed part is written. A reader that fails
            // ends the record with its own status, and that status is returned from the whole
            // write.
            KVSTATUS got = read(reinterpret_cast<char *>(room + fixed), size);
            if (got == KVNOERROR)
                WriteImageSegmentFixed(room, size);
            return got;
        });
        if (status != KVNOERROR)
            return status;
        written += size;
    }
    // Reached only when each piece has been written. From here on Update no longer asks for
    // segments from a reader.
    writtenFromLength_ = 0;
    return KVNOERROR;
}

// Presents a block of memory as a reader, so that images from memory take the same path as other
// sources. Null data is accepted with a length of 0.
KVSTATUS KVGraphicBody::SetImage(const char *data, uint32_t length, KVGRAPHICTYPE type) {
    if (data == nullptr && length != 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The position is shared with the lambda by reference, so each call continues where the last
    // one stopped. The lambda also refers to this function's parameters and must not be used after
    // the function returns.
    uint64_t at = 0;
    return SetImageFrom(length, type, [&](char *buffer, uint32_t count) {
        std::memcpy(buffer, data + at, count);
        at += count;
        return KVNOERROR;
    });
}

// --- The picture -------------------------------------------------------------------------------

namespace {
// Returns the first child in stored order, or null. Only direct children are looked at, not the
// parts inside a bitmap or metafile.
const KVRTObjectBody *FirstChildOfType(const KVRTBaseContainerBody *graphic, KVRTTYPE type) {
    for (uint32_t i = 0; i < graphic->GetChildCount(); ++i)
        if (graphic->GetChild(i)->IsType(type))
            return graphic->GetChild(i);
    return nullptr;
}

template <class Handle>
KVSTATUS FindPicture(const KVRTBaseContainerBody *graphic, KVRTTYPE type, Handle *found) {
    // One search serves both kinds of handle. When there is no such picture the answer is a
    // warning and the caller's handle is not changed. The const_cast below is needed because a
    // handle holds a body that can be modified.
    if (found == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    const KVRTObjectBody *body = FirstChildOfType(graphic, type);
    if (body == nullptr)
        return KVWARN_NOT_FOUND;
    *found = KVRTObject(const_cast<KVRTObjectBody *>(body));
    return KVNOERROR;
}
} // namespace

KVSTATUS KVGraphicBody::GetBitmap(KVBitmap *bitmap) const {
    return FindPicture(this, KVRTTYPE_BITMAP, bitmap);
}

KVSTATUS KVGraphicBody::GetMetafile(KVMetafile *metafile) const {
    return FindPicture(this, KVRTTYPE_METAFILE, metafile);
}

// The type asked for is ignored, and so it is in FindLast: this search does not look into a
// graphic. Its pictures are reached through GetBitmap and GetMetafile, and its layout records
// through FindRecord.
KVSTATUS KVGraphicBody::FindFirst(KVRTTYPE, KVRTObject &result) const {
    return KVRTFindNothing(result);
}

KVSTATUS KVGraphicBody::FindLast(KVRTTYPE, KVRTObject &result) const {
    return KVRTFindNothing(result);
}

// Reached only for a graphic that refers to an image resource by name. Its header holds the size
// and format, so a missing header counts as corruption and not as something simply not found. The
// status is bare; callers wrap or throw it.
KVSTATUS KVGraphicBody::FindImageHeader(KVRTObjectBody **header) const {
    const KVRTObjectBody *found = FirstChildOfType(this, KVRTTYPE_IMAGEHEADER);
    if (found == nullptr)
        return KVERR_OBJECT_CORRUPTED;
    *header = const_cast<KVRTObjectBody *>(found);
    return KVNOERROR;
}

namespace {
enum : uint32_t { kWidth, kHeight, kImageType };
}

// Reads the whole header, changes one field and writes it back, so the other fields keep their
// values. The value is cut to 16 bits here; ChangeDestination checks the range before calling, and
// SetImageFormat passes constants.
KVSTATUS KVGraphicBody::ChangeImageHeader(uint32_t field, unsigned long value) {
    KVRTObjectBody *record = nullptr;
    KVSTATUS status = FindImageHeader(&record);
    CDIMAGEHEADER header;
    if (status == KVNOERROR)
        status = record->ReadODS(ODS_CDIMAGEHEADER, &header, 0, 1);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The reference picks the field to change. Anything other than kWidth or kHeight lands on the
    // image type.
    WORD &target = field == kWidth ? header.Width : field == kHeight ? header.Height : header.ImageType;
    target = static_cast<WORD>(value);
    status = record->WriteODS(ODS_CDIMAGEHEADER, &header, 0, 0, 1);
    // The record changed is a child, so the graphic itself has to be marked dirty as well.
    if (status == KVNOERROR)
        SetDirty(1);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

namespace {
// Where a picture's display size lives, for its getters and setters alike:
// a reference to an image resource by name is shown at the size its image
// header gives, in pixels; every other picture (GIF or JPEG data, a bitmap,
// a metafile, a reference by formula) at its graphic record's destination
// size, in pixels when bit 0x01 of the record's flags byte is set.
bool SizedByHeader(KVGRAPHICTYPE type) {
    return type == KVGRAPHICTYPE_IMAGE_RESOURCE;
}
constexpr BYTE kSizeInPixels = 0x01;
} // namespace

// Sets one side of the display size. For a reference by name the size goes into the image header
// and the pixels argument has no effect, since that size is in pixels anyway.
KVSTATUS KVGraphicBody::ChangeDestination(bool width, unsigned long value, int pixels) {
    if (value > 0xFFFF)
        return KVReturnError(KVERR_INVALID_PARAMETER); // both places hold 16 bits
    if (SizedByHeader(graphicType_))
        return ChangeImageHeader(width ? kWidth : kHeight, value);
    // The record is read, changed and written back whole, so the other side and the other flag
    // bits survive. With flags of 0x04, a pixel size gives 0x05, and a later size in other units
    // gives 0x04 again. The other side's number is not converted when the unit changes.
    CDGRAPHIC record;
    KVSTATUS status = ReadODS(ODS_CDGRAPHIC, &record, 0, 1);
    if (status != KVNOERROR)
        return KVReturnError(status);
    (width ? record.DestSize.width : record.DestSize.height) = static_cast<WORD>(value);
    // One unit for both sides: the last setter's says which.
    record.bFlags =
        static_cast<BYTE>(pixels != 0 ? record.bFlags | kSizeInPixels : record.bFlags & ~kSizeInPixels);
    status = WriteODS(ODS_CDGRAPHIC, &record, 0, 0, 1);
    if (status != KVNOERROR)
        return KVReturnError(status);
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVGraphicBody::SetDestinationWidth(unsigned long width, int pixels) {
    return ChangeDestination(true, width, pixels);
}

KVSTATUS KVGraphicBody::SetDestinationHeight(unsigned long height, int pixels) {
    return ChangeDestination(false, height, pixels);
}

KVSTATUS KVGraphicBody::SetImageFormat(KVIMAGEFORMAT format) {
    // For a picture with its own data the type in the header says what the data is, and TypeFrom
    // reads it that way. Changing it there would mislabel the bytes, so only a reference by name
    // may be changed.
    if (graphicType_ != KVGRAPHICTYPE_IMAGE_RESOURCE)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    if (format != KVIMAGEFORMAT_GIF && format != KVIMAGEFORMAT_JPEG)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return ChangeImageHeader(kImageType, format == KVIMAGEFORMAT_GIF ? CDIMAGETYPE_GIF : CDIMAGETYPE_JPEG);
}

namespace {
// A header that is not null means the size is in the image header, in pixels. A null header means
// the graphic record holds both the size and the unit.
unsigned long Destination(const KVGraphicBody *graphic, KVRTObjectBody *header, int *pixels, bool width) {
    if (header != nullptr) {
        const CDIMAGEHEADER image = KVReadFixedPart<CDIMAGEHEADER>(header, ODS_CDIMAGEHEADER);
        *pixels = 1;
        return width ? image.Width : image.Height;
    }
    const CDGRAPHIC record = KVReadFixedPart<CDGRAPHIC>(graphic, ODS_CDGRAPHIC);
    *pixels = (record.bFlags & kSizeInPixels) != 0;
    return width ? record.DestSize.width : record.DestSize.height;
}
} // namespace

unsigned long KVGraphicBody::GetDestination(bool width, int *pixels) const {
    // The return value is the size itself, so errors are thrown here, unlike in the setters, which
    // return a status.
    if (pixels == nullptr)
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    KVRTObjectBody *header = nullptr;
    // Uses the same test as ChangeDestination, so a size is read from the place where it was set.
    if (SizedByHeader(graphicType_)) {
        KVSTATUS status = FindImageHeader(&header);
        if (status != KVNOERROR)
            throw status;
    }
    return Destination(this, header, pixels, width);
}

unsigned long KVGraphicBody::GetDestinationWidth(int *pixels) const {
    return GetDestination(true, pixels);
}

unsigned long KVGraphicBody::GetDestinationHeight(int *pixels) const {
    return GetDestination(false, pixels);
}

// Hands back the record's version field, which is 1 in a record made by NewGraphicRecord.
unsigned long KVGraphicBody::GetGraphicFormat() const {
    return KVReadFixedPart<CDGRAPHIC>(this, ODS_CDGRAPHIC).Version;
}

// Hands back the stored flag as it is. ChangeDestination does not touch it, so setting a size
// alone does not change this answer.
int KVGraphicBody::IsResized() const {
    return KVReadFixedPart<CDGRAPHIC>(this, ODS_CDGRAPHIC).fResize;
}

// Searches by signature because the types are too coarse: RecordType gives vertical alignment and
// float position the same type, and border information the general composite data type. The first
// match wins; without one, the caller's handle is not changed.
KVSTATUS KVGraphicBody::FindRecord(uint16_t signature, KVRTObject *record) const {
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    for (uint32_t i = 0; i < GetChildCount(); ++i)
        if (GetChild(i)->GetCDSignature() == signature) {
            *record = KVRTObject(GetChild(i));
            return KVNOERROR;
        }
    return KVWARN_NOT_FOUND;
}

KVSTATUS KVGraphicBody::GetBorderInfoRecord(KVRTObject *record) const {
    return FindRecord(SIG_CD_BORDERINFO, record);
}

KVSTATUS KVGraphicBody::GetFloatPositionRecord(KVRTObject *record) const {
    return FindRecord(SIG_CD_FLOATPOSITION, record);
}

KVSTATUS KVGraphicBody::GetVerticalAlignRecord(KVRTObject *record) const {
    return FindRecord(SIG_CD_VERTICALALIGN, record);
}

KVSTATUS KVGraphicBody::Fixup(int *failed) {
    if (failed == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *failed = 0;
    // Every picture the graphic holds is recounted: the damaged one need
    // not be the first (a CGM metafile has no segments to count).
    for (uint32_t i = 0; i < GetChildCount(); ++i) {
        // The kind of child is told by its class. Children that are neither a bitmap nor a
        // metafile, such as layout or script records, pass through with no effect.
        KVRTObjectBody *child = GetChild(i);
        int local = 0;
        KVSTATUS status = KVNOERROR;
        if (auto *bitmap = dynamic_cast<KVBitmapBody *>(child))
            status = bitmap->Fixup(&local);
        else if (auto *metafile = dynamic_cast<KVMetafileBodyBase *>(child);
                 metafile != nullptr && !metafile->IsType(KVRTTYPE_CGMMETAFILE))
            status = metafile->Fixup(&local);
        // Stops at the first error, so later pictures are not recounted. The flag then still holds
        // what the earlier ones reported, since the results are joined with OR.
        if (status != KVNOERROR)
            return KVReturnError(status);
        *failed |= local;
    }
    return KVNOERROR;
}

// --- Reading a stored graphic ------------------------------------------------------------------

namespace {
using Stored = KVStoredRecord;

// Records that belong to a graphic besides its picture: layout, scripts,
// alternate text, attributes.
bool IsGraphicRecord(uint16_t signature) {
    // ReadGraphic uses this twice: to decide which records become children, and to check that no
    // such record follows an ID name. Adding a signature changes both. A record of an unlisted
    // kind ends an unbracketed graphic and makes a bracketed one fail, unless it is a picture
    // header or an ID name.
    switch (signature) {
    case SIG_CD_IMAGEHEADER:
    case SIG_CD_IMAGESEGMENT:
    case SIG_CD_RESOURCE:
    case SIG_CD_BORDERINFO:
    case SIG_CD_VERTICALALIGN:
    case SIG_CD_FLOATPOSITION:
    case 0xFFC4:
    case 0xFFCA:
    case 0xFF76:
    case 0xFFF9:
    case 0xFF5B:
    case 0xFFDC:
        return true;
    default:
        return false;
    }
}

// Returns one of the four shared kind objects, or null if the signature is not a metafile header.
// The functions below compare these by address, so a copy of a kind would not be recognized.
const KVMetafileKind *MetafileKindOf(uint16_t signature) {
    for (const KVMetafileKind *kind :
         {&KVWinMetafileKind, &KVPMMetafileKind, &KVMacMetafileKind, &KVCGMMetafileKind})
        if (kind->HeaderSignature == signature)
            return kind;
    return nullptr;
}

KVRTObjectBody *NewMetafile(const KVMetafileKind &kind, const KVRTValueRef &value, const Stored &r) {
    if (&kind == &KVWinMetafileKind)
        return new KVWinMetafileBody(r.signature, value, r.offset, r.length);
    if (&kind == &KVPMMetafileKind)
        return new KVPMMetafileBody(r.signature, value, r.offset, r.length);
    if (&kind == &KVMacMetafileKind)
        return new KVMacMetafileBody(r.signature, value, r.offset, r.length);
    return new KVCGMMetafileBody(r.signature, value, r.offset, r.length);
}

// There is no branch for the CGM kind, which would fall through to the Mac segment. Callers must
// first check that SegmentType is not 0 and that the signature is the kind's segment signature.
KVRTObjectBody *NewMetafileSegment(const KVMetafileKind &kind, const KVRTValueRef &value, const Stored &r) {
    if (&kind == &KVWinMetafileKind)
        return new KVWinMetafileSegmentBody(r.signature, value, r.offset, r.length);
    if (&kind == &KVPMMetafileKind)
        return new KVPMMetafileSegmentBody(r.signature, value, r.offset, r.length);
    return new KVMacMetafileSegmentBody(r.signature, value, r.offset, r.length);
}

KVRTObjectBody *NewBitmapPart(const KVRTValueRef &value, const Stored &r) {
    switch (r.signature) {
    case SIG_CD_BITMAPSEGMENT:
        return new KVBitmapSegmentBody(r.signature, value, r.offset, r.length);
    case SIG_CD_COLORTABLE:
        return new KVBitmapColorTableBody(r.signature, value, r.offset, r.length);
    case SIG_CD_PATTERNTABLE:
        return new KVBitmapPatternTableBody(r.signature, value, r.offset, r.length);
    case SIG_CD_TRANSPARENTTABLE:
        return new KVBitmapTransparencyTableBody(r.signature, value, r.offset, r.length);
    // Null means that the record is not part of a bitmap. ReadGraphic ends the bitmap there, and
    // KVContinueGraphic then refuses the record.
    default:
        return nullptr;
    }
}

// Border information and script records, among others, get the general type by default. Code that
// has to tell them apart must use the signature.
KVRTTYPE RecordType(uint16_t signature) {
    switch (signature) {
    case SIG_CD_IMAGEHEADER:
        return KVRTTYPE_IMAGEHEADER;
    case SIG_CD_IMAGESEGMENT:
        return KVRTTYPE_IMAGESEGMENT;
    case SIG_CD_RESOURCE:
        return KVRTTYPE_RESOURCE;
    case SIG_CD_VERTICALALIGN:
    case SIG_CD_FLOATPOSITION:
        return KVRTTYPE_GRAPHIC_PLACEMENT;
    default:
        return KVRTTYPE_COMPOSITEDATA;
    }
}

// The graphic type a record of the picture gives.
void TypeFrom(KVGraphicBody *graphic, const KVRTObjectBody *record) {
    // Called for each record as it is read, so the last one that says something decides. A header
    // without data gives the reference by name, and a following resource with its formula flag set
    // turns that into a reference by formula.
    if (record->GetCDSignature() == SIG_CD_IMAGEHEADER) {
        CDIMAGEHEADER header;
        // The length is checked before the fields are read, so a record too short for its fixed
        // part is passed over and the graphic keeps the type it had.
        if (record->GetRecordSize() < ODSLength(ODS_CDIMAGEHEADER) ||
            record->ReadODS(ODS_CDIMAGEHEADER, &header, 0, 1) != KVNOERROR)
            return;
        graphic->SetGraphicType(header.ImageDataSize == 0              ? KVGRAPHICTYPE_IMAGE_RESOURCE
                                : header.ImageType == CDIMAGETYPE_GIF  ? KVGRAPHICTYPE_GIF
                                : header.ImageType == CDIMAGETYPE_JPEG ? KVGRAPHICTYPE_JPEG
                                                                       : KVGRAPHICTYPE_PLAIN);
    } else if (record->GetCDSignature() == SIG_CD_RESOURCE) {
        CDRESOURCE resource;
        if (record->GetRecordSize() >= ODSLength(ODS_CDRESOURCE) &&
            record->ReadODS(ODS_CDRESOURCE, &resource, 0, 1) == KVNOERROR && (resource.Flags & 0x1) != 0)
            graphic->SetGraphicType(KVGRAPHICTYPE_IMAGE_FORMULA);
    }
}

// Notes the first faulty record of a picture.
void NoteDamage(KVGraphicDamage *damage, uint16_t errors, const KVStoredRecord &record, KVRTTYPE type) {
    if (damage == nullptr)
        return;
    // Has to be tested before the new bits are added below. The place and type describe the first
    // faulty record, while Errors gathers the bits of each one noted.
    if (damage->Errors == 0) {
        damage->Offset = record.offset;
        damage->Signature = record.signature;
        damage->Length = record.length;
        damage->Type = type;
    }
    damage->Errors |= errors;
}

// Reads one graphic from consecutive records starting at the offset. False means that they do not
// form one; the result and end are then not set. Too many segments is not such a failure: it is
// noted in the damage and the graphic is still built.
bool ReadGraphic(const KVRTValueRef &value, uint32_t offset, KVRTObject *result, uint32_t *end,
                 KVGraphicDamage *damage) {
    const std::vector<uint8_t> &bytes = *value;
    // A length of 0 in begin stands for a graphic without brackets in the tests below. It is
    // filled in only when a begin record is found.
    Stored record, begin;
    if (!KVStoredRecordAt(bytes, offset, &record))
        return false;
    if (record.signature == SIG_CD_BEGIN) {
        // A begin record can also open something other than a graphic, so the signature it
        // brackets is checked before going on.
        if (KVStoredBracket(bytes, record) != SIG_CD_GRAPHIC)
            return false;
        begin = record;
        if (!KVStoredRecordAt(bytes, record.next, &record))
            return false;
    }
    // The length check means that later reads of the fixed graphic record find enough bytes.
    if (record.signature != SIG_CD_GRAPHIC || record.length < ODSLength(ODS_CDGRAPHIC))
        return false;
    // The handle holds the graphic while it is being built, so the early returns below need no
    // cleanup of their own.
    KVRTObject hold(new KVGraphicBody(record.signature, value, record.offset, record.length));
    KVGraphicBody *graphic = static_cast<KVGraphicBody *>(hold.GetRTObjectBody());
    if (begin.length != 0)
        graphic->SetBeginRecord(new KVRTObjectBody(begin.signature, value, begin.offset, begin.length));
    uint32_t at = record.next;
    // The local handle holds the new child during the append, so a child that is refused is
    // released when the lambda returns.
    auto add = [&](KVRTBaseContainerBody *to, KVRTObjectBody *made) {
        KVRTObject child(made);
        return to->AppendChild(made) == KVNOERROR;
    };
    // Each branch either moves the position past the records it took or leaves the loop. When the
    // loop ends, the position is at the first record that was not taken.
    while (KVStoredRecordAt(bytes, at, &record)) {
        const KVMetafileKind *kind = MetafileKindOf(record.signature);
        if (record.signature == SIG_CD_BITMAPHEADER) {
            if (record.length < ODSLength(ODS_CDBITMAPHEADER))
                return false;
            KVRTObject bitmap(new KVBitmapBody(record.signature, value, record.offset, record.length));
            // Segments still to come by the header's count.
            uint32_t expected = static_cast<KVBitmapBody *>(bitmap.GetRTObjectBody())->GetSegmentCount();
            at = record.next;
            Stored part;
            // Takes the records that follow the bitmap header as long as they are bitmap parts.
            // With a header counting 2 segments and 3 present, the third is noted as damage but is
            // still added. Fewer segments than counted is not noted here.
            while (KVStoredRecordAt(bytes, at, &part)) {
                std::unique_ptr<KVRTObjectBody> made(NewBitmapPart(value, part));
                if (made == nullptr)
                    break;
                if (part.signature == SIG_CD_BITMAPSEGMENT) {
                    if (expected == 0)
                        NoteDamage(damage, KVGraphicDamage::kSegmentCount, part, KVRTTYPE_BITMAP);
                    else
                        --expected;
                }
                if (!add(bitmap.GetRTBaseContainerBody(), made.release()))
                    return false;
                // Moves on only once the part is in place. On a record of another kind the
                // position stays there, and the outer loop looks at it next.
                at = part.next;
            }
            // The bitmap joins the graphic after its parts have been collected.
            if (!add(graphic, bitmap.GetRTObjectBody()))
                return false;
            graphic->SetGraphicType(KVGRAPHICTYPE_BITMAP);
        } else if (kind != nullptr) {
            KVRTObject metafile(NewMetafile(*kind, value, record));
            uint32_t expected =
                static_cast<KVMetafileBodyBase *>(metafile.GetRTObjectBody())->GetSegmentCount();
            at = record.next;
            Stored part;
            // A kind without segments has SegmentType 0, so the loop does not start for it and the
            // header alone is the picture.
            while (kind->SegmentType != 0 && KVStoredRecordAt(bytes, at, &part) &&
                   part.signature == kind->SegmentSignature) {
                if (expected == 0)
                    NoteDamage(damage, KVGraphicDamage::kSegmentCount, part, kind->Type);
                else
                    --expected;
                if (!add(metafile.GetRTBaseContainerBody(), NewMetafileSegment(*kind, value, part)))
                    return false;
                at = part.next;
            }
            if (!add(graphic, metafile.GetRTObjectBody()))
                return false;
        } else if (record.signature == SIG_CD_IDNAME) {
            // The graphic writes its ID name after its children, and only
            // inside its begin and end records: only the last record before
            // the end of a bracketed graphic is read as the ID name. One after
            // a graphic without them is not the graphic's (the hotspot around
            // it may take it as its own).
            if (begin.length == 0)
                break;
            // Looks one record ahead. In begin, graphic, image header, ID name, end, the next
            // record is the end record, so the ID name is the last. If border information followed
            // instead, the graphic would be refused, as it would be on a second ID name.
            Stored next;
            const bool last =
                !KVStoredRecordAt(bytes, record.next, &next) ||
                (!IsGraphicRecord(next.signature) && MetafileKindOf(next.signature) == nullptr &&
                 next.signature != SIG_CD_BITMAPHEADER);
            if (!last || graphic->GetIDNameRecord() != nullptr)
                return false;
            KVRTObject idName(new KVRTObjectBody(record.signature, value, record.offset, record.length));
            idName.GetRTObjectBody()->SetRTType(KVRTTYPE_IDNAME);
            graphic->SetIDNameRecord(idName.GetRTObjectBody());
            at = record.next;
        } else if (IsGraphicRecord(record.signature)) {
            if (graphic->GetIDNameRecord() != nullptr)
                return false;
            std::unique_ptr<KVRTObjectBody> made(
                new KVRTObjectBody(record.signature, value, record.offset, record.length));
            made->SetRTType(RecordType(record.signature));
            // Must run before the record is released to the graphic in the next step, because it
            // reads the record through the same pointer.
            TypeFrom(graphic, made.get());
            if (!add(graphic, made.release()))
                return false;
            at = record.next;
        } else {
            break;
        }
    }
    // The loop must have stopped exactly at the graphic's own end record. An unknown record inside
    // the brackets stops it earlier, and the graphic is refused here. An unbracketed graphic has
    // no such check and ends wherever the loop stopped.
    if (begin.length != 0) {
        if (!KVStoredRecordAt(bytes, at, &record) || record.signature != SIG_CD_END ||
            KVStoredBracket(bytes, record) != SIG_CD_GRAPHIC)
            return false;
        graphic->SetEndRecord(new KVRTObjectBody(record.signature, value, record.offset, record.length));
        at = record.next;
    }
    // Comes last because setters and appends above may have marked the graphic as changed, while
    // it still matches the bytes it was read from.
    graphic->SetDirty(0);
    *result = hold;
    *end = at;
    return true;
}
} // namespace

KVRTObjectBody *KVNewGraphicFromRecords(const KVRTValueRef &value, uint32_t offset, uint32_t *end,
                                        KVGraphicDamage *damage) {
    // The value and end are required, and without them the answer is null. The damage may be null
    // when the caller does not need it.
    if (value == nullptr || end == nullptr)
        return nullptr;
    return KVBuildFromRecords([&](KVRTObject *graphic) {
        // Cleared inside the callback, so that each run of it starts with nothing noted.
        if (damage != nullptr)
            *damage = KVGraphicDamage();
        return ReadGraphic(value, offset, graphic, end, damage);
    });
}

// Stricter than KVNewGraphicFromRecords: the bytes must be exactly one graphic, without noted
// damage and with nothing behind it. On failure the caller's handle is not changed.
KVSTATUS KVNewGraphicFromStored(std::vector<uint8_t> records, KVRTObject *graphic) {
    const auto value = std::make_shared<const std::vector<uint8_t>>(std::move(records));
    uint32_t end = 0;
    KVGraphicDamage damage;
    KVRTObject read(KVNewGraphicFromRecords(value, 0, &end, &damage));
    if (read.IsNull() || damage.Errors != 0 || end != value->size())
        return KVERR_OBJECT_CORRUPTED;
    *graphic = read;
    return KVNOERROR;
}

// Adds one more record to a graphic that was read up to its last segment or picture part.
// KVWARN_NOT_FOUND means that the record does not continue this graphic; nothing has been changed
// then, and the caller can treat the record as something else.
KVSTATUS KVContinueGraphic(KVRTObjectBody *last, uint16_t signature, const KVRTValueRef &value,
                           uint32_t offset, uint32_t length) {
    if (last == nullptr || last->GetClassID() != KVCLASSID_GraphicBody)
        return KVWARN_NOT_FOUND;
    auto *graphic = static_cast<KVGraphicBody *>(last);
    const uint32_t count = graphic->GetChildCount();
    // An end record or an ID name closes the graphic, so nothing can follow. Without children
    // there is no picture to continue.
    if (graphic->GetEndRecord() != nullptr || graphic->GetIDNameRecord() != nullptr || count == 0)
        return KVWARN_NOT_FOUND;
    Stored record;
    record.signature = signature;
    record.offset = offset;
    record.length = length;
    KVRTObjectBody *tail = graphic->GetChild(count - 1);
    KVRTBaseContainerBody *into = nullptr;
    std::unique_ptr<KVRTObjectBody> made;
    // An image segment goes to the graphic itself, and only behind another image segment. Bitmap
    // and metafile parts go into the last child instead, so a layout record behind the picture
    // ends the continuation.
    if (signature == SIG_CD_IMAGESEGMENT && tail->GetCDSignature() == SIG_CD_IMAGESEGMENT) {
        made.reset(new KVRTObjectBody(signature, value, offset, length));
        made->SetRTType(KVRTTYPE_IMAGESEGMENT);
        into = graphic;
    } else if (tail->GetClassID() == KVCLASSID_BitmapBody) {
        made.reset(NewBitmapPart(value, record));
        into = static_cast<KVRTBaseContainerBody *>(tail);
    } else if (const KVMetafileKind *kind = MetafileKindOf(tail->GetCDSignature())) {
        // Besides matching the signature, this keeps the CGM kind away from NewMetafileSegment,
        // which has no segment class for it.
        if (kind->SegmentType != 0 && signature == kind->SegmentSignature) {
            made.reset(NewMetafileSegment(*kind, value, record));
            into = static_cast<KVRTBaseContainerBody *>(tail);
        }
    }
    if (made == nullptr)
        return KVWARN_NOT_FOUND;
    // The handle holds the new record during the append, so it is released if the append refuses
    // it.
    KVRTObject child(made.release());
    return into->AppendChildAsRead(child.GetRTObjectBody());
}

// --- Handle ------------------------------------------------------------------------------------

KVGraphic::KVGraphic(const KVRTObject &other) : KVRTElement() {
    // The base is built empty and the other object assigned only after this check, so an
    // uninitialized library is reported before any body is taken.
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    KVRTObject::operator=(other);
}

KVGraphic::KVGraphic(const KVFormula &formula) : KVRTElement(KVRTObject(new KVGraphicBody(formula))) {}

void KVGraphic::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVGraphic::ValidateRTType(const KVRTObjectBody *body) const {
    // By class as well: the handle's members use the body's own.
    KVRTRefuseOtherKind(body, KVRTTYPE_GRAPHIC, KVCLASSID_GraphicBody);
}

KVGraphicBody *KVGraphic::GetGraphicBody() const {
    // An empty handle is reported by a throw. The cast below relies on ValidateRTType, which
    // refuses bodies of another class.
    if (GetBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return static_cast<KVGraphicBody *>(GetRTObjectBody());
}

// --- Container forms ---------------------------------------------------------------------------

namespace {
// Inserts the new graphic at the cursor; a construction failure (thrown)
// comes back as a status.
KVSTATUS InsertBuiltGraphic(KVRTContainerBody *container, KVRTCursor *cursor, KVRTObject *result,
                            const KVRTObject &graphic);

// Runs the maker inside the try block, because the graphic constructors report bad arguments by
// throwing. The insertion itself stands outside the block, so only failures of construction are
// turned into a status here.
template <class Make>
KVSTATUS InsertGraphic(KVRTContainerBody *container, KVRTCursor *cursor, KVRTObject *result, Make make) {
    KVRTObject graphic;
    try {
        graphic = KVRTObject(make());
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return InsertBuiltGraphic(container, cursor, result, graphic);
}

KVSTATUS InsertBuiltGraphic(KVRTContainerBody *container, KVRTCursor *cursor, KVRTObject *result,
                            const KVRTObject &graphic) {
    // The graphic made here goes in itself, at the cursor or (null) at the
    // end, with no records added beside it.
    return container->InsertObject(graphic, 1, 0, 0, cursor, result);
}
} // namespace

KVSTATUS KVRTContainerBody::InsertImageResource(const KVString &name, unsigned long width,
                                                unsigned long height, KVRTCursor *cursor,
                                                KVRTObject *result) {
    // The image starts out marked as GIF. SetImageFormat on the inserted graphic can change that,
    // as a graphic made by name is the kind it accepts.
    return InsertGraphic(this, cursor, result,
                         [&] { return new KVGraphicBody(name, width, height, KVGRAPHICTYPE_GIF); });
}

// Only an image resource of the database of the note holding this rich
// text can be shown by it: the graphic names the image without a database.
KVSTATUS KVRTContainerBody::InsertImageResource(const KVImageResource &image, unsigned long width,
                                                unsigned long height, KVRTCursor *cursor,
                                                KVRTObject *result) {
    try {
        // Each check comes before the graphic is made and inserted, so a refusal leaves the rich
        // text as it was.
        KVDatabaseBody *imageDb = image.GetDatabaseBody();
        if (imageDb == nullptr)
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
        KVRichText item;
        KVSTATUS status = GetRichTextItem(&item);
        if (status != KVNOERROR)
            return KVReturnError(status);
        // Rich text that is not in a note, or whose note has no database, gives nothing to compare
        // the image with. That case is answered with a warning code, not with the wrong database
        // error.
        KVRichTextBody *itemBody = item.GetRichTextBody();
        KVNoteBody *note = itemBody == nullptr ? nullptr : itemBody->GetNoteBody();
        if (note == nullptr || note->GetDatabaseBody() == nullptr)
            return KVReturnError(KVWARN_NOT_FOUND);
        if (!note->GetDatabaseBody()->IsSameDatabase(imageDb))
            return KVReturnError(KVERR_IMAGE_RESOURCE_WRONG_DB);
        KVGraphic graphic;
        if ((status = image.GetRTImageResource(width, height, &graphic)) != KVNOERROR)
            return KVReturnError(status);
        return InsertBuiltGraphic(this, cursor, result, graphic);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

// Takes no width or height: a reference by formula has its size in the graphic record, where it
// starts at 0 and can be set on the inserted graphic.
KVSTATUS KVRTContainerBody::InsertImageResourceFormula(const KVFormula &formula, KVRTCursor *cursor,
                                                       KVRTObject *result) {
    return InsertGraphic(this, cursor, result, [&] { return new KVGraphicBody(formula); });
}

KVSTATUS KVRTContainer::InsertImageResource(const KVString &name, unsigned long width, unsigned long height,
                                            KVRTCursor *cursor, KVRTObject *result) {
    // An empty handle has no body to forward to and is answered with an error status, not a throw.
    // The same holds for the other forwarding handle members below.
    KVRTContainerBody *body = GetRTContainerBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->InsertImageResource(name, width, height, cursor, result);
}

KVSTATUS KVRTContainer::InsertImageResource(const KVImageResource &image, unsigned long width,
                                            unsigned long height, KVRTCursor *cursor, KVRTObject *result) {
    KVRTContainerBody *body = GetRTContainerBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->InsertImageResource(image, width, height, cursor, result);
}

KVSTATUS KVRTContainer::InsertImageResourceFormula(const KVFormula &formula, KVRTCursor *cursor,
                                                   KVRTObject *result) {
    KVRTContainerBody *body = GetRTContainerBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->InsertImageResourceFormula(formula, cursor, result);
}

// --- Rich-text item forwards --------------------------------------------------------------------

KVSTATUS KVRichTextBody::InsertImageResource(const KVString &name, unsigned long width, unsigned long height,
                                             KVRTCursor *cursor, KVRTObject *result) {
    // The item does not insert anything itself: the lambda runs on the container that OnTop
    // supplies, and its checks and status are those of the container's own method.
    return OnTop(true, [&](KVRTContainerBody *top) {
        return top->InsertImageResource(name, width, height, cursor, result);
    });
}

KVSTATUS KVRichTextBody::InsertImageResource(const KVImageResource &image, unsigned long width,
                                             unsigned long height, KVRTCursor *cursor, KVRTObject *result) {
    return OnTop(true, [&](KVRTContainerBody *top) {
        return top->InsertImageResource(image, width, height, cursor, result);
    });
}

KVSTATUS KVRichTextBody::InsertImageResourceFormula(const KVFormula &formula, KVRTCursor *cursor,
                                                    KVRTObject *result) {
    return OnTop(true, [&](KVRTContainerBody *top) {
        return top->InsertImageResourceFormula(formula, cursor, result);
    });
}

KVSTATUS KVRichText::InsertImageResource(const KVString &name, unsigned long width, unsigned long height,
                                         KVRTCursor *cursor, KVRTObject *result) {
    // From the handle the call goes to the item's body, then to its top container, where the
    // graphic is built. The arguments are not checked on the way.
    KVRichTextBody *body = GetRichTextBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->InsertImageResource(name, width, height, cursor, result);
}

KVSTATUS KVRichText::InsertImageResource(const KVImageResource &image, unsigned long width,
                                         unsigned long height, KVRTCursor *cursor, KVRTObject *result) {
    KVRichTextBody *body = GetRichTextBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->InsertImageResource(image, width, height, cursor, result);
}

KVSTATUS KVRichText::InsertImageResourceFormula(const KVFormula &formula, KVRTCursor *cursor,
                                                KVRTObject *result) {
    KVRichTextBody *body = GetRichTextBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->InsertImageResourceFormula(formula, cursor, result);
}
