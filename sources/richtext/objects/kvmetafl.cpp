// Metafiles: the bodies of the four kinds over their header records, the
// segment bodies and the handles.
#include "kvapi/richtext/objects/kvmetafl.h"

#include "kvapi/richtext/objects/kvpicrec.h"

// Gives the four metafile kinds one shared implementation, steered by a constant row per kind that
// names its type, header record and segment record. A metafile body is a container: its header
// record carries sizes and, except for CGM, a segment count, while the segments are found among
// its children. Getters decode the header on each call through Read, so they show what the record
// says at that moment. The count in the header and the segments really held can differ until Fixup
// makes them agree, and GetSegment depends on both. Macros stamp out the concrete bodies, segments
// and handles from these shared parts.
const KVMetafileKind KVWinMetafileKind = {KVRTTYPE_WINMETAFILE, ODS_CDWINMETAHEADER,
                                          SIG_CD_WINMETAHEADER, KVRTTYPE_WINMETAFILE_SEGMENT,
                                          ODS_CDWINMETASEG,     SIG_CD_WINMETASEG};
// The columns are type, ODS number and signature, first for the metafile with its header and then
// for its segments. The ODS number lets Read and Fixup handle this header through the Windows
// structure.
const KVMetafileKind KVPMMetafileKind = {KVRTTYPE_PMMETAFILE,         ODS_CDPMMETAHEADER, SIG_CD_PMMETAHEADER,
                                         KVRTTYPE_PMMETAFILE_SEGMENT, ODS_CDPMMETASEG,    SIG_CD_PMMETASEG};
// The type in the first column also chooses the header layout: Read and Fixup compare it with
// KVRTTYPE_MACMETAFILE before they decode.
const KVMetafileKind KVMacMetafileKind = {KVRTTYPE_MACMETAFILE, ODS_CDMACMETAHEADER,
                                          SIG_CD_MACMETAHEADER, KVRTTYPE_MACMETAFILE_SEGMENT,
                                          ODS_CDMACMETASEG,     SIG_CD_MACMETASEG};
// The three zeros say that this kind has no segments. Fixup tests SegmentType for 0 before it
// compares any child with it.
const KVMetafileKind KVCGMMetafileKind = {KVRTTYPE_CGMMETAFILE, ODS_CDCGMMETA, SIG_CD_CGMMETA, 0, 0, 0};

// --- Metafile bodies ---------------------------------------------------------------------------

KVMetafileBodyBase::KVMetafileBodyBase(const KVMetafileKind &kind)
    : KVRTBaseContainerBody(kind.HeaderSignature), kind_(kind) {
    SetRTType(kind.Type);
}

// For a record that already exists: the signature comes from the caller, but the type still comes
// from the kind, so the row passed in decides how the header is decoded later.
KVMetafileBodyBase::KVMetafileBodyBase(const KVMetafileKind &kind, uint16_t signature,
                                       const KVRTValueRef &value, uint32_t offset, uint32_t length)
    : KVRTBaseContainerBody(signature, value, offset, length), kind_(kind) {
    SetRTType(kind.Type);
}

KVSTATUS KVMetafileBodyBase::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    return KVCopyPictureContainer(this, source, options);
}

void KVMetafileBodyBase::WriteHeader(const void *header, uint32_t length) {
    // The length is the one the header states about itself, so Header.Length must be set before
    // the body is constructed. A failure is thrown because the calling constructors cannot return
    // a status.
    KVSTATUS status = WriteODS(kind_.HeaderODS, header, 0, length, 1);
    if (status != KVNOERROR)
        throw status;
}

KVMetafileBodyBase::Fields KVMetafileBodyBase::Read() const {
    Fields fields;
    // Three layouts are told apart by the kind's type and brought into one set of fields. What a
    // layout lacks keeps the initial value of Fields: the Macintosh branch sets no mapping mode,
    // width or height, and the CGM branch no size or segment count.
    if (kind_.Type == KVRTTYPE_MACMETAFILE) {
        const CDMACMETAHEADER header = KVReadFixedPart<CDMACMETAHEADER>(this, kind_.HeaderODS);
        fields.originalWidth = header.OriginalDisplaySize.width;
        fields.originalHeight = header.OriginalDisplaySize.height;
        fields.size = header.MetafileSize;
        fields.count = header.SegCount;
    } else if (kind_.Type == KVRTTYPE_CGMMETAFILE) {
        const CDCGMMETA header = KVReadFixedPart<CDCGMMETA>(this, kind_.HeaderODS);
        // The casts take the 16-bit values as signed, so a stored 0xFFFF reads as -1 and not as
        // 65535; width and height are widened only after that.
        fields.mappingMode = static_cast<int16_t>(header.mm);
        fields.width = static_cast<int16_t>(header.xExt);
        fields.height = static_cast<int16_t>(header.yExt);
        fields.originalWidth = header.OriginalGraphicSize.width;
        fields.originalHeight = header.OriginalGraphicSize.height;
    } else {
        // Serves both Windows and PM metafiles. The structure is shared, while HeaderODS still
        // names the record of the actual kind.
        const CDWINMETAHEADER header = KVReadFixedPart<CDWINMETAHEADER>(this, kind_.HeaderODS);
        fields.mappingMode = static_cast<int16_t>(header.mm);
        fields.width = static_cast<int16_t>(header.xExt);
        fields.height = static_cast<int16_t>(header.yExt);
        fields.originalWidth = header.OriginalDisplaySize.width;
        fields.originalHeight = header.OriginalDisplaySize.height;
        fields.size = header.MetafileSize;
        fields.count = header.SegCount;
    }
    return fields;
}

// This getter and those below each decode the whole header again for a single field, so a change
// to the record shows at the next call and no cached value has to be kept up to date.
int16_t KVMetafileBodyBase::GetMappingMode() const {
    return Read().mappingMode;
}
int32_t KVMetafileBodyBase::GetDrawingWidth() const {
    return Read().width;
}
int32_t KVMetafileBodyBase::GetDrawingHeight() const {
    return Read().height;
}
uint32_t KVMetafileBodyBase::GetOriginalWidth() const {
    return Read().originalWidth;
}
uint32_t KVMetafileBodyBase::GetOriginalHeight() const {
    return Read().originalHeight;
}
uint32_t KVMetafileBodyBase::GetMetafileSize() const {
    return Read().size;
}
// This is what the header claims, not a count of the children; Fixup is what compares the two.
uint32_t KVMetafileBodyBase::GetSegmentCount() const {
    return Read().count;
}

KVRTObject KVMetafileBodyBase::GetSegment(unsigned long index) const {
    const uint32_t count = GetSegmentCount();
    // The index starts at 0: with a count of 3, index 2 is accepted and 3 is refused. Zero is
    // tested first because count - 1 would otherwise wrap to the largest value and let any index
    // through.
    if (count == 0 || index > count - 1)
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    unsigned long seen = 0;
    for (uint32_t i = 0; i < GetChildCount(); ++i) {
        KVRTObjectBody *child = GetChild(i);
        // seen advances for segments alone, since the type test comes first and cuts the increment
        // off for other children. With children other, segment, segment and index 1, the second
        // child is compared as 0 and the third as 1, so the third is returned.
        if (child->IsType(kind_.SegmentType) && seen++ == index)
            return KVRTObject(child);
    }
    throw KVSTATUS(KVERR_OBJECT_CORRUPTED); // fewer segments held than the header counts
}

// Sets the header's segment count to the number of segments among the children, after which
// GetSegment accepts exactly the indexes it can serve. failed is set to 1 before the work and
// cleared as the last step, so each error return after the null test leaves it at 1.
KVSTATUS KVMetafileBodyBase::Fixup(int *failed) {
    if (failed == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *failed = 1;
    if (kind_.SegmentType == 0)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED); // a CGM metafile has no segments
    // The count is at the same place of a Windows or PM header; the
    // Macintosh header has its own layout.
    uint32_t held = 0;
    // Counts by type, so children that are not segments of this kind do not add to the number.
    for (uint32_t i = 0; i < GetChildCount(); ++i)
        held += GetChild(i)->IsType(kind_.SegmentType) ? 1 : 0;
    KVSTATUS status = KVNOERROR;
    if (kind_.Type == KVRTTYPE_MACMETAFILE) {
        CDMACMETAHEADER header;
        status = ReadODS(kind_.HeaderODS, &header, 0, 1);
        // The record is written only when the count is wrong: 5 in the header with 3 segments held
        // becomes 3, while a matching count leaves the record alone.
        if (status == KVNOERROR && header.SegCount != held) {
            header.SegCount = static_cast<WORD>(held);
            status = WriteODS(kind_.HeaderODS, &header, 0, 0, 1);
        }
    } else {
        // PM metafiles come here as well as Windows ones; HeaderODS keeps the reading and the
        // writing on the right record.
        CDWINMETAHEADER header;
        status = ReadODS(kind_.HeaderODS, &header, 0, 1);
        if (status == KVNOERROR && header.SegCount != held) {
            header.SegCount = static_cast<WORD>(held);
            status = WriteODS(kind_.HeaderODS, &header, 0, 0, 1);
        }
    }
    // Collects a failed read or write from either branch, so both report in the same way and
    // failed stays 1.
    if (status != KVNOERROR)
        return KVReturnError(status);
    *failed = 0;
    return KVNOERROR;
}

// The members that need the concrete class: constructors that bind it to its row, and Clone, which
// must create the same class as the original. Clone refuses a closed body by throwing, and the
// unique_ptr frees the new body if copying throws before release hands it to the caller.
#define KV_METAFILE_BODY_MEMBERS(Name, HeaderType, Kind)                                                     \
    Name::Name() : KVMetafileBodyBase(Kind) {}                                                               \
    Name::Name(HeaderType &header) : KVMetafileBodyBase(Kind) {                                              \
        WriteHeader(&header, header.Header.Length);                                                          \
    }                                                                                                        \
    Name::Name(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length)              \
        : KVMetafileBodyBase(Kind, signature, value, offset, length) {}                                      \
    KVRTObjectBody *Name::Clone() const {                                                                    \
        if (IsClosed())                                                                                      \
            throw KVSTATUS(KVERR_OBJECT_CLOSED);                                                             \
        std::unique_ptr<Name> copy(new Name());                                                              \
        CopyPartInto(copy.get());                                                                            \
        return copy.release();                                                                               \
    }
// Each line joins a class, the header structure its constructor accepts and its row. Structure and
// row must belong together, because WriteHeader receives a plain address and the compiler cannot
// notice a mismatch.
KV_METAFILE_BODY_MEMBERS(KVWinMetafileBody, CDWINMETAHEADER, KVWinMetafileKind)
KV_METAFILE_BODY_MEMBERS(KVPMMetafileBody, CDPMMETAHEADER, KVPMMetafileKind)
KV_METAFILE_BODY_MEMBERS(KVMacMetafileBody, CDMACMETAHEADER, KVMacMetafileKind)
KV_METAFILE_BODY_MEMBERS(KVCGMMetafileBody, CDCGMMETA, KVCGMMetafileKind)
#undef KV_METAFILE_BODY_MEMBERS

// --- Segment bodies ----------------------------------------------------------------------------

KVMetafileSegmentBodyBase::KVMetafileSegmentBodyBase(const KVMetafileKind &kind)
    : KVRTObjectBody(0), kind_(kind) {
    SetRTType(kind.SegmentType);
}

// For a segment record that already exists; as with the metafile bodies, the caller gives the
// signature and the row gives the type.
KVMetafileSegmentBodyBase::KVMetafileSegmentBodyBase(const KVMetafileKind &kind, uint16_t signature,
                                                     const KVRTValueRef &value, uint32_t offset,
                                                     uint32_t length)
    : KVRTObjectBody(signature, value, offset, length), kind_(kind) {
    SetRTType(kind.SegmentType);
}

KVSTATUS KVMetafileSegmentBodyBase::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    // A null source is reported before the target is checked, and the base copies only when both
    // tests have passed.
    KVSTATUS status = source == nullptr ? KVReturnError(KVERR_INVALID_PARAMETER) : KVCheckCopyTarget(this);
    return status != KVNOERROR ? status : KVRTObjectBody::CopyRTObject(source, options);
}

void KVMetafileSegmentBodyBase::WriteSegment(const CDWINMETASEG &segment) {
    // One structure serves the three kinds, with SegmentODS telling them apart, so the PM and
    // Macintosh segment structures have to remain usable as a CDWINMETASEG. The segment's own
    // Header.Length is the length passed on and must be set beforehand.
    KVSTATUS status = WriteODS(kind_.SegmentODS, &segment, 0, segment.Header.Length, 1);
    if (status != KVNOERROR)
        throw status;
}

// Read passes this value on as the extent of the data; GetSegmentSize reports a separate field
// that Read does not use.
uint32_t KVMetafileSegmentBodyBase::GetDataSize() const {
    return KVReadFixedPart<CDWINMETASEG>(this, kind_.SegmentODS).DataSize;
}

uint32_t KVMetafileSegmentBodyBase::GetSegmentSize() const {
    return KVReadFixedPart<CDWINMETASEG>(this, kind_.SegmentODS).SegSize;
}

KVSTATUS KVMetafileSegmentBodyBase::Read(unsigned long count, void *buffer, unsigned long offset) const {
    if (buffer == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The data size is taken from the record again for each call and handed over with the caller's
    // count and offset, so one segment can be fetched in several pieces: count 100 at offset 0,
    // then count 100 at offset 100.
    return KVReadPictureData(this, kind_.SegmentODS, GetDataSize(), count, buffer, offset);
}

KVSTATUS KVMetafileSegmentBodyBase::GetMetafile(KVRTObject *metafile) const {
    if (metafile == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVRTBaseContainerBody *parent = GetParentBody();
    // A segment that stands alone, such as a newly built one, may have no parent. That is answered
    // with a warning, and the caller's handle keeps what it held.
    if (parent == nullptr)
        return KVWARN_NOT_FOUND;
    *metafile = parent; // the handle's own type test
    return KVNOERROR;
}

// The segment counterpart of the body macro above, with the same three ways to construct and the
// same Clone rules: a closed segment throws, and a half-made copy is freed. Here Clone copies a
// single record through CopyRecordInto, as a segment is not a container.
#define KV_METAFILE_SEGMENT_MEMBERS(Name, Segment, Kind)                                                     \
    Name::Name() : KVMetafileSegmentBodyBase(Kind) {}                                                        \
    Name::Name(Segment &segment) : KVMetafileSegmentBodyBase(Kind) {                                         \
        WriteSegment(segment);                                                                               \
    }                                                                                                        \
    Name::Name(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length)              \
        : KVMetafileSegmentBodyBase(Kind, signature, value, offset, length) {}                               \
    KVRTObjectBody *Name::Clone() const {                                                                    \
        if (IsClosed())                                                                                      \
            throw KVSTATUS(KVERR_OBJECT_CLOSED);                                                             \
        std::unique_ptr<Name> copy(new Name());                                                              \
        CopyRecordInto(copy.get());                                                                          \
        return copy.release();                                                                               \
    }
// There is no line for CGM, whose row has no segment type.
KV_METAFILE_SEGMENT_MEMBERS(KVWinMetafileSegmentBody, CDWINMETASEG, KVWinMetafileKind)
KV_METAFILE_SEGMENT_MEMBERS(KVPMMetafileSegmentBody, CDPMMETASEG, KVPMMetafileKind)
KV_METAFILE_SEGMENT_MEMBERS(KVMacMetafileSegmentBody, CDMACMETASEG, KVMacMetafileKind)
#undef KV_METAFILE_SEGMENT_MEMBERS

// --- Handles -----------------------------------------------------------------------------------

void KVMetafile::ValidateRTType(const KVRTObject &object) const {
    // KVRTTYPE_METAFILE stands for the whole family, so this handle can hold a body of any of the
    // four kinds, while the handles further down name one kind each.
    KVValidatePictureType(object.GetRTObjectBody(), KVRTTYPE_METAFILE);
}

void KVMetafile::ValidateRTType(const KVRTObjectBody *body) const {
    KVValidatePictureType(body, KVRTTYPE_METAFILE);
}

KVMetafileBodyBase *KVMetafile::GetMetafileBodyBase() const {
    KVRTObjectBody *body = KVPictureBody<KVRTObjectBody>(*this);
    // Tested again before the cast, because the static_cast itself checks nothing and would treat
    // another kind of body as a metafile.
    if (!body->IsType(KVRTTYPE_METAFILE))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    return static_cast<KVMetafileBodyBase *>(body);
}

KVMETAFILETYPE KVMetafile::GetMetafileType() const {
    // GetType gives the exact kind, where IsType above also accepts the family type.
    switch (GetMetafileBodyBase()->GetType()) {
    case KVRTTYPE_CGMMETAFILE:
        return KVMETAFILETYPE_CGM;
    case KVRTTYPE_PMMETAFILE:
        return KVMETAFILETYPE_PM;
    case KVRTTYPE_MACMETAFILE:
        return KVMETAFILETYPE_MAC;
    // The Windows type has no case of its own and is answered here, so a further kind would be
    // reported as Windows until it gets a case.
    default:
        return KVMETAFILETYPE_WIN;
    }
}

// Each line ties a handle to its body class, the name of its body accessor and the one type it
// stands for; the type must be the one in that body's row, since the row is what sets it. The
// segment handles below use the same macro and add GetMetafile and Read, which work on the segment
// body through KVForwardPicture.
KV_PICTURE_HANDLE(KVWinMetafile, KVWinMetafileBody, GetWinMetafileBody, KVRTTYPE_WINMETAFILE)
KV_PICTURE_HANDLE(KVPMMetafile, KVPMMetafileBody, GetPMMetafileBody, KVRTTYPE_PMMETAFILE)
KV_PICTURE_HANDLE(KVMacMetafile, KVMacMetafileBody, GetMacMetafileBody, KVRTTYPE_MACMETAFILE)
KV_PICTURE_HANDLE(KVCGMMetafile, KVCGMMetafileBody, GetCGMMetafileBody, KVRTTYPE_CGMMETAFILE)

#define KV_METAFILE_SEGMENT_HANDLE_MEMBERS(Name, Metafile, Body, Accessor, Type)                             \
    KV_PICTURE_HANDLE(Name, Body, Accessor, Type)                                                            \
    KVSTATUS Name::GetMetafile(Metafile *metafile) const {                                                   \
        return KVForwardPicture<Body>(*this, [&](Body *body) -> KVSTATUS {                                   \
            if (metafile == nullptr)                                                                         \
                return KVReturnError(KVERR_NULL_POINTER_PARAMETER);                                          \
            return body->GetMetafile(metafile);                                                              \
        });                                                                                                  \
    }                                                                                                        \
    KVSTATUS Name::Read(unsigned long count, void *buffer, unsigned long offset) const {                     \
        return KVForwardPicture<Body>(*this, [&](Body *body) { return body->Read(count, buffer, offset); }); \
    }
KV_METAFILE_SEGMENT_HANDLE_MEMBERS(KVWinMetafileSegment, KVWinMetafile, KVWinMetafileSegmentBody,
                                   GetWinMetafileSegmentBody, KVRTTYPE_WINMETAFILE_SEGMENT)
KV_METAFILE_SEGMENT_HANDLE_MEMBERS(KVPMMetafileSegment, KVPMMetafile, KVPMMetafileSegmentBody,
                                   GetPMMetafileSegmentBody, KVRTTYPE_PMMETAFILE_SEGMENT)
KV_METAFILE_SEGMENT_HANDLE_MEMBERS(KVMacMetafileSegment, KVMacMetafile, KVMacMetafileSegmentBody,
                                   GetMacMetafileSegmentBody, KVRTTYPE_MACMETAFILE_SEGMENT)
#undef KV_METAFILE_SEGMENT_HANDLE_MEMBERS
